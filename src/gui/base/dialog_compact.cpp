/*
 * Provides the look and the common behaviour that the program's windows share. Pictures are
 * reached through resource_path, which registers the embedded resources on first use. Styling
 * rests on two dynamic properties: apply_theme marks a window and gives it the sheet, and
 * set_style names the variant a widget takes from it. The string prompt uses the same colours,
 * icon and entry menu under a sheet of its own and runs modally. The handshake at the end hides a
 * root window while a child is open and shows it again once the last marked child is destroyed,
 * keeping its state in widget properties.
 */
#include "gui/base/dialog_compact.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <memory>

#include "base/version.h"
#include "gui/base/field_label.h"
#include "settings/config.h"
#include "titlecodes/local_names.h"

#ifdef Q_OS_WIN
#include <windows.h>
#include <shobjidl.h>
#endif

// The pictures live in a static library, whose resource registration the linker
// would otherwise drop.
static void qv_init_assets() { Q_INIT_RESOURCE(assets); }

namespace qv::gui {

namespace {
// The static initialiser runs the registration once, on the first call, and the comma operator
// turns that void call into the value true. qv_init_assets sits outside the namespace because
// Q_INIT_RESOURCE cannot be used inside one.
void ensure_assets() {
    static const bool done = (qv_init_assets(), true);
    (void)done;
}
}  // namespace

QFont SECTION_FONT() { return QFont("Arial", 8); }
QFont BODY_FONT() { return QFont("Arial", 10); }

const QStringList& CONDITION_OPTIONS() {
    static const QStringList options = {
        "1000-New",     "1500-New other (see details)", "1750-New with defects", "2500-Seller refurbished",
        "2750-Like New", "3000-Used",                   "4000-Very Good",        "5000-Good",
        "6000-Acceptable", "7000-For parts or not working",
    };
    return options;
}

const QStringList& IMAGE_EXTS() { return logic::MANAGER_IMAGE_EXTS(); }

QString APP_VERSION() { return QString::fromUtf8(qv::version_text()); }

QString CONFIG_FILE() { return qv::utils::config_path(); }

// ---- resources and folders -------------------------------------------------

// The program is always a compiled executable with its pictures embedded, so
// it behaves as the packaged program everywhere.
bool _is_frozen() { return true; }

QString APP_DIR() { return qv::settings::resource_root(); }

// Turns a relative path into a Qt resource path: "\img\a.png" becomes "/img/a.png", loses its
// leading slash and returns as ":/img/a.png". Registration comes first, so a caller can open the
// result at once.
QString resource_path(const QString& rel) {
    ensure_assets();
    QString r = rel;
    r.replace('\\', '/');
    while (r.startsWith('/')) r.remove(0, 1);
    return ":/" + r;
}

void apply_app_icon(QWidget* window) {
    if (!window) return;
    QIcon icon;
    // Both PNG sizes go into one QIcon, which lets Qt pick the better fit for each use. One that
    // is missing or fails to load is skipped, and one good picture is enough.
    for (const char* rel : {ICON_PNG32_REL, ICON_PNG16_REL}) {
        QPixmap pm;
        if (QFile::exists(resource_path(rel)) && pm.load(resource_path(rel)) && !pm.isNull()) icon.addPixmap(pm);
    }
    if (!icon.isNull()) {
        window->setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
        return;
    }
#ifdef Q_OS_WIN
    if (QFile::exists(resource_path(ICON_ICO_REL))) {
        QIcon ico(resource_path(ICON_ICO_REL));
        if (!ico.isNull()) {
            window->setWindowIcon(ico);
            return;
        }
    }
    // Without an icon file the taskbar still groups our windows under one entry.
    SetCurrentProcessExplicitAppUserModelID(L"Tavrenor");
#endif
}

// ---- theme ------------------------------------------------------------------

// The sheet reaches every widget of a themed window, the boxes and dialogs it
// owns too: those take the light text of its labels, so they take its dark
// surface as well, or their text would stand light on light.
QString theme_style_sheet() {
    // The numbered marks are filled by one arg call in the order of its arguments, so %1 is
    // SURFACE, %4 is TEXT and %7 is ACCENT; a new colour goes at the end, or the numbers in the
    // sheet shift. The static is filled on the first call and the same text serves every window.
    static const QString sheet = QString(R"(
QWidget[qvTheme="start"] { background: %1; color: %4; font-family: Arial; font-size: 10pt; }
QWidget[qvTheme="start"] QToolTip { background: %6; color: #2c2c2c; border: 1px solid #c9a640; }
QDialog { background: %1; color: %4; }
QFrame[qvStyle="Top.TFrame"], QFrame[qvStyle="Guide.TFrame"], QFrame[qvStyle="QVUpload.TFrame"] { background: %1; }
QFrame[qvStyle="Elev.TFrame"], QFrame[qvStyle="Strip.TFrame"] { background: %2; }
QFrame[qvStyle="Drawer.TFrame"] { background: #0d5a6e; }
QFrame[qvStyle="MenuBar.TFrame"] { background: #aa5b1b; border: 1px solid #000000; }
QLabel { background: transparent; color: %4; }
QLabel[qvStyle="Top.TLabel"] { color: %4; }
QLabel[qvStyle="Muted.TLabel"] { color: %5; }
QLabel[qvStyle="Title.TLabel"] { color: %7; font-family: "Segoe UI"; font-size: 13pt; font-weight: bold; }
QLabel[qvStyle="Section.TLabel"] { color: %5; font-family: Arial; font-size: 8pt; }
QLabel[qvStyle="Tip.TLabel"] { color: #2c2c2c; }
QPushButton, QToolButton { background: %2; color: %4; border: 1px solid %3; border-radius: 3px; padding: 6px 12px; }
QPushButton:hover, QToolButton:hover { background: %3; }
QPushButton:pressed, QToolButton:pressed { background: %3; }
QPushButton:disabled, QToolButton:disabled { color: #7FA7B2; background: #11505f; border-color: #11505f; }
QPushButton[qvStyle="Ghost.TButton"], QToolButton[qvStyle="Ghost.TMenubutton"] { background: #0d5a6e; border: 1px solid %3; }
QPushButton[qvStyle="Ghost.TButton"]:hover, QToolButton[qvStyle="Ghost.TMenubutton"]:hover { background: #0a4656; }
QToolButton[qvStyle="Ghost.TMenubutton"]::menu-indicator { subcontrol-position: right center; right: 6px; }
QToolButton[qvStyle="Ghost.TMenubutton"] { padding-right: 22px; }
QPushButton[qvStyle="Start.TButton"], QPushButton[qvStyle="Accent.TButton"] { background: %7; color: #1F2A32; font-weight: bold; border: 1px solid %7; }
QPushButton[qvStyle="Start.TButton"]:hover, QPushButton[qvStyle="Accent.TButton"]:hover,
QPushButton[qvStyle="Start.TButton"]:pressed, QPushButton[qvStyle="Accent.TButton"]:pressed { background: #E6AF0D; border-color: #E6AF0D; }
QPushButton[qvStyle="Start.TButton"]:disabled, QPushButton[qvStyle="Accent.TButton"]:disabled { background: #8E7A3E; color: #3A3A3A; border-color: #8E7A3E; }
QPushButton[qvStyle="SignIn.TButton"] { background: %2; color: %7; font-weight: bold; border: 1px solid %7; }
QPushButton[qvStyle="SignIn.TButton"]:hover { background: %3; }
QPushButton[qvStyle="SignInGlow.TButton"] { background: %7; color: #1F2A32; font-weight: bold; border: 1px solid %7; }
QPushButton[qvStyle="Drawer.Big.TButton"] { background: #0d5a6e; font-size: 11pt; font-weight: bold; padding: 14px 10px; }
QPushButton[qvStyle="Drawer.Big.TButton"]:hover { background: #0a4656; }
QPushButton[qvStyle="HowTo.Big.TButton"] { background: #1e7a3c; border-color: #1e7a3c; font-size: 11pt; font-weight: bold; padding: 14px 10px; }
QPushButton[qvStyle="HowTo.Big.TButton"]:hover { background: #269950; }
QPushButton[qvStyle="HowTo.Big.TButton"]:pressed { background: #175f2e; }
QPushButton[qvStyle="Toggle.TButton"] { background: #aa5b1b; border: 0px; padding: 0px 6px; min-height: 22px; font-weight: bold; }
QPushButton[qvStyle="Toggle.TButton"]:hover { background: #c06a22; }
QPushButton[qvStyle="Tip.TButton"] { background: %2; color: %4; border: 0px; padding: 7px 12px; font-family: "Segoe UI Semibold"; }
QPushButton[qvStyle="Tip.TButton"]:hover { background: %3; }
QComboBox { background: #0d5a6e; color: %4; border: 1px solid %3; padding: 3px 6px; }
QComboBox:hover { background: #0a4656; }
QComboBox QAbstractItemView { background: %2; color: %4; selection-background-color: %3; }
QCheckBox { background: transparent; color: %4; }
QCheckBox:disabled { color: #9FBAC3; }
QRadioButton { color: %4; }
QRadioButton:disabled { color: #9FBAC3; }
QRadioButton::indicator { width: 12px; height: 12px; border: 1px solid %5; border-radius: 7px; background: #FFFFFF; }
QRadioButton::indicator:checked { background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,
    stop: 0 #1F2A32, stop: 0.5 #1F2A32, stop: 0.56 #FFFFFF, stop: 1 #FFFFFF); }
QRadioButton::indicator:disabled { background: #9FBAC3; }
QLineEdit { background: #0A3D4D; color: #FFFFFF; border: 1px solid #2A7A90; padding: 3px; selection-background-color: %3; }
QLineEdit:focus { border: 1px solid %7; }
QMenu { background: %2; color: %4; border: 1px solid %3; }
QMenu::item { padding: 5px 22px; }
QMenu::item:selected { background: %3; }
QMenu::item:disabled { color: #7FA7B2; }
QMenu::separator { height: 1px; background: %3; margin: 3px 6px; }
)")
                                     .arg(SURFACE, SURFACE_ELEV, SURFACE_HI, TEXT, MUTED, ACCENT_BG, ACCENT);
    return sheet;
}

void apply_theme(QWidget* window) {
    if (!window) return;
    // The property has to be set before the sheet: the qvTheme rules are matched when the sheet is
    // applied, and a later property change would not bring them in by itself.
    window->setProperty("qvTheme", "start");
    window->setStyleSheet(theme_style_sheet());
    window->setFont(BODY_FONT());
}

// The name picks a qvStyle rule of the theme sheet, and the widget's class must fit as well:
// "Ghost.TMenubutton" has rules for QToolButton only. A name without a rule leaves the widget with
// the plain look of its class.
void set_style(QWidget* widget, const QString& name) {
    if (!widget) return;
    widget->setProperty("qvStyle", name);
    // A property change does not re-run the sheet on its own; a widget not yet
    // polished picks the style up when it is first shown.
    if (widget->testAttribute(Qt::WA_WState_Polished) && widget->style()) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
    widget->update();
}

// ---- HTML previews ---------------------------------------------------------

bool _looks_like_html(const std::optional<QString>& text) {
    // A quick check rather than a parse: text holding both angle brackets passes, while no value,
    // an empty string or plain words give false.
    if (!text) return false;
    const QString t = text->trimmed();
    return !t.isEmpty() && t.contains('<') && t.contains('>');
}

QString _sanitize_html_for_preview(const QString& html) {
    if (html.isEmpty()) return html;
    // The body is matched lazily, so a word standing between two script blocks survives; a greedy
    // match would run from the first opening to the last closing and take the word along. The dot
    // option lets a block span several lines.
    static const QRegularExpression active(
        R"(<\s*(script|object|embed|iframe)\b[^>]*>.*?<\s*/\s*(script|object|embed|iframe)\s*>)",
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption |
            QRegularExpression::UseUnicodePropertiesOption);
    QString out = html;
    out.replace(active, QString());
    return out;
}

namespace {
// Descriptions may name pictures on the seller's hosting; the preview shows the
// layout only and never reaches out for them.
class OfflineTextBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int, const QUrl&) override { return {}; }
};
}  // namespace

QTextBrowser* make_html_preview(QWidget* parent) {
    auto* view = new OfflineTextBrowser(parent);
    view->setOpenExternalLinks(false);
    view->setOpenLinks(false);
    view->setReadOnly(true);
    return view;
}

// ---- schedule time ---------------------------------------------------------

QDateTime _to_dt(const QVariant& value) {
    // Accepts a QDateTime as it is, or a string in one of several forms tried in turn. Anything
    // else, including a null value or text that fits no form, ends at the fallback of the current
    // time plus 30 minutes.
    if (value.typeId() == QMetaType::QDateTime) return value.toDateTime();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        // Brings common spellings to one shape: "2000-01-02T03:04:05.678" becomes "2000-01-02
        // 03:04:05", which the first format below reads.
        QString iso = text;
        iso.replace('T', ' ');
        const int dot = iso.indexOf('.');
        if (dot >= 0) iso.truncate(dot);
        // fromString needs the whole text to fit the format, so a shorter form cannot cut off a
        // longer one. Time parts the format lacks become zero: a bare date means midnight, local
        // time.
        for (const char* fmt : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd HH", "yyyy-MM-dd"}) {
            const QDateTime dt = QDateTime::fromString(iso, fmt);
            if (dt.isValid()) return dt;
        }
        // ISO forms with a zone ("Z", "+02:00") keep their own offset.
        QString zoned = iso;
        const int space = zoned.indexOf(' ');
        if (space > 0) zoned[space] = 'T';
        QDateTime dt = QDateTime::fromString(zoned, Qt::ISODate);
        if (dt.isValid()) return dt;
        // The last try accepts parts without leading zeros, such as "2000-1-2 3:4". It reads the
        // trimmed original, so here the date and time must be parted by a space.
        for (const char* fmt : {"yyyy-M-d H:m:s", "yyyy-M-d H:m"}) {
            dt = QDateTime::fromString(text, fmt);
            if (dt.isValid()) return dt;
        }
    }
    return QDateTime::currentDateTime().addSecs(30 * 60);
}

// ---- small widgets ---------------------------------------------------------

QFrame* _tip_balloon(QWidget* parent, const QString& text) {
    // Only builds the balloon; placing and showing it is left to the caller. The sheet is bound to
    // the object name, so it styles this frame and its labels only.
    auto* frame = new QFrame(parent);
    frame->setObjectName("qvTipBalloon");
    frame->setFrameShape(QFrame::NoFrame);
    frame->setStyleSheet(QString("QFrame#qvTipBalloon { background: %1; border: 1px solid #c9a640; }"
                                 "QFrame#qvTipBalloon QLabel { background: transparent; color: #2c2c2c; border: 0px; }")
                             .arg(ACCENT_BG));
    auto* lay = new QVBoxLayout(frame);
    lay->setContentsMargins(10, 8, 10, 8);
    auto* label = new QLabel(text, frame);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(true);
    lay->addWidget(label);
    return frame;
}

namespace {

// Makes Ctrl+A select the whole entry and swallows the key press, so the line edit does not handle
// it a second time. The entry is the parent, so the raw pointer m_entry stays good for as long as
// this filter is in use.
class EntryKeys : public QObject {
public:
    explicit EntryKeys(QLineEdit* entry) : QObject(entry), m_entry(entry) {}

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (obj == m_entry && ev->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(ev);
            if (ke->key() == Qt::Key_A && (ke->modifiers() & Qt::ControlModifier)) {
                m_entry->selectAll();
                return true;
            }
        }
        return QObject::eventFilter(obj, ev);
    }

private:
    QLineEdit* m_entry;
};

// The entry menu carries its own sheet because it also opens inside _qv_askstring, whose dialog
// sheet has no QMenu rules.
QString menu_sheet() {
    return QString("QMenu { background: %1; color: %2; border: 1px solid %3; }"
                   "QMenu::item { padding: 5px 22px; }"
                   "QMenu::item:selected { background: %3; }"
                   "QMenu::separator { height: 1px; background: %3; margin: 3px 6px; }")
        .arg(SURFACE_ELEV, TEXT, SURFACE_HI);
}

}  // namespace

void _bind_entry_context_menu(QLineEdit* entry) {
    if (!entry) return;
    entry->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(entry, &QWidget::customContextMenuRequested, entry, [entry](const QPoint& pos) {
        entry->setFocus(Qt::MouseFocusReason);
        QMenu menu(entry);
        menu.setObjectName("qvEntryMenu");
        menu.setTearOffEnabled(false);
        menu.setStyleSheet(menu_sheet());
        // exec runs an event loop of its own, in which the entry could be deleted; the actions
        // therefore go through a QPointer, which turns null in that case.
        QPointer<QLineEdit> guard(entry);
        menu.addAction("Cut", entry, [guard] { if (guard) guard->cut(); });
        menu.addAction("Copy", entry, [guard] { if (guard) guard->copy(); });
        menu.addAction("Paste", entry, [guard] { if (guard) guard->paste(); });
        menu.addSeparator();
        menu.addAction("Select all", entry, [guard] {
            if (!guard) return;
            guard->selectAll();
        });
        menu.exec(entry->mapToGlobal(pos));
    });
    entry->installEventFilter(new EntryKeys(entry));
}

// Blocks until the dialog is closed. OK or Enter returns the text, which may be empty, and Cancel,
// Esc or the close button returns nothing, so the two can be told apart. A non-empty show hides
// the input behind its first character.
std::optional<QString> _qv_askstring(QWidget* parent, const QString& title, const QString& prompt,
                                     const QString& show, const QString& initialvalue, const QString& ok_text) {
    QDialog dlg(parent ? parent->window() : nullptr);
    dlg.setObjectName("qvAskString");
    dlg.setWindowTitle(title);
    dlg.setModal(true);
    apply_app_icon(&dlg);
    // The dialog uses this sheet instead of apply_theme. Each rule is bound to an object name
    // given in this function, so a name and its rule must change together.
    dlg.setStyleSheet(QString(R"(
QDialog#qvAskString { background: %1; }
QFrame#qvAskHeader { background: %2; }
QLabel#qvAskTitle { color: %5; font-family: "Segoe UI"; font-size: 13pt; font-weight: bold; background: transparent; }
QLabel#qvAskPrompt { color: %4; font-family: "Segoe UI"; font-size: 10pt; background: transparent; }
QLineEdit#qvAskEntry { background: #0A3D4D; color: #FFFFFF; border: 1px solid #2A7A90; padding: 3px 4px;
    font-family: "Segoe UI"; font-size: 11pt; selection-background-color: %3; }
QLineEdit#qvAskEntry:focus { border: 1px solid %5; }
QPushButton#qvAskOk { background: %5; color: #1F2A32; font-weight: bold; border: 0px; padding: 6px 16px; }
QPushButton#qvAskOk:hover, QPushButton#qvAskOk:pressed { background: #E6AF0D; }
QPushButton#qvAskCancel { background: %2; color: %4; border: 0px; padding: 6px 16px; }
QPushButton#qvAskCancel:hover, QPushButton#qvAskCancel:pressed { background: %3; }
)")
                          .arg(SURFACE, SURFACE_ELEV, SURFACE_HI, TEXT, ACCENT));

    auto* outer = new QVBoxLayout(&dlg);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QFrame(&dlg);
    header->setObjectName("qvAskHeader");
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(12, 10, 12, 10);
    QPixmap logo;
    if (logo.load(resource_path("logo2.png")) && !logo.isNull()) {
        auto* pic = new QLabel(header);
        pic->setObjectName("qvAskLogo");
        pic->setPixmap(logo.scaled(36, 36, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        hl->addWidget(pic);
    }
    auto* title_label = new QLabel(title, header);
    title_label->setObjectName("qvAskTitle");
    hl->addWidget(title_label, 1);
    outer->addWidget(header);

    auto* body = new QWidget(&dlg);
    auto* bl = new QVBoxLayout(body);
    bl->setContentsMargins(20, 16, 20, 16);
    bl->setSpacing(10);
    auto* prompt_label = new QLabel(prompt, body);
    prompt_label->setObjectName("qvAskPrompt");
    prompt_label->setWordWrap(true);
    prompt_label->setMaximumWidth(360);
    prompt_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bl->addWidget(prompt_label);

    auto* entry = new QLineEdit(body);
    entry->setObjectName("qvAskEntry");
    entry->setText(initialvalue);
    // Room for about 38 digits: with a zero 8 pixels wide the minimum is 8 * 38 = 304 pixels.
    entry->setMinimumWidth(entry->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 38);
    entry->setMinimumHeight(entry->sizeHint().height() + 6);
    if (!show.isEmpty()) {
        entry->setEchoMode(QLineEdit::Password);
        // The sheet property takes the code point of the masking character.
        const uint code = show.toUcs4().value(0);
        // For a show of "*" the number is 42. This sheet adds to the dialog's sheet rather than
        // replacing it, so the entry keeps its colours.
        entry->setStyleSheet(QString("QLineEdit { lineedit-password-character: %1; }").arg(code));
    }
    _bind_entry_context_menu(entry);
    label_field(prompt_label, entry);
    bl->addWidget(entry);

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton("Cancel", body);
    cancel->setObjectName("qvAskCancel");
    // Without this Cancel would become the default button while it has focus, since push buttons
    // in a dialog are auto-default.
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(ok_text.isEmpty() ? QStringLiteral("OK") : ok_text, body);
    ok->setObjectName("qvAskOk");
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    bl->addLayout(row);
    outer->addWidget(body);

    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    QObject::connect(entry, &QLineEdit::returnPressed, &dlg, &QDialog::accept);

    dlg.adjustSize();
    dlg.setFixedSize(dlg.sizeHint());
    if (parent) {
        const QWidget* p = parent->window();
        const QRect pr = p->frameGeometry();
        const QSize sz = dlg.size();
        // Centres the dialog on the parent's window: a window at x 100 and 800 wide with a dialog
        // 400 wide gives 100 + (800 - 400) / 2 = 300. Without a parent the position is left to Qt.
        dlg.move(pr.x() + (pr.width() - sz.width()) / 2, pr.y() + (pr.height() - sz.height()) / 2);
    }
    entry->setFocus(Qt::OtherFocusReason);
    entry->setCursorPosition(entry->text().size());
    // The initial value is left selected, so the first key typed replaces it.
    entry->selectAll();

    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return entry->text();
}

// ---- the hide-main handshake -------------------------------------------------

bool no_restore(const QWidget* window) {
    return window && window->property("_no_restore").toBool();
}

// While the flag is on, the handshake below leaves the root hidden when a child closes, when no
// child was opened and when the opener throws.
void set_no_restore(QWidget* window, bool on) {
    if (window) window->setProperty("_no_restore", on);
}

namespace {

// Windows that count as the root's open child windows: real windows and
// dialogs, not its menus or tooltips.
QList<QWidget*> child_windows(QWidget* root) {
    QList<QWidget*> out;
    // Only direct children are looked at, and visibility is not tested, so a hidden child window
    // is in the list too.
    for (QObject* o : root->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isWindow()) continue;
        const Qt::WindowType t = w->windowType();
        if (t == Qt::Popup || t == Qt::ToolTip || t == Qt::SplashScreen) continue;
        out.append(w);
    }
    return out;
}

void show_root(QWidget* root) {
    if (!root) return;
    // Clears only the minimised bit, so a maximised window comes back maximised.
    root->setWindowState(root->windowState() & ~Qt::WindowMinimized);
    root->show();
    root->raise();
    root->activateWindow();
}

// Marks a child window opened through the handshake: only such windows keep
// the root hidden. A window opened beside the root (a listings manager from
// "New batch") leaves the root in sight, so its closing a hiding child must
// not keep the root away until that window closes too.
const char* const kHidesRoot = "_hides_root";

// Shows the root unless another marked child is left. With two marked children, closing the first
// finds the second and leaves the root hidden; closing the second finds none and shows it. watched
// is only compared, never dereferenced, because that window may already be destroyed.
void restore_after(QPointer<QWidget> root, const QObject* watched) {
    if (!root || no_restore(root)) return;
    for (QWidget* w : child_windows(root)) {
        if (w != watched && w->property(kHidesRoot).toBool()) return;
    }
    show_root(root);
}

}  // namespace

// Hides the root, runs opener and finds the window it opened by comparing the root's child windows
// before and after. That needs opener to create the window with root as its direct parent. The
// root comes back when the last marked child is destroyed, or at once if no new child is found or
// opener throws, unless no_restore is set.
void _open_child_and_iconify(QWidget* root, const std::function<void()>& opener) {
    QPointer<QWidget> guard(root);
    if (!guard) return;
    // Must be taken before opener runs, or the new window could not be told from those already
    // open.
    const QList<QWidget*> before = child_windows(root);
    root->hide();
    try {
        if (opener) opener();
    } catch (...) {
        if (guard && !no_restore(guard)) show_root(guard);
        throw;
    }
    if (!guard) return;

    QWidget* child = nullptr;
    for (QWidget* w : child_windows(guard)) {
        // With several new windows the last in child order is the one watched.
        if (!before.contains(w)) child = w;
    }
    // This is also the path after a modal dialog that opener ran and destroyed before returning.
    if (!child) {
        if (!no_restore(guard)) show_root(guard);
        return;
    }

    // Closing the window ends it, so it can no longer keep the root hidden.
    child->setAttribute(Qt::WA_DeleteOnClose, true);
    child->setProperty(kHidesRoot, true);
    const QObject* watched = child;
    // The root is the context object, so the connection goes away with it if it is destroyed
    // first.
    QObject::connect(child, &QObject::destroyed, guard.data(), [guard, watched](QObject* gone) {
        if (gone != watched) return;
        // Let the rest of the window's teardown finish before counting windows.
        QPointer<QWidget> g = guard;
        // A call queued to the root is dropped if the root dies before it runs; if the root is
        // gone already, qApp carries the call and restore_after returns on the null pointer.
        QMetaObject::invokeMethod(
            g.data() ? static_cast<QObject*>(g.data()) : static_cast<QObject*>(qApp),
            [g, watched] { restore_after(g, watched); }, Qt::QueuedConnection);
    });
}

}  // namespace qv::gui
