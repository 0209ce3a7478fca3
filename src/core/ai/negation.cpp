#include "ai/negation.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <algorithm>

#include "ai/ai_text.h"

namespace qv::ai {

namespace {

// How many words back a negation still reaches: "niet meer gebruikt",
// "nothing at all broken".
constexpr int kNegationWordReach = 4;

bool is_word_char(QChar c) { return c.isLetterOrNumber(); }

// Punctuation that ends a clause; a negation does not reach past it.
bool ends_clause(QChar c) {
    static const QString kMarks = QStringLiteral(",;.:!?()[]/\u2013\u2014\u2026");
    return kMarks.contains(c);
}

// Words that start a new clause, and the language each belongs to: "not new
// but used twice", "geen doos en als nieuw". A joiner ends only a negation
// of its own language: the French "pas en cuir" is no Dutch "and". An "or"
// joins nothing: "no scratches or dents" denies both.
QChar joiner_language(const QString& word) {
    static const QHash<QString, QChar> kWords{{"but", u'e'},  {"however", u'e'}, {"and", u'e'}, {"maar", u'n'},
                                              {"en", u'n'},   {"doch", u'd'},    {"aber", u'd'}, {"und", u'd'},
                                              {"mais", u'f'}, {"et", u'f'}};
    return kWords.value(word, QChar());
}

QChar negation_language(const QString& word) {
    static const QHash<QString, QChar> kWords{
        {"niet", u'n'},  {"geen", u'n'},  {"niks", u'n'},    {"niets", u'n'}, {"nooit", u'n'},  {"zonder", u'n'},
        {"nergens", u'n'}, {"noch", u'n'}, {"kein", u'd'},   {"keine", u'd'}, {"keinen", u'd'}, {"keinem", u'd'},
        {"keiner", u'd'}, {"keines", u'd'}, {"nicht", u'd'}, {"nichts", u'd'}, {"nie", u'd'},   {"niemals", u'd'},
        {"ohne", u'd'},  {"weder", u'd'}, {"pas", u'f'},     {"sans", u'f'},  {"aucun", u'f'},  {"aucune", u'f'},
        {"jamais", u'f'}, {"rien", u'f'}, {"ni", u'f'},      {"non", u'f'}};
    return kWords.value(word, u'e');
}

// The words before `at` in its clause, nearest first, at most `n`.
QStringList words_back(const QString& t, qsizetype at, int n) {
    QStringList out;
    qsizetype i = at;
    while (out.size() < n) {
        while (i > 0 && !is_word_char(t[i - 1])) {
            const QChar c = t[i - 1];
            if (ends_clause(c)) return out;
            // A dash between blanks separates: "nothing broken - like new".
            if (c == u'-' && i >= 2 && t[i - 2].isSpace() && i < t.size() && t[i].isSpace()) return out;
            --i;
        }
        if (i == 0) return out;
        const qsizetype e = i;
        while (i > 0 && (is_word_char(t[i - 1]) || (t[i - 1] == u'\'' && i >= 2 && is_word_char(t[i - 2])))) --i;
        out << t.mid(i, e - i);
    }
    return out;
}

// Words back to the negation that reaches `at`, 0 when none does. The "or"
// of a list is not counted: "no scratches or dents or broken parts".
int negation_distance(const QString& t, qsizetype at) {
    static const QSet<QString> kOr{"or", "nor", "oder", "ou", "noch"};
    static const QSet<QString> kOf{"of", "from", "van", "von"};
    static const QSet<QString> kFree{"free", "vrij", "frei"};
    const QStringList back = words_back(t, at, 2 * kNegationWordReach + 1);
    QString ended;  // the languages whose joiners stand between
    int d = 0;
    for (qsizetype k = 0; k < back.size() && d < kNegationWordReach; ++k) {
        if (is_negation_word(back[k])) return ended.contains(negation_language(back[k])) ? 0 : d + 1;
        if (const QChar lang = joiner_language(back[k]); !lang.isNull()) ended += lang;
        // "free of damage", "vrij van krassen"
        if (kOf.contains(back[k]) && k + 1 < back.size() && kFree.contains(back[k + 1])) return ended.isEmpty() ? d + 1 : 0;
        if (!kOr.contains(back[k])) ++d;
    }
    return 0;
}

// The word that follows `end` after one blank or hyphen, and the character
// that joined it.
std::pair<QString, QChar> word_after(const QString& t, qsizetype end) {
    if (end >= t.size() || (t[end] != u' ' && t[end] != u'-')) return {};
    qsizetype e = end + 1;
    while (e < t.size() && is_word_char(t[e])) ++e;
    return {t.mid(end + 1, e - end - 1), t[end]};
}

// "defect-free", "krasvrij" written apart, "schaden-frei"; a blank before
// "free" counts only where the clause ends there ("defect free, works"), as
// "brand new free shipping" is new.
bool negated_after(const QString& t, qsizetype end) {
    static const QSet<QString> kFree{"free", "vrij", "frei"};
    const auto [next, joint] = word_after(t, end);
    if (!kFree.contains(next)) return false;
    if (joint == u'-') return true;
    const qsizetype after = end + 1 + next.size();
    return after >= t.size() || ends_clause(t[after]) || (t[after] == u' ' && after + 1 < t.size() && ends_clause(t[after + 1]));
}

// A word that, with the one after it, means something else: boots that are
// "broken in" work, a "new price" is no condition.
bool in_idiom(const QString& t, qsizetype at, qsizetype end) {
    static const QHash<QString, QSet<QString>> kIdioms{
        {"broken", {"in"}},
        {"new", {"price", "prijs", "retail", "rrp", "value", "waarde"}},
        {"nieuw", {"prijs", "waarde"}},
        {"neu", {"preis", "wert"}},
    };
    qsizetype w = end;
    while (w > at && is_word_char(t[w - 1])) --w;
    const auto it = kIdioms.find(t.mid(w, end - w));
    if (it == kIdioms.end()) return false;
    return it->contains(word_after(t, end).first);
}

}  // namespace

QString negation_reading_text(const QString& text) {
    QString t = lower_collapsed(text);
    for (QChar& c : t)
        if (c == u'\u2019' || c == u'\u2018' || c == u'\u02BC' || c == u'\u0060' || c == u'\u00B4') c = u'\'';
    return t;
}

bool is_negation_word(const QString& word) {
    static const QSet<QString> kWords{
        // Dutch
        "niet", "geen", "niks", "niets", "nooit", "zonder", "nergens", "noch",
        // English, with the contractions phones type without an apostrophe
        "not", "no", "nothing", "none", "never", "without", "nor", "neither", "cannot", "dont", "doesnt", "didnt",
        "isnt", "wasnt", "arent", "werent", "hasnt", "havent", "hadnt", "cant", "couldnt", "wont", "wouldnt",
        "shouldnt", "aint",
        // German
        "kein", "keine", "keinen", "keinem", "keiner", "keines", "nicht", "nichts", "nie", "niemals", "ohne", "weder",
        // French
        "pas", "sans", "aucun", "aucune", "jamais", "rien", "ni", "non"};
    return kWords.contains(word) || word.endsWith(QLatin1String("n't"));
}

Said text_says(const QString& text, const QString& phrase) {
    if (phrase.isEmpty()) return Said::No;
    const bool glue_front = is_word_char(phrase.front());
    const bool glue_back = is_word_char(phrase.back());
    Said best = Said::No;
    for (qsizetype from = 0;;) {
        const qsizetype at = text.indexOf(phrase, from);
        if (at < 0) break;
        from = at + 1;
        const qsizetype end = at + phrase.size();
        if (glue_front && at > 0 && is_word_char(text[at - 1])) continue;
        if (glue_back && end < text.size() && is_word_char(text[end])) continue;
        if (in_idiom(text, at, end)) continue;
        if (negated_after(text, end)) {
            best = std::max(best, Said::Negated);
            continue;
        }
        const int d = negation_distance(text, at);
        if (d == 0) return Said::Yes;
        best = d == 1 ? Said::NegatedRightBefore : std::max(best, Said::Negated);
    }
    return best;
}

Said text_says(const QString& text, std::initializer_list<const char*> phrases) {
    Said best = Said::No;
    for (const char* p : phrases) {
        const Said s = text_says(text, QString::fromUtf8(p));
        if (s == Said::Yes) return s;
        best = std::max(best, s);
    }
    return best;
}

}  // namespace qv::ai
