#pragma once
// The text layer of CSV exports: bytes to text (UTF-8 with or without a
// byte-order mark, else Windows-1252, else Latin-1) and text to rows of
// fields (commas, double quotes around fields that hold commas, quotes or
// line breaks, a doubled quote for one).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qv::imports {

// Windows-1252 text, or nothing when a byte has no character there
// (0x81, 0x8D, 0x8F, 0x90, 0x9D).
std::optional<QString> decode_cp1252(const QByteArray& bytes);

// Mends letters that were UTF-8 encoded twice: "Ã¼" (and "Ã" followed by
// any other character that stands for a UTF-8 continuation byte in Latin-1
// or Windows-1252) becomes the one letter it was ("ü"). `mended` counts them.
QString repair_double_encoded_utf8(const QString& text, int* mended = nullptr);

// The text of a CSV file: UTF-8 (a leading byte-order mark dropped, twice
// encoded letters mended) when the bytes are UTF-8 throughout. Otherwise
// each field on its own: UTF-8 when it is UTF-8 throughout and reads as
// plausible text that way, else Windows-1252 (Latin-1 for the bytes it
// leaves empty), where a word that is plainly a UTF-8 fragment ("Größe",
// "€") stays UTF-8; mended the same way.
QString decode_csv_bytes(const QByteArray& bytes);

// Reads the rows of a CSV text one at a time, so a large export is never held
// twice. Line ends may be \r\n, \n or \r; empty lines are no rows; a quoted
// field keeps its commas and line breaks; characters after a closing quote
// join the field. A quote that is never closed ends the reading: its row is
// not given, and unclosed_quote_line() tells where it opened.
class CsvReader {
public:
    // A field longer than `max_field` characters is not copied: the reader
    // stops there and field_too_long() says so.
    explicit CsvReader(const QString& text, qsizetype max_field = -1) : m_text(text), m_max_field(max_field) {}
    // The next row into `row`; false at the end, at a field that is too long
    // or at an unclosed quote.
    bool next(QStringList& row);
    bool field_too_long() const { return m_too_long; }
    // The line (from 1) where a quote that never closes opened; 0 when none did.
    qsizetype unclosed_quote_line() const { return m_unclosed_line; }

private:
    QString field(qsizetype& pos);
    bool too_long(qsizetype length);
    const QString& m_text;
    qsizetype m_pos = 0;
    qsizetype m_max_field = -1;
    bool m_too_long = false;
    qsizetype m_line = 1;
    qsizetype m_unclosed_line = 0;
};

// Every row of a CSV text.
std::vector<QStringList> read_csv_rows(const QString& text);

}  // namespace qv::imports
