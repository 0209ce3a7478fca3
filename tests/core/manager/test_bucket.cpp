// The bucket without a window: adding rows (merges, title codes, defaults,
// profile failures), the main item and its parent-only rule, removal, the
// lock on the main row, and what the bucket table shows in its three layouts.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

#include "base/url_cache.h"
#include "server/http_client.h"
#include "server/http_pool.h"
#include "manager/bucket.h"
#include "manager/bucket_rows.h"
#include "manager/preview_model.h"
#include "support/bucket_write.h"
#include "support/fixtures.h"
#include "support/print_qt.h"

namespace qv::manager {
namespace {

// Rows are written as JSON so that a case can leave a field out or give it as text, a number or a
// blank, which the bucket treats differently.
DraftItem row(const char* json) { return make_draft_item(Record::parse(json)); }

QStringList texts(const Record& list) {
    QStringList out;
    for (const Record& v : list) out << to_text(v);
    return out;
}

QStringList keys_of(const ItemViews& items) { return snapshot_keys(items); }

// Adding looks for the row's key first. A known key returns the item already there, and a new one
// appends the row with its title cleaned and its defaults filled in. The outcome tells the caller
// which happened.
TEST(BucketAdd, KeysMergesAndDefaults) {
    // Holds the state that the bucket changes through `fields()`: the items, the main key, the
    // draft title and the flags. It is declared first because the bucket works on it and must not
    // outlive it.
    OwnBucketFields own;
    // The first flag selects multi-variations; false is a listings mode.
    Bucket bucket(own.fields(), false, false);

    // A key is the row's key, else its item id, trimmed; without either nothing happens.
    EXPECT_EQ(bucket.add(row(R"({"clean_title": "no key"})"), test::bucket_write()).outcome, Bucket::Added::Nothing);
    const auto online = bucket.add(row(R"({"source": "ebay", "item_id": " 1100 ", "clean_title": " Red   vase "})"), test::bucket_write());
    EXPECT_EQ(online.outcome, Bucket::Added::New);
    EXPECT_TRUE(online.fetch_pictures);
    EXPECT_EQ((*online.item)["key"], "1100");
    EXPECT_EQ((*online.item)["clean_title"], "Red vase");
    EXPECT_EQ((*online.item)["a1"], "Red vase") << "a1 defaults to the title";
    EXPECT_EQ((*online.item)["a2"], "");

    // The same listing again changes nothing.
    const auto again = bucket.add(row(R"({"source": "ebay", "item_id": "1100", "clean_title": "Other", "qty": 9})"), test::bucket_write());
    // The key decides, not the content: the new title and the quantity 9 are ignored, and the item
    // returned is the one added before.
    EXPECT_EQ(again.outcome, Bucket::Added::Known);
    EXPECT_FALSE(again.fetch_pictures);
    EXPECT_EQ((*again.item)["clean_title"], "Red vase");
    EXPECT_EQ(own.items.size(), 1u);

    // A local group already there brings only its new photos, at the end.
    const auto local = bucket.add(row(R"({"source": "local", "key": "Blue cup", "qty": 2, "price": 9.95,
                                          "images": ["/p/a.jpg", " ", "/p/b.jpg"], "specifics": {"C:Brand": "X"}})"), test::bucket_write());
    // A first add takes the photo list as it came, blank entry included; cleaning happens in the
    // merge below.
    EXPECT_EQ(texts((*local.item)["images"]), (QStringList{"/p/a.jpg", " ", "/p/b.jpg"}));
    // The merge matches "LOCAL" ignoring case and rebuilds the list from old and new photos
    // without blanks and repeats. The old blank goes as well, b.jpg is already there and c.jpg is
    // taken once, which leaves a, b, c. Quantity, price and title of the new row are ignored.
    const auto merged = bucket.add(row(R"({"source": "LOCAL", "key": "Blue cup", "qty": 5, "price": 1,
                                           "clean_title": "Changed", "images": ["/p/b.jpg", "/p/c.jpg", "", "/p/c.jpg"]})"), test::bucket_write());
    EXPECT_EQ(merged.outcome, Bucket::Added::PicturesMerged);
    // The same item object, so pointers to the row held elsewhere stay good after a merge.
    EXPECT_EQ(merged.item, local.item);
    EXPECT_EQ(texts((*local.item)["images"]), (QStringList{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}));
    EXPECT_EQ((*local.item)["qty"], 2);
    EXPECT_EQ((*local.item)["price"], 9.95);
    EXPECT_EQ((*local.item)["clean_title"], "Blue cup");
    EXPECT_EQ((*local.item)["specifics"], (Record{{"C:Brand", "X"}}));
    // A local row that brings no new photo is reported as known, not as merged.
    EXPECT_EQ(bucket.add(row(R"({"source": "local", "key": "Blue cup", "images": ["/p/a.jpg"]})"), test::bucket_write()).outcome,
              Bucket::Added::Known);

    // The index holds every key, and only "ebay" rows with an id want pictures.
    EXPECT_EQ(own.items.index().size(), 2);
    EXPECT_FALSE(bucket.add(row(R"({"source": "Ebay", "item_id": "7"})"), test::bucket_write()).fetch_pictures);
    EXPECT_FALSE(bucket.add(row(R"({"source": "ebay", "key": "8"})"), test::bucket_write()).fetch_pictures);
    EXPECT_EQ(keys_of(own.items), (QStringList{"1100", "Blue cup", "7", "8"}));

    // A list emptied (an import starting over) takes the rows again.
    own.items.clear(test::bucket_write());
    // The key index has to empty together with the list; a stale entry would make this row "Known"
    // and lose it.
    EXPECT_EQ(bucket.add(row(R"({"source": "ebay", "item_id": "1100"})"), test::bucket_write()).outcome, Bucket::Added::New);
    EXPECT_EQ(own.items.index().size(), 1);
}

// Variation codes are cut as whole words, ignoring case and wherever they stand, and the spaces
// left over are collapsed. The attribute text follows the title just when both were equal; a text
// of its own, such as "other", stays.
TEST(BucketAdd, TitleCodesAreCutOnlyFromLocalRowsInMultiVariations) {
    struct Case {
        const char* title;
        QStringList tokens;
        const char* a1;
        const char* title_after;
        const char* a1_after;
    };
    // In the last case the title loses ".*" and becomes "Vase red", but the empty a1 was filled
    // from the title before the cut and keeps "Vase .* red". The empty token beside it has no
    // effect.
    const Case cases[] = {
        {"Blue shirt xl", {"XL"}, "Blue shirt xl", "Blue shirt", "Blue shirt"},
        {"XL Blue  XL shirt", {"XL"}, "other", "Blue shirt", "other"},
        {"xl", {"XL"}, "", "xl", "xl"},                                   // nothing left: the title stays
        {"Blue XLarge shirt", {"XL"}, "", "Blue XLarge shirt", "Blue XLarge shirt"},  // only whole words
        {"Vase (A+) red", {"(A+)"}, "Vase (A+) red", "Vase red", "Vase red"},  // taken literally, not as a pattern
        {"Vase .* red", {".*", ""}, "", "Vase red", "Vase .* red"},  // an empty a1 takes the title as it came
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        OwnBucketFields own;
        Bucket bucket(own.fields(), true, false);
        Record r{{"source", "local"}, {"key", c.title}, {"clean_title", c.title}, {"a1", c.a1}};
        // The first hook returns the codes for a row; the second is left empty, so nothing else
        // touches the title.
        const auto got = bucket.add(make_draft_item(r), {[&](const Record&) { return c.tokens; }, {}}, nullptr, test::bucket_write());
        EXPECT_EQ((*got.item)["clean_title"], c.title_after);
        EXPECT_EQ((*got.item)["a1"], c.a1_after);
    }

    // Listings modes and online rows keep their titles; a failing token look-up changes nothing.
    for (bool variation : {false, true}) {
        // Each pass breaks one of the two conditions: a local row in a listings mode, then an
        // online row in multi-variations. The code "XL" stays in both titles.
        OwnBucketFields own;
        Bucket bucket(own.fields(), variation, false);
        const auto tokens = [](const Record&) { return QStringList{"XL"}; };
        const char* source = variation ? "ebay" : "local";
        Record r{{"source", source}, {"key", "1"}, {"clean_title", "Shirt XL"}};
        EXPECT_EQ((*bucket.add(make_draft_item(r), {tokens, {}}, nullptr, test::bucket_write()).item)["clean_title"], "Shirt XL");
    }
    OwnBucketFields own;
    Bucket bucket(own.fields(), true, false);
    // An exception in the look-up must not lose the row. It is added with its title uncut, here
    // taken from the key because the row has none.
    const auto thrower = [](const Record&) -> QStringList { throw std::runtime_error("no rules"); };
    EXPECT_EQ((*bucket.add(row(R"({"source": "local", "key": "Shirt XL"})"), {thrower, {}}, nullptr, test::bucket_write()).item)["clean_title"],
              "Shirt XL");
}

// The profile hook changes the new item in place after its defaults are set. If it throws, the row
// stays in the bucket, the error is returned beside it, and what the hook half did to title and
// specifics is undone.
TEST(BucketAdd, ProfileApplicationAndItsFailure) {
    OwnBucketFields own;
    Bucket bucket(own.fields(), false, true);
    // Counts the hook's calls, to tell "ran and was undone" from "did not run".
    int applied = 0;
    Bucket::AddHooks hooks;
    // For "bad" it changes the specifics and empties the title before it throws, which leaves the
    // half-applied state that the bucket has to clean up.
    hooks.apply_profile = [&](const DraftItem& item) {
        ++applied;
        (*item)["specifics"] = Record{{"C:Brand", "Nike"}};
        if (text_at(*item, "key") == u"bad") {
            (*item)["clean_title"] = "";
            throw std::runtime_error("profile store unreadable");
        }
        (*item)["clean_title"] = "Composed " + to_std_text((*item)["clean_title"]);
    };
    // The order shows in the result: a1 is copied from the title first and stays "good", and then
    // the profile turns the title into "Composed good".
    const auto good = bucket.add(row(R"({"source": "local", "key": "good"})"), hooks, nullptr, test::bucket_write());
    EXPECT_TRUE(good.profile_error.isEmpty());
    EXPECT_EQ((*good.item)["clean_title"], "Composed good");
    EXPECT_EQ((*good.item)["a1"], "good") << "a1 defaults to the title the row came with";

    const auto bad = bucket.add(row(R"({"source": "local", "key": "bad", "clean_title": "Bad  one"})"), hooks, nullptr, test::bucket_write());
    EXPECT_EQ(bad.outcome, Bucket::Added::New) << "the row is added all the same";
    EXPECT_EQ(bad.profile_error, "profile store unreadable");
    // The brand that the hook had set before it threw is gone again.
    EXPECT_EQ((*bad.item)["specifics"], Record::object());
    EXPECT_EQ((*bad.item)["clean_title"], "Bad one") << "an emptied title is set back";
    EXPECT_EQ(applied, 2);

    // Multi-variations applies no profile to rows.
    OwnBucketFields v;
    // The same hook is passed, but the count stays at 2, so it was not called in this mode.
    Bucket variation(v.fields(), true, false);
    variation.add(row(R"({"key": "x"})"), hooks, nullptr, test::bucket_write());
    EXPECT_EQ(applied, 2);
}

// Which item holds a photo, as the bucket's list keeps it: rows in and out,
// rows put back, the bucket replaced, and photos changed in place without a
// word (a holder that lost a photo is read again when found; one that gained
// a photo unnoticed is found once the list reads every item again).
TEST(BucketPhotos, TheIndexFollowsTheRowsAndWhatChangedBehindItsBack) {
    // Photos are looked up by a path key and not by the raw path, so the test has to build its
    // keys in the same way.
    const auto key = [](const char* p) { return picture_path_key(QString::fromUtf8(p)); };
    const DraftItem a = make_draft_item({{"key", "a"}, {"images", {"/p/1.jpg", "/p/2.jpg"}}});
    const DraftItem b = make_draft_item({{"key", "b"}, {"images", {"/p/3.jpg"}}});
    DraftList list;
    list.append(a, test::bucket_write());
    list.append(b, test::bucket_write());
    EXPECT_EQ(list.photo_holder(key("/p/1.jpg")), a);
    // The second argument leaves one item out of the search, which answers whether some other item
    // has the photo too.
    EXPECT_EQ(list.photo_holder(key("/p/1.jpg"), a.get()), nullptr) << "an item is no holder elsewhere of its own photo";

    (*a)["images"] = Record::array({"/p/2.jpg"});
    EXPECT_EQ(list.photo_holder(key("/p/1.jpg")), nullptr) << "a photo the holder lost unnoticed";
    (*b)["images"].push_back("/p/1.jpg");
    // The photo was added directly to the record, so the list knows nothing of it until it reads
    // the items again. A lost photo needs no such call, because a holder is checked when it is
    // found.
    list.sync_photos();
    EXPECT_EQ(list.photo_holder(key("/p/1.jpg")), b);
    (*b)["images"] = Record::array({"/p/3.jpg"});
    // Tells the list about one changed item without reading the others.
    list.photos_changed(b);
    EXPECT_EQ(list.photo_holder(key("/p/1.jpg")), nullptr);

    // The places have to be taken before the removal, since they record where the rows stood;
    // `insert` uses them to put the rows back.
    const auto places = list.places_of({a.get()});
    list.remove({a.get()}, test::bucket_write());
    EXPECT_EQ(list.photo_holder(key("/p/2.jpg")), nullptr);
    list.insert(places, test::bucket_write());
    EXPECT_EQ(list.photo_holder(key("/p/2.jpg")), a) << "a row put back holds its photos again";

    // A draft with one photo in two items: the first in bucket order.
    const DraftItem c = make_draft_item({{"key", "c"}, {"images", {"/p/3.jpg"}}});
    // Replacing the whole list also replaces what is known about photos. With the order c, a, b,
    // photo 3 belongs to c first and to b second, although b was in the earlier list.
    list = DraftList(DraftItems{c, a, b});
    EXPECT_EQ(list.photo_holder(key("/p/3.jpg")), c);
    EXPECT_EQ(list.photo_holders(key("/p/3.jpg")), (ItemViews{c, b}));
    EXPECT_EQ(list.photo_holder(key("/p/3.jpg"), c.get()), b);
}

// Background work lands on the item it was started for while that item is in
// the bucket: not once it left, not on a newcomer that has its key now.
TEST(BucketPhotos, WorkLandsOnlyOnTheItemItWasStartedFor) {
    const DraftItem a = make_draft_item({{"key", "a"}});
    const DraftItem first = make_draft_item({{"key", "s"}});
    const DraftItem second = make_draft_item({{"key", "s"}});
    DraftList list;
    list = DraftList(DraftItems{a, first, second});
    // Asks for the item itself and not for its key. A key can be shared or taken over, so a result
    // delivered by key could end up on the wrong row.
    EXPECT_EQ(list.holding(a), a);
    EXPECT_EQ(list.holding(first), first) << "an earlier item of a shared key is in the bucket too";
    // A weak pointer that refers to nothing gives null.
    EXPECT_EQ(list.holding(std::weak_ptr<Record>()), nullptr);

    const auto places = list.places_of({a.get()});
    list.remove({a.get()}, test::bucket_write());
    // Has the removed item's key but is another object, so work started for the old item must not
    // reach it.
    const DraftItem newcomer = make_draft_item({{"key", "a"}});
    list.append(newcomer, test::bucket_write());
    EXPECT_EQ(list.holding(a), nullptr) << "the item left; its key is another item's now";
    list.insert(places, test::bucket_write());
    EXPECT_EQ(list.holding(a), a) << "put back by undo";

    // Weak, so it does not keep the item alive. The block below ends the last owning pointer after
    // the list has been cleared, and the look-up then meets an expired pointer.
    std::weak_ptr<Record> dropped;
    {
        const DraftItem gone = make_draft_item({{"key", "g"}});
        dropped = gone;
        list.append(gone, test::bucket_write());
        list.clear(test::bucket_write());
    }
    EXPECT_EQ(list.holding(dropped), nullptr);
}

TEST(BucketMain, FirstRowIsMainAndParentOnlyFollowsItsPriceAndQuantity) {
    struct Case {
        const char* row;
        // The flag's value before the row is added, so that "left as it was" can be told from a
        // freshly decided value.
        std::optional<bool> before;
        bool after;
    };
    // The flag turns on when the first row has no price, or a zero one, and a quantity of at most
    // 1; blanks and missing fields count as none. A quantity of 2 is enough to turn it off. "0,00"
    // is read as zero with a decimal comma, while "abc" and "many" leave the flag alone.
    const Case cases[] = {
        {R"({"key": "a", "qty": 1})", false, true},
        {R"({"key": "a"})", false, true},
        {R"({"key": "a", "qty": 0, "price": 0.0})", false, true},
        {R"({"key": "a", "qty": "", "price": ""})", false, true},
        {R"({"key": "a", "qty": 1, "price": 12.5})", true, false},
        {R"({"key": "a", "qty": 2})", true, false},
        {R"({"key": "a", "qty": 1, "price": "0,00"})", false, true},
        {R"({"key": "a", "qty": 1, "price": "abc"})", true, true},     // no number: left as it was
        {R"({"key": "a", "qty": "many"})", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        OwnBucketFields own;
        own.parent_only.set(*c.before);
        Bucket bucket(own.fields(), true, false);
        bucket.add(row(c.row), test::bucket_write());
        EXPECT_EQ(own.main_key, "a");
        EXPECT_EQ(own.parent_only.get(), c.after);
    }

    // The draft title follows the main item, with its spaces collapsed, until the seller has set
    // one.
    OwnBucketFields own;
    Bucket bucket(own.fields(), true, false);
    bucket.add(row(R"({"key": "m", "clean_title": "Main  title", "qty": 1})"), test::bucket_write());
    EXPECT_EQ(own.draft_title.get(), "Main title");
    const ItemView second =
        bucket.add(row(R"({"key": "s", "clean_title": "Second", "price": 5, "qty": 3})"), test::bucket_write()).item;
    EXPECT_EQ(own.main_key, "m") << "only the first row becomes the main item";
    own.title_user_set = true;
    // Changing the main item decides the parent-only flag anew from that row: a price of 5 and a
    // quantity of 3 turn it off.
    bucket.set_main(second, test::bucket_write());
    EXPECT_EQ(own.main_key, "s");
    EXPECT_EQ(own.draft_title.get(), "Main title") << "a title the seller typed stays";
    EXPECT_FALSE(own.parent_only.get());
}

// While the main row stands just for the parent listing, its own quantity and price do not apply
// and cannot be edited. The title stays editable, and so do the other rows.
TEST(BucketMain, TheLockHoldsOnlyTheMainRowsQuantityAndPriceWhileParentOnly) {
    OwnBucketFields own;
    Bucket bucket(own.fields(), true, false);
    bucket.add(row(R"({"key": "m", "qty": 1})"), test::bucket_write());
    ASSERT_TRUE(own.parent_only.get());
    struct Case {
        const char* row;
        const char* column;
        // A cell tagged as locked is locked in whichever row it is, as the price of "v" shows.
        bool tagged;
        bool locked;
    };
    const Case cases[] = {
        {"m", "qty", false, true},   {"m", "price", false, true}, {"m", "title", false, false},
        {"v", "qty", false, false},  {"v", "price", true, true},  {"", "qty", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.column);
        EXPECT_EQ(bucket.is_main_qty_price_locked(c.row, c.column, c.tagged), c.locked);
    }
    own.parent_only.set(false);
    EXPECT_FALSE(bucket.is_main_qty_price_locked("m", "qty"));
    OwnBucketFields listings;
    // The flag can be set in a listings mode too, but has no effect there because the lock belongs
    // to multi-variations.
    listings.parent_only.set(true);
    listings.main_key = "m";
    EXPECT_FALSE(Bucket(listings.fields(), false, false).is_main_qty_price_locked("m", "qty"));
}

// Removing the main item hands the role and the draft title to the next item. Removing another row
// leaves both alone, and removing the last one clears the key but keeps the title.
TEST(BucketRemove, TheMainRolePassesInBucketOrder) {
    OwnBucketFields own;
    Bucket bucket(own.fields(), true, false);
    const ItemView z = bucket.add(row(R"({"key": "z", "clean_title": "Zebra"})"), test::bucket_write()).item;
    const ItemView b = bucket.add(row(R"({"key": "b", "clean_title": " Bee "})"), test::bucket_write()).item;
    const ItemView a = bucket.add(row(R"({"key": "a", "clean_title": "Ant"})"), test::bucket_write()).item;
    // Sets the title to what the main item gives, so the change to "Bee" below can come from the
    // removal alone.
    own.draft_title.set("Zebra");

    EXPECT_EQ(bucket.remove({z.get()}, nullptr, test::bucket_write()), 1);
    // The bucket order is now b, a. Sorting by title would have chosen "Ant".
    EXPECT_EQ(own.main_key, "b") << "the first remaining item in bucket order, not by title";
    EXPECT_EQ(own.draft_title.get(), "Bee");
    EXPECT_FALSE(own.items.index().contains("z"));

    EXPECT_EQ(bucket.remove({a.get()}, nullptr, test::bucket_write()), 1);
    EXPECT_EQ(own.main_key, "b");
    EXPECT_EQ(bucket.remove({b.get()}, nullptr, test::bucket_write()), 1);
    EXPECT_EQ(own.main_key, "");
    EXPECT_EQ(own.draft_title.get(), "Bee") << "an empty bucket leaves the title as it was";
    EXPECT_EQ(bucket.remove({}, nullptr, test::bucket_write()), 0);

    // Two items of one key (a draft file can bring them): only the one removed leaves.
    OwnBucketFields dup;
    Bucket listing(dup.fields(), false, false);
    listing.replace(DraftList(DraftItems{row(R"({"key": "k", "n": 1})"), row(R"({"key": "k", "n": 2})")}), "",
                    test::bucket_write());
    EXPECT_EQ(dup.items.index().value("k"), dup.items[1]) << "the later item of a key is found";
    // Removal goes by item pointer and not by key, which would take both. The index pointed at the
    // removed item, so it has to turn to the remaining one.
    listing.remove({dup.items[1].get()}, nullptr, test::bucket_write());
    ASSERT_EQ(dup.items.size(), 1u);
    EXPECT_EQ((*dup.items[0])["n"], 1);
    EXPECT_EQ(dup.items.index().value("k"), dup.items[0]);
}

// ---- the table's rows --------------------------------------------------------------------------

TEST(BucketRows, ColumnsOfEachLayout) {
    const auto ids = [](const std::vector<BucketColumn>& cols) {
        QStringList out;
        for (const auto& c : cols) out << c.id;
        return out;
    };
    // `spec_columns` maps a column's id to the specific it shows; `required_keys` decides which
    // headings get a mark.
    ColumnChoice choice;
    choice.spec_columns = Record{{"sp0", "C:Brand"}, {"sp1", "C:Colour"}};
    choice.required_keys = {"C:Brand"};

    choice.layout = Layout::SingleItems;
    EXPECT_EQ(ids(bucket_columns(choice)), (QStringList{"title", "sku", "status", "price", "qty", "condition", "images",
                                                        "desc", "profile", "settings", "category", "storecat",
                                                        "specifics"}));
    // This layout shows the specifics columns without a further switch. They follow the seven
    // fixed columns, so the first one is at index 7.
    choice.layout = Layout::Collections;
    const auto collections = bucket_columns(choice);
    EXPECT_EQ(ids(collections),
              (QStringList{"title", "sku", "qty", "price", "condition", "images", "desc", "sp0", "sp1"}));
    EXPECT_EQ(collections[7].heading, QString::fromUtf8("★ Brand"));
    EXPECT_EQ(collections[7].spec_key, "C:Brand");
    EXPECT_EQ(collections[8].heading, "Colour");
    EXPECT_EQ(collections[0].width, 330);

    // Specifics columns stay hidden here although `spec_columns` is filled, until `show_ml_specs`
    // is set. A single attribute column is 160 wide; with the second one switched on, the first
    // shrinks to 130.
    choice.layout = Layout::Variation;
    EXPECT_EQ(ids(bucket_columns(choice)), (QStringList{"title", "sku", "qty", "price", "condition", "images", "desc", "a1"}));
    EXPECT_EQ(bucket_columns(choice).back().width, 160);
    choice.show_ml_specs = true;
    choice.use_attr2 = true;
    const auto variation = bucket_columns(choice);
    EXPECT_EQ(ids(variation), (QStringList{"title", "sku", "qty", "price", "condition", "images", "desc", "a1", "a2",
                                           "sp0", "sp1"}));
    EXPECT_EQ(variation[7].width, 130);
    // Required specifics are marked with an asterisk in this layout and with a star in
    // collections.
    EXPECT_EQ(variation[9].heading, "* Brand");
    // The prefix is removed from a heading in lower case as well.
    EXPECT_EQ(spec_column_heading("c:Size", false, Layout::Collections), "Size");
}

TEST(BucketRows, PriceQtyConditionAndPicturesStayInViewInEachLayout) {
    ColumnChoice choice;
    choice.spec_columns = Record{{"sp0", "C:Brand"}};
    choice.show_ml_specs = true;
    choice.use_attr2 = true;
    struct Case {
        Layout layout;
        int in_view;  // up to and with #Img
        int room;     // the bucket's width on a 1280 x 800 laptop, with its scroll bar
    };
    // Single items counts one column more because its status column stands before the pictures.
    for (const Case& c : {Case{Layout::SingleItems, 7, 778}, Case{Layout::Collections, 6, 778},
                          Case{Layout::Variation, 6, 778}}) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        choice.layout = c.layout;
        const std::vector<BucketColumn> columns = bucket_columns(choice);
        const BucketFit fit = bucket_fit(columns);
        // Stops on a mismatch, since the loops below use one index for both lists.
        ASSERT_EQ(fit.columns.size(), columns.size());
        EXPECT_EQ(fit.in_view, c.in_view);
        EXPECT_EQ(columns[fit.in_view - 1].id, "images");
        for (size_t i = 0; i < columns.size(); ++i) {
            // Just the title takes up spare room; the other columns keep to their widths.
            EXPECT_EQ(fit.columns[i].grows, columns[i].id == "title") << columns[i].id.toStdString();
            EXPECT_EQ(fit.columns[i].minimum, columns[i].min_width);
        }
        // #Img ends inside the table, every column at least its minimum.
        const std::vector<int> widths = fit_columns(fit.columns, c.room, fit.in_view);
        // Adds up the widths through the pictures column. The sum must fit the room, or the seller
        // would have to scroll sideways to see the price, the quantity or the picture count.
        int right = 0;
        for (int i = 0; i < fit.in_view; ++i) {
            right += widths[i];
            EXPECT_GE(widths[i], columns[i].min_width);
        }
        EXPECT_LE(right, c.room);
    }
}

// The items as the table draws them (Single items: only those `shown` accepts).
ItemViews draw_order(const ItemViews& items, Layout layout, const ItemView& main,
                     const std::function<bool(const Record&)>& shown = {}) {
    // Filtering comes before ordering, as rows left out must not take part in the sort or the
    // naming. The rows are then moved into the ordering step and must not be read afterwards.
    std::vector<DrawRow> rows;
    for (const ItemView& item : items)
        if (!shown || shown(*item)) rows.push_back(draw_row(item, layout));
    ItemViews out;
    for (DrawRow& r : in_draw_order(std::move(rows), layout, main, "#")) out.push_back(r.item);
    return out;
}

TEST(BucketRows, DrawOrderPerLayout) {
    const ItemViews items{row(R"({"key": "1", "clean_title": "Zebra"})"), row(R"({"key": "2", "clean_title": "apple"})"),
                           row(R"({"key": "3", "clean_title": "zebra"})"), row(R"({"key": "4", "clean_title": " Zebra "})"),
                           row(R"({"key": "5", "clean_title": "mango", "category_id": "9"})")};
    // Titles are compared trimmed and without case, so 1, 3 and 4 are equal and keep their bucket
    // order behind "apple" and "mango".
    EXPECT_EQ(keys_of(draw_order(items, Layout::Collections, nullptr)),
              (QStringList{"2", "5", "1", "3", "4"}));
    // The main item comes first although "mango" would sort later. Among the rest case counts, and
    // capitals sort before small letters: both "Zebra" rows, then "apple", then "zebra".
    EXPECT_EQ(keys_of(draw_order(items, Layout::Variation, items[4])), (QStringList{"5", "1", "4", "2", "3"}));
    const auto only_category = [](const Record& r) { return !trimmed_text_at(r, "category_id").isEmpty(); };
    EXPECT_EQ(keys_of(draw_order(items, Layout::SingleItems, nullptr, only_category)), (QStringList{"5"}));
}

// Each row is named by its key; outside the variation layout a row without
// one by its title; an empty name, or one a row above has, by a running number.
TEST(BucketRows, EveryRowGetsANameOfItsOwnInDrawOrder) {
    // The rows cover a shared key, missing keys, two titles that differ in case alone, and a row
    // with neither key nor title.
    const DraftItems items{row(R"({"key": "k", "clean_title": "Beta"})"), row(R"({"key": "", "clean_title": "alpha  one"})"),
                           row(R"({"key": "", "clean_title": "Alpha one"})"), row(R"({"key": "k", "clean_title": "Gamma"})"),
                           row(R"({"key": "", "clean_title": ""})"), row(R"({"key": "main", "clean_title": "Zulu"})")};
    struct Case {
        Layout layout;
        DraftItem main;
        QStringList ids;
    };
    const Case cases[] = {
        // Sorted by title ignoring case: "", "alpha one" (twice), "beta", "gamma", "zulu".
        {Layout::Collections, nullptr, {"#1", "alpha one", "Alpha one", "k", "#2", "main"}},
        // The main item first; case counts ("" < "Alpha one" < "Beta" < "Gamma" <
        // "Zulu" < "alpha one"); items without a key have no name of their own.
        {Layout::Variation, items[5], {"main", "#1", "#2", "k", "#3", "#4"}},
        {Layout::Variation, nullptr, {"#1", "#2", "k", "#3", "main", "#4"}},
    };
    for (const Case& c : cases) {
        std::vector<DrawRow> rows;
        for (const DraftItem& item : items) rows.push_back(draw_row(item, c.layout));
        rows.push_back(draw_row(nullptr, c.layout));  // left out
        QStringList ids;
        // "#" starts the running numbers, which count just the rows that need one. In collections
        // the untitled row is "#1", and "Gamma" is "#2" because "Beta" already took the key "k".
        for (const DrawRow& r : in_draw_order(std::move(rows), c.layout, c.main, "#")) ids << r.id;
        EXPECT_EQ(ids, c.ids) << static_cast<int>(c.layout);
    }
}

// The cell text depends on the row, the column, the layout and the shared context. The table goes
// through defaults for missing fields, number formats and the cells that the variation layout
// takes from the parent.
TEST(BucketRows, CellTexts) {
    AspectsCache aspects;
    _store_aspects_cache(aspects, "NL:9", Record::parse(R"([{"name": "Brand"}])"));
    const Record parent{{"C:Brand", "Acme"}};
    CellContext ctx;
    // An empty site is read as "NL", which is why the missing category names NL and why category 9
    // finds the aspects stored above.
    ctx.site = "";
    // The context keeps pointers, so the cache and the parent's specifics have to live as long as
    // it does.
    ctx.aspects = &aspects;
    ctx.parent_specifics = &parent;
    // The double space checks that the status text is tidied too: the cell reads "No desc".
    ctx.desc_status = [](const Record&) { return QStringLiteral("No  desc"); };
    struct Case {
        Layout layout;
        const char* item;
        const char* column;
        const char* spec_key;
        bool main;
        bool parent_only;
        const char* text;
    };
    // Prices given as numbers get two decimals, and text such as "12,50 EUR" is shown as written.
    // Category 9 has just the aspect Brand, so Brand and Foo together read "1 set". In the
    // variation layout the specifics cell shows the parent's "Acme" and not the row's "Nike".
    const Case cases[] = {
        {Layout::Collections, R"({"key": "k", "clean_title": " Red  vase "})", "title", "", false, false, "Red vase"},
        {Layout::Collections, R"({"key": " k  1 "})", "title", "", false, false, "k 1"},
        {Layout::Variation, R"({"key": "k", "clean_title": "V", "source": "import"})", "title", "", false, false, ""},
        {Layout::Variation, R"({"key": "k", "clean_title": "V", "source": "import"})", "title", "", true, false, "V"},
        {Layout::Collections, R"({"key": "k", "custom_label": "CL"})", "sku", "", false, false, "CL"},
        {Layout::Collections, R"({"key": "k"})", "sku", "", false, false, "k"},
        {Layout::Collections, R"({"qty": ""})", "qty", "", false, false, "1"},
        {Layout::Collections, R"({"qty": 3.0})", "qty", "", false, false, "3"},
        {Layout::Collections, R"({"price": 12.5})", "price", "", false, false, "12.50"},
        {Layout::Collections, R"({"price": 0})", "price", "", false, false, ""},
        {Layout::Collections, R"({"price": 0.0})", "price", "", false, false, "0.00"},
        {Layout::Collections, R"({"price": ""})", "price", "", false, false, ""},
        {Layout::Collections, R"({})", "price", "", false, false, ""},
        {Layout::Collections, R"({"price": "12,50 EUR"})", "price", "", false, false, "12,50 EUR"},
        {Layout::Variation, R"({"price": 5.0, "qty": 1})", "price", "", true, true, "-"},
        {Layout::Variation, R"({"price": 5.0, "qty": 1})", "qty", "", true, true, "-"},
        {Layout::Variation, R"({"price": 5.0, "qty": 1})", "price", "", false, true, "5.00"},
        {Layout::Collections, R"({"condition_id": "1000"})", "condition", "", false, false, "1000"},
        {Layout::Collections, R"({"condition_id": "1000", "condition_label": "New"})", "condition", "", false, false, "New"},
        {Layout::SingleItems, R"({})", "category", "", false, false, "MISSING category for NL"},
        {Layout::SingleItems, R"({"category_id": "9"})", "category", "", false, false, "9"},
        // A row following its profile reads as a row with a category of its own.
        {Layout::SingleItems, R"({"category_id": "9", "category_display": "Home > Vases"})", "category", "", false,
         false, "9 - Home > Vases"},
        {Layout::SingleItems, R"({"category_id": "9", "category_display": "9 - Vases"})", "category", "", false, false,
         "9 - Vases"},
        {Layout::SingleItems, R"({})", "profile", "", false, false, "-"},
        {Layout::SingleItems, R"({"listing_settings_profile_label": "Std"})", "settings", "", false, false, "Std"},
        {Layout::SingleItems, R"({"store_category_id": "55"})", "storecat", "", false, false, "55"},
        {Layout::SingleItems, R"({})", "storecat", "", false, false, "-"},
        {Layout::SingleItems, R"({"specifics": {}})", "specifics", "", false, false, "Open"},
        {Layout::SingleItems, R"({"category_id": "9", "specifics": {"C:Brand": "X", "C:Foo": "Y"}})", "specifics", "",
         false, false, "1 set"},
        {Layout::Collections, R"({})", "desc", "", false, false, "No desc"},
        {Layout::Collections, R"({"specifics": {"C:Brand": "Nike"}})", "sp0", "C:Brand", false, false, "Nike"},
        {Layout::Collections, R"({"specifics": {}})", "sp0", "C:Brand", false, false, ""},
        {Layout::Variation, R"({"specifics": {"C:Brand": "Nike"}})", "sp0", "C:Brand", false, false, "Acme"},
        {Layout::Variation, R"({"clean_title": "T"})", "a1", "", false, false, "T"},
        {Layout::Variation, R"({"a1": "Red", "a2": " L "})", "a2", "", false, false, "L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + c.column);
        // The context is shared by the cases, so layout and parent-only are set again for each
        // one; otherwise a case would run with the settings of the one before.
        ctx.layout = c.layout;
        ctx.parent_only = c.parent_only;
        BucketColumn column{c.column, "", 0, 0, Qt::AlignLeft, c.spec_key};
        EXPECT_EQ(bucket_cell_text(Record::parse(c.item), column, ctx, c.main), QString::fromUtf8(c.text));
    }
}

TEST(BucketRows, PictureCountSeesDownloadsOnceAndNamesakesTwice) {
    test::TempSettings settings;
    const QString root = _cache_root();
    // Each address is listed together with its downloaded file. Those six entries are three
    // pictures, because a cache path is recognised as the download of its address.
    Record item{{"images", Record::array()}, {"images_url", Record::array()}};
    for (const char* url : {"https://i.example/a.jpg", "https://i.example/b.jpg", "https://i.example/c.jpg"}) {
        item["images_url"].push_back(url);
        item["images"].push_back(to_std(_url_cache_path(url)));
    }
    EXPECT_EQ(distinct_picture_count(item, root), 3);
    // Two photos with one file name in different folders are two pictures. The third path leads to
    // the second photo once ".." is resolved, and the blank is skipped, so 3 + 2 gives 5.
    item["images"].push_back("/photos/one/IMG_1.jpg");
    item["images"].push_back("/photos/two/IMG_1.jpg");
    item["images"].push_back("/photos/two/../two/IMG_1.jpg");
    item["images"].push_back(" ");
    EXPECT_EQ(distinct_picture_count(item, root), 5);
    EXPECT_EQ(distinct_picture_count(Record::object(), root), 0);
}

// ---- pictures of online listings ------------------------------------------------------------------

TEST(BucketPictures, ListThumbnailAndTexts) {
    Record item{{"thumb_url", " https://t/1.jpg "}, {"images_url", Record::array()}};
    // Without a list from the server the trimmed thumbnail becomes the list; a list that does
    // arrive replaces it.
    take_picture_list(item, std::nullopt);
    EXPECT_EQ(item["images_url"], Record::array({"https://t/1.jpg"}));
    take_picture_list(item, QStringList{"https://x/1.jpg", "https://x/2.jpg"});
    EXPECT_EQ(item["images_url"].size(), 2u);
    Record bare = Record::object();
    take_picture_list(bare, QStringList{});
    EXPECT_FALSE(bare.contains("images_url")) << "without a list or thumbnail nothing changes";

    // The source is compared trimmed and without case, so " Import " is recognised and sends no
    // request.
    EXPECT_FALSE(sends_picture_request(Record{{"source", " Import "}}));
    EXPECT_TRUE(sends_picture_request(Record{{"source", "ebay"}}));

    Record long_title{{"clean_title", "A very long title that goes on and on past forty characters"}, {"key", "k"}};
    // The fields are the saved files, the failed addresses and the number of addresses in all,
    // hence "2/30" in both texts.
    PictureDownloads got{{"/c/1.jpg"}, {"u1", "u2"}, 30};
    // The title is cut to forty characters including the ellipsis: 39 of its own and then "…".
    EXPECT_EQ(picture_failure_feedback(long_title, got),
              QString::fromUtf8("Warning: 2/30 image(s) failed to download for \"A very long title that goes on and "
                                "on p…\" -- fewer images than expected may be published."));
    EXPECT_EQ(picture_failure_log_line(Record{{"key", "k"}}, got),
              "item k: 2/30 image(s) failed to download after retry: u1, u2");
    // A row without a key still gives a usable line with "?" in its place; the message for the
    // seller says "this item" instead.
    EXPECT_EQ(picture_failure_log_line(Record::object(), got).left(7), "item ?:");
    EXPECT_TRUE(picture_failure_feedback(Record::object(), got).contains("\"this item\""));
}

// An attempt fails when the downloader returns an empty path or throws, and both lead to another
// try, up to three. Failed addresses are reported in list order.
TEST(BucketPictures, DownloadsTryThreeTimesAndStopAtTwentyFour) {
    QStringList urls;
    for (int i = 0; i < 30; ++i) urls << QStringLiteral("u%1").arg(i);
    QHash<QString, int> tries;
    // Plays three kinds of address: u3 and u7 fail without an exception, u5 throws twice and
    // succeeds at the third try, and the rest succeed at once.
    const auto download = [&](const QString& url) {
        ++tries[url];
        if (url == u"u3" || url == u"u7") return QString();
        if (url == u"u5" && tries[url] < 3) throw std::runtime_error("reset");
        return QStringLiteral("/cache/") + url;
    };
    const PictureDownloads got = download_remote_pictures(urls, download, 0);
    // The total counts the 30 addresses given, not the 24 tried. Of those 24, two fail, which
    // leaves 22 files.
    EXPECT_EQ(got.total, 30);
    EXPECT_EQ(got.failed, (QStringList{"u3", "u7"}));
    EXPECT_EQ(got.files.size(), 22);
    EXPECT_EQ(got.files.first(), "/cache/u0");
    EXPECT_EQ(tries["u3"], 3);
    EXPECT_EQ(tries["u5"], 3);
    EXPECT_EQ(tries["u1"], 1);
    EXPECT_FALSE(tries.contains("u24")) << "only the first 24 addresses";

    // The files join the photos the item has, up to the first picture that
    // failed: it keeps its place in the strip, and the files after it wait.
    Record item{{"images", {"/own.jpg"}}, {"images_url", Record::array()}};
    for (const QString& u : urls) item["images_url"].push_back(to_std(u));
    EXPECT_TRUE(take_downloaded_pictures(item, got, "/cache"));
    // The item's own photo stays in front. u3 failed, so just u0 to u2 join it although 22 files
    // were saved; adding the later ones would move them into the gap.
    EXPECT_EQ(item["images"], Record::array({"/own.jpg", "/cache/u0", "/cache/u1", "/cache/u2"}));
    EXPECT_EQ(item["images_url"].size(), 30u);
    EXPECT_FALSE(take_downloaded_pictures(item, PictureDownloads{}, "/cache"));
    EXPECT_EQ(item["images"].size(), 4u) << "nothing downloaded keeps what was there";

    // Set before the call, so no file may come back: the flag is looked at before a download and
    // not just after the run.
    std::atomic<bool> stop{true};
    EXPECT_TRUE(download_remote_pictures(urls, download, 0, &stop).files.isEmpty());
}

class BucketPicturesServer : public test::ServerTest {};

// The same limits over HTTP, from the picture list through the downloads to the messages. The
// stub's journal shows which addresses were really requested and how often.
TEST_F(BucketPicturesServer, ThirtyPicturesWithTwoLostForGood) {
    server().sign_in("seller_one");
    server().control("POST", "/__stub/listings", Record{{"pictures", 30}});
    const std::string id = "110000000005";
    // The -1 makes the fault last. A single failure would be repaired by the second attempt and no
    // picture would be lost.
    for (int n : {3, 7})
        server().fault("/images/g/" + id + "-" + std::to_string(n) + "/s-l1600.jpg", "500", -1);

    api::HttpPool http;
    Record item{{"key", id}, {"item_id", id}, {"source", "ebay"}, {"clean_title", "Blue vase"},
                {"thumb_url", "https://t.example/thumb.jpg"}};
    ASSERT_TRUE(sends_picture_request(item));
    take_picture_list(item, fetch_picture_list(http, server().base_url(), QString::fromStdString(id), "NL"));
    ASSERT_EQ(item["images_url"].size(), 30u);
    // The function passed in may rewrite an address; this one returns it unchanged, so the
    // requests go to the stub server.
    const QStringList urls = normalize_remote_pictures(item, [](const QString& u) { return u; });

    QTemporaryDir dir;
    int saved = 0;
    const PictureDownloader download = [&](const QString& url) {
        api::HttpClient client;
        const api::HttpResponse r = client.send(api::HttpRequest::get(to_std(url)));
        // Another status or a body of at most 100 bytes counts as a failed attempt, reported as an
        // empty path so that the caller tries again.
        if (r.status != 200 || r.body.size() <= 100) return QString();
        // The counter gives each saved picture a file name of its own; equal names would overwrite
        // one another.
        QFile f(dir.filePath(QStringLiteral("p%1.jpg").arg(++saved)));
        if (!f.open(QIODevice::WriteOnly)) return QString();
        f.write(r.body.data(), static_cast<qint64>(r.body.size()));
        return f.fileName();
    };
    const PictureDownloads got = download_remote_pictures(urls, download, 10);
    take_downloaded_pictures(item, got, dir.path());

    EXPECT_EQ(got.files.size(), 22);
    // The stub numbers pictures from 0, so 0, 1 and 2 come before the lost number 3. The item had
    // no photos of its own.
    EXPECT_EQ(item["images"].size(), 3u) << "the files before the first picture lost";
    ASSERT_EQ(got.failed.size(), 2);
    // The addresses contain the stub server's base, so the expected line is built from the failed
    // list; the check after it makes sure that the first is number 3.
    EXPECT_EQ(picture_failure_log_line(item, got),
              QStringLiteral("item %1: 2/30 image(s) failed to download after retry: %2, %3")
                  .arg(QString::fromStdString(id), got.failed[0], got.failed[1]));
    EXPECT_TRUE(got.failed[0].endsWith("-3/s-l1600.jpg"));
    EXPECT_EQ(picture_failure_feedback(item, got),
              "Warning: 2/30 image(s) failed to download for \"Blue vase\" -- fewer images than expected may be "
              "published.");
    EXPECT_EQ(server().journal_for("/images/g/" + id + "-3/s-l1600.jpg").size(), 3u) << "three attempts";
    // With numbers from 0, the first 24 pictures end at 23, so number 24 must not appear in the
    // journal.
    EXPECT_TRUE(server().journal_for("/images/g/" + id + "-24/s-l1600.jpg").empty()) << "only the first 24";

    // An unknown listing gives no list: the thumbnail stands in.
    Record unknown{{"item_id", "119999999999"}, {"thumb_url", "https://t.example/thumb.jpg"}};
    take_picture_list(unknown, fetch_picture_list(http, server().base_url(), "119999999999", "NL"));
    EXPECT_EQ(unknown["images_url"], Record::array({"https://t.example/thumb.jpg"}));
}

}  // namespace
}  // namespace qv::manager
