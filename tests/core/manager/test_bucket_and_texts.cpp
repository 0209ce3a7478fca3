// Draft items and their index, the settings snapshot under concurrent use,
// the guide signature and the small bucket texts.

#include <gtest/gtest.h>

#include <QDateTime>
#include <atomic>
#include <thread>

#include "base/url_cache.h"
#include "manager/draft_items.h"
#include "manager/guide_signature.h"
#include "manager/item_texts.h"
#include "manager/observable.h"
#include "manager/settings_snapshot.h"
#include "support/bucket_write.h"
#include "support/fixtures.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::manager;

// Checks the pieces under a bucket with plain in-memory values and no window. The first test pins
// down what rebuild_draft_index yields, and the second uses that function as its yardstick for the
// index DraftList keeps itself. The snapshot test runs a writer against a reader thread; the
// remaining ones call text, signature, watcher and cache-name functions and compare the results
// with fixed expectations. The tests share no state, so they can run alone or in any order.
TEST(DraftItems, IndexSharesTheItemsAndNoticesDepartures) {
    ItemViews bucket{make_draft_item({{"key", " a "}}), make_draft_item({{"key", "b"}}),
                     make_draft_item({{"title", "no key"}}), make_draft_item({{"key", "a"}, {"dup", true}})};
    DraftIndex index = rebuild_draft_index(bucket);
    // Four items give two entries: " a " is trimmed and meets the later "a" under one key, "b" has
    // its own, and the item without a key is not indexed.
    EXPECT_EQ(index.size(), 2);
    EXPECT_EQ(index.value("a"), bucket[3]) << "the later item of a key wins";

    // A background result holds the key, not the item: after the item left
    // the bucket the look-up finds nothing, while the index holds the
    // bucket's own record.
    const QStringList keys = snapshot_keys(bucket);
    // One entry per item in bucket order, so duplicates stay and an item without a key gives an
    // empty string; position i belongs to bucket[i].
    EXPECT_EQ(keys, (QStringList{"a", "b", "", "a"}));
    EXPECT_EQ(find_draft_item(index, "b").get(), bucket[1].get());
    bucket.erase(bucket.begin() + 1);
    index = rebuild_draft_index(bucket);
    EXPECT_EQ(find_draft_item(index, "b"), nullptr);
    // Records are made from the list, not the index: the keyless item and both "a" items count,
    // three of the four after "b" was erased.
    EXPECT_EQ(draft_items_as_records(bucket).size(), 3u);
}

// The bucket's list keeps its own index: after every change a key finds what
// a rebuild from the list would find, so nobody has to rebuild it by hand.
TEST(DraftList, TheIndexFollowsEveryChange) {
    const DraftItem a = make_draft_item({{"key", " a "}});
    const DraftItem b = make_draft_item({{"key", "b"}});
    const DraftItem a2 = make_draft_item({{"key", "a"}, {"n", 2}});
    const DraftItem unkeyed = make_draft_item({{"title", "no key"}});
    DraftList list;
    // Compares the index the list maintains with one built afresh; it is called after each kind of
    // change so that a missed update shows at the step that caused it.
    const auto agrees = [&] { return list.index() == rebuild_draft_index(list.items()); };

    // The order matters: a2 comes after a and so takes over key "a", and the null item at the end
    // must be dropped, leaving four of five.
    for (const DraftItem& item : {a, b, unkeyed, a2, DraftItem()}) {
        list.append(item, test::bucket_write());
        EXPECT_TRUE(agrees());
    }
    EXPECT_EQ(list.size(), 4u) << "no empty entries";
    EXPECT_EQ(list.find(" a "), a2) << "the later item of a key";
    EXPECT_EQ(list.index().size(), 2);

    // Items are removed by identity, not by key: a shares the key "a" with a2 but stays, and the
    // index has to fall back to it.
    EXPECT_EQ(list.remove({a2.get()}, test::bucket_write()), 1);
    EXPECT_TRUE(agrees());
    EXPECT_EQ(list.find("a"), a) << "the earlier item of the key is found again";
    EXPECT_EQ(list.remove({}, test::bucket_write()), 0);
    EXPECT_EQ(list.remove_if([&](const ItemView& item) { return item == b; }, test::bucket_write()), 1);
    EXPECT_TRUE(agrees());
    EXPECT_EQ(list.find("b"), nullptr);

    // Building from a list must fill the index too and skip the null, so three entries become two
    // items. Here a2 is present without a.
    list = DraftList(ItemViews{b, a2, nullptr});
    EXPECT_TRUE(agrees());
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.find("a"), a2);
    list = DraftList(DraftItems{unkeyed});
    EXPECT_TRUE(agrees());
    EXPECT_EQ(list.find("b"), nullptr);
    list.clear(test::bucket_write());
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.index().isEmpty());
}

TEST(SettingsSnapshotTest, ReadersNeverSeeAMixture) {
    SettingsSnapshot snap;
    EXPECT_TRUE(snap.get()->is_object());
    // Readers index the snapshot by key, so an array may not get through to them.
    snap.set(Record::array());
    EXPECT_TRUE(snap.get()->is_object()) << "anything but an object becomes an empty object";

    // One thread replaces the snapshot while another reads it: every snapshot
    // read is whole (its two numbers agree) and stays so while it is held.
    std::atomic<bool> done{false};
    // The reader only counts mismatches; the count is asserted after both threads have ended.
    std::atomic<int> bad{0};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) snap.set({{"a", i}, {"b", i}});
        done = true;
    });
    std::thread reader([&] {
        while (!done) {
            // One get() serves both reads. Two calls could straddle a set() and give, say, a = 5
            // from one snapshot and b = 6 from the next. Holding the result also keeps that record
            // alive while the writer replaces it.
            const auto held = snap.get();
            const Record& r = *held;
            // Before the first write of the loop the snapshot is an empty object without "a",
            // which is no mismatch.
            if (r.contains("a") && r["a"] != r["b"]) ++bad;
        }
    });
    // The writer sets done after its loop, which lets the reader's loop end; both must be joined
    // before the locals they capture go away.
    writer.join();
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    // The loop runs i from 0 to 1999, so the last write is what remains.
    EXPECT_EQ((*snap.get())["a"], 1999);
}

TEST(GuideSignature, FollowsTheDetailFieldsOnly) {
    DraftItems items{make_draft_item({{"key", "1"}, {"price", 3}, {"notes", "x"}}),
                     make_draft_item({{"key", "2"}, {"specifics", {{"C:Colour", "Red"}, {"C:Brand", "X"}}}})};
    // Builds the views anew at each call, so edits made in place and a changed order both reach
    // the signature.
    const auto signature = [&] { return _guide_items_signature(ItemViews(items.begin(), items.end())); };
    const QString before = signature();
    (*items[0])["notes"] = "changed";
    EXPECT_EQ(signature(), before) << "a field the details step does not cover";
    (*items[0])["price"] = 4;
    // A new baseline for the swap below: compared with the first signature, the changed price
    // alone would make a difference and the order would go untested.
    const QString priced = signature();
    EXPECT_NE(priced, before);
    std::swap(items[0], items[1]);
    EXPECT_NE(signature(), priced) << "moved items ask again";
    EXPECT_EQ(_guide_items_signature({}), "[]");
}

TEST(BucketTexts, DescStatusReviseBannerAndAiSwitch) {
    struct Desc {
        const char* item;
        const char* status;
    };
    // A description of blanks counts as none even when its source says "ai", and a real one
    // without a source reads as "Custom".
    const Desc cases[] = {
        {R"({})", "No desc"},
        {R"({"description_override": "  ", "description_source": "ai"})", "No desc"},
        {R"({"description_override": "<p>x</p>", "description_source": "ai"})", "AI draft"},
        {R"({"description_override": "<p>x</p>", "description_source": "mixed"})", "Reviewed"},
        {R"({"description_override": "<p>x</p>", "description_source": "manual"})", "Custom"},
        {R"({"description_override": "<p>x</p>"})", "Custom"},
    };
    for (const Desc& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(_desc_status_for(Record::parse(c.item)), c.status);
    }

    const ItemViews items{make_draft_item({{"_revise_marked", true}}), make_draft_item({{"_revise_marked", false}}),
                          make_draft_item({{"_revise_marked", 1}})};
    // The mark is read by truthiness: true and 1 count, false does not.
    EXPECT_EQ(revise_marked_count(items), 2);
    EXPECT_EQ(revise_banner_text(2, true).value_or(""), QString::fromUtf8("REVISE MODE — 2 listing(s) to revise"));
    // With false as second argument the text carries no number.
    EXPECT_EQ(revise_banner_text(1, false).value_or(""), QString::fromUtf8("REVISE MODE — variation listing to revise"));
    EXPECT_FALSE(revise_banner_text(0, true).has_value());

    struct Switch {
        const char* cfg;
        bool on;
    };
    // The switch is on unless it is set to something falsy: a missing key leaves it on, and the
    // non-empty string "no" is truthy, so it is on as well.
    for (const Switch& s : {Switch{"{}", true}, Switch{R"({"item_assistant_ai_enabled": false})", false},
                            Switch{R"({"item_assistant_ai_enabled": ""})", false},
                            Switch{R"({"item_assistant_ai_enabled": 0})", false},
                            Switch{R"({"item_assistant_ai_enabled": "no"})", true}}) {
        SCOPED_TRACE(s.cfg);
        EXPECT_EQ(ai_switch_on(Record::parse(s.cfg)), s.on);
    }
}

// Widths as a fixed-pitch font measures them: one pixel per character.
int char_width(const QString& text) { return static_cast<int>(text.size()); }

TEST(BucketTexts, StatusLinesLoseWholeWordsFromTheEnd) {
    // 48 characters in all, 27 of them before the dash.
    const QString synced = QString::fromUtf8("450 listings cached locally — last synced 2m ago");
    struct Case {
        QString text;
        int room;
        QString shown;
    };
    // The room includes the ellipsis and the space before it: 27 + 2 = 29 characters just fit in
    // 29, while 28 costs the word "locally" and leaves 21. A colon left at the end goes too
    // ("Syncing …"), but the comma inside "9,999" stays.
    const Case cases[] = {
        {synced, 60, synced},
        // The part after " — " goes first, whole.
        {synced, 40, QString::fromUtf8("450 listings cached locally …")},
        {synced, 29, QString::fromUtf8("450 listings cached locally …")},
        // Then words from the end: never "cac…".
        {synced, 28, QString::fromUtf8("450 listings cached …")},
        {synced, 21, QString::fromUtf8("450 listings cached …")},
        {synced, 20, QString::fromUtf8("450 listings …")},
        {synced, 6, QString::fromUtf8("450 …")},
        // Only a first word too wide loses letters.
        {synced, 4, QString::fromUtf8("450…")},
        {QString::fromUtf8("Syncing: page 3 of 10"), 12, QString::fromUtf8("Syncing …")},
        {QString::fromUtf8("Only the first 9,999 listings were loaded — last synced 1h ago"), 30,
         QString::fromUtf8("Only the first 9,999 …")},
        {QString::fromUtf8("Unreadable"), 5, QString::fromUtf8("Unre…")},
        {QString::fromUtf8("x"), 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.text + " in " + QString::number(c.room)));
        const QString shown = elide_at_words(c.text, c.room, char_width);
        EXPECT_EQ(shown, c.shown);
        // Holds for the cut texts as well, down to a room of 0, where even the ellipsis would be
        // too wide.
        EXPECT_LE(char_width(shown), c.room);
    }
}

TEST(ObservableValues, WatchersHearEveryWriteUntilTheirOwnerGoes) {
    ObservableText text("Unsold");
    QStringList heard;
    // Owned by hand because its deletion halfway through is what ends the first watcher.
    auto* owner = new QObject;
    text.watch([&](const QString& v) { heard << "owned:" + v; }, owner);
    const int id = text.watch([&](const QString& v) { heard << v; });
    text.set("All");
    // Writing the value it already has still notifies, hence the repeated pair in the expected
    // list.
    text.set("All");
    delete owner;
    text.set("Active");
    // The second watcher has no owner, so it is ended by the id that watch() returned.
    text.unwatch(id);
    text.set("Sold");
    // Registering calls nobody ("Unsold" is missing), watchers hear a write in the order they were
    // added, and "Sold" comes after both are gone.
    EXPECT_EQ(heard, (QStringList{"owned:All", "All", "owned:All", "All", "Active"}));
    EXPECT_EQ(text.get(), "Sold");
}

TEST(PictureCacheNames, OneFilePerAddressInTheSettingsFolder) {
    test::TempSettings settings;
    // Called before the folder is checked below, which must exist by the time a path has been
    // handed out.
    const QString path = _url_cache_path("HTTPS://i.ebayimg.com/a/B.jpg?x=1");
    EXPECT_EQ(path, settings.config_dir() + "/varistack_cache/img_a153a66cfe54d9d4eeca8eb4dcd7bcd6.jpg");
    EXPECT_TRUE(QFileInfo(settings.config_dir() + "/varistack_cache").isDir());
    // Neither a query nor a fragment ends up in the file name; the extension stays .jpg.
    EXPECT_EQ(_url_cache_basename(" https://i.ebayimg.com/a/b.jpg#x"), "img_09b7289f65902a50edfbb1a9bca34537.jpg");
}
