/*
 * Shows the codes of one aspect of one target and turns each add, change or delete into a function
 * that edits the target's record. That function goes through commit() to the persist callback,
 * which saves it and returns the record as stored. The window then replaces its own copy, refills
 * the table from it and, if something changed, runs the callback that lets the editor follow. The
 * window's copy is not edited before a save, so a failed save leaves the table as it was.
 */
#include "gui/specifics/code_map_dialog.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include "gui/base/dialog_compact.h"
#include "gui/specifics/specifics_widgets.h"
#include "specifics/specifics_editing.h"

namespace qv::gui {

namespace {

const char* const kTitleCodes = "Codes";
const char* const kBadCode = "Code must be 1\u20132 letters (A\u2013Z).";
const char* const kNoValue = "Please choose or type a value.";

// Width in pixels for `n` average characters of the widget's font plus a fixed 16: at 7 pixels a
// character, 8 characters give 7 * 8 + 16 = 72.
int code_chars(const QWidget* w, int n) { return QFontMetrics(w->font()).averageCharWidth() * n + 16; }

}  // namespace

// m_is_profile is worked out from m_mapping, not from the parameter, which has been moved from by
// then. Members are initialised in the order the class declares them, so m_mapping must stay
// declared before it.
CodeMapDialog::CodeMapDialog(QWidget* parent, Record mapping, QString aspect_name, QStringList aspect_options,
                             std::function<void()> on_changed, Persist persist_fn)
    : QWidget(parent, Qt::Window),
      m_mapping(std::move(mapping)),
      m_aspect(std::move(aspect_name)),
      m_is_profile(specifics::is_profile_target(m_mapping)),
      m_options(std::move(aspect_options)),
      m_on_changed(std::move(on_changed)),
      m_persist(std::move(persist_fn)) {
    setObjectName("qvCodeMapDialog");
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowTitle("Edit codes \u2013 " + m_aspect);
    apply_app_icon(this);
    _apply_styles(this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(6);
    grid->setColumnStretch(1, 1);

    QString name = first_text(m_mapping, {"name"});
    // A target without a name is shown by its folder.
    if (name.isEmpty()) name = text_at(m_mapping, "folder");
    auto* header = new QLabel(QString(m_is_profile ? "Profile" : "Folder") + ": " + name, this);
    header->setObjectName("qvCodesHeader");
    set_style(header, "Muted.TLabel");
    grid->addWidget(header, 0, 0, 1, 3);

    auto* code_label = new QLabel("Code", this);
    auto* value_label = new QLabel("Value", this);
    grid->addWidget(code_label, 1, 0);
    grid->addWidget(value_label, 1, 1);

    m_code = new QLineEdit(this);
    m_code->setObjectName("qvCode");
    m_code->setFixedWidth(code_chars(m_code, 8));
    code_label->setBuddy(m_code);
    grid->addWidget(m_code, 2, 0);
    m_value = new AutoCompleteCombobox(this, m_options, true);
    m_value->setObjectName("qvCodeValue");
    m_value->setMinimumWidth(code_chars(m_value, 38));
    value_label->setBuddy(m_value);
    grid->addWidget(m_value, 2, 1, 1, 2);

    m_table = new QTreeWidget(this);
    m_table->setObjectName("qvCodesTable");
    set_style(m_table, "Spec.Treeview");
    m_table->setColumnCount(2);
    m_table->setHeaderLabels({"Code", "Value"});
    m_table->setRootIsDecorated(false);
    m_table->setUniformRowHeights(true);
    m_table->setAccessibleName("Codes");
    m_table->header()->resizeSection(0, 70);
    m_table->header()->resizeSection(1, 300);
    m_table->headerItem()->setTextAlignment(0, Qt::AlignCenter);
    // The rows get 22 * 8 = 176 pixels; more codes than fit are reached by scrolling.
    m_table->setFixedHeight(22 * 8 + m_table->header()->sizeHint().height() + 4);
    // 70 and 300 are the column widths set above. Change them together: the horizontal scroll bar
    // is off, so a wider column would be cut off.
    m_table->setMinimumWidth(70 + 300 + m_table->verticalScrollBar()->sizeHint().width() + 4);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->addWidget(m_table, 3, 0, 1, 3);

    auto* buttons = new QHBoxLayout();
    auto* del = new QPushButton("Delete", this);
    del->setObjectName("qvCodesDelete");
    auto* close = new QPushButton("Close", this);
    close->setObjectName("qvCodesClose");
    set_style(close, "Accent.TButton");
    buttons->addWidget(del);
    buttons->addStretch(1);
    buttons->addWidget(close);
    grid->addLayout(buttons, 4, 0, 1, 3);

    // Enter in the code field and a commit in the value box lead to the same step, so either field
    // can be filled last.
    connect(m_code, &QLineEdit::returnPressed, this, [this] { _add_update(); });
    m_value->set_on_commit([this] { _add_update(); });
    connect(m_table, &QTreeWidget::itemSelectionChanged, this, [this] { _on_pick(); });
    connect(del, &QPushButton::clicked, this, [this] { _delete(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    _load_rows();
    adjustSize();
    setFixedSize(sizeHint());
}

void CodeMapDialog::_load_rows() {
    m_table->clear();
    for (const auto& [code, value] : specifics::code_rows(m_mapping, m_aspect)) {
        auto* item = new QTreeWidgetItem(m_table, {code, value});
        item->setTextAlignment(0, Qt::AlignCenter);
    }
}

void CodeMapDialog::_on_pick() {
    const auto selected = m_table->selectedItems();
    // An empty selection leaves both fields alone, so refilling the table after a save does not
    // wipe what was typed.
    if (selected.isEmpty()) return;
    QTreeWidgetItem* last = selected.back();
    // The order of selectedItems() is not the display order, so the lowest row is found by
    // comparing positions.
    for (auto* item : selected) {
        if (m_table->indexOfTopLevelItem(item) > m_table->indexOfTopLevelItem(last)) last = item;
    }
    m_code->setText(last->text(0));
    m_value->set_text(last->text(1));
}

void CodeMapDialog::commit(const specifics::TargetChange& change) {
    if (!m_persist) return;
    const auto saved = m_persist(change);
    // Not saved: the old record and the old rows stay.
    if (!saved) return;
    m_mapping = saved->target;
    // The rows are refilled even when nothing changed, since the stored target may hold codes
    // saved elsewhere in the meantime. The callback comes last, after this window is up to date.
    _load_rows();
    if (saved->changed && m_on_changed) m_on_changed();
}

void CodeMapDialog::_add_update() {
    // What gets stored is the code returned by the validation, not the raw text of the field.
    const auto code = specifics::validate_code(m_code->text());
    if (!code) {
        QMessageBox::warning(this, kTitleCodes, kBadCode);
        return;
    }
    const QString value = m_value->currentText().trimmed();
    if (value.isEmpty()) {
        QMessageBox::warning(this, kTitleCodes, kNoValue);
        return;
    }
    const QString aspect = m_aspect;
    // Capturing by reference holds because the change has been run by the time commit() returns.
    // It reports a change even if the same value is entered again.
    commit([&](Record& t) {
        specifics::set_code(t, aspect, *code, value);
        return true;
    });
}

void CodeMapDialog::_delete() {
    const auto selected = m_table->selectedItems();
    if (selected.isEmpty()) return;
    const QString code = selected.back()->text(0);
    const QString aspect = m_aspect;
    // Passes on whether delete_code removed anything.
    commit([&](Record& t) { return specifics::delete_code(t, aspect, code); });
}

}  // namespace qv::gui
