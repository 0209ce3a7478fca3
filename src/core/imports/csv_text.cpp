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

std::vector<QStringList> read_csv_rows(const QString& text) {
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    enum class State { Start, Plain, Quoted, AfterQuote } state = State::Start;
    bool row_has_content = false;

    auto end_field = [&] {
        row.push_back(field);
        field.clear();
        state = State::Start;
    };
    auto end_row = [&] {
        if (row_has_content) {
            end_field();
            rows.push_back(std::move(row));
        }
        row = QStringList();
        field.clear();
        row_has_content = false;
        state = State::Start;
    };

    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (state == State::Quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    state = State::AfterQuote;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
            end_row();
            continue;
        }
        row_has_content = true;
        if (c == u',') {
            end_field();
        } else if (c == u'"' && state == State::Start) {
            state = State::Quoted;
        } else {
            field += c;
            state = State::Plain;
        }
    }
    if (state == State::Quoted) row_has_content = true;
    end_row();
    return rows;
}

}  // namespace qv::imports
