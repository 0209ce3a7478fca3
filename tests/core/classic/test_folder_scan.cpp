/*
 * Checks how folders are found and how the pictures in them are grouped by main name, using real
 * files and links that PhotoTree makes on disk. The tests build a tree, run a scan or grouping
 * function on it and compare the outcome. Full paths are mostly cut down to the tree's root, so
 * expectations stay short. The compared lists are ordered, so a change in scan order fails too.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "classic/folder_handler.h"
#include "classic/rows_builder.h"
#include "support/pipeline_fixtures.h"
#include "support/fixtures.h"

using namespace qv;
using qv::logic::PhotoGroups;
using qv::test::PhotoTree;

namespace {

// "main: rel/a.jpg, rel/b.jpg" per group, paths relative to the tree.
QStringList describe(const PhotoGroups& groups, const QString& root) {
    QStringList out;
    for (const auto& g : groups) {
        QStringList rel;
        for (const QString& p : g.paths) rel << QDir(root).relativeFilePath(p);
        out << g.main_name + ": " + rel.join(", ");
    }
    return out;
}

QStringList rel_all(const QStringList& paths, const QString& root) {
    QStringList out;
    for (const QString& p : paths) out << QDir(root).relativeFilePath(p);
    return out;
}

}  // namespace

TEST(FolderScan, WalksTopDownInNameOrderAndSkipsOnline) {
    PhotoTree t;
    t.folder("base/B");
    t.folder("base/A/A1");
    t.folder("base/A/Online/deep");
    t.folder("base/ONLINE");
    t.folder("base/online stock");
    t.picture("base/loose.jpg");
    // The order is level by level: A1 comes after "online stock" although its parent A is first.
    // Online is left out in either case, along with deep below it, but only as a whole name, so
    // "online stock" stays. The base itself is not listed once it has subfolders, even with
    // loose.jpg in it.
    EXPECT_EQ(rel_all(logic::get_all_folders(t.path("base"), true), t.root()),
              QStringList({"base/A", "base/B", "base/online stock", "base/A/A1"}));
    EXPECT_EQ(rel_all(logic::get_all_folders(t.path("base"), false), t.root()), QStringList({"base"}));

    // A base without subfolders is scanned itself.
    t.picture("flat/x.jpg");
    EXPECT_EQ(rel_all(logic::get_all_folders(t.path("flat/"), true), t.root()), QStringList({"flat"}));
}

TEST(FolderScan, FollowsLinkedFoldersButNeverLoops) {
    PhotoTree t;
    t.picture("seller/Vases/Vase [VE3] 995.jpg");
    t.picture("seller/Lamps/Lamp.jpg");
    t.folder("bundle");
    // The bundle folder holds links to the seller's category folders.
    t.link("bundle/Home/Vases", t.path("seller/Vases"));
    t.link("bundle/Home/Lamps", t.path("seller/Lamps"));
    // A link back up to the bundle itself, and a dangling one.
    t.link("bundle/Home/Lamps-loop", t.path("bundle"));
    t.link("bundle/Home/gone", t.path("nowhere"));

    const QStringList folders = logic::get_all_folders(t.path("bundle"), true);
    // Folders are reported under the link's path in bundle, not under the target in seller.
    // Lamps-loop leads back to the base and gone leads nowhere, so neither appears.
    EXPECT_EQ(rel_all(folders, t.root()), QStringList({"bundle/Home", "bundle/Home/Lamps", "bundle/Home/Vases"}));
    EXPECT_EQ(describe(logic::group_images_by_main_name(folders), t.root()),
              QStringList({"Lamp: bundle/Home/Lamps/Lamp.jpg", "Vase [VE3] 995: bundle/Home/Vases/Vase [VE3] 995.jpg"}));

    // Reading each folder once gives the same groups.
    EXPECT_EQ(logic::scan_photo_groups({t.path("bundle")}, true), logic::group_images_by_main_name(folders));

    // A link inside a linked folder that points at that folder's parent.
    t.link("seller/Vases/up", t.path("seller"));
    // The link resolves to seller, where the walk started, so seller/Vases/up is not listed and
    // the walk ends.
    EXPECT_EQ(rel_all(logic::get_all_folders(t.path("seller"), true), t.root()),
              QStringList({"seller/Lamps", "seller/Vases"}));
}

TEST(PhotoGrouping, MainNamesWithinOneFolder) {
    struct Case {
        const char* name;
        QStringList files;
        QStringList groups;
    };
    // A trailing letter is dropped in two cases: after a digit, so Lamp12b gives Lamp12 with no
    // Lamp12 file there, or when the shorter stem exists in the folder, so Vasea joins Vase. Bowlx
    // meets neither condition. Cup12ab keeps its name because removing b leaves Cup12a, which ends
    // in a letter and has no file of its own.
    const Case cases[] = {
        {"extra photos and extensions join",
         {"Vase.jpg", "Vasea.jpg", "Vase.png"},
         {"Vase: f/Vase.jpg, f/Vase.png, f/Vasea.jpg"}},
        {"letter after a digit drops alone", {"Lamp12b.jpg"}, {"Lamp12: f/Lamp12b.jpg"}},
        {"letter after a letter stays", {"Bowlx.jpg"}, {"Bowlx: f/Bowlx.jpg"}},
        {"one letter at most", {"Cup12ab.jpg"}, {"Cup12ab: f/Cup12ab.jpg"}},
        {"shorter stem present", {"Teapot.jpg", "Teapots.JPG"}, {"Teapot: f/Teapot.jpg, f/Teapots.JPG"}},
        {"price tail variants",
         {"Vase [VE3] 995.jpg", "Vase [VE3] 995a.jpg", "Vase [VE3] 995b.JPG"},
         {"Vase [VE3] 995: f/Vase [VE3] 995.jpg, f/Vase [VE3] 995a.jpg, f/Vase [VE3] 995b.JPG"}},
        {"other scripts count as letters and digits", {"Ваза5б.jpg"}, {"Ваза5: f/Ваза5б.jpg"}},
        {"not pictures for the scan", {"Lamp.webp", "Lamp.tif", "notes.txt", "Box.gif"}, {"Box: f/Box.gif"}},
        {"the last extension counts, in any case", {"Mug.JPEG", "Mug.tar.GIF", "Mug.jpg.txt"},
         {"Mug: f/Mug.JPEG", "Mug.tar: f/Mug.tar.GIF"}},
        {"a name of a dot and an extension is its own stem", {".jpg", "..png"}, {"..png: f/..png", ".jpg: f/.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own tree, since a stem left by another case could change which names
        // join.
        PhotoTree t;
        for (const QString& f : c.files) t.picture("f/" + f, 40, 30);
        EXPECT_EQ(describe(logic::group_images_by_main_name({t.path("f")}), t.root()), c.groups);
    }
}

TEST(PhotoGrouping, FoldersNeverJoinAndBadFoldersAreSkipped) {
    PhotoTree t;
    t.picture("a/Vase.jpg");
    t.picture("b/Vase.jpg");
    // A path that does not exist and one that is a file add no groups and do not stop the scan.
    // The two Vase groups stay apart and follow the order of the folder list.
    const PhotoGroups groups =
        logic::group_images_by_main_name({t.path("a"), t.path("missing"), t.path("a/Vase.jpg"), t.path("b")});
    EXPECT_EQ(describe(groups, t.root()), QStringList({"Vase: a/Vase.jpg", "Vase: b/Vase.jpg"}));
}

TEST(CollectItems, FolderArgumentForms) {
    test::TempSettings settings;
    PhotoTree t;
    t.picture("head/Cat/Sub/Mug.jpg");
    t.picture("head/Cat/Top.jpg");  // beside a subfolder: not scanned
    t.picture("other/Plate.png");

    // Relative to the head folder.
    settings.write_config(Record{{"category_head_folder", t.path("head").toStdString()}});
    EXPECT_EQ(describe(logic::_collect_items("Cat", true), t.root()), QStringList({"Mug: head/Cat/Sub/Mug.jpg"}));
    EXPECT_EQ(describe(logic::_collect_items("Cat", false), t.root()), QStringList({"Top: head/Cat/Top.jpg"}));

    // MULTI: parts relative to the working directory; missing and empty parts add nothing.
    const QString old_cwd = QDir::currentPath();
    // The working directory is shared by the whole process, so it is put back straight after the
    // call, before the check.
    QDir::setCurrent(t.root());
    const PhotoGroups multi = logic::_collect_items("MULTI::other|| missing |head/Cat/Sub|other|", true);
    QDir::setCurrent(old_cwd);
    // The folder other is named twice but gives one group. Groups follow the order of the parts,
    // so Plate comes before Mug.
    EXPECT_EQ(describe(multi, t.root()), QStringList({"Plate: other/Plate.png", "Mug: head/Cat/Sub/Mug.jpg"}));

    // Without a head folder a relative argument is taken from the working directory.
    settings.write_config(Record::object());
    QDir::setCurrent(t.path("head"));
    const PhotoGroups rel = logic::_collect_items("Cat/Sub", true);
    QDir::setCurrent(old_cwd);
    EXPECT_EQ(describe(rel, t.root()), QStringList({"Mug: head/Cat/Sub/Mug.jpg"}));

    EXPECT_TRUE(logic::_collect_items("", true).empty());
    EXPECT_TRUE(logic::_collect_items(t.path("nope"), true).empty());
}
