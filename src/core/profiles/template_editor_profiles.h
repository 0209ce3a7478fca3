#pragma once
// The description template editor of the profiles window, without its
// dialog: its three built-in templates, the preview rendering, the image tag
// the "Item image" button inserts, and the saved templates of
// description_templates ({name, html}, kept in the order of saving).

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "base/record.h"

namespace qv::logic::profile_templates {

struct BuiltinTemplate {
    QString name;
    QString html;
};
// "Clean Minimal", "Dark Professional", "Card Style".
const std::vector<BuiltinTemplate>& BUILTINS();
bool is_builtin(const QString& name);  // letter case counts

inline constexpr const char* SEPARATOR = "----------------";
const QStringList& FONT_FAMILIES();
const QStringList& FONT_SIZES();

// The tags filled with sample content: the title, a description line and
// grey boxes for the image tags (exact case only).
QString render_preview(const QString& html);
// {{image1}} ... {{image10}}: the first one not in the text (ignoring case),
// else {{image}}.
QString next_image_tag(const QString& text);

// The choice: built-in names, then (when one is saved) the separator and the
// saved names in stored order.
QStringList choice_values(const Record& cfg);
// The HTML a choice loads: nothing for an empty value or the separator.
std::optional<QString> html_for_choice(const Record& cfg, const QString& choice);
// Every saved template of that name removed, {name, html} appended.
void save_template(Record& cfg, const QString& name, const QString& html);
// Every saved template of that name removed.
void delete_template(Record& cfg, const QString& name);

}  // namespace qv::logic::profile_templates
