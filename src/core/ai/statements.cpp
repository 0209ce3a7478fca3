#include "ai/statements.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "ai/fact_rules.h"
#include "ai/negation.h"
#include "base/price.h"

namespace qv::ai {

namespace {

// ---- tokens ------------------------------------------------------------------------------------

struct Token {
    enum Kind : quint8 { Word, Number, Currency, Symbol, Break };
    Kind kind = Word;
    QString text;             // a word in lower case without accents; a number as written; a symbol;
                              // for a Break "(" or ")" at a bracket, "" otherwise
    bool gap_before = false;  // a number one blank after another number
    bool aside = false;       // inside brackets
    bool money = false;       // a number written as money: "25,-", "1.250,--"
    int id = -1;              // the word's number in the forms' vocabulary, -1 for none
    QString key;              // a number as an option names it (number_key), where options are numbers
    qsizetype start = 0;      // where it stands in the note
    qsizetype end = 0;
    // A day and a month with the full stop after them ("24.12. abholen"):
    // a date, an amount only after a price's own word ("Preis 12.10.").
    bool date = false;
    // A word written with a capital first, and one written as part of a
    // name: all in capitals ("FIFA"), a capital inside ("iPhone"), or after
    // another capitalised word the forms do not know ("Air Max"). A number
    // right after such a word is the name's: "Nike Air Max 90".
    bool capital = false;
    bool name = false;
};

bool is_digit(QChar c) { return c.isDigit() && c.digitValue() >= 0; }
bool is_line_break(QChar c) { return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029' || c == u'\v' || c == u'\f'; }
// Marks that end a clause wherever they stand (a comma inside a number belongs to it).
bool ends_clause_mark(QChar c) {
    static const QString kMarks = QStringLiteral(";!?()[]{},\u2022\u00B7\u25CF\u25AA\u2023");
    return is_line_break(c) || kMarks.contains(c);
}
// Marks between digits that belong to the number: "12,50", "1.250", "1'250", "١٢٫٥٠".
bool number_mark(QChar c) {
    return c == u'.' || c == u',' || c == u'\'' || c == u'\u2019' || c == u'\u066B' || c == u'\u066C';
}

bool is_bracket_break(const Token& t) { return t.kind == Token::Break && !t.text.isEmpty(); }

// The fraction signs ("½", "⅔") and the digits they stand for ("1", "2").
std::optional<std::pair<QChar, QChar>> fraction_digits(QChar c) {
    if (c.decompositionTag() != QChar::Fraction) return std::nullopt;
    const QString d = c.decomposition();
    if (d.size() != 3 || !is_digit(d[0]) || !is_digit(d[2])) return std::nullopt;
    return std::make_pair(d[0], d[2]);
}

// The fraction sign written as "2/3", or none.
QChar fraction_sign(QChar numerator, QChar denominator) {
    static const QHash<QString, QChar> signs = [] {
        QHash<QString, QChar> out;
        for (char16_t u = 0x00BC; u <= 0x215E; ++u)
            if (const auto f = fraction_digits(QChar(u))) out.insert(QString(f->first) + f->second, QChar(u));
        return out;
    }();
    return signs.value(QString(numerator) + denominator, QChar());
}

// The length of a fraction that belongs to the number before it, at `i`: a
// sign glued to it or one blank away ("40⅔", "40 ⅔"), or "2/3" one blank
// away ("40 2/3"); `sign` gets the sign. A size of 40⅔ is no size 40.
qsizetype fraction_at(const QString& t, qsizetype i, QChar* sign) {
    const qsizetype n = t.size();
    const qsizetype at = i < n && t[i] == u' ' ? i + 1 : i;
    if (at < n && fraction_digits(t[at])) {
        *sign = t[at];
        return at + 1 - i;
    }
    if (at == i + 1 && at + 2 < n && is_digit(t[at]) && (t[at + 1] == u'/' || t[at + 1] == u'\u2044') && is_digit(t[at + 2]) &&
        (at + 3 >= n || !t[at + 3].isLetterOrNumber())) {
        if (const QChar s = fraction_sign(t[at], t[at + 2]); !s.isNull()) {
            *sign = s;
            return at + 3 - i;
        }
    }
    return 0;
}

// True when a number and the full stop after it are a day and a month:
// "24.12." and "3.5." followed by a blank or the end.
bool day_and_month(const QString& t, const QString& number, qsizetype end) {
    if (end >= t.size() || t[end] != u'.' || (end + 1 < t.size() && !t[end + 1].isSpace())) return false;
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})$"));
    const auto m = re.match(number);
    if (!m.hasMatch()) return false;
    const int day = m.captured(1).toInt(), month = m.captured(2).toInt();
    return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

struct WordSets {
    QSet<QString> currency;
    QSet<QString> abbreviations;
    QSet<QString> clause_breaks;
};

// The note as tokens. Clause ends become Break tokens; characters that state
// nothing (quotes, stars, pictures) are left out.
std::vector<Token> tokenize(const QString& t, const WordSets& words) {
    std::vector<Token> out;
    const qsizetype n = t.size();
    // A clause that ends in ":" goes on after the break: "Merk:" on one line
    // and "Nike" on the next are one statement. A bracket ends a clause but
    // no line of text: what follows its closing bracket may end the clause
    // again ("Jas (maat M), 25 euro").
    auto push_break = [&](qsizetype at, const QString& bracket = QString()) {
        if (out.empty()) return;
        const Token& back = out.back();
        if (back.kind == Token::Break && (bracket.isEmpty() ? !is_bracket_break(back) : back.text == bracket)) return;
        if (back.kind == Token::Symbol && back.text == u":" && bracket.isEmpty()) return;
        out.push_back({Token::Break, bracket, false, false, false, -1, {}, at, at + 1});
    };
    int depth = 0;  // brackets open
    std::vector<size_t> opened;  // where each open bracket's break stands in `out`
    auto push = [&](Token::Kind kind, const QString& text, qsizetype s, qsizetype e) {
        Token tok{kind, text, false, depth > 0, false, -1, {}, s, e};
        if (kind == Token::Number && !out.empty() && out.back().kind == Token::Number && s - out.back().end == 1 &&
            t[s - 1].isSpace())
            tok.gap_before = true;
        out.push_back(std::move(tok));
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = t[i];
        if (ends_clause_mark(c)) {
            // A question states nothing: "Nieuw? Nee, gebruikt".
            if (c == u'?')
                for (auto it = out.rbegin(); it != out.rend() && it->kind != Token::Break; ++it) it->aside = true;
            if (c == u'(' || c == u'[' || c == u'{') {
                push_break(i, QStringLiteral("("));
                opened.push_back(out.size() - 1);
                ++depth;
            } else if (c == u')' || c == u']' || c == u'}') {
                // A remark in brackets between a label and its ":" is left
                // out: "Prijs (incl. verzending): € 15".
                qsizetype k = i + 1;
                while (k < n && t[k].isSpace() && !is_line_break(t[k])) ++k;
                if (!opened.empty() && k < n && t[k] == u':' && opened.back() < out.size() &&
                    out[opened.back()].text == u"(") {
                    out.resize(opened.back());
                } else {
                    push_break(i, QStringLiteral(")"));
                }
                if (!opened.empty()) opened.pop_back();
                if (depth > 0) --depth;
            } else {
                push_break(i);
            }
            if (is_line_break(c)) {
                depth = 0;
                opened.clear();
            }
            ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        const bool prev_free = i == 0 || !t[i - 1].isLetterOrNumber();
        // A sign that touches its digits ("-5"); the minus sign "−" also with a blank ("− 5").
        const bool sign = (c == u'-' || c == u'\u2212') && prev_free &&
                          ((i + 1 < n && is_digit(t[i + 1])) ||
                           (c == u'\u2212' && i + 2 < n && t[i + 1].isSpace() && is_digit(t[i + 2])));
        // A lone leading full stop belongs to its number at the start, after
        // a blank or after a currency sign (".5", "$.99").
        const bool leading_dot = c == u'.' && i + 1 < n && is_digit(t[i + 1]) &&
                                 (i == 0 || t[i - 1].isSpace() || t[i - 1].category() == QChar::Symbol_Currency);
        if (is_digit(c) || sign || leading_dot) {
            const qsizetype s = i;
            QString text;
            if (sign) {
                text += u'-';
                ++i;
                if (t[i].isSpace()) ++i;
            }
            if (leading_dot) {
                text += u'.';
                ++i;
            }
            while (i < n && is_digit(t[i])) text += t[i++];
            while (i + 1 < n && number_mark(t[i]) && is_digit(t[i + 1])) {
                text += t[i++];
                while (i < n && is_digit(t[i])) text += t[i++];
            }
            QChar sign;
            if (const qsizetype f = fraction_at(t, i, &sign); f > 0) {
                text += sign;
                i += f;
            }
            const bool date = day_and_month(t, text, i);
            // "25,-", "25.-" and "25,--": the amount without cents, written as money.
            bool money = false;
            if (i + 1 < n && (t[i] == u',' || t[i] == u'.') && t[i + 1] == u'-' && (i + 2 >= n || !is_digit(t[i + 2]))) {
                i += 2;
                if (i < n && t[i] == u'-') ++i;
                money = true;
            }
            if (i < n && t[i].isLetter()) {
                qsizetype k = i;
                while (k < n && (t[k].isLetterOrNumber() || (is_note_apostrophe(t[k]) && k + 1 < n && t[k + 1].isLetter()))) ++k;
                const QString w = fold_note_word(t.mid(i, k - i));
                if (words.currency.contains(w)) {
                    push(Token::Number, text, s, i);
                    push(Token::Currency, w, i, k);
                } else if (w == u"x") {
                    push(Token::Number, text, s, i);
                    push(Token::Word, w, i, k);
                } else {
                    // Glued to a word: "25cm", "2e" (of "2e hands"), "mp3" is no amount.
                    push(Token::Word, fold_note_word(t.mid(s, k - s)), s, k);
                }
                i = k;
                continue;
            }
            push(Token::Number, text, s, i);
            out.back().money = money;
            out.back().date = date;
            continue;
        }
        if (c.isLetter()) {
            const qsizetype s = i;
            qsizetype k = i;
            while (k < n) {
                if (t[k].isLetterOrNumber()) {
                    ++k;
                } else if ((is_note_apostrophe(t[k]) || t[k] == u'.' || t[k] == u'&') && k + 1 < n && t[k + 1].isLetter()) {
                    ++k;
                } else {
                    break;
                }
            }
            const QString w = fold_note_word(t.mid(s, k - s));
            // The full stop of a known abbreviation ("ca.", "z.g.a.n.", "incl.") ends nothing.
            if (k < n && t[k] == u'.' && words.abbreviations.contains(w)) ++k;
            push(words.currency.contains(w) ? Token::Currency : Token::Word, w, s, k);
            {
                bool inner = false;
                for (qsizetype p = s + 1; p < k && !inner; ++p) inner = t[p].isUpper();
                out.back().capital = t[s].isUpper();
                out.back().name = inner;
            }
            i = k;
            continue;
        }
        if (c.category() == QChar::Symbol_Currency) {
            push(Token::Currency, QString(c), i, i + 1);
            ++i;
            continue;
        }
        if (c == u'-' && i > 0 && t[i - 1].isLetter() && i + 1 < n && t[i + 1].isLetter()) {
            ++i;  // "pre-owned", "Leder-Optik": two words
            continue;
        }
        if (c == u'.') {
            // A full stop followed by a blank or the end closes a sentence:
            // "Mooie vaas. 25 euro", "Brand: Levi's. ophalen in Utrecht", "5.
            // gebruikt". One inside a number belongs to it, and one that ends a
            // known abbreviation was taken with its word.
            if (i + 1 >= n || t[i + 1].isSpace()) push_break(i);
            ++i;
            continue;
        }
        static const QString kSymbols = QStringLiteral(":=%&/+|-\u2013\u2014\u00D7");
        if (kSymbols.contains(c)) {
            QString sym(c);
            if (c == u'\u2013' || c == u'\u2014') sym = QStringLiteral("-");
            if (c == u'\u00D7') {
                push(Token::Word, QStringLiteral("x"), i, i + 1);
            } else {
                push(Token::Symbol, sym, i, i + 1);
            }
            ++i;
            continue;
        }
        ++i;  // quotes, stars, pictures and the like
    }
    push_break(n);
    return out;
}

using Tokens = std::vector<Token>;
// A clause, or part of one, and the languages its note is read in.
struct Span {
    const Token* begin;
    qsizetype size;
    LanguageSet langs = kEveryLanguage;
    const Token& operator[](qsizetype i) const { return begin[i]; }
};

// Every word the forms use, as a number: notes are matched number by number.
// Any number matches the id of "#".
constexpr int kNumberId = 0;
class Vocabulary {
public:
    explicit Vocabulary(int first = 1) : m_next(first) {}
    int find(const Token& t) const {
        if (t.kind == Token::Number) return kNumberId;
        if (t.kind == Token::Break) return -1;
        return m_ids.value(t.text, -1);
    }
    int add(const Token& t) {
        if (const int id = find(t); id >= 0 || t.kind == Token::Break) return id;
        m_ids.insert(t.text, m_next);
        return m_next++;
    }
    int size() const { return m_next; }

private:
    QHash<QString, int> m_ids;
    int m_next;
};

// A number as an option names it: "42", "42.0" and "42,0" are the same
// size, "10.5" and "10,5" too.
QString number_key(const QString& text) {
    QString k = text;
    k.replace(u',', u'.');
    if (k.contains(u'.')) {
        while (k.endsWith(u'0')) k.chop(1);
        if (k.endsWith(u'.')) k.chop(1);
    }
    qsizetype lead = 0;
    while (lead + 1 < k.size() && k[lead] == u'0' && k[lead + 1] != u'.') ++lead;
    return k.mid(lead);
}

// A set of phrases found by their first word, longest first. A phrase is
// found only in a note read in one of its languages.
struct PhraseSet {
    struct Phrase {
        std::vector<int> ids;
        QString value;
        int aspect = -1;
        int option = -1;
        LanguageSet langs = kEveryLanguage;
        // Where an option is written with a number, that number only: a
        // size of 42 is no other number.
        std::vector<QString> numbers;  // per word: the number's key, "" for a word
        bool only_numbers = false;     // every word of the phrase is a number
    };
    std::vector<Phrase> phrases;
    std::vector<std::vector<int>> by_first;  // first word's id -> phrases

    void add(const Tokens& toks, Vocabulary& vocab, const QString& value, LanguageSet langs) {
        std::vector<int> ids;
        for (const Token& t : toks)
            if (t.kind != Token::Break) ids.push_back(vocab.add(t));
        add_ids(std::move(ids), value, langs);
    }
    void add_ids(std::vector<int> ids, const QString& value, LanguageSet langs, int aspect = -1, int option = -1,
                 std::vector<QString> numbers = {}) {
        if (ids.empty() || std::any_of(ids.begin(), ids.end(), [](int id) { return id < 0; })) return;
        const int at = static_cast<int>(phrases.size());
        const auto first = static_cast<size_t>(ids.front());
        const bool only_numbers =
            !numbers.empty() && std::all_of(numbers.begin(), numbers.end(), [](const QString& k) { return !k.isEmpty(); });
        phrases.push_back({std::move(ids), value, aspect, option, langs, std::move(numbers), only_numbers});
        if (by_first.size() <= first) by_first.resize(first + 1);
        auto& list = by_first[first];
        list.push_back(at);
        std::stable_sort(list.begin(), list.end(),
                         [this](int a, int b) { return phrases[a].ids.size() > phrases[b].ids.size(); });
    }
    // Calls f(phrase index, length) for each phrase found at i, longest
    // first, until f returns false.
    template <class F>
    void each(const Span& c, qsizetype i, F f) const {
        if (i >= c.size) return;
        const int first = c[i].id;
        if (first < 0 || static_cast<size_t>(first) >= by_first.size()) return;
        for (int p : by_first[static_cast<size_t>(first)]) {
            const Phrase& ph = phrases[p];
            if (!(ph.langs & c.langs)) continue;
            const std::vector<int>& ids = ph.ids;
            const qsizetype len = static_cast<qsizetype>(ids.size());
            if (i + len > c.size) continue;
            bool ok = true;
            for (qsizetype k = 1; k < len && ok; ++k) ok = ids[k] == c[i + k].id;
            for (size_t k = 0; k < ph.numbers.size() && ok; ++k)
                ok = ph.numbers[k].isEmpty() || ph.numbers[k] == c[i + static_cast<qsizetype>(k)].key;
            if (ok && !f(p, len)) return;
        }
    }
    // The longest phrase at i: its length (0 for none) and index.
    qsizetype longest(const Span& c, qsizetype i, int* which = nullptr) const {
        qsizetype best = 0;
        each(c, i, [&](int p, qsizetype len) {
            best = len;
            if (which) *which = p;
            return false;
        });
        return best;
    }
};

// Phrases found by their words as the note writes them (folded), longest
// first, for words the statement forms do not use.
struct WordPhrases {
    QHash<QString, std::vector<std::pair<QStringList, LanguageSet>>> by_first;

    void add(const Tokens& toks, LanguageSet langs) {
        QStringList words;
        for (const Token& t : toks)
            if (t.kind != Token::Break) words << t.text;
        if (words.isEmpty()) return;
        auto& list = by_first[words.front()];
        list.emplace_back(words, langs);
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    }
    // The length of the longest phrase at i (0 for none).
    qsizetype longest(const Span& c, qsizetype i) const {
        if (i >= c.size || c[i].kind != Token::Word) return 0;
        const auto it = by_first.constFind(c[i].text);
        if (it == by_first.constEnd()) return 0;
        for (const auto& [words, langs] : *it) {
            const auto len = static_cast<qsizetype>(words.size());
            if (!(langs & c.langs) || i + len > c.size) continue;
            bool ok = true;
            for (qsizetype k = 1; k < len && ok; ++k) ok = c[i + k].kind == Token::Word && c[i + k].text == words[k];
            if (ok) return len;
        }
        return 0;
    }
};

// The statement forms of every language compiled once.
struct Lexicon {
    WordSets words;
    PhraseSet price_label, price_head, price_tail, price_each, price_bundle;
    PhraseSet price_asking;    // words that open an asking price anywhere in a clause
    PhraseSet price_replaces;  // "nu", "now": the price replaces those stated before
    PhraseSet cost_verb, subject;
    PhraseSet qty_label, qty_head, qty_unit, qty_tail;
    PhraseSet cond_label, cond_head, cond_value, cond_label_value;
    PhraseSet cond_looks;  // "ziet er nog nieuw uit", "looks new": likens, states nothing
    PhraseSet option_head, option_tail;
    PhraseSet extra_head, extra, extra_after, remark, joiner, shipping, other_price, other_after, pickup, size_label;
    PhraseSet compatible;  // "compatible with", "fits", "passend für": what the item fits
    PhraseSet link;        // "is", "ist", "est": between a label and its value ("Quantité est 4")
    PhraseSet shipping_link, article;  // "£5 for postage", "5 € pour la livraison"
    PhraseSet pickup_at;   // "ophalen in Utrecht", "Abholung bei Berlin"
    // What the words around a statement say of it: a purchase or a time
    // before ("gekocht", "damals"), a correction ("nee", "no wait"; value
    // "weak" for one that corrects only before a value: "no 43", not "no
    // box"), a denial ("nep", "not real") and what leaves it unsure ("denk
    // ik", "I think"). They are no words of the forms: a clause that holds
    // one is no statement form.
    PhraseSet past, correction, denial, qualifier;
    // Words that excuse a slip without giving a value ("sorry", "my bad",
    // "Entschuldigung", "désolé"): before words of their own they give the
    // value before them again ("Brand: Nike sorry Adidas").
    PhraseSet apology;
    // Hedges beside a value (Hedge): an approximation ("bijna", "almost"; the
    // price's "ca", "about" too), a look-alike ("Stil", "look", "faux"), an
    // alternative offered ("eerder", "more like"), a condition of a
    // condition ("only with"; value "denied" for "without", "zonder", which
    // make one only after words that deny the item works); words that only
    // lead in ("well", "nou ja") and what makes "look" a pointer ("look at").
    PhraseSet approximation, likeness, alternative, proviso, filler, pointer_verb, pointer_filler;
    // What the seller wants in exchange, looks for or compares the item
    // with ("ruilen tegen", "looking for", "bigger than"; value "after" for
    // words written after it: "maat 42 gezocht"), and the nouns that take a
    // number of their own ("model 2000", "Baujahr 2015"): no value of the item.
    PhraseSet wanted, number_noun;
    // Units a number measures in ("30 cm", "2 jaar", "3 keer"): no value of a price, count or size.
    PhraseSet measure;
    // Words that deny what follows them ("not", "niet", "nicht", "pas"): a
    // number right after one is no value ("3 available not 2").
    PhraseSet negation;
    // The last parts of compound words that name another cost after its
    // amount ("betaalkosten", "Servicegebühr"), folded, with their languages.
    std::vector<std::pair<QString, LanguageSet>> cost_compounds;
    PhraseSet range_to;  // "20 tot 25", "£10 and £15"
    // Read only where the values of a field are gathered (place_values),
    // by their words: a slip's words ("bedoel ik", "typo", "nope") and the
    // words between a correction and the value it gives ("it's", "'t is").
    WordPhrases slip, restate;
    // The names of aspects' families ("kleur", "colour", "marke"), where a
    // note without punctuation opens a statement (statement_labels).
    WordPhrases aspect_label;
    Vocabulary vocab;
    QSet<int> lookalike_before, lookalike_after;
    int known = 0;  // ids below it are words of the forms
    // The words the tables give a role beyond leading in: every word of an
    // entry other than fillers and corrections ("oh" of "oh nee" is none:
    // "oh no 43" only leads in to the correction; "sorry" is one).
    QSet<int> role_words;

    // The tokens with their ids.
    void intern(Tokens& toks) const {
        for (Token& t : toks) t.id = vocab.find(t);
    }

    Lexicon() {
        using enum NoteRole;
        const NoteWords& all = note_words();
        words.abbreviations = all.abbreviations();
        for (const NoteEntry& e : all.entries()) {
            const QString w = fold_note_word(e.text);
            if (e.role == Currency) words.currency.insert(w);
            else if (e.role == ClauseBreak) words.clause_breaks.insert(w);
        }
        for (const NoteEntry& e : all.entries()) {
            if (e.role == Slip || e.role == Restate) {
                (e.role == Slip ? slip : restate).add(tokenize(e.text, words), e.languages);
                continue;
            }
            // Hedges are no words of the forms: read after them, below.
            if (e.role == Approximation || e.role == Alternative || e.role == Proviso || e.role == Filler) continue;
            if (e.role == CostCompound) {
                cost_compounds.emplace_back(fold_note_word(e.text), e.languages);
                continue;
            }
            // "#" stands for any number.
            const Tokens toks = tokenize(QString(e.text).replace(u'#', u'0'), words);
            if (e.role == LookalikeBefore || e.role == LookalikeAfter) {
                for (const Token& t : toks)
                    if (t.kind != Token::Break) (e.role == LookalikeBefore ? lookalike_before : lookalike_after).insert(vocab.add(t));
                continue;
            }
            if (!is_statement_role_field(e.field)) {
                if (e.field == u"size" && e.role == Label) size_label.add(toks, vocab, {}, e.languages);
                else if (e.role == Label) aspect_label.add(toks, e.languages);
                continue;
            }
            for (const Token& t : toks) vocab.add(t);
            if (e.role == Link) link.add(toks, vocab, e.value, e.languages);
            PhraseSet* set = target(e.field, e.role);
            if (!set) continue;
            // Shipping is also a remark of its own: "incl. verzending".
            if (set == &shipping) extra.add(toks, vocab, e.value, e.languages);
            set->add(toks, vocab, e.value, e.languages);
        }
        known = vocab.size();
        for (const NoteEntry& e : all.entries()) {
            PhraseSet* set = nullptr;
            switch (e.role) {
            case Past: set = &past; break;
            case Correction: set = &correction; break;
            case Apology: set = &apology; break;
            case Denial: set = &denial; break;
            case Qualifier: set = &qualifier; break;
            case Approximation: case Approx: set = &approximation; break;
            case LookalikeBefore: case LookalikeAfter: set = &likeness; break;
            case Alternative: set = &alternative; break;
            case Proviso: set = &proviso; break;
            case Filler: set = &filler; break;
            case PointerVerb: set = &pointer_verb; break;
            case PointerFiller: set = &pointer_filler; break;
            case Wanted: case Compared: set = &wanted; break;
            case NumberNoun: set = &number_noun; break;
            case Measure: set = &measure; break;
            case RangeTo: set = &range_to; break;
            case Negation: set = &negation; break;
            default: break;
            }
            if (!set) continue;
            const Tokens toks = tokenize(e.text, words);
            for (const Token& t : toks) vocab.add(t);
            set->add(toks, vocab, e.value, e.languages);
        }
        for (const NoteEntry& e : all.entries()) {
            if (e.role == Correction || e.role == Filler || e.role == Slip || e.role == Restate) continue;
            for (const Token& t : tokenize(QString(e.text).replace(u'#', u'0'), words))
                if (const int id = vocab.find(t); id > kNumberId) role_words.insert(id);
        }
    }

    PhraseSet* target(const QString& field, NoteRole role) {
        using enum NoteRole;
        if (field == u"price") {
            switch (role) {
            case Label: return &price_label;
            case Head: case Approx: case Link: return &price_head;
            case Tail: return &price_tail;
            case Each: return &price_each;
            case Bundle: return &price_bundle;
            case Asking: return &price_asking;
            case Replaces: return &price_replaces;
            case CostVerb: return &cost_verb;
            default: return nullptr;
            }
        }
        if (field == u"quantity") {
            switch (role) {
            case Label: return &qty_label;
            case Head: return &qty_head;
            case Unit: return &qty_unit;
            case Tail: return &qty_tail;
            default: return nullptr;
            }
        }
        if (field == u"condition") {
            switch (role) {
            case Label: return &cond_label;
            case Head: return &cond_head;
            case Value: return &cond_value;
            case LabelValue: return &cond_label_value;
            case Looks: return &cond_looks;
            default: return nullptr;
            }
        }
        if (field == u"option") return role == Head ? &option_head : role == Tail ? &option_tail : nullptr;
        switch (role) {
        case ExtraHead: return &extra_head;
        case Extra: return &extra;
        case ExtraAfter: return &extra_after;
        case Remark: return &remark;
        case Joiner: return &joiner;
        case Shipping: return &shipping;
        case OtherPrice: return &other_price;
        case OtherAfter: return &other_after;
        case Pickup: return &pickup;
        case Compatible: return &compatible;
        case ShippingLink: return &shipping_link;
        case Article: return &article;
        case PickupAt: return &pickup_at;
        case Subject: return &subject;
        default: return nullptr;
        }
    }
};

const Lexicon& lexicon() {
    static const Lexicon l;
    return l;
}

// ---- one clause ----------------------------------------------------------------------------

// NewWord: a condition stated by one word of new ("nieuw", "neu"), which
// right before or after an amount names the price when new ("nieuw 80 euro").
// Remark: words that state nothing; Shipping: a remark that names shipping
// ("verzending mogelijk"), after which an amount is its cost; OtherPrice: "was
// £60", "nieuwprijs 89"; Size: "maat 42".
// ShippingRemark: shipping with words after it ("verzending mogelijk",
// "livraison offerte"), whose cost only an amount after it can be.
enum class Piece : quint8 { None, Price, Quantity, Condition, NewWord, Other, Remark, Shipping, ShippingRemark, OtherPrice, Size };
constexpr int kPieces = 11;

struct Stated {
    Piece field = Piece::None;  // Price, Quantity, Condition or Other (an option)
    QString value;
    Tier tier = Tier::Direct;
    int aspect = -1;
    int option = -1;
    // A price per piece ("€ 7,50 per stuk", "je 10 €") or for all the pieces
    // ("samen € 80"): beside another offer it is part of a price list.
    bool listed = false;
    // A price that replaces those stated before it ("nu 25 euro"); one that
    // yields is replaced by a later one in turn ("new price £120, selling
    // for £40": the price when new).
    bool replaces = false;
    bool yields = false;
    // An amount alone ("€ 6,95", "kost 6,95"): what it is the clause before
    // may say ("Verzenden via PostNL, € 6,95").
    bool bare = false;
    // A price written with a currency ("€ 25", "25,-").
    bool currency = false;
    // A price read only because a replacing word stands before it ("nu 25",
    // "Now: 30"): without a currency it may be a count as well ("nu nog 2",
    // "now only 2"). `count_head`: a word before it opens a count ("nog",
    // "noch"); `separated`: written as a label, with ":" ("Nu: 25").
    bool by_replacing_word = false;
    bool count_head = false;
    bool separated = false;
    // A price after a replacing word that follows another price ("was 40
    // nu 30", "avant 60€ maintenant 45"): it takes that price's place.
    bool after_other_price = false;
    // The clause of the note it is stated in, and its words there (none
    // for a value a correction puts in place).
    int clause = -1;
    const Token* from = nullptr;
    const Token* to = nullptr;
};

struct Found {
    qsizetype end;
    Piece kind;
    Stated said;          // field None: a remark
    bool headed = false;  // a price after words of its own ("voor £25", "is €5")
};

bool is_symbol(const Token& t, const char16_t* any) {
    if (t.kind != Token::Symbol) return false;
    for (const char16_t* p = any; *p; ++p)
        if (t.text.front() == QChar(*p)) return true;
    return false;
}

// Whole number of one group, never joined to the next: the quantity a label claims.
std::optional<int> whole_count(const Token& t) {
    if (t.kind != Token::Number) return std::nullopt;
    const auto v = read_price(t.text);
    if (!v || *v < 0 || *v > 9999 || *v != std::floor(*v)) return std::nullopt;
    return static_cast<int>(*v);
}

// Digits only, `min` to `max` of them.
bool digit_group(const QString& s, int min, int max) {
    if (s.size() < min || s.size() > max) return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

class ClauseParser {
public:
    // `named_aspect`: the aspect whose name the clause follows ("Shoe size:
    // 42 worn twice"): a number that is one of its options may open it.
    ClauseParser(const Lexicon& lex, const PhraseSet* options, Span c, int named_aspect = -1)
        : L(lex), m_options(options), t(c), m_named_aspect(named_aspect) {
        m_failed.assign(static_cast<size_t>((t.size + 1) * kPieces * 2), 0);
    }

    bool parse(std::vector<Stated>& said) { return step(0, Piece::None, true, said); }

private:
    const Lexicon& L;
    const PhraseSet* m_options;
    Span t;
    int m_named_aspect;
    std::vector<quint8> m_failed;

    bool step(qsizetype i, Piece prev, bool at_start, std::vector<Stated>& said) {
        if (i == t.size) return true;
        const size_t key = static_cast<size_t>((i * kPieces + static_cast<int>(prev)) * 2 + (at_start ? 1 : 0));
        if (m_failed[key]) return false;
        bool ok = false;
        // A joiner keeps what shipping names: "Verzending mogelijk - € 6,95" is its cost.
        const bool shipping = prev == Piece::Shipping || prev == Piece::ShippingRemark;
        L.joiner.each(t, i, [&](int, qsizetype len) {
            ok = step(i + len, shipping ? prev : Piece::None, at_start, said);
            return !ok;
        });
        if (!ok) {
            std::vector<Found> found;
            pieces(i, at_start, prev == Piece::None, found);
            // The longest reading first: "€5 shipping" is a remark, not a
            // price and then a word.
            std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.end > b.end; });
            for (const Found& f : found) {
                // "nieuw 80 euro" may be the price when new, "€80 new" too: a
                // word of new and a price stand apart only with a joiner between.
                if ((prev == Piece::NewWord && f.kind == Piece::Price) ||
                    (prev == Piece::Price && f.kind == Piece::NewWord))
                    continue;
                // After a remark the words before an amount tie it to the
                // remark ("verzenden voor €5", "postage is £5"), and after
                // shipping any amount is its cost ("verzending mogelijk € 5").
                if (f.kind == Piece::Price &&
                    ((prev == Piece::Remark && f.headed) || prev == Piece::Shipping || prev == Piece::ShippingRemark))
                    continue;
                // A price right before a shipping word is that shipping's
                // cost, as one right after it is: "only £3.50 postage".
                if (prev == Piece::Price && f.kind == Piece::Shipping) continue;
                const size_t mark = said.size();
                if (f.said.field != Piece::None) {
                    said.push_back(f.said);
                    said.back().from = t.begin + i;
                    said.back().to = t.begin + f.end;
                }
                if (step(f.end, f.kind, false, said)) {
                    ok = true;
                    break;
                }
                said.resize(mark);
            }
        }
        if (!ok) m_failed[key] = 1;
        return ok;
    }

    qsizetype skip_heads(const PhraseSet& heads, qsizetype p) const {
        for (qsizetype len; (len = heads.longest(t, p)) > 0;) p += len;
        return p;
    }

    // Calls f(q) at p and after each head that follows: a value may itself
    // begin with a head's word ("is stuk").
    template <class F>
    void after_heads(const PhraseSet& heads, qsizetype p, F f) const {
        for (qsizetype len;; p += len) {
            f(p);
            if ((len = heads.longest(t, p)) == 0) return;
        }
    }

    bool separator_at(qsizetype p) const { return p < t.size && is_symbol(t[p], u":=-"); }

    // A word of the forms (not one of the seller's own words).
    bool form_word(qsizetype p) const { return p < t.size && t[p].id >= 0 && t[p].id < L.known && t[p].id != kNumberId; }

    // `fresh`: the piece opens its clause or follows a joiner. Only there
    // may a condition or an option have words before it ("is nieuw", "100%
    // katoen"): after another piece they would be about that one ("de doos
    // is nieuw").
    void pieces(qsizetype i, bool at_start, bool fresh, std::vector<Found>& out) const {
        condition(i, at_start, fresh, out);
        price(i, at_start, out);
        quantity(i, at_start, out);
        remark(i, out);
        option(i, fresh, out);
    }

    // ---- price ----
    // The amount at p: an optional currency, a number (blank-grouped
    // thousands joined: "1 250"), an optional currency, and cents after a
    // currency that follows a whole number ("12€50", "12 euros 50").
    struct Amount {
        qsizetype end;
        double value;
        bool currency;
    };
    // True when the currency sign at p belongs to the number after it: glued
    // to it and apart from the number before ("1965 €12" is 12, not 1965.12;
    // "12€50" and "12 € 50" are euros and cents).
    bool sign_of_next(qsizetype p) const {
        return p > 0 && p + 1 < t.size && t[p].kind == Token::Currency && t[p].end - t[p].start == 1 &&
               !t[p].text.front().isLetter() && t[p + 1].kind == Token::Number && t[p + 1].start == t[p].end &&
               t[p].start > t[p - 1].end;
    }

    std::optional<Amount> amount(qsizetype p, bool need_currency) const {
        bool currency = false;
        if (p < t.size && t[p].kind == Token::Currency) {
            currency = true;
            ++p;
        }
        if (p >= t.size || t[p].kind != Token::Number) return std::nullopt;
        QString text = t[p].text;
        currency = currency || t[p].money;
        const bool money = t[p].money;
        ++p;
        if (digit_group(text, 1, 3)) {
            while (p < t.size && t[p].kind == Token::Number && t[p].gap_before) {
                const QString& g = t[p].text;
                const bool last = g.size() > 3 && (g[3] == u',' || g[3] == u'.') && digit_group(g.mid(4), 1, 2);
                if (!digit_group(g, 3, 3) && !(last && digit_group(g.left(3), 3, 3))) break;
                text += u' ' + g;
                ++p;
                if (last) break;
            }
        }
        if (p < t.size && t[p].kind == Token::Currency && !sign_of_next(p)) {
            currency = true;
            ++p;
            if (!money && digit_group(text, 1, 6) && cents_at(p)) {
                text += u'.' + t[p].text;
                ++p;
            }
        }
        if (need_currency && !currency) return std::nullopt;
        const auto v = read_price(text);
        if (!v) return std::nullopt;
        const auto price = listing_price(*v);
        if (!price) return std::nullopt;
        return Amount{p, *price, currency};
    }

    // Two digits after an amount's currency are its cents, unless they are
    // an amount, a count or a price of their own ("25 € 30 €", "20 euro 10
    // stuks").
    bool cents_at(qsizetype p) const {
        if (p >= t.size || t[p].kind != Token::Number || !digit_group(t[p].text, 2, 2)) return false;
        const qsizetype q = p + 1;
        if (q >= t.size) return true;
        if (t[q].kind == Token::Currency || t[q].kind == Token::Number) return false;
        return L.qty_unit.longest(t, q) == 0 && L.qty_tail.longest(t, q) == 0;
    }

    void price_from(qsizetype p, bool labelled, Tier tier, const Stated& kind, std::vector<Found>& out) const {
        after_heads(L.price_head, p, [&](qsizetype q) { price_at(q, labelled, q > p, tier, kind, out); });
    }

    void price_at(qsizetype p, bool labelled, bool after_head, Tier tier, const Stated& kind,
                  std::vector<Found>& out) const {
        if (after_head && separator_at(p) && t[p].text == u":") ++p;  // "Nu: € 25"
        // "elk 35 euro", "je 10 €", "samen € 80": a price per piece or for all.
        const qsizetype each = std::max(L.price_each.longest(t, p), L.price_bundle.longest(t, p));
        const auto a = amount(p + each, !labelled);
        if (!a) return;
        Stated said = kind;
        said.field = Piece::Price;
        said.value = QString::number(a->value, 'f', 2);
        said.tier = tier;
        said.listed = each > 0;
        said.bare = said.bare && !after_head && each == 0;
        said.currency = a->currency;
        const bool headed = after_head || each > 0;
        std::vector<Found> ends{{a->end, Piece::Price, said, headed}};
        for (qsizetype q = a->end;;) {
            const qsizetype tail = L.price_tail.longest(t, q);
            const qsizetype per = std::max(L.price_each.longest(t, q), L.price_bundle.longest(t, q));
            if (tail == 0 && per == 0) break;
            q += std::max(tail, per);
            said.listed = said.listed || per > tail;
            said.bare = false;
            ends.push_back({q, Piece::Price, said, headed});
        }
        for (auto it = ends.rbegin(); it != ends.rend(); ++it) out.push_back(*it);
    }

    void price(qsizetype i, bool at_start, std::vector<Found>& out) const {
        // A clause that is only an amount with cents is a price: "12,50".
        if (i == 0 && t.size == 1 && t[0].kind == Token::Number && !t[0].date) {
            static const QRegularExpression cents(QStringLiteral(R"(^\d{1,5}[.,]\d\d$)"));
            if (cents.match(t[0].text).hasMatch())
                if (const auto v = read_price(t[0].text); v && listing_price(*v)) {
                    Stated said{Piece::Price, QString::number(*listing_price(*v), 'f', 2), Tier::Direct};
                    said.bare = true;
                    out.push_back({1, Piece::Price, said});
                }
        }
        // "nu 25 euro", "now £30", "Nieuwe prijs: € 30": the price replaces
        // those stated before it.
        Stated kind;
        for (qsizetype q = i; q < t.size && t[q].kind == Token::Word && !kind.replaces; ++q) {
            int replaces = -1;
            const qsizetype len = L.price_replaces.longest(t, q, &replaces);
            if (len == 0) continue;
            kind.replaces = true;
            kind.yields = L.price_replaces.phrases[replaces].value == u"yields";
            // Like a label it needs no currency: "Price: 40\nNow 30", "nu: 25";
            // what the number is then, the note as a whole tells (one_value).
            if (q == i) {
                const bool sep = separator_at(i + len);
                Stated by_word = kind;
                by_word.by_replacing_word = true;
                by_word.separated = sep;
                for (qsizetype w = i; w < i + len && !by_word.count_head; ++w) by_word.count_head = L.qty_head.longest(t, w) > 0;
                price_from(sep ? i + len + 1 : i + len, true, sep && at_start ? Tier::Explicit : Tier::Direct, by_word, out);
            }
        }
        L.price_label.each(t, i, [&](int, qsizetype len) {
            const qsizetype p = i + len;
            const bool sep = separator_at(p);
            price_from(sep ? p + 1 : p, true, sep && at_start ? Tier::Explicit : Tier::Direct, kind, out);
            return true;
        });
        // A cost verb states the price where the item is its subject or it
        // has none: "kost 25 euro", "het kost 25 euro", "it costs £25". What
        // else costs ("verzending kost 6,95") is no price.
        if (i == 0) {
            const qsizetype subject = L.subject.longest(t, 0);
            L.cost_verb.each(t, subject, [&](int, qsizetype len) {
                Stated costs = kind;
                costs.bare = subject == 0;
                price_from(subject + len, true, Tier::Direct, costs, out);
                return true;
            });
        }
        Stated plain = kind;
        plain.bare = i == 0 && !kind.replaces;
        price_from(i, false, Tier::Direct, plain, out);
    }

    // ---- quantity ----
    void quantity_from(qsizetype p, bool need_tail, Tier tier, std::vector<Found>& out) const {
        if (p >= t.size) return;
        const auto n = whole_count(t[p]);
        if (!n) return;
        const Stated said{Piece::Quantity, QString::number(*n), tier};
        ++p;
        std::vector<qsizetype> ends;
        if (!need_tail) ends.push_back(p);
        const qsizetype unit = L.qty_unit.longest(t, p);
        if (unit > 0 && !need_tail) ends.push_back(p + unit);
        for (qsizetype from : {p, p + unit}) {
            if (const qsizetype tail = L.qty_tail.longest(t, from); tail > 0) ends.push_back(from + tail);
        }
        std::sort(ends.begin(), ends.end(), std::greater<>());
        ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
        for (qsizetype e : ends) out.push_back({e, Piece::Quantity, said});
    }

    void quantity(qsizetype i, bool at_start, std::vector<Found>& out) const {
        L.qty_label.each(t, i, [&](int, qsizetype len) {
            qsizetype p = i + len;
            const bool sep = separator_at(p);
            if (sep) ++p;
            p += L.link.longest(t, p);
            quantity_from(p, false, sep && at_start ? Tier::Explicit : Tier::Direct, out);
            return true;
        });
        after_heads(L.qty_head, i, [&](qsizetype p) { quantity_from(p, true, Tier::Direct, out); });
    }

    // ---- condition ----
    void condition(qsizetype i, bool at_start, bool fresh, std::vector<Found>& out) const {
        auto value_at = [&](qsizetype from, bool labelled, Tier tier) {
            after_heads(L.cond_head, from, [&](qsizetype p) {
                if (p > from && !fresh && !labelled) return;
                auto take = [&](const PhraseSet& set) {
                    set.each(t, p, [&](int phrase, qsizetype len) {
                        const QString& value = set.phrases[phrase].value;
                        const Piece kind = len == 1 && p == from && value == u"New" ? Piece::NewWord : Piece::Condition;
                        out.push_back({p + len, kind, {Piece::Condition, value, tier}});
                        return true;
                    });
                };
                take(L.cond_value);
                if (labelled) take(L.cond_label_value);
            });
        };
        // A phrase that begins with a label's word is read whole first: "état
        // neuf" is like new, "État : neuf" new.
        value_at(i, false, Tier::Direct);
        L.cond_label.each(t, i, [&](int, qsizetype len) {
            const qsizetype p = i + len;
            const bool sep = separator_at(p);
            value_at(sep ? p + 1 : p, true, sep && at_start ? Tier::Explicit : Tier::Direct);
            return true;
        });
    }

    // ---- an aspect's option ----
    void option(qsizetype i, bool fresh, std::vector<Found>& out) const {
        if (!m_options) return;
        after_heads(L.option_head, i, [&](qsizetype p) {
            if (p > i && !fresh) return;
            m_options->each(t, p, [&](int phrase, qsizetype len) {
                const auto& ph = m_options->phrases[phrase];
                // An option that is a number ("42") is that size only where it
                // stands alone or right after the aspect's name: elsewhere a
                // number is a count, a range's end or an amount's cents.
                if (ph.only_numbers && !(p == 0 && (len == t.size || ph.aspect == m_named_aspect))) return true;
                Stated said{Piece::Other, ph.value, Tier::Direct, ph.aspect, ph.option};
                const qsizetype e = p + len;
                if (const qsizetype tail = L.option_tail.longest(t, e); tail > 0) out.push_back({e + tail, Piece::Other, said});
                out.push_back({e, Piece::Other, said});
                return true;
            });
        });
    }

    // ---- remarks that state nothing ----
    void remark(qsizetype i, std::vector<Found>& out) const {
        auto found = [&](qsizetype end, Piece kind) { out.push_back({end, kind, {}}); };
        L.remark.each(t, i, [&](int, qsizetype len) {
            found(i + len, Piece::Remark);
            return true;
        });
        // The cost of shipping is no price: "+ P&P £3.50", "verzending: € 6,95",
        // "5 € de port", "£3 postage", "only £3.50 postage", "£5 for postage",
        // "5 € pour la livraison".
        const qsizetype h = skip_heads(L.extra_head, i);
        L.shipping.each(t, h, [&](int, qsizetype len) {
            qsizetype q = h + len;
            if (separator_at(q)) ++q;
            if (const auto a = amount(q, true)) found(a->end, Piece::Remark);
            return true;
        });
        for (const qsizetype from : {h, skip_heads(L.price_head, i)}) {
            const auto a = amount(from, true);
            if (!a) continue;
            qsizetype q = a->end;
            if (const qsizetype link = L.shipping_link.longest(t, q); link > 0) q += link + L.article.longest(t, q + link);
            L.shipping.each(t, q, [&](int, qsizetype len) {
                found(q + len, Piece::Remark);
                return true;
            });
        }
        // Another price is no price: "was £60", "nieuwprijs € 189", "RRP £89.99".
        L.other_price.each(t, i, [&](int, qsizetype len) {
            qsizetype q = i + len;
            if (separator_at(q)) ++q;
            if (const auto a = amount(q, false)) found(a->end, Piece::OtherPrice);
            return true;
        });
        // Where to pick it up: "ophalen in Utrecht", "Abholung in 10115 Berlin".
        L.pickup.each(t, i, [&](int, qsizetype len) {
            const qsizetype q = i + len;
            found(q, Piece::Remark);
            if (t.size - q <= 5 && L.pickup_at.longest(t, q) > 0) found(t.size, Piece::Remark);
            return true;
        });
        // A size where the category has none: "maat 40", "size 12", "pointure
        // 39"; never a word of a statement after it ("maat als nieuw").
        L.size_label.each(t, i, [&](int, qsizetype len) {
            qsizetype q = i + len;
            if (separator_at(q)) ++q;
            if (q < t.size && (t[q].kind == Token::Number || (t[q].kind == Token::Word && !form_word(q))))
                found(q + 1, Piece::Size);
            return true;
        });
        // "met doos", "incl. verzending", "zonder originele doos", "livraison
        // offerte"; shipping alone ("£15 + P&P", "verzending mogelijk").
        const qsizetype p = h;
        L.extra.each(t, p, [&](int, qsizetype len) {
            const qsizetype e = p + len;
            const bool shipping = p == i && L.shipping.longest(t, p) == len;
            if (const qsizetype after = L.extra_after.longest(t, e); after > 0)
                found(e + after, shipping ? Piece::ShippingRemark : Piece::Remark);
            if (p > i || shipping) found(e, shipping ? Piece::Shipping : Piece::Remark);
            return true;
        });
    }
};

// ---- what the clauses state together -------------------------------------------------------------

// One condition of several: parts wins (a broken item is sold for parts, new
// or not), then refurbished, then like new ("als nieuw, nooit gebruikt",
// "used, like new"); new and used at once say nothing.
QString combined_condition(const QSet<QString>& labels) {
    if (labels.isEmpty()) return {};
    for (const char* l : {"For parts or not working", "Seller refurbished", "Like New"})
        if (labels.contains(QString::fromLatin1(l))) return QString::fromLatin1(l);
    if (labels.contains("New") && labels.contains("Used")) return {};
    return *labels.begin();
}

// One value for a field from its statements in the note's order, labelled
// or not alike: two different values state none, unless the later one
// replaces the earlier ("Prijs: 30 euro\nnu 25 euro", "prijs 25 euro, nee 30
// euro"); one that yields ("new price £120") is replaced by any later one. A
// number without a currency read only because a replacing word stands before
// it is a price only where it replaces one written without a currency too
// ("Price: 40\nNow 30"), is written as a label ("Nu: 25") or takes the
// place of another price the note names before it ("was 40 nu 30",
// "avant 60€ maintenant 45"), and no word before it opens a count: "prijs
// 30 euro, nu nog 2", "prix 30 €, maintenant 2" and "£30 each. now only 2"
// may name what is left, so they state no price at all.
Reading one_value(const std::vector<Stated>& said, Piece field, const Stated** which = nullptr) {
    const Stated* current = nullptr;
    Tier tier = Tier::None;
    bool clash = false;
    QStringList doubted;
    for (const Stated& s : said) {
        if (s.field != field) continue;
        const bool in_price_place = current ? !current->currency : (s.separated || s.after_other_price);
        if (s.by_replacing_word && !s.currency && (s.count_head || !in_price_place)) {
            doubted << s.value;
            continue;
        }
        if (current && s.value == current->value) {
            tier = std::max(tier, s.tier);
            continue;
        }
        if (current && !s.replaces && !current->yields) {
            clash = true;
            continue;
        }
        current = &s;
        tier = s.tier;
        clash = false;
    }
    if (!current || clash) return {};
    if (std::any_of(doubted.begin(), doubted.end(), [&](const QString& v) { return v != current->value; })) return {};
    if (which) *which = current;
    return {current->value, tier};
}

// True when no condition the note names is another condition than the one
// it states, as the statements combine them (one_condition): "Neu, aber
// defekt" is for parts; a like-new phrase beside new or used is none
// ("Gebruikt, maar ziet er nog nieuw uit"), new beside used is ("Nieuw. Wel
// wat gebruikssporen").
bool conditions_agree(const QString& stated, const QSet<QString>& named) {
    QSet<QString> labels = named;
    labels.insert(stated);
    if (stated == u"New" || stated == u"Used") labels.remove(QStringLiteral("Like New"));
    return combined_condition(labels) == stated;
}

// The condition of the statements: a correction replaces those before it
// ("nieuw, nee gebruikt"); the rest combine.
Reading one_condition(const std::vector<Stated>& said) {
    size_t from = 0;
    for (size_t k = 0; k < said.size(); ++k)
        if (said[k].field == Piece::Condition && said[k].replaces) from = k;
    QSet<QString> labels;
    for (size_t k = from; k < said.size(); ++k)
        if (said[k].field == Piece::Condition) labels.insert(said[k].value);
    const QString v = combined_condition(labels);
    if (v.isEmpty()) return {};
    Tier tier = Tier::None;
    for (size_t k = from; k < said.size(); ++k)
        if (said[k].field == Piece::Condition && said[k].value == v) tier = std::max(tier, said[k].tier);
    return {v, tier};
}

// True when the word at p is an interjection: a word no table gives a role
// ("oh", "ah", "ugh", "oei", "ach"), or one only a filler or a correction
// holds ("oh" of "oh nee"). It says nothing of any value; an apology is no
// interjection ("désolé je voulais dire 25" gives a value again, below).
bool interjection_at(const Lexicon& L, const Span& c, qsizetype p) {
    if (p >= c.size || c[p].kind != Token::Word) return false;
    const int id = c[p].id;
    return id < 0 || (id < L.vocab.size() && !L.role_words.contains(id));
}

// Where a correction opens a clause after the words that only lead in to
// it: fillers and at most two interjections ("oh no 43", "well, no", "ach
// nein 43"); 0 for one that opens it, -1 for none.
qsizetype correction_after_lead_in(const Lexicon& L, const Span& c) {
    int interjections = 0;
    for (qsizetype p = 0, len = 0; p < c.size; p += len) {
        if (L.correction.longest(c, p) > 0) return p;
        len = L.filler.longest(c, p);
        if (len == 0 && interjection_at(L, c, p) && ++interjections <= 2) len = 1;
        if (len == 0) return -1;
    }
    return -1;
}

// A clause of a note.
struct Clause {
    Span span;   // without the correction's words that open it
    Span whole;  // as written
    bool aside = false;  // in brackets, or a question
    // Opened by a correction: 2 for one that takes back what comes before
    // it ("nee", "no wait", "ich meine", "pardon"), 1 for one that does so
    // only before a value ("no 43", "non, d'occasion"; not "no box").
    int corrects = 0;
};

// Where an apology inside a clause opens a clause of its own: it ends the
// words before it, as a comma before it would ("Brand: Nike sorry Adidas"
// reads as "Brand: Nike, sorry Adidas"). An apology that opens a correction
// is the correction's ("sorry ik bedoel 25"). True at each token a clause
// starts at.
std::vector<bool> apology_cuts(const Lexicon& L, const Tokens& toks, LanguageSet langs) {
    const qsizetype n = static_cast<qsizetype>(toks.size());
    std::vector<bool> cut(static_cast<size_t>(n), false);
    for (qsizetype i = 0; i < n;) {
        const Span rest{toks.data() + i, n - i, langs};
        if (toks[i].kind != Token::Word) {
            ++i;
            continue;
        }
        if (const qsizetype len = L.correction.longest(rest, 0); len > 0) {
            i += len;
            continue;
        }
        const qsizetype len = L.apology.longest(rest, 0);
        if (len == 0) {
            ++i;
            continue;
        }
        cut[static_cast<size_t>(i)] = true;
        i += len;
    }
    return cut;
}

// The clauses of a token list: split at breaks, at the words that start a
// new clause ("maar", "but"), before an apology (apology_cuts) and before a
// correction that takes back what comes before it ("prijs 25 euro nee 30 euro").
std::vector<Clause> clauses_of(const Lexicon& L, const Tokens& toks, LanguageSet langs) {
    std::vector<Clause> out;
    const qsizetype n = static_cast<qsizetype>(toks.size());
    const std::vector<bool> apology = apology_cuts(L, toks, langs);
    // A correction that takes back what comes before it, or any correction
    // right after an interjection ("Size 42 oh no 43": the "oh" makes the
    // "no" one; the "oh" stays behind, saying nothing).
    auto strong_correction = [&](qsizetype i) {
        int which = -1;
        const Span rest{toks.data() + i, n - i, langs};
        const qsizetype len = L.correction.longest(rest, 0, &which);
        if (len == 0) return false;
        if (L.correction.phrases[which].value.isEmpty()) return true;
        return i > 0 && toks[i - 1].kind == Token::Word && !toks[i - 1].capital &&
               interjection_at(L, Span{toks.data() + i - 1, n - i + 1, langs}, 0) && i + len < n &&
               toks[i + len].kind != Token::Break;
    };
    auto close = [&](qsizetype from, qsizetype to) {
        if (to <= from) return;
        Clause c;
        c.whole = {toks.data() + from, to - from, langs};
        c.span = c.whole;
        c.aside = toks[from].aside;
        int which = -1;
        if (const qsizetype at = correction_after_lead_in(L, c.whole); at >= 0) {
            const qsizetype end = at + L.correction.longest(c.whole, at, &which);
            c.corrects = L.correction.phrases[which].value.isEmpty() ? 2 : 1;
            c.span = {toks.data() + from + end, to - from - end, langs};
        }
        out.push_back(c);
    };
    qsizetype start = 0;
    qsizetype opening = 0;  // where the words of a correction that opens the clause end
    for (qsizetype i = 0; i <= n; ++i) {
        const bool cut = i == n || toks[i].kind == Token::Break ||
                         (toks[i].kind == Token::Word && L.words.clause_breaks.contains(toks[i].text));
        if (cut) {
            close(start, i);
            start = opening = i + 1;
        } else if (apology[static_cast<size_t>(i)] && i > start) {
            close(start, i);
            start = opening = i;
        } else if (i >= opening && toks[i].kind == Token::Word && strong_correction(i)) {
            // Words that only lead in stay with the correction: "oh no wait 43".
            if (correction_after_lead_in(L, Span{toks.data() + start, n - start, langs}) == i - start) {
                opening = i + L.correction.longest(Span{toks.data() + i, n - i, langs}, 0);
                continue;
            }
            if (i > start) close(start, i);
            start = i;
            opening = i + L.correction.longest(Span{toks.data() + i, n - i, langs}, 0);
        }
    }
    return out;
}

// ---- hedges beside a value ------------------------------------------------------------------------

const QString& for_parts() {
    static const QString kForParts = QStringLiteral("For parts or not working");
    return kForParts;
}

// True when the words of a value deny the item works ("doesn't work", "werkt
// niet", "ne fonctionne pas"): a "without" after them is a condition of its
// working ("doesn't work without the charger"), where after "kapot" it is
// an accessory left out ("kapot, zonder doos").
bool denies_working(const Token* from, const Token* to) {
    for (const Token* k = from; k && k < to; ++k)
        if (k->kind == Token::Word && is_negation_word(k->text)) return true;
    return false;
}

// The hedge a phrase at p names (Hedge bits, 0 for none) and its length. A
// hedge that opens a condition of its own ("like new", "bijna nieuw") is that
// condition, and "look" before a pointer's word a pointer ("look at the photos").
quint8 hedge_at(const Lexicon& L, const Span& c, qsizetype p, qsizetype* len) {
    *len = 0;
    if (p >= c.size || L.cond_value.longest(c, p) > 0) return 0;
    quint8 out = 0;
    auto take = [&](const PhraseSet& set, quint8 bit) {
        int which = -1;
        const qsizetype l = set.longest(c, p, &which);
        if (l == 0) return;
        if (&set == &L.proviso && set.phrases[which].value == u"denied") bit = kProvisoAfterDenial;
        if (&set == &L.likeness && L.pointer_verb.longest(c, p) > 0 && p + l < c.size && L.pointer_filler.longest(c, p + l) > 0)
            return;
        out |= bit;
        *len = std::max(*len, l);
    };
    take(L.approximation, kApproximates);
    take(L.likeness, kLikens);
    take(L.alternative, kOffersOther);
    take(L.proviso, kProviso);
    return out;
}

// The length of the words that only lead in at p: fillers ("well", "nou ja",
// "äh") and weak corrections ("actually", "eigenlijk").
qsizetype lead_in_at(const Lexicon& L, const Span& c, qsizetype p) {
    if (const qsizetype len = L.filler.longest(c, p)) return len;
    int which = -1;
    const qsizetype len = L.correction.longest(c, p, &which);
    return len > 0 && !L.correction.phrases[which].value.isEmpty() ? len : 0;
}

bool only_lead_in(const Lexicon& L, const Span& c) {
    qsizetype p = 0;
    for (qsizetype len; p < c.size && (len = lead_in_at(L, c, p)) > 0;) p += len;
    return c.size > 0 && p == c.size;
}

// The hedge that opens a clause or a bracket after words that only lead in;
// `alone` when nothing but hedges and fillers follows it ("nieuw, bijna",
// "Leder (Optik)", "Well, almost").
quint8 opening_hedge(const Lexicon& L, const Span& c, bool* alone) {
    qsizetype p = 0;
    for (qsizetype len; p < c.size && (len = lead_in_at(L, c, p)) > 0;) p += len;
    qsizetype len = 0;
    const quint8 h = hedge_at(L, c, p, &len);
    *alone = h != 0;
    for (qsizetype q = p + len; h && q < c.size && *alone;) {
        qsizetype l = 0;
        if (!hedge_at(L, c, q, &l)) l = L.filler.longest(c, q);
        *alone = l > 0;
        q += l;
    }
    return h;
}

// What an opening hedge says of the value before it: an approximation or a
// look-alike only alone ("nieuw, bijna"; not "nieuw, bijna nooit gebruikt",
// whose words are about a value of their own); an alternative and a
// condition of a condition bring their own words ("(eerder donkerblauw)",
// "only with the charger").
quint8 acting_hedge(quint8 h, bool alone) { return alone ? h : h & ~(kApproximates | kLikens); }

// kOffersOther when a clause takes back the value before it with a value of
// its own that no table knows: a correction beside a few words that name
// no condition or number, wherever it stands in the clause ("eigenlijk
// donkerblauw", "navy actually", "meer donkerblauw eigenlijk"). A
// correction that is a negation ("no", "non") does so only before a value
// the reader knows: "no box" is none.
quint8 corrects_with_own_words(const Lexicon& L, const Span& c) {
    bool correction = false;
    int own = 0;
    for (qsizetype p = 0, len = 0; p < c.size; p += len) {
        if (c[p].kind != Token::Word || L.cond_value.longest(c, p) > 0 || L.cond_looks.longest(c, p) > 0) return 0;
        if ((len = L.correction.longest(c, p)) > 0) {
            // "no Adidas", "non Puma": a negation takes back the value before
            // it with a name no table knows, not with a word of its own ("no box").
            const bool name_after = p + len < c.size && c[p + len].kind == Token::Word && c[p + len].capital && c[p + len].id < 0;
            correction = correction || !(len == 1 && is_negation_word(c[p].text)) || name_after;
            continue;
        }
        if ((len = std::max({L.filler.longest(c, p), L.alternative.longest(c, p), L.approximation.longest(c, p)})) > 0) continue;
        len = 1;
        ++own;
    }
    return correction && own >= 1 && own <= 3 ? kOffersOther : 0;
}

// True when a clause says nothing of a value: a word or two with no number
// and no condition ("sorry", "my bad", "désolé").
bool says_nothing(const Lexicon& L, const Span& c) {
    if (c.size > 2) return false;
    for (qsizetype p = 0; p < c.size; ++p)
        if (c[p].kind != Token::Word || L.cond_value.longest(c, p) > 0) return false;
    return true;
}

// True when a clause is a value in words of its own: one to three words
// the tables do not know ("navy", "Adidas", "marineblauw"); with `options`,
// the words of an aspect's options count as its own too ("bleu marine").
bool own_value(const Lexicon& L, const Span& c, bool options) {
    if (c.size < 1 || c.size > 3) return false;
    for (qsizetype p = 0; p < c.size; ++p) {
        const Token& t = c[p];
        if (t.kind != Token::Word || (t.id >= 0 && !(options && t.id >= L.vocab.size()))) return false;
    }
    return true;
}

// The clause after clause ci (and the brackets right after it) that gives
// its value again: a correction with words of its own, past clauses that
// only lead in and at most two that say nothing ("zwart, sorry, eigenlijk
// donkerblauw", "black. Sorry, I mean navy"), or a value in words of its
// own (own_value) after at least one such clause ("Brand: Nike, sorry,
// Adidas", "Kleur: zwart. Sorry. Typfout. Donkerblauw"); a value right
// after it may be one of a list or a word of its own ("Merk: Nike, Air
// Max"). -1 for none; `corrects` is set for a correction.
qsizetype given_again_at(const Lexicon& L, const std::vector<Clause>& clauses, size_t ci, bool options,
                         bool* corrects = nullptr) {
    size_t j = ci + 1;
    while (j < clauses.size() && clauses[j].aside) ++j;
    const size_t first = j;
    while (j < clauses.size() && !clauses[j].aside && only_lead_in(L, clauses[j].whole)) ++j;
    // Only words that say nothing of any value stand between the value and
    // a later one in words of its own: no option, no negation or denial
    // ("Echt leer, geen kunstleer! Bruine riem" gives no leather again).
    bool quiet = true;
    for (int between = 0; j < clauses.size() && !clauses[j].aside; ++j) {
        const Span& c = clauses[j].whole;
        if (corrects_with_own_words(L, c)) {
            if (corrects) *corrects = true;
            return static_cast<qsizetype>(j);
        }
        if (j > first && quiet && own_value(L, c, options)) return static_cast<qsizetype>(j);
        // "Brand: Nike, sorry Adidas": an apology before a value in words
        // of its own gives it again in the same clause.
        if (const qsizetype len = L.apology.longest(c, 0); len > 0 && quiet && len < c.size &&
            own_value(L, Span{c.begin + len, c.size - len, c.langs}, options))
            return static_cast<qsizetype>(j);
        if ((!only_lead_in(L, c) && !says_nothing(L, c)) || ++between > 2) break;
        for (qsizetype p = 0; p < c.size && quiet; ++p)
            quiet = c[p].id < L.vocab.size() && L.negation.longest(c, p) == 0 && L.denial.longest(c, p) == 0 &&
                    L.likeness.longest(c, p) == 0;
    }
    return -1;
}

// The hedges beside a value that ends at `end` (an index into the clause's
// words as written): right after it in its clause, opening a bracket after
// the clause, or opening the next clause (past clauses that only lead in:
// "New. Well, almost"); the value given again later (given_again_at) in
// words no table or option knows.
quint8 hedges_beside(const Lexicon& L, const std::vector<Clause>& clauses, size_t ci, qsizetype end) {
    const Span& c = clauses[ci].whole;
    quint8 out = 0;
    qsizetype len = 0;
    if (end >= 0 && end < c.size) out |= hedge_at(L, c, end, &len);
    if (clauses[ci].aside) return out;
    auto opening = [&](const Span& s) {
        bool alone = false;
        const quint8 h = opening_hedge(L, s, &alone);
        return acting_hedge(h, alone);
    };
    // A bracket offers another value wherever it names one ("maat 42 (valt
    // eerder als 43)"), and so does a condition of a condition ("werkt niet
    // (gaat alleen aan met de oplader)"); "or" only opening it ("(or navy)").
    auto offers = [&](const Span& s) {
        quint8 h = 0;
        for (qsizetype p = 0; p < s.size; ++p) {
            int which = -1;
            if (L.alternative.longest(s, p, &which) > 0 && L.alternative.phrases[which].value.isEmpty()) h |= kOffersOther;
            if (L.proviso.longest(s, p, &which) > 0)
                h |= L.proviso.phrases[which].value == u"denied" ? kProvisoAfterDenial : kProviso;
        }
        return h;
    };
    size_t j = ci + 1;
    for (; j < clauses.size() && clauses[j].aside; ++j) out |= opening(clauses[j].whole) | offers(clauses[j].whole);
    while (j < clauses.size() && !clauses[j].aside && only_lead_in(L, clauses[j].whole)) ++j;
    if (j < clauses.size() && !clauses[j].aside)
        out |= opening(clauses[j].whole) | (offers(clauses[j].whole) & (kProviso | kProvisoAfterDenial));
    bool corrects = false;
    if (given_again_at(L, clauses, ci, false, &corrects) >= 0) out |= corrects ? kOffersOther : kGivenAgain;
    return out;
}

// A condition of a condition before a value that starts at `start`: in its
// clause ("zonder oplader werkt hij niet") or opening the clause before it
// ("Sans chargeur, ne fonctionne pas").
quint8 provisos_before(const Lexicon& L, const std::vector<Clause>& clauses, size_t ci, qsizetype start) {
    quint8 out = 0;
    auto proviso_at = [&](const Span& c, qsizetype p) {
        int which = -1;
        if (L.proviso.longest(c, p, &which) == 0) return quint8(0);
        return quint8(L.proviso.phrases[which].value == u"denied" ? kProvisoAfterDenial : kProviso);
    };
    const Span& c = clauses[ci].whole;
    for (qsizetype p = 0; p < start && p < c.size; ++p) out |= proviso_at(c, p);
    if (clauses[ci].aside || ci == 0 || clauses[ci - 1].aside) return out;
    const Span& before = clauses[ci - 1].whole;
    qsizetype p = 0;
    for (qsizetype len; p < before.size && (len = lead_in_at(L, before, p)) > 0;) p += len;
    return out | proviso_at(before, p);
}

// The hedges before a value that starts at `start`: a condition of a
// condition (provisos_before) and an approximation right before it that is
// no phrase of its own with the value ("bijna nooit gebruikt", "almost
// black"; not "bijna nieuw", a condition of its own).
quint8 hedges_before(const Lexicon& L, const std::vector<Clause>& clauses, size_t ci, qsizetype start) {
    quint8 out = provisos_before(L, clauses, ci, start);
    const Span& c = clauses[ci].whole;
    for (qsizetype q = std::max<qsizetype>(0, start - 3); q < start; ++q)
        if (L.approximation.longest(c, q) == start - q && L.cond_value.longest(c, q) == 0) out |= kApproximates;
    return out;
}

// True when hedges beside a value leave it unsure: an approximation any value
// but a price (an asking price "ca. 25 €" or "£30 (roughly)" is still the
// figure the seller asks), a look-alike an aspect's option, an alternative
// an option or a condition, a condition of a condition only "For parts or
// not working" ("without" only after words that deny the item works).
bool hedge_affects(quint8 h, Piece field, const QString& value, const Token* from, const Token* to) {
    if ((h & kApproximates) && field != Piece::Price) return true;
    if ((h & kLikens) && field == Piece::Other) return true;
    if ((h & kOffersOther) && (field == Piece::Other || field == Piece::Condition)) return true;
    if ((h & kGivenAgain) && field == Piece::Other) return true;
    if (field == Piece::Condition && value == for_parts())
        return (h & kProviso) || ((h & kProvisoAfterDenial) && denies_working(from, to));
    return false;
}

// The amounts a clause names with a currency, written with 2 decimals.
QStringList currency_amounts(const Span& c) {
    QStringList out;
    for (qsizetype k = 0; k < c.size; ++k) {
        if (c[k].kind != Token::Number) continue;
        // A sign glued to the number after it and apart from this one is the
        // next number's: "1965 €12".
        const bool sign_after = k + 1 < c.size && c[k + 1].kind == Token::Currency &&
                                !(k + 2 < c.size && c[k + 2].kind == Token::Number && c[k + 2].start == c[k + 1].end &&
                                  c[k + 1].start > c[k].end && !c[k + 1].text.front().isLetter());
        const bool currency = (k > 0 && c[k - 1].kind == Token::Currency) || sign_after;
        const auto v = currency ? read_price(c[k].text) : std::nullopt;
        if (v) out << QString::number(*v, 'f', 2);
    }
    return out;
}

// True when a clause without an amount of its own names what an amount is:
// shipping ("Verzenden via PostNL", "Postage via Royal Mail") or another
// price ("Nieuwprijs bij de Bijenkorf", "Retail at John Lewis"), or when it
// counts pieces ("3 stuks"), so that an amount after it is each or for all. Shipping
// that costs nothing or is included names no cost ("Gratis verzending",
// "incl. verzending", "verzending inbegrepen").
bool names_amount_role(const Lexicon& L, const Span& clause) {
    // "3 stuks, 10 euro": a count before an amount leaves it each or for all.
    if (clause.size >= 2 && clause[0].kind == Token::Number && L.qty_unit.longest(clause, 1) == clause.size - 1) return true;
    for (qsizetype p = 0; p < clause.size; ++p)
        if (clause[p].kind == Token::Number) return false;
    // What a clause names is also read in the languages that are not
    // claimed, with their own words only: an amount after "Spedizione con
    // corriere" is no price in any note, one after "werkt prima" is.
    const NoteWords& words = note_words();
    const Span c{clause.begin, clause.size, kEveryLanguage};
    auto own_words = [&](qsizetype p, qsizetype len) {
        for (qsizetype k = p; k < p + len; ++k)
            if (words.languages_of_word(c[k].text) & words.claimed()) return false;
        return true;
    };
    auto names = [&](const PhraseSet& set, qsizetype p, const QString* kinds = nullptr) {
        bool found = false;
        set.each(c, p, [&](int phrase, qsizetype len) {
            const bool theirs = (set.phrases[phrase].langs & clause.langs) != 0;
            if (!theirs && !own_words(p, len)) return true;
            if (kinds && !set.phrases[phrase].value.isEmpty() && set.phrases[phrase].value != *kinds) return true;
            found = true;
            return false;
        });
        return found;
    };
    static const QString kShop = QStringLiteral("shop");
    // The words of a denial name no amount: "knock-off" is no discount ("£10 off").
    std::vector<bool> denial(static_cast<size_t>(clause.size), false);
    for (qsizetype p = 0; p < clause.size; ++p)
        for (qsizetype k = p, len = L.denial.longest(clause, p); k < p + len; ++k) denial[static_cast<size_t>(k)] = true;
    for (qsizetype p = 0; p < clause.size; ++p) {
        if (denial[static_cast<size_t>(p)]) continue;
        if (names(L.other_price, p, &kShop) || names(L.other_after, p)) return true;
        if (!names(L.shipping, p)) continue;
        const qsizetype len = L.shipping.longest(c, p);
        bool qualified = false;
        for (qsizetype q = 0; q < p && !qualified; ++q) {
            const qsizetype head = L.extra_head.longest(c, q);
            qualified = head > 0 && q + head <= p;
        }
        int after = -1;
        if (L.extra_after.longest(c, p + len, &after) > 0 && L.extra_after.phrases[after].value != u"possible") qualified = true;
        if (!qualified) return true;
    }
    return false;
}

QString joined(const Span& c, qsizetype from, qsizetype to) {
    QString s;
    for (qsizetype k = from; k < to; ++k) {
        if (k > from) s += u' ';
        s += c[k].text;
    }
    return s;
}

// A very long clause is prose, never a statement: it is not parsed.
constexpr qsizetype kMaxClauseTokens = 40;

// What a clause's words mention is left out where the note takes it back
// or says it of the item as it was: a clause a correction replaces, a
// condition beside a purchase ("nieuw gekocht").
enum Unmentioned : quint8 { kMentionsAll = 0, kNoCondition = 1, kNoOptions = 2 };

// What the note's words mention outside statements: a condition and the
// options of each aspect. Only suggestions. Returns every condition label
// its words name. What the seller wants in exchange, looks for or compares
// with (`wanted`, by the place of the note's tokens from `first`) is no
// mention of the item: its options go to `options_wanted`.
QSet<QString> mentions(const Lexicon& L, const std::vector<Clause>& clauses, const std::vector<quint8>& left_out,
                       const PhraseSet& options, const Token* first, const std::vector<bool>& wanted, NoteStatements& out) {
    QSet<QString> labels;
    out.mentioned.assign(out.options.size(), {});
    out.options_hedged.assign(out.options.size(), {});
    out.options_denied.assign(out.options.size(), {});
    out.options_wanted.assign(out.options.size(), {});
    for (size_t ci = 0; ci < clauses.size(); ++ci) {
        const Span& c = clauses[ci].whole;
        const QString text = joined(c, 0, c.size);
        auto is_wanted = [&](qsizetype p) { return wanted[static_cast<size_t>(&c[p] - first)]; };
        for (qsizetype p = 0; p < c.size && !(left_out[ci] & kNoCondition);) {
            if (is_wanted(p)) {
                ++p;
                continue;
            }
            int which = -1;
            // "Gebruikt, maar ziet er nog nieuw uit": a used item that looks new.
            if (const qsizetype looks = L.cond_looks.longest(c, p, &which); looks > 0) {
                labels.insert(L.cond_looks.phrases[which].value);
                p += looks;
                continue;
            }
            const qsizetype len = L.cond_value.longest(c, p, &which);
            if (len == 0) {
                ++p;
                continue;
            }
            const auto& phrase = L.cond_value.phrases[which];
            // A phrase that is itself a denial ("not used", "niet gebruikt")
            // states its condition only as a whole clause: "al jaren niet
            // gebruikt" is no new item.
            const bool denial = is_negation_word(c[p].text);
            // A single condition word before a word of its own qualifies
            // that word: "new battery", "broken zipper" say nothing of the
            // item; before an amount it names a price ("nieuw € 80").
            const Token* next = p + 1 < c.size ? &c[p + 1] : nullptr;
            // "New Look", "nieuw stijl": a name or a style, no condition.
            const bool qualifies = len == 1 && next &&
                                   ((next->kind == Token::Word && (next->id < 0 || next->id >= L.known ||
                                                                   L.lookalike_after.contains(next->id))) ||
                                    next->kind == Token::Number || next->kind == Token::Currency);
            const Said said = text_says(text, joined(c, p, p + len));
            if ((said == Said::Negated || said == Said::NegatedRightBefore) && !denial) out.conditions_denied.insert(phrase.value);
            if (said == Said::Yes) {
                if (!denial && !qualifies) labels.insert(phrase.value);
                // "nieuw (bijna)", "doesn't work without the charger".
                const quint8 h = hedges_beside(L, clauses, ci, p + len) | hedges_before(L, clauses, ci, p);
                if (hedge_affects(h, Piece::Condition, phrase.value, &c[p], &c[p] + len))
                    out.conditions_hedged.insert(phrase.value);
            }
            p += len;
        }
        if (options.phrases.empty() || (left_out[ci] & kNoOptions)) continue;
        for (qsizetype p = 0; p < c.size;) {
            if (is_wanted(p)) {
                // "Ruilen tegen zwart", "Swap for size 42": numbers too.
                qsizetype longest = 1;
                options.each(c, p, [&](int phrase, qsizetype l) {
                    out.options_wanted[static_cast<size_t>(options.phrases[phrase].aspect)].insert(options.phrases[phrase].option);
                    longest = std::max(longest, l);
                    return true;
                });
                p += longest;
                continue;
            }
            qsizetype len = 0;
            std::vector<int> hits;
            options.each(c, p, [&](int phrase, qsizetype l) {
                if (len && l < len) return false;  // only the longest phrases at p
                // A number in prose is no option: a count, a price, a year.
                if (options.phrases[phrase].only_numbers) return true;
                len = l;
                hits.push_back(phrase);
                return true;
            });
            if (len == 0) {
                ++p;
                continue;
            }
            // "faux leather", "leather look", "simili cuir" name no leather.
            const bool lookalike = (p > 0 && L.lookalike_before.contains(c[p - 1].id)) ||
                                   (p + len < c.size && L.lookalike_after.contains(c[p + len].id));
            const Said said = text_says(text, joined(c, p, p + len));
            if (said == Said::Negated || said == Said::NegatedRightBefore)
                for (int h : hits) out.options_denied[static_cast<size_t>(options.phrases[h].aspect)].insert(options.phrases[h].option);
            if (!lookalike && said == Said::Yes) {
                const bool hedged = (hedges_beside(L, clauses, ci, p + len) | hedges_before(L, clauses, ci, p)) & kHedgesAValue;
                for (int h : hits) {
                    const auto aspect = static_cast<size_t>(options.phrases[h].aspect);
                    auto& list = out.mentioned[aspect];
                    const int o = options.phrases[h].option;
                    if (std::find(list.begin(), list.end(), o) == list.end()) list.push_back(o);
                    if (hedged) out.options_hedged[aspect].insert(o);
                }
            }
            p += len;
        }
    }
    out.condition_mentioned = combined_condition(labels);
    return labels;
}


// ---- what the note says around a statement --------------------------------------------------------

// True when a phrase of the set stands anywhere in the span.
bool holds(const PhraseSet& set, const Span& c) {
    for (qsizetype p = 0; p < c.size; ++p)
        if (set.longest(c, p) > 0) return true;
    return false;
}

// True when a span names a purchase or a time before ("gekocht", "damals",
// "cost me") or another price ("NP 80 €", "was £60"): a condition word
// beside it is the item as it was, no condition of the item now.
bool names_past(const Lexicon& L, const Span& c) {
    if (holds(L.past, c)) return true;
    for (qsizetype p = 0; p < c.size; ++p) {
        int which = -1;
        const qsizetype len = L.other_price.longest(c, p, &which);
        if (len == 0) continue;
        if (L.other_price.phrases[which].value != u"near") return true;
        // "was" is another price only right before an amount.
        qsizetype q = p + len;
        if (q < c.size && is_symbol(c[q], u":")) ++q;
        if (q < c.size && (c[q].kind == Token::Number || c[q].kind == Token::Currency)) return true;
    }
    return false;
}

// True when a span denies a value: "nep", "not real", "contrefaçon"; not a
// denial that is itself denied ("kein Imitat", "not fake").
bool denies_in(const Lexicon& L, const Span& c) {
    for (qsizetype p = 0; p < c.size; ++p)
        if (L.denial.longest(c, p) > 0 && !(p > 0 && is_negation_word(c[p - 1].text))) return true;
    return false;
}

// Every count a span names: a number after a quantity's label or head, or
// before its unit or tail ("nog 1 over", "only 1 left", "2 stuks"); not one
// that opens a condition ("2x gedragen"), an amount, or a measure ("40 x 60").
QStringList counts_in(const Lexicon& L, const Span& c) {
    QStringList out;
    for (qsizetype k = 0; k < c.size; ++k) {
        const auto n = whole_count(c[k]);
        if (!n || c[k].money || L.cond_value.longest(c, k) > 0) continue;
        if ((k > 0 && c[k - 1].kind == Token::Currency) || (k + 1 < c.size && c[k + 1].kind == Token::Currency)) continue;
        if (k + 2 < c.size && c[k + 1].text == u"x" && c[k + 2].kind == Token::Number) continue;
        bool count = k + 1 < c.size && (L.qty_unit.longest(c, k + 1) > 0 || L.qty_tail.longest(c, k + 1) > 0);
        for (qsizetype j = 0; j < k && !count; ++j) {
            const qsizetype len = std::max(L.qty_head.longest(c, j), L.qty_label.longest(c, j));
            count = len > 0 && (j + len == k || (j + len + 1 == k && is_symbol(c[j + len], u":=")));
        }
        if (count) out << QString::number(*n);
    }
    return out;
}

// The numbers a replacing word opens in prose ("jetzt nur noch 2", "now
// only 3"): the note may ask them as a price.
QStringList replaced_numbers(const Lexicon& L, const Span& c) {
    QStringList out;
    for (qsizetype j = 0; j < c.size; ++j) {
        const qsizetype len = L.price_replaces.longest(c, j);
        if (len == 0) continue;
        qsizetype q = j + len;
        for (qsizetype head; q < c.size && (head = std::max(L.price_head.longest(c, q), L.qty_head.longest(c, q))) > 0;) q += head;
        if (q < c.size && c[q].kind == Token::Currency) ++q;
        if (q >= c.size || c[q].kind != Token::Number || c[q].date || L.cond_value.longest(c, q) > 0) continue;
        if (q + 1 < c.size && (L.qty_unit.longest(c, q + 1) > 0 || L.qty_tail.longest(c, q + 1) > 0)) continue;
        if (const auto v = read_price(c[q].text); v && listing_price(*v)) out << QString::number(*listing_price(*v), 'f', 2);
    }
    return out;
}

// ---- what the note wants, and numbers without a role ---------------------------------------------

// True when a phrase of the set ends with the word at `last`.
bool phrase_ends_at(const PhraseSet& set, const Span& c, qsizetype last) {
    if (last < 0 || last >= c.size) return false;
    for (qsizetype s = std::max<qsizetype>(0, last - 5); s <= last; ++s) {
        bool found = false;
        set.each(c, s, [&](int, qsizetype len) {
            found = s + len == last + 1;
            return !found;
        });
        if (found) return true;
    }
    return false;
}

// The words of a note whose values are not the item's, by their place in
// the note's tokens: what follows the words that say what the seller wants
// in exchange, looks for or compares the item with, to the end of their
// clause ("Ruilen tegen maat 42", "Looking to trade for size 42", "bigger
// than a 42"), and what stands before such words written after it ("maat 42
// gezocht", "size 42 wanted").
std::vector<bool> wanted_words(const Lexicon& L, const Tokens& toks, const std::vector<Clause>& clauses) {
    std::vector<bool> out(toks.size(), false);
    for (const Clause& cl : clauses) {
        const Span& c = cl.whole;
        const auto base = static_cast<size_t>(c.begin - toks.data());
        // A verb of exchange makes the preposition after it in its clause
        // one ("ruil mijn 41 tegen een 42", "swap my 41 for a 42"), unless
        // "or" stands between ("swap or sell for £30").
        bool exchange = false;
        for (qsizetype p = 0; p < c.size; ++p) {
            int which = -1;
            const qsizetype len = L.wanted.longest(c, p, &which);
            if (len == 0) {
                int alt = -1;
                if (L.alternative.longest(c, p, &alt) > 0 && L.alternative.phrases[alt].value == u"opening") exchange = false;
                continue;
            }
            const QString& kind = L.wanted.phrases[which].value;
            if (kind == u"verb") exchange = true;
            if (kind == u"verb" || (kind == u"for" && !exchange)) continue;
            const bool after = kind == u"after";
            for (qsizetype k = after ? 0 : p + len; k < (after ? p : c.size); ++k) out[base + static_cast<size_t>(k)] = true;
            p += len - 1;
        }
    }
    return out;
}

// True when the word at p is a compound that names another cost: one that
// ends in a cost's word of the note's languages ("betaalkosten",
// "Servicegebühr").
bool cost_compound_at(const Lexicon& L, const Span& c, qsizetype p) {
    if (p >= c.size || c[p].kind != Token::Word) return false;
    const QString& w = c[p].text;
    return std::any_of(L.cost_compounds.begin(), L.cost_compounds.end(), [&](const std::pair<QString, LanguageSet>& part) {
        return (part.second & c.langs) && w.size() > part.first.size() && w.endsWith(part.first);
    });
}

// True when the words of a clause before `end` name shipping, another price,
// a purchase or where to pick the item up: a number after them is theirs
// ("Versand nach Berlin 5", "gekocht in 2019", "ophalen in 3512 Utrecht").
// "was" names another price only right before its number, at `near`, and so
// does another cost's word ("fees 0.85", "Servicegebühr 0,85").
bool names_other_role(const Lexicon& L, const Span& c, qsizetype end, qsizetype near) {
    for (qsizetype j = 0; j < end; ++j) {
        int which = -1;
        if (L.shipping.longest(c, j) > 0 || L.past.longest(c, j) > 0 || L.pickup.longest(c, j) > 0) return true;
        if (L.other_price.longest(c, j, &which) > 0 && (L.other_price.phrases[which].value != u"near" || j == near)) return true;
        // Another cost's word right before it: "fees 0.85", "Servicegebühr 0,85".
        if (j == near && (L.other_after.longest(c, j) > 0 || cost_compound_at(L, c, j))) return true;
    }
    return false;
}

// True when the words at p say what the number before them measures, or
// what amount it is: "30 cm", "2 jaar", "5 verzending", "10 korting", "per
// stuk", "0,85 betaalkosten", "0.85 fees"; also after a name ("0,85
// PayPal-Gebühren").
bool unit_at(const Lexicon& L, const Span& c, qsizetype p) {
    for (const PhraseSet* set : {&L.measure, &L.shipping, &L.other_after, &L.extra, &L.price_each, &L.price_bundle})
        if (set->longest(c, p) > 0) return true;
    if (cost_compound_at(L, c, p)) return true;
    // "€ 5 voor de verzending", "£5 for postage".
    if (const qsizetype link = L.shipping_link.longest(c, p); link > 0)
        return L.shipping.longest(c, p + link + L.article.longest(c, p + link)) > 0;
    // A name the forms do not know before another cost: "0,85 PayPal-Gebühren".
    if (p + 1 < c.size && c[p].kind == Token::Word && c[p].capital && (c[p].id < 0 || c[p].id >= L.known))
        return L.other_after.longest(c, p + 1) > 0 || cost_compound_at(L, c, p + 1);
    return false;
}

// True when a phrase of `before_sets` stands in the clause up to three
// words before the number at k, or one of `after_sets` up to three words
// after it, with no other number between: the field word is that number's.
bool field_word_near(const Span& c, qsizetype k, std::initializer_list<const PhraseSet*> before_sets,
                     std::initializer_list<const PhraseSet*> after_sets) {
    constexpr qsizetype kNear = 3;
    for (qsizetype j = k - 1; j >= 0 && j >= k - kNear && c[j].kind != Token::Number; --j)
        for (const PhraseSet* set : before_sets)
            if (set->longest(c, j) > 0) return true;
    for (qsizetype j = k + 1; j < c.size && j <= k + kNear && c[j].kind != Token::Number; ++j)
        for (const PhraseSet* set : after_sets)
            if (set->longest(c, j) > 0) return true;
    return false;
}

// The number at k of a clause when no word around it makes it something
// else: no unit of its own after it ("30 cm", "5 verzending", "100%", "2x
// gedragen", "0,85 betaalkosten"), no other number beside it ("40 x 60",
// "20-25", "1 250"), no noun that takes a number before it ("model 2000",
// "age 7"), no negation that denies it ("not 2", "niet 2"; a correction's
// "no 43" opens a value), and no shipping, other price or purchase around it
// in its clause ("Versand nach Berlin 5", "gekocht in 2019", "voor 30 euro
// gekocht"). Its currency, and a price's, a size's or a count's word beside
// it ("für 3,50", "maat 43", "aantal 2", "2 stuks") are noted; where it has
// none, a count's or a size's word a few words away in its clause with no
// other number between ("il n'en reste plus que 2", "Größe EU 42").
std::optional<LooseNumber> loose_number(const Lexicon& L, const Span& c, qsizetype k) {
    const Token& t = c[k];
    if (t.kind != Token::Number || t.date) return std::nullopt;
    LooseNumber out;
    out.text = t.text;
    out.at = t.start;
    out.currency = t.money;
    qsizetype a = k + 1;
    // A sign glued to the number after it and apart from this one is that number's: "1965 €12".
    if (a < c.size && c[a].kind == Token::Currency &&
        !(a + 1 < c.size && c[a + 1].kind == Token::Number && c[a + 1].start == c[a].end && c[a].start > t.end &&
          !c[a].text.front().isLetter())) {
        out.currency = true;
        ++a;
        if (a < c.size && c[a].kind == Token::Number && digit_group(t.text, 1, 6) && digit_group(c[a].text, 2, 2)) {
            out.text += u'.' + c[a].text;
            ++a;
        }
    }
    if (a < c.size) {
        const Token& n = c[a];
        if (n.kind == Token::Number) return std::nullopt;
        if (n.kind == Token::Symbol && !(n.text == u"-" && !(a + 1 < c.size && c[a + 1].kind == Token::Number)))
            return std::nullopt;
        if (n.kind == Token::Word) {
            // "2x gedragen", "voor 30 euro gekocht": no value of the item now;
            // "40 x 60": a measure.
            if (L.cond_value.longest(c, k) > 0 || L.past.longest(c, a) > 0) return std::nullopt;
            if (n.text == u"x" && a + 1 < c.size && c[a + 1].kind == Token::Number) return std::nullopt;
            // "£10 and £15", "20 tot 25 euro".
            if (const qsizetype to = L.range_to.longest(c, a); to > 0) {
                const qsizetype q = a + to + (a + to < c.size && c[a + to].kind == Token::Currency ? 1 : 0);
                out.range = q < c.size && c[q].kind == Token::Number;
            }
            if (L.price_tail.longest(c, a) > 0) out.price_word = true;
            else if (L.qty_tail.longest(c, a) > 0) out.count_word = true;
            else if (L.qty_unit.longest(c, a) > 0) out.count_word = out.pieces = true;
            else if (!out.range && unit_at(L, c, a)) return std::nullopt;
        }
    }
    qsizetype b = k - 1;
    if (b >= 0 && c[b].kind == Token::Currency) {
        out.currency = true;
        --b;
    }
    while (b >= 0 && is_symbol(c[b], u":=")) --b;
    if (b >= 0 && phrase_ends_at(L.link, c, b)) --b;
    // A correction that opens the clause, after words that only lead in,
    // opens a value: "oh no 43" gives a size again, "No. 43" a number.
    const qsizetype opens = correction_after_lead_in(L, c);
    const bool corrects = b >= 0 && opens >= 0 && opens + L.correction.longest(c, opens) == b + 1;
    if (b >= 0 && !corrects) {
        const Token& w = c[b];
        if (w.kind == Token::Number) return std::nullopt;
        // A word that also opens a correction or a count opens a value:
        // "no 43", "noch 2" (German, not the Dutch "noch").
        if (phrase_ends_at(L.negation, c, b) && !phrase_ends_at(L.correction, c, b) && !phrase_ends_at(L.qty_head, c, b) &&
            !phrase_ends_at(L.qty_label, c, b))
            return std::nullopt;
        if ((w.kind == Token::Symbol || w.text == u"x") && b > 0 && c[b - 1].kind == Token::Number) return std::nullopt;
        // "nieuw € 80", "new £80": the price when new; "je 10 €", "samen €
        // 25": a price list, read as one.
        if (phrase_ends_at(L.number_noun, c, b) || phrase_ends_at(L.cond_value, c, b) || phrase_ends_at(L.price_each, c, b) ||
            phrase_ends_at(L.price_bundle, c, b))
            return std::nullopt;
        // The first word of a range's word that ends at b, and the number before it.
        for (qsizetype q = std::max<qsizetype>(0, b - 3); q <= b; ++q) {
            if (L.range_to.longest(c, q) != b - q + 1) continue;
            const qsizetype before = q > 0 && c[q - 1].kind == Token::Currency ? q - 2 : q - 1;
            out.range = out.range || (before >= 0 && c[before].kind == Token::Number);
        }
        if (phrase_ends_at(L.qty_label, c, b) || phrase_ends_at(L.qty_head, c, b)) {
            out.count_word = true;
            out.pieces = false;
        }
        if (phrase_ends_at(L.size_label, c, b)) out.size_word = true;
        // "Air Max 90", "iPhone 12", "FIFA 22": the number of a name.
        if (w.name && !out.count_word && !out.size_word && !phrase_ends_at(L.price_label, c, b) &&
            !phrase_ends_at(L.price_head, c, b) && !phrase_ends_at(L.price_asking, c, b))
            return std::nullopt;
        for (const PhraseSet* set : {&L.price_label, &L.price_asking, &L.cost_verb})
            out.price_label = out.price_label || phrase_ends_at(*set, c, b);
        for (const PhraseSet* set : {&L.price_head, &L.price_replaces})
            out.price_word = out.price_word || phrase_ends_at(*set, c, b);
        out.price_word = out.price_word || out.price_label;
    }
    if (names_other_role(L, c, k, b)) return std::nullopt;
    // "fits 43", "past op maat 42"; not "for £25", "voor 3,50", a price's head too.
    for (qsizetype j = 0; j < k && !out.fits; ++j) out.fits = L.compatible.longest(c, j) > 0 && L.price_head.longest(c, j) == 0;
    if (!out.price_word && !out.currency && !out.size_word && !out.count_word) {
        out.count_word = field_word_near(c, k, {&L.qty_label, &L.qty_head}, {&L.qty_tail});
        if (!out.count_word) out.count_word = out.pieces = field_word_near(c, k, {}, {&L.qty_unit});
        out.size_word = !out.count_word && field_word_near(c, k, {&L.size_label}, {});
    }
    return out;
}

// What one clause reads as on its own.
struct ClauseReading {
    std::vector<Stated> said;     // what it states; prose may still end in an asking price
    QStringList other_amounts;    // amounts with a currency in its prose
    QStringList replaced_numbers; // numbers a replacing word opens in its prose
    QStringList counts;           // every count it names
    bool past = false;            // it names a purchase, a time before or another price
    bool denies = false;          // "nep", "not real", "Fälschung"
    bool qualifies = false;       // "denk ik", "I think", "vielleicht"
    std::vector<std::pair<int, int>> named;  // the options it names (aspect, option), denied or not
    bool names_value = false;     // it names a condition, an amount or a count
    quint8 left_out = kMentionsAll;
    // The fields a correction after it takes back (bits of Piece; every bit
    // where the correction gives no value of its own).
    quint32 taken_back = 0;
    bool dropped = false;         // a doubt after it leaves out what it states ("prijs € 3, denk ik")
    bool other_amount = false;    // its statement forms name an amount that is no price ("verzenden € 5")
    QStringList corrected_amounts; // amounts that correct such an amount ("nee € 6" after "verzenden € 5")
};

// Where a field's name opens a statement inside a clause: a price's, a
// count's, a condition's, a size's or an aspect's label after a number, a
// currency, an option or a word of the seller's own, never after a word of
// the forms it belongs with ("originele prijs", "vaste prijs").
std::vector<qsizetype> statement_labels(const Lexicon& L, const Span& c) {
    std::vector<qsizetype> out;
    for (qsizetype k = 1; k < c.size; ++k) {
        const Token& before = c[k - 1];
        if (before.kind == Token::Word && before.id >= 0 && before.id < L.known) continue;
        const qsizetype len = std::max({L.price_label.longest(c, k), L.qty_label.longest(c, k), L.cond_label.longest(c, k),
                                        L.size_label.longest(c, k), L.aspect_label.longest(c, k)});
        if (len == 0) continue;
        out.push_back(k);
        k += len - 1;
    }
    return out;
}

ClauseReading read_clause(const Lexicon& L, const PhraseSet* options, const Span& c, int named_aspect) {
    ClauseReading r;
    const bool parsed = c.size <= kMaxClauseTokens && ClauseParser(L, options, c, named_aspect).parse(r.said);
    if (!parsed) {
        r.said.clear();
        // Prose, often a spoken note without a pause, may still end in an
        // asking price or one that replaces the price before it: "...
        // nauwelijks gedragen vraagprijs 45 euro", "wegen Umzug jetzt nur
        // noch 22€".
        qsizetype from = -1;
        for (qsizetype k = 1; k < c.size && from < 0; ++k) {
            if (L.price_asking.longest(c, k) == 0 && L.price_replaces.longest(c, k) == 0) continue;
            const Span rest{c.begin + k, c.size - k, c.langs};
            if (rest.size <= kMaxClauseTokens && ClauseParser(L, options, rest).parse(r.said)) from = k;
            else r.said.clear();
        }
        // A note without punctuation ("Kleur zwart maat 42 prijs 35 euro",
        // "zwarte laarzen maat 42 35 euro"): a field's name opens a
        // statement of its own, as a comma before it would; the words
        // before the first one, and a part that states nothing, are prose.
        qsizetype prose_end = from > 0 ? from : c.size;
        if (from < 0) {
            std::vector<qsizetype> cuts = statement_labels(L, c);
            if (!cuts.empty()) {
                prose_end = cuts.front();
                cuts.push_back(c.size);
                for (size_t i = 0; i + 1 < cuts.size(); ++i) {
                    const Span part{c.begin + cuts[i], cuts[i + 1] - cuts[i], c.langs};
                    std::vector<Stated> got;
                    if (part.size <= kMaxClauseTokens && ClauseParser(L, options, part, named_aspect).parse(got))
                        r.said.insert(r.said.end(), got.begin(), got.end());
                    else
                        r.other_amounts += currency_amounts(part);
                }
            }
        }
        const Span prose{c.begin, prose_end, c.langs};
        r.other_amounts += currency_amounts(prose);
        r.replaced_numbers = replaced_numbers(L, prose);
    }
    r.counts = counts_in(L, c);
    r.other_amount = parsed && !currency_amounts(c).isEmpty() &&
                     std::none_of(r.said.begin(), r.said.end(), [](const Stated& s) { return s.field == Piece::Price; });
    r.past = names_past(L, c);
    r.denies = denies_in(L, c);
    r.names_value = holds(L.cond_value, c) || holds(L.cond_looks, c) || !currency_amounts(c).isEmpty() || !r.counts.isEmpty();
    r.qualifies = holds(L.qualifier, c);
    if (options)
        for (qsizetype p = 0; p < c.size; ++p)
            options->each(c, p, [&](int phrase, qsizetype) {
                r.named.emplace_back(options->phrases[phrase].aspect, options->phrases[phrase].option);
                return true;
            });
    if (r.past) {
        // "was £60 new", "NP 80 € neu", "nieuw gekocht": the item as it was.
        r.said.erase(std::remove_if(r.said.begin(), r.said.end(), [](const Stated& s) { return s.field == Piece::Condition; }),
                     r.said.end());
        r.left_out |= kNoCondition;
    }
    return r;
}

// The values of a field the clauses state, and those a correction takes
// back with their clause ("Preis ist äh 45 Euro, ich meine 42").
QSet<QString> stated_values(const std::vector<Clause>& clauses, const std::vector<ClauseReading>& read, Piece field) {
    QSet<QString> out;
    for (size_t ci = 0; ci < clauses.size(); ++ci) {
        const ClauseReading& r = read[ci];
        if (!clauses[ci].aside)
            for (const Stated& s : r.said)
                if (s.field == field) out.insert(s.value);
        if (field == Piece::Price)
            for (const QString& v : r.corrected_amounts) out.insert(v);
        if (!(r.taken_back & (1u << static_cast<int>(field)))) continue;
        const QStringList& named = field == Piece::Price ? r.other_amounts + r.replaced_numbers : r.counts;
        for (const QString& v : named) out.insert(v);
    }
    return out;
}

quint8 unmentioned_of(Piece field) {
    return field == Piece::Condition ? kNoCondition : field == Piece::Other ? kNoOptions : kMentionsAll;
}

// The statements of a note's clauses that the note keeps: a correction
// replaces the value before it ("prijs 25 euro, nee 30 euro", "nieuw, nee
// gebruikt", "maat 42, nee 43"), or takes back the clause before it when it
// gives none ("prijs 25 euro, nee toch niet"); a bracket or a question
// right after a statement, and the next clause when it names no value of
// its own, may deny it ("Leer (imitatie)", "leather. not real": no option),
// leave it unsure ("denk ik": nothing) or say it of the item as it was
// ("nieuw (gekocht in 2020)": no condition).
std::vector<Stated> agreed_statements(const Lexicon& L, const PhraseSet* options, const std::vector<Clause>& clauses,
                                      std::vector<ClauseReading>& read, int named_aspect) {
    std::vector<Stated> said;
    // What a correction takes back: the values of the fields its own value
    // is of ("£30. Oops, 3 available" takes back no price), everything where
    // it gives none (`fields` 0: "prijs 25 euro, nee toch niet").
    auto take_back = [&](qsizetype before, quint32 fields = 0) {
        if (before < 0) return;
        auto of = [&](Piece f) { return fields == 0 || (fields & (1u << static_cast<int>(f))); };
        said.erase(std::remove_if(said.begin(), said.end(), [&](const Stated& s) { return s.clause == before && of(s.field); }),
                   said.end());
        ClauseReading& b = read[static_cast<size_t>(before)];
        if (of(Piece::Condition)) b.left_out |= kNoCondition;
        if (of(Piece::Other)) b.left_out |= kNoOptions;
        b.taken_back |= fields == 0 ? ~0u : fields;
    };
    // The fields a correcting clause gives a value of: what it states, or
    // where it states nothing, the counts, amounts and conditions it names.
    auto fields_of = [&](const ClauseReading& r, const Span& c) {
        quint32 out = 0;
        for (const Stated& s : r.said) out |= 1u << static_cast<int>(s.field);
        if (out) return out;
        if (!r.counts.isEmpty()) out |= 1u << static_cast<int>(Piece::Quantity);
        if (!currency_amounts(c).isEmpty()) out |= 1u << static_cast<int>(Piece::Price);
        if (holds(L.cond_value, c)) out |= 1u << static_cast<int>(Piece::Condition);
        return out;
    };
    // A correction's value is a value of what it corrects: a number alone
    // after a price is a price ("Preis ist äh 45 Euro, ich meine 42" is 42
    // euros, no size 42), an amount after shipping its cost ("verzenden €
    // 5, nee € 6").
    auto as_corrected = [&](ClauseReading& r, const Span& value, qsizetype corrected) {
        if (corrected < 0) return;
        const ClauseReading& b = read[static_cast<size_t>(corrected)];
        auto states = [&](Piece f) { return std::any_of(b.said.begin(), b.said.end(), [f](const Stated& s) { return s.field == f; }); };
        if (b.other_amount && !states(Piece::Price)) {
            r.said.erase(std::remove_if(r.said.begin(), r.said.end(), [](const Stated& s) { return s.field == Piece::Price; }),
                         r.said.end());
            r.corrected_amounts = currency_amounts(value);
            return;
        }
        if (value.size != 1 || value[0].kind != Token::Number) return;
        if (states(Piece::Price) || !b.other_amounts.isEmpty()) {
            r.said.clear();
            if (const auto v = read_price(value[0].text); v && listing_price(*v) && !value[0].date)
                r.said.push_back({Piece::Price, QString::number(*listing_price(*v), 'f', 2), Tier::Direct});
        } else if (states(Piece::Quantity) || !b.counts.isEmpty()) {
            r.said.clear();
            if (const auto n = whole_count(value[0])) r.said.push_back({Piece::Quantity, QString::number(*n), Tier::Direct});
        }
    };
    int pending = 0;            // a correction alone in its clause: the next clause corrects
    qsizetype pending_before = -1;
    bool role_before = false;   // the clause before names what an amount is, without one of its own
    for (size_t ci = 0; ci < clauses.size(); ++ci) {
        const Clause& cl = clauses[ci];
        if (cl.aside) continue;
        // What a correction takes back: the clause right before it, a
        // question too ("Nieuw? Nee, gebruikt").
        const qsizetype before = static_cast<qsizetype>(ci) - 1;
        const bool after_role = role_before;
        role_before = names_amount_role(L, cl.whole);
        if (cl.corrects && cl.span.size == 0) {
            // "nee, wacht", "actually, no": two corrections in a row take back
            // what stands before the first.
            if (pending) {
                pending = 2;
            } else {
                pending = cl.corrects;
                pending_before = before;
            }
            continue;
        }
        int corrects = pending;
        qsizetype corrected = pending_before;
        pending = 0;
        if (cl.corrects) {
            ClauseReading rest = read_clause(L, options, cl.span, named_aspect);
            as_corrected(rest, cl.span, before);
            if (!rest.said.empty() || cl.corrects == 2) {
                read[ci] = std::move(rest);
                corrects = cl.corrects;
                corrected = before;
            }
        }
        if (corrects && !cl.corrects) as_corrected(read[ci], cl.whole, corrected);
        ClauseReading& r = read[ci];
        for (Stated& s : r.said) s.clause = static_cast<int>(ci);
        if (corrects && r.said.empty()) {
            if (corrects == 2) take_back(corrected, fields_of(r, cl.span));
        } else if (corrects) {
            take_back(corrected, fields_of(r, cl.span));
            for (Stated& s : r.said) {
                s.replaces = true;
                for (const Stated& e : said)
                    if (e.field == s.field && (s.field != Piece::Other || e.aspect == s.aspect))
                        read[static_cast<size_t>(e.clause)].left_out |= unmentioned_of(s.field);
            }
        }
        // An amount alone is what the clause before names: "Verzenden via
        // PostNL, € 6,95", "Nieuwprijs bij de Bijenkorf, € 129".
        if (after_role && r.said.size() == 1 && r.said[0].field == Piece::Price && r.said[0].bare) continue;
        said.insert(said.end(), r.said.begin(), r.said.end());
    }
    if (pending == 2) take_back(pending_before);

    auto drop = [&](size_t ci, bool options_only, bool conditions_only) {
        const auto end = std::remove_if(said.begin(), said.end(), [&](const Stated& s) {
            return s.clause == static_cast<int>(ci) && (!options_only || s.field == Piece::Other) &&
                   (!conditions_only || s.field == Piece::Condition);
        });
        if (end != said.end() && !options_only && !conditions_only) read[ci].dropped = true;
        said.erase(end, said.end());
    };
    for (size_t ci = 0; ci < clauses.size(); ++ci) {
        if (clauses[ci].aside) continue;
        size_t j = ci + 1;
        for (; j < clauses.size() && clauses[j].aside; ++j) {
            const ClauseReading& b = read[j];
            if (b.qualifies || clauses[j].corrects == 2) drop(ci, false, false);
            if (b.denies) drop(ci, true, false);
            if (b.past) drop(ci, false, true);
        }
        // "leather. not real", "suede, not real suede though", "Leer, denk
        // ik"; not "Zwart, nep leer", which denies a leather of its own.
        if (j < clauses.size() && clauses[j].corrects == 0 && read[j].said.empty() && (read[j].denies || read[j].qualifies)) {
            const bool own_value = std::any_of(read[j].named.begin(), read[j].named.end(), [&](const std::pair<int, int>& o) {
                return std::none_of(said.begin(), said.end(), [&](const Stated& s) {
                    return s.clause == static_cast<int>(ci) && s.field == Piece::Other && s.aspect == o.first && s.option == o.second;
                });
            });
            if (!own_value && !read[j].names_value && read[j].qualifies) drop(ci, false, false);
            if (!own_value && read[j].denies) drop(ci, true, false);
        }
    }
    // "was 40 nu 30", "avant 60€ maintenant 45": a price after a replacing
    // word that follows another price (an earlier, new or paid one) takes
    // that price's place.
    for (Stated& s : said) {
        if (!s.by_replacing_word || s.clause < 0 || !s.from) continue;
        const auto ci = static_cast<size_t>(s.clause);
        const Span& w = clauses[ci].whole;
        bool other = names_past(L, Span{w.begin, s.from - w.begin, w.langs});
        for (size_t k = 0; k < ci && !other; ++k) other = !clauses[k].aside && read[k].past;
        s.after_other_price = other;
    }
    // A hedge beside a value leaves it unsure: "nieuw (bijna)", "leather
    // (look)", "zwart, eerder donkerblauw", "doesn't work without the charger".
    said.erase(std::remove_if(said.begin(), said.end(),
                              [&](const Stated& s) {
                                  if (s.clause < 0) return false;
                                  const auto ci = static_cast<size_t>(s.clause);
                                  const qsizetype end = s.to ? s.to - clauses[ci].whole.begin : -1;
                                  quint8 h = hedges_beside(L, clauses, ci, end);
                                  if (s.from) h |= provisos_before(L, clauses, ci, s.from - clauses[ci].whole.begin);
                                  return h && hedge_affects(h, s.field, s.value, s.from, s.to);
                              }),
               said.end());
    return said;
}

// ---- the values each field is given, with their places -------------------------------------------

// The words that take a value back and where each stands: a correction, an
// apology or a slip's words.
struct TakeBackAt {
    size_t clause;
    qsizetype p, len;
    TakeBackWord::Kind kind;
    bool weak;  // a correction only before a value of its own ("no 43", not "no box")
};

std::vector<TakeBackAt> take_back_words(const Lexicon& L, const std::vector<Clause>& clauses) {
    std::vector<TakeBackAt> out;
    for (size_t ci = 0; ci < clauses.size(); ++ci) {
        const Span& c = clauses[ci].whole;
        for (qsizetype p = 0; p < c.size;) {
            int which = -1;
            TakeBackAt w{ci, p, L.correction.longest(c, p, &which), TakeBackWord::Correction, false};
            if (w.len > 0) {
                w.weak = !L.correction.phrases[which].value.isEmpty();
            } else if ((w.len = L.apology.longest(c, p)) > 0) {
                w.kind = TakeBackWord::Apology;
            } else if ((w.len = L.slip.longest(c, p)) > 0) {
                w.kind = TakeBackWord::Slip;
            } else {
                ++p;
                continue;
            }
            out.push_back(w);
            p += w.len;
        }
    }
    return out;
}

// The length of words that only lead to a value at p: fillers ("eh",
// "well"), words that give a value again ("it's", "'t is", "c'est du") and
// words that take one back; `weak` is set where a weak correction or a
// negation stands among them ("sorry, no box").
qsizetype lead_to_value(const Lexicon& L, const Span& c, qsizetype p, bool* weak) {
    int which = -1;
    if (const qsizetype len = L.correction.longest(c, p, &which)) {
        *weak = *weak || !L.correction.phrases[which].value.isEmpty();
        return len;
    }
    if (L.negation.longest(c, p) > 0) {
        *weak = true;
        return 0;
    }
    // "my bad - Kate Spade", "Korrektur: 45".
    if (is_symbol(c[p], u":=-")) return 1;
    return std::max({L.filler.longest(c, p), L.restate.longest(c, p), L.apology.longest(c, p), L.slip.longest(c, p)});
}

// Where a stated value begins in the note: its words, or where a correction
// put it in place, the first number or word of its clause after the
// correction ("ich meine 42").
qsizetype stated_at(const Stated& s, const Clause& cl) {
    if (s.from) return s.from->start;
    for (qsizetype p = 0; p < cl.span.size; ++p)
        if (cl.span[p].kind == Token::Number || cl.span[p].kind == Token::Word) return cl.span[p].start;
    return cl.whole.size > 0 ? cl.whole[0].start : -1;
}

// Fills the placed values and the words that take back (NoteStatements).
// `option_text[a][o]`: option o of aspect a as the category writes it;
// `number_options[a]`: its options written as a number, by the number's key.
void place_values(const Lexicon& L, const QString& note, const PhraseSet* options,
                  const std::vector<std::vector<QString>>& option_text, const std::vector<QHash<QString, int>>& number_options,
                  const Tokens& toks, const std::vector<Clause>& clauses, const std::vector<ClauseReading>& readings,
                  const std::vector<bool>& wanted, NoteStatements& out) {
    auto place = [](FieldValues& into, const QString& value, qsizetype at, quint16 marks = 0) {
        if (!value.isEmpty() && at >= 0) into.push_back({value, at, Tier::Suggestion, quint16(kPlaceOnly | marks)});
    };
    // What the clauses state, taken back or not; under the field's name
    // ("Staat: gebruikt") named.
    for (size_t ci = 0; ci < clauses.size(); ++ci) {
        for (const Stated& s : readings[ci].said) {
            const qsizetype at = stated_at(s, clauses[ci]);
            const quint16 named = s.tier == Tier::Explicit && !clauses[ci].aside ? kNamed : 0;
            if (s.field == Piece::Price) place(out.price_values, s.value, at, named);
            else if (s.field == Piece::Quantity) place(out.quantity_values, s.value, at, named);
            else if (s.field == Piece::Condition) place(out.condition_values, s.value, at, named);
            else if (s.field == Piece::Other && s.aspect >= 0 && static_cast<size_t>(s.aspect) < option_text.size())
                place(out.option_values[static_cast<size_t>(s.aspect)], option_text[static_cast<size_t>(s.aspect)][static_cast<size_t>(s.option)], at);
        }
    }
    // The conditions the words name, stated or not ("gebruikt bedoel ik").
    for (const Clause& cl : clauses) {
        const Span& c = cl.whole;
        for (qsizetype p = 0, len = 0; p < c.size; p += std::max<qsizetype>(len, 1)) {
            int which = -1;
            if ((len = L.cond_value.longest(c, p, &which)) > 0) place(out.condition_values, L.cond_value.phrases[which].value, c[p].start);
        }
    }
    // The numbers of a field, and the options the words name (not what the seller wants).
    using Field = LooseNumber::Field;
    for (const LooseNumber& n : out.loose_numbers) {
        const auto v = read_price(n.text);
        if (!v) continue;
        if (n.field() == Field::Price) {
            if (const auto p = listing_price(*v)) place(out.price_values, QString::number(*p, 'f', 2), n.at);
        } else if (n.field() == Field::Count) {
            if (*v >= 0 && *v <= 9999 && *v == std::floor(*v)) place(out.quantity_values, QString::number(static_cast<int>(*v)), n.at);
        } else if (n.field() == Field::Size) {
            // "Size 42, size 47": a size's word names a size, offered or not.
            const QString key = number_key(n.text);
            const quint16 named = n.size_word ? kNamed : 0;
            for (size_t a = 0; a < number_options.size(); ++a) {
                if (number_options[a].isEmpty()) continue;
                const auto o = number_options[a].constFind(key);
                if (o != number_options[a].constEnd()) place(out.option_values[a], option_text[a][static_cast<size_t>(*o)], n.at, named);
                else place(out.option_values[a], key, n.at, quint16(kUnknown | named));
            }
        }
    }
    if (options) {
        for (const Clause& cl : clauses) {
            const Span& c = cl.whole;
            for (qsizetype p = 0; p < c.size; ++p) {
                if (wanted[static_cast<size_t>(&c[p] - toks.data())]) continue;
                options->each(c, p, [&](int phrase, qsizetype) {
                    const auto& ph = options->phrases[phrase];
                    if (!ph.only_numbers) place(out.option_values[static_cast<size_t>(ph.aspect)], option_text[static_cast<size_t>(ph.aspect)][static_cast<size_t>(ph.option)], c[p].start);
                    return true;
                });
            }
        }
    }
    // The words that take back, where a value may stand beside each, and
    // the words of their own that follow one.
    const std::vector<TakeBackAt> found = take_back_words(L, clauses);
    auto own_word = [&](const Token& t) { return t.kind == Token::Word && (t.id < 0 || t.id >= L.vocab.size()); };
    for (const TakeBackAt& f : found) {
        TakeBackWord w{f.kind, clauses[f.clause].whole[f.p].start};
        // Whether it opens its clause (after words that only lead in).
        bool opens = true;
        for (qsizetype q = 0; q < f.p && opens;) {
            bool ignored = false;
            const qsizetype len = lead_to_value(L, clauses[f.clause].whole, q, &ignored);
            opens = len > 0;
            q += len;
        }
        // "Size 42, oh no 43": an interjection leads in to a correction too.
        opens = opens || (f.kind == TakeBackWord::Correction && correction_after_lead_in(L, clauses[f.clause].whole) == f.p);
        // The value right after it: past what only leads to it, in its
        // clause or, where it closes its clause, the clauses that follow. A
        // weak correction gives one only opening a clause after another
        // ("size 42, no 43"; not "no red or black", "used no box").
        bool weak = f.weak;
        size_t ci = f.clause;
        qsizetype p = f.p + f.len;
        for (bool first = true;; first = false) {
            const Span& c = clauses[ci].whole;
            for (qsizetype len; p < c.size && (len = lead_to_value(L, c, p, &weak)) > 0;) p += len;
            if (p < c.size) break;
            if (first) w.closes = true;
            if (++ci >= clauses.size()) break;
            p = 0;
        }
        // Words that close a clause after a value are about that value
        // ("navy I meant", "25 bedoel ik", "35 sorry"), not the next clause.
        const bool after_a_value = w.closes && !opens;
        if (ci < clauses.size() && !after_a_value && (!f.weak || (opens && f.clause > 0))) {
            const Span& c = clauses[ci].whole;
            w.next_at = c[p].start;
            // Words of their own near the end of their clause ("nope, it's
            // navy", "sorry, Adidas", "my bad - Kate Spade", "Sorry, Adidas
            // SEALED"); after a weak correction or a negation only a name
            // ("well, no, Adidas", not "sorry, no box").
            qsizetype e = p;
            while (e < c.size && e - p < 4 && own_word(c[e])) ++e;
            const bool name = c[p].capital && c[p].id < 0;
            // What follows them says no more than a word or two of its own:
            // no label's value ("sorry, materiaal: leer"), no negation ("nee
            // toch niet").
            bool rest = c.size - e <= 2;
            for (qsizetype q = e; q < c.size && rest; ++q) rest = c[q].kind == Token::Word && L.negation.longest(c, q) == 0;
            if ((!weak || name) && e > p && e - p <= 3 && rest)
                place(out.words_given, note.mid(c[p].start, c[e - 1].end - c[p].start), c[p].start);
        }
        // Words of their own that open its clause and end right before it,
        // where it closes its clause: "navy I meant", "Adidas bedoel ik",
        // "Tefal pardon".
        if (w.closes && w.kind != TakeBackWord::Apology && !f.weak) {
            // Where it opens its clause, the clause before it ("Adidas, I mean").
            size_t ci = f.clause;
            qsizetype end = f.p, b = 0;
            bool ignored = false;
            for (qsizetype len; b < end && (len = lead_to_value(L, clauses[ci].whole, b, &ignored)) > 0;) b += len;
            if (b == end && ci > 0 && !clauses[ci - 1].aside) {
                end = clauses[--ci].whole.size;
                b = 0;
            }
            const Span& c = clauses[ci].whole;
            qsizetype e = b;
            while (e < end && own_word(c[e])) ++e;
            if (e == end && e > b && e - b <= 3) place(out.words_given, note.mid(c[b].start, c[e - 1].end - c[b].start), c[b].start);
        }
        // The value right before it where it closes its clause: in its
        // clause, or where it opens it, in the clauses before it.
        if (w.closes) {
            size_t back = f.clause;
            while (opens && back > 0) {
                --back;
                const Span& c = clauses[back].whole;
                bool ignored = false;
                qsizetype q = 0;
                for (qsizetype len; q < c.size && (len = lead_to_value(L, c, q, &ignored)) > 0;) q += len;
                opens = q >= c.size;
            }
            if (!opens || back != f.clause) w.previous_from = clauses[back].whole.size > 0 ? clauses[back].whole[0].start : -1;
        }
        out.take_backs.push_back(w);
    }
}

}  // namespace

// ---- public -----------------------------------------------------------------------------------

namespace {

// The clauses of a note's tokens as the note writes them. What a bracket
// adds stays with its clause, the bracket whole: "Merk: Levi's (vintage)".
// `left_out`, where given, marks tokens whose words are left out (what the
// seller wants: wanted_words); `starts` gets where each clause begins.
// `asks` gets for each clause whether it is a question ("Iemand maat 42?").
QStringList clause_texts(const QString& note, const Tokens& toks, const std::vector<bool>* left_out = nullptr,
                         QList<qsizetype>* starts = nullptr, QList<bool>* asks = nullptr,
                         const std::vector<bool>* cut_before = nullptr) {
    QStringList out;
    qsizetype first = -1, last = -1;
    int depth = 0;         // brackets open
    bool question = false;  // a word outside brackets is asked
    auto close = [&] {
        if (first >= 0) {
            const QString c = note.mid(first, last - first).trimmed();
            if (!c.isEmpty()) {
                out << c;
                if (starts) *starts << first;
                if (asks) *asks << question;
            }
        }
        first = -1;
        question = false;
    };
    for (size_t k = 0; k < toks.size(); ++k) {
        const Token& t = toks[k];
        if (left_out && (*left_out)[k]) continue;
        if (cut_before && (*cut_before)[k] && depth == 0) close();
        if (is_bracket_break(t)) {
            if (t.text == u"(" && first < 0) first = t.start;
            if (t.text == u")" && first >= 0) last = t.end;
            depth = std::max(0, depth + (t.text == u"(" ? 1 : -1));
            continue;
        }
        if (t.kind == Token::Break) {
            close();
            depth = 0;
            continue;
        }
        if (first < 0) first = t.start;
        last = t.end;
        question = question || (depth == 0 && t.aside);
    }
    close();
    return out;
}

// The note's words that tell its language.
QStringList language_words(const Tokens& toks) {
    QStringList out;
    for (const Token& t : toks)
        if (t.kind == Token::Word) out << t.text;
    return out;
}

}  // namespace

QStringList note_clauses(const QString& note) {
    const Lexicon& L = lexicon();
    Tokens toks = tokenize(note, L.words);
    L.intern(toks);
    return clause_texts(note, toks);
}

QString clause_separated_text(const QString& note) { return note_clauses(note).join(QStringLiteral("; ")); }

Doubt doubt_in(const QString& text) {
    const Lexicon& L = lexicon();
    Tokens toks = tokenize(text, L.words);
    L.intern(toks);
    toks.erase(std::remove_if(toks.begin(), toks.end(), [](const Token& t) { return t.kind == Token::Break; }), toks.end());
    const Span c{toks.data(), static_cast<qsizetype>(toks.size()), kEveryLanguage};
    Doubt d;
    int which = -1;
    const qsizetype opens = correction_after_lead_in(L, c);
    if (opens >= 0) {
        const qsizetype end = opens + L.correction.longest(c, opens, &which);
        d.corrects = L.correction.phrases[which].value.isEmpty() ? 2 : 1;
        d.corrected = end < c.size ? text.mid(c[end].start).trimmed() : QString();
    }
    d.denies = denies_in(L, c);
    d.qualifies = holds(L.qualifier, c);
    d.past = names_past(L, c);
    d.hedge = opening_hedge(L, c, &d.hedge_alone) | corrects_with_own_words(L, c);
    for (qsizetype p = 1, len = 0; p < c.size; ++p) d.hedge_inside |= hedge_at(L, c, p, &len);
    if (opens > 0 && !d.corrected.isEmpty()) {
        // "Nike no Adidas" read as words that lead in to a correction.
        d.taken_back = text.left(c[opens].start).trimmed();
        d.given = d.corrected;
    } else if (!d.corrects && (d.hedge & kOffersOther)) {
        for (qsizetype p = 1; p < c.size; ++p) {
            const qsizetype len = L.correction.longest(c, p);
            if (len == 0) continue;
            if (p + len < c.size) {
                d.taken_back = text.left(c[p].start).trimmed();
                d.given = text.mid(c[p + len].start).trimmed();
            }
            break;
        }
    }
    // "Nike nope Adidas", "Nike sorry Adidas": a slip's or an apology's
    // words between two values take the first back, as a correction does.
    for (qsizetype p = 1; p < c.size && d.given.isEmpty() && !d.corrects; ++p) {
        const qsizetype len = std::max(L.slip.longest(c, p), L.apology.longest(c, p));
        if (len == 0 || p + len >= c.size) continue;
        d.taken_back = text.left(c[p].start).trimmed();
        d.given = text.mid(c[p + len].start).trimmed();
        d.hedge |= kOffersOther;
    }
    return d;
}

QSet<QString> hedged_in_note(const QString& note, const QStringList& values) {
    QSet<QString> out;
    const Lexicon& L = lexicon();
    Tokens toks = tokenize(note, L.words);
    L.intern(toks);
    const LanguageSet langs = note_words().reading_languages(language_words(toks));
    const std::vector<Clause> clauses = clauses_of(L, toks, langs ? langs : note_words().claimed());
    for (const QString& value : values) {
        Tokens want = tokenize(value, L.words);
        want.erase(std::remove_if(want.begin(), want.end(), [](const Token& t) { return t.kind == Token::Break; }), want.end());
        const auto n = static_cast<qsizetype>(want.size());
        if (n == 0) continue;
        for (size_t ci = 0; ci < clauses.size() && !out.contains(value); ++ci) {
            const Span& c = clauses[ci].whole;
            for (qsizetype p = 0; p + n <= c.size; ++p) {
                bool same = true;
                for (qsizetype k = 0; k < n && same; ++k) same = c[p + k].kind == want[k].kind && c[p + k].text == want[k].text;
                if (!same) continue;
                // A hedge right before it ("similar to Zara", "style Chanel",
                // "faux leather") or beside it.
                bool before = false;
                for (qsizetype q = std::max<qsizetype>(0, p - 2), len = 0; q < p && !before; ++q)
                    before = (hedge_at(L, c, q, &len) & kHedgesAValue) && q + len >= p - 1;
                // No condition is given again in words no table knows: "Used,
                // sorry, scuffs" leaves Used.
                const quint8 beside = L.cond_value.longest(c, p) == n ? quint8(kHedgesAValue & ~kGivenAgain) : kHedgesAValue;
                if (before || (p > 0 && L.lookalike_before.contains(c[p - 1].id)) ||
                    (hedges_beside(L, clauses, ci, p + n) & beside)) {
                    out.insert(value);
                    break;
                }
            }
        }
    }
    return out;
}

bool names_what_it_fits(const QString& value) {
    const Lexicon& L = lexicon();
    Tokens toks = tokenize(value, L.words);
    L.intern(toks);
    return !toks.empty() && L.compatible.longest(Span{toks.data(), static_cast<qsizetype>(toks.size())}, 0) > 0;
}

struct StatementReader::Impl {
    PhraseSet options;
    size_t aspects = 0;
    // Per aspect its options written as one number, by the number's key.
    std::vector<QHash<QString, int>> number_options;
    bool numbers = false;  // some option is written with a number
    Vocabulary words{lexicon().vocab.size()};  // option words the forms do not use
    std::vector<std::vector<QString>> option_text;  // per aspect, per option: as the category writes it

    Tokens tokens(const QString& note) const {
        const Lexicon& L = lexicon();
        Tokens toks = tokenize(note, L.words);
        L.intern(toks);
        for (size_t k = 0; k < toks.size(); ++k) {
            Token& t = toks[k];
            // "Air Max": a capitalised word after one the forms do not know.
            if (k > 0 && t.kind == Token::Word && t.capital && toks[k - 1].kind == Token::Word && toks[k - 1].capital &&
                (toks[k - 1].id < 0 || toks[k - 1].id >= L.vocab.size()))
                t.name = true;
            if (t.id < 0) t.id = words.find(t);
            if (numbers && t.kind == Token::Number) t.key = number_key(t.text);
        }
        return toks;
    }
};

StatementReader::StatementReader(const std::vector<std::vector<QStringList>>& option_aliases)
    : m(std::make_unique<Impl>()) {
    const Lexicon& L = lexicon();
    m->aspects = option_aliases.size();
    m->number_options.resize(m->aspects);
    m->option_text.resize(m->aspects);
    for (size_t a = 0; a < option_aliases.size(); ++a) {
        for (size_t o = 0; o < option_aliases[a].size(); ++o) {
            m->option_text[a].push_back(option_aliases[a][o].value(0));
            for (const QString& alias : option_aliases[a][o]) {
                const Tokens toks = tokenize(alias, L.words);
                if (std::any_of(toks.begin(), toks.end(), [](const Token& t) { return t.kind == Token::Currency; })) continue;
                std::vector<int> ids;
                std::vector<QString> numbers;
                bool any_number = false;
                for (const Token& t : toks) {
                    if (t.kind == Token::Break) continue;
                    const int id = L.vocab.find(t);
                    ids.push_back(id >= 0 ? id : m->words.add(t));
                    numbers.push_back(t.kind == Token::Number ? number_key(t.text) : QString());
                    any_number = any_number || t.kind == Token::Number;
                }
                if (!any_number) numbers.clear();
                if (ids.size() == 1 && any_number) m->number_options[a].insert(numbers.front(), static_cast<int>(o));
                m->numbers = m->numbers || any_number;
                m->options.add_ids(std::move(ids), QString(), kEveryLanguage, static_cast<int>(a), static_cast<int>(o),
                                   std::move(numbers));
            }
        }
    }
}

StatementReader::~StatementReader() = default;
StatementReader::StatementReader(StatementReader&&) noexcept = default;
StatementReader& StatementReader::operator=(StatementReader&&) noexcept = default;

NoteStatements StatementReader::read(const QString& note, int named_aspect) const {
    const Lexicon& L = lexicon();
    NoteStatements out;
    out.options.assign(m->aspects, -1);
    const Tokens toks = m->tokens(note);
    // A note is read in its own languages; one written in a language that
    // is not claimed states nothing: what it says around an amount cannot
    // be told.
    const LanguageSet langs = note_words().reading_languages(language_words(toks));
    out.claimed = langs != 0;
    const std::vector<Clause> clauses = clauses_of(L, toks, langs ? langs : note_words().claimed());
    const PhraseSet* options = m->options.phrases.empty() ? nullptr : &m->options;
    std::vector<ClauseReading> readings(clauses.size());
    for (size_t ci = 0; ci < clauses.size(); ++ci) readings[ci] = read_clause(L, options, clauses[ci].whole, named_aspect);
    const std::vector<Stated> said = langs ? agreed_statements(L, options, clauses, readings, named_aspect) : std::vector<Stated>();
    const std::vector<bool> wanted = wanted_words(L, toks, clauses);

    QSet<QString> other_amounts;  // amounts with a currency in clauses that state nothing
    for (size_t ci = 0; ci < clauses.size(); ++ci)
        if (!clauses[ci].aside && langs)
            for (const QString& v : readings[ci].other_amounts) other_amounts.insert(v);
    std::vector<quint8> left_out(clauses.size(), kMentionsAll);
    for (size_t ci = 0; ci < clauses.size(); ++ci) left_out[ci] = readings[ci].left_out;

    const Stated* price_at = nullptr;
    const Stated* quantity_at = nullptr;
    out.price = one_value(said, Piece::Price, &price_at);
    // A price per piece or for all beside another offer is a price list, no
    // single price: "$10 each, 3 for $25", "je 10 €, zusammen 25 €".
    const bool listed = std::any_of(said.begin(), said.end(), [](const Stated& s) { return s.field == Piece::Price && s.listed; });
    if (listed && std::any_of(other_amounts.begin(), other_amounts.end(), [&](const QString& v) { return v != out.price.value; })) {
        out.price = {};
        out.price_list = true;
    }
    out.quantity = one_value(said, Piece::Quantity, &quantity_at);
    out.condition = one_condition(said);
    std::vector<bool> clash(m->aspects, false);
    std::vector<const Stated*> option_at(m->aspects, nullptr);
    for (const Stated& s : said) {
        if (s.field != Piece::Other || s.aspect < 0) continue;
        int& o = out.options[static_cast<size_t>(s.aspect)];
        const size_t a = static_cast<size_t>(s.aspect);
        if (s.replaces) clash[a] = false;
        else if (o >= 0 && o != s.option) clash[a] = true;
        o = s.option;
        option_at[a] = &s;
    }
    for (size_t a = 0; a < m->aspects; ++a)
        if (clash[a]) out.options[a] = -1;
    const QSet<QString> conditions_named = mentions(L, clauses, left_out, m->options, toks.data(), wanted, out);
    const std::vector<bool> apology = apology_cuts(L, toks, langs ? langs : note_words().claimed());
    out.clauses = clause_texts(note, toks, &wanted, &out.clause_starts, &out.clause_asks, &apology);
    // An amount alone after a clause that names what it is is that cost:
    // "Verzenden via PostNL, € 6,95", "verzenden kan, kost € 7".
    auto only_cost_words_before = [&](const Span& c, qsizetype k) {
        for (qsizetype p = 0, len = 0; p < k; p += len) {
            len = c[p].kind == Token::Currency ? 1 : std::max({L.cost_verb.longest(c, p), L.subject.longest(c, p), L.link.longest(c, p)});
            if (len == 0) return false;
        }
        return true;
    };
    // A number no word gives a field is about what the number before it
    // is, where it is near that one: "Size 42, also fits 43", "3 left.
    // Sorry, 4", "Ik zoek maat 44, deze is 42" (a number the seller wants
    // tells what is spoken of, though it is no value of the item).
    std::optional<std::pair<double, LooseNumber::Field>> before;
    auto follow = [&](LooseNumber& n) {
        const auto v = read_price(n.text);
        if (!v) return;
        // What the item fits is no price ("£25, fits 43").
        if (n.field() == LooseNumber::Field::None && before && *v >= before->first / 4 && *v <= before->first * 4 &&
            !(n.fits && before->second == LooseNumber::Field::Price))
            n.follows = before->second;
        before = std::make_pair(*v, n.field());
    };
    // What a correction or a doubt takes back is no later value of the
    // note (LooseNumber::taken_back), nor an amount that corrects
    // shipping's ("verzenden € 5, nee € 6").
    bool role_before = false;
    const Clause* outside = nullptr;  // the clause a bracket belongs to
    for (size_t ci = 0; ci < clauses.size(); ++ci) {
        const Clause& cl = clauses[ci];
        const ClauseReading& r = readings[ci];
        const bool after_role = role_before && !cl.aside;
        if (!cl.aside) {
            role_before = names_amount_role(L, cl.whole);
            outside = &cl;
        }
        // What a bracket adds is about its clause: "Remise à Nantes (44000)".
        if (cl.aside && outside && names_other_role(L, outside->whole, outside->whole.size, -1)) continue;
        for (qsizetype k = 0; k < cl.whole.size; ++k) {
            const bool wanted_here = wanted[static_cast<size_t>(&cl.whole[k] - toks.data())];
            if (!wanted_here && after_role && only_cost_words_before(cl.whole, k)) continue;
            auto n = loose_number(L, cl.whole, k);
            if (!n) continue;
            const auto v = read_price(n->text);
            if (v && r.corrected_amounts.contains(QString::number(*v, 'f', 2))) continue;
            follow(*n);
            if (wanted_here) continue;
            // A number of a field the correction after its clause takes
            // back, any number where the field is none of its own.
            const Piece of = n->field() == LooseNumber::Field::Price   ? Piece::Price
                           : n->field() == LooseNumber::Field::Count   ? Piece::Quantity
                           : n->field() == LooseNumber::Field::Size    ? Piece::Other
                                                                       : Piece::None;
            n->taken_back = r.dropped || (of == Piece::None ? r.taken_back != 0 : (r.taken_back & (1u << static_cast<int>(of))) != 0);
            out.loose_numbers.push_back(std::move(*n));
        }
    }
    // The count the numbers give with a count's word, where there is one only.
    {
        QSet<QString> counts;
        for (const LooseNumber& n : out.loose_numbers) {
            const auto v = read_price(n.text);
            if (n.count_word && !n.pieces && !n.taken_back && v && *v >= 0 && *v <= 9999 && *v == std::floor(*v))
                counts.insert(QString::number(static_cast<int>(*v)));
        }
        if (counts.size() == 1) out.count_mentioned = *counts.begin();
    }
    out.options_twice.assign(m->aspects, {-1, -1});
    out.option_values.assign(m->aspects, {});
    if (!langs) return out;
    place_values(L, note, options, m->option_text, m->number_options, toks, clauses, readings, wanted, out);
    // A value the note names elsewhere with a hedge beside it is unsure:
    // "Nieuw, bijna nooit gebruikt".
    if (out.condition.stated() && out.conditions_hedged.contains(out.condition.value)) out.condition = {};
    for (size_t a = 0; a < m->aspects; ++a)
        if (out.options[a] >= 0 && out.options_hedged[a].contains(out.options[a])) out.options[a] = -1;

    // A statement is ticked only where nothing else in the note reads as
    // another value of its field.
    // The price: every amount the note may ask, as the prose reader reads
    // them, and every number a replacing word opens ("Preis 20 €, jetzt nur
    // noch 2"), other than those the note states and takes back.
    if (out.price.stated()) {
        const QSet<QString> stated = stated_values(clauses, readings, Piece::Price);
        QStringList asked;
        for (const double v : note_price_candidates(out.clauses.join(QStringLiteral("; "))))
            asked << QString::number(v, 'f', 2);
        for (size_t ci = 0; ci < clauses.size(); ++ci) {
            asked += readings[ci].replaced_numbers;
            // "£45 (reduced to £32)": what a bracket states is another value.
            if (clauses[ci].aside)
                for (const Stated& s : readings[ci].said)
                    if (s.field == Piece::Price) asked << s.value;
        }
        for (const QString& v : asked)
            if (v != out.price.value && !stated.contains(v)) out.price = {};
    }
    // The quantity: every count of the note ("nog 1 over", "only 1 left").
    if (out.quantity.stated()) {
        const QSet<QString> stated = stated_values(clauses, readings, Piece::Quantity);
        for (const ClauseReading& r : readings)
            for (const QString& n : r.counts)
                if (n != out.quantity.value && !stated.contains(n)) out.quantity = {};
    }
    // The condition: every condition word of the note, outside what it takes
    // back and what it says of the item as it was ("Nieuw. Wel wat
    // gebruikssporen", "nieuw (1x gedragen)").
    if (out.condition.stated() && !conditions_agree(out.condition.value, conditions_named)) out.condition = {};

    // A price, count or size that is a number is ticked only where the note
    // gives no other value of its field after it, whatever words stand
    // between: a later number with no role of its own, or one a word of the
    // field opens ("Prijs 30 euro, sorry, ik bedoel 25", "Preis 12,50 für
    // 3,50", "3 available, sorry meant 2", "Maat 42, excuseer, 't is 43").
    // Neither is ticked; the later one may be suggested. Where the note
    // states none, the first number a word of the field marks is the earlier
    // one ("Prijs 30 euro bedoel 25").
    auto end_of = [&](const Stated& s) -> qsizetype {
        if (s.to) return (s.to - 1)->end;
        // A value a correction puts in place stands in its clause.
        return s.clause >= 0 ? clauses[static_cast<size_t>(s.clause)].whole.begin->start : 0;
    };
    // The value a number gives a field ("" for none).
    auto price_of = [](const LooseNumber& n) {
        const auto v = read_price(n.text);
        const auto p = v ? listing_price(*v) : std::nullopt;
        return p ? QString::number(*p, 'f', 2) : QString();
    };
    auto count_of = [](const LooseNumber& n) {
        const auto v = read_price(n.text);
        return v && *v >= 0 && *v <= 9999 && *v == std::floor(*v) ? QString::number(static_cast<int>(*v)) : QString();
    };
    // The later value of a field after `earlier` (stated at `from`, or the
    // first number `marks` picks): `rival` tells the numbers that may be one.
    std::vector<qsizetype> replacing;  // where a later price or count that replaces the earlier stands
    auto twice = [&](const std::optional<std::pair<QString, qsizetype>>& stated, auto value_of, auto marks, auto rival,
                     bool far_is_other = false) {
        GivenTwice out_twice;
        std::optional<std::pair<QString, qsizetype>> earlier = stated;
        // A number of another field after the later value settles which one
        // is suggested: "Prijs 30 euro, sorry, ik bedoel 25. Maat 42,
        // excuseer, 't is 43" suggests 25.
        bool settled = false;
        for (const LooseNumber& n : out.loose_numbers) {
            const QString v = value_of(n);
            if (v.isEmpty()) continue;
            if (!earlier) {
                if (marks(n)) earlier = std::make_pair(v, n.at + 1);
                continue;
            }
            if (n.at < earlier->second || n.taken_back) continue;
            if (!rival(n)) {
                settled = out_twice.any();
                continue;
            }
            if (v == earlier->first || settled) continue;
            // The later takes the earlier's place where a word of the field
            // marks it or it is near it; a count after a price is no price.
            const double e = earlier->first.toDouble(), l = v.toDouble();
            const bool near = l >= e / 4 && l <= e * 4;
            // A number far from a price with no word that gives it a field
            // is something else ("prijs 12, 1965": a year).
            if (far_is_other && !near && !marks(n) && n.field() == LooseNumber::Field::None) continue;
            out_twice = {earlier->first, v, marks(n) || near};
            if (out_twice.replaces) replacing.push_back(n.at);
        }
        return out_twice;
    };
    auto at_of = [&](const Reading& r, const Stated* s) -> std::optional<std::pair<QString, qsizetype>> {
        if (!r.stated() || !s) return std::nullopt;
        return std::make_pair(r.value, end_of(*s));
    };
    // A number of another field is no rival of a field, one a word gives
    // it or the one it follows: "Price £30. Size 42, also fits 43", "£30,
    // 3 left. Sorry, 4". A number after a price may still be a size or a
    // count given again, whose numbers a price shares ("Maat 42. Prijs 30
    // euro. Sorry, 43"): it stays their rival.
    using Field = LooseNumber::Field;
    out.price_twice = twice(at_of(out.price, price_at), price_of,
                            [](const LooseNumber& n) { return (n.price_word || n.currency) && !n.size_word && !n.count_word && !n.range; },
                            [](const LooseNumber& n) {
                                return !n.size_word && !n.count_word && !n.fits && n.follows != Field::Size &&
                                       n.follows != Field::Count;
                            },
                            true);
    if (out.price_twice.any()) out.price = {};
    out.quantity_twice = twice(at_of(out.quantity, quantity_at), count_of,
                               [](const LooseNumber& n) { return n.count_word && !n.price_word && !n.currency; },
                               [](const LooseNumber& n) {
                                   return !n.price_label && !n.size_word && !n.currency && n.follows != Field::Size;
                               });
    if (out.quantity_twice.any()) out.quantity = {};
    for (size_t a = 0; a < m->aspects; ++a) {
        const QHash<QString, int>& numbers = m->number_options[a];
        if (numbers.isEmpty()) continue;
        const Stated* s = option_at[a];
        const int o = out.options[a];
        // A number that takes a price's or a count's place is no size:
        // "Vraagprijs 50 euro. Ehm, laat maar, 45".
        if (o >= 0 && s && s->from && std::find(replacing.begin(), replacing.end(), s->from->start) != replacing.end()) {
            out.options[a] = -1;
            continue;
        }
        std::optional<std::pair<QString, qsizetype>> stated;
        if (o >= 0 && s && s->from && s->to - s->from == 1 && s->from->kind == Token::Number)
            stated = std::make_pair(number_key(s->from->text), end_of(*s));
        else if (o >= 0)
            continue;
        auto option_of = [&](const LooseNumber& n) { return numbers.contains(number_key(n.text)) ? number_key(n.text) : QString(); };
        const GivenTwice t = twice(stated, option_of, [](const LooseNumber& n) { return n.size_word && !n.price_word && !n.currency; },
                                   [](const LooseNumber& n) {
                                       return !n.price_word && !n.currency && !n.count_word && n.follows != Field::Count;
                                   });
        if (!t.any()) {
            // Where the note states no size, a number a size's word gives,
            // or one after a size, is one to suggest: "Ik zoek maat 44, deze
            // is 42" (the wanted 44 is no value of the item).
            if (o >= 0 || !out.mentioned[a].empty()) continue;
            for (auto it = out.loose_numbers.rbegin(); it != out.loose_numbers.rend(); ++it) {
                if (it->taken_back || it->field() != Field::Size || it->price_word || it->currency) continue;
                if (const auto option = numbers.constFind(number_key(it->text)); option != numbers.constEnd()) {
                    out.mentioned[a].push_back(*option);
                    break;
                }
            }
            continue;
        }
        out.options_twice[a] = {numbers.value(t.earlier), numbers.value(t.later)};
        out.options[a] = -1;
    }
    return out;
}

NoteStatements read_note_statements(const QString& note) {
    static const StatementReader plain;
    return plain.read(note);
}

}  // namespace qv::ai
