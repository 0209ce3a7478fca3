// Reading JSON from outside: the builder makes the record Record::parse
// makes (its members gathered and moved in once), and a reader with hooks
// leaves values out or stops where they say.

#include <gtest/gtest.h>

#include "base/json_reader.h"

using namespace qv;

TEST(JsonReader, BuildsWhatRecordParseBuilds) {
    const char* const texts[] = {
        R"({"items": [{"item_id": "1", "title": "Größe M \u00e9", "n": -12, "big": 18446744073709551615,
            "f": 1.5e3, "t": true, "x": null, "specs": {"Merk": "Zara", "Maat": ["S", "M"]}}], "page": 1})",
        R"({"b": 1, "a": {"x": [1, {"y": 2}]}, "b": 3, "c": {"d": {}, "d": {"e": 1}}})",  // a key given twice
        R"([[], {}, [[[]]], {"": ""}])",
        R"("text")",
        "42",
        "null",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const Record want = Record::parse(text);
        const Record got = parse_outside_json(text, kMaxFileDepth);
        EXPECT_EQ(got, want);
        EXPECT_EQ(got.dump(), want.dump()) << "the same order";
    }
    // Many members, each a record of many members: every one in its place.
    std::string many = "{";
    for (int i = 0; i < 300; ++i) {
        many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{";
        for (int j = 0; j < 40; ++j) many += (j ? ",\"f" : "\"f") + std::to_string(j) + "\":[" + std::to_string(i * j) + "]";
        many += "}";
    }
    many += "}";
    EXPECT_EQ(parse_outside_json(many, kMaxFileDepth).dump(), Record::parse(many).dump());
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
    const Record kept = parse_outside_json_with(
        R"({"a": 1, "cache": {"x": [1, 2, {"y": [3]}], "z": "w"}, "list": [1, 2], "b": {"cache": 7}})", kMaxFileDepth,
        hooks);
    EXPECT_EQ(kept, Record::parse(R"({"a": 1, "list": [1, 2], "b": {"cache": 7}})"))
        << "the member is left out whole, and only at the top";
    JsonRefusal why;
    EXPECT_TRUE(parse_outside_json_with(R"({"list": [1, 2, 3]})", kMaxFileDepth, hooks, &why).is_discarded());
    EXPECT_FALSE(why.too_deep);
    // Nesting past the limit is refused before anything is read, left out or not.
    const std::string deep = R"({"cache": )" + std::string(100, '[') + std::string(100, ']') + "}";
    EXPECT_TRUE(parse_outside_json_with(deep, kMaxAnswerDepth, hooks, &why).is_discarded());
    EXPECT_TRUE(why.too_deep);
}
