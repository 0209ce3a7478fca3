#pragma once
// The start-window module's shared operations, used by nearly every window:
// palette and constants, the application icon, resource paths, the one-line
// text prompt, the entry context menu, the tip balloon, the HTML preview
// checks, the schedule time reader and the hide-main handshake.

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class QWidget;
class QLineEdit;
class QFrame;
class QTextBrowser;

namespace qv::gui {

// ---- palette ---------------------------------------------------------------
inline constexpr const char* SURFACE = "#0F5D70";
inline constexpr const char* SURFACE_ELEV = "#124F61";
inline constexpr const char* SURFACE_HI = "#196D84";
inline constexpr const char* TEXT = "#FFFFFF";
inline constexpr const char* MUTED = "#CFE6EC";
inline constexpr const char* ACCENT = "#FDB913";
inline constexpr const char* ACCENT_BG = "#FFF6D6";
inline constexpr const char* GREEN_ON = "#45A732";
inline constexpr const char* RED_OFF = "#be5636";

inline constexpr int FIXED_WIDTH = 520;
QFont SECTION_FONT();  // Arial 8 pt
QFont BODY_FONT();     // Arial 10 pt
inline constexpr const char* ICON_ICO_REL = "gui/ico/ico.ico";
inline constexpr const char* ICON_PNG32_REL = "gui/ico/ico.png";
inline constexpr const char* ICON_PNG16_REL = "gui/ico/ico16.png";
// The tick drawn in a ticked check box, so its state never shows by colour
// alone (style sheets: "image: url(:/gui/check_tick.png)").
inline constexpr const char* CHECK_TICK_URL = "url(:/gui/check_tick.png)";

// The default condition list of the batch settings window, "<id>-<label>".
const QStringList& CONDITION_OPTIONS();
// Picture endings copied by the bundle folder's copy fallback (the listings manager's list).
const QStringList& IMAGE_EXTS();
// "3.0.34", or "dev".
QString APP_VERSION();
// config.json in the settings folder.
QString CONFIG_FILE();

// ---- resources and folders -------------------------------------------------
bool _is_frozen();
// The program folder (the executable's folder).
QString APP_DIR();
// The relative path joined onto the resource folder (":/", the embedded
// resources), whether or not the file exists.
QString resource_path(const QString& rel);
// Sets the application icon on the window (and as the default for later ones).
void apply_app_icon(QWidget* window);

// ---- theme -------------------------------------------------------------------
// The start window's look as one style sheet. Widgets pick a named style with
// set_style(widget, "Start.TButton") (the dynamic property "qvStyle"); a window
// takes the sheet and the dark surface with apply_theme(window).
QString theme_style_sheet();
void apply_theme(QWidget* window);
void set_style(QWidget* widget, const QString& name);

// ---- HTML previews ---------------------------------------------------------
bool _looks_like_html(const std::optional<QString>& text);
QString _sanitize_html_for_preview(const QString& html);
// A scrolled HTML view that runs no script and fetches nothing.
QTextBrowser* make_html_preview(QWidget* parent);

// ---- schedule time ---------------------------------------------------------
// A date-time is returned as it is; a text in ISO 8601 or "%Y-%m-%d %H:%M[:%S]"
// is read; anything else gives now + 30 minutes.
QDateTime _to_dt(const QVariant& value);

// ---- small widgets ---------------------------------------------------------
QFrame* _tip_balloon(QWidget* parent, const QString& text);
// Modal one-line prompt; nothing on Cancel, the text exactly as typed on OK.
std::optional<QString> _qv_askstring(QWidget* parent, const QString& title, const QString& prompt,
                                     const QString& show = {}, const QString& initialvalue = {},
                                     const QString& ok_text = "OK");
void _bind_entry_context_menu(QLineEdit* entry);

// ---- the hide-main handshake -------------------------------------------------
// While true on a window (dynamic property "_no_restore"), closing a child
// window does not bring it back.
bool no_restore(const QWidget* window);
void set_no_restore(QWidget* window, bool on);
// Hides `root`, runs opener, and shows root again when the last child window
// opened by it closes (or at once when the opener opened none). Child windows
// are top-level widgets whose parent is `root`; the watched one is given
// WA_DeleteOnClose, so it must be heap-allocated and owned by its parent.
void _open_child_and_iconify(QWidget* root, const std::function<void()>& opener);

}  // namespace qv::gui
