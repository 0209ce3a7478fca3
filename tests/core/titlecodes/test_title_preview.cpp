// The title-coding guide's preview: the parse of a typed title, the known
// codes read fresh from the settings file, the two contexts and the
// composition, and the texts the guide shows.

#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>
#include <optional>

#include "settings/config.h"
#include "support/fixtures.h"
#include "titlecodes/title_preview.h"

using namespace qv;
using namespace qv::logic;

namespace {

// Builds one entry of code_mappings. By default it has no text, which is enough where a test needs
// the code to be known and nothing more.
Record code(const char* c, const char* text = "", const char* position = "before") {
    return {{"code", c}, {"text", text}, {"position", position}};
}

// Comparing the joined text checks the order of the list as well as its content; an empty list
// reads as an empty string.
std::string joined(const QStringList& l) { return l.join(u',').toStdString(); }
// An absent value prints as a dash, so the tables can tell it from an empty string.
std::string opt(const std::optional<QString>& v) { return v ? v->toStdString() : "-"; }
std::string opt(const std::optional<int>& v) { return v ? std::to_string(*v) : "-"; }

// The settings of the parse table: the known codes UK, S, M, DE and VE3.
class Parse : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so a test may rewrite the settings without
    // affecting the next. The code s is stored in lower case to show that known codes are matched
    // in upper case.
    void SetUp() override {
        settings.write_config({{"code_mappings",
                                Record::array({code("UK"), code("s"), code("M"), code("DE"), code("VE3")})}});
    }
    test::TempSettings settings;
};

}  // namespace

TEST_F(Parse, TypedTitles) {
    struct Case {
        const char* typed;
        // Anything but Fixed, compared without regard to case, lets the second number through as
        // the buy price: other yields 4.00 and FIXED none. Auction also forces the quantity to 1,
        // even against a typed [.3].
        const char* type;
        const char* base;
        // Codes come out longest first, with typed order kept among equal lengths, and repeats
        // dropped. So [M][S] [UK] gives UK,M,S, [DEVE3] gives VE3,DE, and [M] [M] gives a single
        // M.
        const char* codes;
        // The quantity is the number after a dot inside a bracket, and the first one counts:
        // [M.2.3] gives 2. A bracket holding just a quantity gives way to one that also has a
        // code, so in [.3][M.4] the result is 4 and [.3] stays in the title.
        const char* qty;
        // Prices are typed in cents right after a bracket, so 995 is 9.95 and 5 is 0.05. Seven
        // digits still read as a price, 12345.67, while eight stay in the title. Digits running
        // into other letters, as in 995x2, are left in the title too.
        const char* start;
        const char* bin;
        // The closing letter gives the place of the photo in its set: b is 2, c is 3 and z is 26.
        // The letter a is not taken as one, so [M]995a keeps 995a in the title and has no price.
        const char* variant;
    };
    const Case cases[] = {
        {"Title []125", "Fixed", "Title", "", "-", "1.25", "-", "-"},
        {"Title []125.400", "Fixed", "Title", "", "-", "1.25", "-", "-"},
        {"Title []125.400", "Auction", "Title", "", "1", "1.25", "4.00", "-"},
        {"Title [.3]125", "Fixed", "Title", "", "3", "1.25", "-", "-"},
        {"Title [.3]125", "Auction", "Title", "", "1", "1.25", "-", "-"},
        // A letter that ends a word is no extra-image letter: a photo name reads
        // it so only after a digit or glued to punctuation.
        {"Titleb", "Fixed", "Titleb", "", "-", "-", "-", "-"},
        {"Pizza", "Fixed", "Pizza", "", "-", "-", "-", "-"},
        {"Vase", "Fixed", "Vase", "", "-", "-", "-", "-"},
        {"Ring [M][S] [UK] Gold", "Fixed", "Ring Gold", "UK,M,S", "-", "-", "-", "-"},
        {"wanderer [UK][S]995", "Fixed", "wanderer", "UK,S", "-", "9.95", "-", "-"},
        {"wanderer [UK][S] 995x2", "Fixed", "wanderer 995x2", "UK,S", "-", "-", "-", "-"},
        {"wanderer [UK][S] 995x2b", "Fixed", "wanderer 995x2", "UK,S", "-", "-", "-", "2"},
        {"Ring [DEVE3]", "Fixed", "Ring", "VE3,DE", "-", "-", "-", "-"},
        {"Ring [xy]", "Fixed", "Ring", "XY", "-", "-", "-", "-"},
        {"Ring [M.2][S]", "Fixed", "Ring", "M,S", "2", "-", "-", "-"},
        {"Ring [M.2.3]995", "Fixed", "Ring", "M", "2", "9.95", "-", "-"},
        {"Ring [M.X]995", "Fixed", "Ring", "M,X", "-", "9.95", "-", "-"},
        {"Ring [UK.2]1250", "Fixed", "Ring", "UK", "2", "12.50", "-", "-"},
        {"Ring [2]", "Fixed", "Ring", "2", "-", "-", "-", "-"},
        {"Ring [M X]", "Fixed", "Ring [M X]", "", "-", "-", "-", "-"},
        {"Ring [.2] [.3]", "Fixed", "Ring [.3]", "", "2", "-", "-", "-"},
        {"Ring [.3][M.4]", "Fixed", "Ring [.3]", "M", "4", "-", "-", "-"},
        {"Ring [M] [M]", "Fixed", "Ring", "M", "-", "-", "-", "-"},
        {"Ring [M]995 [S]", "Fixed", "Ring", "M,S", "-", "9.95", "-", "-"},
        {"Ring [M]0995", "Fixed", "Ring", "M", "-", "9.95", "-", "-"},
        {"Ring [M]5", "Fixed", "Ring", "M", "-", "0.05", "-", "-"},
        {"Ring [M]995x2", "Fixed", "Ring 995x2", "M", "-", "-", "-", "-"},
        {"Ring [M]995.40x2", "Fixed", "Ring .40x2", "M", "-", "9.95", "-", "-"},
        {"Ring [M]995-2", "Fixed", "Ring -2", "M", "-", "9.95", "-", "-"},
        {"Ring []", "Fixed", "Ring []", "", "-", "-", "-", "-"},
        {"Ring []995.1250b", "Auction", "Ring", "", "1", "9.95", "12.50", "2"},
        // The picture extension stays out of the title and is no variant letter.
        {"Title []125.jpg", "Fixed", "Title", "", "-", "1.25", "-", "-"},
        // Further edges.
        {"", "Fixed", "", "", "-", "-", "-", "-"},
        {"", "Auction", "", "", "1", "-", "-", "-"},
        {"  Ring   [S][M]  ", "Fixed", "Ring", "S,M", "-", "-", "-", "-"},
        {"Ring []1234567", "Fixed", "Ring", "", "-", "12345.67", "-", "-"},
        {"Ring []12345678", "Fixed", "Ring []12345678", "", "-", "-", "-", "-"},
        {"Ring [M]12345678", "Fixed", "Ring 12345678", "M", "-", "-", "-", "-"},
        {"Ring [.2] [M.5]", "Fixed", "Ring [.2]", "M", "5", "-", "-", "-"},
        {"Ring [UK.2][S]995b", "Fixed", "Ring", "UK,S", "2", "9.95", "-", "2"},
        {"Ring Size L", "Fixed", "Ring Size L", "", "-", "-", "-", "-"},
        {"Box 5B", "Fixed", "Box 5", "", "-", "-", "-", "2"},
        {"Ring [M]z", "Fixed", "Ring", "M", "-", "-", "-", "26"},
        {"Vase []995c.JPG", "Fixed", "Vase", "", "-", "9.95", "-", "3"},
        {"Ring [M]995a", "Fixed", "Ring 995a", "M", "-", "-", "-", "-"},
        {"b", "Fixed", "b", "", "-", "-", "-", "-"},
        {"Ring []125.400", "other", "Ring", "", "-", "1.25", "4.00", "-"},
        {"Ring []125.400", "FIXED", "Ring", "", "-", "1.25", "-", "-"},
    };
    for (const Case& c : cases) {
        // The type is part of the trace because several titles occur once for each type.
        SCOPED_TRACE(std::string(c.typed) + " (" + c.type + ")");
        // This overload is given no code list, so it depends on the codes that SetUp wrote to the
        // settings file.
        const PreviewParse p = _parse_title(QString::fromUtf8(c.typed), c.type);
        EXPECT_EQ(p.base_title.toStdString(), c.base);
        EXPECT_EQ(joined(p.codes), c.codes);
        EXPECT_EQ(opt(p.qty), c.qty);
        EXPECT_EQ(opt(p.start_price), c.start);
        EXPECT_EQ(opt(p.bin_price), c.bin);
        EXPECT_EQ(opt(p.variant_index), c.variant);
    }
}

TEST_F(Parse, KnownCodesComeFreshFromTheSettingsFile) {
    // The keys are upper-cased and ordered longest first; equal lengths keep their stored order,
    // which is why UK comes before DE and S before M.
    EXPECT_EQ(joined(_known_title_code_keys()), "VE3,UK,DE,S,M");
    EXPECT_EQ(joined(_parse_title("Ring [DEVE3]", "Fixed").codes), "VE3,DE");

    // Another window changes the codes: the next parse splits by the new ones.
    settings::update([](Record& cfg) { cfg["code_mappings"] = Record::array({code("DEV"), code("E3")}); });
    // The same text now splits after DEV instead of after DE, which proves that no earlier code
    // list was kept.
    EXPECT_EQ(joined(_parse_title("Ring [DEVE3]", "Fixed").codes), "DEV,E3");

    // No codes at all: every segment is one code.
    settings::update([](Record& cfg) { cfg.erase("code_mappings"); });
    EXPECT_EQ(joined(_parse_title("Ring [DEVE3]", "Fixed").codes), "DEVE3");

    // One entry that is not a record spoils the list.
    settings::update([](Record& cfg) { cfg["code_mappings"] = Record::array({code("DE"), "VE3"}); });
    // DE is a valid entry here, yet it is dropped along with the bad one, so the segment below
    // stays whole.
    EXPECT_TRUE(_known_title_code_keys().isEmpty());
    EXPECT_EQ(joined(_parse_title("Ring [DEVE3]", "Fixed").codes), "DEVE3");
}

TEST(PreviewSettings, MissingOrBrokenFileReadsEmpty) {
    test::TempSettings settings;
    // Without a file the reader falls back to an empty object and a modification time of zero, and
    // must not create the file while doing so.
    EXPECT_EQ(_load_config(), Record::object());
    EXPECT_EQ(_get_config_mtime(), 0.0);
    EXPECT_FALSE(QFile::exists(settings.config_file()));  // the guide never writes

    settings.write_config_text("{ not json");
    EXPECT_EQ(_load_config(), Record::object());
    // A file that can't be parsed still has a modification time, so a change to it can be noticed
    // even while its content reads as empty.
    EXPECT_GT(_get_config_mtime(), 0.0);

    settings.write_config({{"code_mappings", Record::array({code("VE3")})}});
    EXPECT_EQ(joined(_known_title_code_keys()), "VE3");
    // A later save is seen as a new modification time.
    const double first = _get_config_mtime();
    const auto path = settings.config_file().toStdString();
    // Moving the timestamp ahead by two seconds avoids both waiting and any dependence on how
    // finely the file system records time.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    // The times are seconds held in a double, hence the small tolerance.
    EXPECT_NEAR(_get_config_mtime() - first, 2.0, 0.01);
}

TEST(PreviewParts, SplitAndMoney) {
    const QStringList known = {"VE3", "DE"};
    struct Split {
        const char* segment;
        const char* codes;
    };
    // Known codes are taken from the front, and a rest that matches none becomes one code: DEX
    // gives DE and X. XDE starts with an unknown letter, so it stays whole although DE is inside.
    // Input is trimmed and upper-cased. Order and repeats are kept at this stage; _parse_title is
    // where they are sorted and reduced.
    const Split splits[] = {
        {"DEVE3", "DE,VE3"}, {"DEX", "DE,X"}, {"XDE", "XDE"}, {" de ", "DE"}, {"", ""}, {"VE3VE3", "VE3,VE3"},
    };
    for (const Split& s : splits) {
        SCOPED_TRACE(s.segment);
        EXPECT_EQ(joined(_split_segment_to_known_codes(s.segment, known)), s.codes);
    }
    // With no known codes the whole segment is one code, still upper-cased.
    EXPECT_EQ(joined(_split_segment_to_known_codes("dex", {})), "DEX");

    struct Money {
        std::optional<QString> digits;
        const char* money;
    };
    // The last two digits are cents and leading zeros drop out, so 0995 gives 9.95 and 1234567
    // gives 12345.67. Anything that is not purely digits, such as a sign or a letter, gives no
    // price, and neither does an empty or absent value.
    const Money money[] = {
        {"995", "9.95"}, {"5", "0.05"}, {"0995", "9.95"}, {"0", "0.00"}, {"1234567", "12345.67"},
        {"00", "0.00"},  {"", "-"},     {std::nullopt, "-"}, {"9a", "-"}, {"-5", "-"},
    };
    for (const Money& m : money) {
        SCOPED_TRACE(opt(m.digits));
        EXPECT_EQ(opt(_money_from_int(m.digits)), m.money);
    }
}

TEST(PreviewParts, EnglishOrdinals) {
    // The numbers 11 to 13 take th in spite of their last digit, and so does 111, whose last two
    // digits are 11. Outside those, the last digit decides, as in 21st and 101st.
    const std::pair<int, const char*> cases[] = {
        {2, "2nd"},   {3, "3rd"},   {4, "4th"},   {11, "11th"}, {12, "12th"},   {13, "13th"},
        {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {26, "26th"}, {101, "101st"}, {111, "111th"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(english_ordinal(n).toStdString(), text);
}

namespace {

// The composition example: two title codes and one folder mapping.
Record composition_settings() {
    // Material has both a default and coded values, so the test can show which one is displayed.
    // The codes M and E are known through this folder alone, which is what sets the two contexts
    // apart. The folder is stored with a backslash and asked for with a slash.
    Record folder = {
        {"folder", "Jewellery\\Rings"},
        {"title_text", "Vintage"},
        {"position", "before"},
        {"map_aspect_values", {{"Brand", "Unbranded"}, {"Material", "Mixed"}}},
        {"map_value_codes",
         {{"Material", {{"S", "Silver"}, {"M", "Metal"}}},
          {"Country of Origin", {{"UK", "United Kingdom"}}},
          {"Colour", {{"E", "Ecru"}}}}},
    };
    // Another folder stands first, so a lookup that merely took the first mapping would be caught.
    return {{"code_mappings", Record::array({code("UK", "British", "after"), code("S", "Silver", "before")})},
            {"folder_category_mappings", Record::array({{{"folder", "Other"}}, folder})}};
}

}  // namespace

TEST(Composition, BasicAndAdvancedContexts) {
    test::TempSettings settings;
    const Record cfg = composition_settings();
    // The parse reads its codes from the file while the contexts take cfg as an argument, so both
    // must hold the same settings.
    settings.write_config(cfg);
    const auto basic = [&](const char* typed) {
        return _apply_title_logic(_parse_title(typed, "Fixed"), _context_basic(cfg));
    };
    const auto adv = [&](const char* typed) {
        return _apply_title_logic(_parse_title(typed, "Fixed"), _context_adv(cfg, QString("Jewellery/Rings")));
    };

    PreviewResult r = basic("Ring [UK][S]995");
    EXPECT_EQ(r.final_title, "Silver Ring British");
    EXPECT_EQ(opt(r.start_price), "9.95");
    EXPECT_EQ(joined(r.codes), "UK,S");
    EXPECT_TRUE(r.coded_specs.empty());
    EXPECT_TRUE(r.fixed_specs.empty());
    EXPECT_EQ(r.folder, Record::object());
    EXPECT_EQ(preview_details(r), "Applied codes:\n  ✓ [UK]\n  ✓ [S]");

    r = adv("Ring [UK][S]995");
    // The parts join in a fixed order: code texts placed before, folder text placed before, the
    // title, then code texts and folder text placed after. Here that is Silver, Vintage, Ring,
    // British.
    EXPECT_EQ(r.final_title, "Silver Vintage Ring British");
    // The aspects follow the order of the folder's map_value_codes, not that of the codes:
    // Material comes first although UK precedes S.
    EXPECT_EQ(r.coded_specs.dump(), R"({"Material":"Silver","Country of Origin":"United Kingdom"})");
    EXPECT_EQ(r.fixed_specs.dump(), R"({"Brand":"Unbranded","Material":"Mixed"})");
    EXPECT_EQ(to_text(r.folder["folder"]), "Jewellery\\Rings");
    // The fixed Material value is still in fixed_specs, but the coded one hides it in the
    // displayed list.
    EXPECT_EQ(preview_details(r),
              "Applied codes:\n  ✓ [UK]\n  ✓ [S]\n\nItem specifics:\n"
              "  ✓ Material: Silver  (from title code)\n"
              "  ✓ Country of Origin: United Kingdom  (from title code)\n"
              "    Brand: Unbranded  (default)");

    // The basic context knows neither M nor E, so ME stays a single code and adds no text.
    r = basic("Ring [ME]");
    EXPECT_EQ(joined(r.codes), "ME");
    EXPECT_EQ(r.final_title, "Ring");

    r = adv("Ring [ME]");
    // The folder's value codes take part in splitting too, so the unknown ME from the parse is
    // divided again here.
    EXPECT_EQ(joined(r.codes), "M,E");
    EXPECT_EQ(r.final_title, "Vintage Ring");
    EXPECT_EQ(r.coded_specs.dump(), R"({"Material":"Metal","Colour":"Ecru"})");

    // An unknown rest after a known code is dropped, so MQ leaves M. A segment with no known code
    // at its front stays whole, as QZ and QZM do.
    EXPECT_EQ(joined(adv("Ring [MQ]").codes), "M");
    EXPECT_EQ(joined(adv("Ring [QZ]").codes), "QZ");
    EXPECT_EQ(joined(adv("Ring [QZM]").codes), "QZM");

    // Nothing typed: the folder's own text and fixed values still show.
    r = adv("");
    EXPECT_EQ(r.final_title, "Vintage");
    EXPECT_EQ(preview_details(r), "Item specifics:\n    Brand: Unbranded  (default)\n    Material: Mixed  (default)");
    // With nothing to show, each field holds a dash instead of an empty text.
    const PreviewBand band = preview_band(basic(""));
    for (const QString& v : {band.title, band.qty, band.start, band.bin, band.variant}) EXPECT_EQ(v, "—");
}

TEST(Composition, TextPlacesAndCodedValues) {
    // Code a is listed twice, and the later entry wins, so [A] adds Later A after the title. The
    // position matches in any case, an entry without one counts as before, and the spaces around
    // Gamma are trimmed.
    Record cfg = {{"code_mappings", Record::array({code("A", "Alpha", ""), code("b", "Beta", "AFTER"),
                                                   {{"code", "C"}, {"text", " Gamma "}}, code("a", "Later A", "after")})}};
    struct Case {
        Record folder;
        const char* typed;
        const char* title;
        const char* coded;
    };
    const Case cases[] = {
        // Folder text after by default, also for "disabled"; codes' texts before by default.
        {{{"title_text", "Lot"}}, "Ring [B][C]", "Gamma Ring Beta Lot", "{}"},
        {{{"title_text", "Lot"}, {"position", "disabled"}}, "Ring [A]", "Ring Later A Lot", "{}"},
        {{{"title_text", "Lot"}, {"position", "BEFORE"}}, "Ring [A][C]", "Gamma Lot Ring Later A", "{}"},
        {{{"title_text", "  "}}, "Ring", "Ring", "{}"},
        // Code maps keys match as stored: only upper-case keys can match.
        {{{"map_value_codes", {{"Colour", {{"r", "Red"}, {"R", "Rood"}}}}}}, "Ring [r]", "Ring", R"({"Colour":"Rood"})"},
        {{{"map_value_codes", {{"Colour", {{"x", "Red"}}}}}}, "Ring [x]", "Ring", "{}"},
        // The first code of the list that the aspect's map knows wins.
        {{{"map_value_codes", {{"Size", {{"L", "Large"}, {"S", "Small"}}}}}}, "Ring [S][L]", "Ring",
         R"({"Size":"Small"})"},
        // A code map that is not a table is passed over.
        {{{"map_value_codes", {{"Size", "Large"}, {"Colour", {{"R", "Rood"}}}}}}, "Ring [R]", "Ring",
         R"({"Colour":"Rood"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each row starts from a fresh copy, so a folder mapping from one row can't carry over to
        // the next.
        Record with = cfg;
        with["folder_category_mappings"] = Record::array({c.folder});
        // The empty list makes each bracket one whole code without relying on a settings file, and
        // the absent folder choice selects the first mapping, the one this row supplies.
        const PreviewResult r = _apply_title_logic(_parse_title(c.typed, "Fixed", {}), _context_adv(with, std::nullopt));
        EXPECT_EQ(r.final_title.toStdString(), c.title);
        EXPECT_EQ(r.coded_specs.dump(), c.coded);
    }
}

TEST(Composition, FolderChoice) {
    // The list mixes in an entry that is not a mapping, which has to be skipped, and one without a
    // folder, which counts as the folder with an empty name.
    const Record cfg = {{"folder_category_mappings",
                         Record::array({{{"folder", "A/One"}, {"ebay_category_id", 11}},
                                        "not a mapping",
                                        {{"folder", "B\\Two"}, {"ebay_category_name", "Rings"},
                                         {"ebay_category_id", "12"}, {"store_category_id", "7"}},
                                        {{"title_text", "no folder"}}})}};
    struct Case {
        std::optional<QString> choice;
        // This lookup treats both slashes alike but respects case, and falls back to the first
        // mapping when nothing matches: B/Two finds its folder, b/two ends at A/One.
        const char* adv_folder;  // folder of the advanced context's mapping
        const char* current;     // folder of the guide's current mapping
    };
    const Case cases[] = {
        {QString("B\\Two"), "B\\Two", "B\\Two"},
        {QString("B/Two"), "B\\Two", "A/One"},  // the buttons compare exactly
        {QString("b/two"), "A/One", "A/One"},
        {QString("PROFILE:ab12"), "A/One", "A/One"},
        {QString(""), "", ""},
        {std::nullopt, "A/One", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice.value_or("<none>").toStdString());
        EXPECT_EQ(text_at(_context_adv(cfg, c.choice).folder_map, "folder").toStdString(), c.adv_folder);
        // An absent choice becomes an empty name here and so finds the entry without a folder,
        // whereas the advanced context takes the first mapping.
        const auto current = guide_current_map(cfg, c.choice.value_or(QString()));
        // Must be an assertion that stops the test, since the next line dereferences the result.
        ASSERT_TRUE(current);
        EXPECT_EQ(text_at(*current, "folder").toStdString(), c.current);
    }
    EXPECT_EQ(guide_folders(cfg), QStringList({"A/One", "B\\Two", ""}));
    EXPECT_EQ(guide_category_text(*guide_current_map(cfg, "A/One")), "11");
    // The category name is preferred to the id; A/One has no name, so its number is shown as text.
    EXPECT_EQ(guide_category_text(*guide_current_map(cfg, "B\\Two")), "Rings");
    EXPECT_EQ(guide_store_text(*guide_current_map(cfg, "B\\Two")), "7");

    // With no mappings the list still holds one placeholder line. Picking that line gives no
    // mapping, so callers must check the result before using it.
    EXPECT_EQ(guide_folders(Record::object()), QStringList({NO_FOLDERS}));
    EXPECT_FALSE(guide_current_map(Record::object(), NO_FOLDERS));
    EXPECT_EQ(_context_adv(Record::object(), QString("x")).folder_map, Record::object());
}

TEST(Composition, BandTexts) {
    PreviewResult r;
    r.final_title = "Ring";
    // A quantity of zero is shown as a dash, the same as no quantity.
    r.qty = 0;
    r.start_price = "9.95";
    r.variant_index = 21;
    PreviewBand b = preview_band(r);
    EXPECT_EQ(b.title, "Ring");
    EXPECT_EQ(b.qty, "—");
    EXPECT_EQ(b.start, "9.95");
    EXPECT_EQ(b.bin, "—");
    EXPECT_EQ(b.variant, "21 (21st image in set)");
    r.qty = 3;
    r.variant_index = 12;
    b = preview_band(r);
    EXPECT_EQ(b.qty, "3");
    EXPECT_EQ(b.variant, "12 (12th image in set)");

    // Codes no mapping knows are listed as typed; list values read joined.
    r.codes = {"ZZ"};
    // A list is shown joined with commas and a number as plain text. Both lines are marked default
    // because this result holds no coded values.
    r.fixed_specs = {{"Colour", Record::array({"Red", "Blue"})}, {"Pieces", 2}};
    EXPECT_EQ(preview_details(r),
              "Applied codes:\n  ✓ [ZZ]\n\nItem specifics:\n    Colour: Red, Blue  (default)\n    Pieces: 2  (default)");
}
