#pragma once
// The text layer of CSV exports: bytes to text (UTF-16 and UTF-32 by their
// byte-order mark, UTF-16 also without one; else UTF-8 with or without a
// mark, Windows-1252 (Latin-1 for its five empty bytes), or both in one
// file) and text to rows of fields (a comma, semicolon or tab between them,
// double quotes around fields that hold the separator, quotes or line breaks,
// a doubled quote for one).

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

// The text of a CSV file, twice-encoded letters mended. A byte-order mark says
// UTF-16 (either order), UTF-32 or UTF-8 and is dropped. A file may hold parts
// in UTF-16 and 8-bit text one after the other (rows appended by another
// program), each read from the start of a line: 8-bit text holds no zero byte,
// and in UTF-16 one half of the bytes holds most zeros (the high byte of every
// Latin letter, digit and separator), so UTF-16 is told by its zeros, with or
// without a mark, whatever script its first letters are in. 8-bit text is read
// a character at a time: a byte outside any well-formed UTF-8 sequence is
// Windows-1252, and a sequence is UTF-8 unless Windows-1252 reads it as text
// and UTF-8 does not: a letter of another script glued to Latin ones ("weiß“",
// "weiß–schwarz"), a control character. When both read it as text, it is UTF-8
// if the file writes that letter (or, outside Latin and Greek, that script)
// elsewhere for sure, else Windows-1252 ("CAFÉ® mug", "BRAUTÄ KLEID"). So a
// UTF-8 file with a field pasted from another program keeps its "róża", "Gęś"
// and "křišťál", and a Windows-1252 file its "ß“".
QString decode_csv_bytes(const QByteArray& bytes);

// The separators a CSV export may use between its fields, in the order they
// are tried.
inline constexpr char16_t kCsvSeparators[] = {u',', u';', u'\t'};

// The separator a first line "sep=;" names (as spreadsheet programs write
// it; that line is no row), 0 when the text does not begin so.
char16_t declared_separator(const QString& text);

// The separator the first line seems to use: of comma, semicolon, tab and
// "|", the one found most often outside quotes; 0 when none is there.
char16_t likely_separator(const QString& text);

// Reads the rows of a CSV text one at a time, so a large export is never held
// twice. Line ends may be \r\n, \n or \r; empty lines are no rows; a quoted
// field keeps its separators and line breaks; characters after a closing
// quote join the field. A quote that is never closed ends the reading: its
// row is not given, and unclosed_quote_line() tells where it opened.
class CsvReader {
public:
    // A field longer than `max_field` characters is not copied: the reader
    // stops there and field_too_long() says so.
    explicit CsvReader(const QString& text, qsizetype max_field = -1, char16_t separator = u',')
        : m_text(text), m_max_field(max_field), m_separator(separator) {}
    // The next row into `row`; false at the end, at a field that is too long
    // or at an unclosed quote.
    bool next(QStringList& row);
    bool field_too_long() const { return m_too_long; }
    // Where the row next() gave last begins: its line (from 1) and the
    // offsets of its text, from its first field to its line end.
    qsizetype row_line() const { return m_row_line; }
    qsizetype row_begin() const { return m_row_begin; }
    qsizetype row_end() const { return m_row_end; }
    // The line (from 1) where a quote that never closes opened; 0 when none did.
    qsizetype unclosed_quote_line() const { return m_unclosed_line; }

private:
    QString field(qsizetype& pos);
    bool too_long(qsizetype length);
    const QString& m_text;
    qsizetype m_pos = 0;
    qsizetype m_max_field = -1;
    char16_t m_separator = u',';
    bool m_too_long = false;
    qsizetype m_line = 1;
    qsizetype m_unclosed_line = 0;
    qsizetype m_row_line = 0;
    qsizetype m_row_begin = 0;
    qsizetype m_row_end = 0;
};

// Every row of a CSV text.
std::vector<QStringList> read_csv_rows(const QString& text);

}  // namespace qv::imports
