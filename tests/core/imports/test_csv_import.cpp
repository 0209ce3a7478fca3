// Bulk-listing CSV exports: the text layer (encodings, quoting) and the
// import into draft items, specifics and variation clusters per mode.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "imports/csv_text.h"
#include "imports/inkfrog_csv.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::imports;

namespace {

// Reads through at(), which throws for an index past the end, so a missing item stops the test
// with an exception instead of reading outside the array.
const Record& item_at(const InkfrogImport& r, std::size_t i) { return r.result.items.at(i); }
// A string comes back without its JSON quotes, anything else as JSON text: 12.5 gives "12.5". A
// key the item lacks gives "null", so it can be told from a key that holds an empty string.
std::string str(const Record& item, const char* key) {
    const Record v = item.value(key, Record());
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// ---- the text layer -----------------------------------------------------------------

struct RowsCase {
    const char* name;
    const char* text;
    // One inner list is one row. Empty strings stand for empty fields and count: "a,," has to give
    // three fields, not one.
    std::vector<std::vector<const char*>> rows;
};

// A quote opens a quoted field only as the field's first character, so the inch sign in 5" screen
// stays as text. Within quotes, separators and line ends are text and a doubled quote gives one
// quote. Outside them LF, CR LF and a lone CR each end a row, and a line with nothing on it gives
// no row.
const RowsCase kRows[] = {
    {"plain", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
    {"quoted comma and newline", "t,d\n\"x, y\",\"line 1\nline 2\"\n", {{"t", "d"}, {"x, y", "line 1\nline 2"}}},
    {"doubled quote", "a\n\"say \"\"hi\"\"\"\n", {{"a"}, {"say \"hi\""}}},
    {"CRLF and lone CR", "a,b\r\n1,2\r3,4", {{"a", "b"}, {"1", "2"}, {"3", "4"}}},
    {"empty lines are no rows", "a\n\n\nb\n", {{"a"}, {"b"}}},
    {"empty fields kept", "a,,\n,b,\n", {{"a", "", ""}, {"", "b", ""}}},
    {"text after a closing quote joins", "\"ab\"c,d\n", {{"abc", "d"}}},
    {"quote inside a plain field stays", "5\" screen,x\n", {{"5\" screen", "x"}}},
    {"CRLF inside quotes kept", "\"a\r\nb\",c\r\n", {{"a\r\nb", "c"}}},
};

TEST(CsvText, ReadsRowsAndQuotedFields) {
    for (const auto& c : kRows) {
        SCOPED_TRACE(c.name);
        const auto rows = read_csv_rows(u8(c.text));
        // The sizes have to match before the loop, which uses one index for both lists.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            QStringList want;
            for (const char* f : c.rows[r]) want << u8(f);
            EXPECT_EQ(rows[r], want) << "row " << r;
        }
    }
}

// A quote that never closes would make the rest of the file one field: the
// reading stops there and tells the line where the quote opened.
TEST(CsvText, AnUnclosedQuoteStopsTheReadingAtItsLine) {
    const QString text = u8("a,b\n\"x\ny\",2\n\r\n3,\"open\nmore,4\n5,6\n");
    CsvReader reader(text);
    QStringList row;
    std::vector<QStringList> rows;
    while (reader.next(row)) rows.push_back(row);
    // The row with the open quote is not handed out, not even its finished field "3": the header
    // and one row are what remains.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], QStringList({"x\ny", "2"}));
    EXPECT_EQ(reader.unclosed_quote_line(), 5);
    EXPECT_FALSE(reader.next(row)) << "nothing after it";

    const QString closed_text = u8("a,\"b\"\r\n\"c\"\"d\",e");
    CsvReader closed(closed_text);  // it reads the text where it lies
    // The line of an unclosed quote is asked for after the reader has come to the end, so the loop
    // runs it out and ignores the rows.
    while (closed.next(row)) {
    }
    // Lines count from 1, so 0 is free to mean that no quote was left open.
    EXPECT_EQ(closed.unclosed_quote_line(), 0);
}

// The line named is the one the quote opened on, however the quoted fields
// before it spread over lines (a doubled quote or text after a closing one
// make the reader take the long way through a field).
TEST(CsvText, AnUnclosedQuoteIsNamedByTheLineItOpenedOn) {
    struct Case {
        const char* name;
        const char* text;
        // The line on which the last quote opens, counted from 1.
        qsizetype line;
    };
    const Case cases[] = {
        {"a doubled quote after a line break", "Title,D\n\"a\nb\"\"\",x\nc,\"z\n", 4},
        {"text after the closing quote", "Title,D\n\"a\nb\"tail,x\nc,\"z\n", 4},
        {"CRLF and a doubled quote", "Title,D\r\n\"a\r\nb\"\"\"\r\nc,\"z\r\n", 4},
        {"two such fields on one row", "T,D\n\"a\n\"\"b\"\"\",\"c\nd\"e\n\"open", 5},
        {"a plain quoted field", "T\n\"a\nb\"\n\"open\n", 4},
        {"a doubled quote on one line", "T\n\"a\"\"b\"\nx,\"open", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = u8(c.text);
        CsvReader reader(text);
        QStringList row;
        while (reader.next(row)) {
        }
        EXPECT_EQ(reader.unclosed_quote_line(), c.line);
    }
}

struct DecodeCase {
    const char* name;
    // The raw bytes of a file; the text after them is what they should read as, written in UTF-8.
    QByteArray bytes;
    const char* text;
};

TEST(CsvText, DecodesUtf8ThenCp1252ThenLatin1) {
    // Some literals are split after a hex escape because \x takes every hex digit that follows:
    // "\x9Fe" would be one escape, while "\x9F" "e" is byte 9F and the letter e.
    const DecodeCase cases[] = {
        {"UTF-8", QByteArray("Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC"), "Größe €"},
        {"UTF-8 with BOM", QByteArray("\xEF\xBB\xBFTitle"), "Title"},
        {"cp1252 euro and u-umlaut", QByteArray("\x80 5 M\xFC" "tze \x93x\x94"), "€ 5 Mütze “x”"},
        {"Latin-1 when a byte has no cp1252 character", QByteArray("\x81 caf\xE9"), "\xC2\x81 café"},
        {"twice-encoded umlauts and sharp s mended",
         QByteArray("Gr\xC3\x83\xC2\xB6\xC3\x83\xC5\xB8" "e, M\xC3\x83\xC2\xBC" "tze, \xC3\x83\xE2\x80\x9E" "pfel"),
         "Größe, Mütze, Äpfel"},
        {"a lone capital A-tilde stays", QByteArray("S\xC3\x83O PAULO"), "SÃO PAULO"},
        // One stray byte no longer makes the whole file Windows-1252.
        {"UTF-8 with stray cp1252 bytes: each part in its own encoding",
         QByteArray("Gr\xC3\xB6\xC3\x9F" "e \x93x\x94 M\xFC" "tze \xE2\x82\xAC"), "Größe “x” Mütze €"},
        {"a byte-order mark before a stray byte", QByteArray("\xEF\xBB\xBF" "caf\xE9 \xC3\xA9"), "café é"},
        {"a cut or overlong sequence reads byte by byte", QByteArray("\xC0\xAF \xE2\x82 end\xC3"), "À¯ â‚ endÃ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The twice-encoded case holds C3 83 C2 B6. Read once as UTF-8 that is "Ã¶", whose
        // Windows-1252 bytes C3 B6 are the UTF-8 for "ö". C0 AF is an overlong form that UTF-8
        // forbids, so its bytes read singly as "À¯".
        EXPECT_EQ(decode_csv_bytes(c.bytes), u8(c.text));
    }
}

// ---- which encoding a field is read in ----------------------------------------------

// The Windows-1252 bytes of a text, found through the decoder itself;
// nothing when Windows-1252 cannot write it.
std::optional<QByteArray> cp1252_of(const QString& text) {
    // Works one UTF-16 unit at a time. An emoji comes as two surrogates, neither of which a single
    // byte decodes to, so a text that holds one gives nothing.
    QByteArray out;
    for (QChar c : text) {
        bool found = false;
        // Starts at 1, so a NUL counts as a character that cannot be written. The five bytes
        // without a character decode to nothing and are passed over.
        for (int b = 1; b < 256 && !found; ++b) {
            const std::optional<QString> one = decode_cp1252(QByteArray(1, static_cast<char>(b)));
            if (one && one->at(0) == c) {
                out += static_cast<char>(b);
                found = true;
            }
        }
        // One character without a byte is enough to give up the text. An empty text gives empty
        // bytes, which is a result and not the same as nothing.
        if (!found) return std::nullopt;
    }
    return out;
}

// The same where the test knows it can be written: a character Windows-1252
// does not have fails the test.
QByteArray cp1252_bytes(const QString& text) {
    const std::optional<QByteArray> bytes = cp1252_of(text);
    // ADD_FAILURE lets the function go on: the fatal ASSERT macros return without a value, so they
    // cannot be used in a function that returns one. The empty bytes keep the test running to its
    // other cases.
    if (!bytes) ADD_FAILURE() << "Windows-1252 cannot write " << text.toStdString();
    return bytes.value_or(QByteArray());
}

struct SellerText {
    const char* language;
    const char* text;
    // Set by hand and not worked out by the tests. A text wrongly marked true fails in
    // cp1252_bytes; one wrongly marked false is left out of the Windows-1252 checks.
    bool in_cp1252;  // Windows-1252 can write it
};

// Titles as sellers write them: accented capitals and "ß" before quotes,
// dashes, no-break spaces and symbols (the bytes Windows-1252 shares with
// UTF-8 sequences), and UTF-8 text Windows-1252 could not hold.
const SellerText kSellerTexts[] = {
    {"German", "Jacke „weiß“ Größe L", true},
    {"German", "weiß–schwarz", true},
    {"German", "Sneaker „Straße“ – Größe 42 · NEU", true},
    {"German", "Übergröße „XXL“ für 19,99 €", true},
    {"German", "FUẞ", false},
    {"German", "FUß–BALL", true},
    {"German", "GRÖßE: XL — weiß\u00A0/\u00A0grau", true},
    {"German", "Ø\u00A030 cm – Edelstahl®", true},
    {"German", "MÜ–SLI Ö”", true},
    {"French", "CAFÉ® mug", true},
    {"French", "Café «\u00A0crème\u00A0» – 250\u00A0ml", true},
    {"French", "CRÈME–BRÛLÉE", true},
    {"French", "Crêpe… à 5\u00A0€", true},
    {"French", "NOËL™", true},
    {"French", "ÉTÉ–HIVER ‘déjà vu’", true},
    {"Dutch", "Één paar “sokken” – maat 39", true},
    {"Dutch", "BELGIË” ‘fietsen’", true},
    {"Dutch", "Ruimte voor 2 fietsen — ideeën", true},
    {"Polish", "Łódź – kurtka męska „zimowa”", false},
    {"Polish", "Sukienka się podoba… 100% bawełna", false},
    {"Polish", "ŻÓŁĆ – ŚWIEŻA", false},
    {"Polish", "Kózka ó", true},
    {"Russian", "Платье в горошек", false},
    {"Greek signs", "Widerstand 10 kΩ – 5 μF", false},
    {"Japanese", "東京の店", false},
    {"Romanian", "Cămașă țesută", false},
    {"Vietnamese", "Việt Nam – người", false},
    {"emoji", "Neu 😀 ❤️", false},
};

// One CSV row of quoted fields in the given encodings; `rows` gets the text it stands for.
QByteArray csv_row_of(const std::vector<std::pair<QString, bool>>& fields, std::vector<QStringList>& rows) {
    // The bool of a field picks its encoding: true for Windows-1252, false for UTF-8. Texts go
    // between the quotes as they are, with no doubling, so they must not hold a straight quote;
    // curly ones are fine.
    QByteArray line;
    QStringList texts;
    for (const auto& [text, cp1252] : fields) {
        // An empty line marks the first field. That works for an empty first text too, because a
        // field adds at least its two quotes.
        if (!line.isEmpty()) line += ',';
        line += '"' + (cp1252 ? cp1252_bytes(text) : text.toUtf8()) + '"';
        texts << text;
    }
    // Adds to what earlier calls left in the list, so a test that appends the returned lines to
    // one file in the same order has the rows expected of it.
    rows.push_back(texts);
    return line + "\r\n";
}

// A wrong row count ends this helper but not the test that called it, so a loop over several texts
// goes on to its next one.
void expect_csv_rows(const QByteArray& file, const std::vector<QStringList>& rows) {
    const auto got = read_csv_rows(decode_csv_bytes(file));
    ASSERT_EQ(got.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(got[r], rows[r]) << "row " << r;
}

// A Windows-1252 export reads as written, each title alone beside an
// ordinary row (so its own bytes decide) and all of them in one file.
TEST(CsvEncoding, AWindows1252ExportReadsAsWritten) {
    // The rows of the file that gathers the titles; the list inside the loop belongs to one small
    // file. They are kept apart because each list must match its own bytes.
    std::vector<QStringList> all_rows;
    QByteArray all = csv_row_of({{u8("Title"), true}, {u8("Größe"), true}}, all_rows);
    for (const SellerText& c : kSellerTexts) {
        if (!c.in_cp1252) continue;
        SCOPED_TRACE(std::string(c.language) + ": " + c.text);
        std::vector<QStringList> rows;
        // The ö of the header is byte F6, which UTF-8 does not use at all, so the file cannot pass
        // as UTF-8 as a whole.
        QByteArray file = csv_row_of({{u8("Title"), true}, {u8("Größe"), true}}, rows);
        // A title's own bytes may look like UTF-8: in „weiß“ the ß and the closing quote are DF
        // 93, a well-formed two-byte sequence. The field is right only when such a pair is read as
        // two characters.
        file += csv_row_of({{u8(c.text), true}, {u8("Mütze"), true}}, rows);
        expect_csv_rows(file, rows);
        // The second field is plain ASCII here and gives no hint of the encoding, so the title has
        // no accented neighbour in its own row.
        all += csv_row_of({{u8(c.text), true}, {u8("L"), true}}, all_rows);
    }
    expect_csv_rows(all, all_rows);
}

// A UTF-8 export keeps every field as written when one field holds
// Windows-1252 bytes, and that field reads as Windows-1252: in its own row,
// and beside UTF-8 fields of the same row.
TEST(CsvEncoding, EachFieldOfAMixedFileInTheEncodingItIsWrittenIn) {
    for (const SellerText& c : kSellerTexts) {
        SCOPED_TRACE(std::string(c.language) + ": " + c.text);
        std::vector<QStringList> rows;
        // Three kinds of row follow the UTF-8 header: UTF-8 throughout, then a Windows-1252 field
        // before a UTF-8 one, and, for texts Windows-1252 can write, that text in both encodings.
        QByteArray file = csv_row_of({{u8("Title"), false}, {u8("Größe"), false}}, rows);
        file += csv_row_of({{u8(c.text), false}, {u8("Größe L"), false}}, rows);
        // The text stands in UTF-8 directly after a field in Windows-1252: one choice for the
        // whole line would spoil one of the two.
        file += csv_row_of({{u8("Mütze „warm“"), true}, {u8(c.text), false}}, rows);
        if (c.in_cp1252) {
            file += csv_row_of({{u8(c.text), true}, {u8("Größe L"), false}}, rows);
            // One text in both encodings on a single line must read the same three times, so the
            // choice for the middle field may not carry over to its neighbours.
            file += csv_row_of({{u8(c.text), false}, {u8(c.text), true}, {u8(c.text), false}}, rows);
        }
        expect_csv_rows(file, rows);
    }
    // A file that is UTF-8 throughout is UTF-8, whatever it holds.
    std::vector<QStringList> rows;
    QByteArray file;
    for (const SellerText& c : kSellerTexts) file += csv_row_of({{u8(c.text), false}}, rows);
    expect_csv_rows(file, rows);
}

// Inside a field that holds Windows-1252 bytes, a word that is a UTF-8
// fragment stays UTF-8; a field that is UTF-8 throughout is read as
// Windows-1252 only when a sequence of it is no plausible UTF-8 character.
TEST(CsvEncoding, FieldsAndWordsByWhatTheyHold) {
    // Several cases begin with byte FC, which UTF-8 does not use. It keeps the file from passing
    // as UTF-8 as a whole, so the bytes after the comma have to be judged by themselves. C2 93,
    // for one, is well-formed UTF-8 for a control character and reads as "Â“" instead, while CE BC
    // stays UTF-8 and gives the "μ" of "10 μF".
    const DecodeCase cases[] = {
        {"a UTF-8 word, a Windows-1252 word", QByteArray("\xC3\xA9 \xE9t\xE9"), "é été"},
        {"a Windows-1252 sharp s before a closing quote", QByteArray("\x84wei\xDF\x93 \xC3\xA9"), "„weiß“ é"},
        {"a lone letter of another alphabet is no word of it", QByteArray("\xFC,\xD0\xB2"), "ü,Ð²"},
        {"a Greek sign beside Latin text is one", QByteArray("\xFC,10 \xCE\xBC" "F"), "ü,10 μF"},
        {"a decomposed accent after a letter", QByteArray("\xFC,e\xCC\x80t\xC3\xA9"), "ü,\x65\xCC\x80té"},
        {"a mark Windows-1252 makes after a capital", QByteArray("\xFC,LUNED\xCC\x94"), "ü,LUNEDÌ”"},
        {"no control character for a capital A-circumflex", QByteArray("\xFC,\xC2\x93" "A"), "ü,Â“A"},
        // A letter that reads both ways is UTF-8 when the file writes it elsewhere for sure.
        {"a Maltese capital the file writes elsewhere", QByteArray("\xC4\xA0gantija,\xC4\xA1" "ar"), "Ġgantija,ġar"},
        {"the same bytes in a file without it", QByteArray("\xC4\xA0gantija,gar"), "Ä\u00A0gantija,gar"},
        {"no chance sequence touches another one", QByteArray("K\xC5\x98I\xC5\xA0\xC5\xA4\xC3\x81L"), "KŘIŠŤÁL"},
        {"a small letter and two closing signs", QByteArray("Caf\xE9\x94\x85 x,\xC3\xA9"), "Café”… x,é"},
        {"Vietnamese in letters of three bytes", QByteArray("Vi\xE1\xBB\x87t Nam, t\xE1\xBB\x91t"), "Việt Nam, tốt"},
        {"a Greek capital where Windows-1252 ends a French word", QByteArray("10 K\xCE\xA9 \x96 A\xCE\xA9"),
         "10 KΩ – AΩ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // C4 A0 is Ġ in UTF-8 and Ä with a no-break space in Windows-1252. The file that also
        // writes ġ, as C4 A1, gets the letter and the one without it gets the two characters: the
        // same bytes depend on the rest of the file.
        EXPECT_EQ(decode_csv_bytes(c.bytes), u8(c.text));
    }
}

// ---- titles in the encodings sellers' exports come in --------------------------------

struct LanguageTitle {
    // Names the case in a failure's trace; the import is not told the language.
    const char* language;
    const char* title;
};

// Titles as sellers of each country write them, in capitals too; the German
// and French ones hold the letters and signs Windows-1252 writes as bytes
// that are also UTF-8 ("ß“", "É®", "Ä" before a no-break space).
const LanguageTitle kLanguageTitles[] = {
    {"nl", "Één paar “sokken” – maat 39"},
    {"nl", "Vintage jurk, ‘nieuw’ – ideeën"},
    {"de", "Jacke „weiß“ Größe L"},
    {"de", "weiß–schwarz"},
    {"de", "BRAUTÄ\u00A0KLEID"},
    {"de", "SCHÖN” sagt sie"},
    {"de", "MÜ–SLI, Übergröße – 19,99 €"},
    {"fr", "CAFÉ® mug"},
    {"fr", "RÉSUMÉ™ modèle"},
    {"fr", "ÉTÉ–HIVER ‘déjà vu’"},
    {"fr", "CRÈME BRÛLÉE… à 5\u00A0€"},
    {"es", "Camiseta de algodón – ¡OFERTA! Año 2024"},
    {"es", "PIÑATA “OLÉ” – fiesta"},
    {"it", "Borsa in pelle “vera” – perché no, PIÙ GRANDE"},
    {"it", "Tazza “CAFFÈ” – espresso"},
    {"pt", "Calças de ganga – coleção verão"},
    {"pt", "Livro “AVÔ” – conto"},
    {"sv", "Skjorta i bomull – för män, PÅ REA"},
    {"sv", "Kaffekopp “GRÅ” – för två"},
    {"da", "Æblegrød – ØKO\u00A0500 g"},
    {"pl", "Różana sukienka – 100% bawełna"},
    {"pl", "Gęś zł, kurtka męska „zimowa”"},
    {"pl", "ŻÓŁTA TORBA – RÓŻ"},
    {"cs", "Křišťálová váza – dobře"},
    {"cs", "KŘIŠŤÁLOVÁ VÁZA – ČESKÁ"},
    {"tr", "Yağmurluk – ışıklı, şık"},
    {"tr", "İPEK ŞAL"},
    {"hu", "Bőr cipő – új, 42-es"},
    {"ro", "Cămașă țesută"},
    {"el", "Φόρεμα καλοκαιρινό – νέο"},
    {"el", "Widerstand 10 kΩ – 5 μF"},
    {"ru", "Платье в горошек"},
    {"ru", "Куртка зимняя – размер M"},
    {"ja", "東京の店 – 新品"},
};

// The smallest export around one title. The title is quoted but not escaped, so it may hold commas
// but no straight quote.
QByteArray title_file(const QByteArray& title_field) { return "Title,SKU\r\n\"" + title_field + "\",T1\r\n"; }

// Runs the whole import and not just the decoder, so the header lookup is covered too and the
// title has to come through unchanged.
QString imported_title(const QByteArray& file) {
    const InkfrogImport r = parse_inkfrog_csv_bytes(file, "listings", "DE");
    // Gives the count as text when there is not exactly one item. The caller's comparison then
    // fails and shows how many there were, and item 0 is not asked for when there is none.
    if (r.result.items.size() != 1) return QStringLiteral("(%1 items)").arg(r.result.items.size());
    return QString::fromStdString(str(item_at(r, 0), "clean_title"));
}

// Each title alone in a file (so only its own bytes decide), in UTF-8, in
// Windows-1252 where it can be written, and in UTF-8 with a stray
// Windows-1252 byte: a dash after it, quotes around it.
TEST(CsvEncoding, TitlesInEveryLanguageReadAsWrittenInEachEncoding) {
    for (const LanguageTitle& c : kLanguageTitles) {
        SCOPED_TRACE(std::string(c.language) + ": " + c.title);
        const QString title = u8(c.title);
        EXPECT_EQ(imported_title(title_file(title.toUtf8())), title) << "UTF-8";
        // Titles with letters Windows-1252 lacks, such as the Polish ł, have no such file and skip
        // this check.
        if (const std::optional<QByteArray> cp1252 = cp1252_of(title)) {
            EXPECT_EQ(imported_title(title_file(*cp1252)), title) << "Windows-1252";
        }
        // Byte 96 is an en dash in Windows-1252 and cannot stand alone in UTF-8. Between blanks it
        // spoils the field as UTF-8, while the title before it has to stay UTF-8.
        EXPECT_EQ(imported_title(title_file(title.toUtf8() + " \x96 L")), title + u8(" – L")) << "a stray dash";
        // Here the stray bytes touch the title. "ČESKÁ" ends in C3 81 and 93 follows at once: the
        // letter has to end after 81, and 93 has to be taken as a quote by itself.
        EXPECT_EQ(imported_title(title_file("\x84" + title.toUtf8() + "\x93")), u8("„") + title + u8("“"))
            << "stray quotes";
    }
}

// All titles in one file: a UTF-8 export with every Windows-1252 title pasted
// into it, and one with a stray byte in another column.
TEST(CsvEncoding, AFileMixingEncodingsKeepsEveryTitle) {
    QByteArray file = "Title,SKU,Description\r\n";
    QStringList want;
    // Numbers the titles from 1. The UTF-8 row and the Windows-1252 row of a title share the
    // number and differ in the letter before it, so their SKUs stay apart.
    int n = 0;
    for (const LanguageTitle& c : kLanguageTitles) {
        const QString title = u8(c.title);
        file += "\"" + title.toUtf8() + "\",U" + QByteArray::number(++n) + ",\"" + title.toUtf8() + "\"\r\n";
        want << title;
        if (const std::optional<QByteArray> cp1252 = cp1252_of(title)) {
            // The description writes its é as the single byte E9, unquoted and at the end of the
            // line, so a second column of the row holds a Windows-1252 byte as well.
            file += "\"" + *cp1252 + "\",W" + QByteArray::number(n) + ",caf\xE9\r\n";
            // One entry for each row written, in file order, so an item's index is also the index
            // of its expected title.
            want << title;
        }
    }
    const InkfrogImport r = parse_inkfrog_csv_bytes(file, "listings", "DE");
    ASSERT_EQ(r.result.items.size(), static_cast<std::size_t>(want.size()));
    for (qsizetype i = 0; i < want.size(); ++i)
        EXPECT_EQ(QString::fromStdString(str(item_at(r, i), "clean_title")), want[i]) << "row " << i;
}

// Text in UTF-16, without a byte-order mark.
QByteArray utf16_bytes(const QString& text, bool big_endian) {
    // A QChar is one UTF-16 unit, so a character outside the basic range goes out as its two
    // surrogates, as UTF-16 needs. "€", U+20AC, becomes AC 20 in little-endian order and 20 AC in
    // big-endian.
    QByteArray out;
    for (const QChar c : text) {
        const char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode() & 0xFF);
        out += big_endian ? hi : lo;
        out += big_endian ? lo : hi;
    }
    return out;
}

// The encodings an export is written in.
struct FileEncoding {
    // More than a label: tests compare it with "Windows-1252" to leave that encoding out or to
    // give it other titles, so the spelling in the table has to match theirs.
    const char* name;
    // Turns the whole text into file bytes, with the mark in front where the entry has one.
    std::function<QByteArray(const QString&)> encode;
};

const FileEncoding kFileEncodings[] = {
    {"UTF-8", [](const QString& t) { return t.toUtf8(); }},
    {"UTF-8 with its mark", [](const QString& t) { return "\xEF\xBB\xBF" + t.toUtf8(); }},
    {"Windows-1252", [](const QString& t) { return cp1252_bytes(t); }},
    {"UTF-16 LE", [](const QString& t) { return utf16_bytes(t, false); }},
    {"UTF-16 LE with its mark", [](const QString& t) { return "\xFF\xFE" + utf16_bytes(t, false); }},
    {"UTF-16 BE", [](const QString& t) { return utf16_bytes(t, true); }},
    {"UTF-16 BE with its mark", [](const QString& t) { return "\xFE\xFF" + utf16_bytes(t, true); }},
};

// A whole export in UTF-16 (either byte order, with or without its mark, as
// spreadsheet programs save "Unicode text") or UTF-8 with a mark, with commas,
// semicolons or tabs between the columns.
TEST(CsvEncoding, WholeFilesInUtf16AndWithEachSeparator) {
    // Windows-1252 cannot write every title.
    std::vector<FileEncoding> encodings;
    for (const FileEncoding& e : kFileEncodings)
        if (std::string(e.name) != "Windows-1252") encodings.push_back(e);
    // Kept out of the shared table, so the test that joins parts in two encodings does not meet
    // UTF-32.
    encodings.push_back({"UTF-32 LE with its mark", [](const QString& t) {
                             // The length 4 is needed because the mark ends in two zero bytes,
                             // where a plain C string would stop. Its first two bytes are also the
                             // UTF-16 LE mark, so a reader that looks no further takes the file
                             // for UTF-16.
                             QByteArray out("\xFF\xFE\0\0", 4);
                             // Goes by code points and writes four bytes with the lowest first: T,
                             // 54 in hex, becomes 54 00 00 00.
                             for (const char32_t c : t.toUcs4())
                                 for (int k = 0; k < 4; ++k) out += static_cast<char>((c >> (8 * k)) & 0xFF);
                             return out;
                         }});
    for (const QString& separator : {QStringLiteral(","), QStringLiteral(";"), QStringLiteral("\t")}) {
        // "C:Farbe" is a prefixed column and gives the specific "Farbe". The text is built once
        // for a separator and then written in each encoding, so a failure points to one pair of
        // the two.
        QString text = QStringList({"Title", "SKU", "Price", "C:Farbe"}).join(separator) + "\r\n";
        QStringList titles;
        int n = 0;
        for (const LanguageTitle& c : kLanguageTitles) {
            const QString title = u8(c.title);
            // A title holding the separator is quoted, as every program writes it.
            const QString cell = title.contains(separator) ? u'"' + title + u'"' : title;
            // The price is quoted under every separator. Its decimal comma would split the cell in
            // a comma file, and the quotes do no harm in the others.
            text += QStringList({cell, QStringLiteral("S%1").arg(++n), QStringLiteral("\"12,50\""), u8("weiß")})
                        .join(separator) +
                    "\r\n";
            titles << title;
        }
        for (const FileEncoding& e : encodings) {
            SCOPED_TRACE(std::string(e.name) + ", separator " + separator.toStdString());
            const InkfrogImport r = parse_inkfrog_csv_bytes(e.encode(text), "listings", "DE");
            ASSERT_EQ(r.result.items.size(), static_cast<std::size_t>(titles.size()));
            for (qsizetype i = 0; i < titles.size(); ++i) {
                const Record& item = item_at(r, i);
                EXPECT_EQ(QString::fromStdString(str(item, "clean_title")), titles[i]) << "row " << i;
                // SKUs were numbered from 1 while items are indexed from 0, hence the i + 1.
                EXPECT_EQ(str(item, "sku"), "S" + std::to_string(i + 1));
                EXPECT_EQ(item["price"], 12.5);
                // Compares the whole object, so a further specific, such as one made from a
                // misread column name, would fail here.
                EXPECT_EQ(item["specifics"], Record({{"Farbe", "weiß"}}));
            }
        }
    }
}

TEST(CsvText, Cp1252RefusesItsFiveEmptyBytes) {
    // Such a byte gives no text at all and not a replacement character. The decoding of a file
    // then reads it as Latin-1, as the case with byte 81 above shows.
    for (char b : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) EXPECT_FALSE(decode_cp1252(QByteArray(1, b)).has_value());
    EXPECT_EQ(decode_cp1252(QByteArray("\x9F\x8A")), u8("Ÿ" "Š"));
}

TEST(CsvText, MendCountsTheLettersItRepairs) {
    // Starts at a value no count can have, so a count that was not written would show.
    int mended = -1;
    EXPECT_EQ(repair_double_encoded_utf8(u8("SchÃ¼rze GrÃ¶ÃŸe"), &mended), u8("Schürze Größe"));
    // "Ã¼", "Ã¶" and "ÃŸ" are three pairs, each mended into one letter.
    EXPECT_EQ(mended, 3);
    EXPECT_EQ(repair_double_encoded_utf8(u8("plain"), &mended), u8("plain"));
    // The count belongs to the last call: a text with nothing to mend sets it back from 3 to 0.
    EXPECT_EQ(mended, 0);
}

// ---- the import ----------------------------------------------------------------------

TEST(CsvImport, PrefixedColumnNamesTheAspect) {
    struct Case {
        const char* header;
        const char* aspect;
    };
    // An ID at the end is cut off with or without brackets, along with a dash before it. "Android"
    // keeps its last two letters because no colon and number follow them, and "Ratio 1:2" keeps
    // its own colon. A prefix with nothing but blanks behind it gives an empty name.
    const Case cases[] = {
        {"C:Color (ID: 123)", "Color"}, {"c: Color (id:123)", "Color"}, {"cd:Size", "Size"},
        {"C:Style - ID:44", "Style"},   {"C:Maße – (ID: 7)", "Maße"},  {"C:", ""},
        {"cd:  ", ""},                  {"C:Android", "Android"},      {"C:Ratio 1:2", "Ratio 1:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(inkfrog_prefixed_aspect(u8(c.header)), u8(c.aspect));
    }
}

struct ImportCase {
    const char* name;
    QByteArray csv;
    const char* mode;
    // Gets the import's result and makes the checks itself, as the cases look at quite different
    // parts of it.
    std::function<void(const InkfrogImport&)> check;
};

// Keeps one cluster, the largest, and leaves out the other rows; without a cluster it keeps them
// all.
const char* kVaristack = "varistack";
// Keeps the rows of the clusters and the single ones alike, and lists the clusters in the notes.
const char* kListings = "listings";

// 5 + 3 variation rows and 2 single rows.
const QByteArray kClusters =
    "Title,SKU,Variation Group,Option Name 1,Option 1,Option Name 2,Option 2\n"
    "Kleid,K1,VG1,Color,Red,Size,S\n"
    "Single A,S1,,,,,\n"
    "Kleid,K2,VG1,Color,Blue,Size,M\n"
    "Schal,C1,VG2,Color,Red,,\n"
    "Kleid,K3,VG1,Color,Green,,\n"
    "Schal,C2,VG2,Color,Blue,,\n"
    "Kleid,K4,VG1,Color,Black,Size,L\n"
    "Schal,C3,VG2,Color,Grey,,\n"
    "Kleid,K5,VG1,Color,White,Size,XL\n"
    "Single B,S2,,,,,\n";

// An ASSERT inside one of the checks returns from that lambda alone, so the later cases still run.
// Items are addressed by their place in the result, which follows the file but passes over rows
// left out: item 1 is the second one loaded, not always the second row.
const ImportCase kImports[] = {
    {"only prefixed columns give specifics when there is one",
     "Title,C:Color (ID: 123),Material,Format\nVase,Blue,Glass,FixedPrice\n", kListings,
     [](const InkfrogImport& r) {
         // "Glass" is lost although Material is an ordinary column: one prefixed column switches
         // the plain ones off for the file.
         EXPECT_EQ(item_at(r, 0)["specifics"], Record({{"Color", "Blue"}}));
     }},
    {"plain columns give specifics without prefixed ones; reserved columns never",
     "Title,Material,Pattern,Format,Option Name 1,Option 1,__internal\nVase,Glass,Striped,FixedPrice,Color,Red,x\n",
     kListings,
     [](const InkfrogImport& r) {
         // Format and the option columns have a meaning of their own and give no specifics;
         // "__internal" is kept out as well.
         EXPECT_EQ(item_at(r, 0)["specifics"], Record({{"Material", "Glass"}, {"Pattern", "Striped"}}));
         EXPECT_EQ(str(item_at(r, 0), "listing_format"), "FixedPrice");
     }},
    {"cd: column names its aspect; a bare c: column is ignored",
     "Title,cd:Size,c:,Material\nShirt,XL,ignored,Cotton\n", kListings,
     [](const InkfrogImport& r) { EXPECT_EQ(item_at(r, 0)["specifics"], Record({{"Size", "XL"}})); }},
    {"Specifics JSON beats the Brand column; a broken JSON cell is ignored",
     "Title,Brand,Specifics JSON\nA,ColumnBrand,\"{\"\"Brand\"\": \"\"JsonBrand\"\", \"\"Year\"\": 1970, \"\" \"\": \"\"x\"\"}\"\n"
     "B,ColumnBrand,{not json\n",
     kListings,
     [](const InkfrogImport& r) {
         // The number 1970 becomes the text "1970", and the entry whose name is a blank is
         // dropped. Brand is in both places, and the value from the JSON cell stays.
         EXPECT_EQ(item_at(r, 0)["specifics"], Record({{"Brand", "JsonBrand"}, {"Year", "1970"}}));
         // The broken cell costs no more than itself: the row loads and the Brand column fills in.
         EXPECT_EQ(item_at(r, 1)["specifics"], Record({{"Brand", "ColumnBrand"}}));
     }},
    {"a product identifier that does not apply gives no specific",
     "Title,Product Identifier,Product Identifier Type\nA,DOES NOT APPLY,EAN\nB,n/a,EAN\nC,-,UPC\nD,4006381333931,EAN\n"
     "E,123,\n",
     kListings,
     [](const InkfrogImport& r) {
         for (int i = 0; i < 3; ++i) EXPECT_TRUE(item_at(r, i)["specifics"].empty()) << i;
         EXPECT_EQ(item_at(r, 3)["specifics"], Record({{"EAN", "4006381333931"}}));
         // The type names the specific, as "EAN" does for item 3, so a number without a type has
         // no name to go under.
         EXPECT_TRUE(item_at(r, 4)["specifics"].empty());
     }},
    {"variation mode keeps the largest cluster", kClusters, kVaristack,
     [](const InkfrogImport& r) {
         ASSERT_EQ(r.result.items.size(), 5u);
         // Ten rows less the five of "Kleid" leaves the three of "Schal" and the two single rows.
         EXPECT_EQ(r.notes.left_out, 5);
         EXPECT_TRUE(r.notes.clusters.empty());
         EXPECT_EQ(r.result.attr1, "Color");
         EXPECT_EQ(r.result.attr2, "Size");
         EXPECT_TRUE(r.result.attr2_enabled);
         // The main key is that of the cluster's first row.
         EXPECT_EQ(r.result.main_key, "K1");
         EXPECT_EQ(str(item_at(r, 1), "a1"), "Blue");
         EXPECT_EQ(str(item_at(r, 1), "a2"), "M");
         EXPECT_EQ(str(item_at(r, 2), "a1"), "Green");
         // The second option is missing on this row. The item stays in the cluster with an empty
         // value, and the second attribute stays on for the others.
         EXPECT_EQ(str(item_at(r, 2), "a2"), "");
     }},
    {"listings modes keep every row and note the clusters", kClusters, kListings,
     [](const InkfrogImport& r) {
         ASSERT_EQ(r.result.items.size(), 10u);
         EXPECT_EQ(r.notes.left_out, 0);
         ASSERT_EQ(r.notes.clusters.size(), 2u);
         EXPECT_EQ(r.notes.clusters[0].title, "Kleid");
         EXPECT_EQ(r.notes.clusters[0].size, 5);
         // The cluster's rows lie between others in the file; its SKUs are gathered in file order.
         EXPECT_EQ(r.notes.clusters[0].skus, QStringList({"K1", "K2", "K3", "K4", "K5"}));
         EXPECT_EQ(r.notes.clusters[1].size, 3);
         EXPECT_EQ(r.result.attr1, "");
         EXPECT_FALSE(r.result.attr2_enabled);
         // The row has no options, and its title stands in "a1", though the import names no first
         // attribute in this mode.
         EXPECT_EQ(str(item_at(r, 1), "a1"), "Single A");
         EXPECT_EQ(str(item_at(r, 1), "a2"), "");
     }},
    {"variation mode without a cluster keeps every row",
     "Title,SKU\nA,1\nB,2\n", kVaristack,
     [](const InkfrogImport& r) {
         // With no cluster to choose, narrowing would leave nothing, so both rows stay.
         EXPECT_EQ(r.result.items.size(), 2u);
         EXPECT_EQ(r.notes.left_out, 0);
     }},
    {"a cp1252 file with a euro sign and an umlaut", QByteArray("Title,Description,Price\nM\xFCtze,\x80 5 off,\"12,50\"\n"),
     kListings,
     [](const InkfrogImport& r) {
         EXPECT_EQ(str(item_at(r, 0), "clean_title"), "Mütze");
         // Byte 80 is the euro sign in Windows-1252 but a control character in Latin-1, so this
         // cell tells the two apart; the ü is the same byte in both.
         EXPECT_EQ(str(item_at(r, 0), "description_override"), "€ 5 off");
         EXPECT_EQ(item_at(r, 0)["price"], 12.5);
     }},
    {"no Title column gives nothing", "Name,SKU\nA,1\n", kListings,
     [](const InkfrogImport& r) { EXPECT_TRUE(r.empty()); }},
    {"only a header gives nothing", "Title,SKU\n", kListings, [](const InkfrogImport& r) { EXPECT_TRUE(r.empty()); }},
    {"an empty file gives nothing", "", kListings, [](const InkfrogImport& r) { EXPECT_TRUE(r.empty()); }},
    {"repeated SKUs get unique keys, the SKU stays",
     "Title,SKU\nA,X1\nB,X1\nC,X1\nD,X1-2\n", kListings,
     [](const InkfrogImport& r) {
         std::vector<std::string> keys;
         for (const auto& it : r.result.items) keys.push_back(it["key"].get<std::string>());
         // "X1" goes to the first row. The second would get "X1-2", but that is the fourth row's
         // own SKU, so it gets "X1-3" and the third "X1-4". The SKUs of the file have to be known
         // before the first suffix is given out, or D would lose its key to B.
         EXPECT_EQ(keys, (std::vector<std::string>{"X1", "X1-3", "X1-4", "X1-2"}));
         EXPECT_EQ(str(item_at(r, 1), "sku"), "X1");
         // B and C were changed; D is not counted because it keeps its own SKU.
         EXPECT_EQ(r.fixes.keys_made_unique, 2);
     }},
    {"quoted commas, quotes and line breaks reach the item",
     "Title,Description,Images\r\n\"Vase, blue\",\"<p>Line 1</p>\r\n<p>\"\"Delft\"\"</p>\",\"https://a.test/1.jpg, http://a.test/2.jpg,,\"\r\n",
     kListings,
     [](const InkfrogImport& r) {
         EXPECT_EQ(str(item_at(r, 0), "clean_title"), "Vase, blue");
         // The doubled quotes become single ones, and the CR LF inside the cell stays in the
         // description.
         EXPECT_EQ(str(item_at(r, 0), "description_override"), "<p>Line 1</p>\r\n<p>\"Delft\"</p>");
         // The blank after a comma is trimmed, and the empty pieces at the end of the cell give no
         // entries.
         EXPECT_EQ(item_at(r, 0)["images_url"], Record({"https://a.test/1.jpg", "http://a.test/2.jpg"}));
     }},
    {"blanks around header names read the same",
     "  Title , SKU ,  Quantity ,C:Color \nVase,V1,2,Red\n", kListings,
     [](const InkfrogImport& r) {
         // A name that kept its blanks would match no known column, and the key would be "row-1"
         // instead of "V1".
         EXPECT_EQ(str(item_at(r, 0), "key"), "V1");
         EXPECT_EQ(item_at(r, 0)["qty"], 2);
         EXPECT_EQ(item_at(r, 0)["specifics"], Record({{"Color", "Red"}}));
     }},
    {"rows without a title are skipped and not counted for row-n",
     "Title,SKU\n,S0\nA,\n  ,S9\nB,\n", kListings,
     [](const InkfrogImport& r) {
         ASSERT_EQ(r.result.items.size(), 2u);
         // A has no SKU, so its key is made from its place among the titled rows: it stands second
         // below the header but counts as 1.
         EXPECT_EQ(str(item_at(r, 0), "key"), "row-1");
         EXPECT_EQ(str(item_at(r, 1), "key"), "row-2");
         EXPECT_EQ(str(item_at(r, 1), "custom_label"), "row-2");
     }},
    {"quantities and prices",
     "Title,Quantity,Price,Sale Price\nA,3.0,\"12,50\",\nB,abc,1.234.56,x\nC,-4,\"€ 9,95\",8\nD,,,\n", kListings,
     [](const InkfrogImport& r) {
         // "3.0" reads as the whole number 3. Text that is no number and an empty cell both give
         // 1, as B and D show, while the -4 of C is raised to 0.
         EXPECT_EQ(item_at(r, 0)["qty"], 3);
         EXPECT_EQ(item_at(r, 0)["price"], 12.5);
         EXPECT_TRUE(item_at(r, 0)["sale_price"].is_null());
         EXPECT_EQ(item_at(r, 1)["qty"], 1);
         // The last group of "1.234.56" has two digits, so its points cannot both group thousands,
         // and a number has no two decimal marks. The price is null and not 0.
         EXPECT_TRUE(item_at(r, 1)["price"].is_null());
         EXPECT_EQ(item_at(r, 2)["qty"], 0);
         EXPECT_EQ(item_at(r, 2)["price"], 9.95);
         EXPECT_EQ(item_at(r, 2)["sale_price"], 8.0);
         EXPECT_EQ(item_at(r, 3)["qty"], 1);
     }},
    {"a UTF-8 export with one Windows-1252 byte keeps its other letters",
     QByteArray("Title,C:Gr\xC3\xB6\xC3\x9F" "e\nM\xFC" "tze,XL\nGr\xC3\xB6\xC3\x9F" "e S,M\n"), kListings,
     [](const InkfrogImport& r) {
         ASSERT_EQ(r.result.items.size(), 2u);
         EXPECT_EQ(str(item_at(r, 0), "clean_title"), "Mütze");
         // The column's name is UTF-8 and the first title is not: each is read in its own
         // encoding, and the specific keeps its name.
         EXPECT_EQ(item_at(r, 0)["specifics"], Record({{"Größe", "XL"}}));
         EXPECT_EQ(str(item_at(r, 1), "clean_title"), "Größe S");
     }},
    {"a Windows-1252 export's titles and values keep their letters before quotes, dashes and signs",
     QByteArray("Title,C:Farbe\r\nJacke \x84wei\xDF\x93 Gr\xF6\xDF" "e L,wei\xDF\x96schwarz\r\nCAF\xC9\xAE mug,rot\r\n"),
     kListings,
     [](const InkfrogImport& r) {
         ASSERT_EQ(r.result.items.size(), 2u);
         EXPECT_EQ(str(item_at(r, 0), "clean_title"), "Jacke „weiß“ Größe L");
         EXPECT_EQ(item_at(r, 0)["_title_locked"], true);
         // DF 96, the ß and the dash of this value, is also a well-formed UTF-8 pair, as are DF 93
         // and C9 AE in the titles. They have to read as two characters each.
         EXPECT_EQ(item_at(r, 0)["specifics"], Record({{"Farbe", "weiß–schwarz"}}));
         EXPECT_EQ(str(item_at(r, 1), "clean_title"), "CAFÉ® mug");
     }},
    {"an export's lone point is its decimal point, and prices read two ways are noted",
     "Title,Price,Sale Price\nA,19.999,12.500\nB,1.234,\nC,\"1,299\",\nD,12.50,1.234.567\n", kListings,
     [](const InkfrogImport& r) {
         EXPECT_EQ(item_at(r, 0)["price"], 19.999);
         // With the point as a thousands mark, "12.500" would be 12500. A lone point counts as
         // decimal, so it is 12.5, and the cell goes into the count of prices that could mean
         // either.
         EXPECT_EQ(item_at(r, 0)["sale_price"], 12.5);
         EXPECT_EQ(item_at(r, 1)["price"], 1.234);
         EXPECT_EQ(item_at(r, 2)["price"], 1299.0) << "a lone comma before three digits groups thousands";
         EXPECT_EQ(item_at(r, 3)["price"], 12.5);
         // A point that comes twice can only group thousands, so this price has one reading.
         EXPECT_EQ(item_at(r, 3)["sale_price"], 1234567.0);
         // Counted are 19.999, 12.500, 1.234 and "1,299". 12.50 has two digits after its point and
         // 1.234.567 has two points, so neither is in doubt.
         EXPECT_EQ(r.notes.ambiguous_prices, 4);
         EXPECT_EQ(r.notes.ambiguous_price_example, "19.999");
     }},
    {"an unclosed quote keeps the rows before it and says where it is",
     "Title,Description\nA,x\n,skipped\nB,\"never closed\nC,z\nD,w\n", kListings,
     [](const InkfrogImport& r) {
         ASSERT_EQ(r.result.items.size(), 1u);
         EXPECT_EQ(str(item_at(r, 0), "clean_title"), "A");
         EXPECT_EQ(r.notes.unclosed_quote_line, 4);
         // Counts the rows finished below the header, with or without a title: A and the untitled
         // one. C and D lie inside the field that does not close and are not counted.
         EXPECT_EQ(r.notes.rows_before_unclosed_quote, 2);
     }},
    {"an unclosed quote in the header reads nothing",
     "\"Title,SKU\nA,1\n", kListings,
     [](const InkfrogImport& r) {
         EXPECT_TRUE(r.empty());
         EXPECT_EQ(r.notes.unclosed_quote_line, 1);
         // The header itself was not finished, so there is no row to count and no column to read
         // by.
         EXPECT_EQ(r.notes.rows_before_unclosed_quote, 0);
     }},
    {"a UTF-8 file with twice-encoded umlauts is mended",
     QByteArray("Title,C:Gr\xC3\x83\xC2\xB6\xC3\x83\xC5\xB8" "e\nM\xC3\x83\xC2\xBC" "tze,XL\n"), kListings,
     [](const InkfrogImport& r) {
         EXPECT_EQ(str(item_at(r, 0), "clean_title"), "Mütze");
         // The header is mended along with the cells, or the specific would be called "GrÃ¶ÃŸe".
         EXPECT_EQ(item_at(r, 0)["specifics"], Record({{"Größe", "XL"}}));
     }},
    {"Variation Group wins over a shared Parent SKU; rows without either group by title",
     "Title,SKU,Parent SKU,Variation Group,Option Name 1,Option 1\n"
     "Hat,H1,P,G1,Color,Red\nHat,H2,P,G1,Color,Blue\nHat,H3,P,G2,Color,Green\n"
     "Cup,C1,,,Color,Red\nCup,C2,,,Color,Red\n",
     kListings,
     [](const InkfrogImport& r) {
         // H3 shares its parent SKU with the other hats but is alone in G2, and one row is no
         // cluster. The cups have neither group nor parent, so their common title puts them
         // together.
         ASSERT_EQ(r.notes.clusters.size(), 2u);
         EXPECT_EQ(r.notes.clusters[0].skus, QStringList({"H1", "H2"}));
         EXPECT_EQ(r.notes.clusters[1].skus, QStringList({"C1", "C2"}));
     }},
    {"a parent row without group keys is grouped by its title, not with its children",
     "Title,SKU,Parent SKU,Relationship,Option Name 1,Option 1\n"
     "Coat,PARENT,,Parent,,\nCoat red,C-R,PARENT,Variation,Color,Red\nCoat blue,C-B,PARENT,VARIATION,Color,Blue\n",
     kVaristack,
     [](const InkfrogImport& r) {
         ASSERT_EQ(r.result.items.size(), 2u);
         // The parent row names no parent itself, so it lacks the key "PARENT" that its children
         // share. Its title, "Coat", matches no other row, and it stays outside the cluster.
         EXPECT_EQ(r.notes.left_out, 1);
         // The cell says "Variation"; the item holds it in small letters.
         EXPECT_EQ(str(item_at(r, 0), "_relationship"), "variation");
         EXPECT_EQ(str(item_at(r, 0), "_parent_sku"), "PARENT");
         EXPECT_EQ(r.result.attr1, "Color");
         EXPECT_EQ(r.result.attr2, "");
         EXPECT_FALSE(r.result.attr2_enabled);
     }},
    {"option names are collected until two are known",
     "Title,SKU,Variation Group,Option Name 1,Option 1,Option Name 2,Option 2\n"
     "T,1,G,Size,S,,\nT,2,G,Size,M,Color,Red\nT,3,G,Material,Wool,Color,Blue\n",
     kVaristack,
     [](const InkfrogImport& r) {
         // The first row names Size, the second adds Color, and with two known the names are
         // settled. Material on the third row comes too late: its value "Wool" belongs to neither
         // attribute, so "a1" stays empty while "a2" takes "Blue".
         EXPECT_EQ(r.result.attr1, "Size");
         EXPECT_EQ(r.result.attr2, "Color");
         EXPECT_EQ(str(item_at(r, 2), "a1"), "");
         EXPECT_EQ(str(item_at(r, 2), "a2"), "Blue");
     }},
    {"an item carries every column it reads and no option pairs",
     "Title,SKU,Category ID,Category Name,Condition ID,Condition Name,ConditionDescription,Format,Duration,"
     "Shipping profile name,Payment profile name,Return profile name,Location,Postal Code,Option Name 1,Option 1\n"
     "Lamp,L1,123,,3000,Used,Scratches,Auction,7,Ship A,Pay B,Ret C,Berlin,10115,Color,Red\n",
     kListings,
     [](const InkfrogImport& r) {
         const Record& it = item_at(r, 0);
         // The category's name cell is empty, so the ID is shown in its place. The condition has
         // both and shows its name.
         EXPECT_EQ(str(it, "category_display"), "123");
         EXPECT_EQ(str(it, "condition_label"), "Used");
         EXPECT_EQ(str(it, "condition_description"), "Scratches");
         EXPECT_EQ(str(it, "shipping_profile"), "Ship A");
         EXPECT_EQ(str(it, "postal_code"), "10115");
         EXPECT_EQ(str(it, "_inkfrog_source"), "csv");
         EXPECT_EQ(it["_title_locked"], true);
         EXPECT_FALSE(it.contains("_inkfrog_options"));
         EXPECT_FALSE(it.contains("source"));
         EXPECT_EQ(r.result.source, "inkfrog_csv");
         EXPECT_EQ(r.result.site, "DE");
         EXPECT_EQ(r.result.title, "Lamp");
         EXPECT_TRUE(r.result.category_id.isEmpty());
         EXPECT_TRUE(r.result.parent_specifics.empty());
     }},
    {"picture addresses that are not http or https are dropped",
     "Title,PictureURL\nA,\"file:///etc/passwd, https://ok.test/a.jpg, ftp://x.test/b.jpg, javascript:alert(1)\"\n",
     kListings,
     [](const InkfrogImport& r) {
         EXPECT_EQ(item_at(r, 0)["images_url"], Record({"https://ok.test/a.jpg"}));
         // These are the file, ftp and javascript addresses. They are dropped one by one, so the
         // https picture in the same cell stays.
         EXPECT_EQ(r.fixes.addresses_dropped, 3);
     }},
};

TEST(CsvImport, ReadsExportsIntoDraftItems) {
    for (const auto& c : kImports) {
        SCOPED_TRACE(c.name);
        // The site is passed in small letters; the case that expects "DE" relies on this to show
        // that the import writes it in capitals.
        const InkfrogImport r = parse_inkfrog_csv_bytes(c.csv, u8(c.mode), "de");
        c.check(r);
    }
}

// A price cell that holds no price a listing can carry is named in the
// report, and its item gets no price; a negative amount is one, however the
// minus is written.
TEST(CsvImport, PricesThatAreNoPriceAreNamedAndLeftOut) {
    const char* cells[] = {"-5", "\u22125", "- 5", "-5,00 \u20AC", "\u20AC -5", "-\u20AC 5", "\u2212\u20AC 5",
                           "\uFE635", "\uFF0D5", "-0", "-1.250,-", "5-", "(5,00)", "ask", "12,5,0"};
    for (const char* cell : cells) {
        SCOPED_TRACE(cell);
        // The same cell goes into both price columns, which makes the count 2. The second row has
        // a good price and an empty sale price: it shows that a bad cell does not spoil the next
        // row and that an empty cell is not counted as unreadable.
        const QByteArray csv = QByteArray("Title,Price,Sale Price\nA,\"") + cell + "\",\"" + cell + "\"\nB,3,\n";
        const InkfrogImport r = parse_inkfrog_csv_bytes(csv, "listings", "DE");
        ASSERT_EQ(r.result.items.size(), 2u);
        EXPECT_TRUE(item_at(r, 0)["price"].is_null());
        EXPECT_TRUE(item_at(r, 0)["sale_price"].is_null());
        EXPECT_EQ(item_at(r, 1)["price"], 3.0);
        EXPECT_EQ(r.notes.unreadable_prices, 2);
        EXPECT_EQ(r.notes.unreadable_price_example, u8(cell));
        EXPECT_TRUE(draft_load_report(2, r.fixes, &r.notes)
                        .contains(u8("\n2 price(s) could not be read, such as \"") + u8(cell) +
                                  "\": those items were loaded without that price. Set them before publishing."));
    }
    // The dashes stand for no cents: "1.250,-" and "1.250,--" have the comma as decimal mark, so
    // the point groups thousands and the price is 1250. "25.-" has the point as decimal mark and
    // gives 25.
    const InkfrogImport fine =
        parse_inkfrog_csv_bytes("Title,Price,Sale Price\nA,\"1.250,-\",\"\xE2\x82\xAC 1.250,--\"\nB,0,\nC,25.-,\n", "listings",
                                "DE");
    ASSERT_EQ(fine.result.items.size(), 3u);
    EXPECT_EQ(item_at(fine, 0)["price"], 1250.0);
    EXPECT_EQ(item_at(fine, 0)["sale_price"], 1250.0);
    // Zero is a price and stays a number, unlike "-0" above, which gives none.
    EXPECT_EQ(item_at(fine, 1)["price"], 0.0);
    EXPECT_EQ(item_at(fine, 2)["price"], 25.0);
    EXPECT_EQ(fine.notes.unreadable_prices, 0);
    EXPECT_EQ(fine.notes.ambiguous_prices, 0) << "the dashes say which mark is the decimal mark";
    EXPECT_FALSE(draft_load_report(3, fine.fixes, &fine.notes).contains("could not be read"));
}

// The separator is the one under which the header names a "Title" column.
TEST(CsvImport, TheHeaderLineSaysTheSeparator) {
    struct Case {
        const char* name;
        QByteArray csv;
        std::vector<std::pair<const char*, const char*>> rows;  // title, description
    };
    // In the third case a split at the comma gives "Title" and "Description;long". A split at the
    // semicolon would give "Title,Description", so the comma wins, and the description stays empty
    // because no column is called just that. A first line "sep=" settles the separator and is
    // itself no header, which allows "|" too.
    const Case cases[] = {
        {"semicolons, a comma inside a cell", "Title;Description;Price\nVase, blue;groot, oud;\"12,50\"\n",
         {{"Vase, blue", "groot, oud"}}},
        {"tabs", "Title\tDescription\nVase; blue\ta, b\n", {{"Vase; blue", "a, b"}}},
        {"commas with semicolons in a header name", "Title,Description;long\nVase,x;y\n", {{"Vase", ""}}},
        {"quoted names", "\"Title\";\"Description\"\n\"Vase \"\"Delft\"\"\";\"x;y\"\n", {{"Vase \"Delft\"", "x;y"}}},
        {"the separator a spreadsheet's first line names", "sep=;\r\nTitle;Description\r\nVase;a,b\r\n",
         {{"Vase", "a,b"}}},
        {"a named separator of its own", "SEP=|\nTitle|Description\nVase|a;b\n", {{"Vase", "a;b"}}},
        {"a tab file whose cells hold commas and semicolons", "Title\tDescription\tSKU\nVase, blue\tx;y\tV1\n",
         {{"Vase, blue", "x;y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InkfrogImport r = parse_inkfrog_csv_bytes(c.csv, "listings", "DE");
        ASSERT_EQ(r.result.items.size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(str(item_at(r, i), "clean_title"), c.rows[i].first);
            EXPECT_EQ(str(item_at(r, i), "description_override"), c.rows[i].second);
        }
    }
}

// An export that gives nothing says why: the seller sees which separator its
// first line seems to use and what it names.
TEST(CsvImport, NothingReadSaysWhy) {
    const QString none = QStringLiteral("No usable rows found in this CSV file.");
    struct Case {
        const char* name;
        QByteArray csv;
        // What follows the common first sentence, up to the end, as the text is compared whole.
        const char* why;
    };
    const Case cases[] = {
        {"an empty file", "", "\n\nThe file is empty."},
        {"blank lines", "\r\n\n", "\n\nThe file is empty."},
        {"commas", "Name,SKU\nA,1\n",
         "\n\nIts first line names no \"Title\" column. Read with commas between the columns, it names \"Name\", "
         "\"SKU\"."},
        {"semicolons after blank lines", "\r\n\nNaam;SKU;Prijs\nA;1;2\n",
         "\n\nIts first line names no \"Title\" column. Read with semicolons between the columns, it names \"Naam\", "
         "\"SKU\", \"Prijs\"."},
        {"tabs", "Titel\t SKU \nA\t1\n",
         "\n\nIts first line names no \"Title\" column. Read with tabs between the columns, it names \"Titel\", "
         "\"SKU\"."},
        {"the separator its first line names", "sep=;\nName;SKU\n",
         "\n\nIts first line names no \"Title\" column. Read with semicolons between the columns, it names \"Name\", "
         "\"SKU\"."},
        {"more than eight columns", "A;B;C;D;E;F;G;H;I;J\n",
         "\n\nIts first line names no \"Title\" column. Read with semicolons between the columns, it names \"A\", "
         "\"B\", \"C\", \"D\", \"E\", \"F\", \"G\", \"H\", ...."},
        {"bars", "Title|SKU\nA|1\n",
         "\n\nIts first line puts \"|\" between the columns; columns are read when commas, semicolons or tabs "
         "separate them."},
        {"no separator", "Produktname Artikelnummer\nA 1\n",
         "\n\nIts first line names no \"Title\" column and has no comma, semicolon or tab between columns: "
         "\"Produktname Artikelnummer\"."},
        {"no row with a title", "Title;SKU\n;1\n  ;2\n", "\n\nNo row has a title in its \"Title\" column."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InkfrogImport r = parse_inkfrog_csv_bytes(c.csv, "listings", "DE");
        EXPECT_TRUE(r.empty());
        EXPECT_EQ(no_usable_rows_text(r.notes), none + u8(c.why));
    }
}

TEST(CsvImport, SiteDefaultsToNetherlands) {
    // A site of blanks counts as empty, so the default takes its place.
    EXPECT_EQ(parse_inkfrog_csv_bytes("Title\nA\n", kListings, " ").result.site, "NL");
}

TEST(CsvImport, FileThatCannotBeOpenedIsAFailure) {
    QTemporaryDir dir;
    // Throws instead of giving an empty result, so a file that cannot be opened is not mistaken
    // for one without rows.
    EXPECT_THROW(_parse_inkfrog_csv(dir.filePath("missing.csv"), kListings, "NL"), std::runtime_error);
    QFile f(dir.filePath("ok.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The byte-order mark must be gone before the header is matched, or the first column would not
    // be called "Title" and nothing would load.
    f.write("\xEF\xBB\xBFTitle,SKU\r\nA,1\r\n");
    // The import opens the file by its name, so the bytes have to be flushed first.
    f.close();
    const InkfrogImport r = _parse_inkfrog_csv(f.fileName(), kListings, "NL");
    ASSERT_EQ(r.result.items.size(), 1u);
    EXPECT_EQ(str(item_at(r, 0), "key"), "1");
}

// A cell left out for its nesting is told in the import report, counted for
// the rows the import takes (in the variation mode only the chosen cluster's).
TEST(CsvImport, SpecificsJsonCellsLeftOutForTheirNestingAreToldInTheReport) {
    // The quotes are doubled because the JSON sits in a quoted CSV cell. With the object around
    // them, 70 brackets go past the limit of 64 levels and 60 stay within it.
    const QByteArray too_deep = "\"{\"\"Deep\"\": " + QByteArray(70, '[') + QByteArray(70, ']') + "}\"";
    const QByteArray deep_enough = "\"{\"\"Deep\"\": " + QByteArray(60, '[') + QByteArray(60, ']') + "}\"";
    const QByteArray csv = "Title,SKU,Variation Group,Option Name 1,Option 1,Specifics JSON\n"
                           "Shirt,S1,G,Size,M," + too_deep + "\n"
                           "Shirt,S2,G,Size,L," + deep_enough + "\n"
                           "Vase,V1,,,," + too_deep + "\n"
                           "Bowl,B1,,,,\"{\"\"Kleur\"\": \"\"Blauw\"\"}\"\n";
    struct Case {
        const char* mode;
        int items, left_out;
    };
    // The listings mode takes the four rows and counts both cells that are too deep. The variation
    // mode takes the two shirts, so the Vase's cell is not counted and 1 remains.
    for (const Case& c : {Case{kListings, 4, 2}, Case{kVaristack, 2, 1}}) {
        SCOPED_TRACE(c.mode);
        const InkfrogImport r = parse_inkfrog_csv_bytes(csv, c.mode, "DE");
        ASSERT_EQ(static_cast<int>(r.result.items.size()), c.items);
        EXPECT_EQ(r.notes.specifics_too_deep, c.left_out);
        // The row still loads, with an empty object for its specifics and not null.
        EXPECT_EQ(item_at(r, 0)["specifics"], Record::object());
        EXPECT_TRUE(item_at(r, 1)["specifics"].contains("Deep"));
        const QString report = draft_load_report(c.items, r.fixes, &r.notes, c.mode == std::string(kVaristack));
        EXPECT_TRUE(report.contains(QStringLiteral("\nLeft out %1 \"Specifics JSON\" cell(s) nested deeper than 64 "
                                                   "levels: the item specifics in them were not read.")
                                        .arg(c.left_out)))
            << report.toStdString();
    }
    const InkfrogImport fine = parse_inkfrog_csv_bytes("Title,Specifics JSON\nBowl," + deep_enough + "\n", kListings, "DE");
    EXPECT_EQ(fine.notes.specifics_too_deep, 0);
    EXPECT_FALSE(draft_load_report(1, fine.fixes, &fine.notes).contains("Specifics JSON"));
}

TEST(CsvImport, SpecificsJsonNestedTooDeepIsLeftOutAndLongNumbersKeepTheirDigits) {
    // 200 KB nested 100,000 deep in one cell: a recursive parse ends the program.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    // 15678901234567890123 is too large for a signed 64-bit integer but fits an unsigned one; the
    // code of 30 digits fits neither. As floating-point numbers both would lose their last digits,
    // so the digits have to reach the text as the cell has them.
    const QByteArray csv = "Title,SKU,Brand,Specifics JSON\n"
                           "A,1,Hugo,\"{\"\"Deep\"\": " + deep + "}\"\n"
                           "B,2,,\"{\"\"EAN\"\": 15678901234567890123, \"\"Code\"\": 123456789012345678901234567890, "
                           "\"\"Year\"\": 1970}\"\n";
    const InkfrogImport r = parse_inkfrog_csv_bytes(csv, kListings, "DE");
    ASSERT_EQ(r.result.items.size(), 2u);
    // The row loads without its JSON cell, and the Brand column still counts.
    EXPECT_EQ(item_at(r, 0)["specifics"], Record({{"Brand", "Hugo"}}));
    EXPECT_EQ(item_at(r, 1)["specifics"],
              Record({{"EAN", "15678901234567890123"}, {"Code", "123456789012345678901234567890"}, {"Year", "1970"}}));
}

TEST(CsvImport, RepeatedSkusAreMadeUniqueInLinearTime) {
    // 20,000 rows under one SKU took 42 s when every repeat tried "-2", "-3", ... from the start.
    QByteArray csv = "Title,SKU\n";
    for (int i = 0; i < 20000; ++i) csv += "Vase,V1\n";
    const InkfrogImport r = parse_inkfrog_csv_bytes(csv, kListings, "DE");
    ASSERT_EQ(r.result.items.size(), 20000u);
    EXPECT_EQ(r.fixes.keys_made_unique, 19999);
    EXPECT_EQ(str(item_at(r, 1), "key"), "V1-2");
    // The suffix starts at 2 for the second row, so the last of 20,000 rows ends in 20000 when no
    // number is passed over.
    EXPECT_EQ(str(item_at(r, 19999), "key"), "V1-20000");
}

TEST(CsvImport, FilesOverTheLimitsOrNoFilesAreRefusedWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("export.csv");
    // Puts the bytes into the file at the path. The file object closes when the lambda returns, so
    // the import that follows finds them written.
    auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // Rows without a title count towards the row limit but give no items, so the smaller limit on
    // items stays out of the way. The header is not counted, which is why exactly kMaxCsvRows of
    // them still read.
    auto rows = [](qsizetype n) {
        QByteArray csv = "Title,SKU\n";
        // A row is three bytes, so four for each and 16 for the header are enough, and the array
        // does not have to grow on the way.
        csv.reserve(n * 4 + 16);
        for (qsizetype i = 0; i < n; ++i) csv += ",1\n";
        return csv;
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* error;  // nullptr: read
    };
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so an import
    // that did not look at the kind of file first would hang. Cases at a limit stand beside ones
    // just over it: a field of kMaxCsvFieldChars characters reads, and one more is refused.
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         "export.csv is not a regular file."},
        // Read to its end, /dev/zero fills memory until the program is killed.
        {"a link to /dev/zero", [&] { ASSERT_TRUE(QFile::link("/dev/zero", path)); }, "export.csv is not a regular file."},
        {"over 100 MB",
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(kMaxCsvBytes + 1));  // sparse
         },
         "export.csv is larger than 100 MB."},
        {"rows at the limit, without titles", [&] { write(rows(kMaxCsvRows)); }, nullptr},
        {"one row more", [&] { write(rows(kMaxCsvRows + 1)); }, "export.csv has more than 200000 rows."},
        {"a field over 1 MB",
         [&] { write("Title,SKU\nA,1\nB,\"" + QByteArray(kMaxCsvFieldChars + 1, 'x') + "\"\nC,3\n"); },
         "export.csv has a field longer than 1048576 characters."},
        {"a plain field over 1 MB", [&] { write("Title,SKU\nA," + QByteArray(kMaxCsvFieldChars + 1, 'x') + "\n"); },
         "export.csv has a field longer than 1048576 characters."},
        {"a field of 1 MB", [&] { write("Title,SKU\nA," + QByteArray(kMaxCsvFieldChars, 'x') + "\n"); }, nullptr},
        {"more items than a bucket takes",
         [&] {
             QByteArray csv = "Title\n";
             // The <= makes one item more than allowed, the 50001 of the message.
             for (std::size_t i = 0; i <= kMaxDraftItems; ++i) csv += "A\n";
             write(csv);
         },
         "export.csv gives 50001 items; at most 50000 can be loaded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // mkfifo and QFile::link fail when the name is taken, and a write through a leftover link
        // would go to /dev/zero. Removing a link takes away the link and not what it points to.
        QFile::remove(path);
        c.make();
        if (!c.error) {
            EXPECT_NO_THROW((void)_parse_inkfrog_csv(path, kListings, "NL"));
            continue;
        }
        try {
            (void)_parse_inkfrog_csv(path, kListings, "NL");
            // Reached when nothing was thrown. The failure is recorded and the loop goes on to the
            // next case.
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            // The message begins with the file's name alone, without the temporary folder, so it
            // can be compared whole.
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// ---- rows that do not fit the header ------------------------------------------------

QStringList titles_of(const InkfrogImport& r) {
    // Keeps the order of the items, so comparing the lists checks their number and order together.
    QStringList out;
    for (const Record& item : r.result.items) out << QString::fromStdString(str(item, "clean_title"));
    return out;
}

// Every way a row can fail to fit the columns its first line names: too many
// fields, written with another separator (also when its fields fit by chance,
// once other rows show the file writes rows so), a quote that swallows the
// next lines, NUL characters. Such a row is named by its line and left out;
// blank rows, trailing separators and fields left off at the end are no
// misfit.
TEST(CsvImport, RowsWhoseFieldsDoNotFitTheHeaderAreNamedAndLeftOut) {
    struct Case {
        const char* name;
        QByteArray csv;
        QStringList titles;  // the items loaded
        const char* named;   // the report's paragraph on the rows left out; nullptr: none
    };
    // "Vase;blue, big" splits at its comma into two fields, as many as the header has. It is named
    // because "Lamp;brass" shows that the file writes rows with semicolons; in the later case
    // where it is the lone row, it loads with the title "Vase;blue". The quote after 50 stands
    // inside a plain field and opens nothing. In the report a line break is shown as a blank and a
    // NUL as U+FFFD.
    const Case cases[] = {
        {"a comma header with semicolon rows",
         "Title,Price,Quantity\nSamsung TV 50\";499;1\nVase,12,1\nLG, 50\";399;2\n", {"Vase"},
         "Left out 2 row(s) whose fields do not fit the 3 column(s) of the first line, read with commas between them:\n"
         "  - line 2 (\"Samsung TV 50\";499;1\"): written with semicolons between its fields\n"
         "  - line 4 (\"LG, 50\";399;2\"): written with semicolons between its fields"},
        {"more fields", "Title,Price\nLamp, brass,12\nVase,12\n", {"Vase"},
         "Left out 1 row(s) whose fields do not fit the 2 column(s) of the first line, read with commas between them:\n"
         "  - line 2 (\"Lamp, brass,12\"): 3 fields"},
        {"a tab header with comma rows", "Title\tPrice\nLamp,12\nVase\t3\n", {"Vase"},
         "Left out 1 row(s) whose fields do not fit the 2 column(s) of the first line, read with tabs between them:\n"
         "  - line 2 (\"Lamp,12\"): written with commas between its fields"},
        {"a semicolon row whose fields fit with commas by chance",
         "Title,Description\nLamp;brass\nVase;blue, big\nChair,oak\n", {"Chair"},
         "Left out 2 row(s) whose fields do not fit the 2 column(s) of the first line, read with commas between them:\n"
         "  - line 2 (\"Lamp;brass\"): written with semicolons between its fields\n"
         "  - line 3 (\"Vase;blue, big\"): written with semicolons between its fields"},
        {"a quote that takes the next line into its field", "Title,Price\n\"Lamp,12\nVase\",5,x\nChair,3\n", {"Chair"},
         "Left out 1 row(s) whose fields do not fit the 2 column(s) of the first line, read with commas between them:\n"
         "  - line 2 (\"\"Lamp,12 Vase\",5,x\"): 3 fields"},
        {"a NUL character", QByteArray("Title,Price\nLa") + QByteArray(1, '\0') + "mp,12\nVase,3\n", {"Vase"},
         "Left out 1 row(s) whose fields do not fit the 2 column(s) of the first line, read with commas between them:\n"
         "  - line 2 (\"La\uFFFDmp,12\"): holds NUL characters, which no text has"},
        {"more than five named", "Title,Price\nA;1\nB;2\nC;3\nD;4\nE;5\nF;6\nG;7\nH,8\n", {"H"},
         "Left out 7 row(s) whose fields do not fit the 2 column(s) of the first line, read with commas between them:\n"
         "  - line 2 (\"A;1\"): written with semicolons between its fields\n"
         "  - line 3 (\"B;2\"): written with semicolons between its fields\n"
         "  - line 4 (\"C;3\"): written with semicolons between its fields\n"
         "  - line 5 (\"D;4\"): written with semicolons between its fields\n"
         "  - line 6 (\"E;5\"): written with semicolons between its fields\n"
         "  (+2 more)"},
        {"trailing separators and blank rows fit", "Title,Price,,\nLamp,12\nVase,3,,,\n , ,\n\nChair,4,,\n",
         {"Lamp", "Vase", "Chair"}, nullptr},
        {"a semicolon in a comma file where no row is written otherwise", "Title,Description\nVase;blue, big\n",
         {"Vase;blue"}, nullptr},
        {"a quoted semicolon", "Title,Price\n\"Lamp; brass\",12\n", {"Lamp; brass"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InkfrogImport r = parse_inkfrog_csv_bytes(c.csv, kListings, "NL");
        EXPECT_EQ(titles_of(r), c.titles);
        const QString report = draft_load_report(static_cast<int>(r.result.items.size()), r.fixes, &r.notes);
        // The number of items loaded is told first, even when rows were left out; the paragraph on
        // those comes after it.
        EXPECT_TRUE(report.startsWith(QStringLiteral("Loaded %1 item(s).").arg(c.titles.size())));
        if (c.named) {
            EXPECT_TRUE(report.contains(u8(c.named))) << report.toStdString();
        } else {
            EXPECT_FALSE(report.contains("Left out")) << report.toStdString();
        }
    }

    // When no row fits, nothing is loaded and the rows are named instead.
    const InkfrogImport none = parse_inkfrog_csv_bytes("Title,Price,Quantity\nTV 50\";499;1\n", kVaristack, "NL");
    EXPECT_TRUE(none.empty());
    // The paragraph on the rows takes the place of a reason about the header, which was fine here.
    // The text is compared whole, so nothing else may follow it.
    EXPECT_EQ(no_usable_rows_text(none.notes),
              u8("No usable rows found in this CSV file.\n\nLeft out 1 row(s) whose fields do not fit the 3 column(s) "
                 "of the first line, read with commas between them:\n"
                 "  - line 2 (\"TV 50\";499;1\"): written with semicolons between its fields"));
    // An unclosed quote still ends the reading at its line, as the window asks.
    const InkfrogImport unclosed = parse_inkfrog_csv_bytes("Title,Price\nLamp,12\n\"Vase,5\nChair,3\n", kListings, "NL");
    // "Chair,3" lies inside the quoted field that does not close, so it is lost with the row that
    // opened it; the row before loads as usual.
    EXPECT_EQ(titles_of(unclosed), QStringList{"Lamp"});
    EXPECT_EQ(unclosed.notes.unclosed_quote_line, 3);
}

// An export leaves off the empty fields at the end of a row: whatever it
// leaves off reads as empty, with the header's separator, wherever the title
// column is. Left off with another separator the row is still named.
TEST(CsvImport, FieldsLeftOffAtARowsEndReadAsEmpty) {
    struct Case {
        const char* name;
        QByteArray csv;
        QStringList titles;
        // Left empty, as {}, where the titles say enough. Calling an empty std::function throws,
        // so the loop tests it first.
        std::function<void(const InkfrogImport&)> check;
        const char* named;  // the report's paragraph on the rows left out; nullptr: none
    };
    // A missing field works like an empty one: no price gives null and no quantity gives 1. Under
    // "SKU,Price,Title" the row "L1,12" ends before its title, so it is skipped as untitled and
    // not named. Separators at the end of a header add no columns: "Title,Price,," has two, and
    // "Lamp,12,,,x" is named because its fifth field holds text.
    const Case cases[] = {
        {"a six-column header, rows of five fields",
         "Title,Price,Quantity,SKU,Condition,Description\nLamp,12,2,L1,New\nVase,3,1,V1,Used\n", {"Lamp", "Vase"},
         [](const InkfrogImport& r) {
             EXPECT_EQ(item_at(r, 0)["price"], 12.0);
             EXPECT_EQ(item_at(r, 0)["qty"], 2);
             EXPECT_EQ(str(item_at(r, 1), "key"), "V1");
             EXPECT_EQ(str(item_at(r, 1), "description_override"), "");
         },
         nullptr},
        {"rows of every length, semicolons and tabs",
         "Title;Price;Quantity;Description\nLamp;12;2\nVase;3\nChair\n", {"Lamp", "Vase", "Chair"},
         [](const InkfrogImport& r) {
             EXPECT_EQ(item_at(r, 1)["price"], 3.0);
             EXPECT_EQ(item_at(r, 1)["qty"], 1);
             EXPECT_TRUE(item_at(r, 2)["price"].is_null());
         },
         nullptr},
        {"a tab row whose title holds a comma", "Title\tPrice\tQuantity\nLamp, brass\t12\n", {"Lamp, brass"},
         [](const InkfrogImport& r) { EXPECT_EQ(item_at(r, 0)["price"], 12.0); }, nullptr},
        {"a row that ends before the title column", "SKU,Price,Title\nL1,12\nV1,3,Vase\n", {"Vase"}, {}, nullptr},
        {"a short row written with semicolons",
         "Title,Price,Quantity,SKU,Condition,Description\nLamp;12;2;L1;New\nVase,3,1,V1\n", {"Vase"}, {},
         "Left out 1 row(s) whose fields do not fit the 6 column(s) of the first line, read with commas between them:\n"
         "  - line 2 (\"Lamp;12;2;L1;New\"): written with semicolons between its fields"},
        {"a row with a field past the header's",
         "Title,Price,,\nLamp,12,,,x\nVase\n", {"Vase"}, {},
         "Left out 1 row(s) whose fields do not fit the 2 column(s) of the first line, read with commas between them:\n"
         "  - line 2 (\"Lamp,12,,,x\"): 5 fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InkfrogImport r = parse_inkfrog_csv_bytes(c.csv, kListings, "NL");
        // Fatal because the checks that follow read items by their index.
        ASSERT_EQ(titles_of(r), c.titles);
        if (c.check) c.check(r);
        const QString report = draft_load_report(static_cast<int>(r.result.items.size()), r.fixes, &r.notes);
        if (c.named) {
            EXPECT_TRUE(report.contains(u8(c.named))) << report.toStdString();
        } else {
            EXPECT_FALSE(report.contains("Left out")) << report.toStdString();
        }
    }
}

// Text from the file goes into a message shortened, in every branch of the
// report: a header of eight names of a megabyte each, a cell of a megabyte in
// a price, a title, a row left out.
TEST(CsvImport, TextFromTheFileIsShortenedInEveryReport) {
    // Eight characters short of a megabyte, so a cell stays within the field limit even with "ask
    // " in front. A longer one would be refused before there was a report to look at.
    const QByteArray mb(1024 * 1024 - 8, 'x');
    QByteArray names;
    // Joins eight names with commas and no "Title" among them, so the message has to list what it
    // found.
    for (int i = 0; i < 8; ++i) names += (i ? "," : "") + mb;
    const QString no_title = no_usable_rows_text(parse_inkfrog_csv_bytes(names + "\n1,2\n", kListings, "NL").notes);
    EXPECT_LT(no_title.size(), 1000) << "header names";
    // A name is cut to 57 characters and three dots, 60 together.
    EXPECT_TRUE(no_title.contains("\"" + QString(57, 'x') + "...\", ")) << no_title.left(300).toStdString();

    // Without a separator the message quotes the line itself and not a list of names, so this is a
    // branch of its own.
    const QString one_line = no_usable_rows_text(parse_inkfrog_csv_bytes(mb + "\n", kListings, "NL").notes);
    EXPECT_LT(one_line.size(), 1000) << "a line without separators";

    const QByteArray csv = "Title,Price,Description\n" + mb + ",\"ask " + mb + "\",a\n" + mb + "," + mb + ",x,y\nB,\"1.250\",d\n";
    const InkfrogImport r = parse_inkfrog_csv_bytes(csv, kListings, "NL");
    ASSERT_EQ(r.result.items.size(), 2u);
    ASSERT_EQ(r.notes.misfits, 1);
    const QString report = draft_load_report(2, r.fixes, &r.notes);
    EXPECT_LT(report.size(), 2000) << report.left(600).toStdString();
    // "ask " and 53 more characters make 57, and the dots bring it to 60.
    EXPECT_TRUE(report.contains("could not be read, such as \"ask " + QString(53, 'x') + "...\""));
    // A row left out is cut shorter than a cell: 37 characters and three dots make 40.
    EXPECT_TRUE(report.contains(" - line 3 (\"" + QString(37, 'x') + "...\"): 4 fields"));
    EXPECT_TRUE(report.contains("could be read two ways, such as \"1.250\""));

    // A cluster's title, in the report of the listings modes.
    CsvNotes clusters;
    // The notes are filled by hand: a title of nearly a megabyte, a size of 2 and no SKUs.
    clusters.clusters.push_back({QString::fromLatin1(mb), 2, {}});
    EXPECT_LT(draft_load_report(2, {}, &clusters).size(), 1000);
}

// ---- parts in more than one encoding -------------------------------------------------

// Titles whose first characters give UTF-16 zero bytes in the "wrong" half or
// none at all: CJK letters ending in 00 (一 U+4E00), the ideographic space,
// combining marks first (U+0300), Cyrillic, CJK letters holding a line end's
// byte (上 U+4E0A, 海 U+6D77 ...), next to Latin ones.
const char* const kFirstLetterTitles[] = {
    "一丁七万丈三上下", "\u0300\u0301e combining first", "上海 – 新品", "海上,", "東京\u3000大阪\u3000名古屋",
    "Ёлка новогодняя", "Größe 38 – weiß", "Plain title", "一", "\u0300",
};

// Rows of a file, each with its title, SKU and price; a title that holds a
// comma is quoted.
QString rows_text(int from, int count, bool header) {
    // The first part of a file asks for the header; appended rows go under the one already there.
    QString out = header ? QStringLiteral("Title,SKU,Price\r\n") : QString();
    for (int i = from; i < from + count; ++i) {
        // The ten titles start again after the last, so a row's number alone says which title it
        // has, and the test can work out the expected one from the index.
        const QString title = u8(kFirstLetterTitles[i % std::size(kFirstLetterTitles)]);
        // The row number is both the SKU and the whole part of the price: row 3 ends in S3,3.50. A
        // row that was lost or joined to another shows in the values of those after it.
        out += (title.contains(u',') ? u'"' + title + u'"' : title) + QStringLiteral(",S%1,%2.50\r\n").arg(i).arg(i);
    }
    return out;
}

// A file in one encoding with rows appended in another (or the same, with
// its mark again), as programs write exports one after the other: every part
// is read in its own encoding, whichever comes first, with or without marks.
TEST(CsvEncoding, PartsInEveryEncodingMixReadAsWritten) {
    // Rows 0 to 5 form the first part and 6 to 10 the second. The numbering carries on, so a row's
    // place in the result also tells its part.
    const int first = 6, appended = 5;
    // Each of the seven encodings comes first and second with each other and with itself, which
    // makes 49 files.
    for (const FileEncoding& a : kFileEncodings) {
        for (const FileEncoding& b : kFileEncodings) {
            SCOPED_TRACE(std::string(a.name) + ", then " + b.name);
            // Windows-1252 writes only the Latin titles: those are the rows of its part.
            auto part = [&](const FileEncoding& e, int from, int count, bool header) {
                // The other encodings can write the shared titles; cp1252_bytes would fail the
                // test on the CJK ones.
                if (std::string(e.name) != "Windows-1252") return e.encode(rows_text(from, count, header));
                QString text = header ? QStringLiteral("Title,SKU,Price\r\n") : QString();
                for (int i = from; i < from + count; ++i)
                    text += QStringLiteral("Größe %1 – weiß,S%1,%1.50\r\n").arg(i);
                return e.encode(text);
            };
            // The second part has no header but may have its mark, which then stands in the middle
            // of the file and must not end up in a title.
            const InkfrogImport r =
                parse_inkfrog_csv_bytes(part(a, 0, first, true) + part(b, first, appended, false), kListings, "DE");
            ASSERT_EQ(r.result.items.size(), static_cast<std::size_t>(first + appended)) << r.notes.misfits;
            for (int i = 0; i < first + appended; ++i) {
                const Record& item = item_at(r, i);
                // The row's index tells which part wrote it, and the encoding of that part tells
                // which titles it used.
                const bool latin = std::string(i < first ? a.name : b.name) == "Windows-1252";
                const QString want = latin ? QStringLiteral("Größe %1 – weiß").arg(i)
                                           : u8(kFirstLetterTitles[i % std::size(kFirstLetterTitles)]);
                EXPECT_EQ(QString::fromStdString(str(item, "clean_title")), want) << "row " << i;
                EXPECT_EQ(str(item, "sku"), "S" + std::to_string(i)) << "row " << i;
                // The price was written as the row number and ".50", so row 7 must give 7.5.
                EXPECT_EQ(item["price"], i + 0.5) << "row " << i;
            }
            // No row may be named as a misfit, not even one at the seam between the two parts.
            EXPECT_EQ(r.notes.misfits, 0);
        }
    }
}

// A whole file in UTF-16 without a mark whose first characters give zeros in
// either half or none: read as UTF-16, not refused with its header shown as
// "T\0i\0t\0l\0e\0". A header whose first column is named in CJK too.
TEST(CsvEncoding, Utf16WithoutAMarkWhateverItsFirstCharactersAre) {
    for (const bool big_endian : {false, true}) {
        // "一" is U+4E00, whose low byte is zero, while a Latin letter has its zero in the high
        // byte. Files filled with one sort or the other mean that zeros in one half cannot settle
        // the byte order by themselves.
        for (std::size_t first = 0; first < std::size(kFirstLetterTitles); ++first) {
            SCOPED_TRACE(std::string(big_endian ? "BE, " : "LE, ") + kFirstLetterTitles[first]);
            // Forty rows of the title, so its letters fill the bytes the reader looks at first.
            QString text = QStringLiteral("Title,SKU,Price\r\n");
            const QString title = u8(kFirstLetterTitles[first]);
            for (int i = 0; i < 40; ++i)
                text += (title.contains(u',') ? u'"' + title + u'"' : title) + QStringLiteral(",S%1,1\r\n").arg(i);
            const InkfrogImport r = parse_inkfrog_csv_bytes(utf16_bytes(text, big_endian), kListings, "NL");
            ASSERT_EQ(r.result.items.size(), 40u) << no_usable_rows_text(r.notes).toStdString();
            // Looks at the last of the rows, so the reading must have held up to the end of the
            // file.
            EXPECT_EQ(QString::fromStdString(str(item_at(r, 39), "clean_title")), title);
        }
        SCOPED_TRACE("a CJK first column");
        // "Title" is the second column here, so the file starts with characters that have no zero
        // byte in either half.
        const QString text = u8("商品番号,Title,Price\r\n一二,Vase,3\r\n");
        const InkfrogImport r = parse_inkfrog_csv_bytes(utf16_bytes(text, big_endian), kListings, "NL");
        ASSERT_EQ(r.result.items.size(), 1u);
        // No column has a prefix, so the plain one gives a specific, and its CJK name has to
        // survive as the key. Title and Price give none.
        EXPECT_EQ(item_at(r, 0)["specifics"], Record({{"商品番号", "一二"}}));
    }
}

// No title holds a NUL: a stray one in an 8-bit file, too few zeros to tell
// any byte order, leaves its row out and named; the file is still read as
// 8-bit text.
TEST(CsvEncoding, AStrayNulLeavesItsRowOutAndTheRestAsWritten) {
    // The NUL is added as an array of its own, because a QByteArray made from a plain string
    // literal ends at the first zero byte.
    const QByteArray csv =
        QByteArray("Title,Price\nGr\xC3\xB6\xC3\x9F" "e 38,3\nLa") + QByteArray(1, '\0') + "mp,4\nM\xC3\xBCtze,5\n";
    const InkfrogImport r = parse_inkfrog_csv_bytes(csv, kListings, "NL");
    EXPECT_EQ(titles_of(r), QStringList({u8("Größe 38"), u8("Mütze")}));
    // Fatal, since the next lines read the first entry of the list.
    ASSERT_EQ(r.notes.misfits, 1);
    EXPECT_EQ(r.notes.first_misfits[0].why, CsvMisfit::Why::NotText);
    EXPECT_EQ(r.notes.first_misfits[0].line, 3);
}

}  // namespace
