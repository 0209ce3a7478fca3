/*
 * Turns photo file names into listing data: a stem without picture extensions, then title, price,
 * quantity and codes, and groups photos whose stems share a main name. Callers take a stem from
 * _image_stem first and hand it to the parsers, which work on plain text and touch no files. The
 * overloads without a table or switch argument read the process-wide state here and pass it on, so
 * one call works with one setting throughout. That state is an atomic flag and a mutex-guarded
 * table, which are independent of each other.
 */
#include "titlecodes/local_names.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "titlecodes/code_rules.h"

namespace qv::logic {

namespace {

std::atomic<bool> g_parse_title_price{false};

// The mutex guards both fields, which must change together: the record is what callers get back,
// the table is its prepared form. The table pointer is never null, so it can be dereferenced
// unchecked.
struct ActiveTable {
    std::mutex mutex;
    Record record = Record::object();
    std::shared_ptr<const utils::TranslationTable> table = std::make_shared<utils::TranslationTable>();
};

// A function-local static is built on first use and its initialisation is thread-safe, so start-up
// order does not matter.
ActiveTable& active_table() {
    static ActiveTable t;
    return t;
}

// Hands out shared ownership, so a reader keeps its table alive after the lock is released, even
// if a setter swaps in another one meanwhile.
std::shared_ptr<const utils::TranslationTable> current_table() {
    ActiveTable& t = active_table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.table;
}

// ASCII only: an accented letter or a non-Latin digit counts as a separator when the last word is
// split.
inline bool ascii_alnum_or_x(uint c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Every "[...]" replaced by one blank.
QString blocks_to_blanks(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'[', i);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u']', open + 1);
        if (close < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, open - i);
        out += u' ';
        i = close + 1;
    }
    return out;
}

// Works on code points, so a digit outside the basic plane counts once towards the length limits.
// Any Unicode decimal digit is accepted.
bool all_digits(const QList<uint>& s, qsizetype min_len, qsizetype max_len) {
    if (s.size() < min_len || s.size() > max_len) return false;
    return std::all_of(s.begin(), s.end(), [](uint c) { return QChar::isDigit(char32_t(c)); });
}

QString file_name_part(const QString& path) {
    const qsizetype at = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return at < 0 ? path : path.mid(at + 1);
}

}  // namespace

// No entry is a suffix of another, so the order does not affect which extension is matched.
const QStringList& MANAGER_IMAGE_EXTS() {
    static const QStringList exts{".bmp", ".gif", ".jpg", ".png", ".tif", ".jpeg", ".tiff", ".webp"};
    return exts;
}

void _set_parse_title_price_enabled(bool value) { g_parse_title_price.store(value); }
bool _parse_title_price_enabled() { return g_parse_title_price.load(); }

void _set_filename_translations(const Record& table) {
    ActiveTable& t = active_table();
    const bool usable = table.is_object() && !table.empty();
    // Prepared before the lock is taken, so readers wait only for the two assignments.
    auto prepared = std::make_shared<const utils::TranslationTable>(usable ? table : Record::object());
    std::lock_guard<std::mutex> lock(t.mutex);
    t.record = usable ? table : Record::object();
    t.table = std::move(prepared);
}

Record FILENAME_TRANSLATIONS() {
    ActiveTable& t = active_table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.record;
}

// The temporary pointer lives until the end of the full expression, which keeps the table valid
// for the whole call.
QString _image_stem(const QString& file_name) { return _image_stem(file_name, *current_table()); }

QString _image_stem(const QString& file_name, const utils::TranslationTable& table) {
    QString stem = file_name;
    bool cut = true;
    // Starts over after each cut, so mixed endings such as "a.png.JPG" come down to "a".
    // Translation follows once, on the finished stem.
    while (cut && !stem.isEmpty()) {
        cut = false;
        for (const QString& ext : MANAGER_IMAGE_EXTS()) {
            // A name that is nothing but an extension keeps it: ".jpg" is its own stem.
            if (stem.size() > ext.size() && stem.endsWith(ext, Qt::CaseInsensitive)) {
                stem.chop(ext.size());
                cut = true;
                break;
            }
        }
    }
    return table.empty() ? stem : table.apply(stem);
}

QString _norm_ws(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool pending_blank = false;
    for (QChar c : text) {
        if (c.isSpace()) {
            // A blank is only remembered here and written before the next visible character.
            // Leading whitespace is dropped because the output is still empty, trailing whitespace
            // because nothing follows.
            pending_blank = !out.isEmpty();
            continue;
        }
        if (pending_blank) out += u' ';
        pending_blank = false;
        out += c;
    }
    return out;
}

bool _is_image_path(const QString& path) {
    // The extension as the seller's file manager shows it: a leading dot of a
    // hidden file (".jpg") does not start an extension.
    const QString name = file_name_part(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) return false;
    // A name such as "..jpg" has only dots before its last dot, so it has no extension either.
    bool only_dots_before = true;
    for (qsizetype i = 0; i < dot; ++i) {
        if (name[i] != u'.') {
            only_dots_before = false;
            break;
        }
    }
    if (only_dots_before) return false;
    return MANAGER_IMAGE_EXTS().contains(name.mid(dot).toLower());
}

QStringList _tokens_after_last_bracket_before_price(const QString& stem, const QStringList& known_codes) {
    const qsizetype at = stem.lastIndexOf(u']');
    if (at < 0) return {};
    static const QRegularExpression price(QStringLiteral(R"((?:\d+x)?n?\d{3,6}(?:x\d+|\d{1,3}x)?\s*\z)"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::UseUnicodePropertiesOption);
    QString rest = stem.mid(at + 1);
    // The price goes first, so that its digits or its "n" cannot be taken for part of a code.
    const QRegularExpressionMatch m = price.match(rest, utils::price_run_start(rest));
    if (m.hasMatch()) rest.truncate(m.capturedStart());
    rest = rest.trimmed().toUpper();
    QStringList found;
    for (const QString& code : known_codes) {
        const QString up = code.toUpper();
        if (up.isEmpty() || found.contains(up)) continue;
        const qsizetype pos = rest.indexOf(up);
        if (pos < 0) continue;
        found << up;
        // Cutting out the found code stops a shorter one from matching inside it: with "ABC"
        // before "AB", the text "ABC" yields only "ABC". This is why longer codes must come first.
        rest.remove(pos, up.size());
    }
    return found;
}

StemPrice _parse_price_qty_from_stem(const QString& stem) {
    return _parse_price_qty_from_stem(stem, _parse_title_price_enabled());
}

// Works in two stages: decide whether the last word may be a price at all, then read its digits.
// Any failure returns no price and quantity 1.
StemPrice _parse_price_qty_from_stem(const QString& stem, bool bare_price_enabled) {
    using utils::TailForm;
    // Taken from the raw stem, since the blocks are gone from the text parsed below. A bracket
    // anywhere is enough to let the last word count as a price.
    const bool had_bracket = stem.contains(u'[');
    const QString words = blocks_to_blanks(stem);
    qsizetype end = words.size();
    while (end > 0 && words[end - 1].isSpace()) --end;
    if (end == 0) return {};
    qsizetype begin = end;
    while (begin > 0 && !words[begin - 1].isSpace()) --begin;
    // The candidate is the last piece of the last word split at anything but
    // ASCII letters and digits: "195.495" gives "495".
    const QList<uint> word = QStringView(words).mid(begin, end - begin).toUcs4();
    qsizetype piece_start = 0;
    for (qsizetype i = 0; i < word.size(); ++i)
        if (!ascii_alnum_or_x(word[i])) piece_start = i + 1;
    const QList<uint> piece = word.mid(piece_start);
    qsizetype letters = 0;
    while (letters < piece.size() && QChar::isLetter(char32_t(piece[letters])) && piece[letters] < 128) ++letters;
    // The "n" must stand directly before the first digit of the piece, as in "n995". The count of
    // leading ASCII letters points just past it.
    const bool n_rule = letters >= 1 && (piece[letters - 1] == 'n' || piece[letters - 1] == 'N') &&
                        letters < piece.size() && QChar::isDigit(char32_t(piece[letters]));
    qsizetype first_digit = 0;
    while (first_digit < piece.size() && !QChar::isDigit(char32_t(piece[first_digit]))) ++first_digit;
    if (first_digit == piece.size()) return {};
    // Leading letters are dropped, so "n195x2" is read as "195x2".
    const QList<uint> candidate = piece.mid(first_digit);

    // A stem that is nothing but 3 to 6 digits (blanks aside) is a price.
    const bool only_word = std::all_of(words.cbegin(), words.cbegin() + begin, [](QChar c) { return c.isSpace(); });
    bool qualifies = had_bracket || n_rule || (only_word && all_digits(word, 3, 6));
    // With the switch on, the whole last word must fit a price form, not just its last piece. The
    // match result is discarded because the price is read from the candidate below.
    if (!qualifies && bare_price_enabled) {
        utils::PriceTail ignored;
        for (TailForm form : {TailForm::QxnP, TailForm::nPxQ, TailForm::nPQx, TailForm::nP}) {
            if (utils::match_tail_form(form, word, false, ignored)) {
                qualifies = true;
                break;
            }
        }
    }
    if (!qualifies) return {};
    utils::PriceTail tail;
    // The first form that fits wins, so the order matters. A form without a quantity counts as one
    // item.
    for (TailForm form : {TailForm::nPxQ, TailForm::QxnP, TailForm::nPQx, TailForm::nP}) {
        if (utils::match_tail_form(form, candidate, false, tail)) return {tail.price, tail.quantity.value_or(1)};
    }
    return {};
}

QString _clean_title_from_stem(const QString& stem) {
    return _clean_title_from_stem(stem, _parse_title_price_enabled());
}

// Anything from the first "[" on is cut, so a stem that starts with a bracket gives an empty
// title. Otherwise a trailing price is removed, unless that would leave nothing: "Vase n995" gives
// "Vase", but "n995" stays whole.
QString _clean_title_from_stem(const QString& stem, bool bare_price_enabled) {
    const QString normal = _norm_ws(stem);
    const qsizetype open = normal.indexOf(u'[');
    if (open >= 0) return normal.left(open).trimmed();
    const QString text = blocks_to_blanks(normal).trimmed();
    static const QRegularExpression n_form(
        QStringLiteral(R"(\s*(?:\d+x)?n\d{3,6}(?:x\d+|\d{1,3}x)?\s*\z)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Needs whitespace before the number, so a title that is only "995" or ends in "A995" is kept.
    static const QRegularExpression bare_form(
        QStringLiteral(R"(\s+(?:\d+x)?n?\d{3,6}(?:x\d+|\d{1,3}x)?\s*\z)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const qsizetype from = utils::price_run_start(text);
    if (from == text.size()) return text;
    if (const QRegularExpressionMatch m = n_form.match(text, from); m.hasMatch()) {
        const QString rest = text.left(m.capturedStart()).trimmed();
        return rest.isEmpty() ? text : rest;
    }
    if (bare_price_enabled) {
        if (const QRegularExpressionMatch m = bare_form.match(text, from); m.hasMatch()) {
            const QString rest = text.left(m.capturedStart());
            if (!rest.isEmpty()) return rest;
        }
    }
    return text;
}

LocalGroups _group_local_images(const QStringList& paths) { return _group_local_images(paths, *current_table()); }

// Takes two passes, because the main name of a stem depends on which other stems exist. The set of
// stems must be complete before the first lookup.
LocalGroups _group_local_images(const QStringList& paths, const utils::TranslationTable& table) {
    QStringList stems;
    QHash<QString, QStringList> by_stem;
    for (const QString& path : paths) {
        const QString stem = _image_stem(file_name_part(path), table);
        auto it = by_stem.find(stem);
        if (it == by_stem.end()) {
            stems << stem;
            by_stem.insert(stem, {path});
        } else {
            it->append(path);
        }
    }
    const QSet<QString> all(stems.begin(), stems.end());
    LocalGroups groups;
    // Holds positions rather than references, because appending to the list may move its elements.
    QHash<QString, qsizetype> group_of;
    for (const QString& stem : stems) {
        const QString main = utils::main_name_of(stem, all, utils::LetterScope::Ascii);
        auto it = group_of.find(main);
        if (it == group_of.end()) {
            group_of.insert(main, groups.size());
            groups.append({main, by_stem.value(stem)});
        } else {
            groups[*it].second += by_stem.value(stem);
        }
    }
    // Sorted last, since a group can collect paths from several stems. Repeated paths are kept.
    for (auto& group : groups) std::sort(group.second.begin(), group.second.end(), less_by_code_points);
    return groups;
}

}  // namespace qv::logic
