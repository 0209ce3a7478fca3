#pragma once
// The listing-settings profile editor: name, site, listing type, auction
// duration, the site's shipping, return and payment business policies,
// location, postal code, VAT and the description template. Not modal; the
// site's policy lists are loaded in the background 300 ms after the site
// settles and kept in policies_by_site. Only a load the seller asked for
// (their change of the site, "Refresh policies...") answers with a box; the
// load at opening says in the window what it could not do.

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "settings/account_writer.h"
#include "base/record.h"
#include "profiles/listing_settings_rules.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace qv::gui {

class CategoryMapperWindow;
class SettingsStatus;

class ListingSettingsProfileEditor : public QDialog {
public:
    ListingSettingsProfileEditor(CategoryMapperWindow* owner, const Record& settings_profile,
                                 std::function<void(const Record&)> on_saved);
    ~ListingSettingsProfileEditor() override;

    // Saves ("Save" or "Save as new"); false when the write failed.
    bool save(bool as_new);
    // Starts a policy load now: the "Refresh policies..." button, or the
    // scheduled load (`asked` when the seller changed the site for it).
    void load_policies(bool asked = true);
    bool loading() const { return m_loading; }
    SettingsStatus* status() const { return m_status; }

private:
    void on_site_changed(bool by_seller);
    void on_type_changed();
    void fill_policy_choices();
    void redraw_description();
    // The fields as Save reads them.
    logic::ListingSettingsForm form() const;

    CategoryMapperWindow* m_owner;
    Record m_working;
    Record m_opened;                          // the record as the editor opened it
    logic::ListingSettingsForm m_opened_form;  // and its fields then
    std::function<void(const Record&)> m_on_saved;
    settings::AccountWriter m_writer;  // the account whose listing settings these are
    // That account's settings as last read: the policy lists offered.
    std::shared_ptr<const Record> m_own;
    SettingsStatus* m_status = nullptr;
    bool m_loading = false;
    QTimer* m_load_timer = nullptr;
    bool m_load_asked = false;  // the scheduled load follows the seller's change of the site

    QLineEdit* m_name = nullptr;
    QComboBox* m_site = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_policy_note = nullptr;  // why the site's policies could not be loaded
    QComboBox* m_type = nullptr;
    QWidget* m_duration_row[2] = {nullptr, nullptr};
    QComboBox* m_duration = nullptr;
    QComboBox* m_policy[3] = {nullptr, nullptr, nullptr};
    QLineEdit* m_location = nullptr;
    QLineEdit* m_postal = nullptr;
    QLineEdit* m_vat = nullptr;
    QLabel* m_desc_preview = nullptr;
};

}  // namespace qv::gui
