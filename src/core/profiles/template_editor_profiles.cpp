/*
 * Offers fixed built-in templates beside the ones saved in the settings, and fills their tags with
 * sample content for a preview. choice_values lists the names and html_for_choice turns a picked
 * name back into HTML, looking at the built-ins before the saved ones. Saving goes through
 * delete_template first, so a name is replaced rather than repeated. Both of these change only the
 * Record passed in.
 */
#include "profiles/template_editor_profiles.h"

namespace qv::logic::profile_templates {

namespace {

QString box(const QString& text) {
    return QStringLiteral(
               "<div style=\"display:inline-block;width:120px;height:120px;border:1px solid #cbd5db;"
               "background:#f4f7f8;color:#567;text-align:center;line-height:120px;margin:4px;\">") +
           text + QStringLiteral("</div>");
}

// Returns copies, so changing them leaves the settings as they were. A missing or non-list value
// counts as no templates.
std::vector<Record> saved_templates(const Record& cfg) {
    std::vector<Record> out;
    const Record* list = find(cfg, "description_templates");
    if (!list || !list->is_array()) return out;
    for (const auto& t : *list) {
        if (t.is_object()) out.push_back(t);
    }
    return out;
}

// Names are compared in this trimmed form, so callers trim their side too. A template without a
// name gives "".
QString saved_name(const Record& t) {
    const Record* n = find(t, "name");
    return n ? to_text(*n).trimmed() : QString();
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<BuiltinTemplate>& BUILTINS() {
    static const std::vector<BuiltinTemplate> list{
        {"Clean Minimal",
         "<div style=\"font-family:Arial,sans-serif;max-width:900px;margin:0 auto;color:#222;\">"
         "<h1 style=\"color:#0064d2;font-size:24px;border-bottom:2px solid #e8e8e8;padding-bottom:10px;\">{{title}}</h1>"
         "<div style=\"font-size:14px;line-height:1.7;margin-bottom:20px;\">{{description}}</div>"
         "<div style=\"text-align:center;margin:20px 0;\">{{image1}} {{image2}} {{image3}}</div>"
         "<p style=\"font-size:12px;color:#777;text-align:center;border-top:1px solid #eee;padding-top:10px;\">"
         "Thank you for your purchase.</p></div>"},
        {"Dark Professional",
         "<div style=\"font-family:'Segoe UI',Arial,sans-serif;max-width:900px;margin:0 auto;\">"
         "<div style=\"background:#1a3a4a;padding:22px 28px;border-radius:4px 4px 0 0;\">"
         "<h1 style=\"color:#fff;font-size:22px;margin:0;\">{{title}}</h1></div>"
         "<div style=\"background:#f8f9fa;padding:20px 28px;border:1px solid #dee2e6;border-top:none;\">"
         "<div style=\"font-size:14px;color:#333;line-height:1.7;\">{{description}}</div></div>"
         "<div style=\"text-align:center;padding:20px;background:#fff;border:1px solid #dee2e6;border-top:none;\">"
         "{{image1}} {{image2}} {{image3}}</div></div>"},
        {"Card Style",
         "<div style=\"font-family:Arial,sans-serif;max-width:860px;margin:0 auto;border:1px solid #ddd;"
         "border-radius:8px;overflow:hidden;\">"
         "<div style=\"background:#0064d2;padding:22px 24px;\">"
         "<h1 style=\"color:#fff;font-size:24px;margin:0;\">{{title}}</h1></div>"
         "<div style=\"background:#fff;padding:20px 24px;\">"
         "<div style=\"font-size:14px;color:#444;line-height:1.7;margin-bottom:18px;\">{{description}}</div>"
         "<div style=\"text-align:center;\">{{image1}} {{image2}} {{image3}}</div></div></div>"},
    };
    return list;
}

bool is_builtin(const QString& name) {
    for (const auto& b : BUILTINS()) {
        if (b.name == name) return true;
    }
    return false;
}

const QStringList& FONT_FAMILIES() {
    static const QStringList f{"Segoe UI", "Arial", "Verdana", "Tahoma", "Times New Roman", "Georgia", "Courier New"};
    return f;
}

const QStringList& FONT_SIZES() {
    static const QStringList s{"12", "14", "16", "18", "20", "24", "28"};
    return s;
}

QString render_preview(const QString& html) {
    QString out = html;
    out.replace("{{title}}", "Sample title");
    out.replace("{{description}}", "<p><em>Listing description goes here.</em></p>");
    // The closing braces are part of the pattern, so filling {{image1}} leaves {{image10}} alone.
    for (int n = 1; n <= 10; ++n) out.replace(QString("{{image%1}}").arg(n), box(QString("image%1").arg(n)));
    out.replace("{{image}}", box("image"));
    return out;
}

QString next_image_tag(const QString& text) {
    for (int n = 1; n <= 10; ++n) {
        const QString tag = QString("{{image%1}}").arg(n);
        // Gaps are filled first: with {{image1}} and {{IMAGE3}} in the text the answer is
        // {{image2}}. Once all ten are used, each further call gives the unnumbered tag.
        if (!text.contains(tag, Qt::CaseInsensitive)) return tag;
    }
    return "{{image}}";
}

QStringList choice_values(const Record& cfg) {
    QStringList values;
    for (const auto& b : BUILTINS()) values << b.name;
    QStringList saved;
    for (const auto& t : saved_templates(cfg)) {
        const QString n = saved_name(t);
        // A template without a name could not be picked by name, so it is left out of the choice.
        if (!n.isEmpty()) saved << n;
    }
    if (!saved.isEmpty()) values << SEPARATOR << saved;
    return values;
}

std::optional<QString> html_for_choice(const Record& cfg, const QString& choice) {
    // The separator is known by its leading hyphen, so any choice that starts with one loads
    // nothing. This differs from the empty string for an unknown name at the end: nullopt means
    // there is no template to load, an empty string is HTML with no content.
    if (choice.isEmpty() || choice.startsWith('-')) return std::nullopt;
    for (const auto& b : BUILTINS()) {
        if (b.name == choice) return b.html;
    }
    for (const auto& t : saved_templates(cfg)) {
        // The first saved template of that name wins. One stored without "html" loads as empty
        // text.
        if (saved_name(t) == choice.trimmed()) {
            const Record* h = find(t, "html");
            return h ? to_text(*h) : QString();
        }
    }
    return QString();
}

void save_template(Record& cfg, const QString& name, const QString& html) {
    // Besides dropping the old entry, this leaves description_templates as a list even when it was
    // missing or of another type, which the push_back below relies on. The new entry goes last:
    // saving B over [A, B, C] gives [A, C, B].
    delete_template(cfg, name);
    Record t = Record::object();
    t["name"] = to_std(name.trimmed());
    t["html"] = to_std(html);
    cfg["description_templates"].push_back(t);
}

void delete_template(Record& cfg, const QString& name) {
    const QString n = name.trimmed();
    Record kept = Record::array();
    if (const Record* list = find(cfg, "description_templates"); list && list->is_array()) {
        for (const auto& t : *list) {
            // Only objects with the same trimmed name go. Entries that are not objects are kept as
            // they are, although saved_templates skips them.
            if (t.is_object() && saved_name(t) == n) continue;
            kept.push_back(t);
        }
    }
    // Written even when nothing matched, so the key holds a list after every call.
    cfg["description_templates"] = kept;
}

}  // namespace qv::logic::profile_templates
