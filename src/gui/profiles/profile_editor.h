#pragma once
// The profile editor: one profile's name, listing-settings link, eBay
// category per site, default condition, store category and description
// template. Not modal: several may be open, each with its own working copy,
// and each writes only its own keys.

#include <QDialog>
#include <QString>
#include <map>
#include <memory>

#include "profiles/category_search.h"
#include "profiles/profiles.h"
#include "base/record.h"
#include "settings/account_writer.h"

class QCheckBox;
class QGridLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace qv::gui {

class CategoryMapperWindow;
class SettingsStatus;

class ProfileEditorDialog : public QDialog {
public:
    ProfileEditorDialog(CategoryMapperWindow* owner, const Record& profile);
    ~ProfileEditorDialog() override;

    const Record& working() const { return m_working; }
    // The keys Save writes, collected from the fields into the working copy.
    Record _collect();
    // Of those, the ones whose fields differ from the profile as the dialog
    // opened it, and the categories picked in it.
    Record changed_keys();
    bool save();
    bool save_as_new();

private:
    void add_category_row(const QString& site);
    void on_pick(const QString& site, const logic::CategoryPick& pick);
    void load_conditions();
    void show_conditions(const std::vector<logic::ConditionOption>& options);
    void fill_listing_settings_choice(const QString& linked_id);
    void edit_listing_settings(bool create);

    CategoryMapperWindow* m_owner;
    Record m_working;
    Record m_opened;  // the profile as stored when the dialog opened
    QString m_active_site;
    QString m_profile_site;
    QString m_seed;               // the profile's name as stored when the dialog opened
    QString m_stored_label;
    QString m_stored_code;
    bool m_condition_touched = false;
    int m_condition_generation = 0;
    Record m_picked = Record::object();  // the keys every pick in this dialog set
    settings::AccountWriter m_writer;   // the account whose profile this is
    SettingsStatus* m_status = nullptr;

    QLineEdit* m_name = nullptr;
    QComboBox* m_ls_choice = nullptr;
    QComboBox* m_condition = nullptr;
    QComboBox* m_store = nullptr;
    QCheckBox* m_desc_enabled = nullptr;
    QPlainTextEdit* m_desc = nullptr;
    std::map<QString, QLabel*> m_category_labels;
    QGridLayout* m_rows = nullptr;
    int m_next_row = 0;
};

}  // namespace qv::gui
