#include "imports/csv_text.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace qv::imports {

namespace {

constexpr char16_t kUndefined = 0xFFFF;

// 0x80..0x9F of Windows-1252; the other bytes are Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, kUndefined, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030,     0x0160, 0x2039, 0x0152, kUndefined, 0x017D, kUndefined,
    kUndefined, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122,     0x0161, 0x203A, 0x0153, kUndefined, 0x017E, 0x0178,
};

// The byte a character stands for when UTF-8 bytes were read as Latin-1 or
// Windows-1252 and a continuation byte (0x80..0xBF) became this character;
// -1 for any other character.
int continuation_byte(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 0x80 && u <= 0xBF) return u;
    for (std::size_t i = 0; i < kCp1252High.size(); ++i)
        if (kCp1252High[i] == u && u != kUndefined) return static_cast<int>(0x80 + i);
    return -1;
}

}  // namespace

std::optional<QString> decode_cp1252(const QByteArray& bytes) {
    QString out;
    out.resize(bytes.size());
    QChar* dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        char16_t u = b;
        if (b >= 0x80 && b <= 0x9F) {
            u = kCp1252High[b - 0x80];
            if (u == kUndefined) return std::nullopt;
        }
        dst[i] = QChar(u);
    }
    return out;
}

QString repair_double_encoded_utf8(const QString& text, int* mended) {
    int count = 0;
    qsizetype at = text.indexOf(QChar(0x00C3));
    if (at < 0) {
        if (mended) *mended = 0;
        return text;
    }
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (at >= 0) {
        const int cont = at + 1 < text.size() ? continuation_byte(text[at + 1]) : -1;
        if (cont >= 0) {
            out += QStringView(text).mid(from, at - from);
            // 0xC3 leads the two-byte forms of U+00C0..U+00FF.
            out += QChar(0xC0 + (cont - 0x80));
            ++count;
            from = at + 2;
        }
        at = text.indexOf(QChar(0x00C3), at + (cont >= 0 ? 2 : 1));
    }
    out += QStringView(text).mid(from);
    if (mended) *mended = count;
    return out;
}

namespace {

// The length of the well-formed UTF-8 sequence at `at` (2 to 4 bytes), 0
// when the bytes there are none (a stray byte, an overlong form, a surrogate).
int utf8_sequence_length(QByteArrayView b, qsizetype at) {
    const auto byte = [&](qsizetype i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0u; };
    const auto cont = [&](qsizetype i, unsigned lo = 0x80, unsigned hi = 0xBF) {
        const unsigned c = byte(i);
        return c >= lo && c <= hi;
    };
    const unsigned lead = byte(at);
    if (lead >= 0xC2 && lead <= 0xDF) return cont(at + 1) ? 2 : 0;
    if (lead == 0xE0) return cont(at + 1, 0xA0) && cont(at + 2) ? 3 : 0;
    if (lead == 0xED) return cont(at + 1, 0x80, 0x9F) && cont(at + 2) ? 3 : 0;
    if (lead >= 0xE1 && lead <= 0xEF) return cont(at + 1) && cont(at + 2) ? 3 : 0;
    if (lead == 0xF0) return cont(at + 1, 0x90) && cont(at + 2) && cont(at + 3) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3) return cont(at + 1) && cont(at + 2) && cont(at + 3) ? 4 : 0;
    if (lead == 0xF4) return cont(at + 1, 0x80, 0x8F) && cont(at + 2) && cont(at + 3) ? 4 : 0;
    return 0;
}

char32_t utf8_code_point(QByteArrayView b, qsizetype at, int length) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(b[i]); };
    char32_t cp = byte(at) & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (byte(at + k) & 0x3F);
    return cp;
}

// The character a Windows-1252 byte stands for (Latin-1 for its five empty bytes).
char16_t cp1252_char(unsigned char b) {
    const char16_t cp = b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : char16_t(b);
    return cp == kUndefined ? char16_t(b) : cp;
}

bool in_cp1252(unsigned char b) { return b < 0x80 || b > 0x9F || kCp1252High[b - 0x80] != kUndefined; }

// One piece of the bytes: an ASCII byte, a well-formed UTF-8 sequence, or a
// byte outside any sequence (a stray byte, which only Windows-1252 reads).
struct Piece {
    int length = 0;             // 0 past the end
    bool sequence = false;
    char32_t utf8 = 0;          // the character as UTF-8 reads it (a stray byte: as Windows-1252)
    char32_t first_cp1252 = 0;  // the first character as Windows-1252 reads it
};

Piece piece_at(QByteArrayView b, qsizetype at) {
    Piece p;
    if (at >= b.size()) return p;
    const auto c = static_cast<unsigned char>(b[at]);
    p.length = 1;
    p.first_cp1252 = cp1252_char(c);
    p.utf8 = p.first_cp1252;
    if (c < 0x80) return p;
    if (const int n = utf8_sequence_length(b, at)) {
        p.length = n;
        p.sequence = true;
        p.utf8 = utf8_code_point(b, at, n);
    }
    return p;
}

// The combining marks of text in decomposed form: the accents of the
// European languages, cedilla, ogonek.
bool common_mark(char32_t cp) {
    return (cp >= 0x0300 && cp <= 0x030C && cp != 0x0305 && cp != 0x0309) || cp == 0x0327 || cp == 0x0328;
}

// Scripts that write one language together: Chinese and Japanese mix Han and
// kana, Korean Hangul and Han. Greek letters stand beside Latin ones as the
// signs of units ("10 kΩ", "5 μF").
int script_family(QChar::Script s) {
    switch (s) {
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Hangul:
        case QChar::Script_Bopomofo:
            return QChar::Script_Han;
        case QChar::Script_Greek:
            return QChar::Script_Latin;
        default:
            return s;
    }
}

// The letters of a file, gathered from what it writes for sure: a Latin
// letter beyond Latin-1 or a mark by itself, case-folded (a Polish file
// writes "ż", never "ġ"), any other script as a whole. The letters of
// today's Greek (unit signs: "10 KΩ") and the common accents are taken
// anywhere (key 0).
constexpr char32_t kScriptKeys = 0x110000;
constexpr std::size_t kLetterKeys = kScriptKeys + 256;

// What the judging asks of a character, looked up once per character a file
// holds: a file in another script asks the same of millions of letters.
class CharFacts {
public:
    enum : std::uint32_t { Letter = 1, Mark = 2, Upper = 4, Lower = 8, Number = 16, NoText = 32 };

    struct Fact {
        std::uint32_t flags = 0;
        int family = 0;  // 0: fits any script (unknown, inherited, common)
        char32_t key = 0;
        bool is(std::uint32_t flag) const { return flags & flag; }
        bool letter_or_mark() const { return flags & (Letter | Mark); }
    };

    const Fact& operator()(char32_t cp) {
        if (cp >= m_bmp.size()) {
            m_other = look_up(cp);
            return m_other;
        }
        if (!m_known[cp]) {
            m_bmp[cp] = look_up(cp);
            m_known[cp] = true;
        }
        return m_bmp[cp];
    }

private:
    static Fact look_up(char32_t cp) {
        Fact f;
        if (QChar::isLetter(cp)) f.flags |= Letter;
        if (QChar::isMark(cp)) f.flags |= Mark;
        if (QChar::isUpper(cp)) f.flags |= Upper;
        if (QChar::isLower(cp)) f.flags |= Lower;
        if (QChar::isNumber(cp)) f.flags |= Number;
        // No text holds a control character ("Â“" is no C1 control), an
        // unassigned or private code point, a noncharacter.
        switch (QChar::category(cp)) {
            case QChar::Other_Control:
            case QChar::Other_NotAssigned:
            case QChar::Other_PrivateUse:
            case QChar::Other_Surrogate:
                f.flags |= NoText;
                break;
            default:
                if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) f.flags |= NoText;
        }
        const QChar::Script script = QChar::script(cp);
        f.family = script <= QChar::Script_Common ? 0 : script_family(script);
        if (cp <= 0xFF || common_mark(cp) || (cp >= 0x0386 && cp <= 0x03CE)) f.key = 0;
        else if (cp >= 0x2000 && !f.letter_or_mark()) f.key = 0;
        else if (script <= QChar::Script_Greek) f.key = QChar::toCaseFolded(cp);  // unknown, inherited, common, Latin, Greek
        else f.key = kScriptKeys + static_cast<char32_t>(f.family);
        return f;
    }

    std::vector<Fact> m_bmp = std::vector<Fact>(0x10000);
    std::vector<bool> m_known = std::vector<bool>(0x10000);
    Fact m_other;
};

// UTF-8's reading of a sequence is text when its character is punctuation or
// a sign, a mark after a letter, or a letter whose script is that of the
// letters it touches: "ż" in "róża", "в" between blanks; not "ߖ" in
// "weiߖschwarz".
bool reads_as_utf8(CharFacts& facts, char32_t cp, char32_t before, char32_t after) {
    const CharFacts::Fact f = facts(cp);
    if (f.is(CharFacts::Mark)) return facts(before).letter_or_mark();
    if (!f.is(CharFacts::Letter)) return true;
    for (const char32_t next_to : {before, after}) {
        const CharFacts::Fact& n = facts(next_to);
        if (n.letter_or_mark() && f.family && n.family && f.family != n.family) return false;
    }
    return true;
}

// What Windows-1252 puts after a letter where a word ends: closing quotes,
// dashes, the ellipsis, a no-break space, "®", "™", "©", the degree sign and
// superscript digits ("M²"). Its letters À to ß and à to ô lead the UTF-8
// sequences, and these are the bytes that follow them in text ("weiß“",
// "CAFÉ®", "BRAUTÄ KLEID").
bool ends_a_word(char16_t c) {
    switch (c) {
        case 0x201D: case 0x2019: case 0x201C: case 0x2018: case 0x203A: case 0x00BB:
        case 0x2013: case 0x2014: case 0x2026: case 0x00A0: case 0x00AE: case 0x2122: case 0x00A9:
        case 0x00B0: case 0x00B9: case 0x00B2: case 0x00B3:
            return true;
        default:
            return false;
    }
}

// Of those, the ones that stand between two words without a blank.
bool joins_words(char16_t c) { return c == 0x2013 || c == 0x2014 || c == 0x00A0 || c == 0x2019; }

// Windows-1252's reading of a two-byte sequence is text when its letter ends
// a word with such a sign: no capital after a small letter ("siÄ™" is
// "się"), no "Å¼" inside a word ("róża"), a letter after the sign only when
// it joins words ("weiß–schwarz"), and no other sequence beside it:
// Windows-1252 text makes one by chance, never two in a row ("KRIŠŤÁL" is no
// "KRIÅ ŤÁL").
bool reads_as_cp1252(CharFacts& facts, QByteArrayView seq, const Piece& previous, const Piece& next) {
    if (seq.size() != 2 || previous.sequence || next.sequence) return false;
    const char16_t sign = cp1252_char(static_cast<unsigned char>(seq[1]));
    if (!ends_a_word(sign)) return false;
    const char16_t lead = cp1252_char(static_cast<unsigned char>(seq[0]));
    if (facts(lead).is(CharFacts::Upper) && facts(previous.utf8).is(CharFacts::Lower)) return false;
    const CharFacts::Fact& after = facts(next.first_cp1252);
    if (after.is(CharFacts::Letter) || after.is(CharFacts::Number)) return joins_words(sign);
    return true;
}

// A character every reading takes as UTF-8 once it is well-formed: Latin-1
// ("é" is "Ã©" in Windows-1252, which the mend makes "é" again), the
// punctuation, currency and symbol blocks and pictographs ("â€“" is no
// Windows-1252 text), and sequences holding a byte Windows-1252 has no
// character for.
bool surely_utf8(QByteArrayView seq, char32_t cp) {
    for (qsizetype k = 1; k < seq.size(); ++k)
        if (!in_cp1252(static_cast<unsigned char>(seq[k]))) return true;
    if (cp >= 0xA0 && cp <= 0xFF) return true;
    if (cp < 0x2000 || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) return false;
    switch (QChar::category(cp)) {
        case QChar::Mark_NonSpacing: case QChar::Mark_SpacingCombining: case QChar::Mark_Enclosing:
        case QChar::Letter_Uppercase: case QChar::Letter_Lowercase: case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier: case QChar::Letter_Other:
        case QChar::Other_Control: case QChar::Other_Surrogate: case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
            return false;
        default:
            return true;
    }
}

enum class Reading { Utf8, Cp1252, ByLetters };

struct Judged {
    Reading reading = Reading::Utf8;
    bool sure = false;  // UTF-8 with nothing to weigh: its letter counts among the file's
    char32_t key = 0;
};

// Which encoding a well-formed UTF-8 sequence of a file that is not plainly
// UTF-8 is written in: the reading that gives text, or, when both do, UTF-8
// if the file writes that letter elsewhere ("CAFÉ® mug" is no "CAFɮ mug",
// "BRAUTÄ KLEID" no "BRAUTĠKLEID" in a file without Maltese). Windows-1252
// makes a longer sequence only from a small letter and two closing signs
// ("é”…"): one that UTF-8 reads as text is UTF-8.
Judged judge(CharFacts& facts, QByteArrayView seq, char32_t cp, const Piece& previous, const Piece& next) {
    const CharFacts::Fact f = facts(cp);
    if (surely_utf8(seq, cp)) return {Reading::Utf8, true, f.key};
    if (f.is(CharFacts::NoText)) return {Reading::Cp1252};
    const bool utf8 = reads_as_utf8(facts, cp, previous.utf8, next.utf8);
    const bool cp1252 = reads_as_cp1252(facts, seq, previous, next);
    if (utf8 && !cp1252) return {Reading::Utf8, true, f.key};
    if (cp1252 && !utf8) return {Reading::Cp1252};
    if (f.key == 0) return {Reading::Utf8};
    return {Reading::ByLetters, false, f.key};
}

// Calls `fn(at, piece, judged)` for every sequence of the bytes.
template <class Fn>
void for_each_sequence(QByteArrayView b, Fn fn) {
    CharFacts facts;
    Piece previous;
    Piece piece = piece_at(b, 0);
    for (qsizetype at = 0; at < b.size();) {
        const Piece next = piece_at(b, at + piece.length);
        if (piece.sequence) fn(at, piece, judge(facts, b.sliced(at, piece.length), piece.utf8, previous, next));
        at += piece.length;
        previous = piece;
        piece = next;
    }
}

void put_char(QChar*& out, char32_t cp) {
    if (QChar::requiresSurrogates(cp)) {
        *out++ = QChar(QChar::highSurrogate(cp));
        *out++ = QChar(QChar::lowSurrogate(cp));
    } else {
        *out++ = QChar(char16_t(cp));
    }
}

// Bytes in UTF-8, Windows-1252 or both at once (a UTF-8 export with a field
// pasted from another program, a Windows-1252 one whose "ß“" happens to be
// well-formed UTF-8): each character in the encoding it is written in.
// Plain UTF-8 is read as it is. Otherwise a sequence left to the file's
// letters is read as UTF-8 at first, and read again as Windows-1252 once the
// whole file shows it does not write that letter.
QString decode_8bit(QByteArrayView b) {
    bool plain_utf8 = true;
    for (qsizetype i = 0; i < b.size() && plain_utf8;) {
        if (static_cast<unsigned char>(b[i]) < 0x80) {
            ++i;
            continue;
        }
        const int n = utf8_sequence_length(b, i);
        plain_utf8 = n && surely_utf8(b.sliced(i, n), utf8_code_point(b, i, n));
        i += n;
    }
    if (plain_utf8) return QString::fromUtf8(b);

    QString out(b.size(), Qt::Uninitialized);
    QChar* const begin = out.data();
    QChar* d = begin;
    qsizetype done = 0;  // bytes read into `out`
    const auto put_cp1252 = [&](qsizetype to) {
        for (; done < to; ++done) *d++ = QChar(cp1252_char(static_cast<unsigned char>(b[done])));
    };
    std::vector<bool> letters;
    struct Tie {
        qsizetype out_at;
        qsizetype at;
        int length;
        char32_t key;
    };
    std::vector<Tie> ties;
    for_each_sequence(b, [&](qsizetype at, const Piece& piece, const Judged& j) {
        put_cp1252(at);  // ASCII and stray bytes before it
        if (j.reading == Reading::Cp1252) {
            put_cp1252(at + piece.length);
            return;
        }
        if (j.sure && j.key) {
            if (letters.empty()) letters.resize(kLetterKeys);
            letters[j.key] = true;
        }
        if (j.reading == Reading::ByLetters) ties.push_back({d - begin, at, piece.length, j.key});
        put_char(d, piece.utf8);
        done = at + piece.length;
    });
    put_cp1252(b.size());
    out.truncate(d - begin);

    const auto written = [&](const Tie& t) { return !letters.empty() && letters[t.key]; };
    if (std::all_of(ties.begin(), ties.end(), written)) return out;
    QString mended;
    mended.reserve(out.size() + static_cast<qsizetype>(ties.size()) * 3);
    qsizetype from = 0;
    for (const Tie& t : ties) {
        if (written(t)) continue;
        mended += QStringView(out).mid(from, t.out_at - from);
        for (int k = 0; k < t.length; ++k) mended += QChar(cp1252_char(static_cast<unsigned char>(b[t.at + k])));
        from = t.out_at + (out[t.out_at].isHighSurrogate() ? 2 : 1);
    }
    mended += QStringView(out).mid(from);
    return mended;
}

// ---- files in more than one encoding ----------------------------------------------------

// A file may be one export in UTF-16 or 8-bit text, or several written one
// after the other by different programs: a UTF-8 export with rows appended in
// UTF-16, a UTF-16 one with UTF-8 rows after it. It is read in parts, each
// from the start of a line.
enum class PartEncoding { EightBit, Utf16LE, Utf16BE };

struct Part {
    PartEncoding encoding;
    qsizetype begin;
    qsizetype end;
};

unsigned byte_at(QByteArrayView b, qsizetype i) { return static_cast<unsigned char>(b[i]); }

// The byte-order mark at `at` and its length (0: none). In UTF-16 only its
// own marks count: a line of either byte order may follow.
int mark_at(QByteArrayView b, qsizetype at, PartEncoding& encoding) {
    const auto is = [&](std::initializer_list<unsigned> bytes) {
        qsizetype i = at;
        for (unsigned x : bytes)
            if (i >= b.size() || byte_at(b, i++) != x) return false;
        return true;
    };
    if (is({0xFF, 0xFE})) {
        encoding = PartEncoding::Utf16LE;
        return 2;
    }
    if (is({0xFE, 0xFF})) {
        encoding = PartEncoding::Utf16BE;
        return 2;
    }
    if (encoding == PartEncoding::EightBit && is({0xEF, 0xBB, 0xBF})) return 3;
    return 0;
}

constexpr qsizetype kOrderSample = 4096;

// The byte order of UTF-16 text from `from`, told by its zero bytes. UTF-16
// writes the high byte of every Latin letter, digit, separator and line end
// as 0, so one half holds most zeros whatever else the text holds: the other
// half only has those of characters such as U+3000 or U+0300 and CJK letters
// ending in 00. The first line decides, its line end (0A 00 or 00 0A) naming
// the order when its half holds more zeros; a line too long to find its end
// by the zeros of the first 4 KB. Nothing when too few zeros are there to
// tell (a stray NUL in 8-bit text).
std::optional<PartEncoding> utf16_order_at(QByteArrayView b, qsizetype from) {
    const qsizetype to = std::min(b.size(), from + kOrderSample);
    qsizetype even = 0, odd = 0;
    for (qsizetype i = from; i + 1 < to; i += 2) {
        const unsigned x = byte_at(b, i), y = byte_at(b, i + 1);
        even += x == 0;
        odd += y == 0;
        if ((x == '\n' && y == 0) || (x == 0 && y == '\n')) {
            const bool le = x == '\n';
            const qsizetype own = le ? odd : even, other = le ? even : odd;
            if (own >= 2 && own > other) return le ? PartEncoding::Utf16LE : PartEncoding::Utf16BE;
            return std::nullopt;
        }
    }
    const qsizetype high = std::max(even, odd), low = std::min(even, odd);
    if (high < 2 || high <= 2 * low) return std::nullopt;
    return odd > even ? PartEncoding::Utf16LE : PartEncoding::Utf16BE;
}

// Whether the zero-free bytes [from, to) after a line of UTF-16 are rows of
// 8-bit text: no control character but tab and line ends, UTF-8 or few bytes
// above ASCII, and a line with a separator ended by a line end (at the end of
// the file, also one without it, or nothing but blanks). Read as UTF-16, such
// bytes give letters of CJK or other scripts, which write a control
// character (Cyrillic: 04), bytes that are no UTF-8 or no separator within a
// line far more often than not.
bool reads_as_8bit_rows(QByteArrayView b, qsizetype from, qsizetype to, bool file_end) {
    qsizetype high = 0;
    bool row = false, separator = false, blank = true;
    qsizetype line = 0;
    for (qsizetype i = from; i < to; ++i) {
        const unsigned c = byte_at(b, i);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        high += c >= 0x80;
        if (c == '\n' || c == '\r') {
            row = row || (line > 0 && separator);
            line = 0;
            separator = false;
            continue;
        }
        ++line;
        separator = separator || c == ',' || c == ';' || c == '\t';
        blank = blank && (c == ' ' || c == '\t');
    }
    if (file_end && ((line > 0 && separator) || blank)) row = true;
    if (!row) return false;
    if (high * 4 <= to - from) return true;
    for (qsizetype i = from; i < to;) {
        if (byte_at(b, i) < 0x80) {
            ++i;
            continue;
        }
        const int n = utf8_sequence_length(b, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

// The start of the line that holds `at`, not before `from`.
qsizetype line_start(QByteArrayView b, qsizetype from, qsizetype at) {
    for (qsizetype i = at; i > from; --i)
        if (b[i - 1] == '\n' || b[i - 1] == '\r') return i;
    return from;
}

// The parts of a file, each with its encoding and without its byte-order
// mark. 8-bit text never holds a zero byte: at the first one, the line that
// holds it starts a UTF-16 part when the zeros after it say a byte order.
// UTF-16 is read a line at a time, each line's end (0A 00 or 00 0A) telling
// its byte order, until the bytes before the next zero are rows of 8-bit text.
std::vector<Part> encoding_parts(QByteArrayView b) {
    std::vector<Part> parts;
    const auto add = [&](PartEncoding e, qsizetype from, qsizetype to) {
        if (from >= to) return;
        if (!parts.empty() && parts.back().encoding == e && parts.back().end == from) parts.back().end = to;
        else parts.push_back({e, from, to});
    };
    const qsizetype n = b.size();
    // Zeros that said no byte order: past this many the file is no text, and
    // the rest is read as 8-bit without asking again.
    constexpr int kMaxStrayZeros = 64;
    int stray_zeros = 0;
    PartEncoding encoding = PartEncoding::EightBit;
    qsizetype at = 0;
    while (at < n) {
        if (const int mark = mark_at(b, at, encoding)) {
            at += mark;
            continue;
        }
        const auto* zero = static_cast<const char*>(std::memchr(b.data() + at, 0, static_cast<std::size_t>(n - at)));
        const qsizetype z = zero ? zero - b.data() : n;
        if (encoding == PartEncoding::EightBit) {
            if (z == n) {
                add(PartEncoding::EightBit, at, n);
                break;
            }
            const qsizetype start = line_start(b, at, z);
            std::optional<PartEncoding> order;
            if (stray_zeros < kMaxStrayZeros) order = utf16_order_at(b, start);
            if (!order) {
                ++stray_zeros;
                add(PartEncoding::EightBit, at, z + 1);
                at = z + 1;
                continue;
            }
            add(PartEncoding::EightBit, at, start);
            at = start;
            encoding = *order;
            continue;
        }
        if (z - at >= 2 && reads_as_8bit_rows(b, at, z, z == n)) {
            encoding = PartEncoding::EightBit;
            continue;
        }
        // One line of UTF-16, up to its line end in either byte order.
        qsizetype end = n;
        for (qsizetype i = at; i + 1 < n; i += 2) {
            const unsigned x = byte_at(b, i), y = byte_at(b, i + 1);
            if ((x == '\n' && y == 0) || (x == 0 && y == '\n')) {
                encoding = x == '\n' ? PartEncoding::Utf16LE : PartEncoding::Utf16BE;
                end = i + 2;
                break;
            }
        }
        if (end == n) {
            // The last line, without a line end: its zeros say its order.
            if (const auto order = utf16_order_at(b, at)) encoding = *order;
        }
        add(encoding, at, end);
        at = end;
    }
    return parts;
}

}  // namespace

QString decode_csv_bytes(const QByteArray& bytes) {
    const QByteArrayView view(bytes);
    const std::optional<QStringConverter::Encoding> wide = QStringConverter::encodingForData(view);
    if (wide == QStringConverter::Utf32LE || wide == QStringConverter::Utf32BE) {
        // UTF-32 by its byte-order mark (which the decoder drops), the whole file.
        QStringDecoder decoder(*wide);
        return repair_double_encoded_utf8(decoder.decode(view));
    }
    QString text;
    for (const Part& part : encoding_parts(view)) {
        const QByteArrayView bytes_of_part = view.sliced(part.begin, part.end - part.begin);
        if (part.encoding == PartEncoding::EightBit) {
            text += decode_8bit(bytes_of_part);
        } else {
            QStringDecoder decoder(part.encoding == PartEncoding::Utf16LE ? QStringConverter::Utf16LE
                                                                           : QStringConverter::Utf16BE);
            text += decoder.decode(bytes_of_part);
        }
    }
    // The marks of parts appended after the first, read as characters.
    if (text.contains(QChar(0xFEFF))) text.remove(QChar(0xFEFF));
    return repair_double_encoded_utf8(text);
}

namespace {

bool is_line_end(char16_t c) { return c == u'\r' || c == u'\n'; }

// Line breaks in t[from, to): "\r\n", "\n" and "\r" each count once.
qsizetype count_breaks(const char16_t* t, qsizetype from, qsizetype to) {
    qsizetype breaks = 0;
    for (qsizetype i = from; i < to; ++i)
        if (t[i] == u'\n' || (t[i] == u'\r' && (i + 1 >= to || t[i + 1] != u'\n'))) ++breaks;
    return breaks;
}

}  // namespace

bool CsvReader::too_long(qsizetype length) {
    if (m_max_field >= 0 && length > m_max_field) m_too_long = true;
    return m_too_long;
}

// One field from `pos`, which is left on the comma, the line end or the end.
QString CsvReader::field(qsizetype& pos) {
    const char16_t* t = reinterpret_cast<const char16_t*>(m_text.constData());
    const qsizetype n = m_text.size();
    if (pos < n && t[pos] == u'"') {
        const qsizetype opened = m_line;
        const qsizetype from = ++pos;
        while (pos < n && t[pos] != u'"') ++pos;
        if (pos >= n) {
            // Everything after the quote would be one field: the rest of the file is not read.
            m_unclosed_line = opened;
            return {};
        }
        const bool plain = pos + 1 < n ? t[pos + 1] == m_separator || is_line_end(t[pos + 1]) : true;
        if (plain) {
            // The usual quoted field: no doubled quote, nothing after the closing one.
            m_line += count_breaks(t, from, pos);
            if (too_long(pos - from)) return {};
            QString out = m_text.mid(from, pos - from);
            ++pos;
            return out;
        }
        QString out;
        qsizetype part = from;
        while (pos < n) {
            if (t[pos] != u'"') {
                ++pos;
                continue;
            }
            if (too_long(out.size() + pos - part)) return {};
            m_line += count_breaks(t, part, pos);
            out += QStringView(t + part, pos - part);
            if (pos + 1 < n && t[pos + 1] == u'"') {
                out += u'"';
                pos += 2;
                part = pos;
                continue;
            }
            ++pos;  // the closing quote; what follows up to the delimiter joins the field
            part = pos;
            while (pos < n && t[pos] != m_separator && !is_line_end(t[pos])) ++pos;
            if (too_long(out.size() + pos - part)) return {};
            out += QStringView(t + part, pos - part);
            return out;
        }
        m_unclosed_line = opened;
        return {};
    }
    const qsizetype from = pos;
    while (pos < n && t[pos] != m_separator && !is_line_end(t[pos])) ++pos;
    if (too_long(pos - from)) return {};
    return m_text.mid(from, pos - from);
}

bool CsvReader::next(QStringList& row) {
    row.resize(0);
    if (m_unclosed_line) return false;
    const char16_t* t = reinterpret_cast<const char16_t*>(m_text.constData());
    const qsizetype n = m_text.size();
    // Empty lines are no rows.
    while (m_pos < n && is_line_end(t[m_pos])) {
        if (t[m_pos] == u'\n' || m_pos + 1 >= n || t[m_pos + 1] != u'\n') ++m_line;
        ++m_pos;
    }
    if (m_pos >= n) return false;
    if (m_too_long) return false;
    m_row_line = m_line;
    m_row_begin = m_pos;
    for (;;) {
        row.push_back(field(m_pos));
        if (m_too_long) return false;
        if (m_unclosed_line) {
            row.resize(0);
            return false;
        }
        if (m_pos < n && t[m_pos] == m_separator) {
            ++m_pos;
            continue;
        }
        m_row_end = m_pos;
        if (m_pos < n && t[m_pos] == u'\r' && m_pos + 1 < n && t[m_pos + 1] == u'\n') ++m_pos;
        if (m_pos < n) {
            ++m_pos;
            ++m_line;
        }
        return true;
    }
}

char16_t declared_separator(const QString& text) {
    if (!text.startsWith(u"sep=", Qt::CaseInsensitive) || text.size() < 5) return 0;
    if (text.size() > 5 && !is_line_end(text[5].unicode())) return 0;
    const char16_t c = text[4].unicode();
    return is_line_end(c) ? 0 : c;
}

char16_t likely_separator(const QString& text) {
    constexpr char16_t kSeen[] = {u',', u';', u'\t', u'|'};
    qsizetype counts[std::size(kSeen)] = {};
    bool quoted = false;
    bool started = false;  // past the blank lines before the first one
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == u'"') quoted = !quoted;
        if (quoted) continue;
        if (is_line_end(c)) {
            if (started) break;
            continue;
        }
        started = true;
        for (std::size_t k = 0; k < std::size(kSeen); ++k) counts[k] += c == kSeen[k];
    }
    const auto most = std::max_element(std::begin(counts), std::end(counts));
    return *most ? kSeen[most - std::begin(counts)] : 0;
}

std::vector<QStringList> read_csv_rows(const QString& text) {
    std::vector<QStringList> rows;
    CsvReader reader(text);
    QStringList row;
    while (reader.next(row)) rows.push_back(row);
    return rows;
}

}  // namespace qv::imports
