#pragma once
// The look of the "Profiles / Folder Settings" window and of the pickers and
// editors opened from it: its palette, the named styles as one built-in style
// sheet, the logo from the program's resources, and the one message shown
// when a change could not be written.

#include <QKeySequence>
#include <QString>
#include <functional>
#include <initializer_list>

#include "base/record.h"
#include "settings/account_writer.h"

class QLabel;
class QWidget;

namespace qv::gui::mapper {

inline constexpr const char* SURFACE = "#0F5D70";
inline constexpr const char* PANE_BG = "#124F61";
inline constexpr const char* TABLE_BG = "#155B6E";
inline constexpr const char* SECTION_BG = "#124E60";
inline constexpr const char* SECTION_ORANGE = "#aa5b1b";
inline constexpr const char* ACCENT = "#FDB913";
inline constexpr const char* ACCENT_BG = "#FFF6D6";
inline constexpr const char* TEXT = "#EAF6F8";
inline constexpr const char* MUTED = "#A8CAD3";
inline constexpr const char* TEXT_FG = "#111111";
inline constexpr const char* BOUND_GREEN = "#7DCA8A";

// Gives a widget one of the named styles ("H1.TLabel", "Accent.TButton",
// "Pane.TFrame", "Spec.Treeview", ...).
void set_look(QWidget* widget, const QString& name);

// The width of n digits of the widget's font, with room for its frame.
int chars(const QWidget* w, int n);

// The module's style sheet on a window: every widget on SURFACE with TEXT,
// the named styles, light entry fields with dark text.
void _apply_styles(QWidget* root);
QString styles_sheet();

// The logo2.png of the program's resources, scaled to w x h, as a label in
// `container`; nullptr when the picture cannot be read.
QLabel* _place_logo(QWidget* container, int w = 260, int h = 260);

// Runs `fn` when one of the keys is pressed in `widget` (Enter in a table,
// Delete in a list), whether or not its window is the active one.
void on_keys(QWidget* widget, std::initializer_list<int> keys, std::function<void()> fn);

// The profiles window's settings pair: the stored object without defaults
// (config.json of the working directory when the settings file is missing),
// as shared by every window that follows the file (settings::shared), and
// the one read-change-save of its own keys into the settings of the writer's
// account; false when nothing was written (the write failed, or another
// account's settings are live now).
Record _load_cfg();
bool update_cfg(settings::AccountWriter& writer, const std::function<void(Record&)>& fn);

// "Settings not saved": the change could not be written to the settings
// file, why and what to do; told every time. The box returns once answered,
// and `parent` may be gone by then.
void report_save_failure(QWidget* parent);
// The same for a change of update_cfg, whatever stood in the way: another
// account's settings live now, the lock file, the disk.
void report_save_failure(QWidget* parent, settings::AccountWriter& writer);

}  // namespace qv::gui::mapper
