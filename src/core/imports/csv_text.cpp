#include "imports/csv_text.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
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

// The character a Windows-1252 byte stands for (Latin-1 for its five empty bytes).
char16_t cp1252_char(unsigned char b) {
    const char16_t cp = b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : char16_t(b);
    return cp == kUndefined ? char16_t(b) : cp;
}

bool is_cp1252_letter(unsigned char b) { return QChar::isLetter(char32_t(cp1252_char(b))); }

// One well-formed UTF-8 sequence of a field.
struct Utf8Seq {
    qsizetype at = 0;
    int length = 0;
    char32_t cp = 0;
    // Windows-1252 reads its first byte as a letter and a later one as
    // punctuation, a symbol or a no-break space ("ß“", "É®"): the bytes a
    // Windows-1252 text holds where a word ends before a quote or a dash.
    bool ambiguous = false;
};

Utf8Seq read_utf8_seq(QByteArrayView b, qsizetype at, int length) {
    Utf8Seq s;
    s.at = at;
    s.length = length;
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(b[i]); };
    const unsigned char lead = byte(at);
    s.cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    bool punctuation_follows = false;
    for (int k = 1; k < length; ++k) {
        const unsigned char c = byte(at + k);
        s.cp = (s.cp << 6) | (c & 0x3F);
        const bool defined = c > 0x9F || kCp1252High[c - 0x80] != kUndefined;
        if (defined && !is_cp1252_letter(c)) punctuation_follows = true;
    }
    s.ambiguous = is_cp1252_letter(lead) && punctuation_follows;
    return s;
}

bool is_ascii_letter_byte(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A byte that belongs to a word: an ASCII letter or digit, or any byte from 0x80 up.
bool is_word_byte(unsigned char c) { return c >= 0x80 || is_ascii_letter_byte(c) || (c >= '0' && c <= '9'); }

bool is_letter_or_mark(char32_t cp) { return QChar::isLetter(cp) || QChar::isMark(cp); }

// Characters a seller's UTF-8 text holds anywhere, alone too: Latin letters
// and signs of the European languages, Greek (a lone "μ" or "Ω"), the
// typographic punctuation, currency and symbol blocks, and pictographs.
bool common_in_listings(char32_t cp) {
    if (cp >= 0x80 && cp <= 0x9F) return false;  // control characters ("Â“" is no C1 control)
    if (cp < 0x0180) return true;
    if (cp == 0x01A0 || cp == 0x01A1 || cp == 0x01AF || cp == 0x01B0) return true;  // Vietnamese ơ ư
    if (cp >= 0x0218 && cp <= 0x021B) return true;                                  // Romanian ș ț
    if (cp >= 0x0370 && cp <= 0x03FF) return true;
    if (cp >= 0x1E00 && cp <= 0x1EFF) return true;
    if (cp >= 0x2000 && cp <= 0x2BFF) return true;
    if (cp >= 0xFE00 && cp <= 0xFE0F) return true;
    return cp >= 0x1F000 && cp <= 0x1FAFF;
}

// What a UTF-8 fragment inside Windows-1252 text holds: the Latin-1 letters
// and signs, typographic punctuation, currency and letterlike symbols ("€",
// "™"). These are also the shapes ("Ã©", "â€“") a Windows-1252 text shows
// only when UTF-8 was read wrongly before.
bool common_in_fragments(char32_t cp) { return (cp >= 0xA0 && cp <= 0xFF) || (cp >= 0x2000 && cp <= 0x214F); }

// The combining marks of text in decomposed form (accents, cedilla, ogonek).
bool common_mark(char32_t cp) { return (cp >= 0x0300 && cp <= 0x030C) || cp == 0x0327 || cp == 0x0328; }

// The UTF-8 sequences of a field, and whether the field reads as UTF-8.
struct FieldReading {
    std::vector<Utf8Seq> seqs;
    bool stray = false;  // a byte outside any well-formed sequence
    bool utf8 = false;   // UTF-8 throughout, and plausible as such
};

// A field is UTF-8 when it is UTF-8 throughout and no ambiguous sequence is
// read more plausibly as Windows-1252: as UTF-8 such a sequence must be a
// character listings hold anyway, a common combining mark after a letter
// (text in decomposed form), a letter beside another one written in more
// than one byte, or a letter of a script the field writes such words in
// ("в" in "Платье в горошек"). "weiß–schwarz" (U+07D6) and "CAFÉ®" (U+026E)
// are none of these: Windows-1252 puts a mark after a letter, never a letter.
FieldReading read_field(QByteArrayView b) {
    FieldReading out;
    for (qsizetype i = 0; i < b.size();) {
        if (static_cast<unsigned char>(b[i]) < 0x80) {
            ++i;
            continue;
        }
        if (const int n = utf8_sequence_length(b, i)) {
            out.seqs.push_back(read_utf8_seq(b, i, n));
            i += n;
        } else {
            out.stray = true;
            ++i;
        }
    }
    if (out.stray) return out;
    // Letters side by side, and the scripts they belong to.
    std::vector<bool> paired(out.seqs.size(), false);
    std::vector<QChar::Script> scripts;
    for (size_t k = 0; k + 1 < out.seqs.size(); ++k) {
        const Utf8Seq& x = out.seqs[k];
        const Utf8Seq& y = out.seqs[k + 1];
        if (x.at + x.length != y.at) continue;
        if (!is_letter_or_mark(x.cp) || !is_letter_or_mark(y.cp)) continue;
        paired[k] = paired[k + 1] = true;
        scripts.push_back(QChar::script(x.cp));
        scripts.push_back(QChar::script(y.cp));
    }
    for (size_t k = 0; k < out.seqs.size(); ++k) {
        const Utf8Seq& s = out.seqs[k];
        if (!s.ambiguous || common_in_listings(s.cp) || paired[k]) continue;
        if (common_mark(s.cp)) {
            const qsizetype before = s.at - 1;
            const bool after_letter =
                (before >= 0 && is_ascii_letter_byte(static_cast<unsigned char>(b[before]))) ||
                (k > 0 && out.seqs[k - 1].at + out.seqs[k - 1].length == s.at && QChar::isLetter(out.seqs[k - 1].cp));
            if (after_letter) continue;
        }
        const QChar::Script script = QChar::script(s.cp);
        const bool words_in_script = script > QChar::Script_Latin &&
                                     std::find(scripts.begin(), scripts.end(), script) != scripts.end();
        if (!words_in_script) return out;
    }
    out.utf8 = true;
    return out;
}

void append_cp1252(QString& out, QByteArrayView b) {
    for (char c : b) out += QChar(cp1252_char(static_cast<unsigned char>(c)));
}

// A field that holds Windows-1252 bytes, a word at a time: a word that is
// UTF-8 throughout and holds nothing ambiguous but Latin-1 letters and
// typographic signs stays UTF-8 (a UTF-8 "Größe" or "€" beside the
// Windows-1252 ones); every other word is Windows-1252.
void append_mixed_field(QString& out, QByteArrayView b, const FieldReading& reading) {
    size_t next_seq = 0;
    qsizetype i = 0;
    while (i < b.size()) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (!is_word_byte(c)) {
            out += QChar(char16_t(c));
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < b.size() && is_word_byte(static_cast<unsigned char>(b[end]))) ++end;
        // The word's bytes from 0x80 up, and how many of them the sequences take.
        qsizetype high = 0;
        for (qsizetype k = i; k < end; ++k) high += static_cast<unsigned char>(b[k]) >= 0x80;
        qsizetype in_seqs = 0;
        bool fragment = true;
        while (next_seq < reading.seqs.size() && reading.seqs[next_seq].at < end) {
            const Utf8Seq& s = reading.seqs[next_seq++];
            in_seqs += s.length;
            if (s.ambiguous && !common_in_fragments(s.cp)) fragment = false;
        }
        const QByteArrayView word = b.sliced(i, end - i);
        if (fragment && in_seqs == high) out += QString::fromUtf8(word);
        else append_cp1252(out, word);
        i = end;
    }
}

// A text that is not UTF-8 as a whole: a file in Windows-1252, or a UTF-8
// file with a few fields pasted from another program. Each field (the bytes
// between commas, quotes and line ends, which read the same in both) is
// decided on its own, so one stray byte does not turn every "Größe" of the
// file into "GrÃ¶ÃŸe", nor "weiß“" into a letter of another alphabet.
QString decode_mixed(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    qsizetype from = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        const bool edge = i == bytes.size() || bytes[i] == ',' || bytes[i] == '"' || bytes[i] == '\r' || bytes[i] == '\n';
        if (!edge) continue;
        const QByteArrayView field = bytes.sliced(from, i - from);
        const FieldReading reading = read_field(field);
        if (reading.seqs.empty() && !reading.stray) out += QString::fromLatin1(field);
        else if (reading.utf8) out += QString::fromUtf8(field);
        else append_mixed_field(out, field, reading);
        if (i < bytes.size()) out += QChar(char16_t(bytes[i]));
        from = i + 1;
    }
    return out;
}

}  // namespace

QString decode_csv_bytes(const QByteArray& bytes) {
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF")) view = view.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError()) return repair_double_encoded_utf8(text);
    // Not UTF-8 as a whole: each part in the encoding it is written in, so one
    // stray byte does not turn every "Größe" of the file into "GrÃ¶ÃŸe".
    return repair_double_encoded_utf8(decode_mixed(view));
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
        const bool plain = pos + 1 < n ? t[pos + 1] == u',' || is_line_end(t[pos + 1]) : true;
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
            while (pos < n && t[pos] != u',' && !is_line_end(t[pos])) ++pos;
            if (too_long(out.size() + pos - part)) return {};
            out += QStringView(t + part, pos - part);
            return out;
        }
        m_unclosed_line = opened;
        return {};
    }
    const qsizetype from = pos;
    while (pos < n && t[pos] != u',' && !is_line_end(t[pos])) ++pos;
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
    for (;;) {
        row.push_back(field(m_pos));
        if (m_too_long) return false;
        if (m_unclosed_line) {
            row.resize(0);
            return false;
        }
        if (m_pos < n && t[m_pos] == u',') {
            ++m_pos;
            continue;
        }
        if (m_pos < n && t[m_pos] == u'\r' && m_pos + 1 < n && t[m_pos + 1] == u'\n') ++m_pos;
        if (m_pos < n) {
            ++m_pos;
            ++m_line;
        }
        return true;
    }
}

std::vector<QStringList> read_csv_rows(const QString& text) {
    std::vector<QStringList> rows;
    CsvReader reader(text);
    QStringList row;
    while (reader.next(row)) rows.push_back(row);
    return rows;
}

}  // namespace qv::imports
