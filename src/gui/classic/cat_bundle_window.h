#pragma once
// The workflow choice window: Classic, Single items, Collections or
// Multi-variations, with the tick tree of category folders.

#include "settings/account_writer.h"
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv::gui {

class ManageListingsWindow;
class SettingsStatus;

class CatBundleWin : public QWidget {
    Q_OBJECT
public:
    // parent: the start window (its _no_restore flag is set while a listings
    // manager opened from here is open). head is accepted and not used; mapped
    // and rels are the lists of _collect_known_category_rels; on_done gets the
    // Classic targets.
    CatBundleWin(QWidget* parent, const QString& head, const QStringList& mapped, const QStringList& rels,
                 std::function<void(const QStringList& targets)> on_done);
    ~CatBundleWin() override;

    QString mode() const { return m_mode; }
    // A radio button's choice: shows its panel and writes last_mode (at
    // opening, `write` only when the file holds another value). A mode the
    // store refused is told, and the mode stored before is shown again.
    void set_mode(const QString& mode, bool write = true);
    void _on_next();

    // Flips a row's tick and gives every listed folder below it the same tick.
    void toggle(const QString& path);
    void check_all(bool on);
    bool is_ticked(const QString& path) const { return m_ticked.contains(path); }
    // The ticked listed folders, in list order.
    QStringList ticked_paths() const;

    // Parts a test looks at.
    QTreeWidget* tree = nullptr;
    QRadioButton* radio_classic = nullptr;
    QRadioButton* radio_single = nullptr;
    QRadioButton* radio_beginner = nullptr;
    QRadioButton* radio_varistack = nullptr;
    QCheckBox* coding_check = nullptr;
    QPushButton* next_button = nullptr;
    QPushButton* docs_button = nullptr;
    QLabel* hint_label = nullptr;
    QLabel* panel_label = nullptr;
    QPointer<QWidget> busy_window;
    QPointer<ManageListingsWindow> manager;

    // The documentation page "View docs" opens.
    static QString docs_url();

    SettingsStatus* status() const { return m_status; }

protected:
    // A click on the coding switch about to be saved is saved (and told) first.
    void closeEvent(QCloseEvent* event) override;

private:
    void open_listings_manager(const QString& manager_mode, const QString& busy_text);
    void wait_for_manager(int checks_left);
    void finish_manager_wait();
    QWidget* open_busy(const QString& title, const QString& text, bool grab);
    void close_busy();
    void paint_row(const QString& path);
    // `tell`: the seller hears of a switch that was not saved (not while the window goes).
    void save_coding_switch(bool tell = true);

    QPointer<QWidget> m_parent;
    QStringList m_mapped;
    QStringList m_rels;
    std::function<void(const QStringList&)> m_on_done;
    QString m_mode;
    QSet<QString> m_ticked;
    QHash<QString, QTreeWidgetItem*> m_rows;
    QStackedWidget* m_panels = nullptr;
    QTimer* m_coding_save = nullptr;
    settings::AccountWriter m_writer;  // the account whose settings the window opened on
    bool m_coding_stored = false;      // the switch as that account's settings hold it
    QString m_mode_stored;             // the mode as that account's settings hold it
    SettingsStatus* m_status = nullptr;
};

// Opens the window over `parent` (the start window) and returns it, shown.
// For Classic it closes itself and calls after_categories with the target
// folders, relative to the head folder.
QWidget* open_workflow_choice(QWidget* parent, const QString& head, const QStringList& mapped,
                              const QStringList& folders,
                              std::function<void(const QStringList& targets)> after_categories);

}  // namespace qv::gui
