#pragma once
// A listings manager over the stand-in with two profiles in two categories,
// the way a seller publishes from it, for the tests that check what a row
// shows against what the stand-in receives for it.

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <initializer_list>
#include <memory>

#include "support/bucket_write.h"
#include "base/async.h"
#include "gui/ai/bulk_review.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/profiles_part.h"
#include "manager/draft_items.h"
#include "publish_helpers.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"

namespace qv::test {

using gui::BulkReviewAssistant;
using gui::ManageListingsWindow;

// Two profiles in two categories; neither has a title text, the first no
// fixed values: the title a local photo gets is its file name.
inline constexpr const char* kProfiles = R"({
    "site": "NL", "item_assistant_ai_enabled": false,
    "listing_settings_profiles": [
        {"id": "ls1", "name": "Shop", "shipping_profile": "S-1", "location": "Delft", "vat_percent": 21}],
    "profiles": [
        {"id": "jassen", "name": "Jassen", "site": "NL", "title_text": "", "position": "before",
         "category_ids": {"NL": {"id": "100101", "name": "Jassen", "path": "Heren > Jassen"}},
         "condition_code": "3000", "condition_label": "Used", "map_aspect_values": {},
         "listing_settings_profile_id": "ls1"},
        {"id": "truien", "name": "Truien", "site": "NL", "title_text": "", "position": "before",
         "category_ids": {"NL": {"id": "100102", "name": "Truien", "path": "Heren > Truien en vesten"}},
         "condition_code": "1000", "condition_label": "New", "map_aspect_values": {},
         "listing_settings_profile_id": "ls1"}]
})";

inline constexpr int kWait = 30000;

class PostedAsShown : public PublishFromManager {
protected:
    void SetUp() override {
        PublishFromManager::SetUp();
        write_settings_over(settings, Record::parse(kProfiles));
    }
    void TearDown() override {
        network_pool()->waitForDone();
        PublishFromManager::TearDown();
    }
    // A window of the mode with `profile` in force (the default of new rows in Single items).
    std::unique_ptr<Started> open_on(const char* mode, const char* profile = "jassen") {
        auto c = std::make_unique<Started>(mode);
        c->w->st._profile_apply_warned = true;
        c->w->st._selected_profile_id = profile;
        c->w->profiles()._refresh_profile_combo(test::saved_elsewhere(c->w->cells().door()), profile);
        settle();
        return c;
    }
    // A window of `mode`, shown (cell editors and menus open over the rows
    // they are for), whose bucket holds local photos under these keys, the
    // profile "jassen" in force.
    std::unique_ptr<Started> window_with(const char* mode, std::initializer_list<const char*> keys) {
        auto c = open_on(mode);
        c->w->resize(1300, 800);
        c->w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(c->w));
        int shade = 1;
        for (const char* k : keys) add_photo(*c->w, k, shade++);
        c->w->bucket()._refresh_draft_tree();
        settle();
        return c;
    }
    static Record field(const ManageListingsWindow& w, const char* key, const char* name) {
        const manager::ItemView item = w.st._draft_items.find(key);
        return item ? item->value(name, Record()) : Record();
    }
    // A draft file as another program, or an older version, writes it.
    QString draft_file(const char* name, Record top) {
        const QString path = drafts.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(top.dump(2)));
        return path;
    }
    // Publishes the bucket; the press must post one batch. Gives its rows.
    Record publish(ManageListingsWindow& w) {
        BoxAnswerer boxes;
        const size_t before = batches();
        QPointer<QTimer> go = answer_batch_settings(true);
        publish_and_wait(w);
        delete go.data();
        EXPECT_EQ(batches(), before + 1) << (boxes.seen.empty() ? "" : boxes.seen.back().text.toStdString());
        return batches() == before + 1 ? last_batch()["rows"] : Record::array();
    }
    // Bulk Review over the whole bucket, applied with the seller's `choose`
    // made once every row's review is built.
    void bulk_review_apply(ManageListingsWindow& w, const std::function<void(BulkReviewAssistant&)>& choose = {}) {
        QPointer<BulkReviewAssistant> p =
            static_cast<BulkReviewAssistant*>(w.ai()._open_bulk_apply_popup(w.st._draft_items));
        ASSERT_TRUE(p);
        const QString apply_text = QString::fromUtf8("✔  Apply reviewed items");
        ASSERT_TRUE(QTest::qWaitFor([&] { return p && p->primary_btn->text() == apply_text; }, kWait))
            << p->primary_btn->text().toStdString();
        if (choose) choose(*p);
        QTest::mouseClick(p->primary_btn, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !p; }, kWait));
        settle();
    }
    QTemporaryDir drafts;
};

}  // namespace qv::test
