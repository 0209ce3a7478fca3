#include "ai/fact_rules.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ai/ai_text.h"

namespace qv::ai {

namespace {

constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;
constexpr auto kUnicodeCi = QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption;

int rounded_percent(double v) {
    const double r = std::nearbyint(v);  // halves to the even neighbour
    if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(r);
}

bool is_plain_number(const QString& t) {
    static const QRegularExpression re(QRegularExpression::anchoredPattern(R"(-?\d+(?:[.,]\d+)?)"), kUnicode);
    return re.match(t).hasMatch();
}

bool is_unsigned_plain_number(const QString& t) {
    static const QRegularExpression re(QRegularExpression::anchoredPattern(R"(\d+(?:[.,]\d+)?)"), kUnicode);
    return re.match(t).hasMatch();
}

int word_count(const QString& t) {
    static const QRegularExpression re(R"(\w(?:[\w'/-]*\w)?)", kUnicode);
    int n = 0;
    for (auto it = re.globalMatch(t); it.hasNext(); it.next()) ++n;
    return n;
}

QString first_number(const QString& t) {
    static const QRegularExpression re(R"(-?\d+(?:[.,]\d+)?)", kUnicode);
    const auto m = re.match(t);
    return m.hasMatch() ? m.captured(0) : QString();
}

// Trims blanks, tabs, "-", ":" and ";" from both ends, but keeps a minus
// sign that belongs to a number ("-5" stays "-5"; "- Red -" becomes "Red").
QString trim_value_ends(const QString& text) {
    static const QString kChars = QStringLiteral(" \t-:;");
    qsizetype b = 0, e = text.size();
    while (b < e && kChars.contains(text[b])) {
        if (text[b] == u'-' && b + 1 < e && text[b + 1].isDigit()) break;
        ++b;
    }
    while (e > b && kChars.contains(text[e - 1])) --e;
    return text.mid(b, e - b);
}

bool value_has_line_break(const Record& raw) {
    if (!raw.is_string()) return false;
    const std::string& s = raw.get_ref<const std::string&>();
    return s.find('\n') != std::string::npos || s.find('\r') != std::string::npos;
}

}  // namespace

// ---- confidences -------------------------------------------------------------

int _ai_confidence_to_percent(const Record& raw) {
    if (raw.is_boolean()) return 0;
    auto n = to_number(raw);
    if (!n || *n <= 0) return 0;
    return rounded_percent(*n <= 1.0 ? *n * 100.0 : *n);
}

QString _ai_result_source_mode(const Record& result) {
    if (!result.is_object() || result.empty()) return {};
    QString mode;
    for (const char* k : {"source_mode", "input_source", "analysis_source"}) {
        if (const Record* v = find(result, k)) {
            mode = lower_collapsed(collapsed(*v));
            if (!mode.isEmpty()) break;
        }
    }
    if (mode == "audio" || mode == "voice" || mode == "speech" || mode == "transcript") return "voice";
    if (mode == "ai") return "ai";
    if (mode == "text" || mode == "typed" || mode == "description") return "text";
    if (const Record* t = find(result, "transcript"); t && !collapsed(*t).isEmpty()) return "voice";
    return "ai";
}

QString _fact_value_compare_key(const Record& value) { return collapsed(value).toLower(); }

// ---- the value sanitiser ---------------------------------------------------------

QString _sanitize_ai_field_value(const QString& field, const Record& raw) {
    if (!is_truthy(raw) || raw.is_array() || raw.is_object()) return {};
    if (value_has_line_break(raw)) return {};
    QString v = trim_value_ends(collapsed(raw));
    if (v.isEmpty()) return {};

    const int words = word_count(v);
    const QString low = v.toLower();
    static const QSet<QString> kPlaceholders{"na", "none", "null", "unknown", "onbekend", "n/a"};
    if (kPlaceholders.contains(low)) return {};
    if (v.toUcs4().size() > 90 || v.contains(u'!') || v.contains(u'?')) return {};

    const bool number = is_plain_number(v);
    if (v.contains(u'.') && !number) {
        if (words >= 5) return {};
        while (v.endsWith(u'.')) v.chop(1);
    }
    if (words > 8 && !number) return {};

    static const char* const kChattyStarts[] = {"i ",  "i'm ", "ive ", "i've ", "we ",   "we're ", "ik ",
                                                "ik heb ", "wij ", "we hebben ", "you ", "you'll ", "je ",
                                                "jij ", "u ",  "this ", "that ", "dit ", "deze ", "het "};
    if (words >= 5) {
        for (const char* p : kChattyStarts) {
            if (low.startsWith(QLatin1String(p))) return {};
        }
    }
    static const char* const kChatty[] = {"future",   "toekomst",     "economic union", "economische unie", "i have no",
                                          "i don't have", "ik heb geen", "het moet",       "it must",          "it should"};
    for (const char* p : kChatty) {
        if (low.contains(QLatin1String(p))) return {};
    }

    const QString f = field.trimmed().toLower();
    if (f == "qty" || f == "quantity" || f == "price") {
        const QString n = first_number(v);
        // A price is above 0.
        if (f == "price" && !n.isEmpty() && number_from_text(n).value_or(0.0) <= 0) return {};
        return n;
    }
    return v;
}

// ---- image facts -------------------------------------------------------------------

int _image_fact_min_accuracy(const QString& field) {
    const QString n = lower_collapsed(field);
    if (n.isEmpty()) return 101;
    static const QSet<QString> kNever{"ean",
                                      "mpn",
                                      "upc",
                                      "isbn",
                                      "qty",
                                      "quantity",
                                      "price",
                                      "season",
                                      "vintage",
                                      "handmade",
                                      "occasion",
                                      "personalise",
                                      "personalize",
                                      "garment care",
                                      "warmth weight",
                                      "package quantity",
                                      "country of origin",
                                      "country/region of origin",
                                      "country/region of manufacture"};
    if (kNever.contains(n)) return 101;
    if (n.contains("country") || n.contains("origin")) return 101;
    if (n.contains("price") || n.contains("quantity")) return 101;
    static const QSet<QString> kMeasures{"chest", "inseam", "length", "chest size", "inside leg", "waist size",
                                         "jacket/coat length"};
    if (n.contains("size") || kMeasures.contains(n)) return 90;
    if (n == "condition") return 50;
    return 60;
}

int _cap_image_fact_confidence(const QString& field, const QString& value, int accuracy) {
    const QString f = lower_collapsed(field);
    if (f != "gender" && f != "department") return accuracy;
    const QString v = lower_collapsed(value);
    static const QSet<QString> kPlain{"man", "men", "boys", "male", "girls", "woman", "women", "female"};
    if (v.contains("unisex")) return std::min(accuracy, 74);
    if (kPlain.contains(v)) return std::min(accuracy, 76);
    return std::min(accuracy, 78);
}

Record _sanitize_image_facts(const Record& raw_facts) {
    Record out = Record::array();
    if (!raw_facts.is_array()) return out;
    for (const Record& entry : raw_facts) {
        if (!entry.is_object()) continue;
        const QString key = collapsed(entry.value("key", Record()));
        const QString value = _sanitize_ai_field_value(key, entry.value("value", Record()));
        if (key.isEmpty() || value.isEmpty()) continue;
        const int accuracy = whole_or_zero(entry.value("accuracy", Record()));
        if (accuracy < _image_fact_min_accuracy(key)) continue;
        const int capped = _cap_image_fact_confidence(key, value, accuracy);

        Record fact = entry;
        fact["key"] = key.toStdString();
        fact["value"] = value.toStdString();
        fact["accuracy"] = capped;
        QString raw_value = trimmed_text_at(entry, "raw_value");
        if (raw_value.isEmpty()) raw_value = value;
        fact["raw_value"] = raw_value.toStdString();
        const Record* tm = find(entry, "taxonomy_match");
        const bool match = (!tm || tm->is_null()) ? true : is_flag_set(*tm);
        fact["taxonomy_match"] = match;
        fact["needs_review"] = !match || raw_value.trimmed().toLower() != value.trimmed().toLower();
        const Record* sample = find(entry, "allowed_sample");
        if (!sample || sample->is_null()) {
            fact["allowed_sample"] = Record::array();
        } else if (sample->is_array()) {
            Record kept = Record::array();
            for (const Record& s : *sample) {
                if (kept.size() >= 8) break;
                const QString t = collapsed(s);
                if (!t.isEmpty()) kept.push_back(to_text(s).toStdString());
            }
            fact["allowed_sample"] = kept;
        }

        // One fact per key: the first keeps its place; a later one with a
        // strictly higher accuracy takes it over whole.
        bool placed = false;
        for (Record& have : out) {
            if (QString::fromStdString(have.value("key", "")).toLower() != key.toLower()) continue;
            if (capped > have.value("accuracy", 0)) have = fact;
            placed = true;
            break;
        }
        if (!placed) out.push_back(std::move(fact));
    }
    return out;
}

// ---- conditions ------------------------------------------------------------------------

bool is_newish_condition(const QString& t) {
    return contains_any_words(t, {"new", "unused", "sealed", "unopened", "like new", "new other"});
}

bool is_used_condition(const QString& t) {
    return contains_any_words(t, {"used", "pre-owned", "pre owned", "preowned"});
}

int _condition_confidence_profile(const QString& value, bool boxed, bool damaged) {
    const QString v = lower_collapsed(value);
    const int kind = is_newish_condition(v) ? 0 : is_used_condition(v) ? 1 : 2;
    static const int kDamaged[] = {50, 42, 46};
    static const int kBoxed[] = {68, 54, 60};
    static const int kPlain[] = {56, 46, 52};
    if (damaged) return kDamaged[kind];
    if (boxed) return kBoxed[kind];
    return kPlain[kind];
}

std::pair<bool, bool> _image_condition_context_flags(const QStringList& texts) {
    QStringList parts;
    for (const QString& t : texts) {
        const QString c = lower_collapsed(t);
        if (!c.isEmpty()) parts << c;
    }
    const QString joined = parts.join(u' ');
    const bool boxed = contains_any_words(joined, {"boxed", "with box", "in box", "new in box", "original box",
                                                   "box included", "boxed version", "sealed", "unopened"});
    const bool damaged = contains_any_words(
        joined, {"damaged box", "box damage", "damaged", "damage", "tear", "torn", "scuff", "scuffed", "scratch",
                 "scratched", "scratches", "wear", "worn", "dent", "dented", "crease", "creased", "bent", "missing"});
    return {boxed, damaged};
}

int _tune_image_condition_confidence(const QString& value, const Record& raw_confidence, const QStringList& context) {
    const int pct = _ai_confidence_to_percent(raw_confidence);
    if (pct == 0) return 0;
    QStringList texts{value};
    texts += context;
    const auto [boxed, damaged] = _image_condition_context_flags(texts);
    const int profile = _condition_confidence_profile(value, boxed, damaged);
    if (is_newish_condition(lower_collapsed(value)) && boxed && !damaged) return std::max(pct, profile);
    return std::min(pct, profile);
}

// ---- the seller's note -----------------------------------------------------------------

QString _ai_note_text(const Record& result) {
    if (!result.is_object() || result.empty()) return {};
    for (const char* k : {"note_text", "transcript"}) {
        if (const Record* v = find(result, k)) {
            const QString t = collapsed(*v);
            if (!t.isEmpty()) return t;
        }
    }
    const Record* in = find(result, "input_text");
    const QString input = in ? collapsed(*in) : QString();
    if (input.isEmpty()) return {};
    static const QString kTag = QStringLiteral("[Voice note / correction]");
    const qsizetype at = input.indexOf(kTag, 0, Qt::CaseInsensitive);
    if (at >= 0) return input.mid(at + kTag.size()).trimmed();
    for (const char* head : {"[Image facts]", "[Current title]", "[Image title baseline]"}) {
        if (input.startsWith(QLatin1String(head), Qt::CaseInsensitive)) return {};
    }
    return input;
}

namespace {

std::optional<double> positive_amount(const QString& text) {
    const std::optional<double> d = number_from_text(text);
    if (!d || *d <= 0) return std::nullopt;
    return std::round(*d * 100.0) / 100.0;
}

}  // namespace

std::optional<double> _parse_note_price_value(const QString& note) {
    const QString text = collapsed(note);
    if (text.isEmpty()) return std::nullopt;
    // The amount: an optional minus (so "-5" is never read as 5), 1 to 5
    // digits and an optional decimal part, not glued to a letter or digit.
    static const QString kAmount = QStringLiteral(R"((-?\d{1,5}(?:[.,]\d{1,2})?)(?![\p{L}\p{N}]))");
    static const QRegularExpression keyword(
        QStringLiteral(R"((?<![\p{L}\p{N}_])(?:asking price|vraagprijs|price|prijs|costs|cost|kost)\s*(?:is|=|:)?\s*[€$£]?\s*)") +
            kAmount,
        kUnicodeCi);
    static const QRegularExpression sign(QStringLiteral(R"([€$£]\s*)") + kAmount, kUnicodeCi);
    static const QRegularExpression word_after(
        QStringLiteral(R"((?<![\d.,])(-?\d{1,5}(?:[.,]\d{1,2})?)(?![\d])\s*(?:€|\$|£|(?:euros?|eur)(?![\p{L}\p{N}])))"),
        kUnicodeCi);
    for (const QRegularExpression* re : {&keyword, &sign, &word_after}) {
        for (auto it = re->globalMatch(text); it.hasNext();) {
            if (auto amount = positive_amount(it.next().captured(1))) return amount;
        }
    }
    return std::nullopt;
}

std::optional<int> _parse_note_quantity_value(const QString& note) {
    static const QRegularExpression re(
        QStringLiteral(R"((?<![\p{L}\p{N}_])(?:quantity|qty|aantal|stock|voorraad|available|beschikbaar)\s*(?:is|=|:)?\s*(\d{1,4})(?![\p{L}\p{N}_]))"),
        kUnicodeCi);
    const auto m = re.match(collapsed(note));
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toInt();
}

std::optional<double> _as_floatish(const Record& value) {
    if (value.is_null() || value.is_array() || value.is_object() || value.is_boolean()) return std::nullopt;
    const QString text = to_text(value);
    QString kept;
    for (QChar c : text) {
        if ((c >= u'0' && c <= u'9') || c == u',' || c == u'.' || c == u'-') kept += c;
    }
    if (kept.isEmpty()) return std::nullopt;
    if (!kept.contains(u'.')) kept.replace(u',', u'.');
    bool ok = false;
    const double d = kept.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

QString _infer_condition_from_note_text(const QString& note) {
    const QString t = note.toLower();
    if (contains_any_words(t, {"for parts", "not working", "broken", "defect", "kapot"})) return "For parts or not working";
    if (contains_any_words(t, {"refurb", "refurbished", "gereviseerd"})) return "Seller refurbished";
    if (contains_any_words(t, {"like new", "als nieuw"})) return "Like New";
    if (contains_any_words(t, {"unused", "unopened", "sealed", "new", "nieuw", "ongebruikt", "geseald"})) return "New";
    if (contains_any_words(t, {"used", "pre owned", "pre-owned", "gebruikt"})) return "Used";
    return {};
}

int _note_condition_confidence_floor(const QString& note, const QString& suggestion) {
    const QString n = lower_collapsed(note);
    QString s = lower_collapsed(suggestion);
    if (n.isEmpty() || s.isEmpty()) return 0;
    static const QRegularExpression lead(R"(^\d+\s*[-:]\s*)", kUnicode);
    s.remove(lead);
    static const QRegularExpression non_word("[^a-z0-9 ]+");
    const QString compact = collapsed(QString(s).replace(non_word, " "));
    if (!compact.isEmpty() && contains_words(n, compact)) return 88;
    if (contains_any_words(compact, {"for parts", "not working", "broken", "defect"}) &&
        contains_any_words(n, {"for parts", "not working", "broken", "defect", "kapot"}))
        return 88;
    if (contains_any_words(compact, {"used", "pre owned"}) &&
        contains_any_words(n, {"used", "pre owned", "pre-owned", "gebruikt"}))
        return 84;
    if (contains_any_words(compact, {"new", "unused", "sealed", "unopened", "new other", "like new"}) &&
        contains_any_words(n, {"new", "unused", "sealed", "unopened", "nieuw", "ongebruikt", "geseald"}))
        return 86;
    if (contains_any_words(compact, {"refurb", "refurbished"}) &&
        contains_any_words(n, {"refurb", "refurbished", "gereviseerd"}))
        return 84;
    return 0;
}

int _note_confidence_floor(const Record& result, const QString& field, const Record& value) {
    const QString note = _ai_note_text(result);
    if (note.isEmpty()) return 0;
    const int bonus = _ai_result_source_mode(result) == "voice" ? 2 : 0;
    const QString f = field.trimmed().toLower();
    if (f == "price") {
        const auto p = _parse_note_price_value(note);
        const auto v = _as_floatish(value);
        return (p && v && std::fabs(*p - *v) < 0.011) ? 88 + bonus : 0;
    }
    if (f == "qty" || f == "quantity") {
        const auto q = _parse_note_quantity_value(note);
        const auto v = _as_floatish(value);
        return (q && v && whole_int(*v) == *q) ? 86 + bonus : 0;
    }
    if (f == "condition") {
        const int floor = _note_condition_confidence_floor(note, collapsed(value));
        return floor > 0 ? std::min(floor + bonus, 92) : 0;
    }
    return 0;
}

int _ai_fallback_confidence_percent(const QString& field, const QString& value) {
    const QString n = lower_collapsed(field);
    const QString v = lower_collapsed(value);
    if (n.isEmpty()) return 66;
    if (n == "qty" || n == "quantity") return 82;
    if (n == "price") return 78;
    if (n == "condition") return _condition_confidence_profile(value);
    if (n == "brand" || n == "gender" || n == "department") return 82;
    if (n.contains("size")) return 76;
    if (n == "color" || n == "colour") return 76;
    if (n.contains("material") || n == "fit" || n == "type" || n == "style" || n == "closure" || n == "fabric type")
        return 72;
    if (n == "season" || n == "features" || n == "occasion" || n == "warmth weight") return 70;
    if (v == "no" || v == "yes" || v == "true" || v == "false") return 80;
    if (is_unsigned_plain_number(v)) return 76;
    return 68;
}

int _ai_confidence_percent_for_field(const Record& result, const QString& field, const Record& raw_confidence,
                                     const Record& value) {
    const int floor = _note_confidence_floor(result, field, value);
    if (const int stated = _ai_confidence_to_percent(raw_confidence); stated > 0) return std::max(stated, floor);
    if (const Record* conf = find(result, "confidence"); conf && conf->is_object()) {
        int from_map = 0;
        if (const Record* exact = find(*conf, field.toStdString().c_str())) from_map = _ai_confidence_to_percent(*exact);
        if (from_map <= 0) {
            const QString want = field.trimmed().toLower();
            for (auto it = conf->begin(); it != conf->end(); ++it) {
                if (QString::fromStdString(it.key()).trimmed().toLower() != want) continue;
                const int p = _ai_confidence_to_percent(it.value());
                if (p > 0) {
                    from_map = p;
                    break;
                }
            }
        }
        if (from_map > 0) return std::max(from_map, floor);
    }
    return std::max(_ai_fallback_confidence_percent(field, collapsed(value)), floor);
}

QString _resolved_ai_fact_source(const Record* existing, const Record& result, const QString& field,
                                 const Record& value) {
    const bool stands = existing && existing->is_object() && !existing->empty();
    const QString mode = _ai_result_source_mode(result);
    if (mode == "voice") return stands ? "merged" : "voice";
    if (stands) {
        const QString old_v = _sanitize_ai_field_value(field, existing->value("value", Record()));
        const QString new_v = _sanitize_ai_field_value(field, value);
        if (!old_v.isEmpty() && !new_v.isEmpty() && _fact_value_compare_key(old_v.toStdString()) ==
                                                       _fact_value_compare_key(new_v.toStdString())) {
            const QString src = trimmed_text_at(*existing, "source");
            return src.isEmpty() ? "image" : src;
        }
    }
    return mode.isEmpty() ? "ai" : mode;
}

// ---- titles ----------------------------------------------------------------------------------

namespace {

QSet<QString> title_keywords(const QString& title) {
    static const QSet<QString> kStop{"de",   "and",  "een",  "for",  "het",  "met",    "the",    "van",
                                     "from", "naar", "that", "this", "voor", "with", "zonder", "without"};
    static const QRegularExpression run("[a-z0-9]+");
    QSet<QString> out;
    for (auto it = run.globalMatch(title.toLower()); it.hasNext();) {
        const QString w = it.next().captured(0);
        if (w.size() >= 2 && !kStop.contains(w)) out.insert(w);
    }
    return out;
}

}  // namespace

double _title_keyword_overlap(const QString& candidate, const QString& baseline) {
    const QSet<QString> b = title_keywords(baseline);
    const QSet<QString> c = title_keywords(candidate);
    if (b.isEmpty() || c.isEmpty()) return 0.0;
    int both = 0;
    for (const QString& w : b) {
        if (c.contains(w)) ++both;
    }
    return static_cast<double>(both) / static_cast<double>(b.size());
}

TitleChoice _choose_title_suggestion(const Record& item) {
    const Record* r = find(item, "ai_result");
    return _choose_title_suggestion(item, (r && r->is_object()) ? *r : Record::object());
}

TitleChoice _choose_title_suggestion(const Record& item, const Record& result) {
    const QString photo = collapsed(item.is_object() ? item.value("_image_title_suggestion", Record()) : Record());
    const int photo_pct = item.is_object() ? _ai_confidence_to_percent(item.value("_image_title_conf", Record())) : 0;
    const Record res = result.is_object() ? result : Record::object();
    const QString ai = collapsed(res.value("title_suggestion", Record()));
    const int ai_pct = _ai_confidence_to_percent(res.value("title_confidence", Record()));
    QString mode = _ai_result_source_mode(res);
    if (mode.isEmpty()) mode = "ai";

    if (!photo.isEmpty() && !ai.isEmpty()) {
        const QString ai_source = mode == "voice" ? QStringLiteral("merged") : mode;
        const double overlap = _title_keyword_overlap(ai, photo);
        if (overlap >= 0.8 && ai_pct >= std::max(40, photo_pct - 8)) return {ai, std::max(ai_pct, photo_pct), ai_source};
        if (overlap >= 0.6 && ai_pct >= photo_pct + 15) return {ai, ai_pct, ai_source};
        return {photo, photo_pct, "image"};
    }
    if (!ai.isEmpty()) return {ai, ai_pct, mode};
    if (!photo.isEmpty()) return {photo, photo_pct, "image"};
    return {};
}

QString _ai_reasoning_guidance() {
    return QStringLiteral(
        "Think in marketplace terms and normalize obvious informal or shorthand wording to the formal eBay value when "
        "the meaning is clearly the same. Prefer the best matching official option over the literal wording. If not "
        "clearly equivalent, leave it blank or lower the confidence instead of guessing.");
}

QString ai_user_instruction(const QString& seller_instruction) {
    const QString own = seller_instruction.trimmed();
    return own.isEmpty() ? _ai_reasoning_guidance() : _ai_reasoning_guidance() + "\n" + seller_instruction;
}

}  // namespace qv::ai
