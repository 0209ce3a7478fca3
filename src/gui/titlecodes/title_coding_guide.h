#pragma once
// The title-coding guide: the seller types a coded photo title and sees, at
// every key, the final listing title, prices, quantity, extra-image number,
// the codes found and the item specifics they select, once with the global
// title codes alone (Basic) and once with a chosen folder mapping (Advanced).
// Buttons lead to the windows where codes, item specifics and folders are
// set; the guide itself only reads the settings file and follows its changes.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "base/record.h"

class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QVBoxLayout;

namespace qv::logic {
struct PreviewResult;
}

namespace qv::gui {

class TitleCodingGuide : public QWidget {
    Q_OBJECT  // findChildren<TitleCodingGuide*> tells guides from other child windows by it

public:
    explicit TitleCodingGuide(QWidget* parent);

    // Turns to the Live Code page.
    void show_live();
    // Refreshes one view from the typed title, the listing type and the copy
    // of the settings (the Advanced view with the folder choice).
    void _update_basic();
    void _update_adv();
    // Reads the settings again, rebuilds the folder list and refreshes both views.
    void _reload_cfg_and_refresh();

    // The windows the buttons open; the real ones unless a test puts its own.
    std::function<void(QWidget* parent, const QString& folder, const QString& category_id)> _open_item_specifics;
    std::function<QWidget*(QWidget* parent)> _open_category_mapping;
    std::function<QWidget*(QWidget* parent)> _open_title_coding_settings;

    Record _cfg;
    QStringList _folders;
    QString _sel_folder;  // other windows may set it, then call _update_adv()
    QString _listing_type = "Fixed";
    QString _inp;
    double _cfg_mtime = 0.0;
    bool _drawer_visible = false;

    // One preview band: its five value labels.
    struct Band {
        QLabel *title = nullptr, *start = nullptr, *bin = nullptr, *qty = nullptr, *variant = nullptr;
    };

    QTabWidget* _nb = nullptr;
    QWidget* _tab_guide = nullptr;
    QWidget* _tab_live = nullptr;
    QTabWidget* _views = nullptr;
    QFrame* _drawer = nullptr;
    QPushButton* _examples_btn = nullptr;
    QLineEdit* _b_title = nullptr;
    QLineEdit* _a_title = nullptr;
    QButtonGroup* _b_type = nullptr;
    QButtonGroup* _a_type = nullptr;
    QComboBox* _folder_combo = nullptr;
    Band _b_vars, _a_vars;
    QPlainTextEdit* _b_list = nullptr;
    QPlainTextEdit* _a_list = nullptr;
    QLabel* _adv_cat = nullptr;
    QLabel* _adv_store = nullptr;
    QPushButton* _title_coding_btn = nullptr;
    QPushButton* _aspects_btn = nullptr;
    QPushButton* _change_cat_btn = nullptr;
    QPushButton* _change_store_btn = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend TitleCodingGuide* _title_help_win(QWidget* parent);
    QWidget* build_live_page();
    QWidget* build_basic_page();
    QWidget* build_advanced_page();
    QWidget* listing_type_row(QWidget* page, QButtonGroup*& group);
    QLineEdit* title_field(QWidget* page, QVBoxLayout* column, bool advanced);
    QFrame* preview_band(QWidget* page, Band& vars);
    QPlainTextEdit* details_box(QWidget* page);
    QFrame* build_drawer();
    void set_listing_type(const QString& type);
    void _fill_preview(const logic::PreviewResult& result, Band& vars, QPlainTextEdit* list);
    void _toggle_drawer();
    void _on_tab_changed(int index);
    void _poll_cfg_mtime();
    void _open_title_coding();
    void _open_aspects();
    void _change_category();
    void _change_store();

    QTimer* m_poll = nullptr;
    bool m_closed = false;  // closed and waiting for its deletion
};

// Opens the guide of `parent`, or shows, raises and focuses the one it has.
// A tab that begins with "live" or "practice" turns it to the Live Code page.
TitleCodingGuide* open_title_coding_guide(QWidget* parent, const QString& tab = {});
// The guide `parent` holds, if any.
TitleCodingGuide* _title_help_win(QWidget* parent);

}  // namespace qv::gui
