#include "ai/note_languages.h"

#include <QRegularExpression>
#include <algorithm>
#include <bit>

namespace qv::ai {

// One table per language, each in a file of its own under languages/.
const NoteLanguage& shared_note_words();
const NoteLanguage& dutch_note_words();
const NoteLanguage& english_note_words();
const NoteLanguage& german_note_words();
const NoteLanguage& french_note_words();
const NoteLanguage& spanish_note_words();
const NoteLanguage& italian_note_words();
const NoteLanguage& polish_note_words();
const NoteLanguage& portuguese_note_words();
const NoteLanguage& swedish_note_words();

const std::vector<const NoteLanguage*>& note_languages() {
    static const std::vector<const NoteLanguage*> all{
        &shared_note_words(),  &dutch_note_words(),   &english_note_words(),
        &german_note_words(),  &french_note_words(),  &spanish_note_words(),
        &italian_note_words(), &polish_note_words(),  &portuguese_note_words(),
        &swedish_note_words(),
    };
    return all;
}

bool is_note_apostrophe(QChar c) {
    return c == u'\'' || c == u'\u2019' || c == u'\u2018' || c == u'\u02BC' || c == u'`' || c == u'\u00B4';
}

QString fold_note_word(const QString& w) {
    QString low = w.toLower();
    bool ascii = true;
    for (QChar& c : low) {
        if (is_note_apostrophe(c)) c = u'\'';
        if (c.unicode() > 0x7F) ascii = false;
    }
    if (ascii) return low;
    const QString d = low.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing) out += c;
    return out;
}

namespace {

// The words of an entry's text as a note's words are compared: folded, a
// final full stop left off ("ca.", "z.g.a.n."); "#" and signs are no words.
QStringList text_words(const QString& text) {
    QStringList out;
    for (const QString& part : text.split(u' ', Qt::SkipEmptyParts)) {
        QString w = fold_note_word(part);
        while (w.endsWith(u'.')) w.chop(1);
        if (w.isEmpty() || w == u"#" || !w.front().isLetter()) continue;
        out << w;
    }
    return out;
}

}  // namespace

NoteWords::NoteWords() : m_words(kNoteRoles) {
    const auto& languages = note_languages();
    QHash<QString, size_t> at;  // field|role|text|value -> entry
    for (size_t i = 0; i < languages.size(); ++i) {
        const LanguageSet bit = LanguageSet(1) << i;
        const NoteLanguage& lang = *languages[i];
        if (lang.claimed) m_claimed |= bit;
        if (QLatin1String(lang.code) == u"*") m_shared |= bit;
        for (const NoteWord& w : lang.words) {
            NoteEntry e{QString::fromUtf8(w.field), w.role, QString::fromUtf8(w.text), QString::fromUtf8(w.value), bit};
            const QString key = e.field + u'|' + QString::number(static_cast<int>(e.role)) + u'|' + e.text + u'|' + e.value;
            if (const auto it = at.constFind(key); it != at.constEnd()) {
                m_entries[*it].languages |= bit;
                continue;
            }
            at.insert(key, m_entries.size());
            m_entries.push_back(std::move(e));
        }
    }
    for (const NoteEntry& e : m_entries) {
        const QStringList words = text_words(e.text);
        if (words.size() == 1 && e.text.trimmed().split(u' ', Qt::SkipEmptyParts).size() == 1) {
            auto& by_field = m_words[static_cast<size_t>(e.role)];
            by_field[e.field][words.front()] |= e.languages;
            by_field[QString()][words.front()] |= e.languages;
        }
        // An option or a placeholder is a value, written as the category
        // or the seller spells it ("u.s.a"): its full stops say nothing.
        const bool listed = e.role == NoteRole::Abbreviation;
        if (listed || (e.role != NoteRole::OptionAlias && e.role != NoteRole::Placeholder)) {
            for (const QString& part : e.text.split(u' ', Qt::SkipEmptyParts)) {
                QString f = fold_note_word(part);
                const bool dotted = f.size() >= 2 && f.endsWith(u'.') && f.front().isLetter();
                if (!listed && !dotted) continue;
                while (f.endsWith(u'.')) f.chop(1);
                if (!f.isEmpty()) m_abbreviations.insert(f);
            }
        }
        // The words that tell a note's language: those of a language's own
        // table, the option aliases aside (an option is written in the
        // category's language, not the seller's).
        if (e.languages & m_shared || e.role == NoteRole::OptionAlias) continue;
        for (const QString& w : words) m_language_of[w] |= e.languages;
    }
}

std::vector<const NoteEntry*> NoteWords::entries(const QString& field, NoteRole role) const {
    std::vector<const NoteEntry*> out;
    for (const NoteEntry& e : m_entries)
        if (e.role == role && (field.isEmpty() || e.field == field)) out.push_back(&e);
    return out;
}

const QHash<QString, LanguageSet>& NoteWords::words(const QString& field, NoteRole role) const {
    static const QHash<QString, LanguageSet> kNone;
    const auto& by_field = m_words[static_cast<size_t>(role)];
    const auto it = by_field.constFind(field);
    return it == by_field.constEnd() ? kNone : *it;
}

LanguageSet NoteWords::reading_languages(const QStringList& folded_words) const {
    int claimed_words = 0, other_words = 0;
    LanguageSet own = 0;
    for (const QString& w : folded_words) {
        // Words of one or two letters ("da", "i", "se") are too short to
        // tell one language from another.
        if (w.size() < 3) continue;
        const LanguageSet langs = m_language_of.value(w, 0);
        if (langs == 0) continue;
        if ((langs & m_claimed) == langs) {
            ++claimed_words;
            if (std::has_single_bit(langs)) own |= langs;
        } else if ((langs & m_claimed) == 0) {
            ++other_words;
        }
    }
    if (other_words >= 2 && other_words > claimed_words) return 0;
    return m_shared | (own ? own : m_claimed);
}

const NoteWords& note_words() {
    static const NoteWords words;
    return words;
}

bool is_note_word(const QString& field, NoteRole role, const QString& folded_word, LanguageSet languages) {
    return (note_words().words(field, role).value(folded_word, 0) & languages) != 0;
}

bool is_statement_role_field(const QString& field) {
    return field == u"price" || field == u"quantity" || field == u"condition" || field == u"option" || field == u"any";
}

namespace {

// The words of a field's name, lower case: "country/region of manufacture"
// -> "country", "region", "of", "manufacture".
QStringList name_words(const QString& name) {
    static const QRegularExpression kNoWord(QStringLiteral("[^\\p{L}\\p{N}']+"), QRegularExpression::UseUnicodePropertiesOption);
    return name.toLower().split(kNoWord, Qt::SkipEmptyParts);
}

// The names of fields, by family: "label" names are read in notes and looked
// up by the merge, "name" names only looked up.
struct FieldFamilies {
    QHash<QString, QString> family_of_label;      // a label -> its family
    QHash<QString, QStringList> labels;           // family -> its labels
    QHash<QString, QStringList> families_of_name;  // any name -> the families holding it
    QHash<QString, QStringList> names;            // family -> every name
    std::vector<std::pair<QStringList, QString>> long_labels;  // a label's words -> its family, for labels of several words
    QStringList short_labels;                     // the labels of one word that also name an aspect holding them

    FieldFamilies() {
        for (const NoteEntry& e : note_words().entries()) {
            if (is_statement_role_field(e.field) || (e.role != NoteRole::Label && e.role != NoteRole::Name)) continue;
            const QString name = e.text.toLower();
            if (e.role == NoteRole::Label) {
                family_of_label.insert(name, e.field);
                if (!labels[e.field].contains(name)) labels[e.field] << name;
                const QStringList words = name_words(name);
                if (words.size() > 1) long_labels.emplace_back(words, e.field);
                else if (e.value == u"within" && words.size() == 1 && !short_labels.contains(name)) short_labels << name;
            }
            if (!names[e.field].contains(name)) names[e.field] << name;
            if (!families_of_name[name].contains(e.field)) families_of_name[name] << e.field;
        }
    }
};

const FieldFamilies& field_families() {
    static const FieldFamilies f;
    return f;
}

}  // namespace

QStringList aspect_family_labels(const QString& aspect_name) {
    const FieldFamilies& f = field_families();
    const QString name = aspect_name.trimmed().toLower();
    if (const auto it = f.family_of_label.constFind(name); it != f.family_of_label.constEnd()) return f.labels.value(*it);
    const QStringList words = name_words(name);
    for (const auto& [label, family] : f.long_labels)
        if (std::all_of(label.begin(), label.end(), [&](const QString& w) { return words.contains(w); }))
            return f.labels.value(family);
    return {};
}

QStringList labels_within_aspect_name(const QString& aspect_name) {
    const QStringList words = name_words(aspect_name);
    QStringList out;
    for (const QString& label : field_families().short_labels)
        if (words.contains(label)) out << label;
    return out;
}

QStringList field_family_names(const QString& field) {
    const FieldFamilies& f = field_families();
    const QString name = field.trimmed().toLower();
    QStringList out;
    for (const QString& family : f.families_of_name.value(name))
        for (const QString& other : f.names.value(family))
            if (other != name && !out.contains(other)) out << other;
    return out;
}

}  // namespace qv::ai
