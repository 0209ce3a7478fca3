/*
 * Builds a modal picker over a fixed set of entries and reports the outcome through callbacks.
 * Each filter change rebuilds the visible list and m_shown together, so a row number in the widget
 * is also an index into m_shown, and reading the selection depends on that. Select, a double-click
 * and Return all end in choose(), which closes the dialog and then calls the pick callback. The
 * edit button ends in edit(), which closes the dialog and leaves the edit action to the event
 * loop.
 */
#include "gui/manager/quick_choice_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"
#include "gui/manager/manager_look.h"

namespace qv::gui {

namespace {

// Return in the filter entry or the list picks the selected line.
class ReturnPicks : public QObject {
public:
    ReturnPicks(QObject* parent, std::function<void()> pick) : QObject(parent), m_pick(std::move(pick)) {}

protected:
    // Returning true ends the delivery of the key, so neither the watched widget nor the dialog's
    // default-button handling sees it. Key_Enter is the one on the keypad.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        m_pick();
        return true;
    }

private:
    std::function<void()> m_pick;
};

}  // namespace

QuickChoiceDialog::QuickChoiceDialog(QWidget* parent, const QString& title, std::vector<manager::Choice> entries,
                                     const QString& current_id, Pick on_pick, Pick on_edit_choice,
                                     std::function<void()> on_edit, const QString& edit_caption,
                                     const std::optional<QPoint>& anchor)
    : QDialog(parent),
      m_entries(std::move(entries)),
      m_current(current_id),
      m_on_pick(std::move(on_pick)),
      m_on_edit_choice(std::move(on_edit_choice)),
      m_on_edit(std::move(on_edit)) {
    setObjectName("qvQuickChoice");
    setWindowTitle(title);
    setModal(true);
    setSizeGripEnabled(true);
    apply_app_icon(this);
    setStyleSheet(manager_style_sheet());

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(10, 10, 10, 10);
    auto* heading = new QLabel(title, this);
    set_style(heading, "Muted.TLabel");
    lay->addWidget(heading);
    m_filter = new QLineEdit(this);
    m_filter->setAccessibleName("Filter");
    m_filter->setPlaceholderText("Filter");
    lay->addWidget(m_filter);
    m_list = new QListWidget(this);
    m_list->setAccessibleName(title);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lay->addWidget(m_list, 1);

    auto* row = new QHBoxLayout();
    // An empty std::function tests false: with neither edit callback there is no button, and
    // m_edit stays null for edit_button() to return.
    const bool editable = m_on_edit_choice || m_on_edit;
    if (editable) {
        m_edit = new QPushButton(edit_caption.isEmpty() ? QStringLiteral("Edit...") : edit_caption, this);
        set_style(m_edit, "Ghost.TButton");
        connect(m_edit, &QPushButton::clicked, this, [this] { edit(); });
        row->addWidget(m_edit);
    }
    row->addStretch(1);
    m_select = new QPushButton("Select", this);
    set_style(m_select, "Accent.TButton");
    m_select->setDefault(false);
    m_select->setAutoDefault(false);
    auto* cancel = new QPushButton("Cancel", this);
    set_style(cancel, "Ghost.TButton");
    cancel->setAutoDefault(false);
    row->addWidget(m_select);
    row->addWidget(cancel);
    lay->addLayout(row);

    connect(m_filter, &QLineEdit::textChanged, this, [this] { refill(); });
    connect(m_select, &QPushButton::clicked, this, [this] { choose(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { choose(); });
    // One filter object serves both widgets. It is a child of the dialog, so it goes away with it.
    auto* returns = new ReturnPicks(this, [this] { choose(); });
    m_filter->installEventFilter(returns);
    m_list->installEventFilter(returns);

    setMinimumSize(380, 320);
    resize(manager::QUICK_CHOICE_WIDTH, manager::QUICK_CHOICE_HEIGHT);
    // Without a parent the dialog is placed against the primary screen, taken as a rectangle at
    // the origin.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize screen_size = screen ? screen->geometry().size() : QSize();
    const QRect over = parent ? parent->window()->frameGeometry() : QRect(QPoint(0, 0), screen_size);
    move(manager::quick_choice_position(anchor, screen_size, over));
    // The filter text has not changed yet, so no signal has filled the list; without this call it
    // would open empty.
    refill();
    m_filter->setFocus();
}

void QuickChoiceDialog::refill() {
    m_shown = manager::filter_choices(m_entries, m_filter->text());
    m_list->clear();
    for (const manager::Choice& e : m_shown) m_list->addItem(manager::choice_line(e, m_current));
    // The first match is selected whatever the current id is, so Return right after typing picks
    // the top line. With no match there is no current row and selected() gives nothing.
    if (m_list->count() > 0) {
        m_list->setCurrentRow(0);
        m_list->scrollToItem(m_list->item(0));
    }
}

std::optional<manager::Choice> QuickChoiceDialog::selected() const {
    const int row = m_list->currentRow();
    // A current row need not be selected: a Ctrl+click can deselect it. The range check comes
    // first because item() gives null for row -1.
    if (row < 0 || row >= static_cast<int>(m_shown.size()) || !m_list->item(row)->isSelected()) return std::nullopt;
    return m_shown[static_cast<size_t>(row)];
}

void QuickChoiceDialog::choose() {
    // The pick is copied out before the dialog closes. With nothing selected the dialog stays
    // open.
    const auto pick = selected();
    if (!pick) return;
    accept();
    // The dialog closes whatever the action does.
    try {
        if (m_on_pick) m_on_pick(pick->first, pick->second);
    } catch (const std::exception&) {
    }
}

void QuickChoiceDialog::edit() {
    // The target is worked out and the callbacks are copied while the dialog still exists; the
    // posted lambda holds only these copies and no pointer to the dialog. Its context is qApp
    // because a timer bound to the dialog would be dropped if the dialog were deleted first.
    const auto target = manager::edit_choice(m_entries, selected(), m_current);
    Pick with_choice = m_on_edit_choice;
    std::function<void()> plain = m_on_edit;
    reject();
    // The editor opens on the next turn, once this dialog is gone.
    QTimer::singleShot(0, qApp, [with_choice, plain, target] {
        // Without a target nothing opens; the plain action is not tried in its place.
        if (with_choice) {
            if (target) with_choice(target->first, target->second);
        } else if (plain) {
            plain();
        }
    });
}

}  // namespace qv::gui
