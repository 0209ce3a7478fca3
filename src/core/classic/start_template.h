#pragma once
// The batch's description template as the start module's template editor
// handles it: the built-in templates, the saved ones, the next free picture
// tag and the preview page.

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "base/record.h"

namespace qv::logic {

// One line: what the editor shows when description_html is empty.
extern const char* const START_DEFAULT_TEMPLATE;

// The four built-in templates, names first, in list order. Never stored.
const std::vector<std::pair<QString, QString>>& START_BUILTIN_TEMPLATES();
std::optional<QString> start_builtin_template(const QString& name);
bool is_start_builtin_name(const QString& name);
// Thirteen box-drawing lines between the built-ins and the saved templates.
QString start_template_separator();

// Built-ins, then (when any are saved) the separator and the saved names
// ("?" for an entry without name).
QStringList start_template_choices(const Record& cfg);
// The html of the first saved template of that name.
std::optional<QString> saved_template_html(const Record& cfg, const QString& name);
// Replaces every saved template of that name by {name, html}, appended last.
void put_saved_template(Record& cfg, const QString& name, const QString& html);
void remove_saved_template(Record& cfg, const QString& name);

// The lowest {{imageN}} (1..10) the text does not hold yet, blanks and any
// case allowed inside the braces; {{image}} when all ten are there.
QString next_image_tag(const QString& text);

// The preview page of the template text: sample title, description and
// picture boxes in place of the tags, the text's own leading body{...} rules
// in the style element. Active elements are removed by the caller's
// sanitiser, which belongs with the HTML view.
QString render_start_preview_unsanitized(const QString& text);

}  // namespace qv::logic
