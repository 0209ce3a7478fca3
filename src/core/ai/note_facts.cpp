#include "ai/note_facts.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <map>

#include "ai/ai_text.h"
#include "ai/fact_rules.h"
#include "manager/aspect_schema.h"

namespace qv::ai {

namespace {


void add_once(QStringList& list, const QString& text, int min_len = 1) {
    if (text.size() < min_len || list.contains(text)) return;
    list << text;
}

// Runs of a-z and 0-9 of the lower-case text.
QStringList ascii_words(const QString& text) {
    static const QRegularExpression run("[a-z0-9]+");
    QStringList out;
    for (auto it = run.globalMatch(text.toLower()); it.hasNext();) out << it.next().captured(0);
    return out;
}

const std::map<QString, QStringList>& size_aliases() {
    static const std::map<QString, QStringList> t{
        {"s", {"small", "sm"}},
        {"small", {"s", "sm"}},
        {"m", {"med", "medium", "regular"}},
        {"medium", {"m", "med", "regular"}},
        {"l", {"large", "lg"}},
        {"large", {"l", "lg"}},
        {"xl", {"xlarge", "x-large", "extra large"}},
        {"extralarge", {"xl", "xlarge", "x-large"}},
        {"xxl", {"2xl", "xx large", "xx-large"}},
        {"2xl", {"xxl", "xx large", "xx-large"}},
    };
    return t;
}

const std::map<QString, QStringList>& country_aliases() {
    static const std::map<QString, QStringList> t{
        {"unitedstates", {"us", "usa", "america", "american", "u.s.", "u.s.a", "united states of america"}},
        {"unitedkingdom", {"uk", "britain", "england", "u.k.", "great britain"}},
    };
    return t;
}

void put(Record& facts, const QString& name, const QString& value, const QString& source, int accuracy) {
    if (name.isEmpty()) return;
    const QString v = _sanitize_ai_field_value(name, to_std(value));
    if (v.isEmpty()) return;
    facts[to_std(name)] = {{"value", to_std(v)}, {"source", to_std(source)}, {"accuracy", accuracy}};
}

void put_aspect(Record& facts, const Record& aspect, const QString& name, const QString& candidate,
                const QString& source, int accuracy) {
    QString canonical;
    const QString cand = candidate.trimmed();
    if (aspect.is_object() && !cand.isEmpty()) {
        // Only an option the note names counts here; aliases come next, and a
        // value that names none stays as the seller said it.
        canonical = manager::matching_option(to_std(cand), aspect);
        const QStringList options = manager::_extract_aspect_options(aspect.value("values", Record()));
        if (canonical.isEmpty() && !options.isEmpty()) {
            const QString want = _fact_value_compare_key(to_std(cand));
            for (const QString& o : options) {
                const QStringList aliases = _option_aliases(name, o);
                const bool hit = std::any_of(aliases.begin(), aliases.end(), [&](const QString& a) {
                    return _fact_value_compare_key(to_std(a)) == want;
                });
                if (hit) {
                    canonical = o;
                    break;
                }
            }
        }
    }
    put(facts, name, canonical.isEmpty() ? candidate : canonical, source, accuracy);
}

}  // namespace

int _direct_fact_accuracy(const QString& source, const QString& tier) {
    const QString t = tier.trimmed().toLower();
    const bool instruction = source.trimmed().toLower() == "instruction";
    if (t == "explicit") return 100;
    const int base = t == "direct" ? 88 : 70;
    return instruction ? std::min(100, base + 8) : base;
}

QStringList _aspect_label_aliases(const QString& aspect_name) {
    const QString name = lower_collapsed(aspect_name);
    QStringList out;
    add_once(out, name, 2);
    add_once(out, collapsed(QString(name).replace(u'/', u' ')), 2);
    if (name.contains("country") && name.contains("origin")) add_once(out, "country of origin", 2);
    if (name.contains("country") && name.contains("manufacture")) {
        add_once(out, "country of manufacture", 2);
        add_once(out, "made in", 2);
    }
    if (name.contains("size")) add_once(out, "size", 2);
    return out;
}

QStringList _option_aliases(const QString& aspect_name, const QString& option) {
    QStringList out;
    const QString opt = collapsed(option);
    add_once(out, opt);
    add_once(out, opt.toLower());
    const QString key = _fact_value_compare_key(to_std(option)).remove(u' ');
    const QString name = aspect_name.toLower();
    auto add_from = [&](const std::map<QString, QStringList>& table) {
        auto it = table.find(key);
        if (it == table.end()) return;
        for (const QString& a : it->second) add_once(out, a);
    };
    if (name.contains("size")) add_from(size_aliases());
    if (name.contains("country") || name.contains("origin") || name.contains("manufacture")) add_from(country_aliases());
    out.removeAll(QString());
    return out;
}

bool _match_option_in_segment(const QString& alias, const QString& text) {
    const QString a = _fact_value_compare_key(to_std(alias));
    const QString t = _fact_value_compare_key(to_std(text));
    if (a.isEmpty() || t.isEmpty()) return false;
    // Whole words only: "uk" is no country in "2 stuks", "m" no size in "maat".
    if (contains_words(t, a)) return true;
    const QStringList words = ascii_words(a);
    const bool has_long = std::any_of(words.begin(), words.end(), [](const QString& w) { return w.size() >= 2; });
    if (!has_long) return false;
    return std::all_of(words.begin(), words.end(), [&](const QString& w) { return contains_words(t, w); });
}

Record _extract_direct_note_facts(const QString& note, const Record& aspects, const QString& source_in) {
    Record facts = Record::object();
    const QString text = collapsed(note);
    if (text.isEmpty()) return facts;
    const QString source = source_in.trimmed().isEmpty() ? QStringLiteral("text") : source_in.trimmed();

    static const QRegularExpression separators("[,;]+");
    QStringList segments;
    for (const QString& part : text.split(separators)) {
        const QString seg = strip_chars(collapsed(part), QStringLiteral(" -:;"));
        if (!seg.isEmpty()) segments << seg;
    }

    const int direct = _direct_fact_accuracy(source, "direct");
    if (auto price = _parse_note_price_value(text)) put(facts, "Price", QString::number(*price, 'f', 2), source, direct);
    if (auto qty = _parse_note_quantity_value(text)) put(facts, "Quantity", QString::number(*qty), source, direct);
    const QString condition = _infer_condition_from_note_text(text);
    if (!condition.isEmpty()) {
        put(facts, "Condition", condition, source,
            std::max(_note_condition_confidence_floor(text, condition), direct));
    }

    if (!aspects.is_array()) return facts;
    const int explicit_acc = _direct_fact_accuracy(source, "explicit");
    const int loose_acc = _direct_fact_accuracy(source, "loose");
    for (const Record& aspect : aspects) {
        if (!aspect.is_object()) continue;
        const QString name = trimmed_text_at(aspect, "name");
        if (name.isEmpty()) continue;
        const QStringList options = manager::_extract_aspect_options(aspect.value("values", Record()));
        const QStringList labels = _aspect_label_aliases(name);

        bool done = false;
        for (const QString& seg : segments) {
            for (const QString& label : labels) {
                const QRegularExpression re(
                    QStringLiteral(R"((?<![\p{L}\p{N}_])%1(?![\p{L}\p{N}_])\s*(?:is\b|=|:|-)?\s*(.+))")
                        .arg(QRegularExpression::escape(label)),
                    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
                const auto m = re.match(seg);
                if (!m.hasMatch()) continue;
                const QString cand = strip_chars(collapsed(m.captured(1)), QStringLiteral(" -:;"));
                if (!cand.isEmpty()) {
                    put_aspect(facts, aspect, name, cand, source, explicit_acc);
                    done = true;
                }
                break;  // the first label found in a segment decides for that segment
            }
            if (done) break;
        }
        if (done || options.isEmpty()) continue;

        QStringList found;
        for (const QString& o : options) {
            const QStringList aliases = _option_aliases(name, o);
            const bool hit = std::any_of(aliases.begin(), aliases.end(),
                                         [&](const QString& a) { return _match_option_in_segment(a, text); });
            if (!hit) continue;
            const QString c = manager::matching_option(to_std(o), aspect);
            if (c.isEmpty()) continue;
            if (std::none_of(found.begin(), found.end(), [&](const QString& f) { return f.compare(c, Qt::CaseInsensitive) == 0; }))
                found << c;
        }
        if (found.size() == 1) put_aspect(facts, aspect, name, found.front(), source, loose_acc);
    }
    return facts;
}

}  // namespace qv::ai
