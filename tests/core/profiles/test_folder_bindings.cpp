/*
 * Checks how category folders are mapped to profiles, working on one config Record that the
 * functions read and change in place. The folder mappings and the pending folders in it feed the
 * tree rows, the binding labels and the bind dialog. Binding, deleting and scanning rewrite those
 * same lists, so several tests print the tree or compare the list after a change. Folder names are
 * compared by a normalized path, in which a backslash equals a slash and outer spaces don't count.
 * Deleting comes before purging the taxonomy cache, because the purge takes the ids that the
 * delete returned and looks at the mappings that are left.
 */
#include <gtest/gtest.h>

#include "support/print_qt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "profiles/folder_bindings.h"

using qv::Record;
using namespace qv::logic;

namespace {

// "MAPPED|Clubs=parent|-Ajax=child ..." : one entry per row, depth as dashes.
QStringList tree_of(const Record& cfg) {
    QStringList out;
    for (const auto& r : folder_tree_rows(cfg)) {
        if (r.kind == FolderRowKind::Section) {
            out << r.text;
        } else if (r.kind == FolderRowKind::Separator) {
            // A separator becomes an empty string, so the expected lists also pin the gap between
            // MAPPED and UNMAPPED.
            out << "";
        } else {
            const char* look = r.look == FolderLook::Parent ? "parent" : r.look == FolderLook::Bound ? "bound" : "child";
            out << QString(r.depth, '-') + r.text + "=" + look;
        }
    }
    return out;
}

// The entries carry a folder and nothing else, so mapped folders without a profile show as "child"
// or "parent" and not as "bound".
Record mappings(std::initializer_list<const char*> folders) {
    Record cfg = Record::object();
    cfg["folder_category_mappings"] = Record::array();
    for (const char* f : folders) cfg["folder_category_mappings"].push_back(Record{{"folder", f}});
    return cfg;
}

}  // namespace

TEST(FolderTree, Grouping) {
    struct Case {
        const char* what;
        Record cfg;
        QStringList rows;
    };
    // A top folder whose only mapping lies two or more levels down is listed twice: A/B/C gives A
    // as a parent under MAPPED and A again under UNMAPPED. With A/B the mapping is directly below
    // the top, and UNMAPPED stays empty. In the last case the backslash in the folder splits it
    // into b and x, and y sorts before Z because case is ignored.
    const Case cases[] = {
        {"five added folders are all mapped", mappings({"Clubs", "Clubs/Ajax", "Clubs/PSV", "National",
                                                        "National/Germany"}),
         {"MAPPED", "Clubs=parent", "-Ajax=child", "-PSV=child", "National=parent", "-Germany=child", "",
          "UNMAPPED"}},
        {"a deep mapping alone leaves its top under UNMAPPED", mappings({"A/B/C"}),
         {"MAPPED", "A=parent", "-B=parent", "--C=child", "", "UNMAPPED", "A=child"}},
        {"one level below keeps UNMAPPED empty", mappings({"A/B"}), {"MAPPED", "A=parent", "-B=child", "", "UNMAPPED"}},
        {"pending folders and case-insensitive order",
         Record::parse(R"({"folder_category_mappings":[{"folder":"b\\x","profile_ref":"PROFILE:p"}],
                           "_pending_new_folders":["a/Z","a/y"]})"),
         {"MAPPED", "b=parent", "-x=bound", "", "UNMAPPED", "a=parent", "-y=child", "-Z=child"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tree_of(c.cfg), c.rows);
    }
}

TEST(FolderTree, BindingLabels) {
    // The second profile has no name, so its label has to fall back to the id p2.
    const std::vector<Record> profiles{Record{{"id", "p1"}, {"name", "Vases"}}, Record{{"id", "p2"}}};
    struct Case {
        const char* mapping;
        const char* label;
    };
    // A profile_ref is looked at before the legacy category, so a missing profile is reported even
    // though category 5 is present. Spaces around the reference and after its colon are dropped,
    // but the prefix must be in capitals: "profile:p1" counts as not bound. A legacy entry shows
    // its category name, or the id when there is no name.
    const Case cases[] = {
        {R"({"profile_ref":" PROFILE: p1 "})", "Bound to profile: Vases"},
        {R"({"profile_ref":"PROFILE:p2"})", "Bound to profile: p2"},
        {R"({"profile_ref":"PROFILE:gone","ebay_category_id":"5"})", "Bound to profile: (profile not found: gone)"},
        {R"({"profile_ref":"profile:p1"})", "- not bound -"},
        {R"({"ebay_category_id":" 77 ","ebay_category_name":"Vazen"})",
         "Legacy - category: Vazen  (double-click to bind to a profile)"},
        {R"({"ebay_category_id":"77"})", "Legacy - category: 77  (double-click to bind to a profile)"},
        {R"({"folder":"x"})", "- not bound -"},
    };
    for (const auto& c : cases) {
        const Record m = Record::parse(c.mapping);
        EXPECT_EQ(binding_label(&m, profiles), c.label) << c.mapping;
    }
    EXPECT_EQ(binding_label(nullptr, profiles), "- not bound -");
}

TEST(FolderBinding, BackslashAndSlashEntriesMergeIntoTheLast) {
    Record cfg = Record::parse(R"({"folder_category_mappings":[
        {"folder":"Clubs\\Ajax","ebay_category_id":"5","map_aspect_values":{"Team":"Ajax"}},
        {"folder":"Other"},
        {"folder":" Clubs/Ajax ","title_text":"later"}
    ]})");
    // The first and third entries are the same folder once normalized, so three entries become
    // two, and New/One is appended as the third. The surviving entry keeps its folder text as
    // written, spaces included.
    bind_folders_to_profile(cfg, {"Clubs/Ajax", "New/One"}, "p1");
    const Record& list = cfg["folder_category_mappings"];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["folder"], " Clubs/Ajax ");  // the last entry, in the place of the first
    EXPECT_EQ(list[0]["title_text"], "later");
    EXPECT_EQ(list[0]["profile_ref"], "PROFILE:p1");
    EXPECT_EQ(list[1]["folder"], "Other");
    EXPECT_EQ(list[2], (Record{{"folder", "New/One"}, {"profile_ref", "PROFILE:p1"}}));

    // Binding a legacy entry keeps its category.
    Record legacy = Record::parse(R"({"folder_category_mappings":[{"folder":"A","ebay_category_id":"9"}],
                                       "profiles":[{"id":"p1","name":"Same"},{"id":"p2","name":"Same"}]})");
    // Both profiles are called "Same", so only the id p2 can tell which one is bound.
    bind_folders_to_profile(legacy, {"A"}, "p2");
    EXPECT_EQ(legacy["folder_category_mappings"][0]["ebay_category_id"], "9");
    EXPECT_EQ(tree_of(legacy), (QStringList{"MAPPED", "A=bound", "", "UNMAPPED"}));

    // Two profiles of one name: the bound one's row is chosen, by id.
    const BindChoice c = bind_choice(legacy, {"A"});
    // The labels and ids are parallel lists, and current is an index into both; looking a profile
    // up by its label would be ambiguous here.
    EXPECT_EQ(c.labels, (QStringList{"Same", "Same"}));
    EXPECT_EQ(c.ids[c.current], "p2");
    // Before a binding merges them, two entries of one folder: the dialog
    // starts from the first, as "Edit bound profile" does.
    const Record twice = Record::parse(R"({"folder_category_mappings":[
        {"folder":"A\\B","profile_ref":"PROFILE:p2"},{"folder":"A/B","profile_ref":"PROFILE:p1"}],
        "profiles":[{"id":"p1","name":"One"},{"id":"p2","name":"Two"}]})");
    // Index 1 is profile p2, taken from the A\B entry that comes first. The dialog and
    // mapping_for_folder have to agree on this entry, or they would show different profiles for
    // one folder.
    EXPECT_EQ(bind_choice(twice, {"A/B"}).current, 1);
    EXPECT_EQ(mapping_for_folder(twice, "A/B")->value("profile_ref", ""), "PROFILE:p2");

    // A single folder is named in the text, while several are only counted.
    EXPECT_EQ(bind_dialog_text({"A"}), "Bind  'A'  to profile:");
    EXPECT_EQ(bind_dialog_text({"A", "B"}), "Bind  '2 folders'  to profile:");
}

TEST(FolderBinding, DeleteKeepsSubfoldersAndPurgesOnlyUnusedCacheKeys) {
    Record cfg = Record::parse(R"({
        "folder_category_mappings": [
            {"folder": "Clubs", "ebay_category_id": " 10 "},
            {"folder": "Clubs/Ajax", "ebay_category_id": "20"},
            {"folder": "National\\Germany", "ebay_category_id": "20"},
            {"folder": "National/Spain", "ebay_category_id": "30"}
        ],
        "_pending_new_folders": ["Clubs", "Loose"],
        "taxonomy_cache": {"NL:10": [1], "NL:20": [2], "NL:30": [3], "DE:10": [4]}
    })");
    // Only exact folders are removed: Clubs goes, both as a mapping and as a pending folder, but
    // Clubs/Ajax stays. National/Germany matches the entry written with a backslash. The returned
    // category ids are trimmed, so " 10 " comes back as "10" and can be used in a cache key.
    const QStringList ids = delete_folder_mappings(cfg, {"Clubs", "National/Germany"});
    EXPECT_EQ(ids, (QStringList{"10", "20"}));
    EXPECT_EQ(cfg["_pending_new_folders"], Record::array({"Loose"}));
    ASSERT_EQ(cfg["folder_category_mappings"].size(), 2u);
    EXPECT_EQ(cfg["folder_category_mappings"][0]["folder"], "Clubs/Ajax");

    // A cache key is the site, a colon and the category id. Of the two ids passed, 10 is no longer
    // in any mapping and NL:10 is erased, while 20 is still in use. Purging before the delete
    // would find both ids in use and erase nothing.
    EXPECT_TRUE(purge_taxonomy_cache_if_unused(cfg, " NL ", ids));
    const Record& cache = cfg["taxonomy_cache"];
    EXPECT_FALSE(cache.contains("NL:10"));
    EXPECT_TRUE(cache.contains("NL:20"));  // Clubs/Ajax still uses it
    EXPECT_TRUE(cache.contains("NL:30"));
    EXPECT_TRUE(cache.contains("DE:10"));  // another site
    // The result tells whether something was erased; NL:10 is already gone, so a second call
    // reports no change.
    EXPECT_FALSE(purge_taxonomy_cache_if_unused(cfg, "NL", ids));

    // The deleted folder stays as a structural row while a folder below it is mapped.
    EXPECT_EQ(tree_of(cfg), (QStringList{"MAPPED", "Clubs=parent", "-Ajax=bound", "National=parent", "-Spain=bound",
                                         "", "UNMAPPED", "Loose=child"}));
    // Row 0 is the MAPPED heading and row 1 is Clubs, which has no mapping of its own any more and
    // so gets the label of an unbound folder.
    EXPECT_EQ(folder_tree_rows(cfg)[1].label, "- not bound -");

    // Deleting an unknown folder from an empty config is allowed and leaves an empty pending list
    // behind.
    Record no_pending = Record::object();
    delete_folder_mappings(no_pending, {"X"});
    EXPECT_EQ(no_pending["_pending_new_folders"], Record::array());
}

// The four entries cover a missing path, an existing directory outside the head, a path that no
// longer exists, and a path that is already right. Only head and elsewhere/Vases are created on
// disk.
TEST(FolderBinding, FolderAbsFollowsTheHeadButNotFoldersBoundOutsideIt) {
    QTemporaryDir tmp;
    const QString head = tmp.path() + "/head";
    const QString outside = tmp.path() + "/elsewhere/Vases";
    QDir().mkpath(head);
    QDir().mkpath(outside);
    Record cfg = Record::object();
    cfg["category_head_folder"] = qv::to_std(head);
    cfg["folder_category_mappings"] = Record::array({
        Record{{"folder", "Clubs\\Ajax"}},
        Record{{"folder", "Vases"}, {"folder_abs", qv::to_std(outside)}},
        Record{{"folder", "Old"}, {"folder_abs", qv::to_std(tmp.path() + "/gone/Old")}},
        Record{{"folder", "Same"}, {"folder_abs", qv::to_std(head + "/Same")}},
    });
    // A path is rebuilt from the head and the folder unless it points to an existing directory
    // elsewhere. So Vases keeps its own place, while Old moves from gone/Old to head/Old, although
    // that directory doesn't exist either.
    EXPECT_TRUE(refresh_folder_abs(cfg));
    const Record& m = cfg["folder_category_mappings"];
    EXPECT_EQ(m[0]["folder_abs"], qv::to_std(head + "/Clubs/Ajax"));
    EXPECT_EQ(m[1]["folder_abs"], qv::to_std(outside));
    EXPECT_EQ(m[2]["folder_abs"], qv::to_std(head + "/Old"));
    // A second run finds every path in order and reports no change, so a caller can use the result
    // to decide whether to save.
    EXPECT_FALSE(refresh_folder_abs(cfg));
    Record no_head = cfg;
    no_head.erase("category_head_folder");
    // Without a head folder there is nothing to build paths from, and the config counts as
    // unchanged.
    EXPECT_FALSE(refresh_folder_abs(no_head));
}

TEST(FolderBinding, ScanAndAdd) {
    QTemporaryDir tmp;
    const QString head = tmp.path();
    // Folders named "online" are left out in any case, together with what lies below them, so
    // neither National/ONLINE/x nor Clubs/Ajax/online may turn up in the scan.
    for (const char* d : {"Clubs/Ajax", "Clubs/PSV", "National/Germany", "National/ONLINE/x", "Clubs/Ajax/online",
                          "Old/Clubs/Ajax"}) {
        QDir().mkpath(head + "/" + d);
    }
    // The link is listed as a folder but not followed: Clubs/Link/Germany is absent from the
    // result. Following links could repeat whole branches or loop.
    QFile::link(head + "/National", head + "/Clubs/Link");
    const QStringList found = scan_category_folders(head);
    EXPECT_EQ(found, (QStringList{"Clubs", "Clubs/Ajax", "Clubs/Link", "Clubs/PSV", "National", "National/Germany",
                                  "Old", "Old/Clubs", "Old/Clubs/Ajax"}));

    Record cfg = Record::parse(R"({"folder_category_mappings":[{"folder":"Old/Clubs/Ajax"}],
                                   "dedupe_last_two_strict": true})");
    // Nine folders were found and two are skipped: Old/Clubs/Ajax is already mapped, and
    // Clubs/Ajax ends in the same two segments while dedupe_last_two_strict is on. That leaves
    // seven.
    const int added = add_found_folders(cfg, head, found);
    QStringList folders;
    for (const auto& m : cfg["folder_category_mappings"]) folders << qv::to_text(m["folder"]);
    // Clubs/Ajax shares its last two segments with Old/Clubs/Ajax; Old/Clubs
    // shares "Old/Clubs" with nothing, Clubs is one segment of its own.
    EXPECT_EQ(folders, (QStringList{"Old/Clubs/Ajax", "Clubs", "Clubs/Link", "Clubs/PSV", "National",
                                    "National/Germany", "Old", "Old/Clubs"}));
    EXPECT_EQ(added, 7);
    EXPECT_EQ(cfg["category_head_folder"], qv::to_std(head));
    EXPECT_EQ(cfg["folder_category_mappings"][1]["folder_abs"], qv::to_std(QDir::cleanPath(head) + "/Clubs"));
    // Adding the same scan again changes nothing, as each folder is either mapped by now or still
    // held back by the two-segment rule.
    EXPECT_EQ(add_found_folders(cfg, head, found), 0);
}

TEST(FolderBinding, ItemSpecificsTargetOfAProfile) {
    struct Case {
        const char* profile;
        const char* given;
        const char* window;
        const char* site;
        const char* category;
    };
    // The site is the given one, else the profile's, else the window's. A category under
    // category_ids is found even though its key is GB and the site asked for is UK. The single
    // ebay_category_id counts only for the profile's own site, or for any site when the profile
    // names none: 12 belongs to DE in the last row, so NL gets a blank category.
    const Case cases[] = {
        {R"({"id":"p","category_ids":{"GB":{"id":" 9 "}}})", "uk", "NL", "UK", "9"},
        {R"({"id":"p","site":"NL","ebay_category_id":"12"})", "", "", "NL", "12"},
        {R"({"id":"p","ebay_category_id":"12"})", "", "nl", "NL", "12"},
        {R"({"id":"p","site":"DE","ebay_category_id":"12"})", "NL", "NL", "NL", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        const auto t = aspects_target(Record::parse(c.profile), c.given, c.window);
        EXPECT_EQ(t.folder, "PROFILE:p");
        EXPECT_EQ(t.site, c.site);
        EXPECT_EQ(t.category_id, c.category);
    }
}

TEST(FolderBinding, PathHelpers) {
    EXPECT_EQ(folder_identity(" a\\b/c "), "a/b/c");
    // The folder itself is not among its ancestors, and the topmost comes first.
    EXPECT_EQ(folder_ancestors("a/b/c"), (QStringList{"a", "a/b"}));
    // This is the last two segments, and a shorter path is returned whole.
    EXPECT_EQ(folder_two_deep("a/b/c"), "b/c");
    EXPECT_EQ(folder_two_deep("a"), "a");
    EXPECT_EQ(folder_two_deep(""), "");
}
