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

QString decode_csv_bytes(const QByteArray& bytes) {
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF")) view = view.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError()) return repair_double_encoded_utf8(text);
    if (auto cp = decode_cp1252(bytes)) return *cp;
    return QString::fromLatin1(bytes);
}

namespace {

bool is_line_end(char16_t c) { return c == u'\r' || c == u'\n'; }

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
        const qsizetype from = ++pos;
        while (pos < n && t[pos] != u'"') ++pos;
        const bool plain = pos >= n || (pos + 1 < n ? t[pos + 1] == u',' || is_line_end(t[pos + 1]) : true);
        if (plain) {
            // The usual quoted field: no doubled quote, nothing after the closing one.
            if (too_long(pos - from)) return {};
            QString out = m_text.mid(from, pos - from);
            if (pos < n) ++pos;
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
        if (too_long(out.size() + pos - part)) return {};
        out += QStringView(t + part, pos - part);
        return out;
    }
    const qsizetype from = pos;
    while (pos < n && t[pos] != u',' && !is_line_end(t[pos])) ++pos;
    if (too_long(pos - from)) return {};
    return m_text.mid(from, pos - from);
}

bool CsvReader::next(QStringList& row) {
    row.resize(0);
    const char16_t* t = reinterpret_cast<const char16_t*>(m_text.constData());
    const qsizetype n = m_text.size();
    while (m_pos < n && is_line_end(t[m_pos])) ++m_pos;  // empty lines are no rows
    if (m_pos >= n) return false;
    if (m_too_long) return false;
    for (;;) {
        row.push_back(field(m_pos));
        if (m_too_long) return false;
        if (m_pos < n && t[m_pos] == u',') {
            ++m_pos;
            continue;
        }
        if (m_pos < n && t[m_pos] == u'\r' && m_pos + 1 < n && t[m_pos + 1] == u'\n') ++m_pos;
        if (m_pos < n) ++m_pos;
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
