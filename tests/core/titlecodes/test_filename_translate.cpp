// File-name translations: plain-text keys, longest first, never re-scanned.

#include <gtest/gtest.h>

#include "titlecodes/filename_translate.h"

using namespace qv;
using namespace qv::utils;

TEST(Translations, Table) {
    struct Case {
        const char* name;
        Record table;
        const char* text;
        const char* want;
    };
    // In Vase_AE_A the key _AE is taken before _A, giving Vase + ae + a; with the shorter key
    // first it would be VaseaEa. A single pass turns ab into bc, whereas running the keys one
    // after the other would give cc.
    const Case cases[] = {
        {"longest key wins", {{"_A", "a"}, {"_AE", "ae"}}, "Vase_AE_A", "Vaseaea"},
        {"same with the keys in the other order", {{"_AE", "ae"}, {"_A", "a"}}, "Vase_AE_A", "Vaseaea"},
        {"case-sensitive", {{"oe", "ö"}}, "Oe oe", "Oe ö"},
        {"replaced text is not scanned again", {{"a", "b"}, {"b", "c"}}, "ab", "bc"},
        {"pattern characters are plain text", {{"a.b", "X"}, {"(", "["}, {"\\d", "D"}, {"$", "S"}},
         "a.b acb (1) \\d $", "X acb [1) D S"},
        {"value with back-references stays literal", {{"x", "\\0$&"}}, "axb", "a\\0$&b"},
        {"empty key ignored", {{"", "Z"}, {"a", "b"}}, "aa", "bb"},
        {"non-text values ignored, numbers kept", {{"a", nullptr}, {"b", Record::array()}, {"c", 7}}, "abc", "ab7"},
        {"empty table", Record::object(), "Vase_AE", "Vase_AE"},
        {"not an object", Record::array(), "Vase_AE", "Vase_AE"},
        {"empty text", {{"a", "b"}}, "", ""},
        {"beyond the basic plane", {{"\xF0\x9F\x8F\xBA", "vase"}}, "a\xF0\x9F\x8F\xBA", "avase"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The free function and a TranslationTable built beforehand must give the same text, so
        // each row runs through both; a change to one that misses the other fails here.
        EXPECT_EQ(apply_translations(QString::fromUtf8(c.text), c.table), QString::fromUtf8(c.want));
        EXPECT_EQ(TranslationTable(c.table).apply(QString::fromUtf8(c.text)), QString::fromUtf8(c.want));
    }
}
