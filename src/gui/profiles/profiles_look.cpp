/*
 * Gives a window its look and carries its settings in and out. The style sheet is a text with
 * @NAME@ tokens that are swapped for the palette's colours, and it is set once on a window's root,
 * from where it reaches the children. A child picks its named style through the qvLook property,
 * which the sheet's selectors match. Key handling hangs on single widgets as event filters.
 * Settings are read and written through the same CategoryMapping pair, and a write that returns
 * false is meant to be followed by the message of report_save_failure.
 */
#include "gui/profiles/profiles_look.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QStyle>
#include <QWidget>
#include <vector>

#include "gui/base/dialog_compact.h"
#include "gui/base/settings_account.h"
#include "settings/config.h"
#include "settings/shared_settings.h"

namespace qv::gui::mapper {

namespace {

// An event filter that is also a child of the widget it watches, so Qt deletes it together with
// that widget and nobody else has to keep or free it.
class KeyAction : public QObject {
public:
    KeyAction(QWidget* widget, std::initializer_list<int> keys, std::function<void()> fn)
        : QObject(widget), m_keys(keys), m_fn(std::move(fn)) {}

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (ev->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(ev);
            // The Enter key of the number pad arrives with KeypadModifier, so it has to be let
            // through beside plain keys. With Ctrl, Shift or Alt held, the key goes on to the
            // widget as usual.
            if (ke->modifiers() == Qt::NoModifier || ke->modifiers() == Qt::KeypadModifier) {
                for (int k : m_keys) {
                    if (ke->key() == k) {
                        // Returning true keeps the key from the widget's own handling, so a table
                        // does not act on Enter a second time.
                        m_fn();
                        return true;
                    }
                }
            }
        }
        return QObject::eventFilter(obj, ev);
    }

private:
    std::vector<int> m_keys;
    std::function<void()> m_fn;
};

}  // namespace

void on_keys(QWidget* widget, std::initializer_list<int> keys, std::function<void()> fn) {
    // Calls for the same widget add up, each with its own filter; Qt asks the one installed last
    // first, so that one wins when two share a key.
    if (widget) widget->installEventFilter(new KeyAction(widget, keys, std::move(fn)));
}

// With a digit 7 pixels wide, n = 10 gives 7 * 10 + 16 = 86 pixels.
int chars(const QWidget* w, int n) { return w->fontMetrics().horizontalAdvance('0') * n + 16; }

// Qt does not match property selectors again when a property changes, hence the unpolish and
// polish, which make a new name show on a widget already styled. A name without a selector in the
// sheet leaves the plain rules of the widget's class.
void set_look(QWidget* widget, const QString& name) {
    if (!widget) return;
    widget->setProperty("qvLook", name);
    if (widget->style()) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
}

QString styles_sheet() {
    // The sheet also overrides every rule the start window's sheet gives to
    // its child windows, so this module keeps its own look when opened from it.
    QString sheet = QString(R"(
QWidget { background: @SURFACE@; color: @TEXT@; }
QFrame[qvLook="Pane.TFrame"], QFrame[qvLook="Elev.TFrame"], QGroupBox { background: @PANE_BG@; }
QFrame[qvLook="Top.TFrame"] { background: @SURFACE@; }
QLabel { background: transparent; color: @TEXT@; }
QLabel[qvLook="H1.TLabel"] { color: @ACCENT@; font-family: "Segoe UI Semibold"; font-size: 22pt; font-weight: 600; }
QLabel[qvLook="H2.TLabel"] { color: @ACCENT@; font-family: "Segoe UI Semibold"; font-size: 14pt; font-weight: 600; }
QLabel[qvLook="Muted.TLabel"], QLabel[qvLook="MutedPane.TLabel"] { color: @MUTED@; }
QLabel[qvLook="Tip.TLabel"] { color: @MUTED@; font-family: Consolas, monospace; font-size: 10pt; }
QLabel[qvLook="Field.TLabel"] { color: @MUTED@; font-family: "Segoe UI"; font-size: 9pt; }
QPushButton { background: #196D84; color: @TEXT@; border: 1px solid #2B7D93; border-radius: 3px; padding: 5px 12px; }
QPushButton:hover { background: #2B7D93; }
QPushButton:pressed { background: #0d5a6e; }
QPushButton:disabled { color: #7FA7B2; background: #11505f; border-color: #11505f; }
QPushButton[qvLook="Accent.TButton"] { background: @ACCENT@; color: #0d2a31; border: 1px solid #8a6d00; padding: 6px 12px; font-weight: bold; }
QPushButton[qvLook="Accent.TButton"]:hover { background: #ffd152; }
QPushButton[qvLook="Accent.TButton"]:pressed { background: #ffc42e; border-style: inset; }
QPushButton[qvLook="Accent.TButton"]:focus { border: 1px solid #f6d87a; }
QLineEdit, QComboBox, QTextEdit, QPlainTextEdit, QSpinBox { background: #FFFFFF; color: @TEXT_FG@; border: 1px solid #8FB3BE; padding: 3px; selection-background-color: #2B7D93; selection-color: #FFFFFF; }
QComboBox QAbstractItemView { background: #FFFFFF; color: @TEXT_FG@; selection-background-color: #2B7D93; selection-color: #FFFFFF; }
QComboBox:disabled, QLineEdit:disabled { background: #D8E4E8; color: #555555; }
QCheckBox, QRadioButton { background: transparent; color: @TEXT@; spacing: 8px; }
QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid @MUTED@; background: #FFFFFF; }
QCheckBox::indicator:checked { background: @ACCENT@; image: @TICK@; }
QTreeWidget, QTreeView, QListWidget { background: @TABLE_BG@; color: @TEXT@; border: 1px solid #0b3f4c; alternate-background-color: @TABLE_BG@; }
QTreeView::item { height: 24px; }
QTreeView::item:selected, QListWidget::item:selected { background: #2B7D93; color: #FFFFFF; }
QHeaderView::section { background: #082b35; color: @ACCENT@; border: 0px; padding: 4px 6px; font-weight: bold; }
QScrollArea { background: @SURFACE@; border: 0px; }
QSplitter::handle { background: #0b4656; border: 1px groove #1b7088; }
QMenu { background: @PANE_BG@; color: @TEXT@; border: 1px solid #2B7D93; }
QMenu::item { padding: 5px 22px; }
QMenu::item:selected { background: #2B7D93; }
QMenu::separator { height: 1px; background: #2B7D93; margin: 3px 6px; }
QScrollBar:vertical { background: #0b4656; width: 12px; margin: 0px; border: 0px; }
QScrollBar:horizontal { background: #0b4656; height: 12px; margin: 0px; border: 0px; }
QScrollBar::handle:vertical { background: #2B7D93; min-height: 24px; border-radius: 5px; margin: 1px; }
QScrollBar::handle:horizontal { background: #2B7D93; min-width: 24px; border-radius: 5px; margin: 1px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: 0px; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QToolTip { background: @ACCENT_BG@; color: #0b2a30; border: 1px solid #c9a640; }
)");
    // The closing @ belongs to each token, so @TEXT@ cannot match inside @TEXT_FG@ and the order
    // of the rows does not matter.
    const std::pair<const char*, const char*> colours[] = {
        {"@SURFACE@", SURFACE},       {"@PANE_BG@", PANE_BG}, {"@TABLE_BG@", TABLE_BG}, {"@SECTION_BG@", SECTION_BG},
        {"@SECTION_ORANGE@", SECTION_ORANGE}, {"@ACCENT_BG@", ACCENT_BG}, {"@ACCENT@", ACCENT},
        {"@TEXT_FG@", TEXT_FG},       {"@TEXT@", TEXT},       {"@MUTED@", MUTED},
        {"@TICK@", CHECK_TICK_URL},
    };
    // Replaces every occurrence of a token. A new token in the sheet needs a row in the table, or
    // it stays in the text and its rule has no valid value.
    for (const auto& [name, colour] : colours) sheet.replace(QLatin1String(name), QLatin1String(colour));
    return sheet;
}

void _apply_styles(QWidget* root) {
    if (!root) return;
    // Replaces a sheet set on root before, rather than adding to it.
    root->setStyleSheet(styles_sheet());
}

QLabel* _place_logo(QWidget* container, int w, int h) {
    QPixmap pm;
    if (!pm.load(resource_path("logo2.png")) || pm.isNull()) return nullptr;
    auto* label = new QLabel(container);
    label->setObjectName("qvLogo");
    // The size is a box to fit into: a 400 x 200 picture asked for at 260 x 260 becomes 260 x 130.
    // The label belongs to the container but is in no layout yet, so the caller places it.
    label->setPixmap(pm.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

Record _load_cfg() { return *settings::shared(settings::Pair::CategoryMapping).cfg; }

// The change is made inside fn, on the record the writer hands it, and not on a copy from
// _load_cfg, which may be older than what is stored by then.
bool update_cfg(settings::AccountWriter& writer, const std::function<void(Record&)>& fn) {
    return settings::written_ok(writer.update(fn, settings::Pair::CategoryMapping));
}

void report_save_failure(QWidget* parent, settings::AccountWriter& writer) {
    tell_not_saved(parent, writer.not_saved_text());
}

void report_save_failure(QWidget* parent) {
    // Used when there is no writer to ask for the reason. The text then depends on whether
    // settings::last_save_failure has one at the moment of the call.
    const QString text = QStringLiteral("Your change could not be written to the settings file, so it was not saved.");
    // Without a reason, the likeliest one: another program holding the file.
    tell_not_saved(parent, settings::last_save_failure().isEmpty()
                               ? text + QStringLiteral("\nClose other programs that may be using the file and try again.")
                               : settings::not_saved_text(text));
}

}  // namespace qv::gui::mapper
