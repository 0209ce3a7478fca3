// Item specifics against a category's aspects: options, canonical values
// and the normalised map.

#include <gtest/gtest.h>

#include "manager/aspect_schema.h"

namespace qv::manager {
namespace {

TEST(AspectSchema, OptionsOfAnAspect) {
    const Record values = Record::array({"Blue", " blue ", {{"value", "Red"}}, {{"localizedValue", "Green"}},
                                         {{"text", " "}}, 12, Record()});
    EXPECT_EQ(_extract_aspect_options(values), (QStringList{"Blue", "Red", "Green", "12"}));
    EXPECT_TRUE(_extract_aspect_options("Blue").isEmpty());
}

TEST(AspectSchema, CanonicalValue) {
    const Record suggestions = Record{{"name", "Colour"}, {"values", {"Black & White", "Blue"}}};
    Record strict = suggestions;
    strict["mode"] = "SELECTION_ONLY";
    Record flagged = suggestions;
    flagged["selection_only"] = true;
    struct Case {
        Record value;
        const Record* aspect;
        const char* canonical;
    };
    const Record free = Record{{"name", "Brand"}};
    const Case cases[] = {
        {"black and white", &suggestions, "Black & White"},
        {"BLUE", &suggestions, "Blue"},
        {" blue ", &strict, "Blue"},
        {"Navy", &strict, ""},
        {"Navy", &flagged, ""},
        // Suggested values only: the seller's own value stays.
        {"Navy", &suggestions, "Navy"},
        {"navy ", &free, "navy"},
        {"  ", &suggestions, ""},
        {Record(), &free, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump() + " " + c.aspect->dump());
        EXPECT_EQ(_canonicalize_specific_value(c.value, *c.aspect), QString::fromUtf8(c.canonical));
    }
}

TEST(AspectSchema, NormalisingAMap) {
    const Record specifics = Record{{"Brand", "Nike"}, {"c:colour", "blue"}, {"Size", "  "}, {"C:Foo", "bar"}};
    const Record aspects = Record::array({{{"name", "Brand"}},
                                          {{"name", "Colour"}, {"values", {"Blue", "Red"}}, {"mode", "selection_only"}}});
    EXPECT_EQ(_normalize_specifics_against_aspects(specifics, aspects),
              (Record{{"C:Brand", "Nike"}, {"C:Colour", "Blue"}}));
    EXPECT_EQ(_normalize_specifics_against_aspects(specifics, aspects, true),
              (Record{{"C:Brand", "Nike"}, {"C:Colour", "Blue"}, {"C:Foo", "bar"}}));
    EXPECT_EQ(_normalize_specifics_against_aspects(specifics, Record::array()), Record::object());
    EXPECT_EQ(_normalize_specifics_against_aspects(specifics, Record::array(), false, true),
              (Record{{"C:Brand", "Nike"}, {"c:colour", "blue"}, {"C:Foo", "bar"}}));
    // A value outside a selection-only aspect drops its entry.
    EXPECT_EQ(_normalize_specifics_against_aspects(Record{{"Colour", "Navy"}}, aspects), Record::object());
    EXPECT_EQ(_normalize_specifics_against_aspects("Brand", aspects), Record::object());
}

}  // namespace
}  // namespace qv::manager
