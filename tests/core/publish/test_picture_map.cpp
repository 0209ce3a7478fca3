// From the pipeline's rows back to the bucket's items: pictures land on the
// item they were staged for, or on none.

#include <gtest/gtest.h>

#include "publish/picture_map.h"

namespace qv::publish {
namespace {

// The file name under "_first_image_basename" is what ties a row to a staged item; title and
// custom label serve only as fallbacks. "picture_urls" is created as an array before the loop, so
// a row built without urls still carries an empty list.
Record row(const char* first_file, const char* title, const char* custom_label, std::initializer_list<const char*> urls) {
    Record r = Record{{"title", title}, {"custom_label", custom_label}, {"picture_urls", Record::array()}};
    for (const char* u : urls) r["picture_urls"].push_back(u);
    r["_first_image_basename"] = first_file;
    return r;
}

// An empty sku leaves the field out altogether, so such an item has no code with which to claim a
// row by its custom label.
Record item(const char* key, const char* title, const char* sku = "") {
    Record it = Record{{"key", key}, {"clean_title", title}};
    if (*sku) it["sku"] = sku;
    return it;
}

// Copies the result into a std::map, which the case table can spell out in braces. Comparing whole
// maps also catches an entry for an item that should have received nothing.
std::map<QString, QStringList> as_map(const MappedPictures& m) {
    std::map<QString, QStringList> out;
    for (auto it = m.begin(); it != m.end(); ++it) out[it.key()] = it.value();
    return out;
}

// Builds a staging result in memory, without touching the disk. Each item gets one file, given
// both as its first file and as its whole file list.
StageResult staged(std::initializer_list<std::pair<const char*, const char*>> key_and_first_file) {
    StageResult s;
    for (const auto& [key, file] : key_and_first_file) s.items.push_back({key, "", file, {file}, {}});
    return s;
}

TEST(PictureMap, FirstStagedFileFindsTheRow) {
    // Item B's key holds a slash, so its staged name differs from the key.
    const Record rows = Record::array({row("A.jpg", "Lamp", "", {"https://p/a1", "https://p/a2"}),
                                       row("B_x.jpg", "Vase", "", {"https://p/b1"}),
                                       row("C.jpg", "Cup", "", {})});  // a row without pictures counts for nothing
    const Record items = Record::array({item("A", "Lamp"), item("B/x", "Vase"), item("C", "Cup")});
    const MappedPictures m = map_rows_to_items(rows, items, staged({{"A", "A.jpg"}, {"B/x", "B_x.jpg"}, {"C", "C.jpg"}}));
    EXPECT_EQ(m.value("A"), (QStringList{"https://p/a1", "https://p/a2"}));
    EXPECT_EQ(m.value("B/x"), QStringList{"https://p/b1"});
    // value() returns an empty list for a missing key too, so only contains() proves that C has no
    // entry at all.
    EXPECT_FALSE(m.contains("C"));
}

TEST(PictureMap, FallbackKeysOnlyWhenUnique) {
    struct Case {
        const char* name;
        Record rows;
        Record items;
        StageResult stage;
        std::map<QString, QStringList> expected;
    };
    // In the label case neither x.jpg nor "Composed title" matches the item, but label AB equals
    // its sku, so Lamp gets p/1. In the case of two items asking, L2 is not staged, yet its title
    // still counts against uniqueness and L1 gets nothing. In the last case A.jpg claims the row
    // for A first, so B stays without pictures although its title matches.
    const Case cases[] = {
        {"renamed file, unique title",
         Record::array({row("Lamp new.jpg", "Lamp", "", {"https://p/1"})}),
         Record::array({item("Lamp", "Lamp")}), staged({{"Lamp", "Lamp.jpg"}}),
         {{"Lamp", {"https://p/1"}}}},
        {"renamed file, unique code label",
         Record::array({row("x.jpg", "Composed title", "AB", {"https://p/1"})}),
         Record::array({item("Lamp", "Lamp", "AB")}), staged({{"Lamp", "Lamp.jpg"}}),
         {{"Lamp", {"https://p/1"}}}},
        {"two rows carry the title",
         Record::array({row("x.jpg", "Lamp", "", {"https://p/1"}), row("y.jpg", "Lamp", "", {"https://p/2"})}),
         Record::array({item("L1", "Lamp")}), staged({{"L1", "L1.jpg"}}),
         {}},
        {"two items ask for the title",
         Record::array({row("x.jpg", "Lamp", "", {"https://p/1"})}),
         Record::array({item("L1", "Lamp"), item("L2", "Lamp")}), staged({{"L1", "L1.jpg"}}),
         {}},
        {"an item that was not staged never takes pictures",
         Record::array({row("Local.jpg", "Local", "AB", {"https://p/local"})}),
         Record::array({item("Local", "Local x"), item("123456", "Online", "AB")}), staged({{"Local", "Local.jpg"}}),
         {{"Local", {"https://p/local"}}}},
        {"a row found by name is not given away by title",
         Record::array({row("A.jpg", "Same", "", {"https://p/a"})}),
         Record::array({item("A", "Lamp"), item("B", "Same")}), staged({{"A", "A.jpg"}, {"B", "B.jpg"}}),
         {{"A", {"https://p/a"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MappedPictures m = map_rows_to_items(c.rows, c.items, c.stage);
        EXPECT_EQ(as_map(m), c.expected);
    }
}

}  // namespace
}  // namespace qv::publish
