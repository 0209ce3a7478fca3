/*
 * Shows an item's specifics as a form of labelled editors and hands the edited values to a
 * callback. The rows are built in batches from timer calls, so the dialog can appear before all
 * its editors exist. Rows, labels and editors share one index: rows below built() have widgets,
 * and the others live only in m_rows, which is why reading and clearing handle both kinds.
 * Filtering hides widgets without touching values. An event filter turns the wheel into scrolling
 * and refills the option lists when a box is used.
 */
#include "gui/manager/single_specifics_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"
#include "gui/base/screen_fit.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/manager_look.h"

namespace qv::gui {

namespace {

// Rows built per timer call: 50 rows arrive as 24, 24 and 2.
constexpr int kBatch = 24;
constexpr int kWidth = 640;

}  // namespace

SingleSpecificsDialog::SingleSpecificsDialog(QWidget* manager, const QString& title, const QString& category_text,
                                             std::vector<manager::SpecificsRow> rows,
                                             std::function<bool(const QStringList&)> on_apply)
    : QDialog(manager), m_rows(std::move(rows)), m_apply(std::move(on_apply)) {
    setObjectName("qvSingleSpecifics");
    setWindowTitle("Item specifics");
    setModal(true);
    setSizeGripEnabled(true);
    apply_app_icon(this);
    setStyleSheet(manager_style_sheet() +
                  QString("QDialog#qvSingleSpecifics { background: %1; } QLabel { color: %2; }").arg(SURFACE, TEXT));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(12, 12, 12, 12);
    lay->setSpacing(8);

    auto* header = new QHBoxLayout();
    const QString logo_path = ManageListingsWindow::_rp("logo2.png");
    if (QFileInfo(logo_path).isFile()) {
        auto* logo = new QLabel(this);
        logo->setPixmap(QPixmap(logo_path).scaled(28, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        header->addWidget(logo, 0, Qt::AlignTop);
    }
    auto* titles = new QVBoxLayout();
    auto* name = new QLabel(title, this);
    name->setObjectName("qvSpecificsTitle");
    name->setStyleSheet(QString("color: %1; font-size: 14pt;").arg(ACCENT));
    name->setWordWrap(true);
    auto* cat = new QLabel(category_text, this);
    cat->setStyleSheet(QString("color: %1;").arg(MUTED));
    cat->setWordWrap(true);
    titles->addWidget(name);
    titles->addWidget(cat);
    header->addLayout(titles, 1);
    lay->addLayout(header);

    auto* filter_row = new QHBoxLayout();
    auto* filter_label = new QLabel(QString::fromUtf8("Filter aspects…"), this);
    m_filter = new QLineEdit(this);
    m_filter->setMinimumWidth(m_filter->fontMetrics().averageCharWidth() * 30);
    label_field(filter_label, m_filter);
    filter_row->addWidget(filter_label);
    filter_row->addWidget(m_filter);
    filter_row->addStretch(1);
    lay->addLayout(filter_row);

    auto* legend_row = new QHBoxLayout();
    auto* legend = new QLabel("* Required field", this);
    legend->setStyleSheet(QString("color: %1;").arg(MUTED));
    m_status = new QLabel(this);
    m_status->setStyleSheet(QString("color: %1;").arg(MUTED));
    legend_row->addWidget(legend);
    legend_row->addStretch(1);
    legend_row->addWidget(m_status);
    lay->addLayout(legend_row);

    m_scroll = new QScrollArea(this);
    // The scroll area stretches the form to its own width, and column 1, the only one with a
    // stretch factor, takes the extra room.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_form = new QWidget(m_scroll);
    m_form->setObjectName("qvSpecificsForm");
    m_form->setStyleSheet(QString("QWidget#qvSpecificsForm { background: %1; }").arg(SURFACE));
    m_grid = new QGridLayout(m_form);
    m_grid->setColumnMinimumWidth(0, 170);
    m_grid->setColumnMinimumWidth(1, 240);
    m_grid->setColumnStretch(1, 1);
    // Keeps the rows together at the top when the filter leaves only a few.
    m_grid->setAlignment(Qt::AlignTop);
    m_scroll->setWidget(m_form);
    // Catches the wheel over the gaps between rows; labels and editors get the same filter in
    // build_row().
    m_form->installEventFilter(this);
    lay->addWidget(m_scroll, 1);

    auto* buttons = new QHBoxLayout();
    auto* clear = new QPushButton("Clear all", this);
    set_style(clear, "Ghost.TButton");
    auto* cancel = new QPushButton("Cancel", this);
    set_style(cancel, "Ghost.TButton");
    auto* apply_b = new QPushButton("Apply", this);
    set_style(apply_b, "Ghost.TButton");
    auto* save_b = new QPushButton("Save", this);
    set_style(save_b, "Accent.TButton");
    // Push buttons in a dialog are auto-default from the start, so Return typed in a field could
    // press one of them.
    for (QPushButton* b : {clear, cancel, apply_b, save_b}) b->setAutoDefault(false);
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(apply_b);
    buttons->addWidget(save_b);
    lay->addLayout(buttons);

    connect(m_filter, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    connect(clear, &QPushButton::clicked, this, [this] { clear_all(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_b, &QPushButton::clicked, this, [this] { apply(); });
    connect(save_b, &QPushButton::clicked, this, [this] { save(); });

    const QScreen* screen = manager ? manager->screen() : QGuiApplication::primaryScreen();
    const int screen_h = screen ? screen->geometry().height() : 900;
    clamp_to_screen(this, {kWidth, manager::specifics_dialog_height(screen_h, static_cast<int>(m_rows.size()))},
                    {620, 460});
    // Centred over the manager's window, but at least 24 pixels below the top of the usable screen
    // area. With that area starting at 0, a window at y 0 of height 400 and a dialog of height 600
    // give -100, which becomes 24.
    if (manager) {
        const QRect over = manager->window()->frameGeometry();
        const QRect avail = screen ? screen->availableGeometry() : QRect();
        const int x = over.x() + (over.width() - width()) / 2;
        const int y = std::max(over.y() + (over.height() - height()) / 2, avail.y() + 24);
        move(x, y);
    }
    m_filter->setFocus();
    // The rows follow in batches once the dialog is laid out.
    QTimer::singleShot(1, this, [this] { build_batch(); });
}

// Null stands for a row out of range as well as for one not built yet; values() and clear_all()
// take it as the sign to use m_rows.
QWidget* SingleSpecificsDialog::editor(int row) const {
    return row >= 0 && row < built() ? m_editors[static_cast<size_t>(row)] : nullptr;
}

// isHidden() tells the editor's own state, while isVisible() would also be false whenever the
// dialog itself is not on screen.
bool SingleSpecificsDialog::row_shown(int row) const {
    const QWidget* e = editor(row);
    return e && !e->isHidden();
}

// Each call goes on from built(), which grows as build_row() appends editors, so no separate
// position is kept. With 30 rows the first call builds 0 to 23 and shows 24/30, and the second
// builds 24 to 29 and clears the status.
void SingleSpecificsDialog::build_batch() {
    const int total = static_cast<int>(m_rows.size());
    const int end = std::min(total, built() + kBatch);
    for (int i = built(); i < end; ++i) build_row(i);
    m_form->adjustSize();
    if (built() < total) {
        m_status->setText(QStringLiteral("Loading fields %1/%2...").arg(built()).arg(total));
        // Bound to the dialog, so a pending batch is dropped if the dialog is destroyed first.
        QTimer::singleShot(1, this, [this] { build_batch(); });
    } else {
        m_status->clear();
    }
}

// Must run once for each index in ascending order: the widgets are appended, and their place in
// m_labels and m_editors has to equal the row index.
void SingleSpecificsDialog::build_row(int index) {
    const manager::SpecificsRow& row = m_rows[static_cast<size_t>(index)];
    auto* label = new QLabel(row.required ? row.name + QStringLiteral(" *") : row.name, m_form);
    if (row.required) label->setStyleSheet(QString("color: %1; font-weight: bold;").arg(ACCENT));
    label->installEventFilter(this);
    QWidget* editor = nullptr;
    // A row with options gets a box that still accepts free text; one without gets a plain entry.
    if (!row.options.isEmpty()) {
        auto* box = new QComboBox(m_form);
        box->setEditable(true);
        // Return must not add the typed text to the list, which refill() rebuilds from the row's
        // options.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMinimumContentsLength(32);
        // The width comes from the minimum contents length, so loading long options later does not
        // widen the form.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // Unlike a combobox's default policy, this one does not let the wheel give the box focus.
        box->setFocusPolicy(Qt::StrongFocus);
        // Only a blank and the current value go in now; the options are loaded by refill() when
        // the box is first used, which keeps building many rows cheap.
        box->addItems({QString(), row.value});
        // Filling an empty box makes its first item current, here the blank one, so the value has
        // to be set afterwards.
        box->setEditText(row.value);
        box->installEventFilter(this);
        // A click on the text reaches the inner line edit and one on the arrow reaches the box, so
        // both are watched.
        box->lineEdit()->installEventFilter(this);
        editor = box;
    } else {
        auto* entry = new QLineEdit(row.value, m_form);
        entry->setMinimumWidth(entry->fontMetrics().averageCharWidth() * 34);
        entry->installEventFilter(this);
        editor = entry;
    }
    label_field(label, editor);
    m_grid->addWidget(label, index, 0);
    m_grid->addWidget(editor, index, 1);
    m_labels.push_back(label);
    m_editors.push_back(editor);
    // The user may have typed a filter while rows were still loading, and apply_filter() covers
    // only the rows built by then.
    if (!manager::row_matches_filter(row.name, m_filter->text())) {
        label->hide();
        editor->hide();
    }
}

void SingleSpecificsDialog::apply_filter() {
    for (int i = 0; i < built(); ++i) {
        const bool shown = manager::row_matches_filter(m_rows[static_cast<size_t>(i)].name, m_filter->text());
        m_labels[static_cast<size_t>(i)]->setVisible(shown);
        m_editors[static_cast<size_t>(i)]->setVisible(shown);
    }
    m_form->adjustSize();
}

// Rebuilds the item list around the text in the box. `typed` tells a refill after a keystroke from
// one made as the box is entered or opened, and the two ask options_list() for different lists.
void SingleSpecificsDialog::refill(QComboBox* box, int row, bool typed) {
    const manager::SpecificsRow& r = m_rows[static_cast<size_t>(row)];
    // Text and cursor are saved because clear() and addItems() replace the edit text; without
    // restoring the cursor, typing in the middle of a word would throw it to the end.
    const QString text = box->currentText();
    const int cursor = box->lineEdit() ? box->lineEdit()->cursorPosition() : 0;
    const QStringList items = typed ? manager::options_list(r.options, text, false)
                                    : manager::options_list(r.options, text, true, text);
    // Keeps the box from signalling the passing texts of the rebuild as if they were edits.
    box->blockSignals(true);
    box->clear();
    box->addItems(items);
    box->setEditText(text);
    if (box->lineEdit()) box->lineEdit()->setCursorPosition(cursor);
    box->blockSignals(false);
}

// Gives one value per row, in the order of m_rows, including rows hidden by the filter. Edits stay
// in the widgets and are not written back to m_rows, so a built row is read from its editor. With
// 24 of 30 rows built, the last 6 come from m_rows, and applying early loses none.
QStringList SingleSpecificsDialog::values() const {
    QStringList out;
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        const QWidget* e = editor(i);
        if (const auto* box = qobject_cast<const QComboBox*>(e)) out << box->currentText();
        else if (const auto* entry = qobject_cast<const QLineEdit*>(e)) out << entry->text();
        else out << m_rows[static_cast<size_t>(i)].value;
    }
    return out;
}

// Without a callback this counts as success, so Save still closes the dialog.
bool SingleSpecificsDialog::apply() { return m_apply ? m_apply(values()) : true; }

void SingleSpecificsDialog::save() {
    // When the callback returns false the dialog stays open with the edits in place.
    if (apply()) accept();
}

// Also clears the rows the filter hides. A row not built yet is cleared in m_rows, so build_row()
// later starts it empty. The callback hears nothing of this until Apply or Save.
void SingleSpecificsDialog::clear_all() {
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        if (auto* box = qobject_cast<QComboBox*>(editor(i))) box->setEditText(QString());
        else if (auto* entry = qobject_cast<QLineEdit*>(editor(i))) entry->clear();
        else m_rows[static_cast<size_t>(i)].value.clear();
    }
}

void SingleSpecificsDialog::scroll_by(int units) {
    QScrollBar* bar = m_scroll->verticalScrollBar();
    bar->setValue(bar->value() + units * bar->singleStep());
}

bool SingleSpecificsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        // Over the form, its labels and editors the wheel scrolls the form, never a value.
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        // A wheel notch is 120 units and moves three single steps. The sign is turned because
        // rolling up is positive while the bar's value grows downwards: 120 gives -3, and -240
        // gives 6.
        scroll_by(-(delta / 120) * 3);
        return true;
    }
    QComboBox* box = qobject_cast<QComboBox*>(watched);
    // Events from the inner line edit are traced to their box through the parent. Labels and plain
    // entries have the form as parent, so they leave `box` null and take the default path.
    if (!box && watched->parent()) box = qobject_cast<QComboBox*>(watched->parent());
    if (!box) return QDialog::eventFilter(watched, event);
    // A box is watched before build_row() stores it. If it is not found, the result is the
    // vector's size, which the next check turns away.
    const int row = static_cast<int>(std::find(m_editors.begin(), m_editors.end(), box) - m_editors.begin());
    if (row >= built()) return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    // The filter runs before the box handles the event, so a click that opens the popup already
    // finds the fresh options.
    case QEvent::FocusIn:
    case QEvent::MouseButtonPress:
        refill(box, row, false);
        break;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) refill(box, row, false);
        break;
    case QEvent::KeyRelease: {
        // By the release the key has changed the text, so refill() reads it with the new
        // character. The keys left out confirm, leave or move through the list; a rebuild after Up
        // or Down would drop the item just reached.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape && key != Qt::Key_Tab &&
            key != Qt::Key_Up && key != Qt::Key_Down)
            refill(box, row, true);
        break;
    }
    default:
        break;
    }
    // The event is passed on after a refill, so the box still does its own work with it.
    return QDialog::eventFilter(watched, event);
}

}  // namespace qv::gui
