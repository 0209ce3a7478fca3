// The JSON reader every large text of the program goes through: the same
// record Record::parse makes, and values left out or the reading stopped
// where a reader says so.

#include <gtest/gtest.h>

#include "base/json_reader.h"

using namespace qv;

TEST(JsonReader, ReadsWhatRecordParseReads) {
    const char* const texts[] = {
        R"({"items": [{"item_id": "1", "title": "Größe M \u00e9", "n": -12, "big": 18446744073709551615,
            "f": 1.5e3, "t": true, "x": null, "specs": {"Merk": "Zara", "Maat": ["S", "M"]}}], "page": 1})",
        R"({"b": 1, "a": 2, "b": 3})",  // a key given twice: its first place, its last value
        R"([[], {}, [[[]]], {"": ""}])",
        R"("text")",
        "42",
        "null",
        R"({"deep": {"deeper": {"deepest": [1, {"k": [true, false]}]}}})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const Record want = Record::parse(text);
        const Record got = read_json(text);
        EXPECT_EQ(got, want);
        EXPECT_EQ(got.dump(), want.dump()) << "the same order";
    }
    for (const char* broken : {"", "{", R"({"a": })", R"({"a": 1} x)", "[1,]", "{'a': 1}"}) {
        SCOPED_TRACE(broken);
        EXPECT_TRUE(read_json(broken).is_discarded());
    }
}

TEST(JsonReader, LeavesOutAndStopsWhereTheHooksSay) {
    struct Hooks {
        int entries = 0;
        JsonTake on_key(int depth, const std::string& key) const {
            return depth == 1 && key == "cache" ? JsonTake::Skip : JsonTake::Keep;
        }
        JsonTake on_entry(int depth) {
            if (depth == 2 && ++entries > 2) return JsonTake::Stop;
            return JsonTake::Keep;
        }
    } hooks;
    Record out;
    ASSERT_TRUE(HookedReader<Hooks>::read(
        R"({"a": 1, "cache": {"x": [1, 2, {"y": [3]}], "z": "w"}, "list": [1, 2], "b": {"cache": 7}})", out, hooks));
    EXPECT_EQ(out, Record::parse(R"({"a": 1, "list": [1, 2], "b": {"cache": 7}})"))
        << "the member is left out whole, and only at the top";
    EXPECT_FALSE(HookedReader<Hooks>::read(R"({"list": [1, 2, 3]})", out, hooks));
    EXPECT_TRUE(out.is_discarded());
}
