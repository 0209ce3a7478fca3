#pragma once
// The description template editor of the profiles window: HTML with
// formatting and tag buttons, a live preview, and the named templates saved
// in description_templates.

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace qv::gui {

// Shows the "Template editor" over `parent` and returns when it closes (the
// event loop keeps running; no input grab): the editor text on "Use
// template" (also an empty one), nothing on "Cancel" or the close box.
std::optional<QString> open_profile_template_editor(QWidget* parent, const QString& initial_html = {});

// The dialog itself, for callers that do not wait (tests): shown at once;
// `done` gets the result when it closes.
QWidget* show_profile_template_editor(QWidget* parent, const QString& initial_html,
                                      std::function<void(std::optional<QString>)> done);

}  // namespace qv::gui
