/*
 * Supplies the built-in description templates, edits the saved ones and draws the preview. Saved
 * templates live in the settings record the caller passes in; the functions change that record in
 * memory and leave storing it to the caller. Reads of the saved list go through one helper that
 * yields an array whatever the record holds, and putting a template starts by removing its
 * namesakes. The preview works in a fixed order: leading body rules are split off, title and
 * description filled in, numbered picture tags replaced, then bare ones, and the result follows a
 * style element.
 */
#include "classic/start_template.h"

#include <QRegularExpression>

namespace qv::logic {

// A const pointer at namespace scope is private to its file by default; the extern declaration in
// the header gives this one external linkage, so the header must stay included here.
const char* const START_DEFAULT_TEMPLATE =
    "<span style=\"color:#6294df\"><h1><b>{{title}}</b></h1>{{description}}<h2>Pictures</h2>"
    "{{image1}} {{image2}} {{image3}}<br><br><span style=\"font-family:Arial; font-size:12px\">"
    "Thank you for shopping<br></span>";

namespace {

const char* const kCleanMinimal =
    "<div style=\"font-family:Arial,sans-serif;max-width:900px;margin:0 auto;color:#222;\">\n"
    "  <h1 style=\"color:#0064d2;font-size:24px;border-bottom:2px solid #e8e8e8;padding-bottom:10px;\">{{title}}</h1>\n"
    "  <div style=\"font-size:14px;line-height:1.7;margin-bottom:20px;\">{{description}}</div>\n"
    "  <div style=\"text-align:center;margin:20px 0;\">{{image1}} {{image2}} {{image3}}</div>\n"
    "  <p style=\"font-size:12px;color:#aaa;text-align:center;border-top:1px solid #eee;padding-top:10px;\">"
    "Thank you for your purchase!</p>\n"
    "</div>";

const char* const kDarkProfessional =
    "<div style=\"font-family:'Segoe UI',Arial,sans-serif;max-width:900px;margin:0 auto;\">\n"
    "  <div style=\"background:#1a3a4a;padding:22px 28px;border-radius:4px 4px 0 0;\">\n"
    "    <h1 style=\"color:#fff;font-size:22px;margin:0;\">{{title}}</h1>\n"
    "  </div>\n"
    "  <div style=\"background:#f8f9fa;padding:20px 28px;border:1px solid #dee2e6;border-top:none;\">\n"
    "    <div style=\"font-size:14px;color:#333;line-height:1.7;\">{{description}}</div>\n"
    "  </div>\n"
    "  <div style=\"text-align:center;padding:20px;background:#fff;border:1px solid #dee2e6;border-top:none;\">"
    "{{image1}} {{image2}} {{image3}}</div>\n"
    "  <div style=\"background:#1a3a4a;padding:12px 28px;border-radius:0 0 4px 4px;text-align:center;\">\n"
    "    <span style=\"color:#aed6e0;font-size:12px;\">Thank you for shopping with us!</span>\n"
    "  </div>\n"
    "</div>";

// The check marks sit in a narrow literal and are later decoded with fromUtf8, so the compiler's
// execution character set has to be UTF-8. The same holds for the star in the template names
// below.
const char* const kCardStyle =
    "<div style=\"font-family:Arial,sans-serif;max-width:860px;margin:0 auto;border:1px solid #ddd;"
    "border-radius:8px;overflow:hidden;\">\n"
    "  <div style=\"background:#0064d2;padding:22px 24px;\">\n"
    "    <h1 style=\"color:#fff;font-size:24px;margin:0;\">{{title}}</h1>\n"
    "  </div>\n"
    "  <div style=\"padding:20px 24px;background:#fff;\">\n"
    "    <div style=\"font-size:14px;color:#444;line-height:1.7;margin-bottom:18px;\">{{description}}</div>\n"
    "    <div style=\"text-align:center;\">{{image1}} {{image2}} {{image3}}</div>\n"
    "  </div>\n"
    "  <div style=\"background:#f0f4f8;padding:12px 24px;text-align:center;font-size:11px;color:#888;"
    "border-top:1px solid #dde;\">\n"
    "    \u2713 Fast shipping &nbsp;|&nbsp; \u2713 Secure payment &nbsp;|&nbsp; \u2713 Easy returns\n"
    "  </div>\n"
    "</div>";

const char* const kElegantGold =
    "<div style=\"font-family:Georgia,'Times New Roman',serif;max-width:860px;margin:0 auto;background:#fefcf5;"
    "border:1px solid #d4a853;\">\n"
    "  <div style=\"background:#1c1008;padding:28px;text-align:center;\">\n"
    "    <h1 style=\"color:#d4a853;font-size:26px;margin:0;letter-spacing:2px;font-weight:normal;\">{{title}}</h1>\n"
    "  </div>\n"
    "  <div style=\"padding:22px;text-align:center;\">{{image1}} {{image2}} {{image3}}</div>\n"
    "  <div style=\"padding:0 32px 24px;font-size:14px;color:#3a2c1a;line-height:1.8;text-align:center;\">"
    "{{description}}</div>\n"
    "  <div style=\"background:#1c1008;padding:14px;text-align:center;\">\n"
    "    <span style=\"color:#d4a853;font-size:11px;letter-spacing:1px;\">THANK YOU FOR YOUR PURCHASE</span>\n"
    "  </div>\n"
    "</div>";

// The Unicode option widens \s beyond ASCII, so a no-break space inside the braces, easily picked
// up from an HTML editor, still counts as a blank.
const QRegularExpression::PatternOptions kCi =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// The label goes in through arg, so this markup may hold no other percent sign followed by a
// digit; arg would count it as a place marker.
QString picture_box(int n) {
    const QString label = n == 1 ? QStringLiteral("Your first item image") : QStringLiteral("Your item image %1").arg(n);
    return QStringLiteral(
               "<div style=\"display:inline-block;width:160px;height:120px;background:#e0e6ea;color:#345;"
               "padding:6px;margin:6px;border:1px solid #9fb3bb;border-radius:6px;text-align:center;"
               "font: 12px Segoe UI;\"><em>%1</em></div>")
        .arg(label);
}

QString template_name(const Record& t) {
    const Record* v = find(t, "name");
    return v ? to_text(*v) : QString();
}

// A missing list, or a value that is not an array, becomes an empty array, so callers loop without
// checking. The result is a copy, which lets remove_saved_template replace the stored list after
// walking it.
Record saved_templates(const Record& cfg) {
    const Record* v = find(cfg, "description_templates");
    return (v && v->is_array()) ? *v : Record::array();
}

}  // namespace

// Built on the first call and shared from then on; the returned reference stays valid until the
// program ends.
const std::vector<std::pair<QString, QString>>& START_BUILTIN_TEMPLATES() {
    static const std::vector<std::pair<QString, QString>> all{
        {QString::fromUtf8("\u2726 Clean Minimal"), QString::fromUtf8(kCleanMinimal)},
        {QString::fromUtf8("\u2726 Dark Professional"), QString::fromUtf8(kDarkProfessional)},
        {QString::fromUtf8("\u2726 Card Style"), QString::fromUtf8(kCardStyle)},
        {QString::fromUtf8("\u2726 Elegant Gold"), QString::fromUtf8(kElegantGold)},
    };
    return all;
}

// The comparison is exact, so the leading star and its blank are part of the name.
std::optional<QString> start_builtin_template(const QString& name) {
    for (const auto& [n, html] : START_BUILTIN_TEMPLATES())
        if (n == name) return html;
    return std::nullopt;
}

// Trims first, unlike the lookup it calls: a built-in name typed with blanks around it is still
// recognised as taken.
bool is_start_builtin_name(const QString& name) { return start_builtin_template(name.trimmed()).has_value(); }

QString start_template_separator() { return QString(13, QChar(0x2500)); }

QStringList start_template_choices(const Record& cfg) {
    QStringList out;
    for (const auto& t : START_BUILTIN_TEMPLATES()) out << t.first;
    const Record saved = saved_templates(cfg);
    // Without saved templates the separator is left out too, so the list never ends in a line with
    // nothing below it.
    if (!saved.empty()) {
        out << start_template_separator();
        for (const Record& t : saved) {
            const QString n = template_name(t);
            out << (n.isEmpty() ? QStringLiteral("?") : n);
        }
    }
    return out;
}

// Nothing means no such template; an empty string means the template exists but has no html.
// Callers have to keep the two apart.
std::optional<QString> saved_template_html(const Record& cfg, const QString& name) {
    for (const Record& t : saved_templates(cfg)) {
        // The object test comes first, so the name is looked up only in entries that can have one.
        if (!t.is_object() || template_name(t) != name) continue;
        const Record* html = find(t, "html");
        return html ? to_text(*html) : QString();
    }
    return std::nullopt;
}

// Rebuilds the list without the matching entries, keeping the order of the rest. Entries that are
// not objects are kept as they are. Afterwards the key holds an array, even where it was missing
// before.
void remove_saved_template(Record& cfg, const QString& name) {
    Record kept = Record::array();
    for (const Record& t : saved_templates(cfg))
        if (!(t.is_object() && template_name(t) == name)) kept.push_back(t);
    cfg["description_templates"] = std::move(kept);
}

void put_saved_template(Record& cfg, const QString& name, const QString& html) {
    // Removing first keeps the name unique and also guarantees that the key holds an array for the
    // push_back below. With A, B, A saved, putting A leaves B, A.
    remove_saved_template(cfg, name);
    cfg["description_templates"].push_back(Record{{"name", name.toStdString()}, {"html", html.toStdString()}});
}

QString next_image_tag(const QString& text) {
    // Finds the first gap rather than counting tags: a text with image1 and image3 gives
    // {{image2}}.
    for (int n = 1; n <= 10; ++n) {
        // Only blanks may stand between the number and the closing braces, so {{image10}} is not
        // mistaken for image1.
        const QRegularExpression tag(QStringLiteral("\\{\\{\\s*image%1\\s*\\}\\}").arg(n), kCi);
        if (!tag.match(text).hasMatch()) return QStringLiteral("{{image%1}}").arg(n);
    }
    return QStringLiteral("{{image}}");
}

QString render_start_preview_unsanitized(const QString& text) {
    QString rules;
    QString html = text;
    // The blanks are stripped from a copy used for the test; a text without leading body rules
    // keeps its own in html.
    QString lead = text;
    while (!lead.isEmpty() && lead.front().isSpace()) lead.remove(0, 1);
    if (lead.startsWith(QLatin1String("body{"), Qt::CaseInsensitive)) {
        // The rules run up to the first angle bracket: "body{margin:0}<p>x</p>" splits into
        // "body{margin:0}" and "<p>x</p>". With no bracket the whole text is rules and the page
        // stays empty.
        const int lt = lead.indexOf('<');
        rules = lt < 0 ? lead : lead.left(lt);
        html = lt < 0 ? QString() : lead.mid(lt);
    }

    static const QRegularExpression title(QStringLiteral("\\{\\{\\s*title\\s*\\}\\}"), kCi);
    static const QRegularExpression description(QStringLiteral("\\{\\{\\s*description\\s*\\}\\}"), kCi);
    // Only 1 to 10 match; {{image0}} or {{image11}} stays visible in the preview as plain text.
    static const QRegularExpression numbered(QStringLiteral("\\{\\{\\s*image(10|[1-9])\\s*\\}\\}"), kCi);
    static const QRegularExpression bare(QStringLiteral("\\{\\{\\s*image\\s*\\}\\}"), kCi);

    html.replace(title, QStringLiteral("Sample Title"));
    html.replace(description, QStringLiteral("<p><em>Category description will be written here</em></p>"));
    QString out;
    qsizetype last = 0;
    // The match positions refer to html, so html must not change during the loop; the result grows
    // in out instead. For "a{{image2}}b" the match spans 1 to 11, giving "a", the box and "b".
    for (auto it = numbered.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out += html.mid(last, m.capturedStart() - last);
        out += picture_box(m.captured(1).toInt());
        last = m.capturedEnd();
    }
    // Copies what follows the last tag, or the whole text when no tag matched.
    out += html.mid(last);
    out.replace(bare, picture_box(1) + picture_box(2) + picture_box(3));

    // The text's own rules come after the defaults, so for equal selectors they win.
    return QStringLiteral("<style>body{font-family:Segoe UI,Arial,Helvetica,sans-serif;color:#0E2230}"
                          "h1,h2,h3{color:#0F6D80}") +
           rules + QStringLiteral("</style>") + out;
}

}  // namespace qv::logic
