// Draft files: what is written, what a read gives back and refuses, the
// checks every loaded item list goes through, the header on another site and
// the load report.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "base/json_file.h"
#include "base/url_cache.h"

#include "imports/draft_file.h"
#include "imports/outside_input.h"
#include "imports/ready_items.h"
#include "manager/picture_cache.h"
#include "manager/preview_model.h"
#include "manager/unsaved_bucket.h"
#include "support/bucket_write.h"
#include "support/fixtures.h"
#include "support/pipeline_fixtures.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::imports;

namespace {

// A file that cannot be opened comes back as an empty array, so a comparison with the expected
// bytes then fails in the calling test and not in here.
QByteArray read_bytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// WriteOnly empties a file that is already there, so the bytes given are the whole content
// afterwards. The return type has to stay void because ASSERT_TRUE returns without a value; a
// failed assert ends this helper, while the calling test runs on.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Keeps the order of the items, so a comparison checks both the names and the places of the keys.
// The elements have to be objects, since value() throws on anything else; lists are therefore
// passed here only after the checks have removed such entries.
std::vector<std::string> keys_of(const Record& items) {
    std::vector<std::string> out;
    for (const auto& it : items) out.push_back(to_std_text(it.value("key", Record())));
    return out;
}

// A multi-variation bucket as the window holds it: keys in the order the
// parts wrote them, local pictures and web addresses, AI results, specifics.
DraftFile sample_draft(const test::PhotoTree& photos) {
    DraftFile f;
    f.site = "DE";
    f.title = u8("Sommerkleid Größe 38");
    f.category_id = "11554";
    f.category_display = u8("11554 - Kleider");
    f.profile_id = "a1b2c3d4e5";
    f.attr1 = "Farbe";
    f.attr2_enabled = true;
    f.attr2 = u8("Größe");
    f.main_key = "MAIN-1";
    f.items = Record::array();
    // Holds values a writer could easily lose: a zero quantity, a null price, a nested object,
    // placeholders in the description and a key with a leading underscore. Both pictures are
    // created in the photo tree, so the checks on loading find them.
    f.items.push_back({{"key", "MAIN-1"},
                       {"source", "local"},
                       {"clean_title", u8("Sommerkleid Größe 38").toStdString()},
                       {"qty", 0},
                       {"price", nullptr},
                       {"images", {photos.picture("kleid/front.png").toStdString(), photos.picture("kleid/back.png").toStdString()}},
                       {"specifics", {{"C:Marke", "Zara"}, {"C:Material", "Baumwolle"}}},
                       {"description_override", "<p>{{title}}</p>{{image1}}"},
                       {"_title_locked", true}});
    // The first key sorts after the others by name, so a writer or reader that sorted keys would
    // change the text of this item. The digest test relies on this item being at index 1: it edits
    // the price and fills in a picture for the address in images_url.
    f.items.push_back({{"z_last_written_first", 1},
                       {"key", "VAR-RED"},
                       {"a1", "Rot"},
                       {"a2", "38"},
                       {"qty", 2},
                       {"price", 24.95},
                       {"images_url", {"https://i.example.test/1.jpg"}},
                       {"thumb_url", "http://i.example.test/t.jpg"},
                       {"ai_result", {{"confidence", 0.82}, {"facts", {{"Farbe", "Rot"}}}}},
                       {"_revise_marked", false}});
    // These names are not in alphabetical order either, so sorting would show in a dump. C:Anlass
    // must be present with a value other than "Winter", because the digest test changes it to
    // that.
    f.parent_specifics = {{"C:Marke", "Zara"}, {"C:Abteilung", "Damen"}, {"C:Anlass", "Sommer"}};
    f.description_template = "<h1>{{title}}</h1>";
    return f;
}

TEST(DraftFile, SaveThenLoadGivesTheSameDraft) {
    test::PhotoTree photos;
    const DraftFile saved = sample_draft(photos);
    const QString path = photos.path("drafts/kleid.json");
    QString error;
    ASSERT_TRUE(write_draft_file(path, saved, &error)) << error.toStdString();

    // The read goes through the checks for loaded items. The sample has unique keys, existing
    // pictures and http or https addresses, so no fix may be counted; a fix here would also mean
    // the items no longer match what was saved.
    const DraftRead back = read_draft_file(path);
    ASSERT_TRUE(back.ok) << back.error.toStdString();
    EXPECT_FALSE(back.fixes.any());
    // Same items, header and parent specifics, every key in its order.
    EXPECT_EQ(draft_file_json(back.file).dump(), draft_file_json(saved).dump());
    // The dumps are compared as text, so a key that moved to another place counts as a difference
    // even when its value is the same.
    EXPECT_EQ(back.file.items.dump(), saved.items.dump());
    EXPECT_EQ(back.file.parent_specifics.dump(), saved.parent_specifics.dump());

    // The lower-case "de" has to match the file's "DE": were they taken for two sites, the
    // category would be emptied and the two category checks below would fail.
    const DraftHeader h = header_for_load(back.file, "de");
    EXPECT_EQ(h.main_key, "MAIN-1");
    EXPECT_EQ(h.title, u8("Sommerkleid Größe 38"));
    // The file has no key for this flag, so it is set by the load: a title that comes with a draft
    // counts as one the seller chose.
    EXPECT_TRUE(h.title_user_set);
    EXPECT_EQ(h.category_id, "11554");
    EXPECT_EQ(h.category_display, u8("11554 - Kleider"));
    EXPECT_EQ(h.attr1, "Farbe");
    EXPECT_TRUE(h.attr2_enabled);
    EXPECT_EQ(h.attr2, u8("Größe"));
    EXPECT_EQ(h.parent_specifics.dump(), saved.parent_specifics.dump());
}

// The digest behind "unsaved" is what a save would write: every key of the
// file, walked from the file's own object (a key added later is walked too),
// counts once changed, and a change undone counts as saved again.
TEST(DraftFile, EveryKeyTheFileHoldsCountsAsTheSellersWork) {
    test::PhotoTree photos;
    const DraftFile saved = sample_draft(photos);
    const QString cache = photos.path("cache");
    // The digest of the items is made from draft items, as the bucket holds them, and not from the
    // raw records. The cache folder goes in as well, so that pictures lying there can be told from
    // the seller's own.
    const auto items_digest = [&](const Record& items) {
        manager::ItemViews bucket;
        for (const Record& r : items) bucket.push_back(manager::make_draft_item(r));
        return manager::bucket_digest(bucket, cache);
    };
    // Takes an edited file object through the same reading as a real load before the digest is
    // made, so a key that the reader ignored would leave the digest unchanged and fail the walk
    // below.
    const auto digest_of = [&](const Record& top) {
        const DraftRead read = read_draft_object(top);
        EXPECT_TRUE(read.ok) << read.error.toStdString();
        return draft_digest(read.file, items_digest(read.file.items));
    };
    const Record file = draft_file_json(saved);
    const QByteArray as_saved = draft_digest(saved, items_digest(saved.items));
    // This equality is the base for the rest. If reading alone changed the digest, each EXPECT_NE
    // below would hold without the edited key having any effect.
    EXPECT_EQ(digest_of(file), as_saved) << "read back, the same draft";

    // Another value of the same kind for each key the file holds.
    const auto changed = [](const std::string& key, const Record& v) -> Record {
        if (v.is_boolean()) return !v.get<bool>();
        if (v.is_string()) return v.get<std::string>() + " (changed)";
        // Only the price of the second item changes, from 24.95 to 19.95. That shows the digest
        // reaches into the fields of a single item and does not merely count items or compare
        // their keys.
        if (key == "items") {
            Record items = v;
            items[1]["price"] = 19.95;
            return items;
        }
        // What is left must be an object, which today is parent_specifics: "C:Anlass" goes from
        // "Sommer" to "Winter". A new file key holding a number would throw at the indexing by
        // name, so such a key needs its own branch above.
        Record map = v;
        map["C:Anlass"] = "Winter";
        return map;
    };
    std::vector<std::string> walked;
    for (auto it = file.begin(); it != file.end(); ++it) {
        SCOPED_TRACE(it.key());
        walked.push_back(it.key());
        // Each round starts from a fresh copy, so exactly one key differs from the saved draft and
        // a failure points to that key through the trace.
        Record edited = file;
        edited[it.key()] = changed(it.key(), it.value());
        // Guards the check that follows: if the edit left the object equal to the original, an
        // unchanged digest would say nothing about the key.
        ASSERT_NE(edited, file);
        EXPECT_NE(digest_of(edited), as_saved) << "a change of " << it.key() << " is unsaved work";
        // Put back as it was, the draft is the saved one again.
        edited[it.key()] = it.value();
        EXPECT_EQ(digest_of(edited), as_saved);
    }
    // Pins the walked keys and their order. Without it the loop would pass just as well over a
    // file that had lost a key; a key added on purpose has to be added here too.
    EXPECT_EQ(walked, (std::vector<std::string>{"site", "title", "category_id", "category_display", "profile_id",
                                                "attr1", "attr2_enabled", "attr2", "main_key", "items",
                                                "parent_specifics", "description_template"}));
    // A listing picture that downloaded since is no change of the seller's.
    Record downloaded = file;
    const std::string url = "https://i.example.test/1.jpg";
    // The path is the cache folder plus the cache name of the address the second item already has
    // in images_url. The item had no images before, so the digest must see this entry as that
    // address already downloaded and not as a new photo.
    downloaded["items"][1]["images"] = {(cache + u'/' + _url_cache_basename(QString::fromStdString(url))).toStdString()};
    EXPECT_EQ(digest_of(downloaded), as_saved);
}

TEST(DraftFile, WrittenAsIndentedUtf8WithKeysInTheirOrder) {
    test::PhotoTree photos;
    const QString path = photos.path("d.json");
    ASSERT_TRUE(write_draft_file(path, sample_draft(photos)));
    const QByteArray text = read_bytes(path);
    // Fixes the start of the text byte for byte: two spaces of indent, a line break after the
    // brace and the site as the first key.
    EXPECT_TRUE(text.startsWith("{\n  \"site\": \"DE\",\n  \"title\": "));
    EXPECT_TRUE(text.contains(u8("Größe").toUtf8()));
    EXPECT_FALSE(text.contains("\\u00"));
    const Record top = Record::parse(text.toStdString());
    std::vector<std::string> keys;
    for (auto it = top.begin(); it != top.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"site", "title", "category_id", "category_display", "profile_id", "attr1",
                                              "attr2_enabled", "attr2", "main_key", "items", "parent_specifics",
                                              "description_template"}));
    EXPECT_FALSE(top.contains("_source"));
    EXPECT_EQ(top["profile_id"], "a1b2c3d4e5");
}

TEST(DraftFile, WrittenAsTheWholeFileTextWouldBe) {
    test::PhotoTree photos;
    DraftFile f = sample_draft(photos);
    // An empty object is an edge case for indented output, since it has no lines of its own; it is
    // written in both rounds.
    f.parent_specifics = Record::object();
    const QString path = photos.path("d.json");
    // The order matters: the sample has two items, so 2 keeps them and 0 then empties the list.
    // The other way round, growing the list again would fill it with null entries.
    for (int items : {2, 0}) {
        SCOPED_TRACE(items);
        f.items.get_ref<Record::array_t&>().resize(static_cast<std::size_t>(items));
        ASSERT_TRUE(write_draft_file(path, f));
        // The expected text is built in one piece in memory. Comparing bytes means that
        // separators, indentation and the end of the file have to agree, for a filled list and for
        // an empty one.
        EXPECT_EQ(read_bytes(path).toStdString(), json_file_text(draft_file_json(f)));
    }
}

// The reader's limits hold for the writer: a bucket that could not be loaded
// again is not saved (the seller would close it believing it was), the file
// saved before stays, and the seller reads how to save the bucket in parts.
TEST(DraftFile, ABucketTheReaderWouldRefuseIsNotSavedAndSaysHowToSplitIt) {
    test::PhotoTree dir;
    // Builds a draft whose size is set by two numbers: how many items there are and how many
    // letters each description has. One drives the item limit, the other the limit on the file
    // size.
    const auto bucket = [](std::size_t items, std::size_t description) {
        DraftFile f;
        f.site = "DE";
        Record& list = f.items;
        // get_ref throws unless the value is already an array, so this needs a new DraftFile to
        // start with an array in items.
        list.get_ref<Record::array_t&>().reserve(items);
        for (std::size_t i = 0; i < items; ++i)
            list.push_back({{"key", "K" + std::to_string(i)}, {"description_override", std::string(description, 'd')}});
        return f;
    };
    struct Case {
        const char* name;
        std::size_t items, description;
        std::size_t saved;     // items read back; 0: refused
        const char* says;      // the start of the refusal
        std::size_t per_part;  // the items per part it advises
    };
    // Each refusal is reached by one limit alone. 60,000 items of 400 letters stay far below 256
    // MB, so the count refuses them. 45,000 items are below 50,000, but 45,000 x 6,144 letters is
    // 276,480,000 bytes before any key, so the size does. The expected part size allows 6,144 + 64
    // bytes an item. The cases with 50,001 and 50,000 items show that the limit itself is still
    // accepted.
    const Case cases[] = {
        {"60,000 items (30 MB)", 60000, 400, 0, "The draft was not saved: it holds 60000 items, and a draft of more "
                                                "than 50000 items cannot be loaded again.", 50000},
        {"one item more than a draft holds", kMaxDraftItems + 1, 0, 0, "The draft was not saved: it holds 50001 items",
         50000},
        {"45,000 items with 6 KB descriptions (293 MB)", 45000, 6 * 1024, 0,
         "The draft was not saved: it would be larger than 256 MB, and a larger draft cannot be loaded again.",
         std::size_t(kMaxDraftFileBytes / (6 * 1024 + 64))},
        {"as many items as a draft holds", kMaxDraftItems, 0, kMaxDraftItems, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path("bucket.json");
        // Puts a small readable draft in place before each save. A refused save must leave it
        // there, and an accepted one must replace it, so the read below tells the two apart.
        write_bytes(path, R"({"items": [{"key": "saved before"}]})");
        QString error;
        const bool saved = write_draft_file(path, bucket(c.items, c.description), &error);
        EXPECT_EQ(saved, c.saved > 0) << error.toStdString();
        const DraftRead back = read_draft_file(path);
        ASSERT_TRUE(back.ok) << back.error.toStdString();
        // An accepted bucket only has to read back with its full count; the checks further down
        // concern the refusal and its advice.
        if (c.saved) {
            EXPECT_EQ(back.file.items.size(), c.saved);
            continue;
        }
        EXPECT_EQ(keys_of(back.file.items), (std::vector<std::string>{"saved before"}));
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.says))) << error.toStdString();
        // The advice names items per part that fit; for large items, within a part of the limit.
        const QString per_part = error.section(QStringLiteral("at most "), 1).section(u' ', 0, 0);
        // The number is the word after "at most " in the message. It may not exceed what fits and
        // may be at most three percent lower: for 50,000 the accepted range is 48,500 to 50,000. A
        // text that is not a number converts to 0 and fails the lower bound.
        EXPECT_LE(per_part.toULongLong(), c.per_part) << error.toStdString();
        EXPECT_GE(per_part.toULongLong(), c.per_part * 97 / 100) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("Ctrl+Z"))) << error.toStdString();
        // Hidden files are listed too, so a temporary file left behind by the refused save would
        // show up here next to the draft.
        EXPECT_EQ(QDir(dir.path("")).entryList(QDir::Files | QDir::Hidden), QStringList{"bucket.json"});
    }
}

// A regular file stands where the path needs a folder, so the write fails whatever rights the user
// has, which would not hold for a folder made read-only when the tests run as root.
TEST(DraftFile, FailedWriteSaysWhyAndLeavesNoFile) {
    test::PhotoTree photos;
    const QString blocker = photos.text_file("not-a-folder");
    QString error;
    EXPECT_FALSE(write_draft_file(blocker + "/draft.json", DraftFile{}, &error));
    EXPECT_FALSE(error.isEmpty());
    // The file in the way must come out of the failed save with its content unchanged.
    EXPECT_EQ(read_bytes(blocker), QByteArray("not a picture"));
}

// A disk that takes no draft says why, in the seller's words, and keeps the
// draft that was there.
TEST(DraftFile, ADiskThatTakesNoDraftSaysWhy) {
    struct Case {
        const char* name;
        // Spoils the disk after a first draft was saved on it, so the failure meets a file worth
        // keeping.
        std::function<void(const test::SmallDisk&)> make;
        const char* error;
    };
    const Case cases[] = {
        {"full", [](const test::SmallDisk& d) { d.fill(); }, "The draft was not saved: the disk is full."},
        {"read-only", [](const test::SmallDisk& d) { d.make_read_only(); },
         "The draft was not saved: the disk is read-only."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a disk of its own, so one that was filled or made read-only does not
        // affect the next. Where none can be mounted, the skip ends the whole test and not just
        // the case.
        test::SmallDisk disk;
        if (!disk.mounted()) GTEST_SKIP() << "no disk of its own can be mounted here";
        const QString path = disk.path() + "/bucket.json";
        DraftFile f;
        f.title = "Lamp";
        // This save has to come before c.make: it proves the disk takes a draft at all and
        // supplies the bytes that must survive the failed save.
        ASSERT_TRUE(write_draft_file(path, f));
        const QByteArray before = read_bytes(path);
        c.make(disk);
        f.items = Record::array();
        // 40 titles of 200 letters are at least 8,000 bytes, much more than the first draft, so
        // the second save needs clearly more room than the file it would replace.
        for (int i = 0; i < 40; ++i) f.items.push_back(Record{{"key", "k" + std::to_string(i)}, {"clean_title", std::string(200, 'x')}});
        QString error;
        EXPECT_FALSE(write_draft_file(path, f, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(read_bytes(path), before);
        QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        // The file that fills the disk belongs to the set-up and is left out of the comparison. In
        // the read-only case removing an absent name does nothing, so both cases share the check.
        left.removeAll("filler");
        EXPECT_EQ(left, QStringList{"bucket.json"}) << "no temporary file is left";
    }
}

TEST(DraftFile, UnreadableFilesChangeNothingAndSayWhy) {
    struct Case {
        const char* name;
        QByteArray bytes;  // empty name below: no file at all
        const char* reason_part;
    };
    // Two kinds of refusal are covered: valid JSON of the wrong shape, and bytes that do not
    // parse. In the last case \xFC is the Latin-1 code for a u with an umlaut and cannot start a
    // character in UTF-8, so the text is refused and not read with a wrong title.
    const Case cases[] = {
        {"a list at the top", "[{\"key\": \"A\"}]", "top level is not a JSON object"},
        {"a text at the top", "\"items\"", "top level is not a JSON object"},
        {"items not a list", "{\"items\": {\"key\": \"A\"}}", "\"items\" is not a list"},
        {"items a text", "{\"items\": \"A,B\"}", "\"items\" is not a list"},
        {"not JSON", "{\"items\": [", "not valid JSON"},
        {"not UTF-8", "{\"title\": \"M\xFCtze\", \"items\": []}", "not valid JSON"},
    };
    test::PhotoTree dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The number in the name is the index of the case, from its address minus the start of the
        // array. That works only while the loop variable is a reference; a copy would have an
        // unrelated address.
        const QString path = dir.path(QString("bad-%1.json").arg(&c - cases));
        write_bytes(path, c.bytes);
        const DraftRead r = read_draft_file(path);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QLatin1String(c.reason_part))) << r.error.toStdString();
        // A refused read must hand back no items, so a caller cannot go on with half a draft.
        EXPECT_TRUE(r.file.items.empty());
    }
    // Only a non-empty reason is asked for here, as the wording for a missing file is not fixed by
    // this test.
    const DraftRead missing = read_draft_file(dir.path("missing.json"));
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.isEmpty());
}

TEST(DraftFile, FilesOverTheLimitsOrNoFilesAreRefusedBeforeReading) {
    test::PhotoTree dir;
    QByteArray too_many = "{\"items\": [";
    // The bound is inclusive, so this writes one item more than the limit, 50,001. Each is an
    // empty object of two bytes plus a comma, which keeps the file near 150 KB and makes the count
    // the only reason for refusal.
    for (std::size_t i = 0; i <= kMaxDraftItems; ++i) too_many += i ? ",{}" : "{}";
    too_many += "]}";
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* reason;
    };
    // Each entry would do harm if the file were simply opened and parsed: opening a FIFO for
    // reading waits until someone writes, and /dev/zero never ends. The link also shows that the
    // type of the target counts and not that of the link.
    const Case cases[] = {
        // 200 KB nested 100,000 deep: a recursive parse ends the program.
        {"nested 100,000 deep",
         [](const QString& p) { write_bytes(p, "{\"items\": [" + QByteArray(100000, '[') + QByteArray(100000, ']') + "]}"); },
         "d.json is nested deeper than 256 levels."},
        {"a FIFO", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         "d.json is not a regular file."},
        {"a link to /dev/zero", [](const QString& p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); },
         "d.json is not a regular file."},
        {"over 256 MB",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // One byte over the limit. Setting the size leaves a hole in the file, so no 256 MB
             // are written, on file systems that support it.
             ASSERT_TRUE(f.resize(kMaxDraftFileBytes + 1));  // sparse
         },
         "d.json is larger than 256 MB."},
        {"more items than a bucket takes", [&](const QString& p) { write_bytes(p, too_many); },
         "The draft holds 50001 items; at most 50000 can be loaded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path("d.json");
        // All cases use the same name because it is part of the expected message. The old entry
        // has to go first: mkfifo and link fail on an existing name, and writing through the
        // leftover link would reach its target. Removing a link leaves the target alone.
        QFile::remove(path);
        c.make(path);
        const DraftRead r = read_draft_file(path);
        EXPECT_FALSE(r.ok);
        // The whole message is compared, which also fixes that the file is named without its
        // folder.
        EXPECT_EQ(r.error, QString::fromUtf8(c.reason));
        EXPECT_TRUE(r.file.items.empty());
    }
}

// The seller chose to save over a file this program cannot read as a draft:
// that file is kept under a new name and the seller told, never written over.
TEST(DraftFile, ASaveOverAFileTheReaderWouldRefuseKeepsThatFileAside) {
    QByteArray too_many = "{\"items\": [";
    for (std::size_t i = 0; i <= kMaxDraftItems; ++i) too_many += i ? ",{}" : "{}";
    too_many += "]}";
    // Returns a function that writes the given bytes. They are captured by value because the
    // function is kept in the case table, long after the temporary array it was made from is gone.
    auto text = [](const QByteArray& bytes) { return [bytes](const QString& p) { write_bytes(p, bytes); }; };
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* why;
        // Tells whether the file set aside must still be a regular file. The FIFO has to be kept
        // as what it is, and a size says nothing about it.
        bool regular;
    };
    const Case cases[] = {
        {"a list at the top", text("[{\"key\": \"A\"}]"), "its top level is not a JSON object", true},
        {"items not a list", text("{\"items\": {\"key\": \"A\"}}"), "its \"items\" is not a list", true},
        {"half a draft", text("{\"items\": [{\"key\": "), "not valid JSON", true},
        {"not UTF-8", text("{\"title\": \"M\xFCtze\", \"items\": []}"), "not valid JSON", true},
        {"nested 100,000 deep", text("{\"items\": [" + QByteArray(100000, '[') + QByteArray(100000, ']') + "]}"),
         "nested deeper than 256 levels", true},
        {"more items than a bucket takes", text(too_many), "it holds 50001 items", true},
        {"over 256 MB",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(kMaxDraftFileBytes + 1));  // sparse
         },
         "larger than 256 MB", true},
        {"a FIFO", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         "not a regular file", false},
    };
    test::PhotoTree dir;
    DraftFile f;
    f.title = "Winter";
    f.items = Record::array({{{"key", "A"}, {"title", "Scarf"}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path("d.json");
        QFile::remove(path);
        c.make(path);
        // Taken before the save, since afterwards the path names the new draft. Comparing sizes is
        // enough to show that the file was moved whole and spares reading 256 MB.
        const qint64 size = QFileInfo(path).size();
        QString error;
        SetAside aside;
        // The save has to succeed even though the old file cannot be read; the only trace of the
        // trouble is in aside, with the reason and the new name.
        ASSERT_TRUE(write_draft_file(path, f, &error, &aside)) << error.toStdString();
        EXPECT_EQ(aside.why, c.why);
        ASSERT_FALSE(aside.kept_as.isEmpty());
        const QFileInfo kept(aside.kept_as);
        // Asks for the type through the new name, so it also fails if nothing lies there: a
        // missing path is not a regular file either, which the size check then catches for the
        // regular cases.
        EXPECT_EQ(kept.isFile(), c.regular);
        if (c.regular) EXPECT_EQ(kept.size(), size);
        // The seller has to be able to find the file, so the text must hold its full path in the
        // form the system shows paths.
        EXPECT_TRUE(draft_set_aside_text(aside).contains(QDir::toNativeSeparators(aside.kept_as)));
        const DraftRead back = read_draft_file(path);
        ASSERT_TRUE(back.ok) << back.error.toStdString();
        EXPECT_EQ(back.file.title, "Winter");
        // Clears the kept file after each case, so that the search for such files after the loop
        // can expect none.
        QFile::remove(aside.kept_as);
    }
    // A draft that reads is replaced as the seller asked.
    SetAside aside;
    // The path still holds the draft written by the last case, which reads well, so this save
    // replaces it without keeping a copy. Passing no error text is allowed.
    ASSERT_TRUE(write_draft_file(dir.path("d.json"), f, nullptr, &aside));
    EXPECT_TRUE(aside.kept_as.isEmpty());
    // QDir::System is needed because Qt lists a FIFO only with that filter; without it a kept FIFO
    // would be missed.
    EXPECT_TRUE(QDir(dir.path("")).entryList({"d.json.broken-*"}, QDir::AllEntries | QDir::System).isEmpty());
}

TEST(DraftFile, NumbersPastSixtyFourBitsKeepTheirDigitsThroughASave) {
    test::PhotoTree dir;
    const QString path = dir.path("n.json");
    // item_id and Code do not fit 64 bits in any integer form, while EAN is above the signed limit
    // of 9223372036854775807 but within the unsigned one. As doubles they would keep only about 17
    // digits. Weight is there to show that an ordinary fraction remains one.
    write_bytes(path, R"({"items": [{"key": "A", "item_id": 123456789012345678901234,
        "specifics": {"EAN": 15678901234567890123, "Code": -98765432109876543210, "Weight": 1.25}}]})");
    DraftRead r = read_draft_file(path);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Used once after the first read and once after a save and a second read, so digits lost in
    // either direction are noticed. The values are compared as text because no built-in number
    // type could hold them exactly.
    auto check = [](const Record& item) {
        EXPECT_EQ(text_at(item, "item_id"), "123456789012345678901234");
        const Record specs = object_at(item, "specifics");
        EXPECT_EQ(text_at(specs, "EAN"), "15678901234567890123");
        EXPECT_EQ(text_at(specs, "Code"), "-98765432109876543210");
        EXPECT_EQ(text_at(specs, "Weight"), "1.25");
    };
    check(r.file.items[0]);
    ASSERT_TRUE(write_draft_file(path, r.file));
    r = read_draft_file(path);
    ASSERT_TRUE(r.ok);
    check(r.file.items[0]);
}

TEST(DraftFile, FileWithoutItemsReadsAsAnEmptyDraft) {
    // Three forms of an empty draft: no items key, a null in its place, and an empty list behind a
    // UTF-8 byte order mark, which the parser skips. A null counts as absent, whereas a text or an
    // object under "items" is refused.
    for (const char* text : {"{}", "{\"items\": null, \"title\": \"x\"}", "\xEF\xBB\xBF{\"items\": []}"}) {
        SCOPED_TRACE(text);
        // Exceptions are switched off, so a text that did not parse would give a discarded value,
        // which is not an object, and fail the assert below instead of throwing.
        const DraftRead r = read_draft_object(Record::parse(std::string(text), nullptr, false, true));
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.file.items.empty());
    }
}

TEST(DraftItems, ChecksSkipNonRecordsGiveKeysAndMakeKeysUnique) {
    // The entries 7, "text", null and [1] are removed, which leaves eleven items. Places are
    // counted after that, so the two without a usable key are the third and fourth. The second
    // takes its key from item_id, and a key of blanks counts as none.
    Record items = Record::parse(R"([
        {"key": "A"}, 7, "text", null, [1],
        {"item_id": "1234", "clean_title": "from online"},
        {"clean_title": "no key at all"},
        {"key": "  "},
        {"key": "A"}, {"key": "A-2"}, {"key": "A"},
        {"key": 55}, {"key": "55"},
        {"key": "B%1"}, {"key": "B%1"}
    ])");
    const ItemFixes fixes = check_draft_items(items);
    EXPECT_EQ(fixes.not_records, 4);
    EXPECT_EQ(fixes.keys_given, 3);
    // Two repeats of "A", one of "55" and one of "B%1". The repeats of "A" become A-3 and A-4
    // because A-2 belongs to a later item. The number 55 turns into the text "55" and so clashes
    // with the item after it.
    EXPECT_EQ(fixes.keys_made_unique, 4);
    EXPECT_EQ(keys_of(items), (std::vector<std::string>{"A", "1234", "item-3", "item-4", "A-3", "A-2", "A-4", "55",
                                                        "55-2", "B%1", "B%1-2"}))
        << "a key that looks like a placeholder is kept as written";
    // A given key comes first in the record.
    EXPECT_EQ(items[1].begin().key(), "key");
    EXPECT_EQ(items[1]["clean_title"], "from online");
}

TEST(DraftItems, RepeatedKeysAreMadeUniqueInLinearTime) {
    // Trying "-2", "-3", ... from the start for every repeat takes minutes
    // for a file of 50,000 items under one key.
    constexpr int kItems = 50000;
    Record items = Record::array();
    // This key stands in the way of the numbering: the third "SKU" would become SKU-3, which is
    // taken, so it moves on to SKU-4.
    items.push_back({{"key", "SKU-3"}});
    for (int i = 0; i < kItems; ++i) items.push_back({{"key", "SKU"}});
    // The first "SKU" keeps its key, so 49,999 of the 50,000 are renamed.
    EXPECT_EQ(make_keys_unique(items), kItems - 1);
    EXPECT_EQ(items[1]["key"], "SKU");
    EXPECT_EQ(items[2]["key"], "SKU-2");
    EXPECT_EQ(items[3]["key"], "SKU-4") << "no item's own key is taken";
    // From index 3 on, the item at index n gets SKU-(n + 1), since one number was passed over. The
    // last, at index 50,000, therefore ends as SKU-50001.
    EXPECT_EQ(items[kItems]["key"], "SKU-" + std::to_string(kItems + 1));
    // A key with a placeholder in it keeps it as it is.
    Record odd = Record::parse(R"([{"key": "a%2"}, {"key": "a%2"}])");
    make_keys_unique(odd);
    EXPECT_EQ(odd[1]["key"], "a%2-2");
}

TEST(DraftItems, ChecksKeepOnlyPicturesAndWebAddresses) {
    test::PhotoTree photos;
    // The names are chosen so that the ending alone would mislead: fake.jpg holds text and
    // folder.jpg is a folder. Only looking at what lies at the path tells them from the real
    // pictures.
    const std::string png = photos.picture("ok.png").toStdString();
    const std::string jpg = photos.picture("ok.jpg").toStdString();
    const std::string fake = photos.text_file("fake.jpg").toStdString();
    const std::string text = photos.text_file("notes.txt").toStdString();
    const std::string folder = photos.folder("folder.jpg").toStdString();
    // A photo on a drive that is not connected right now: its path stays.
    const std::string missing = photos.path("usb/missing.png").toStdString();
    // A path from another system is not found here and is treated like the unplugged drive: it
    // stays in the list and is counted as missing.
    const std::string windows = "E:\\Fotos\\vaas.jpg";
    Record items = Record::array();
    items.push_back({{"key", "A"},
                     {"images", {png, fake, text, folder, missing, "", 42, jpg, "https://cdn.test/web.jpg",
                                 "ftp://x/y.jpg", "file:///etc/passwd", windows}},
                     {"images_url", {"https://ok.test/a.jpg", "HTTP://OK.TEST/B.JPG", "file:///etc/passwd", "ftp://x/y.jpg",
                                     "//cdn.test/c.jpg", "https://", 3}},
                     {"thumb_url", "file:///etc/shadow"}});
    // Here the lists are plain texts. They become empty lists and are not taken as a list of one,
    // even though the web address would be acceptable by itself. The empty thumb_url is left alone
    // and not counted.
    items.push_back({{"key", "B"}, {"images", "/etc/passwd"}, {"images_url", "https://ok.test/x.jpg"}, {"thumb_url", ""}});
    const ItemFixes fixes = check_draft_items(items);
    // The kept entries stay in their order. A web address is accepted among the images as well,
    // and the two paths that were not found are still there.
    EXPECT_EQ(items[0]["images"], Record({png, missing, jpg, "https://cdn.test/web.jpg", windows}));
    EXPECT_EQ(items[0]["images_url"], Record({"https://ok.test/a.jpg", "HTTP://OK.TEST/B.JPG"}));
    EXPECT_EQ(items[0]["thumb_url"], "");
    EXPECT_EQ(items[1]["images"], Record::array());
    EXPECT_EQ(items[1]["images_url"], Record::array());
    EXPECT_EQ(items[1]["thumb_url"], "");
    EXPECT_EQ(fixes.pictures_dropped, 5 + 1) << "files that are not pictures, a blank, a number; a text for a list";
    EXPECT_EQ(fixes.pictures_missing, 2);
    // Two addresses of other schemes among the images, five entries in images_url, the thumb_url
    // of the first item, and the text given in place of a list in the second.
    EXPECT_EQ(fixes.addresses_dropped, 2 + 5 + 1 + 1);
}

TEST(OutsideInput, OnlyHttpAndHttpsAddressesWithAHost) {
    struct Case {
        const char* url;
        bool web;
    };
    const Case cases[] = {
        {"https://i.example.test/g/1/s-l1600.jpg", true},
        {" HTTP://EXAMPLE.TEST ", true},
        {"http://127.0.0.1:7777/sample-pics/a.bmp", true},
        {"https://user:pw@example.test/a.jpg", true},
        {"http://[::1]:8080/a.jpg", true},
        {"https://example.test?x=1", true},
        {"file:///etc/passwd", false},
        {"ftp://example.test/a.jpg", false},
        {"javascript:alert(1)", false},
        {"//example.test/a.jpg", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"http://:80/a.jpg", false},
        {"http://host:port/a.jpg", false},
        {"http://exa mple.test/a.jpg", false},
        {"http://[::1/a.jpg", false},
        {"C:\\pics\\a.jpg", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_web_address(c.url), c.web);
    }
}

TEST(DraftLoad, SiteQuestionComparesCleanedCodes) {
    struct Case {
        const char* file;
        const char* target;
        bool differs;
    };
    // GB and UK count as one site, and case and blanks are ignored. The empty codes are not
    // treated alike: a draft without a site raises no question on any target, but a draft made for
    // DE does differ from an empty target.
    const Case cases[] = {
        {"DE", "NL", true}, {"de", "DE", false}, {"GB", "UK", false}, {"uk", "gb", false},
        {"", "NL", false},  {" ", "DE", false},  {"NL", "", false},   {"DE", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " on " + c.target);
        EXPECT_EQ(draft_site_differs(c.file, c.target), c.differs);
    }
    // The codes are given in lower case and appear in capitals, so the question shows the cleaned
    // codes and not what was passed in.
    EXPECT_EQ(draft_site_question("de", "nl"),
              "This draft was made for eBay DE, but you are currently set to eBay NL.\n\nLoad anyway?");
}

TEST(DraftLoad, DraftFromAnotherSiteLosesTheDraftCategoryOnly) {
    DraftFile f;
    f.site = "DE";
    f.category_id = "11554";
    f.category_display = "11554 - Kleider";
    f.items = Record::parse(R"([{"key": "A", "category_id": "999", "category_display": "999 - Own"}])");
    const DraftHeader h = header_for_load(f, "NL");
    EXPECT_TRUE(h.category_id.isEmpty());
    EXPECT_TRUE(h.category_display.isEmpty());
    // An item's own category stays: only the category of the draft as a whole is dropped. The last
    // check uses the same draft with its own site and finds the category again, so making a header
    // does not alter the draft.
    EXPECT_EQ(f.items[0]["category_id"], "999");
    EXPECT_EQ(header_for_load(f, "DE").category_id, "11554");
}

TEST(DraftLoad, MainKeyFallsBackToTheFirstItem) {
    DraftFile f;
    f.items = Record::parse(R"([{"key": "A"}, {"key": "B"}])");
    f.main_key = "B";
    EXPECT_EQ(header_for_load(f, "NL").main_key, "B");
    f.main_key = "";
    EXPECT_EQ(header_for_load(f, "NL").main_key, "A");
    // A key that no item has is treated like an empty one: the first item becomes the main item.
    // With no items at all the main key is empty, so a caller has to expect that.
    f.main_key = "GONE";
    EXPECT_EQ(header_for_load(f, "NL").main_key, "A");
    f.items = Record::array();
    EXPECT_EQ(header_for_load(f, "NL").main_key, "");
}

TEST(DraftLoad, DescriptionTemplateGoesOnlyToAMainItemWithoutOne) {
    Record items = Record::parse(R"([{"key": "A"}, {"key": "B", "description_override": "own"}, {"key": "C", "description_override": "  "}])");
    // The result tells whether the template was written into an item. It is false when the main
    // item has its own description, when the template is blank and when no item has the key.
    EXPECT_TRUE(apply_description_template(items, "A", "<p>{{title}}</p>"));
    EXPECT_EQ(items[0]["description_override"], "<p>{{title}}</p>");
    EXPECT_FALSE(apply_description_template(items, "B", "<p>t</p>"));
    EXPECT_EQ(items[1]["description_override"], "own");
    // An override of blanks only counts as no description, so the template is put in its place.
    EXPECT_TRUE(apply_description_template(items, "C", "<p>t</p>"));
    EXPECT_FALSE(apply_description_template(items, "A", "  "));
    EXPECT_FALSE(apply_description_template(items, "NONE", "<p>t</p>"));
}

TEST(DraftSave, DescriptionTemplateFromMainItemElseProfile) {
    const Record items = Record::parse(R"([{"key": "A", "description_override": " <p>own</p> "}, {"key": "B"}])");
    const Record list_cfg = Record::parse(R"({"profiles": [
        {"id": "p1", "description_enabled": true, "description_html": " <p>{{image1}}</p> "},
        {"id": "p2", "description_enabled": false, "description_html": "<p>off</p>"}]})");
    // In this form the profile's id is the key of the entry and not a field inside it, so the
    // lookup has to handle both shapes of "profiles".
    const Record map_cfg = Record::parse(R"({"profiles": {"p9": {"description_enabled": true, "description_html": "<b>old form</b>"}}})");
    struct Case {
        const char* name;
        const char* main_key;
        const char* profile;
        const Record* cfg;
        const char* want;
    };
    const Case cases[] = {
        {"main item's own description", "A", "p1", &list_cfg, "<p>own</p>"},
        {"selected profile's description", "B", "p1", &list_cfg, "<p>{{image1}}</p>"},
        {"profile with description off", "B", "p2", &list_cfg, ""},
        {"profile stored in the older map form", "B", "p9", &map_cfg, "<b>old form</b>"},
        {"unknown profile", "B", "zz", &list_cfg, ""},
        {"no profile selected", "B", "", &list_cfg, ""},
        {"no main item", "", "p1", &list_cfg, "<p>{{image1}}</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays null when no item has the main key, as in the last case, and the description then
        // comes from the profile. The pointer refers into items, which has to outlive the call.
        const Record* main = nullptr;
        for (const Record& item : items)
            if (item.value("key", "") == c.main_key) main = &item;
        // Both sources are written with blanks around them above, so the match also shows that the
        // result is trimmed.
        EXPECT_EQ(_draft_description_template(main, c.profile, *c.cfg), c.want);
    }
}

TEST(DraftReport, SaysWhatWasLoadedFixedAndFound) {
    CsvNotes four;
    // Four clusters, one more than the report names. The empty title is shown as "?", and the
    // title of 61 letters is cut to 57 plus three dots, 60 characters in all. The fourth appears
    // only as "(+1 more)".
    four.clusters = {{"Kleid", 5, {}}, {"", 3, {}}, {QString(61, u'x'), 2, {}}, {"Schal", 2, {}}};
    CsvNotes left;
    left.left_out = 5;
    ItemFixes fixes;
    fixes.keys_made_unique = 2;
    ItemFixes gone;
    gone.pictures_missing = 3;
    CsvNotes placeholders;
    // The title looks like a placeholder of QString::arg. If the report were filled in one step
    // after another, a later value would replace it, so this case checks that the title comes out
    // as written.
    placeholders.clusters = {{"%2", 2, {}}};
    CsvNotes cut;
    cut.unclosed_quote_line = 7;
    cut.rows_before_unclosed_quote = 5;
    cut.ambiguous_prices = 2;
    cut.ambiguous_price_example = "19.999";
    struct Case {
        const char* name;
        QString got;
        QString want;
    };
    const Case cases[] = {
        {"a JSON draft", draft_load_report(10, {}), "Loaded 10 item(s)."},
        {"variation mode with rows left out", draft_load_report(5, {}, &left, true),
         "Loaded 5 item(s).\n\nThis MultiListing was built from a variation cluster of 5 rows.\n5 other row(s) in the "
         "CSV were not part of this cluster and have been skipped.\n\nTo import the rest as separate items, open "
         "Single Items mode and import the same CSV again."},
        {"variation mode without rows left out", draft_load_report(5, {}, &four, true), "Loaded 5 item(s)."},
        {"listings modes name three clusters and count the rest", draft_load_report(12, {}, &four, false),
         u8("Loaded 12 item(s).\n\nDetected variation cluster(s) in this CSV:\n  - Kleid (5 variations)\n  - ? (3 "
            "variations)\n  - ") + QString(57, u'x') +
             u8("... (2 variations)\n  (+1 more)\n\nAll rows have been imported as separate items so nothing is lost. "
                "To import a cluster as one MultiListing, open Varistack mode and import the same CSV — the largest "
                "cluster will be loaded as a multi-variation draft.")},
        {"listings modes without clusters", draft_load_report(3, {}, &left, false), "Loaded 3 item(s)."},
        {"repeated keys are counted", draft_load_report(4, fixes),
         u8("Loaded 4 item(s).\n2 item(s) had a key (SKU) already used by another item and got \"-2\", \"-3\", … added.")},
        {"missing photos are told as missing", draft_load_report(2, gone),
         "Loaded 2 item(s).\n3 local photo(s) are missing (not found on this computer right now). They stay with their "
         "items; publishing leaves them out until they can be found again."},
        {"a cluster title is shown as written", draft_load_report(2, {}, &placeholders, false).section('\n', 3, 3),
         "  - %2 (2 variations)"},
        {"a file cut at an unclosed quote, with prices read two ways", draft_load_report(5, {}, &cut, true),
         "Loaded 5 item(s).\nThe file was read up to line 7, where a quote is never closed; the rest was left out.\n"
         "2 price(s) could be read two ways, such as \"19.999\", read as 19.999: in an export a lone \".\" is the "
         "decimal point and a lone \",\" a thousands mark. Check these prices before publishing."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

// The worker that reads a draft hands the window a finished bucket: its
// items indexed by key and by photo, the cache files they hold and the
// bucket's digest, so the window reads no item again to put them in place.
TEST(ReadyDraft, TheItemsComeIndexedWithTheCacheFilesTheyHold) {
    const QString cache = QDir::tempPath() + "/qv-ready-cache";
    DraftFile file;
    file.site = "NL";
    // None of these files is created: the index and the held files come from the paths alone. A
    // and B share one photo, B's cache path takes a detour through "sub/..", and C has nothing in
    // the cache.
    file.items = Record::array({
        Record{{"key", "A"}, {"clean_title", "Vase"}, {"images", {(cache + "/a.jpg").toStdString(), "/photos/shared.jpg"}}},
        Record{{"key", "B"}, {"clean_title", "Bowl"}, {"images", {"/photos/shared.jpg", (cache + "/sub/../b.jpg").toStdString()}}},
        Record{{"key", "C"}, {"clean_title", "Cup"}, {"images", {"https://i.example.test/c.jpg", "/photos/c.jpg"}}},
    });
    const ReadyDraft ready = ready_for_bucket(file, "NL", cache);
    ASSERT_EQ(ready.items.size(), 3u);
    // The letter of the key gives the place in the list, 'A' being 0 and 'C' being 2. The lookup
    // has to return the very item that stands there.
    for (const char* key : {"A", "B", "C"}) EXPECT_EQ(ready.items.find(key), ready.items.items()[key[0] - 'A']) << key;
    EXPECT_EQ(ready.items.photo_holders(manager::picture_path_key("/photos/shared.jpg")).size(), 2u);
    ASSERT_EQ(ready.photo_clashes.size(), 1u);
    // The shared photo gives a single clash, whose second part is the item that held the photo
    // first, here A.
    EXPECT_EQ(ready.photo_clashes[0].second, ready.items.items()[0]);
    // The detour is resolved to the plain cache path, so B's file is known under its real name.
    // The shared photos outside the cache and the web address are not counted as held.
    EXPECT_EQ(ready.held_pictures, (QSet<QString>{cache + "/a.jpg", cache + "/b.jpg"}));
    EXPECT_EQ(ready.held_pictures, manager::cache_pictures_held_by(ready.items, cache));
    // The digest that comes ready-made must equal the one computed from the bucket. If they
    // differed, a draft just loaded would count as unsaved.
    EXPECT_EQ(ready.digest, manager::bucket_digest(ready.items, cache));
}

// The window adds keys to the items it puts in place (a Single items row's
// profile, categories and store category). Items come from the worker with
// room for them: adding them moves no value of the item (a moved item was
// copied whole on the UI thread), and the item keeps its fields and order.
TEST(ReadyDraft, ItemsTakeTheKeysTheWindowAddsWithoutBeingMoved) {
    const char* added[] = {"profile_id", "profile_label", "category_id", "category_site", "category_display",
                           "listing_settings_profile_id", "listing_settings_profile_label", "store_category_id",
                           "store_category_name", "specifics"};
    // Mostly pairs around powers of two, such as 7 and 8 or 15 and 16, where storage that grows by
    // doubling is just full. Adding ten keys would make it grow there unless room had been
    // reserved.
    for (const int fields : {1, 7, 8, 15, 16, 30, 31, 32, 63}) {
        SCOPED_TRACE(fields);
        // 4,000 letters are far too long to be kept inside the string object, so the text has its
        // own memory, whose address changes when the string is copied.
        std::string text = R"({"items": [{"description_override": ")" + std::string(4000, 'x') + '"';
        for (int f = 1; f < fields; ++f) text += ", \"field_" + std::to_string(f) + "\": \"value " + std::to_string(f) + '"';
        text += "}]}";
        DraftFile file;
        file.items = Record::parse(text)["items"];
        // Copied before the draft is moved into the call below, after which file must not be read
        // any more.
        const Record as_read = file.items[0];
        const ReadyDraft ready = ready_for_bucket(std::move(file), "NL", QDir::tempPath() + "/qv-ready-cache");
        ASSERT_EQ(ready.items.size(), 1u);
        Record& item = *test::writable(ready.items.items()[0]);
        EXPECT_EQ(item, as_read);
        // Remembers where the letters lie before the keys are added. The same address afterwards
        // shows that the item's values were not copied to a new place.
        const char* description = item["description_override"].get_ref<const std::string&>().data();
        for (const char* key : added) put_text(item, key, QStringLiteral("set"));
        EXPECT_EQ(item["description_override"].get_ref<const std::string&>().data(), description);
        // Builds the expected item by adding the same keys in the same order to the copy.
        // Comparing the dumps then also checks that the old fields keep their places and the new
        // ones follow behind them.
        Record want = as_read;
        for (const char* key : added) want[key] = "set";
        EXPECT_EQ(item.dump(), want.dump());
    }
}

}  // namespace
