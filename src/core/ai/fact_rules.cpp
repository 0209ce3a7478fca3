#include "ai/fact_rules.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ai/ai_text.h"
#include "ai/negation.h"
#include "ai/note_languages.h"
#include "ai/statements.h"
#include "base/price.h"

namespace qv::ai {

namespace {

constexpr auto kUnicode = QRegularExpression::UseUnicodePropertiesOption;
constexpr auto kUnicodeCi = QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption;

// A percent is at most 100: an answer of 1e308 is no surer than one of 100.
int rounded_percent(double v) {
    const double r = std::nearbyint(v);  // halves to the even neighbour
    if (!(r < 100.0)) return 100;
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

// A price or quantity of an answer: the first amount of the value, kept
// only when it is one the seller could mean. An exponent ("1e308") is no
// amount at all; a price is one a listing can carry (listing_price); a
// quantity is a whole number from 1 to kMaxQuantity (an answer of 0 pieces
// says nothing). The amount is read as the one price reader reads it: "1 250"
// is 1250, "−5" is no price.
QString answer_amount(const QString& value, bool quantity) {
    const std::vector<TextAmount> found = find_amounts(value);
    if (found.empty()) return {};
    const TextAmount& first = found.front();
    if (first.exponent || !first.value) return {};
    const double n = *first.value;
    if (!quantity) return listing_price(n) ? value.mid(first.start, first.end - first.start) : QString();
    if (n < 1 || n > kMaxQuantity || n != std::floor(n)) return {};
    return QString::number(static_cast<int>(n));
}

// The words of a value as the tables hold them: folded, runs of letters
// and apostrophes.
QStringList folded_words(const QString& value) {
    static const QRegularExpression kNoLetter(QStringLiteral("[^\\p{L}']+"), kUnicode);
    QStringList out;
    for (const QString& w : fold_note_word(value).split(kNoLetter, Qt::SkipEmptyParts)) {
        const QString t = strip_chars(w, QStringLiteral("'"));
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// A value of the tables as a value is compared: folded, without a final full stop.
QString folded_value(const QString& text) {
    QString v = fold_note_word(collapsed(text));
    while (v.endsWith(u'.')) v.chop(1);
    return v;
}

// The words a pointer to elsewhere is made of, the values that say there is
// none, and the words that open a sentence.
struct PointerWords {
    QSet<QString> verb, target, other, placeholder;
    QStringList openers;  // folded, longest first
    QSet<QString> speaker;  // the seller speaking of themselves: "ik", "I", "ich", "je"
    PointerWords() {
        const NoteWords& w = note_words();
        auto keys = [&](NoteRole role) {
            const auto& words = w.words(QString(), role);
            return QSet<QString>(words.keyBegin(), words.keyEnd());
        };
        verb = keys(NoteRole::PointerVerb);
        target = keys(NoteRole::PointerTarget);
        other = keys(NoteRole::PointerFiller) + keys(NoteRole::Article);
        for (const NoteEntry* e : w.entries(QString(), NoteRole::Placeholder)) placeholder.insert(folded_value(e->text));
        for (const NoteEntry* e : w.entries(QString(), NoteRole::Opener)) {
            openers << fold_note_word(e->text);
            if (e->value == u"speaker" && !e->text.contains(u' ')) speaker.insert(fold_note_word(e->text));
        }
        std::sort(openers.begin(), openers.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    }
};

const PointerWords& pointer_words() {
    static const PointerWords w;
    return w;
}

bool is_placeholder(const QString& value) {
    const QString v = folded_value(value);
    return !v.isEmpty() && pointer_words().placeholder.contains(v);
}

}  // namespace

bool opens_sentence(const QString& value) {
    const QString low = fold_note_word(collapsed(value));
    for (const QString& o : pointer_words().openers)
        if (low.startsWith(o) && low.size() > o.size() && low[o.size()] == u' ') return true;
    return false;
}

bool reads_as_sentence(const QString& value) {
    const QStringList words = folded_words(value);
    if (words.size() < 3) return false;
    const QSet<QString>& speaker = pointer_words().speaker;
    return opens_sentence(value) || std::any_of(words.begin(), words.end(), [&](const QString& w) { return speaker.contains(w); });
}

bool points_elsewhere(const QString& value) {
    const PointerWords& p = pointer_words();
    const QStringList words = folded_words(value);
    if (words.isEmpty()) return false;
    bool target = false, pointing = false, others = false;
    for (const QString& w : words) {
        if (p.target.contains(w)) target = true;
        else if (p.verb.contains(w) || p.other.contains(w)) pointing = true;
        else others = true;
    }
    // "zie foto", "on the label", "as pictured"; "see label for size",
    // "check the photos please". A word alone ("Text", "Label") may be a
    // value of its own.
    return target && pointing && (!others || p.verb.contains(words.front()));
}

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
    // A value that says there is none ("onbekend", "n/a") or sends the buyer
    // elsewhere ("zie foto's", "siehe Bilder", "see label") is none.
    if (is_placeholder(v) || points_elsewhere(v)) return {};
    if (v.toUcs4().size() > 90 || v.contains(u'!') || v.contains(u'?')) return {};

    const bool number = is_plain_number(v);
    if (v.contains(u'.') && !number) {
        if (words >= 5) return {};
        while (v.endsWith(u'.')) v.chop(1);
    }
    if (words > 8 && !number) return {};

    // A sentence of five words or more ("ik heb hem van mijn oma", "wir
    // haben sie in Paris gekauft") is talk, no value.
    if (words >= 5 && opens_sentence(v)) return {};
    static const char* const kChatty[] = {"future",   "toekomst",     "economic union", "economische unie", "i have no",
                                          "i don't have", "ik heb geen", "het moet",       "it must",          "it should"};
    for (const char* p : kChatty) {
        if (low.contains(QLatin1String(p))) return {};
    }

    const QString f = field.trimmed().toLower();
    if (f == "price") return answer_amount(v, false);
    if (f == "qty" || f == "quantity") return answer_amount(v, true);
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

Record _sanitize_image_facts(const Record& raw_facts, int* left_out) {
    Record out = Record::array();
    if (left_out) *left_out = 0;
    if (!raw_facts.is_array()) return out;
    QHash<QString, qsizetype> at_key;  // lower-case key -> its place in `out`
    for (const Record& entry : raw_facts) {
        if (!entry.is_object()) continue;
        const QString key = collapsed(entry.value("key", Record()));
        const QString value = _sanitize_ai_field_value(key, entry.value("value", Record()));
        if (key.isEmpty() || value.isEmpty()) continue;
        const int accuracy = whole_percent(entry.value("accuracy", Record()));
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
        const QString lower = key.toLower();
        if (const auto it = at_key.constFind(lower); it != at_key.constEnd()) {
            Record& have = out[static_cast<size_t>(*it)];
            if (capped > have.value("accuracy", 0)) have = std::move(fact);
            continue;
        }
        // A photo shows no more than a few dozen things: an answer with
        // thousands of facts is cut, so it cannot stall the window.
        if (out.size() >= static_cast<size_t>(kMaxImageFacts)) {
            if (left_out) ++*left_out;
            continue;
        }
        at_key.insert(lower, static_cast<qsizetype>(out.size()));
        out.push_back(std::move(fact));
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
    const auto [boxed, damaged] = _image_condition_context_flags(context);
    return tune_condition_confidence(value, raw_confidence, boxed, damaged);
}

int tune_condition_confidence(const QString& value, const Record& raw_confidence, bool context_boxed,
                              bool context_damaged) {
    const int pct = _ai_confidence_to_percent(raw_confidence);
    if (pct == 0) return 0;
    const auto [own_boxed, own_damaged] = _image_condition_context_flags({value});
    const bool boxed = context_boxed || own_boxed;
    const bool damaged = context_damaged || own_damaged;
    const int profile = _condition_confidence_profile(value, boxed, damaged);
    if (is_newish_condition(lower_collapsed(value)) && boxed && !damaged) return std::max(pct, profile);
    return std::min(pct, profile);
}

// ---- the seller's note -----------------------------------------------------------------

QString _ai_note_text(const Record& result) {
    if (!result.is_object() || result.empty()) return {};
    // Its lines stay lines: a line break ends a clause ("Condition: New" and
    // "Price: 25 euro" are two statements, not "New Price").
    for (const char* k : {"note_text", "transcript"}) {
        if (const Record* v = find(result, k)) {
            const QString t = collapsed_lines(*v);
            if (!t.isEmpty()) return t;
        }
    }
    const Record* in = find(result, "input_text");
    const QString input = in ? collapsed_lines(*in) : QString();
    if (input.isEmpty()) return {};
    static const QString kTag = QStringLiteral("[Voice note / correction]");
    const qsizetype at = input.indexOf(kTag, 0, Qt::CaseInsensitive);
    if (at >= 0) return input.mid(at + kTag.size()).trimmed();
    for (const char* head : {"[Image facts]", "[Current title]", "[Image title baseline]"}) {
        if (input.startsWith(QLatin1String(head), Qt::CaseInsensitive)) return {};
    }
    return input;
}

std::optional<double> listing_price(double amount) {
    if (!std::isfinite(amount)) return std::nullopt;
    // Checked after rounding: 0.004 is written as 0.00, which no listing carries.
    const double cents = std::round(amount * 100.0) / 100.0;
    if (cents <= 0 || cents > kMaxPrice) return std::nullopt;
    return cents;
}

namespace {

// ---- the asking price of a note ----------------------------------------------------------
// A note names amounts in roles: the asking price, and amounts that are no
// asking price (shipping, a new or shop price, a deposit, a discount). Only
// the asking price is the listing's price.

enum class AmountRole { Unmarked, Asking, Other };

// The words around an amount, from the language tables (folded): which
// role the amount has.
struct AmountWords {
    QSet<QString> price_keyword;   // "prijs 25", "asking 25", "kost 25"
    QSet<QString> other_role;      // another amount anywhere before: "verzendkosten", "nieuwprijs", "borg"
    QSet<QString> other_near;      // another amount only right before: "was €30", "20 tot 25"
    QSet<QString> role_naming;     // a clause that names what the amount after it is: "Verzenden via PostNL; € 6,95"
    QSet<QString> other_adjective; // "original price", "prijs nieuw"
    QSet<QString> other_after;     // "€ 5 shipping", "10 euro korting", "voor €15 gekocht"
    QSet<QString> qualifier;       // "incl. verzending", "free shipping": no amount of its own
    QSet<QString> qualifier_after; // "verzending inbegrepen", "livraison offerte"
    QSet<QString> after_pairs;     // two words after an amount that make it another: "5 € de port"
    QSet<QString> other_pairs;     // two words before an amount that make it another: "cost me $300", "bought for"
    QSet<QString> asking_before;   // "asking £25", "nu 25 euro"
    QSet<QString> asking_after;    // "25 € VB", "£40 ono", "25 euro voor hebben"
    QSet<QString> own_number;      // "maat 42 250 euro": the size's number is not grouped with the amount's
    QSet<QString> currency;
    QSet<QString> filler;          // "prijs is 25", "prijs ca. 25"
    QSet<QString> cost_words;      // "kost 6,95", "het kost 6,95": an amount without a subject of its own
    QSet<QString> range_to;        // "20 tot 25", "20 à 25"
    QSet<QString> shipping_link;   // "£5 for postage", "5 € pour la livraison"
    QSet<QString> article;
    QStringList cost_compounds;    // the last parts of words that name another cost: "betaalkosten", "Servicegebühr"

    AmountWords() {
        const NoteWords& w = note_words();
        // `values`: the entries' values taken ("" for any).
        auto take = [&](QSet<QString>& into, const char* field, NoteRole role, QStringList values = {}) {
            for (const NoteEntry* e : w.entries(QString::fromLatin1(field), role)) {
                if (!values.isEmpty() && !values.contains(e->value)) continue;
                if (e->text.contains(u' ')) continue;
                QString f = fold_note_word(e->text);
                while (f.endsWith(u'.')) f.chop(1);
                if (!f.isEmpty()) into.insert(f);
            }
        };
        take(price_keyword, "price", NoteRole::Label);
        take(price_keyword, "price", NoteRole::CostVerb);
        take(other_role, "", NoteRole::Shipping);
        take(other_role, "", NoteRole::OtherPrice, {"", "from"});
        take(other_role, "", NoteRole::OtherAfter);
        // "je l'ai payée 150 euros", "toen 80 euro": what it cost before.
        take(other_role, "", NoteRole::Past);
        take(role_naming, "", NoteRole::Shipping);
        take(role_naming, "", NoteRole::OtherPrice, {"", "shop"});
        take(role_naming, "", NoteRole::OtherAfter);
        take(other_near, "", NoteRole::OtherPrice, {"near", "shop"});
        take(other_near, "", NoteRole::RangeTo, {""});
        take(other_adjective, "price", NoteRole::Adjective);
        take(other_after, "", NoteRole::Shipping);
        take(other_after, "", NoteRole::OtherAfter);
        take(qualifier, "", NoteRole::ExtraHead, {""});
        take(qualifier, "", NoteRole::ExtraAfter, {""});
        take(qualifier_after, "", NoteRole::ExtraAfter, {""});
        for (const NoteRole role : {NoteRole::Shipping, NoteRole::OtherAfter})
            for (const NoteEntry* e : w.entries(QString(), role))
                if (e->text.count(u' ') == 1) after_pairs.insert(fold_note_word(e->text));
        for (const NoteRole role : {NoteRole::OtherPrice, NoteRole::Past})
            for (const NoteEntry* e : w.entries(QString(), role))
                if (e->text.count(u' ') == 1 && (e->value.isEmpty() || e->value == u"from")) other_pairs.insert(fold_note_word(e->text));
        take(asking_before, "price", NoteRole::AskingWord);
        take(asking_after, "price", NoteRole::Tail);
        for (const NoteEntry* e : w.entries(QStringLiteral("price"), NoteRole::AskingAfter))
            asking_after.insert(fold_note_word(e->text));
        take(own_number, "size", NoteRole::Label);
        take(own_number, "quantity", NoteRole::Label);
        take(own_number, "quantity", NoteRole::Unit);
        take(own_number, "", NoteRole::NumberNoun);
        take(currency, "", NoteRole::Currency);
        take(filler, "price", NoteRole::Approx);
        take(filler, "price", NoteRole::Link);
        take(cost_words, "price", NoteRole::Approx);
        take(cost_words, "price", NoteRole::Link);
        take(cost_words, "", NoteRole::Subject);
        take(cost_words, "price", NoteRole::CostVerb);
        take(range_to, "", NoteRole::RangeTo);
        take(shipping_link, "", NoteRole::ShippingLink);
        take(article, "", NoteRole::Article);
        for (const NoteEntry* e : w.entries(QString(), NoteRole::CostCompound)) cost_compounds << fold_note_word(e->text);
    }
    // True when a folded word is a compound that ends in another cost's word.
    bool names_cost(const QString& f) const {
        return std::any_of(cost_compounds.begin(), cost_compounds.end(),
                           [&](const QString& part) { return f.size() > part.size() && f.endsWith(part); });
    }
};

const AmountWords& amount_words() {
    static const AmountWords w;
    return w;
}

bool is_price_keyword(const QString& w) { return amount_words().price_keyword.contains(fold_note_word(w)); }
bool is_other_role_word(const QString& w) {
    const QString f = fold_note_word(w);
    return amount_words().other_role.contains(f) || amount_words().names_cost(f);
}
bool is_other_role_right_before(const QString& w) { return amount_words().other_near.contains(fold_note_word(w)); }
bool is_other_price_adjective(const QString& w) { return amount_words().other_adjective.contains(fold_note_word(w)); }
bool is_other_role_after(const QString& w) {
    const QString f = fold_note_word(w);
    return amount_words().other_after.contains(f) || amount_words().names_cost(f);
}
bool qualifies_role(const QString& w) { return amount_words().qualifier.contains(fold_note_word(w)); }
bool is_asking_marker(const QString& w) { return amount_words().asking_before.contains(fold_note_word(w)); }
bool is_asking_after(const QString& w) { return amount_words().asking_after.contains(fold_note_word(w)); }
bool takes_own_number(const QString& w) { return amount_words().own_number.contains(fold_note_word(w)); }
bool is_currency_word(const QString& w) { return amount_words().currency.contains(fold_note_word(w)); }

bool note_word_char(QChar c) { return c.isLetter(); }
// Marks that stay inside a word between two letters, as the statement
// reader keeps them: "d'occasion", "p.p.", "P&P", "z.g.a.n.".
bool inner_word_mark(QChar c) { return c == u'\'' || c == u'.' || c == u'&'; }

// The letter word that starts at `at`, "" for none.
QString letter_word_at(const QString& t, qsizetype at) {
    qsizetype e = at;
    while (e < t.size() && (note_word_char(t[e]) || (e > at && inner_word_mark(t[e]) && e + 1 < t.size() &&
                                                     note_word_char(t[e + 1]))))
        ++e;
    return t.mid(at, e - at);
}

// Where the letter word that ends at `end` starts.
qsizetype letter_word_start(const QString& t, qsizetype end) {
    qsizetype i = end;
    while (i > 0 && (note_word_char(t[i - 1]) ||
                     (i < end && i >= 2 && inner_word_mark(t[i - 1]) && note_word_char(t[i - 2]))))
        --i;
    return i;
}

// The words before `at` in its clause, nearest first, at most `n`: the walk
// stops at a punctuation mark that ends a clause and at another number.
// Currency signs, ":" and "=" are passed over.
QStringList price_words_back(const QString& t, qsizetype at, int n) {
    // A bracket ends nothing here: "Versand (5 €)" is what shipping costs.
    static const QString kClauseEnds = QStringLiteral(",;.!?)]/\u2013\u2014");
    QStringList out;
    qsizetype i = at;
    while (out.size() < n) {
        while (i > 0 && !note_word_char(t[i - 1])) {
            const QChar c = t[i - 1];
            // The dot of "ca." ends no clause.
            if (c == u'.' && i >= 2 && note_word_char(t[i - 2])) {
                const qsizetype w = letter_word_start(t, i - 1);
                if (note_words().abbreviations().contains(fold_note_word(t.mid(w, i - 1 - w)))) {
                    --i;
                    continue;
                }
            }
            if (c.isDigit()) {
                // A year is no amount of its own: the words before it are
                // about the amount too ("Bought in 2020 for £80").
                qsizetype s = i;
                while (s > 0 && t[s - 1].isDigit()) --s;
                const QString digits = t.mid(s, i - s);
                const bool year = digits.size() == 4 && (digits.startsWith(u"19") || digits.startsWith(u"20")) &&
                                  (s == 0 || (t[s - 1].isSpace() && (s < 2 || t[s - 2].category() != QChar::Symbol_Currency)));
                if (!year) return out;
                i = s;
                continue;
            }
            if (kClauseEnds.contains(c)) return out;
            --i;
        }
        if (i == 0) return out;
        const qsizetype e = i;
        i = letter_word_start(t, e);
        const QString w = t.mid(i, e - i);
        if (!is_currency_word(w)) out << w;
    }
    return out;
}

struct AmountAfter {
    bool currency = false;  // a currency sign or word follows
    bool glued = false;     // a letter touches the number ("25cm", "2x")
    QStringList words;      // the first words after the number and its currency
    QString word(qsizetype k) const { return k < words.size() ? words[k] : QString(); }
};

AmountAfter amount_after(const QString& t, qsizetype end) {
    AmountAfter out;
    qsizetype i = end;
    if (i + 1 < t.size() && (t[i] == u',' || t[i] == u'.') && t[i + 1] == u'-') i += 2;
    if (i < t.size() && note_word_char(t[i])) {
        out.currency = is_currency_word(letter_word_at(t, i));
        out.glued = !out.currency;
    }
    while (i < t.size() && t[i].isSpace()) ++i;
    if (i < t.size() && t[i].category() == QChar::Symbol_Currency) {
        out.currency = true;
        ++i;
        // A sign after a blank that touches the digits after it is theirs:
        // "Qty 3 $12.50".
        if (i - 1 > end && i < t.size() && t[i].isDigit()) {
            out.currency = false;
            --i;
        }
    } else if (i < t.size() && is_currency_word(letter_word_at(t, i))) {
        out.currency = true;
        i += letter_word_at(t, i).size();
    }
    // An amount's role, a link word and its article: "5 € pour la livraison".
    constexpr int kWords = 4;
    while (out.words.size() < kWords) {
        while (i < t.size() && (t[i].isSpace() || t[i] == u'.')) ++i;
        const QString w = letter_word_at(t, i);
        if (w.isEmpty()) break;
        out.words << w;
        i += w.size();
    }
    return out;
}

bool currency_before(const QString& t, qsizetype start) {
    qsizetype i = start;
    while (i > 0 && t[i - 1].isSpace()) --i;
    if (i > 0 && t[i - 1].category() == QChar::Symbol_Currency) return true;
    qsizetype w = i;
    while (w > 0 && note_word_char(t[w - 1])) --w;
    return w < i && is_currency_word(t.mid(w, i - w));
}

struct NoteAmount {
    double value = 0;
    AmountRole role = AmountRole::Unmarked;
};

// The role of one amount from the words around it, or nothing when the
// number is no amount (no currency and no price word before it: a size, a
// count, a year).
// True when an amount ends a range: "20-25 euro", "20 à 25 €", "20 tot 25".
bool range_end(const QString& t, qsizetype at) {
    qsizetype i = at;
    while (i > 0 && (t[i - 1].isSpace() || t[i - 1].category() == QChar::Symbol_Currency)) --i;
    if (i > 0 && (t[i - 1] == u'-' || t[i - 1] == u'\u2013')) {
        --i;
    } else {
        qsizetype w = i;
        while (w > 0 && t[w - 1].isLetter()) --w;
        if (w == i || !amount_words().range_to.contains(fold_note_word(t.mid(w, i - w)))) return false;
        i = w;
    }
    while (i > 0 && (t[i - 1].isSpace() || t[i - 1].category() == QChar::Symbol_Currency)) --i;
    return i > 0 && t[i - 1].isDigit();
}

// True when the words before an amount in its clause leave it bare: none,
// or a cost verb and its pronoun ("kost 6,95", "het kost 6,95").
bool only_cost_words(const QStringList& back) {
    const AmountWords& w = amount_words();
    return std::all_of(back.begin(), back.end(), [&](const QString& word) { return w.cost_words.contains(fold_note_word(word)); });
}

// True when the word at k belongs to a denial of two words ("knock off",
// "not real"): "knock-off" names no discount.
bool in_denial(const QStringList& words, qsizetype k) {
    static const QSet<QString> pairs = [] {
        QSet<QString> out;
        for (const NoteEntry* e : note_words().entries(QString(), NoteRole::Denial))
            if (e->text.count(u' ') == 1) out.insert(fold_note_word(e->text));
        return out;
    }();
    return (k > 0 && pairs.contains(words[k - 1] + u' ' + words[k])) ||
           (k + 1 < words.size() && pairs.contains(words[k] + u' ' + words[k + 1]));
}

// True when the clause before the one an amount stands in names what an
// amount is, without one of its own: "Verzenden via PostNL; € 6,95". `t` is
// the note with its clauses ended by ";".
bool clause_before_names_role(const QString& t, qsizetype at) {
    const qsizetype end = t.lastIndexOf(u';', at - 1);
    if (end < 0) return false;
    const qsizetype start = t.lastIndexOf(u';', end - 1) + 1;
    const QString before = t.mid(start, end - start);
    if (std::any_of(before.begin(), before.end(), [](QChar c) { return c.isDigit(); })) return false;
    const QStringList words = folded_words(before);
    for (qsizetype k = 0; k < words.size(); ++k) {
        if (!amount_words().role_naming.contains(words[k]) || in_denial(words, k)) continue;
        const bool qualified = (k > 0 && qualifies_role(words[k - 1])) ||
                               (k + 1 < words.size() && amount_words().qualifier_after.contains(words[k + 1]));
        if (!qualified) return true;
    }
    return false;
}

// The amounts of a note's text: a currency between a whole number and two
// digits keeps them one amount ("12€50", "12 euros 50"), unless the digits
// are an amount or a count of their own ("25 € 30 €", "20 euro 10 stuks").
// `currency` tells which amounts hold their currency inside.
std::vector<TextAmount> note_amounts(const QString& t, std::vector<bool>* currency) {
    const std::vector<TextAmount> found = find_amounts(t);
    std::vector<TextAmount> out;
    currency->clear();
    for (size_t k = 0; k < found.size(); ++k) {
        TextAmount a = found[k];
        bool inside = false;
        if (k + 1 < found.size() && a.value && !a.exponent) {
            const TextAmount& c = found[k + 1];
            const QString whole = t.mid(a.start, a.end - a.start);
            const QString cents = t.mid(c.start, c.end - c.start);
            const QString between = t.mid(a.end, c.start - a.end).trimmed();
            static const QRegularExpression kWhole(QStringLiteral("^\\d{1,6}$")), kCents(QStringLiteral("^\\d\\d$"));
            // A sign glued to the digits after it and apart from the number
            // before is theirs: "1965 €12" is no 1965.12.
            const bool sign = between.size() == 1 && between[0].category() == QChar::Symbol_Currency &&
                              !(c.start > a.end + 1 && t[c.start - 1] == between[0] && t[a.end].isSpace());
            if (kWhole.match(whole).hasMatch() && kCents.match(cents).hasMatch() && (sign || is_currency_word(between))) {
                const AmountAfter after = amount_after(t, c.end);
                if (!after.currency && !after.glued && !takes_own_number(after.word(0))) {
                    a.end = c.end;
                    a.first_gap = -1;
                    a.value = *a.value + cents.toInt() / 100.0;
                    inside = true;
                    ++k;
                }
            }
        }
        out.push_back(a);
        currency->push_back(inside);
    }
    return out;
}

std::optional<NoteAmount> read_note_amount(const QString& t, TextAmount a, bool currency_inside = false) {
    if (a.exponent || !a.value) return std::nullopt;
    constexpr int kWindow = 6;
    QStringList back = price_words_back(t, a.start, kWindow);
    // "maat 42 250 euro": the blank after the size does not group thousands.
    if (a.first_gap >= 0 && !back.isEmpty() && takes_own_number(back.front()) && !currency_before(t, a.start)) {
        a.start = a.first_gap + 1;
        a.value = read_price(t.mid(a.start, a.end - a.start));
        if (!a.value) return std::nullopt;
        back.clear();
    }
    const AmountAfter after = amount_after(t, a.end);
    if (after.glued) return std::nullopt;
    // "prijs 25", "prijs is 25", "prijs ca. 25", "original price: 89".
    qsizetype k0 = 0;
    while (k0 < back.size() && amount_words().filler.contains(fold_note_word(back[k0]))) ++k0;
    const bool keyword = k0 < back.size() && is_price_keyword(back[k0]);
    const bool role_noun = k0 < back.size() && is_other_role_word(back[k0]);
    if (!currency_inside && !after.currency && !currency_before(t, a.start) && !keyword && !role_noun) return std::nullopt;

    NoteAmount out{*a.value, AmountRole::Unmarked};
    // "€ 5 shipping", "5 € de port"; after a link word and its article too:
    // "£5 for postage", "5 € pour la livraison".
    const AmountWords& aw = amount_words();
    auto other_from = [&](qsizetype k) {
        if (is_other_role_after(after.word(k)) || aw.after_pairs.contains(fold_note_word(after.word(k) + u' ' + after.word(k + 1))))
            return true;
        // A name no table knows before another cost: "0,85 PayPal-Gebühren".
        const QString name = fold_note_word(after.word(k));
        return k == 0 && !name.isEmpty() && note_words().languages_of_word(name) == 0 && is_other_role_after(after.word(1));
    };
    qsizetype linked = 0;
    if (aw.shipping_link.contains(fold_note_word(after.word(0))))
        linked = aw.article.contains(fold_note_word(after.word(1))) ? 2 : 1;
    // "(nieuw € 80)", "neu 80 €": a word of new alone before an amount makes
    // it the price when new, as the statement reader reads it; "pas 30€ mais
    // 25€", "not £30": an amount denied is none.
    const bool when_new = back.size() == k0 + 1 && is_other_price_adjective(back[k0]);
    const bool denied = !back.isEmpty() && is_negation_word(fold_note_word(back.front()));
    if (other_from(0) || (linked > 0 && other_from(linked)) || (k0 < back.size() && is_other_role_right_before(back[k0])) || when_new || denied ||
        range_end(t, a.start) || (only_cost_words(back) && clause_before_names_role(t, a.start))) {
        out.role = AmountRole::Other;
        return out;
    }
    bool asking = keyword || is_asking_after(after.word(0)) || is_asking_after(after.word(0) + u' ' + after.word(1));
    for (qsizetype k = 0; k < back.size(); ++k) {
        const QString& w = back[k];
        const bool qualified = k + 1 < back.size() && qualifies_role(back[k + 1]);
        const bool pair = k + 1 < back.size() && aw.other_pairs.contains(fold_note_word(back[k + 1] + u' ' + w));
        if ((is_other_role_word(w) || pair) && !qualified) {
            out.role = AmountRole::Other;
            return out;
        }
        if (is_price_keyword(w) && ((k + 1 < back.size() && is_other_price_adjective(back[k + 1])) ||
                                    (k > 0 && is_other_price_adjective(back[k - 1])))) {
            out.role = AmountRole::Other;
            return out;
        }
        asking = asking || is_asking_marker(w) || is_price_keyword(w);
    }
    if (asking) out.role = AmountRole::Asking;
    return out;
}

}  // namespace

std::optional<double> _parse_note_price_value(const QString& note) {
    const Reading stated = read_note_statements(note).price;
    if (!stated.stated()) return std::nullopt;
    return listing_price(stated.value.toDouble());
}

std::optional<double> note_price_mention(const QString& note) {
    const NoteStatements said = read_note_statements(note);
    return price_mention_in(said.clauses.join(QStringLiteral("; ")), said.price_list);
}

std::vector<double> note_price_candidates(const QString& clauses) {
    const QString text = negation_reading_text(clauses);
    std::vector<double> out;
    std::vector<bool> inside;
    const std::vector<TextAmount> found = note_amounts(text, &inside);
    for (size_t k = 0; k < found.size(); ++k) {
        const auto amount = read_note_amount(text, found[k], inside[k]);
        if (!amount || amount->role == AmountRole::Other) continue;
        if (const auto p = listing_price(amount->value)) out.push_back(*p);
    }
    return out;
}

std::optional<double> price_mention_in(const QString& clauses, bool price_list) {
    const QString text = negation_reading_text(clauses);
    if (text.isEmpty()) return std::nullopt;
    // A price list states no price, not even as a suggestion: "$10 each, 3 for $25".
    if (price_list) return std::nullopt;
    std::vector<double> asking, unmarked;
    bool other = false;
    std::vector<bool> inside;
    const std::vector<TextAmount> found = note_amounts(text, &inside);
    for (size_t k = 0; k < found.size(); ++k) {
        const auto amount = read_note_amount(text, found[k], inside[k]);
        if (!amount) continue;
        if (amount->role == AmountRole::Asking) asking.push_back(amount->value);
        else if (amount->role == AmountRole::Unmarked) unmarked.push_back(amount->value);
        else other = true;
    }
    // One value, to the cent, or none: two different asking prices say nothing.
    auto the_one = [](const std::vector<double>& values) -> std::optional<double> {
        if (values.empty()) return std::nullopt;
        for (double v : values)
            if (std::fabs(v - values.front()) >= 0.005) return std::nullopt;
        return values.front();
    };
    // The amount the note marks as the asking price; without one, a lone
    // amount only when the note names no other amount beside it.
    std::optional<double> chosen = the_one(asking);
    if (asking.empty() && !other) chosen = the_one(unmarked);
    if (!chosen) return std::nullopt;
    return listing_price(*chosen);
}

std::optional<int> _parse_note_quantity_value(const QString& note) {
    const Reading stated = read_note_statements(note).quantity;
    if (!stated.stated()) return std::nullopt;
    return stated.value.toInt();
}

std::optional<int> note_quantity_mention(const QString& note) { return quantity_mention_in(clause_separated_text(note)); }

std::optional<int> quantity_mention_in(const QString& clauses) {
    // A quantity label of any language's table, its separator or link word
    // ("aantal: 3", "Anzahl 2", "quantité est 4"), on the folded note.
    static const QRegularExpression re = [] {
        auto alternatives = [](const char* field, NoteRole role) {
            QStringList out;
            for (const NoteEntry* e : note_words().entries(QString::fromLatin1(field), role))
                out << QRegularExpression::escape(fold_note_word(e->text)).replace(QStringLiteral("\\ "), QStringLiteral("\\s+"));
            std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
            return out.join(u'|');
        };
        return QRegularExpression(QStringLiteral(R"((?<![\p{L}\p{N}_])(?:%1)(?![\p{L}\p{N}_])\s*(?:(?:%2)\b|=|:)?\s*)")
                                      .arg(alternatives("quantity", NoteRole::Label), alternatives("price", NoteRole::Link)),
                                  kUnicodeCi);
    }();
    const QString text = fold_note_word(clauses);
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    // The number as the one amount reader reads it ("1.000" is 1000, "aantal
    // ٣" is 3); a quantity is whole: "2,5" is none. The number the keyword
    // claims is never joined to the next one: "aantal 2 250 euro" is 2.
    const QString rest = text.mid(m.capturedEnd(0));
    const std::vector<TextAmount> found = find_amounts(rest);
    if (found.empty() || found.front().start != 0 || found.front().exponent || !found.front().value) return std::nullopt;
    qsizetype end = found.front().end;
    std::optional<double> value = found.front().value;
    if (found.front().first_gap >= 0) {
        end = found.front().first_gap;
        value = read_price(rest.left(end));
    }
    if (!value || (end < rest.size() && rest[end].isLetterOrNumber())) return std::nullopt;
    const double n = *value;
    if (n < 0 || n > 9999 || n != std::floor(n)) return std::nullopt;
    return static_cast<int>(n);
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

QString _infer_condition_from_note_text(const QString& note) { return read_note_statements(note).condition.value; }

namespace {

// The condition group of a label: "parts", "refurb", "like new", "new",
// "used", or "" for none ("Used - like new" is like new, "New with tags" new).
QString condition_group(const QString& compact) {
    if (contains_any_words(compact, {"for parts", "not working", "broken", "defect"})) return "parts";
    if (contains_any_words(compact, {"refurb", "refurbished"})) return "refurb";
    if (contains_any_words(compact, {"like new", "as new"})) return "like new";
    if (contains_any_words(compact, {"new", "unused", "sealed", "unopened", "new other"})) return "new";
    if (contains_any_words(compact, {"used", "pre owned"})) return "used";
    return {};
}

}  // namespace

int _note_condition_confidence_floor(const QString& note, const QString& suggestion) {
    QString s = lower_collapsed(suggestion);
    if (s.isEmpty()) return 0;
    // Only a condition the note states lifts one: "nooit gebruikt" lifts no
    // "Used", "new battery fitted" no "New".
    const QString stated = _infer_condition_from_note_text(note).toLower();
    if (stated.isEmpty()) return 0;
    static const QRegularExpression lead(R"(^\d+\s*[-:]\s*)", kUnicode);
    s.remove(lead);
    static const QRegularExpression non_word("[^a-z0-9 ]+");
    const QString compact = collapsed(QString(s).replace(non_word, " "));
    const QString group = condition_group(compact);
    if (compact.isEmpty() || group.isEmpty() || group != condition_group(stated)) return 0;
    if (group == u"parts" || text_says(negation_reading_text(note), compact) == Said::Yes) return 88;
    if (group == u"new" || group == u"like new") return 86;
    return 84;
}

int _note_confidence_floor(const Record& result, const QString& field, const Record& value) {
    const QString note = _ai_note_text(result);
    if (note.isEmpty()) return 0;
    const int bonus = _ai_result_source_mode(result) == "voice" ? 2 : 0;
    const QString f = field.trimmed().toLower();
    // The value is read as the note is: "1.250" is the 1250 of "prijs 1.250".
    const auto v = read_price(collapsed(value));
    if (f == "price") {
        const auto p = _parse_note_price_value(note);
        return (p && v && std::fabs(*p - *v) < 0.011) ? 88 + bonus : 0;
    }
    if (f == "qty" || f == "quantity") {
        const auto q = _parse_note_quantity_value(note);
        return (q && v && static_cast<double>(*q) == std::trunc(*v)) ? 86 + bonus : 0;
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

// ---- what the seller accepts ---------------------------------------------------------

namespace {

// The number a seller's text holds, as the one price reader reads it; a
// number written with an exponent ("1e19", "5e-7") is found only to be
// refused, whatever its size.
struct SellersNumber {
    std::optional<double> value;
    bool refused = false;
};

SellersNumber number_in(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};
    if (const auto n = read_price(t)) return {n, !std::isfinite(*n)};
    bool ok = false;
    const double d = QString(t).replace(u',', u'.').toDouble(&ok);
    if (!ok) return {};
    return {d, true};
}

}  // namespace

AcceptedAmount accept_price(const QString& text) {
    const SellersNumber n = number_in(text);
    if (!n.value) return {};
    const std::optional<double> price = n.refused ? std::nullopt : listing_price(*n.value);
    if (!price)
        return {std::nullopt, QStringLiteral("The price %1 must be above 0 and at most %2.")
                                  .arg(text.trimmed(), QString::number(kMaxPrice, 'f', 0))};
    return {price, {}};
}

AcceptedAmount accept_quantity(const QString& text) {
    const SellersNumber n = number_in(text);
    if (!n.value) return {};
    const double q = *n.value;
    if (n.refused || q < 0 || q > kMaxQuantity || q != std::floor(q))
        return {std::nullopt, QStringLiteral("The quantity %1 must be a whole number from 0 to %2.")
                                  .arg(text.trimmed(), QString::number(kMaxQuantity))};
    return {q, {}};
}

bool same_amount(const std::optional<double>& current, double next) {
    return current && std::fabs(*current - next) < 0.005;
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
