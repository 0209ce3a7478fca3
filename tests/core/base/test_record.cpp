// The three ways a stored value is read as on or off: plain truth, a settings
// switch (only yes-words are on) and a flag (only no-words are off).

#include <gtest/gtest.h>

#include "base/record.h"

using namespace qv;

namespace {

struct TruthCase {
    Record value;
    bool truthy;
    bool switch_on;
    bool flag_set;
};

TEST(RecordTruth, PlainSwitchAndFlagReadings) {
    const TruthCase cases[] = {
        {true, true, true, true},
        {false, false, false, false},
        {Record(), false, false, false},
        {0, false, false, false},
        {0.0, false, false, false},
        {2, true, true, true},
        {-0.5, true, true, true},
        {"", false, false, false},
        {"  ", true, false, false},
        {"true", true, true, true},
        {" Yes ", true, true, true},
        {"ON", true, true, true},
        {"1", true, true, true},
        {"false", true, false, false},
        {"False ", true, false, false},
        {"0", true, false, false},
        {"no", true, false, false},
        {"off", true, false, true},
        {"maybe", true, false, true},
        {Record::array(), false, false, false},
        {Record::array({1}), true, false, true},
        {Record::object(), false, false, false},
        {Record{{"a", 1}}, true, false, true},
    };
    for (const TruthCase& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(is_truthy(c.value), c.truthy);
        EXPECT_EQ(is_truthy(&c.value), c.truthy);
        EXPECT_EQ(is_switch_on(c.value), c.switch_on);
        EXPECT_EQ(is_flag_set(c.value), c.flag_set);
    }
    EXPECT_FALSE(is_truthy(static_cast<const Record*>(nullptr)));
}

// put_text leaves a key that holds the text as it is (the very same string
// object), writes any other value over, and adds a missing key at the end.
TEST(RecordWrites, PutTextWritesOnlyWhatChanges) {
    Record r = Record::parse(R"({"a": "same", "b": 5, "c": "old"})");
    const std::string* kept = &r["a"].get_ref<const std::string&>();
    put_text(r, "a", "same");
    put_text(r, "b", "5");
    put_text(r, "c", "new");
    put_text(r, "d", "");
    EXPECT_EQ(&r["a"].get_ref<const std::string&>(), kept);
    EXPECT_EQ(r.dump(), R"({"a":"same","b":"5","c":"new","d":""})");
}

}  // namespace
