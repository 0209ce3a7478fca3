// What an editor that opened a record a while ago saves over the record as
// stored now: only the fields it changed.

#include <gtest/gtest.h>

#include <vector>

#include "profiles/own_changes.h"
#include "support/print_qt.h"

using qv::Record;

// A field counts as the editor's when as_saved differs from as_opened; the rest comes from
// stored_now. With vat opened as 21 and saved as 6, the 6 wins even over a stored 9.
TEST(OwnChanges, OnlyTheFieldsTheEditorChangedGoOverTheStoredRecord) {
    struct Case {
        const char* name;
        const char* stored_now;
        const char* as_opened;
        const char* as_saved;
        const char* want;
    };
    // The last row goes beyond that rule: vat is 21 both as opened and as saved, yet it is written
    // because the stored record has none. So a field removed elsewhere comes back when an editor
    // that still holds it saves.
    const std::vector<Case> cases = {
        {"nothing changed keeps another window's edit", R"({"id":"a","location":"Gouda","vat":21})",
         R"({"id":"a","location":"Delft","vat":21})", R"({"id":"a","location":"Delft","vat":21})",
         R"({"id":"a","location":"Gouda","vat":21})"},
        {"the editor's own field goes over it", R"({"id":"a","location":"Gouda","vat":21})",
         R"({"id":"a","location":"Delft","vat":21})", R"({"id":"a","location":"Delft","vat":6})",
         R"({"id":"a","location":"Gouda","vat":6})"},
        {"both changed the same field: the editor saves last", R"({"id":"a","vat":9})", R"({"id":"a","vat":21})",
         R"({"id":"a","vat":6})", R"({"id":"a","vat":6})"},
        {"a field another window added stays", R"({"id":"a","postal":"2801"})", R"({"id":"a"})",
         R"({"id":"a","vat":6})", R"({"id":"a","postal":"2801","vat":6})"},
        {"a field the editor drops is dropped", R"({"id":"a","old":1,"vat":21})", R"({"id":"a","old":1,"vat":21})",
         R"({"id":"a","vat":21})", R"({"id":"a","vat":21})"},
        {"a field the stored record lacks is written", R"({"id":"a"})", R"({"id":"a","vat":21})",
         R"({"id":"a","vat":21})", R"({"id":"a","vat":21})"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // All three arguments are Records, so swapping two still compiles; the order is stored,
        // opened, saved. Swapping the last two would make the second row's vat 21 instead of 6.
        EXPECT_EQ(qv::logic::own_changes_over(Record::parse(k.stored_now), Record::parse(k.as_opened),
                                              Record::parse(k.as_saved)),
                  Record::parse(k.want));
    }
}
