/*
 * Reads a photo title in two ways: bracket blocks are cut out of the text as it stands, while the
 * part after the last "]" is stripped of whitespace and tried against the price-tail forms.
 * read_batch_name runs both and adds a longest-first search for known codes, which relies on the
 * index that the KnownCodes constructors build. The number helpers at the top expect a run already
 * measured with digit_run, so the form matching checks lengths before it converts anything. The
 * last part shortens a photo stem by its final letter and learns through a callback which other
 * stems exist.
 */
#include "titlecodes/code_rules.h"

#include <QRegularExpression>
#include <algorithm>
#include <climits>

#include "settings/config.h"
#include "settings/shared_settings.h"

namespace qv::utils {

namespace {

// Length is counted in code points, so a character stored as a surrogate pair counts once. Codes
// of equal length need an order of their own because prepare removes duplicates with std::unique,
// which only sees neighbours.
bool longer_first(const QString& a, const QString& b) {
    const qsizetype la = a.toUcs4().size();
    const qsizetype lb = b.toUcs4().size();
    if (la != lb) return la > lb;
    return less_by_code_points(a, b);
}

inline bool ascii_alnum(uint c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool ascii_letter(uint c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_x(uint c) { return c == 'x' || c == 'X'; }
inline bool is_n(uint c) { return c == 'n' || c == 'N'; }
// Digits of any script count in a price tail, as the seller's keyboard may
// give them.
inline bool is_digit(uint c) { return QChar::isDigit(char32_t(c)); }
inline bool is_space(uint c) { return QChar::isSpace(char32_t(c)); }

using Ucs4 = QList<uint>;

// Gives 0 when i is at the end of s, so callers may pass the index just past a separator without
// checking it first.
qsizetype digit_run(const Ucs4& s, qsizetype i) {
    qsizetype j = i;
    while (j < s.size() && is_digit(s[j])) ++j;
    return j - i;
}

// The value of a run of digits; nothing past fifteen significant digits, more
// than a double holds exactly and more than any price has. The run is refused
// before it is added up, so hundreds of digits never overflow.
std::optional<double> digits_value(const Ucs4& s, qsizetype i, qsizetype len) {
    double v = 0;
    int significant = 0;
    for (qsizetype k = i; k < i + len; ++k) {
        const int d = QChar::digitValue(char32_t(s[k]));
        // Leading zeros do not use up the limit: thirteen zeros followed by 995 are sixteen digits
        // but only three significant ones, and give 995.
        if (significant > 0 || d != 0) ++significant;
        if (significant > 15) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// A price of three to six digits, in cents.
double cents(const Ucs4& s, qsizetype i, qsizetype len) { return *digits_value(s, i, len) / 100.0; }

// A quantity is held to 1..INT_MAX rather than refused: "0" gives 1, and a run too long for an int
// gives INT_MAX.
int quantity_value(const Ucs4& s, qsizetype i, qsizetype len) {
    long long v = 0;
    for (qsizetype k = i; k < i + len; ++k) {
        v = v * 10 + QChar::digitValue(char32_t(s[k]));
        // Checked after each digit, so v is at most INT_MAX before the next multiplication and the
        // long long cannot overflow.
        if (v > INT_MAX) return INT_MAX;
    }
    return std::max(1, int(v));
}

// An optional "." and digits that run to the end; false when other text is
// left over.
bool second_price_to_end(const Ucs4& s, qsizetype i, bool allow_second, std::optional<double>& second) {
    second.reset();
    if (i == s.size()) return true;
    if (!allow_second || s[i] != '.') return false;
    const qsizetype run = digit_run(s, i + 1);
    // A point without digits, or anything after the digits, refuses the whole form and not just
    // the second price. The number of digits is free here, unlike in the first price: ".1295"
    // reads as 12.95 and ".5" as 0.05.
    if (run == 0 || i + 1 + run != s.size()) return false;
    // A "second price" of more digits than any price reads as none.
    if (const auto v = digits_value(s, i + 1, run)) second = *v / 100.0;
    return true;
}

}  // namespace

// Each case measures its digit runs, refuses on a wrong length or separator, and sets price and
// quantity only after the rest of the text is accepted. After a false return out is therefore
// empty, and the caller can try the next form with the same object.
bool match_tail_form(TailForm form, const Ucs4& s, bool allow_second, PriceTail& out) {
    out = {};
    qsizetype i = 0;
    const qsizetype n = s.size();
    switch (form) {
    case TailForm::QxnP: {
        const qsizetype q = digit_run(s, 0);
        // A text of digits alone has q == n and must stop here, before s[q] would read past the
        // end.
        if (q == 0 || q >= n || !is_x(s[q])) return false;
        i = q + 1;
        if (i < n && is_n(s[i])) ++i;
        const qsizetype p = digit_run(s, i);
        // The run is measured whole, so "2x1234567" is refused instead of being read as a
        // six-digit price with a digit left over.
        if (p < 3 || p > 6) return false;
        if (!second_price_to_end(s, i + p, allow_second, out.second_price)) return false;
        out.price = cents(s, i, p);
        out.quantity = quantity_value(s, 0, q);
        return true;
    }
    case TailForm::nPxQ: {
        if (i < n && is_n(s[i])) ++i;
        const qsizetype p = digit_run(s, i);
        // In "n995x2" i is 1 and p is 3, so the x is expected at index 4 and the quantity starts
        // at index 5. The bound on i + p comes first because a bare "995" ends where the x would
        // be.
        if (p < 3 || p > 6 || i + p >= n || !is_x(s[i + p])) return false;
        const qsizetype qs = i + p + 1;
        const qsizetype q = digit_run(s, qs);
        if (q == 0) return false;
        if (!second_price_to_end(s, qs + q, allow_second, out.second_price)) return false;
        out.price = cents(s, i, p);
        out.quantity = quantity_value(s, qs, q);
        return true;
    }
    case TailForm::nPQx: {
        if (i < n && is_n(s[i])) ++i;
        const qsizetype run = digit_run(s, i);
        // The price takes as many digits as it can (six at most) and leaves
        // one to three for the quantity: 9953x is 9.95 x 3, 99512x is 99.51 x 2.
        const qsizetype p = std::min<qsizetype>(6, run - 1);
        const qsizetype q = run - p;
        // With no digits p is -1 and with three digits it is 2, so both fail here. Runs of four to
        // nine digits pass: 123456789x is 1234.56 x 789, and a tenth digit would make q 4.
        if (p < 3 || q < 1 || q > 3) return false;
        if (i + run >= n || !is_x(s[i + run])) return false;
        if (!second_price_to_end(s, i + run + 1, allow_second, out.second_price)) return false;
        out.price = cents(s, i, p);
        out.quantity = quantity_value(s, i + p, q);
        return true;
    }
    case TailForm::nP: {
        if (i < n && is_n(s[i])) ++i;
        const qsizetype p = digit_run(s, i);
        if (p < 3 || p > 6) return false;
        if (!second_price_to_end(s, i + p, allow_second, out.second_price)) return false;
        out.price = cents(s, i, p);
        return true;
    }
    }
    return false;
}

// ---- known codes ------------------------------------------------------------

KnownCodes::KnownCodes(const QSet<QString>& codes) { prepare(QStringList(codes.begin(), codes.end())); }
KnownCodes::KnownCodes(const QStringList& codes) { prepare(codes); }
KnownCodes::KnownCodes(std::initializer_list<const char*> codes) {
    QStringList list;
    for (const char* c : codes) list << QString::fromUtf8(c);
    prepare(list);
}

// Keeps three containers in step: position i in m_codes, its upper-case form at m_upper[i], and i
// itself in the bucket of its first character. Duplicates are compared with case, so "VE3" and
// "ve3" both stay in the list, and a scan reports the one that sorts first.
void KnownCodes::prepare(QStringList codes) {
    // A null QString equals an empty one, so this drops both kinds. A list holding nothing but
    // empty codes then counts as empty().
    codes.removeAll(QString());
    std::sort(codes.begin(), codes.end(), longer_first);
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    m_codes = codes;
    m_upper.assign(size_t(m_codes.size()), std::string());
    for (auto& bucket : m_by_first) bucket.clear();
    for (int i = 0; i < m_codes.size(); ++i) {
        const QString up = m_codes[i].toUpper();
        std::string ascii;
        bool ok = !up.isEmpty();
        for (QChar ch : up) {
            if (!ascii_alnum(ch.unicode())) {
                ok = false;
                break;
            }
            ascii.push_back(char(ch.unicode()));
        }
        // A code such as "A-1" keeps its place in m_codes but enters no bucket, so a scan cannot
        // find it.
        if (!ok) continue;
        m_upper[size_t(i)] = ascii;
        // The character passed ascii_alnum, so it is below 128 and a valid bucket index. Indexes
        // are added in rising order, which keeps each bucket longest first.
        m_by_first[size_t(ascii[0])].push_back(i);
    }
}

int KnownCodes::match_upper_at(const std::string& upper, size_t pos) const {
    if (pos >= upper.size()) return -1;
    const unsigned char first = static_cast<unsigned char>(upper[pos]);
    // The index has 128 buckets, so a larger byte must be turned away before it is used as a
    // subscript.
    if (first >= 128) return -1;
    for (int idx : m_by_first[first]) {
        const std::string& code = m_upper[size_t(idx)];
        // The first hit is the longest one because of the bucket order: with VE3 and VE known,
        // "VE3" finds VE3. The subtraction cannot wrap, as pos was checked against the size above.
        if (upper.size() - pos >= code.size() && upper.compare(pos, code.size(), code) == 0) return idx;
    }
    return -1;
}

int KnownCodes::match_at(const QString& text, int pos) const {
    std::string upper;
    upper.reserve(size_t(text.size()));
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        // Other characters become a filler that no code contains, so positions stay those of the
        // QString and no code matches across punctuation. "VE-3" does not match VE3 here, whereas
        // _greedy_tokens_from_block drops the hyphen and does find it.
        upper.push_back(ascii_alnum(c) ? char(c >= 'a' && c <= 'z' ? c - 32 : c) : '\x7f');
    }
    // A negative pos must be caught before the cast, which would turn it into a huge index.
    return pos < 0 ? -1 : match_upper_at(upper, size_t(pos));
}

// ---- batch reader -----------------------------------------------------------

QString _tail_after_last_bracket(const QString& raw_title) {
    if (raw_title.isEmpty()) return {};
    const qsizetype at = raw_title.lastIndexOf(u']');
    return at < 0 ? raw_title : raw_title.mid(at + 1);
}

QString _suffix_after_last_bracket(const QString& raw_title) {
    const qsizetype at = raw_title.lastIndexOf(u']');
    return at < 0 ? QString() : raw_title.mid(at + 1);
}

namespace {

// Bracket blocks: "[" up to the next "]"; they do not nest. Calls fn(start,
// end) for each block, end one past its "]".
template <class Fn>
void for_each_block(const QString& text, Fn fn) {
    qsizetype i = 0;
    while (true) {
        const qsizetype open = text.indexOf(u'[', i);
        if (open < 0) return;
        // A further "[" inside is plain text of the block: "[a[b]c]" gives the one block "[a[b]",
        // and the search goes on at "c]".
        const qsizetype close = text.indexOf(u']', open + 1);
        // A "[" that is not closed starts no block, so its text stays in the title.
        if (close < 0) return;
        // The callback returns false to end the walk early, as the quantity search does once it
        // has a marker.
        if (!fn(open, close + 1)) return;
        i = close + 1;
    }
}

bool is_edge_char(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || u == u'-' || u == u'\u2013' || u == u'\u2014' || u == u'|' || u == u'/';
}

// Cutting a block out leaves the blanks from both sides of it, so "Red [VE3] Vase" arrives with
// two and leaves as "Red Vase". The separators at the ends go last, after the blanks have been
// collapsed.
QString tidy_clean_title(const QString& text) {
    const QString trimmed = text.trimmed();
    // Runs of two or more whitespace characters become one blank; a single
    // tab or other blank stays as typed.
    QString collapsed;
    collapsed.reserve(trimmed.size());
    for (qsizetype i = 0; i < trimmed.size();) {
        if (trimmed[i].isSpace()) {
            qsizetype j = i;
            while (j < trimmed.size() && trimmed[j].isSpace()) ++j;
            if (j - i >= 2)
                collapsed += u' ';
            else
                collapsed += trimmed[i];
            i = j;
        } else {
            collapsed += trimmed[i++];
        }
    }
    // Blanks count as edge characters too, so a mixed run such as "- | " before "Vase" goes in one
    // pass. A title of nothing but separators ends up empty.
    qsizetype b = 0, e = collapsed.size();
    while (b < e && is_edge_char(collapsed[b])) ++b;
    while (e > b && is_edge_char(collapsed[e - 1])) --e;
    return collapsed.mid(b, e - b);
}

QString right_trimmed(const QString& s) {
    qsizetype e = s.size();
    while (e > 0 && s[e - 1].isSpace()) --e;
    return s.left(e);
}

}  // namespace

// Every block is removed but only the first is returned: "Vase [VE3] blue [NL] 995" gives "[VE3]"
// and "Vase blue 995". The price tail is still in the clean title.
std::pair<QString, QString> extract_code_and_clean(const QString& raw_title) {
    if (raw_title.isEmpty()) return {};
    QString block;
    QString without_blocks;
    without_blocks.reserve(raw_title.size());
    qsizetype kept_from = 0;
    for_each_block(raw_title, [&](qsizetype start, qsizetype end) {
        // A found block holds at least "[]", so a null string can stand for "none yet".
        if (block.isNull()) block = raw_title.mid(start, end - start);
        without_blocks += QStringView(raw_title).mid(kept_from, start - kept_from);
        kept_from = end;
        return true;
    });
    without_blocks += QStringView(raw_title).mid(kept_from);
    return {block.isNull() ? QString("") : block, tidy_clean_title(without_blocks)};
}

PriceTail _parse_tail_price_qty(const QString& raw_title) {
    const QString tail = _tail_after_last_bracket(raw_title);
    if (tail.isEmpty()) return {};
    // Whitespace is dropped before matching, so "2 x 995" reads the same as "2x995".
    Ucs4 compact;
    for (uint c : tail.toUcs4())
        if (!is_space(c)) compact.push_back(c);
    // Without a bracket only an explicit "n" price ("Red Vase N995") is read:
    // letters, then n, then a digit, with nothing else before.
    bool readable = raw_title.contains(u'[');
    if (!readable) {
        qsizetype j = 0;
        while (j < compact.size() && ascii_letter(compact[j])) ++j;
        // "Red Vase N995" compacts to "RedVaseN995": eight letters, the last an N, then a digit,
        // so it is read. "Vase 2 N995" stops at the 2 after an "e" and is not.
        readable = j >= 1 && is_n(compact[j - 1]) && j < compact.size() && is_digit(compact[j]);
    }
    if (!readable) return {};
    qsizetype first_digit = 0;
    while (first_digit < compact.size() && !is_digit(compact[first_digit])) ++first_digit;
    if (first_digit == compact.size()) return {};
    // Letters in front of the price are skipped, so "NL 995x2" is matched as "995x2". The text
    // then starts with a digit, which leaves the optional n to matter only after the x, as in
    // "2xN995".
    const Ucs4 s = compact.mid(first_digit);
    PriceTail out;
    // The order decides texts that fit two forms: "100x1295" is 100 pieces at 12.95, not 1295
    // pieces at 1.00. "995x2.1295" fails the first form because "2" is too short for a price, and
    // the second reads 9.95, quantity 2 and second price 12.95.
    for (TailForm form : {TailForm::QxnP, TailForm::nPxQ, TailForm::nPQx, TailForm::nP}) {
        if (match_tail_form(form, s, true, out)) return out;
    }
    return {};
}

std::pair<std::optional<double>, std::optional<double>> _parse_prices_after_bracket(const QString& raw_title) {
    if (raw_title.isEmpty()) return {};
    const PriceTail t = _parse_tail_price_qty(raw_title);
    return {t.price, t.second_price};
}

namespace {

// The quantity marker of one block: the one or two digits after the first
// "." that a digit follows; nothing when the block has none.
std::optional<int> block_quantity(const QString& block) {
    const Ucs4 s = block.toUcs4();
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != '.' || !is_digit(s[i + 1])) continue;
        // Only two digits are taken even from a longer run, so "[VE3.125]" gives 12. A point
        // followed by something else was skipped above, so "[VE3.NL.2]" gives 2.
        const qsizetype run = std::min<qsizetype>(2, digit_run(s, i + 1));
        return quantity_value(s, i + 1, run);
    }
    return std::nullopt;
}

}  // namespace

// A marker in any block wins over the tail, not just one in the first block: "Vase [VE3] [NL.4]
// 2x995" gives 4.
std::optional<int> _parse_quantity_from_title(const QString& raw_title) {
    std::optional<int> marked;
    for_each_block(raw_title, [&](qsizetype start, qsizetype end) {
        marked = block_quantity(raw_title.mid(start, end - start));
        return !marked.has_value();
    });
    if (marked) return marked;
    return _parse_tail_price_qty(raw_title).quantity;
}

// Walks backwards by code point and returns a UTF-16 index: 8 for "Red Vase N995", the blank after
// "Vase". It may begin too early, as in "Green N995" where the last n of "Green" joins the run;
// the pattern then finds its own start.
qsizetype price_run_start(const QString& text) {
    qsizetype i = text.size();
    while (i > 0) {
        char32_t c = text[i - 1].unicode();
        qsizetype width = 1;
        if (text[i - 1].isLowSurrogate() && i >= 2 && text[i - 2].isHighSurrogate()) {
            c = QChar::surrogateToUcs4(text[i - 2], text[i - 1]);
            width = 2;
        }
        if (!(is_digit(c) || is_x(c) || is_n(c) || c == '.' || is_space(c))) break;
        i -= width;
    }
    return i;
}

QString _strip_trailing_price_tokens(const QString& clean_title, bool had_brackets) {
    if (clean_title.isEmpty()) return clean_title;
    const qsizetype from = price_run_start(clean_title);
    if (from == clean_title.size()) return clean_title.trimmed();
    static const QRegularExpression with_brackets(
        QStringLiteral(R"(\s*(?:\d+x)?n?\d{3,6}(?:x\d+|\d{1,3}x)?(?:\.\d+)?\s*\z)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Differs from the pattern above only in that the n is compulsory, so that "Vase 1900" without
    // brackets keeps its number.
    static const QRegularExpression n_required(
        QStringLiteral(R"(\s*(?:\d+x)?n\d{3,6}(?:x\d+|\d{1,3}x)?(?:\.\d+)?\s*\z)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpression& re = had_brackets ? with_brackets : n_required;
    // The offset only moves where the search begins. Captured positions still count from the start
    // of clean_title, so left() below can use them directly.
    const QRegularExpressionMatch m = re.match(clean_title, from);
    if (!m.hasMatch()) return clean_title.trimmed();
    return clean_title.left(m.capturedStart()).trimmed();
}

// Works in two steps: the text is reduced to upper-case ASCII letters and digits, then scanned
// from left to right for known codes. Dropped characters leave no gap, so "VE3+NL" is scanned as
// "VE3NL".
QStringList _greedy_tokens_from_block(const QString& text, const KnownCodes& known) {
    if (text.isEmpty() || known.empty()) return {};
    // Upper-case ASCII letters and digits only; a quantity marker (".2" of
    // "VE3.2") that no letter or digit follows goes first so its digit does
    // not join the code.
    std::string upper;
    upper.reserve(size_t(text.size()));
    const qsizetype n = text.size();
    auto point_at = [&](qsizetype i, qsizetype& width) -> char32_t {
        width = 1;
        if (text[i].isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            width = 2;
            return QChar::surrogateToUcs4(text[i], text[i + 1]);
        }
        return text[i].unicode();
    };
    for (qsizetype i = 0; i < n;) {
        qsizetype width = 1;
        const char32_t c = point_at(i, width);
        if (c == '.') {
            qsizetype j = i + 1, run = 0;
            // A third digit already shows that the point is no quantity marker, so counting stops
            // there.
            while (j < n && run < 3) {
                qsizetype w = 1;
                if (!is_digit(point_at(j, w))) break;
                j += w;
                ++run;
            }
            if (run >= 1 && run <= 2) {
                qsizetype w = 1;
                const bool followed = j < n && (QChar::isLetter(point_at(j, w)) || is_digit(point_at(j, w)));
                // "VE3.2]" loses the ".2" and leaves VE3. In "VE3.2NL" a letter follows, so only
                // the point goes and the scan sees "VE32NL".
                if (!followed) {
                    i = j;
                    continue;
                }
            }
            ++i;
            continue;
        }
        if (ascii_alnum(c)) upper.push_back(char(c >= 'a' && c <= 'z' ? c - 32 : c));
        i += width;
    }
    QStringList found;
    std::vector<int> taken;
    size_t pos = 0;
    // With VE3, VE and E3 known, "VE3NL" takes VE3 at position 0 and goes on at the N, so neither
    // shorter code is reported. Where nothing matches, the scan moves on by one character.
    while (pos < upper.size()) {
        const int idx = known.match_upper_at(upper, pos);
        if (idx < 0) {
            ++pos;
            continue;
        }
        if (std::find(taken.begin(), taken.end(), idx) == taken.end()) {
            taken.push_back(idx);
            found << known.longest_first()[idx];
        }
        pos += known.longest_first()[idx].size();
    }
    return found;
}

BatchName read_batch_name(const QString& raw_title, const KnownCodes& known) {
    BatchName out;
    const QString suffix = _suffix_after_last_bracket(raw_title);
    auto [block, clean] = extract_code_and_clean(raw_title);
    // The tail is cut by comparing text, since removing blocks and blanks has shifted the
    // positions. For "Vase [VE3] 995" the clean title "Vase 995" ends with the suffix " 995",
    // which leaves "Vase".
    if (!suffix.isEmpty() && clean.endsWith(suffix)) clean = right_trimmed(clean.left(clean.size() - suffix.size()));
    out.code_block = block;
    out.clean_title = clean;
    out.codes = _greedy_tokens_from_block(block, known);
    // Each scan drops repeats only within its own text, so a code found in both block and tail has
    // to be filtered here.
    for (const QString& code : _greedy_tokens_from_block(suffix, known)) {
        if (!out.codes.contains(code)) out.codes << code;
    }
    // Reads the raw title because the clean one has lost the brackets, and their presence decides
    // whether a price without n is accepted.
    out.tail = _parse_tail_price_qty(raw_title);
    std::optional<int> marked;
    for_each_block(raw_title, [&](qsizetype start, qsizetype end) {
        marked = block_quantity(raw_title.mid(start, end - start));
        return !marked.has_value();
    });
    out.quantity = marked ? marked : out.tail.quantity;
    return out;
}

// ---- switches ---------------------------------------------------------------

bool title_coding_enabled(const Record& cfg) {
    const Record* v = find(cfg, "title_coding_enabled");
    return v && is_switch_on(*v);
}

bool title_coding_enabled() { return title_coding_enabled(*settings::shared().cfg); }

// ---- main name --------------------------------------------------------------

QString main_name_of(const QString& stem, const QSet<QString>& stems, LetterScope scope) {
    return stem.left(main_name_length(
        stem, [&stems](QStringView s) { return stems.contains(s.toString()); }, scope));
}

// Returns the length in UTF-16 units. "Vase 995a" gives 8 whatever stems exist, as a digit
// precedes the letter; "Vaseb" gives 4 if "Vase" is a stem and otherwise stays at 5.
qsizetype main_name_length(QStringView stem, const std::function<bool(QStringView)>& is_stem, LetterScope scope) {
    if (stem.isEmpty()) return 0;
    // The last character may be a surrogate pair (letters beyond the BMP).
    qsizetype cut = stem.size() - 1;
    char32_t last = stem[cut].unicode();
    if (stem[cut].isLowSurrogate() && cut > 0 && stem[cut - 1].isHighSurrogate()) {
        --cut;
        last = QChar::surrogateToUcs4(stem[cut], stem[cut + 1]);
    }
    // The scope decides what counts as a letter: "Vase 995é" is shortened for AnyScript and left
    // whole for Ascii.
    const bool letter = scope == LetterScope::Ascii ? ascii_letter(last) : QChar::isLetter(last);
    if (!letter) return stem.size();
    const QStringView shorter = stem.left(cut);
    if (is_stem(shorter)) return cut;
    // A stem of one letter has nothing before it to inspect, and the index below would be -1.
    if (shorter.isEmpty()) return stem.size();
    qsizetype at = shorter.size() - 1;
    char32_t before = shorter[at].unicode();
    if (shorter[at].isLowSurrogate() && at > 0 && shorter[at - 1].isHighSurrogate())
        before = QChar::surrogateToUcs4(shorter[at - 1], shorter[at]);
    const bool digit = scope == LetterScope::Ascii ? (before >= '0' && before <= '9') : QChar::isDigit(before);
    return digit ? cut : stem.size();
}

}  // namespace qv::utils
