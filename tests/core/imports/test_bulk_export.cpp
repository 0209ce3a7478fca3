// A realistic export of a few hundred rows through the import, in both modes,
// and on through a draft file and back.

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>

#include "imports/inkfrog_csv.h"
#include "support/bulk_export.h"

using namespace qv;
using namespace qv::imports;

namespace {

// Gives a test its own export on disk: SetUp writes the generated bytes into a temporary folder
// that goes away with the fixture. The counts kept in "exported" are what the import is measured
// against, so the file and the counts have to come from the same generator call.
class BulkExportImport : public ::testing::Test {
protected:
    void SetUp() override {
        exported = test::make_bulk_export(400);
        path = dir.filePath("export.csv");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file object closes at the end of SetUp, which flushes the bytes, so the test body
        // finds a complete file under the path.
        f.write(exported.bytes.data(), static_cast<qint64>(exported.bytes.size()));
    }
    QTemporaryDir dir;
    QString path;
    test::BulkExport exported;
};

TEST_F(BulkExportImport, ListingsModeKeepsEveryTitledRowWithItsReport) {
    // The generator must have made the cases this test is about.
    ASSERT_GE(exported.titled_rows, 300);
    ASSERT_GT(exported.untitled_rows, 0);
    ASSERT_GT(exported.repeated_skus, 0);
    ASSERT_GT(exported.negative_quantities, 0);
    ASSERT_GT(exported.bad_addresses, 0);

    const InkfrogImport r = _parse_inkfrog_csv(path, "listings", "DE");
    ASSERT_EQ(static_cast<int>(r.result.items.size()), exported.titled_rows);
    EXPECT_EQ(r.fixes.keys_made_unique, exported.repeated_skus);
    EXPECT_EQ(r.fixes.addresses_dropped, exported.bad_addresses);

    // The notes list clusters from largest to smallest, so the generator's sizes are put in that
    // order before they are compared by position. Sizes alone are compared, so clusters of equal
    // size may stand in either order.
    std::vector<int> sizes = exported.cluster_sizes;
    std::stable_sort(sizes.begin(), sizes.end(), std::greater<int>());
    ASSERT_EQ(r.notes.clusters.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(r.notes.clusters[i].size, sizes[i]) << i;

    QSet<QString> keys;
    int zero_qty = 0;
    for (const Record& item : r.result.items) {
        const QString key = text_at(item, "key");
        EXPECT_FALSE(key.isEmpty());
        EXPECT_FALSE(keys.contains(key)) << key.toStdString();
        keys.insert(key);
        EXPECT_GE(item["qty"].get<int>(), 0);
        if (item["qty"] == 0) ++zero_qty;
        EXPECT_TRUE(item["price"].is_number()) << key.toStdString();
        for (const auto& url : item["images_url"]) EXPECT_EQ(url.get<std::string>().rfind("http", 0), 0u);
        EXPECT_TRUE(item["specifics"].contains("Color")) << key.toStdString();
        // U+00C3 is the first half of a twice-encoded umlaut, as in "Ã¼" for "ü"; a title still
        // holding it was not mended.
        EXPECT_FALSE(text_at(item, "clean_title").contains(QChar(0x00C3)));
        EXPECT_TRUE(text_at(item, "description_override").contains('\n'));
    }
    // A negative quantity loads as 0. The equal counts also show that no other row ended up at 0.
    EXPECT_EQ(zero_qty, exported.negative_quantities);
    EXPECT_EQ(text_at(r.result.items[0], "clean_title").left(7), QString::fromUtf8("Vintage"));
    EXPECT_TRUE(draft_load_report(int(r.result.items.size()), r.fixes, &r.notes, false)
                    .contains("Detected variation cluster(s) in this CSV:"));
}

TEST_F(BulkExportImport, VariationModeTakesTheLargestClusterAndSurvivesADraftFile) {
    const InkfrogImport r = _parse_inkfrog_csv(path, "varistack", "DE");
    const int largest = *std::max_element(exported.cluster_sizes.begin(), exported.cluster_sizes.end());
    ASSERT_EQ(static_cast<int>(r.result.items.size()), largest);
    EXPECT_EQ(r.notes.left_out, exported.titled_rows - largest);
    EXPECT_EQ(r.result.attr1, "Farbe");
    EXPECT_EQ(r.result.attr2, QString::fromUtf8("Größe"));
    for (const Record& item : r.result.items) {
        EXPECT_FALSE(text_at(item, "a1").isEmpty());
        EXPECT_FALSE(text_at(item, "a2").isEmpty());
    }

    const QString draft = dir.filePath("cluster.json");
    ASSERT_TRUE(write_draft_file(draft, r.result));
    const DraftRead back = read_draft_file(draft);
    ASSERT_TRUE(back.ok);
    // Compares the JSON as text and not by value, so a number that came back as 3.0 instead of 3
    // would show as well.
    EXPECT_EQ(back.file.items.dump(), r.result.items.dump());
    EXPECT_EQ(header_for_load(back.file, "DE").main_key, r.result.main_key);
    EXPECT_TRUE(header_for_load(back.file, "DE").attr2_enabled);
}

}  // namespace
