// Staging the bucket's pictures for the batch pipeline: the scan of the
// staging folder must find exactly one photo group per staged item, holding
// that item's pictures in order, whatever the item keys look like.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>

#include "base/url_cache.h"
#include "classic/folder_handler.h"
#include "classic/precheck.h"
#include "publish/staging.h"
#include "support/pipeline_fixtures.h"
#include "support/print_qt.h"

namespace qv::publish {
namespace {

class Staging : public ::testing::Test {
protected:
    test::PhotoTree photos;
    QTemporaryDir temp;

    Record item(const QString& key, const QStringList& images) {
        Record it = Record{{"key", key.toStdString()}, {"images", Record::array()}};
        for (const QString& p : images) it["images"].push_back(p.toStdString());
        return it;
    }

    // Pictures of distinct content, so a test can tell which one landed where.
    QStringList pictures(const QString& prefix, int n, const QString& ext = "jpg") {
        QStringList out;
        photos.folder("src");
        for (int i = 0; i < n; ++i)
            out << test::tagged_picture(photos.path(QStringLiteral("src/%1-%2.%3").arg(prefix).arg(i).arg(ext)),
                                        (prefix + QString::number(i)).toUtf8());
        return out;
    }

    StageResult stage(const Record& items) {
        StageResult r = _stage_bucket_to_folder(items, temp.path());
        EXPECT_FALSE(r.folder.isEmpty()) << r.error.toStdString();
        return r;
    }

    // The pipeline's own scan of the folder must give back each staged item
    // as one group of its files, and nothing else.
    void expect_scan_matches(const StageResult& r) {
        const logic::PhotoGroups groups = logic::scan_photo_groups({r.folder}, false);
        ASSERT_EQ(groups.size(), r.items.size());
        for (const StagedItem& s : r.items) {
            SCOPED_TRACE(s.key.toStdString() + " as " + s.stem.toStdString());
            auto g = std::find_if(groups.begin(), groups.end(), [&](const logic::PhotoGroup& g) {
                return !g.paths.isEmpty() && QFileInfo(g.paths.first()).fileName() == s.first_file;
            });
            ASSERT_NE(g, groups.end());
            QStringList names;
            for (const QString& p : g->paths) names << QFileInfo(p).fileName();
            EXPECT_EQ(names, s.files);
        }
    }
};

TEST_F(Staging, FolderIsNewAndNamedForTheBucket) {
    const StageResult r = stage(Record::array({item("Lamp", pictures("a", 1))}));
    const QString name = QFileInfo(r.folder).fileName();
    EXPECT_TRUE(name.startsWith("tavri_stage_")) << name.toStdString();
    EXPECT_EQ(name.size(), QString("tavri_stage_").size() + 8);
    EXPECT_EQ(QFileInfo(r.folder).absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
    // The seller's photos are linked in: the folder is the seller's alone.
    EXPECT_EQ(std::filesystem::status(r.folder.toStdString()).permissions(), std::filesystem::perms::owner_all);
    EXPECT_TRUE(remove_stage_folder(r.folder));
    EXPECT_FALSE(QFileInfo::exists(r.folder));
    // Only staging folders are ever removed.
    EXPECT_FALSE(remove_stage_folder(photos.folder("src")));
    EXPECT_TRUE(QFileInfo::exists(photos.path("src")));
}

// A publish killed while its pictures were staged leaves the folder behind;
// the next start removes it, but never one a running copy is staging into.
TEST_F(Staging, FoldersOfAKilledPublishGoAtStartAndThoseInUseStay) {
    const QStringList src = pictures("keep", 2);
    const Record items = Record::array({item("Lamp", src)});
    // A copy of the program killed mid-publish: its folder and lock file stay,
    // its process is gone.
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        (void)_stage_bucket_to_folder(items, temp.path());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    // A copy still running, and this copy's own publish.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        (void)_stage_bucket_to_folder(items, temp.path());
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);  // holds the folder until told
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    const StageResult mine = stage(items);
    // An older version's folder, without a lock, holding a link to the photos.
    const QString old = temp.filePath(QString(STAGE_FOLDER_PREFIX) + "0ld0ld00");
    ASSERT_TRUE(QDir().mkpath(old));
    ASSERT_TRUE(QFile::link(photos.path("src"), old + "/photos"));
    auto stages = [&] {
        return QDir(temp.path()).entryList({QString(STAGE_FOLDER_PREFIX) + "*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    ASSERT_EQ(stages().size(), 4);

    EXPECT_EQ(remove_stale_stage_folders(temp.path()), 2);
    QStringList left = stages();
    EXPECT_EQ(left.size(), 2);
    EXPECT_TRUE(left.contains(QFileInfo(mine.folder).fileName()));
    for (const QString& p : src) EXPECT_TRUE(QFileInfo::exists(p)) << "links are never followed";

    // The running copy ends: its folder goes at the next start.
    c = 1;
    ASSERT_EQ(::write(release[1], &c, 1), 1);
    ASSERT_EQ(::waitpid(running, &status, 0), running);
    EXPECT_EQ(remove_stale_stage_folders(temp.path()), 1);
    EXPECT_EQ(stages(), QStringList{QFileInfo(mine.folder).fileName()});
    // This copy's own goes with its publish, lock file and all.
    EXPECT_TRUE(remove_stage_folder(mine.folder));
    EXPECT_TRUE(QDir(temp.path()).entryList({QString(STAGE_FOLDER_PREFIX) + "*"}, QDir::AllEntries | QDir::Hidden |
                                                QDir::System | QDir::NoDotAndDotDot).isEmpty());
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST_F(Staging, WhatHappensInTheFolderLeavesTheSellersPhotosAlone) {
    const QStringList src = pictures("keep", 2);
    QFile original(src[0]);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    const StageResult r = stage(Record::array({item("Lamp", src)}));
    ASSERT_EQ(r.items.size(), 1u);
    // The pipeline's title check may rename a staged file; the folder goes afterwards.
    const QString staged = QDir(r.folder).filePath(r.items[0].first_file);
    ASSERT_TRUE(QFile::rename(staged, QDir(r.folder).filePath("Lamp renamed.jpg")));
    ASSERT_TRUE(remove_stage_folder(r.folder));
    for (const QString& p : src) EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), bytes);
}

TEST_F(Staging, KeysThatTheScanWouldMergeOrSplitStayApart) {
    struct Case {
        const char* name;
        std::vector<std::pair<QString, int>> items;  // key, number of pictures
        QStringList stems;
    };
    const Case cases[] = {
        {"same key in other case", {{"Lamp", 1}, {"lamp", 1}}, {"Lamp", "lamp_2"}},
        {"digit then letter", {{"Vase 12a", 2}, {"Vase 12b", 2}}, {"Vase 12a_2", "Vase 12b_2"}},
        {"one letter more, short first", {{"Lamp", 1}, {"Lampb", 1}}, {"Lamp", "Lampb_2"}},
        {"one letter more, long first", {{"Lampb", 1}, {"Lamp", 2}}, {"Lampb", "Lamp_2"}},
        {"second picture's name taken", {{"Lamp", 2}, {"Lampb", 1}}, {"Lamp", "Lampb_2"}},
        {"characters replaced alike", {{"a/b", 1}, {"a:b", 1}}, {"a_b", "a_b_2"}},
        {"suffix already a key", {{"Lamp", 1}, {"Lamp_2", 1}, {"lamp", 1}}, {"Lamp", "Lamp_2", "lamp_3"}},
        {"plain keys", {{"Red dress", 3}, {"Blue dress", 2}}, {"Red dress", "Blue dress"}},
        {"only dots", {{"..", 2}}, {".._2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record items = Record::array();
        int n = 0;
        for (const auto& [key, count] : c.items) items.push_back(item(key, pictures(QStringLiteral("p%1").arg(n++), count)));
        const StageResult r = stage(items);
        ASSERT_EQ(r.items.size(), c.items.size());
        QStringList stems;
        for (const StagedItem& s : r.items) stems << s.stem;
        EXPECT_EQ(stems, c.stems);
        expect_scan_matches(r);
        remove_stage_folder(r.folder);
    }
}

TEST_F(Staging, ThirtyPicturesStageTwentyFourEndingInX) {
    const QStringList thirty = pictures("many", 30);
    const StageResult r = stage(Record::array({item("Lamp", thirty)}));
    ASSERT_EQ(r.items.size(), 1u);
    const StagedItem& s = r.items.front();
    ASSERT_EQ(s.files.size(), 24);
    EXPECT_EQ(s.files.first(), "Lamp.jpg");
    EXPECT_EQ(s.files[1], "Lampb.jpg");
    EXPECT_EQ(s.files.last(), "Lampx.jpg");
    EXPECT_EQ(QDir(r.folder).entryList(QDir::Files).size(), 24);
    // In picture order: the 24th staged file is the 24th picture.
    QFile staged(QDir(r.folder).filePath("Lampx.jpg")), source(thirty[23]);
    ASSERT_TRUE(staged.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
    EXPECT_EQ(staged.readAll(), source.readAll());
    expect_scan_matches(r);
}

TEST_F(Staging, OnlyUsablePicturesAreStagedAndTheOthersAreNamedOnce) {
    const QString good = pictures("good", 1).first();
    const QString text = photos.text_file("src/notes.jpg");           // a picture name, no picture inside
    const QString missing = photos.path("src/gone.jpg");
    const QString no_ext = test::tagged_picture(photos.path("src/raw"), "raw");  // a picture without a picture name
    // A listing's downloaded copy that the picture cache lost is no picture
    // left out: its address stands for it. A cache file of no address of the
    // item has nothing to stand for it.
    const QString lost = _url_cache_path("https://i.test/c.jpg");
    const QString stray = _url_cache_path("https://i.test/other.jpg");
    Record online_copy = item("Online copy", {lost, stray});
    online_copy["images_url"] = Record::array({"https://i.test/c.jpg"});
    Record items = Record::array({
        item("Mixed", {"", "https://i.test/a.jpg", text, good, missing, good}),
        item("Broken only", {text, no_ext}),
        item("Online", {"http://i.test/b.jpg"}),
        online_copy,
    });
    const StageResult r = stage(items);
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items.front().key, "Mixed");
    EXPECT_EQ(r.items.front().files, QStringList{"Mixed.jpg"});  // the repeated picture once
    EXPECT_EQ(r.skipped, (QStringList{text, missing, no_ext, stray}));
    EXPECT_EQ(QDir(r.folder).entryList(QDir::Files), QStringList{"Mixed.jpg"});

    const QString warning = skipped_pictures_warning(r.skipped);
    EXPECT_TRUE(warning.startsWith("4 picture(s)")) << warning.toStdString();
    EXPECT_TRUE(warning.contains(QDir::toNativeSeparators(missing)));
    EXPECT_EQ(skipped_pictures_warning({}), "");
}

TEST_F(Staging, AnItemWithAPictureTheScanSkipsIsLeftWhole) {
    const QString jpg = pictures("j", 1).first();
    const QString bmp = photos.picture("src/shot.bmp");
    const StageResult r = stage(Record::array({item("Camera", {jpg, bmp}), item("Lens", {jpg})}));
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items.front().key, "Lens");
    EXPECT_TRUE(r.skipped.isEmpty());
}

TEST_F(Staging, StemComesFromKeyThenTitleThenItem) {
    const QString pic = pictures("s", 1).first();
    Record by_title = item("", {pic});
    by_title["clean_title"] = "Old  clock";
    Record nameless = item("", {pic});
    const StageResult r = stage(Record::array({by_title, nameless}));
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.items[0].stem, "Old clock");
    EXPECT_EQ(r.items[1].stem, "item");
    EXPECT_EQ(r.items[0].first_file, "Old clock.jpg");
}

TEST_F(Staging, AListingsStagedPicturesAreNamedByItsTitle) {
    // Pictures of a marketplace listing are staged under its item number; the
    // seller knows them by the listing's title. Their own photos keep their names.
    Record online = item("115510000003", pictures("o", 3));
    online["source"] = "ebay";
    online["clean_title"] = " Brass   lamp ";
    Record local = item("Vase blue", pictures("l", 1));
    local["source"] = "local";
    const Record items = Record::array({online, local});
    const StageResult r = stage(items);
    ASSERT_EQ(r.items.size(), 2u);
    const QHash<QString, QString> names = staged_picture_names(r, items);
    EXPECT_EQ(names.size(), 3);
    EXPECT_EQ(names.value("115510000003.jpg"), "Brass lamp");
    EXPECT_EQ(names.value("115510000003b.jpg"), "Brass lamp (picture 2)");
    EXPECT_EQ(names.value("115510000003c.jpg"), "Brass lamp (picture 3)");
    EXPECT_FALSE(names.contains("Vase blue.jpg"));

    // The picture warning's examples take those names; others stay as they are.
    logic::PictureProblems problems;
    problems.small_img_count = 2;
    problems.small_examples = {{"115510000003b.jpg", 300}, {"Vase blue.jpg", 200}};
    problems.bad_ext_count = 1;
    problems.bad_ext_examples = {"115510000003.jpg"};
    logic::rename_picture_examples(problems, [&](const QString& f) { return names.value(f); });
    EXPECT_EQ(problems.small_examples[0].first, "Brass lamp (picture 2)");
    EXPECT_EQ(problems.small_examples[1].first, "Vase blue.jpg");
    EXPECT_EQ(problems.bad_ext_examples, QStringList{"Brass lamp"});
}

// A title is the seller's text: what looks like a place holder in it ("100%1
// wol") stays as written, and the picture's number goes only where it belongs.
TEST_F(Staging, APictureNameKeepsATitleThatLooksLikeAPlaceHolder) {
    const char* titles[] = {"Trui 100%1 wol", "%1", "%2 korting %1", "Jas %L1 maat", "100%% katoen", "%1%2%3", "50% off %",
                            "%99 rood", "%0 %-1"};
    int n = 0;
    for (const char* title : titles) {
        SCOPED_TRACE(title);
        const QString key = QStringLiteral("1155100000%1").arg(n++);
        Record online = item(key, pictures(key, 3));
        online["source"] = "ebay";
        online["clean_title"] = title;
        const Record items = Record::array({online});
        const QHash<QString, QString> names = staged_picture_names(stage(items), items);
        EXPECT_EQ(names.value(key + ".jpg"), QString::fromUtf8(title));
        EXPECT_EQ(names.value(key + "b.jpg"), QString::fromUtf8(title) + " (picture 2)");
        EXPECT_EQ(names.value(key + "c.jpg"), QString::fromUtf8(title) + " (picture 3)");
    }
}

TEST(SafeStem, ReplacesWhatAFileNameCannotHold) {
    const auto hex = [] { return QStringLiteral("0badc0de"); };
    struct Case {
        QString text;
        QString stem;
    };
    const Case cases[] = {
        {"  Lamp  ", "Lamp"},
        {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"Red \t\n dress", "Red dress"},
        {QStringLiteral("Bell\x01") + QChar(0x7f) + QChar(0x9b) + "x", "Bell___x"},
        {QString(100, u'a'), QString(80, u'a')},
        {QString(79, u'a') + "  b", QString(79, u'a')},  // cut, then trimmed again
        {QString(79, u'a') + QString::fromUcs4(U"\U0001F600\U0001F600"),
         QString(79, u'a') + QString::fromUcs4(U"\U0001F600")},  // a character is never cut in half
        {"", "item_0badc0de"},
        {" \t ", "item_0badc0de"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(_make_safe_stem(c.text, hex), c.stem);
    }
    const QString random = _make_safe_stem("");
    EXPECT_TRUE(random.startsWith("item_"));
    EXPECT_EQ(random.size(), 13);
}

}  // namespace
}  // namespace qv::publish
