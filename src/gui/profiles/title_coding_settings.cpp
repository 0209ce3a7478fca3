/*
 * Builds the window where the seller edits the title codes and tries them on a sample title. It
 * keeps two copies of the list: m_list is what the rows show, m_as_read is what was last taken
 * from the store. Whatever differs between them is the seller's unsaved change, and
 * code_mapping_changes_over puts that change onto the list as stored by then. Add and delete alter
 * m_list, refill the rows and then save. A refused save leaves the two copies different, so the
 * next add, delete or close tries again.
 */
#include "gui/profiles/title_coding_settings.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"
#include "gui/base/settings_account.h"
#include "gui/base/screen_fit.h"
#include "gui/profiles/profiles_look.h"
#include "titlecodes/title_code_list.h"
#include "settings/config.h"
#include "settings/shared_settings.h"
#include "settings/settings_notice.h"

namespace qv::gui {

namespace {

constexpr const char* TITLE = "Title coding settings";
constexpr const char* CODING_HEADING = "Title coding \u2014 settings";
constexpr const char* TIP =
    "Set your title codes here.\n"
    "Use them in filenames like:  Title [CODE].jpg  \u2192 adds the mapped text to your Title (before/after).\n"
    "\n"
    "For more code options and how to write your titles, read the Code guide.";

class TitleCodingSettingsWindow : public QWidget {
public:
    explicit TitleCodingSettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
        setObjectName("qvTitleCodingSettings");
        // Qt deletes the window after an accepted close, so the pointer handed out by
        // open_title_coding_settings must not be used beyond that.
        setAttribute(Qt::WA_DeleteOnClose, true);
        setWindowTitle(TITLE);
        // Has to come before the radio rules: they are appended to the sheet the window carries at
        // this point, and a sheet set later would replace them.
        apply_theme(this);
        // The dark surface hides the toolkit's own radio circles: both choices
        // get a visible circle, the chosen one filled.
        setStyleSheet(styleSheet() + QString("QRadioButton { background: transparent; color: %1; }"
                                             "QRadioButton::indicator { width: 12px; height: 12px; border-radius: 8px;"
                                             " border: 2px solid %2; background: #FFFFFF; }"
                                             "QRadioButton::indicator:checked { border: 2px solid #FFFFFF;"
                                             " background: %3; }")
                                         .arg(TEXT, mapper::MUTED, ACCENT));
        apply_app_icon(this);
        // The writer and the list take the same record, so saves go to the account whose codes are
        // shown.
        const Record opened = settings::load(settings::Pair::TitleCoding);
        m_writer.take(opened);
        m_as_read = logic::read_code_mappings(opened);
        m_list = m_as_read;
        // What another window or another running copy saves is shown at once;
        // a change of the seller's here that is not saved yet stays on top.
        settings::listen_saved(this, [this] {
            // Another account's codes are none of this window's: it keeps its
            // own, and its status line says why.
            if (!m_writer.live()) return;
            // Only a record that loaded as Ok counts as the stored list; with any other state both
            // copies stay as they are.
            const settings::Shared l = settings::shared(settings::Pair::TitleCoding);
            if (l.state != settings::LoadState::Ok) return;
            const Record stored = logic::read_code_mappings(*l.cfg);
            // Must run before m_as_read is replaced, since the seller's changes are the difference
            // between m_as_read and m_list. With A as read, A and B shown, and A and C stored
            // elsewhere meanwhile, B is carried over onto the stored A and C.
            const Record now = logic::code_mapping_changes_over(stored, m_as_read, m_list);
            m_as_read = stored;
            // The store already holds what the window shows, so a notice left by a refused save no
            // longer applies.
            if (m_list == m_as_read) m_status->set_unsaved({});
            if (now == m_list) return;
            // Taken while the rows still match the old m_list. The code is remembered instead of
            // the row number because the new list may hold it at another place.
            const QString selected = selected_code();
            m_list = now;
            fill(logic::code_mapping_index(m_list, selected));
        });

        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(14, 12, 14, 12);
        m_status = new SettingsStatus(m_writer, this);
        outer->addWidget(m_status);
        auto* header = new QHBoxLayout();
        QPixmap pm;
        // If the image cannot be loaded, the header starts with the heading. The logo is stretched
        // to exactly 120 by 86 pixels, whatever its own proportions.
        if (pm.load(resource_path("logo2.png")) && !pm.isNull()) {
            auto* logo = new QLabel(this);
            logo->setPixmap(pm.scaled(120, 86, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            header->addWidget(logo);
        }
        auto* h = new QLabel(CODING_HEADING, this);
        h->setStyleSheet(QString("color: %1; font-size: 16pt; font-weight: bold;").arg(ACCENT));
        header->addWidget(h);
        header->addStretch(1);
        outer->addLayout(header);
        outer->addWidget(_tip_balloon(this, TIP));

        auto* body = new QHBoxLayout();
        auto* left = new QVBoxLayout();
        left->addWidget(new QLabel("Title codes", this));
        m_rows = new QListWidget(this);
        m_rows->setObjectName("qvCodeList");
        m_rows->setStyleSheet(
            "QListWidget { background: #0f5d70; color: #FFFFFF; } "
            "QListWidget::item:selected { background: #2B7D93; color: #FFFFFF; }");
        // Room for 42 digits in the list's font, but at least 360 pixels: digits 8 pixels wide
        // give 336, so 360 applies, while 10 pixels give 420.
        m_rows->setMinimumWidth(std::max(360, m_rows->fontMetrics().horizontalAdvance('0') * 42));
        m_rows->setMinimumHeight(m_rows->fontMetrics().lineSpacing() * 12 + 8);
        left->addWidget(m_rows, 1);
        auto* left_w = new QWidget(this);
        left_w->setLayout(left);
        left_w->setMinimumWidth(360);
        body->addWidget(left_w, 3);

        auto* right = new QVBoxLayout();
        // Adds one captioned row to the right column and stores the new edit in the member passed
        // by reference. That member is null until its call has run, so the connections further
        // down must come after all three calls.
        auto field = [&](const QString& label, QLineEdit*& edit, const char* name) {
            auto* row = new QHBoxLayout();
            auto* caption = new QLabel(label, this);
            row->addWidget(caption);
            edit = new QLineEdit(this);
            label_field(caption, edit);
            edit->setObjectName(name);
            _bind_entry_context_menu(edit);
            row->addWidget(edit, 1);
            right->addLayout(row);
        };
        field("Code:", m_code, "qvCode");
        field("Text:", m_text, "qvText");
        auto* radios = new QHBoxLayout();
        m_before = new QRadioButton("Before title", this);
        m_after = new QRadioButton("After title", this);
        m_before->setChecked(true);
        auto* group = new QButtonGroup(this);
        group->addButton(m_before);
        group->addButton(m_after);
        radios->addWidget(m_before);
        radios->addWidget(m_after);
        radios->addStretch(1);
        right->addLayout(radios);
        auto* buttons = new QHBoxLayout();
        auto* add = new QPushButton("Add / Update", this);
        add->setObjectName("qvAddUpdate");
        set_style(add, "Accent.TButton");
        auto* del = new QPushButton("Delete", this);
        del->setObjectName("qvDelete");
        buttons->addWidget(add);
        buttons->addWidget(del);
        buttons->addStretch(1);
        right->addLayout(buttons);
        right->addSpacing(12);
        field("Base Title:", m_base, "qvBase");
        // Set before textChanged is connected: preview writes to m_syntax and m_result, which do
        // not exist yet.
        m_base->setText("Sample Title");
        m_syntax = new QLabel(this);
        m_syntax->setObjectName("qvSyntax");
        m_result = new QLabel(this);
        m_result->setObjectName("qvResult");
        right->addWidget(m_syntax);
        right->addWidget(m_result);
        right->addStretch(1);
        body->addLayout(right, 4);
        outer->addLayout(body, 1);

        connect(m_rows, &QListWidget::currentRowChanged, this, [this](int row) { on_select(row); });
        connect(add, &QPushButton::clicked, this, [this] { add_or_update(); });
        connect(del, &QPushButton::clicked, this, [this] { delete_selected(); });
        for (QLineEdit* e : {m_base, m_code, m_text}) connect(e, &QLineEdit::textChanged, this, [this] { preview(); });
        // One radio button is enough here, because the two exclude each other and a switch in
        // either direction toggles m_before.
        connect(m_before, &QRadioButton::toggled, this, [this] { preview(); });

        fill();
        preview();
        clamp_to_screen(this, {880, 540}, {820, 500});
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The list written once more; one the store still refuses is not
        // dropped without the seller's word.
        QPointer<QWidget> self(this);
        // The question comes up only when save() has failed; with nothing changed, save() is true
        // at once. self is tested after close_anyway because the window may have been destroyed
        // while the question was open.
        if (save() || (close_anyway(this, m_writer.not_saved_text()) && self)) {
            event->accept();
            return;
        }
        if (self) event->ignore();
    }

private:
    QString position() const { return m_after->isChecked() ? QStringLiteral("after") : QStringLiteral("before"); }

    // Rebuilds the rows so that a row number is also the index into m_list, which on_select,
    // selected_code and delete_selected rely on. Signals are blocked, so on_select does not run
    // and the edit fields keep what the seller has typed. A select outside the list, such as the
    // default -1, leaves no row current.
    void fill(int select = -1) {
        QSignalBlocker block(m_rows);
        m_rows->clear();
        for (const auto& e : m_list) m_rows->addItem(logic::code_mapping_row_text(e));
        m_rows->clearSelection();
        if (select >= 0 && select < m_rows->count()) {
            m_rows->setCurrentRow(select);
            m_rows->scrollToItem(m_rows->item(select));
        } else {
            m_rows->setCurrentRow(-1);
        }
    }

    void on_select(int row) {
        if (row < 0 || row >= int(m_list.size())) return;
        const Record& e = m_list[row];
        // An entry lacking a code or a text empties that field, so nothing of the previously
        // selected row stays behind.
        const Record* code = qv::find(e, "code");
        const Record* text = qv::find(e, "text");
        m_code->setText(code ? to_text(*code) : QString());
        m_text->setText(text ? to_text(*text) : QString());
        (logic::code_mapping_position(e) == "after" ? m_after : m_before)->setChecked(true);
        preview();
    }

    // Looks the current row up in m_list, so it must be called while rows and list still match,
    // before m_list is replaced. Without a current row the result is empty.
    QString selected_code() const {
        const int row = m_rows->currentRow();
        return row >= 0 && row < int(m_list.size()) ? text_at(m_list[size_t(row)], "code") : QString();
    }

    // Writes the seller's changes made here, and only those, onto the list as
    // the file holds it now: closing the window unchanged writes nothing, so a
    // code another copy of the program added meanwhile stays. Afterwards the
    // window shows the list as saved, with the same code selected.
    bool save() {
        // Comparing the lists is the whole test for a pending change. A code that could not be
        // saved and is then deleted again therefore counts as no change, and the notice goes away.
        if (m_list == m_as_read) {
            m_status->set_unsaved({});
            return true;
        }
        // Filled inside the callback and used only after written_ok has confirmed the write; until
        // then it may be empty or hold a list that was not stored.
        Record saved;
        const settings::Written written = m_writer.update(
            [&](Record& cfg) {
                saved = logic::code_mapping_changes_over(logic::read_code_mappings(cfg), m_as_read, m_list);
                cfg["code_mappings"] = saved;
            },
            settings::Pair::TitleCoding);
        if (!settings::written_ok(written)) {
            // The list keeps the seller's change for another try, said to be unsaved.
            m_status->set_unsaved(m_writer.refusal());
            return false;
        }
        m_status->set_unsaved({});
        const QString selected = selected_code();
        // Makes the saved list the new base, so the next save() without an edit has nothing to
        // write. The rows are rebuilt only if merging brought in something the window did not
        // show.
        m_as_read = saved;
        if (saved != m_list) {
            m_list = saved;
            fill(logic::code_mapping_index(m_list, selected));
        }
        return true;
    }

    void add_or_update() {
        // Changes m_list directly and gives the index of the added or updated entry, or a negative
        // number if a field is missing.
        const int at = logic::add_or_update_code_mapping(m_list, m_code->text(), m_text->text(), position());
        if (at < 0) {
            QMessageBox::warning(this, "Missing", "Fill both Code and Text.");
            return;
        }
        // The rows are refilled before saving because save() reads the selected code through the
        // current row. If the save fails, the entry stays in the list as an unsaved change.
        fill(at);
        preview();
        if (!save()) mapper::report_save_failure(this, m_writer);
    }

    void delete_selected() {
        const int row = m_rows->currentRow();
        // Qt keeps the current row and the selection apart, so a row that is current but not
        // highlighted is not deleted.
        if (row < 0 || !m_rows->item(row) || !m_rows->item(row)->isSelected()) return;
        // The result is the row to select next. The edit fields still hold their values
        // afterwards, so a code deleted by mistake can be put back with Add / Update.
        fill(logic::delete_code_mapping(m_list, row));
        preview();
        if (!save()) mapper::report_save_failure(this, m_writer);
    }

    // Works from the edit fields and not from m_list, so an entry can be judged before it is
    // added.
    void preview() {
        m_syntax->setText(logic::title_code_syntax_line(m_base->text(), m_code->text()));
        m_result->setText(logic::title_code_result_line(m_base->text(), m_text->text(), position()));
    }

    Record m_list;     // the list the window shows
    Record m_as_read;  // the list as the window last took it from the file
    settings::AccountWriter m_writer;  // the account whose codes the window opened on
    SettingsStatus* m_status = nullptr;
    // This and the pointers below belong to Qt's parent and child tree, which deletes the widgets
    // together with the window.
    QListWidget* m_rows = nullptr;
    QLineEdit* m_code = nullptr;
    QLineEdit* m_text = nullptr;
    QLineEdit* m_base = nullptr;
    QRadioButton* m_before = nullptr;
    QRadioButton* m_after = nullptr;
    QLabel* m_syntax = nullptr;
    QLabel* m_result = nullptr;
};

}  // namespace

QWidget* open_title_coding_settings(QWidget* parent) {
    auto* w = new TitleCodingSettingsWindow(parent);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

}  // namespace qv::gui
