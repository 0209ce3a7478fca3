// JSON from outside the process: nesting refused before it is parsed (a text
// of 100 KB nested 50,000 deep ends the program otherwise), integers past 64
// bits kept as their digits, objects of many keys read in linear time; the
// program's own files indented only down to a depth; whole files read only
// when they are regular files within a limit; private folders.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <limits>

#include "base/json_file.h"
#include "base/local_file.h"

using namespace qv;

namespace {

// The depth is exactly the number of lists, each the only item of the one around it, so
// nested_lists(2) is [[]] and a depth of 0 gives an empty text.
std::string nested_lists(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }
// The innermost value is the number 1, not an empty object, so `depth` counts the objects alone:
// nested_objects(2) is {"a":{"a":1}}. A plain value adds no level, which is why 64 of these still
// pass a limit of 64.
std::string nested_objects(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "{\"a\":";
    s += "1";
    return s + std::string(depth, '}');
}

TEST(OutsideJson, RefusesNestingPastTheLimitBeforeParsing) {
    struct Case {
        const char* name;
        std::string text;
        bool too_deep;
    };
    const Case cases[] = {
        {"lists at the limit", nested_lists(64), false},
        {"lists one past", nested_lists(65), true},
        {"objects at the limit", nested_objects(64), false},
        {"objects one past", nested_objects(65), true},
        // 100,000 levels in 200 KB: a stack overflow for a recursive parse.
        {"lists 100,000 deep", nested_lists(100000), true},
        {"objects 100,000 deep", nested_objects(100000), true},
        {"unclosed 100,000 deep", std::string(100000, '['), true},
        {"brackets inside texts", "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", false},
        {"escaped backslash ends the text", "[\"\\\\\", " + nested_lists(63) + "]", false},
        {"escaped backslash then one past", "[\"\\\\\", " + nested_lists(64) + "]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonRefusal refusal;
        const Record v = parse_outside_json(c.text, kMaxAnswerDepth, &refusal);
        EXPECT_EQ(refusal.too_deep, c.too_deep);
        // This works in both directions: a text refused for its depth gives a discarded value, and
        // one within the limit must also parse to the end.
        EXPECT_EQ(v.is_discarded(), c.too_deep);
        if (c.too_deep) EXPECT_EQ(refusal.why, "nested deeper than 64 levels");
    }
    JsonRefusal refusal;
    // A text that is merely broken gives the same discarded value as one nested too deep, so the
    // caller has to look at `too_deep` and `why` to tell them apart. This one is two levels deep
    // and ends too early.
    EXPECT_TRUE(parse_outside_json("{\"a\": [1, 2", kMaxAnswerDepth, &refusal).is_discarded());
    EXPECT_FALSE(refusal.too_deep);
    EXPECT_NE(refusal.why.find("parse error"), std::string::npos) << refusal.why;
    EXPECT_TRUE(parse_outside_json("", kMaxAnswerDepth).is_discarded());
    EXPECT_TRUE(parse_outside_json("{} x", kMaxAnswerDepth).is_discarded()) << "trailing text";
}

TEST(OutsideJson, ReadsWhatRecordParseReads) {
    const char* texts[] = {
        R"({"b": 1, "a": [true, false, null, "x\u00e9\n"], "c": {"d": -2.5e3, "e": {}, "f": []}})",
        R"([1, -9223372036854775808, 18446744073709551615, 0.1, 1E2, "Größe"])",
        R"({"k": 1, "j": 2, "k": 3})",  // a repeated key keeps its place and its last value
        R"("text")",
        "42",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const Record got = parse_outside_json(t, kMaxFileDepth);
        const Record want = Record::parse(t);
        EXPECT_EQ(got, want);
        // Equal values are not enough here: a whole number and a fraction of the same size compare
        // equal, while the dump shows which of them was stored and in what order the keys stand.
        EXPECT_EQ(got.dump(), want.dump());
    }
}

TEST(OutsideJson, IntegersPastSixtyFourBitsKeepTheirDigits) {
    struct Case {
        const char* text;
        const char* shown;
        bool number;
    };
    // The edges are 2^64 - 1, the last integer kept as a number, and one past it, kept as a text
    // of its digits. Below zero the range ends at -2^63, so -9223372036854775809 becomes a text
    // too. 1.5e300 is far larger but stays a number, since it is written as a fraction and not as
    // an integer.
    const Case cases[] = {
        {"15678901234567890123", "15678901234567890123", true},  // past the signed range, an unsigned number
        {"18446744073709551615", "18446744073709551615", true},
        {"18446744073709551616", "18446744073709551616", false},
        {"123456789012345678901234567890", "123456789012345678901234567890", false},
        {"-9223372036854775809", "-9223372036854775809", false},
        {"4006381333931", "4006381333931", true},
        {"1.5e300", "1.5e+300", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Record r = parse_outside_json(std::string("{\"N\": ") + c.text + "}", kMaxAnswerDepth);
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(to_text(r["N"]), QString::fromLatin1(c.shown));
        EXPECT_EQ(r["N"].is_number(), c.number);
    }
    // The builder alone, as a reader that looks at the events on the way uses it.
    Record built;
    JsonBuilder builder(built);
    ASSERT_TRUE(Record::sax_parse(R"({"id": 123456789012345678901, "n": [1]})", &builder));
    // Checked before the builder is used again below. The long id has become a text inside the
    // object, while the short integer in the list beside it is still a number.
    EXPECT_EQ(built, Record({{"id", "123456789012345678901"}, {"n", {1}}}));
    // The parse only returns false; the reason has to be asked from the builder, which keeps it.
    EXPECT_FALSE(Record::sax_parse(R"({"id": )", &builder));
    EXPECT_NE(builder.error().find("parse error"), std::string::npos);
}

TEST(OutsideJson, AnObjectOfManyKeysReadsInLinearTime) {
    // Record::parse looks every key up in the keys before it: 200,000 keys
    // take minutes that way.
    constexpr int kKeys = 200000;
    std::string text = "{";
    for (int i = 0; i < kKeys; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    // Two keys come again at the end, one from near the start and one from the very end of the
    // run. Each must be found among all the keys so far, replace its value and add no new entry,
    // so the size stays at kKeys.
    text += ",\"k7\":\"again\",\"k199999\":\"last\"}";
    const Record r = parse_outside_json(text, kMaxFileDepth);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r.size(), static_cast<std::size_t>(kKeys));
    EXPECT_EQ(r["k7"], "again");
    EXPECT_EQ(r["k199999"], "last");
    EXPECT_EQ(r.begin().key(), "k0");
    // The repeated k7 still stands seven places after k0: the later value moved into the old
    // place, not the key to the end.
    EXPECT_EQ(std::next(r.begin(), 7).key(), "k7");
}

TEST(WholeNumbers, OutOfRangeIsRefusedNeverWrapped) {
    struct Case {
        Record value;
        std::optional<long long> whole;
    };
    // Fractions are cut toward zero, so -12.9 gives -12. The limit is the signed 64-bit range
    // whatever type holds the number: 9223372036854775807 fits although it is stored unsigned, and
    // 9.3e18 is just past it. Texts and booleans are not converted, even when they look like a
    // number.
    const Case cases[] = {
        {12, 12},
        {-12.9, -12},
        {1e3, 1000},
        {Record(std::numeric_limits<unsigned long long>::max()), std::nullopt},
        {Record(9223372036854775807ULL), 9223372036854775807LL},
        {9.3e18, std::nullopt},
        {-9.3e18, std::nullopt},
        {1e300, std::nullopt},
        {"12", std::nullopt},
        {true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(whole_part(c.value), c.whole);
    }
    // The range is judged after the fraction is cut: 2147483647.9 lies above the largest int but
    // still gives 2147483647, while 2147483648.0 is the first value refused.
    EXPECT_EQ(whole_int(2147483647.9), 2147483647);
    EXPECT_EQ(whole_int(2147483648.0), std::nullopt);
    EXPECT_EQ(whole_int(-2147483649.0), std::nullopt);
    EXPECT_EQ(whole_int(std::optional<double>(1e300)), std::nullopt);
    EXPECT_EQ(whole_int(std::optional<double>()), std::nullopt);
}

// The leaf is an object itself, so the result is depth + 1 objects deep. The tests below subtract
// from their limits for that reason. "n" follows "k" on each level, so there is still text to
// write after every inner object closes.
Record nested_value(int depth) {
    Record v = Record({{"leaf", "x"}});
    for (int i = 0; i < depth; ++i) v = Record({{"k", std::move(v)}, {"n", i}});
    return v;
}

TEST(JsonFileText, IndentsLikeRecordDumpDownToItsDepth) {
    // The last value is exactly kIndentedLevels objects deep, the deepest that must still come out
    // the same as a full dump.
    const Record shallow[] = {
        Record::parse(R"({"a": 1, "b": [1, {"c": []}, {}], "d": {"e": "Ü\n", "f": null}})"),
        Record::array(),
        Record::object(),
        Record("x"),
        nested_value(kIndentedLevels - 1),
    };
    for (const Record& v : shallow) EXPECT_EQ(json_file_text(v), v.dump(2)) << v.dump();

    // Nested 200 deep: each level past the indented ones costs its own text
    // only, not two blanks more on every line.
    const Record deep = Record({{"b", {1, 2}}, {"deep", nested_value(200)}, {"e", Record::object()}});
    const std::string text = json_file_text(deep);
    EXPECT_LT(text.size(), deep.dump().size() + 4000) << "indented all the way it takes " << deep.dump(2).size();
    EXPECT_EQ(Record::parse(text), deep);
    const std::string head = "{\n  \"b\": [\n    1,\n    2\n  ],\n  \"deep\": {\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // After the long one-line part the writer has to come back to the indent of the outer object,
    // so the member behind it is looked for at two blanks.
    EXPECT_NE(text.find("\n  \"e\": {}\n}"), std::string::npos) << text.substr(text.size() - 40);
    // Members of the last indented level stand 2 * kIndentedLevels blanks in, and what they hold
    // follows on the same line without blanks. The check below makes sure that no line starts
    // further in.
    EXPECT_NE(text.find("\n" + std::string(2 * kIndentedLevels, ' ') + "\"k\": {\"k\":{"), std::string::npos)
        << "the sixteenth level on one line";
    EXPECT_EQ(text.find("\n" + std::string(2 * kIndentedLevels + 1, ' ')), std::string::npos);
}

TEST(JsonFileText, AValueTooDeepToReadBackIsNotWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath("d.json");
    QString error;
    // nested_value(256) is 257 objects deep, one past the limit. The refusal must come before the
    // file is created, so nothing is left at `path`. The later value is 255 deep and has to
    // survive the way out and back.
    EXPECT_FALSE(write_json_file(path, nested_value(kMaxFileDepth), &error));
    EXPECT_TRUE(error.contains("nested deeper than 256 levels")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(write_json_file(path, nested_value(kMaxFileDepth - 2), &error));
    EXPECT_EQ(read_json_file(path, 1 << 20), nested_value(kMaxFileDepth - 2));
}

TEST(LocalFiles, OnlyRegularFilesWithinTheLimitAreRead) {
    QTemporaryDir dir;
    const QString fine = dir.filePath("fine.json"), fifo = dir.filePath("fifo.json"),
                  zero = dir.filePath("zero.json"), big = dir.filePath("big.json"), deep = dir.filePath("deep.json"),
                  folder = dir.filePath("folder.json");
    {
        // The block ends the life of these three files, which closes them and writes out what
        // QFile still buffers before the reads below.
        QFile f(fine);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"a": [1]})");
        QFile d(deep);
        ASSERT_TRUE(d.open(QIODevice::WriteOnly));
        d.write(QByteArray::fromStdString(nested_lists(100000)));
        QFile b(big);
        ASSERT_TRUE(b.open(QIODevice::WriteOnly));
        ASSERT_TRUE(b.resize(2 * 1024 * 1024 + 1));  // sparse: no disk is used
    }
    // Nobody writes to the FIFO: a plain open would wait for a writer forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Read to its end, /dev/zero fills memory until the program is killed.
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    ASSERT_TRUE(QDir().mkdir(folder));

    // `error` is what reading the bytes gives, `message` what reading them as JSON gives. They
    // part for the deep file: its 200,000 bytes are within the size limit and read well, but the
    // text is refused for its nesting.
    struct Case {
        QString path;
        std::error_code error;
        QString message;
    };
    const Case cases[] = {
        {fine, {}, ""},
        {fifo, FileRefusal::not_a_file, "fifo.json is not a regular file."},
        {zero, FileRefusal::not_a_file, "zero.json is not a regular file."},
        {folder, FileRefusal::not_a_file, "folder.json is not a regular file."},
        {big, FileRefusal::too_large, "big.json is larger than 2 MB."},
        {deep, {}, "deep.json is nested deeper than 256 levels."},
        {dir.filePath("missing.json"), std::make_error_code(std::errc::no_such_file_or_directory),
         "missing.json: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Filled beforehand so that a refused read is seen to empty the buffer and not leave old
        // bytes to be taken for the file's.
        QByteArray bytes = "left over";
        EXPECT_EQ(read_regular_file(c.path, 2 * 1024 * 1024, bytes), c.error);
        if (c.error) EXPECT_TRUE(bytes.isEmpty());
        QString why;
        // Starts as true so that a read which never sets it is noticed. Only a file that does not
        // exist may leave it true; one that is there but refused must not pass for an absent one.
        bool missing = true;
        const Record r = read_json_file(c.path, 2 * 1024 * 1024, &why, &missing);
        EXPECT_EQ(r.is_discarded(), !c.message.isEmpty());
        EXPECT_EQ(why, c.message);
        EXPECT_EQ(missing, c.error == std::errc::no_such_file_or_directory);
    }
    EXPECT_EQ(read_json_file(fine, 100), Record::parse(R"({"a": [1]})"));
}

TEST(LocalFiles, PrivateFoldersAreCreatedAndTightened) {
    QTemporaryDir dir;
    // A path that cannot be looked up gives 0, which never equals the 0700 expected below.
    auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    const QString fresh = dir.filePath("a/b/fresh");
    EXPECT_TRUE(ensure_private_dir(fresh));
    EXPECT_EQ(mode(fresh), 0700u);
    const QString loose = dir.filePath("loose");
    ASSERT_TRUE(QDir().mkdir(loose));
    // The mode mkdir gives depends on the umask, so it is set outright to make sure there is
    // access to take away.
    ASSERT_EQ(::chmod(QFile::encodeName(loose).constData(), 0755), 0);
    EXPECT_TRUE(ensure_private_dir(loose));
    EXPECT_EQ(mode(loose), 0700u);
    // A plain file already stands under this name, and the call must fail rather than report a
    // folder.
    QFile file(dir.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_FALSE(ensure_private_dir(file.fileName()));
}

}  // namespace

// The span of one member of a text's own object, found without parsing:
// exactly the value's bytes, or nothing when the text does not plainly hold
// the member whole within the nesting limit.
TEST(TopLevelMemberSpan, FindsTheValueOrNothing) {
    struct Case {
        const char* text;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {R"({"k": {"a": [1, 2]}, "b": 1})", R"({"a": [1, 2]})"},
        {R"({"b": "k", "k": [1, "]", {"x": "}"}]})", R"([1, "]", {"x": "}"}])"},
        {R"( { "a" : { "k" : 1 } , "k" : "v\"}" } )", R"("v\"}")"},
        {R"({"k": -12.5e3})", "-12.5e3"},
        {R"({"k": true, "z": 0})", "true"},
        {R"({"a": {"k": 1}})", std::nullopt},     // only deeper down
        {R"({"k\u0031": 1, "b": 2})", std::nullopt},
        {R"({"a": 1})", std::nullopt},
        {R"([{"k": 1}])", std::nullopt},          // no object at the top
        {R"({"k": [1, 2)", std::nullopt},         // not whole
        {R"({"k": "open)", std::nullopt},
        {R"({"k": })", std::nullopt},
        {R"({"a" 1, "k": 2})", std::nullopt},
        {R"({"k": [[[[1]]]]})", std::nullopt},    // deeper than the limit below
        {R"({"k": [[[1]]]})", "[[[1]]]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string_view text(c.text);
        // The outer object counts toward the limit of 4: {"k": [[[1]]]} is one object and three
        // lists and is found, while one more list makes five levels and gives nothing.
        const std::optional<TextSpan> span = top_level_member_span(text, "k", 4);
        ASSERT_EQ(span.has_value(), c.value.has_value());
        // `end` is one past the last byte of the value, so the difference is its length. For a
        // text the quotes belong to the span, and its escapes stay as they were written.
        if (span) EXPECT_EQ(std::string(text.substr(span->begin, span->end - span->begin)), *c.value);
    }
}
