#include "imports/csv_text.h"

#include <QStringDecoder>
#include <array>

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

// A file that is UTF-8 except for a few bytes (a title pasted from another
// program): every well-formed UTF-8 sequence is read as UTF-8 and every other
// byte as Windows-1252 (Latin-1 for its five empty bytes). A file without any
// UTF-8 sequence reads exactly as Windows-1252.
QString decode_mixed(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    qsizetype run = 0;  // start of the UTF-8 run not yet added
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (const int n = utf8_sequence_length(bytes, i)) {
            i += n;
            continue;
        }
        out += QString::fromUtf8(bytes.sliced(run, i - run));
        const char16_t cp = b <= 0x9F ? kCp1252High[b - 0x80] : b;
        out += QChar(cp == kUndefined ? char16_t(b) : cp);
        run = ++i;
    }
    out += QString::fromUtf8(bytes.sliced(run));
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
        m_line += count_breaks(t, from, pos);
        if (pos >= n) {
            // Everything after the quote would be one field: the rest of the file is not read.
            m_unclosed_line = opened;
            return {};
        }
        const bool plain = pos + 1 < n ? t[pos + 1] == u',' || is_line_end(t[pos + 1]) : true;
        if (plain) {
            // The usual quoted field: no doubled quote, nothing after the closing one.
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
