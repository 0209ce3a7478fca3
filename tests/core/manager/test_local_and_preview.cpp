// The folder tab's groups and manual merges, the preview's picture list and
// photo edits, the preview card's texts and chips, and the rules of the
// builder and bucket panels.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>

#include "base/url_cache.h"
#include "manager/builder_rules.h"
#include "manager/local_groups.h"
#include "manager/preview_card_texts.h"
#include "manager/preview_model.h"
#include "support/print_qt.h"
#include "titlecodes/local_names.h"

using namespace qv;
using namespace qv::manager;

namespace {

// A folder of small real pictures (and other files) named as a seller names them.
struct PhotoDir {
    // The folder is deleted when the PhotoDir goes out of scope, so paths from make() are good
    // only while it lives; declare it in the test that uses them.
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    // Writes one file under the given name and returns its full path. With picture set to false
    // the name stays as asked but the bytes are plain text, which lets a test tell a check of the
    // name from a check of the contents.
    QString make(const QString& name, bool picture = true) const {
        const QString path = dir.path() + "/" + name;
        if (picture) {
            QImage img(8, 6, QImage::Format_RGB32);
            img.fill(Qt::darkCyan);
            // The format is given outright, so the suffix has no say: "Vase.jpg" holds PNG data
            // here. Code under test that insisted on contents matching the suffix would refuse
            // these files.
            img.save(path, "PNG");
        } else {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("not a picture");
        }
        return path;
    }
    // The paths come back in the order of the names, so a test may address them by position, as
    // with all[0] for "A.jpg".
    QStringList make_all(const QStringList& names) const {
        QStringList out;
        for (const QString& n : names) out << make(n);
        return out;
    }
};

// Group key -> number of photos, in row order.
QList<QPair<QString, int>> shape(const logic::LocalGroups& groups) {
    // Photo paths are left out because the temporary folder has another name on each run; key,
    // count and row order are enough to compare.
    QList<QPair<QString, int>> out;
    for (const auto& g : groups) out.append({g.first, int(g.second.size())});
    return out;
}

// Drops the folder part, so that expected lists can be written as plain file names.
QStringList names(const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths) out << QFileInfo(p).fileName();
    return out;
}

// The bare-price switch is process-wide: set for one test, put back after.
struct BarePrice {
    // The old state is read in the initialiser, before the body sets the new one; the other way
    // round, the destructor would put back the test's own value.
    explicit BarePrice(bool on) : was(logic::_parse_title_price_enabled()) { logic::_set_parse_title_price_enabled(on); }
    // Runs on every way out of the scope, also when an ASSERT leaves the test early, so that the
    // next test does not inherit the switch.
    ~BarePrice() { logic::_set_parse_title_price_enabled(was); }
    bool was;
};

}  // namespace

// ---- groups --------------------------------------------------------------------------------

TEST(LocalGroups, PhotosGroupByTheirFileNames) {
    struct Case {
        QStringList files;
        QList<QPair<QString, int>> groups;
    };
    // A letter after a digit is a photo mark even without a base photo: "Vase 2a" and "Vase 2b"
    // make "Vase 2". A letter straight after a word counts as one only when the base name is
    // present: "Vasea" alone stays "Vasea", but beside "Vase.jpg" it joins "Vase". A doubled
    // suffix such as ".jpg.jpg" is dropped as a whole.
    const Case cases[] = {
        {{"Vase.jpg", "Vase.jpg.jpg"}, {{"Vase", 2}}},
        {{"Vase 2a.jpg", "Vase 2b.jpg"}, {{"Vase 2", 2}}},
        {{"Vasea.jpg"}, {{"Vasea", 1}}},
        {{"Vasea.jpg", "Vase.jpg"}, {{"Vase", 2}}},
        {{"Blue vase [E]G395.jpg", "Red bowl.png", "Blue vase [E]G395.jpg.jpg"}, {{"Blue vase [E]G395", 2}, {"Red bowl", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.join(", ").toStdString());
        // Folder and model are made anew for each case, since a file left from an earlier one
        // could change the groups, as "Vase.jpg" does for "Vasea.jpg".
        PhotoDir dir;
        LocalGroupsModel model;
        EXPECT_EQ(model.append(dir.make_all(c.files)), c.files.size());
        // Order counts in this comparison. In the last case the photos come as blue, red, blue,
        // and the blue group stands first with both of its photos.
        EXPECT_EQ(shape(model.rebuild()), c.groups);
    }
}

TEST(LocalGroups, OnlyNewPictureFilesAreAdded) {
    PhotoDir dir;
    LocalGroupsModel model;
    const QString vase = dir.make("Vase.jpg");
    const QString notes = dir.make("notes.txt", false);
    // The picture suffix stands inside the name but not at its end, so this must count as a text
    // file.
    const QString renamed = dir.make("notes.jpg.txt", false);
    EXPECT_EQ(model.append({vase, vase}), 1) << "a path added twice stands once";
    // Each path fails for its own reason: already held, a text file, a picture suffix that is not
    // the last one, an empty path, a missing file, and a folder.
    EXPECT_EQ(model.append({vase, notes, renamed, "", dir.path() + "/gone.jpg", dir.path()}), 0);
    // A relative path is held absolute, and then matches the absolute one.
    const QString here = QDir::currentPath();
    // The working folder belongs to the whole process, so it is changed just for the relative
    // paths and put back below before the next test can notice.
    QDir::setCurrent(dir.path());
    EXPECT_EQ(model.append({"Vase.jpg"}), 0);
    EXPECT_EQ(model.append({"Dish.png"}), 0) << "no such file";
    dir.make("Dish.png");
    // The same call returned 0 two lines up. A refused path is not remembered as bad, so it is
    // taken once the file exists.
    EXPECT_EQ(model.append({"Dish.png"}), 1);
    QDir::setCurrent(here);
    // The files stand in the order they were added, and "Dish.png" is held with its folder
    // although it was given without one.
    EXPECT_EQ(model.files(), (QStringList{vase, dir.path() + "/Dish.png"}));
}

TEST(LocalGroups, TitleCodingDecidesTitlePriceAndQuantity) {
    struct Case {
        const char* key;
        bool coding;
        const char* title;
        int qty;
        const char* price_cell;
    };
    // With coding on, "395x2" is read as price 3.95 and quantity 2, and "[VE3] n395" leaves the
    // title with its price taken out. The 12 of "Mug" is not read as a price and stays in the
    // title. With coding off, the text stands as it is, with quantity 1 and no price.
    const Case cases[] = {
        {"Dolphin 395x2", false, "Dolphin 395x2", 1, ""},
        {"Dolphin 395x2", true, "Dolphin", 2, "3.95"},
        {"Dolphin 195", true, "Dolphin", 1, "1.95"},
        {"Ring [VE3] n395", true, "Ring", 1, "3.95"},
        {"Ring [VE3] n395", false, "Ring [VE3] n395", 1, ""},
        {"  Mug   12 ", true, "Mug 12", 1, ""},
    };
    BarePrice on(true);  // the window keeps the switch equal to title coding
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.coding ? " (on)" : " (off)"));
        // The bare-price switch stays on for the cases without coding too, so these show that the
        // last argument alone keeps "395x2" in the title.
        const Record row = make_local_row(c.key, {"/p/a.jpg", "/p/b.jpg"}, c.coding);
        EXPECT_EQ(row["source"], "local");
        // The key keeps its text exactly, blanks included, while the title is tidied: "  Mug   12
        // " stays the key of a row titled "Mug 12". Code that looks a row up must use the key and
        // not the title.
        EXPECT_EQ(row["key"], c.key);
        EXPECT_EQ(row["clean_title"], c.title);
        EXPECT_EQ(row["a1"], c.title);
        EXPECT_EQ(row["a2"], "");
        EXPECT_EQ(row["qty"], c.qty);
        // The price is compared as the table would show it, with two decimals; a row without a
        // price gives an empty cell.
        EXPECT_EQ(price_cell(row["price"]), c.price_cell);
        EXPECT_EQ(row["images"], Record::array({"/p/a.jpg", "/p/b.jpg"}));
        EXPECT_EQ(row["images_url"], Record::array());
    }
}

TEST(LocalGroups, RowCellsAndBasePhoto) {
    EXPECT_EQ(photos_cell(1), "1 photo");
    EXPECT_EQ(photos_cell(3), "3 photos");
    EXPECT_EQ(price_cell(12.5), "12.50");
    EXPECT_EQ(price_cell(nullptr), "");
    // The thumbnail shows the photo named like the group, even when another sorts first.
    EXPECT_EQ(base_photo("Vase 2", {"/a/Vase 2a.jpg", "/a/Vase 2.jpg"}), "/a/Vase 2.jpg");
    // Neither photo is named exactly "Vase 2", so the first of the list is taken.
    EXPECT_EQ(base_photo("Vase 2", {"/a/Vase 2a.jpg", "/a/Vase 2b.jpg"}), "/a/Vase 2a.jpg");
}

TEST(LocalGroups, CombineKeepsTheFirstRowsTitleAndPhotosFirst) {
    PhotoDir dir;
    LocalGroupsModel model;
    // "Another.jpg" begins with the same letter as "A.jpg" but must stay a row of its own: names
    // are not joined just because one starts with the other.
    model.append(dir.make_all({"A.jpg", "Another.jpg", "B.jpg", "C.jpg", "D.jpg"}));
    const auto groups = model.rebuild();
    ASSERT_EQ(shape(groups), (QList<QPair<QString, int>>{{"A", 1}, {"Another", 1}, {"B", 1}, {"C", 1}, {"D", 1}}));
    // Reads model.groups() anew at each call, so it gives the photos as of the latest rebuild, and
    // an empty list for a key that has no row.
    auto photos = [&](const QString& key) {
        for (const auto& g : model.groups())
            if (g.first == key) return g.second;
        return QStringList();
    };
    // The first two arguments are the row that keeps its title and that row's photos; the list
    // names the rows to combine. The target may stand in that list itself, as "A" does here, and
    // is not counted twice. The result is the key the rows now point at.
    const auto root = model.merge_bulk("A", photos("A"), {{"A", photos("A")}, {"B", photos("B")}, {"C", photos("C")}});
    ASSERT_EQ(root, QString("A"));
    // The merge reaches the rows through this rebuild, and the lookups of "A" below depend on it.
    // B and C lose their own rows, and the untouched ones keep their order.
    EXPECT_EQ(shape(model.rebuild()), (QList<QPair<QString, int>>{{"A", 3}, {"Another", 1}, {"D", 1}}));
    EXPECT_EQ(names(photos("A")), (QStringList{"A.jpg", "B.jpg", "C.jpg"}));
    EXPECT_EQ(model.manual_roots(), QSet<QString>{"A"});
    EXPECT_TRUE(model.can_extract("A"));
    // "D" is an automatic group with nothing merged into it, so there is nothing to take apart.
    EXPECT_FALSE(model.can_extract("D"));

    // Merging a row into a group it already belongs to changes nothing.
    const auto before = model.merge_targets();
    // Nothing is left to merge once the target itself is set aside, so the result is empty and no
    // pointer from "A" to itself is written; such a pointer would be a cycle.
    EXPECT_FALSE(model.merge_bulk("A", photos("A"), {{"A", photos("A")}}));
    // An empty target key is refused, or "D" would point at a row that cannot exist.
    EXPECT_FALSE(model.merge_bulk("", {}, {{"D", photos("D")}}));
    EXPECT_EQ(model.merge_targets(), before);
}

// Rows chosen for an action are found again by their photos in the groups
// as they stand when it lands (the table gives rows new ids on every
// rebuild): in the group holding a photo of theirs still listed, once per
// group, and named when none of their photos is listed any more.
TEST(LocalGroups, ChosenRowsAreFoundByTheirPhotos) {
    const std::vector<ChosenLocalRow> chosen = {
        {{"/p/a1.jpg", "/p/a2.jpg"}, "Amber bowl"}, {{"/p/b.jpg"}, "Brass lamp"}, {{"/p/c.jpg"}, "Cobalt jug"}};
    struct Case {
        const char* name;
        logic::LocalGroups now;
        QStringList keys;  // the groups found, in the order chosen
        QStringList gone;
    };
    // The second case lists C2 first, yet the answer is A2, B2, C2, because the order follows the
    // choice and not the table. Where the photos of two chosen rows now share group "A", it is
    // returned once, so an action would not run on it twice.
    const Case cases[] = {
        {"as at the press", {{"A", {"/p/a1.jpg", "/p/a2.jpg"}}, {"B", {"/p/b.jpg"}}, {"C", {"/p/c.jpg"}}},
         {"A", "B", "C"}, {}},
        {"rows reordered under other keys", {{"C2", {"/p/c.jpg"}}, {"A2", {"/p/a2.jpg", "/p/a1.jpg"}}, {"B2", {"/p/b.jpg"}}},
         {"A2", "B2", "C2"}, {}},
        {"a row's first photo removed", {{"A", {"/p/a2.jpg"}}, {"B", {"/p/b.jpg"}}, {"C", {"/p/c.jpg"}}},
         {"A", "B", "C"}, {}},
        {"two rows in one group now", {{"A", {"/p/a1.jpg", "/p/a2.jpg", "/p/b.jpg"}}, {"C", {"/p/c.jpg"}}},
         {"A", "C"}, {}},
        {"a row's photos removed", {{"A", {"/p/a1.jpg", "/p/a2.jpg"}}, {"C", {"/p/c.jpg"}}}, {"A", "C"}, {"Brass lamp"}},
        {"the list emptied", {}, {}, {"Amber bowl", "Brass lamp", "Cobalt jug"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the groups as they are now and the rows as they were chosen; keys are not part of
        // a chosen row, as they may have changed in between.
        const ChosenLocalNow now = chosen_rows_now(c.now, chosen);
        QStringList keys;
        for (const auto& g : now.groups) keys << g.first;
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(now.gone, c.gone);
    }
    // With no rows gone the text is empty, so there is nothing to show.
    EXPECT_EQ(gone_local_rows_notice("Combining", {}), "");
    EXPECT_EQ(gone_local_rows_notice("Combining", {"Brass lamp"}),
              "Combining was not applied to \"Brass lamp\": its photos left the list meanwhile.");
    // Up to three titles are spelled out and the rest counted: of four rows, three are named and 4
    // - 3 = 1 is "more".
    EXPECT_EQ(gone_local_rows_notice("Combining", {"A", "B", "C", "D"}),
              "Combining was not applied to 4 rows whose photos left the list meanwhile: \"A\", \"B\", \"C\" and 1 more.");
}

TEST(LocalGroups, ChainedMergesPointAtTheRootAndUndoRestoresEveryRow) {
    PhotoDir dir;
    LocalGroupsModel model;
    model.append(dir.make_all({"A.jpg", "B.jpg", "C.jpg"}));
    model.rebuild();
    auto photos = [&](const QString& key) {
        for (const auto& g : model.groups())
            if (g.first == key) return g.second;
        return QStringList();
    };
    ASSERT_TRUE(model.merge_bulk("B", photos("B"), {{"A", photos("A")}}));
    // Without this rebuild photos("B") would still be "B.jpg" alone, and the second merge would be
    // handed too few photos.
    model.rebuild();
    // The target's photos lead even though "A.jpg" was added to the model first, so the order of
    // the merge wins over the order of the files.
    EXPECT_EQ(names(photos("B")), (QStringList{"B.jpg", "A.jpg"}));
    ASSERT_TRUE(model.merge_bulk("C", photos("C"), {{"B", photos("B")}}));
    // "A" pointed at "B" until "B" itself went into "C". Its pointer is moved on to "C", so that a
    // key leads to its root in one step and not through a row that is gone.
    EXPECT_EQ(model.merge_targets(), (MergeTargets{{"A", "C"}, {"B", "C"}}));
    model.rebuild();
    EXPECT_EQ(shape(model.groups()), (QList<QPair<QString, int>>{{"C", 3}}));
    EXPECT_EQ(names(photos("C")), (QStringList{"C.jpg", "B.jpg", "A.jpg"}));
    EXPECT_TRUE(model.can_extract("C"));

    QStringList back = model.extract("C");
    // The order of the returned keys is not part of what is tested, so they are sorted before the
    // comparison.
    std::sort(back.begin(), back.end());
    // The keys that had been merged in are returned; the root "C" is not among them, as its row
    // stays.
    EXPECT_EQ(back, (QStringList{"A", "B"}));
    EXPECT_TRUE(model.merge_targets().isEmpty());
    // The photo order saved for the combined row must go along with the pointers, or "C" would
    // keep an order naming photos that are no longer its own.
    EXPECT_TRUE(model.group_orders().isEmpty());
    EXPECT_EQ(shape(model.rebuild()), (QList<QPair<QString, int>>{{"A", 1}, {"B", 1}, {"C", 1}}));
    EXPECT_TRUE(model.extract("C").isEmpty()) << "nothing left to undo";
}

TEST(LocalGroups, RemovedPhotosTakeTheirMergesWith) {
    PhotoDir dir;
    LocalGroupsModel model;
    const QStringList all = dir.make_all({"A.jpg", "B.jpg", "C.jpg"});
    model.append(all);
    model.rebuild();
    ASSERT_TRUE(model.merge_bulk("A", {all[0]}, {{"B", {all[1]}}}));
    model.rebuild();
    // Delete the combined row: its photos leave, and the rebuild prunes the pointer and order.
    EXPECT_EQ(model.remove({all[0], all[1], "/not/held.jpg"}), 2);
    model.rebuild();
    // These checks come after the rebuild on purpose, since the rebuild does the pruning. A
    // pointer that survived would silently combine A and B as soon as their photos were added
    // again.
    EXPECT_TRUE(model.merge_targets().isEmpty());
    EXPECT_TRUE(model.group_orders().isEmpty());
    EXPECT_TRUE(model.manual_roots().isEmpty());
    // The same photos added again stand in their automatic groups.
    model.append({all[0], all[1]});
    // "C" never left the list and so stands first; A and B were added behind it. Row order follows
    // the file list and not the alphabet.
    EXPECT_EQ(shape(model.rebuild()), (QList<QPair<QString, int>>{{"C", 1}, {"A", 1}, {"B", 1}}));
    model.clear();
    EXPECT_TRUE(model.files().isEmpty());
    EXPECT_TRUE(model.rebuild().isEmpty());
}

TEST(LocalGroups, RootsStopAtCyclesAndPruneVanishedTargets) {
    PhotoDir dir;
    LocalGroupsModel model;
    model.append(dir.make_all({"A.jpg", "B.jpg"}));
    model.rebuild();
    // The photo lists are empty, yet the pointer from "A" to "B" is still written: the merge
    // depends on the keys.
    ASSERT_TRUE(model.merge_bulk("B", {}, {{"A", {}}}));
    // Blanks around the key are dropped before the lookup. A key without a pointer, such as "Z"
    // below, is its own root, whether or not a group of that name exists.
    EXPECT_EQ(model.resolve(" A "), "B");
    EXPECT_EQ(model.resolve(""), "");
    EXPECT_EQ(model.resolve("Z"), "Z");
    // A pointer at a key that no longer exists is dropped on the way.
    EXPECT_EQ(model.resolve_pruning("A", {"A"}), "A");
    // The second argument above lists the keys that exist. "B" is not among them, so "A" becomes
    // its own root again and the pointer is erased from the model, not merely passed over.
    EXPECT_TRUE(model.merge_targets().isEmpty());
}

// ---- the preview's pictures --------------------------------------------------------------------

TEST(PreviewPictures, LocalPhotosThenAddressesWithoutTheirCopies) {
    // No such folder is needed on disk: whether a copy can be used is answered by the function
    // passed in.
    const QString root = "/c";
    // Gives the path a downloaded address would have in the cache. The file name follows from the
    // address alone, and that is the link by which a photo is recognised as the copy of an
    // address.
    const auto copy = [&](const char* url) { return root + "/" + _url_cache_basename(url); };
    // The lists are untidy on purpose: " /p/b.jpg " is trimmed, the empty path is dropped, and
    // "/p/./b.jpg" is the same file once more, so three of the four entries come down to one
    // photo.
    const Record item = {{"images", {to_std(copy("https://i/1.jpg")), " /p/b.jpg ", "", "/p/./b.jpg"}},
                         {"images_url", {"https://i/1.jpg", "https://i/2.jpg", " ", "https://i/3.svg", "https://i/2.jpg"}}};
    // The copy of 1.jpg is among the photos; 2.jpg's copy is in the cache; 3.svg is not downloaded.
    const auto usable = [&](const QString& path) {
        return path == copy("https://i/1.jpg") || path == copy("https://i/2.jpg");
    };
    const auto list = preview_picture_list(item, root, usable);
    const std::vector<PreviewEntry> want{{copy("https://i/1.jpg"), "", false},
                                         {"/p/b.jpg", "", false},
                                         {copy("https://i/2.jpg"), "https://i/2.jpg", true},
                                         {"", "https://i/3.svg", true}};
    EXPECT_EQ(list, want);
    // Nothing but the entry without a file is waiting here, as 2.jpg can already be shown from its
    // cached copy.
    EXPECT_EQ(pending_addresses(list), QStringList{"https://i/3.svg"});
    // Unlike the list above, this one names 2.jpg as well: its copy lies in the cache but is not
    // yet among the item's photos. It goes by the item and the cache path, and is given no check
    // for usable files.
    EXPECT_EQ(pending_picture_addresses(item, root), (QStringList{"https://i/2.jpg", "https://i/3.svg"}));
    // Two photos and two addresses; 1.jpg counts once although it stands in both lists.
    EXPECT_EQ(item_pictures(item, root).size(), 4u) << "no picture twice";
    EXPECT_TRUE(preview_picture_list(Record::object(), root, usable).empty());
}

// A downloaded copy that is no longer in the cache (another copy of the
// program trimmed it, the folder was emptied) stands for its address again:
// in its place in the preview, which downloads it again, and in the item's
// pictures once it leaves the photos, so that neither a fetch nor a row
// loses it. Files that are no copy of the item's addresses stay as they are.
TEST(PreviewPictures, ACopyTheCacheLostStandsForItsAddressAgain) {
    const QString root = "/c";
    const auto copy = [&](const char* url) { return root + "/" + _url_cache_basename(url); };
    Record item = {{"images",
                    {to_std(copy("https://i/1.jpg")), "/p/own.jpg", to_std(copy("https://i/2.jpg")),
                     to_std(copy("https://i/gone.jpg")), to_std(copy("https://i/5.jpg"))}},
                   {"images_url", {"http://I/1.jpg", "https://i/2.jpg", "https://i/3.jpg", "https://i/5.jpg"}}};
    // Only the copies of 2.jpg and 5.jpg are in the cache; the seller's own photo is not there either.
    const auto usable = [&](const QString& path) {
        // "/p/own.jpg" is reported as not usable either, so the test shows that a missing file
        // alone is not enough to be dropped; it must also be the copy of one of the item's
        // addresses.
        return path == copy("https://i/2.jpg") || path == copy("https://i/5.jpg");
    };
    EXPECT_EQ(lost_cache_copies(item, root, usable), QStringList{copy("https://i/1.jpg")})
        << "the copy of an address written in another form counts; a file of no address of the item does not";
    const std::vector<PreviewEntry> shown{{"", "http://I/1.jpg", true},
                                          {"/p/own.jpg", "", false},
                                          {copy("https://i/2.jpg"), "", false},
                                          {copy("https://i/gone.jpg"), "", false},
                                          {copy("https://i/5.jpg"), "", false},
                                          {"", "https://i/3.jpg", true}};
    // The lost copy of 1.jpg is replaced at the front, where the photo stood, while 3.jpg, which
    // was never among the photos, comes after them.
    EXPECT_EQ(preview_picture_list(item, root, usable), shown);
    EXPECT_EQ(pending_addresses(preview_picture_list(item, root, usable)),
              (QStringList{"http://I/1.jpg", "https://i/3.jpg"}));

    // Changes the item itself: the lost path leaves the photos and the address stays, and the
    // result is the number of paths taken out.
    EXPECT_EQ(fall_back_to_addresses(item, root, usable), 1);
    EXPECT_EQ(item_photos(item), (QStringList{"/p/own.jpg", copy("https://i/2.jpg"), copy("https://i/gone.jpg"),
                                              copy("https://i/5.jpg")}));
    // With its copy out of the photos, 1.jpg counts as a picture still to fetch. Before that its
    // path still stood for it, and a fetch would have passed it by.
    EXPECT_EQ(pending_picture_addresses(item, root), (QStringList{"http://I/1.jpg", "https://i/3.jpg"}));
    EXPECT_EQ(fall_back_to_addresses(item, root, usable), 0) << "nothing left to fall back";

    // Without addresses nothing is lost: there is nothing to stand for it.
    Record own = {{"images", {to_std(copy("https://i/1.jpg"))}}};
    EXPECT_EQ(fall_back_to_addresses(own, root, usable), 0);
    EXPECT_EQ(item_photos(own).size(), 1);
}

TEST(PreviewPictures, PlaceholderForWhatCannotBeDrawn) {
    struct Case {
        PreviewEntry entry;
        bool failed;
        const char* text;
    };
    // The SVG text wins over the others: it is told from the address in any letter case, also by a
    // last part "svg" before trailing slashes. Next, an entry with a file that cannot be drawn is
    // "unavailable". Without a file, the failed flag decides between "failed" and "Loading". With
    // neither file nor address the hint about double-clicking is left out, as there is nothing to
    // open.
    const Case cases[] = {
        {{"/c/x.jpg", "https://i/logo.SVG", true}, false, "SVG image (no preview)\nDouble-click thumb to open in browser"},
        {{"/c/x.jpg", "https://i/render/svg//", true}, false, "SVG image (no preview)\nDouble-click thumb to open in browser"},
        {{"/c/x.jpg", "https://i/x.jpg", true}, false, "Preview unavailable\nDouble-click thumb to open in browser"},
        {{"/p/broken.jpg", "", false}, false, "Preview unavailable\nDouble-click thumb to open in browser"},
        {{"", "https://i/x.jpg", true}, true, "Image failed to load\nDouble-click thumb to open in browser"},
        {{"", "https://i/x.jpg", true}, false, "Loading image..."},
        {{"", "", false}, false, "Preview unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.url.toStdString());
        EXPECT_EQ(preview_placeholder(&c.entry, c.failed), c.text);
    }
    // A null entry is allowed and gives the same text as an entry that has neither file nor
    // address.
    EXPECT_EQ(preview_placeholder(nullptr, false), "Preview unavailable");
}

TEST(PreviewPictures, IndexReorderAndRemove) {
    // An index past the end falls on the last picture, 5 of 3 becoming 2. An empty list gives 0
    // and not -1, so a caller must still check that there is a picture before using the result.
    EXPECT_EQ(clamp_preview_index(5, 3), 2);
    EXPECT_EQ(clamp_preview_index(1, 3), 1);
    EXPECT_EQ(clamp_preview_index(4, 0), 0);

    // The strip counts the photos first and the addresses after them: 0 to 2 are the photos and 3
    // is the remote picture.
    Record item = {{"images", {"1.jpg", "2.jpg", "3.jpg"}}, {"images_url", {"https://i/r.jpg"}}};
    // The photo is taken out and put in at the new place, and those between move along: 1, 2, 3
    // becomes 3, 1, 2. Swapping the two would give 3, 2, 1.
    EXPECT_TRUE(move_item_photo(item, 2, 0)) << "the third dragged onto the first";
    EXPECT_EQ(item_photos(item), (QStringList{"3.jpg", "1.jpg", "2.jpg"}));
    EXPECT_TRUE(move_item_photo(item, 0, 2));
    EXPECT_EQ(item_photos(item), (QStringList{"1.jpg", "2.jpg", "3.jpg"}));
    EXPECT_FALSE(move_item_photo(item, 1, 1));
    EXPECT_FALSE(move_item_photo(item, 3, 0)) << "a remote picture never moves";
    EXPECT_FALSE(move_item_photo(item, 0, 3)) << "nor does a photo onto a remote one";

    // The strip has four pictures, so 4 is one past the last. An empty result tells this apart
    // from 0, which is a valid index to show next.
    EXPECT_EQ(remove_item_picture(item, 4, "/c"), std::nullopt) << "no picture there";
    // The result is the index to show afterwards. It stays at 2, where the remote picture has
    // moved up into the gap.
    EXPECT_EQ(remove_item_picture(item, 2, "/c"), 2);
    EXPECT_EQ(remove_item_picture(item, 0, "/c"), 0);
    EXPECT_EQ(item_photos(item), QStringList{"2.jpg"});
    // The removed photos were no copies of the address, so the address stays.
    EXPECT_EQ(item["images_url"].size(), 1u);
    // "X" on an address not downloaded yet: the address goes.
    EXPECT_EQ(remove_item_picture(item, 1, "/c"), 0);
    // It was the last of two pictures, so the index above fell back from 1 to 0; the list of
    // addresses stays as an empty array and is not removed from the item.
    EXPECT_EQ(item["images_url"], Record::array());
    EXPECT_EQ(remove_item_picture(item, 0, "/c"), 0);
    EXPECT_EQ(item["images"], Record::array());
}

TEST(PreviewPictures, XOnADownloadedCopyTakesItsAddressAlong) {
    const QString root = "/c";
    const auto copy = [&](const QString& url) { return root + "/" + _url_cache_basename(url); };
    const QStringList urls{"https://i/1.jpg", "https://i/2.jpg", "https://i/3.jpg"};
    Record item = {{"images", {to_std(copy(urls[0])), to_std(copy(urls[1])), to_std(copy(urls[2]))}},
                   {"images_url", {to_std(urls[0]), to_std(urls[1]), to_std(urls[2])}}};
    // The third picture moves into the gap, so index 1 is still good.
    EXPECT_EQ(remove_item_picture(item, 1, root), 1);
    EXPECT_EQ(item_pictures(item, root).size(), 2u) << "the picture does not come back as its address";
    // If the address of 2.jpg stayed behind, it would show up again as a picture still to be
    // downloaded.
    EXPECT_EQ(item["images_url"], Record::array({to_std(urls[0]), to_std(urls[2])}));
}

TEST(PreviewPictures, ALateDownloadLandsOnWhatTheSellerLeft) {
    const QString root = "/c";
    const auto copy = [&](const QString& url) { return root + "/" + _url_cache_basename(url); };
    const QStringList urls{"https://i/1.jpg", "https://i/2.jpg", "https://i/3.jpg"};
    Record item = {{"images", {"/p/own.jpg", "/p/other.jpg"}},
                   {"images_url", {to_std(urls[0]), to_std(urls[2])}}};  // "X" took the second address
    std::vector<FetchedPicture> got;
    // A fetched picture holds the address asked for, the address the file really came from, and
    // the path of the file; here the first two are the same.
    for (const QString& u : urls) got.push_back({u, u, copy(u)});
    // The download was started for three addresses, but the item no longer holds the second. That
    // file is passed over, or a picture the seller removed would return.
    EXPECT_TRUE(take_fetched_pictures(item, got, root));
    EXPECT_EQ(item_photos(item), (QStringList{"/p/own.jpg", "/p/other.jpg", copy(urls[0]), copy(urls[2])}));
    EXPECT_EQ(item["images_url"], Record::array({to_std(urls[0]), to_std(urls[2])}));
    // False means that the item is unchanged, so paths already among the photos are not added a
    // second time.
    EXPECT_FALSE(take_fetched_pictures(item, got, root)) << "the same result again changes nothing";

    // A file fetched by another form of the address: the item holds that form, so the two stay linked.
    Record small = {{"images_url", {"https://i/s-l140.jpg"}}};
    EXPECT_TRUE(take_fetched_pictures(small, {{"https://i/s-l140.jpg", "https://i/s-l1600.jpg", copy("https://i/s-l1600.jpg")}}, root));
    // The copy is named after the larger address. Had the item kept "s-l140", the name worked out
    // from it would not match the file, and the same picture would appear both as a photo and as
    // an address.
    EXPECT_EQ(small["images_url"], Record::array({"https://i/s-l1600.jpg"}));
    EXPECT_EQ(item_pictures(small, root).size(), 1u);
}

// A download that brings some pictures and not others leaves the strip in
// the order it had: a picture still to come keeps its place, and the files
// after it join once it has come.
TEST(PreviewPictures, APartialDownloadKeepsTheOrderOfTheStrip) {
    const QString root = "/c";
    const auto copy = [&](const QString& url) { return root + "/" + _url_cache_basename(url); };
    const QStringList urls{"https://i/1.jpg", "https://i/2.jpg", "https://i/3.jpg", "https://i/4.jpg"};
    // Each picture as the file that shows it.
    const auto strip = [&](const Record& item) {
        QStringList out;
        // An address still waiting is written as the path its copy will have. So a strip reads the
        // same before and after a download, and a difference means that the order changed.
        for (const ItemPicture& p : item_pictures(item, root)) out << (p.path.isEmpty() ? copy(p.url) : p.path);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<int> downloaded;
        int joined;  // files that join the photos now
    };
    // Photos stand before addresses, so a file may join only when the addresses before it have
    // joined too. With the second lost, 1.jpg joins while 3 and 4 wait: 1. With the first lost
    // none may join: 0. For 3, 1, 0 the order of arrival does not matter: the first two join, and
    // the last waits for the third.
    const Case cases[] = {
        {"all", {0, 1, 2, 3}, 4},   {"the second lost", {0, 2, 3}, 1}, {"the first lost", {1, 2, 3}, 0},
        {"the last lost", {0, 1, 2}, 3}, {"in another order", {3, 1, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record item = {{"images", {"/p/own.jpg"}}, {"images_url", Record::array()}};
        for (const QString& u : urls) item["images_url"].push_back(to_std(u));
        const QStringList before = strip(item);
        std::vector<FetchedPicture> got;
        for (int n : c.downloaded) got.push_back({urls[n], urls[n], copy(urls[n])});
        take_fetched_pictures(item, got, root);
        EXPECT_EQ(strip(item), before);
        // The seller's own photo is the 1, and it stays in front.
        EXPECT_EQ(item_photos(item).size(), 1 + c.joined);
        // The rest arrives later: every file joins, still in order.
        got.clear();
        for (const QString& u : urls) got.push_back({u, u, copy(u)});
        // This result repeats files that joined in the first round, and they must not be added
        // again.
        take_fetched_pictures(item, got, root);
        EXPECT_EQ(strip(item), before);
        // One photo of the seller's and four downloads, whichever of them came first.
        EXPECT_EQ(item_photos(item).size(), 5);
    }
}

TEST(PreviewPictures, AddingSkipsPhotosTheItemHoldsAndNonPictures) {
    PhotoDir dir;
    const QString a = dir.make("a.jpg");
    const QString b = dir.make("b.png");
    const QString txt = dir.make("c.txt", false);
    Record item = {{"images", {to_std(a)}}};
    // Six paths bring one photo: "a.jpg" is held already, "b.png" is given twice, and the others
    // are a text file, a missing file and an empty path.
    EXPECT_EQ(add_item_photos(item, {a, b, b, txt, dir.path() + "/gone.jpg", ""}), 1);
    EXPECT_EQ(item_photos(item), (QStringList{a, b}));
    // QDir::filePath leaves the "./" in the path, so the two texts differ and a plain comparison
    // would add the photo twice.
    EXPECT_EQ(add_item_photos(item, {QDir(dir.path()).filePath("./a.jpg")}), 0) << "the same file written otherwise";
}

TEST(PreviewPictures, OnlyPictureFilesOpenOutside) {
    PhotoDir dir;
    // The file holds PNG data under a .jpg name and still opens: it must be a picture, but not of
    // the kind its suffix says.
    EXPECT_TRUE(opens_as_picture_file(dir.make("x.jpg")));
    EXPECT_FALSE(opens_as_picture_file(dir.make("y.jpg", false))) << "named as a picture, holds none";
    EXPECT_FALSE(opens_as_picture_file(dir.make("z.desktop", false)));
    EXPECT_FALSE(opens_as_picture_file(dir.path() + "/missing.jpg"));
    // A folder that exists is refused as well, so being there is not enough.
    EXPECT_FALSE(opens_as_picture_file(dir.path()));
}

// ---- the preview card ---------------------------------------------------------------------------

TEST(PreviewCard, TrimmingKeepsMaxMinusOneCharactersAndAnEllipsis) {
    const QString long_title = QString(85, u'x');
    // Of 85 characters 79 stay and the ellipsis is the 80th, so the limit includes it.
    const QString trimmed = _preview_trim_text(long_title, 80);
    EXPECT_EQ(trimmed, QString(79, u'x') + QString::fromUtf8("…"));
    EXPECT_EQ(trimmed.size(), 80);
    EXPECT_EQ(_preview_trim_text(QString(80, u'y'), 80), QString(80, u'y'));
    // Line breaks and runs of blanks become one blank, and those at the ends go, before the length
    // is measured.
    EXPECT_EQ(_preview_trim_text("  Blue \n vase  ", 80), "Blue vase");
    // Blanks before the cut are dropped; characters beyond the basic plane count once.
    EXPECT_EQ(_preview_trim_text("abc def", 5), QString::fromUtf8("abc…"));
    // Each of these characters takes two units in a QString. Cutting by units could split one in
    // half; counted as characters, two stay and the ellipsis is the third.
    EXPECT_EQ(_preview_trim_text(QString::fromUtf8("🙂🙂🙂🙂"), 3), QString::fromUtf8("🙂🙂…"));
    // A blank text and an empty array are not filled, which leaves "C:A" and "C:D".
    EXPECT_EQ(_count_filled_values(Record{{"C:A", "x"}, {"C:B", " "}, {"C:C", Record::array()}, {"C:D", {"y"}}}), 2);
}

TEST(PreviewCard, ChipColours) {
    // A label the function does not know gets the same colour as the empty one, so a new chip text
    // needs an entry of its own to stand out.
    const std::pair<const char*, const char*> cases[] = {
        {"", "#5E7E93"},
        {"No profile", "#D88B2E"},
        {"Missing category", "#D95C5C"},
        {"No listing settings", "#D95C5C"},
        {"No desc", "#D95C5C"},
        {"Not ready", "#D95C5C"},
        {"Reviewed", "#D88B2E"},
        {"Custom", "#D88B2E"},
        {"Ready to review", "#D88B2E"},
        {"AI draft", "#6F8FC6"},
        {"Category set", "#58A372"},
        {"Listing settings set", "#58A372"},
        {"Profile selected", "#58A372"},
        {"Something", "#5E7E93"},
    };
    for (const auto& [label, colour] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(_preview_chip_colors(label).background, colour);
        EXPECT_EQ(_preview_chip_colors(label).text, "#FFFFFF");
    }
}

TEST(PreviewCard, TextsPerLayout) {
    // Empty bucket, Single items.
    CardInput s;
    s.layout = CardLayout::Single;
    CardTexts t = preview_card_texts(s);
    EXPECT_EQ(t.header, "SELECTED ITEM");
    EXPECT_EQ(t.title, "Pick an item to review");
    EXPECT_EQ(t.category, QString::fromUtf8("—"));
    EXPECT_EQ(t.profile, QString::fromUtf8("—"));
    EXPECT_EQ(t.settings, QString::fromUtf8("—"));
    EXPECT_EQ(t.specifics, "Open editor");
    EXPECT_EQ(t.description, "Pick an item to describe");
    // This layout has no chip for the profile, while the other two layouts below have one in
    // second place.
    EXPECT_EQ(t.chips, (QStringList{"Missing category", "No listing settings", "No desc"}));
    EXPECT_FALSE(t.item_buttons_enabled);
    EXPECT_FALSE(t.ai_buttons_enabled);
    EXPECT_FALSE(t.profile_button_shown);
    EXPECT_EQ(t.captions[0], "Find category");

    // An item of Single items.
    s.item = Record{{"key", "K1"},
                    {"clean_title", QString(90, u'v').toStdString()},
                    {"category_id", "261"},
                    {"category_display", "Vases"},
                    {"profile_label", "Glass"},
                    {"listing_settings_profile_id", "ls1"},
                    {"listing_settings_profile_label", "Standard"},
                    {"description_override", "<p>Nice</p>"},
                    {"description_source", "ai"}};
    s.item_specifics_count = 3;
    t = preview_card_texts(s);
    EXPECT_EQ(t.title, QString(79, u'v') + QString::fromUtf8("…"));
    // Id and name are put together here. In the Collections case below the name already begins
    // with "261 - ", and the id is not put in front a second time.
    EXPECT_EQ(t.category, "261 - Vases") << "every category in one form";
    EXPECT_EQ(t.profile, "Glass");
    EXPECT_EQ(t.settings, "Standard");
    EXPECT_EQ(t.specifics, "3 set");
    EXPECT_EQ(t.description, "AI draft");
    EXPECT_EQ(t.chips, (QStringList{"Category set", "Listing settings set", "AI draft"}));
    EXPECT_TRUE(t.item_buttons_enabled);
    EXPECT_TRUE(t.ai_buttons_enabled);

    // Empty bucket, Multi-variations.
    CardInput v;
    v.layout = CardLayout::Variations;
    t = preview_card_texts(v);
    EXPECT_EQ(t.header, "REVIEW & PREVIEW");
    EXPECT_EQ(t.title, "Select a listing to review");
    EXPECT_EQ(t.description, "Pick a row to describe");
    EXPECT_EQ(t.specifics, "No specifics yet");
    // The last chip says "Ready to review" with no row picked, where the Single layout says "No
    // desc" for an empty bucket.
    EXPECT_EQ(t.chips, (QStringList{"Missing category", "No profile", "No listing settings", "Ready to review"}));
    EXPECT_TRUE(t.profile_button_shown);
    EXPECT_EQ(t.captions[1], "Edit profile...");

    // Collections with a profile, a category and an item.
    CardInput c;
    c.layout = CardLayout::Collections;
    c.item = Record{{"key", "Blue vase"}};
    // The category comes from the draft fields of the card here, and the item carries none, unlike
    // in Single items, where it is read from the item.
    c.draft_category_id = "261";
    c.draft_category_display = "261 - Pottery > Vases";
    c.selected_profile_id = "abc";
    c.selected_profile_label = "Glass";
    c.selected_profile_settings_id = "ls1";
    c.selected_profile_settings_label = "Standard";
    c.parent_specifics_filled = 2;
    t = preview_card_texts(c);
    EXPECT_EQ(t.header, "SELECTED LISTING");
    EXPECT_EQ(t.title, "Blue vase") << "the key stands in for a missing title";
    EXPECT_EQ(t.category, "261 - Pottery > Vases");
    EXPECT_EQ(t.specifics, "2 preset");
    // The profile and its settings come from the selected profile. The item has no description,
    // which gives the last chip.
    EXPECT_EQ(t.chips, (QStringList{"Category set", "Profile selected", "Listing settings set", "No desc"}));
    EXPECT_TRUE(t.ai_buttons_enabled);
}

TEST(PreviewCard, ProfilePresetLines) {
    auto lines = _preview_profile_summary({});
    EXPECT_EQ(lines[0], "No profile selected");
    EXPECT_EQ(lines[1], QString::fromUtf8("Profile category: —"));
    EXPECT_EQ(lines[2], "Profile specifics: 0 set");
    EXPECT_EQ(lines[3], QString::fromUtf8("Listing settings: —"));

    PresetInput in;
    // A blank name counts as none, which gives "Selected profile". Of the two fixed values "Brand"
    // is empty, so 1 is counted.
    in.profile = Record{{"name", "  "}, {"map_aspect_values", {{"Colour", "Blue"}, {"Brand", ""}}}};
    in.category_display = "Vases";
    lines = _preview_profile_summary(in);
    EXPECT_EQ(lines[0], "Selected profile");
    EXPECT_EQ(lines[1], "Profile category: Vases");
    EXPECT_EQ(lines[2], "Profile specifics: 1 set") << "falls back to the fixed values";
    in.specifics_count = 4;
    in.settings_label = "Standard";
    lines = _preview_profile_summary(in);
    // A count that is given wins over the one taken from the fixed values, which would still be 1.
    EXPECT_EQ(lines[2], "Profile specifics: 4 set");
    EXPECT_EQ(lines[3], "Listing settings: Standard");
}

// ---- the builder and bucket panels ----------------------------------------------------------------

TEST(BuilderRules, CategoryFilterChoicesAndMatching) {
    const ItemViews items{make_draft_item({{"key", "1"}, {"category_display", "Vases"}, {"category_id", "1"}}),
                           make_draft_item({{"key", "2"}, {"category_display", " VASES "}}),
                           make_draft_item({{"key", "3"}}),
                           make_draft_item({{"key", "4"}, {"category_id", "  99 "}})};
    const QStringList choices = _single_item_category_filter_choices(items);
    // " VASES " is trimmed and matched without regard to case, so it adds no second choice and the
    // first spelling stands. An item without a name for its category is listed by its trimmed id,
    // and one with neither under "No category".
    EXPECT_EQ(choices, (QStringList{"All categories", "Vases", "No category", "99"}));
    // Both spellings show under the one choice that stands for them.
    for (const char* choice : {"Vases", "vases"}) {
        SCOPED_TRACE(choice);
        EXPECT_TRUE(_single_item_matches_filter(*items[0], choice, true));
        EXPECT_TRUE(_single_item_matches_filter(*items[1], choice, true));
        EXPECT_FALSE(_single_item_matches_filter(*items[2], choice, true));
    }
    EXPECT_TRUE(_single_item_matches_filter(*items[2], "No category", true));
    EXPECT_TRUE(_single_item_matches_filter(*items[2], " ", true));
    EXPECT_TRUE(_single_item_matches_filter(*items[2], "All categories", true));
    // With the last argument false the choice is ignored, so a filter left over from Single items
    // cannot hide rows elsewhere.
    EXPECT_TRUE(_single_item_matches_filter(*items[2], "Vases", false)) << "only Single items filters";

    EXPECT_EQ(synced_category_filter("Vases", choices), "Vases");
    // The spelling of the list is returned, not the one passed in, so that the result can be found
    // again among the choices.
    EXPECT_EQ(synced_category_filter("vases", choices), "Vases");
    // A filter that is no longer offered would leave the bucket looking empty, so it falls back to
    // showing everything.
    EXPECT_EQ(synced_category_filter("Bowls", choices), "All categories") << "the last bowl was deleted";
    EXPECT_EQ(synced_category_filter("", choices), "All categories");
}

TEST(BuilderRules, StatusAndBadges) {
    struct Case {
        Record item;
        const char* status;
        const char* badge;
    };
    // The category is looked at first: without one, even an AI result leaves the item at "Missing
    // category". With one, the source of the description decides between "Ready", "AI analyzed"
    // and "Reviewed". Without a description, image facts that are not empty give "AI analyzed",
    // while an empty object or text counts as nothing.
    const Case cases[] = {
        {Record{{"ai_result", {{"x", 1}}}}, "Missing category", "🔴 Missing category"},
        {Record{{"category_id", "1"}}, "Not started", "⚪ Not started"},
        {Record{{"category_id", "1"}, {"description_override", "x"}}, "Ready", "🟢 Ready"},
        {Record{{"category_id", "1"}, {"description_override", "x"}, {"description_source", "ai"}}, "AI analyzed",
         "🔵 AI analyzed"},
        {Record{{"category_id", "1"}, {"description_override", "x"}, {"description_source", "mixed"}}, "Reviewed",
         "🟢 Reviewed"},
        {Record{{"category_id", "1"}, {"image_facts", {{"colour", "blue"}}}}, "AI analyzed", "🔵 AI analyzed"},
        {Record{{"category_id", "1"}, {"image_facts", Record::object()}, {"ai_result", ""}}, "Not started",
         "⚪ Not started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.dump());
        EXPECT_EQ(_single_item_overall_status(c.item), c.status);
        EXPECT_EQ(_table_badge_text(_single_item_overall_status(c.item)), QString::fromUtf8(c.badge));
    }
    // Labels are trimmed and matched in any letter case, but shown in their own spelling, as
    // "reviewed" is. An unknown label gets the white mark.
    const std::pair<const char*, const char*> desc[] = {
        {"No desc", "⚪ No desc"}, {"AI draft", "🔵 AI draft"}, {"reviewed", "🟢 reviewed"},
        {" Custom ", "🟠 Custom"}, {"Other", "⚪ Other"},
    };
    for (const auto& [label, badge] : desc) EXPECT_EQ(_table_badge_text(label, "desc"), QString::fromUtf8(badge));
    // A blank label gives no badge at all, not a mark standing alone.
    EXPECT_EQ(_table_badge_text("  "), "");
}

TEST(BuilderRules, TheBucketsCountBesideItsHeading) {
    struct Case {
        int shown, total;
        const char* text;
    };
    // When all items are shown one number is enough; otherwise both are given. The plural follows
    // the total and not the number shown, so 0 of 1 reads "item".
    const Case cases[] = {{0, 0, "No items"}, {1, 1, "1 item"}, {20, 20, "20 items"}, {3, 20, "3 of 20 items"},
                          {0, 1, "0 of 1 item"}};
    for (const Case& c : cases) EXPECT_EQ(bucket_count_text(c.shown, c.total), c.text) << c.total;
}

TEST(BuilderRules, QuickProfileChooserList) {
    // Labels point at profile ids. The entry with the empty id is the choice of no profile, and
    // the blanks around " id-z " must go before the id is used.
    const Record labels = {{"No profile (manual per row)", ""}, {"zeta", " id-z "}, {"Alpha", "id-a"}, {"beta", "id-b"}};
    const auto single = quick_profile_choices(labels, true, "No profile (manual per row)");
    // The choice of no profile stands first, and the profiles follow sorted by label, not in the
    // order they were given.
    const std::vector<QuickChoice> want_single{
        {"", "No profile (manual per row)"}, {"id-a", "Alpha"}, {"id-b", "beta"}, {"id-z", "zeta"}};
    EXPECT_EQ(single, want_single);
    const auto other = quick_profile_choices(labels, false, "No profile (manual per row)");
    // Outside Single items the entry with the empty id is dropped, which leaves three of the four.
    EXPECT_EQ(other.size(), 3u);
    EXPECT_EQ(other.front(), (QuickChoice{"id-a", "Alpha"}));

    EXPECT_EQ(quick_pick_choice("", "", true, "No profile (manual per row)"), "No profile (manual per row)");
    EXPECT_EQ(quick_pick_choice("id-a", " Alpha ", false, "x"), "Alpha");
    // A blank label with no id is no pick at all. In Single items the same input would mean the
    // choice of no profile, as in the first line.
    EXPECT_EQ(quick_pick_choice("", " ", false, "x"), std::nullopt);
}
