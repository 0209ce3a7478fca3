#include "ai/negation.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <algorithm>

#include "ai/ai_text.h"
#include "ai/note_languages.h"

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

// The words of a role of the claimed languages' tables: a note in another
// language states nothing, and its words must not turn those of a claimed
// one around ("mai" is no Italian "never" in "gekauft im Mai, neu").
struct NegationWords {
    QHash<QString, LanguageSet> negation, joiner, or_words, free;
    std::vector<std::pair<QString, LanguageSet>> suffixes;  // "n't"
    NegationWords() {
        const NoteWords& w = note_words();
        auto claimed = [&](NoteRole role, QHash<QString, LanguageSet>& into) {
            const auto& words = w.words(QString(), role);
            for (auto it = words.begin(); it != words.end(); ++it)
                if (it.value() & w.claimed()) into[it.key()] |= it.value() & w.claimed();
        };
        claimed(NoteRole::Negation, negation);
        claimed(NoteRole::Joiner, joiner);
        claimed(NoteRole::ClauseBreak, joiner);
        claimed(NoteRole::Or, or_words);
        claimed(NoteRole::Free, free);
        for (const NoteEntry* e : w.entries(QString(), NoteRole::NegationSuffix))
            if (e->languages & w.claimed()) suffixes.emplace_back(e->text, e->languages & w.claimed());
    }
};

const NegationWords& negation_words() {
    static const NegationWords w;
    return w;
}

LanguageSet word_languages(const QHash<QString, LanguageSet>& words, const QString& word) {
    return words.value(fold_note_word(word), 0);
}

// Words that start a new clause, and the languages they belong to: "not new
// but used twice", "geen doos en als nieuw". A joiner ends only a negation
// of its own language: the French "pas en cuir" is no Dutch "and". An "or"
// joins nothing: "no scratches or dents" denies both.
LanguageSet joiner_languages(const QString& word) { return word_languages(negation_words().joiner, word); }

// The languages of a negation; a contraction ("isn't", "wasnt") is of the
// language whose table gives its ending.
LanguageSet negation_languages(const QString& word) {
    if (const LanguageSet langs = word_languages(negation_words().negation, word)) return langs;
    for (const auto& [suffix, langs] : negation_words().suffixes)
        if (word.endsWith(suffix)) return langs;
    return 0;
}

// "free of damage", "vrij van krassen": the two words before a phrase.
bool free_of(const QString& first, const QString& second) {
    static const QSet<QString> kPhrases = [] {
        QSet<QString> out;
        for (const NoteEntry* e : note_words().entries(QString(), NoteRole::FreeOf))
            if (e->languages & note_words().claimed()) out.insert(fold_note_word(e->text));
        return out;
    }();
    return kPhrases.contains(fold_note_word(first + u' ' + second));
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
    const QStringList back = words_back(t, at, 2 * kNegationWordReach + 1);
    LanguageSet ended = 0;  // the languages whose joiners stand between
    int d = 0;
    for (qsizetype k = 0; k < back.size() && d < kNegationWordReach; ++k) {
        if (is_negation_word(back[k])) return (ended & negation_languages(back[k])) ? 0 : d + 1;
        ended |= joiner_languages(back[k]);
        // "free of damage", "vrij van krassen"
        if (k + 1 < back.size() && free_of(back[k + 1], back[k])) return ended == 0 ? d + 1 : 0;
        if (!word_languages(negation_words().or_words, back[k])) ++d;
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
    const auto [next, joint] = word_after(t, end);
    if (!word_languages(negation_words().free, next)) return false;
    if (joint == u'-') return true;
    const qsizetype after = end + 1 + next.size();
    return after >= t.size() || ends_clause(t[after]) || (t[after] == u' ' && after + 1 < t.size() && ends_clause(t[after + 1]));
}

// A word that, with the one after it, means something else: boots that are
// "broken in" work, a "new price" is no condition.
bool in_idiom(const QString& t, qsizetype at, qsizetype end) {
    static const QSet<QString> kIdioms = [] {
        QSet<QString> out;
        for (const NoteEntry* e : note_words().entries(QString(), NoteRole::Idiom))
            if (e->languages & note_words().claimed()) out.insert(fold_note_word(e->text));
        return out;
    }();
    qsizetype w = end;
    while (w > at && is_word_char(t[w - 1])) --w;
    const QString next = word_after(t, end).first;
    return !next.isEmpty() && kIdioms.contains(fold_note_word(t.mid(w, end - w) + u' ' + next));
}

}  // namespace

QString negation_reading_text(const QString& text) {
    QString t = lower_collapsed(text);
    for (QChar& c : t)
        if (is_note_apostrophe(c)) c = u'\'';
    return t;
}

bool is_negation_word(const QString& word) { return negation_languages(word) != 0; }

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
