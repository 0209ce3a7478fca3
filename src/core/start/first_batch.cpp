/*
 * Works out the one thing a seller should do next in a first batch, and keeps the on/off
 * preference for these tips in a small JSON file. The batch step is computed afresh from its
 * arguments and nothing is remembered, so the caller asks again after each change. Its checks run
 * from market to final review and the first one that fails decides the step. Saving the preference
 * empties the noted settings refusal first, and the failure text reads that refusal back, so the
 * text has to be built before another save replaces it.
 */
#include "start/first_batch.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "base/json_file.h"
#include "base/price.h"
#include "settings/config.h"

namespace qv::logic {

namespace {

// A row without a key gives an empty text, which batch_step replaces with "Untitled item" when the
// title is empty too.
QString key_text(const Record& row) {
    const Record* k = find(row, "key");
    return k ? to_text(*k) : QString();
}

// Counts code points instead of UTF-16 units, so the cut never falls inside a surrogate pair: 71
// emoji take 142 units and are cut to 70 whole emoji. n must not be negative.
QString cut_code_points(const QString& s, int n) {
    const QList<uint> cps = s.toUcs4();
    if (cps.size() <= n) return s;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), n);
}

// An emoji outside the basic plane counts as 1 here, where QString::size() would count 2; the
// title limit of 80 relies on this.
int length_code_points(const QString& s) { return static_cast<int>(s.toUcs4().size()); }

// A missing key or a value that is not a list counts as 0, so callers need no check of their own.
int list_size(const Record& row, const char* key) {
    const Record* v = find(row, key);
    return (v && v->is_array()) ? static_cast<int>(v->size()) : 0;
}

// The rows of a list, or the values of a row map.
std::vector<const Record*> rows_of(const Record& rows) {
    // The pointers refer into `rows`, so they hold only while it lives unchanged. Anything but a
    // list or a map gives no rows, which batch_step treats as an empty batch.
    std::vector<const Record*> out;
    if (rows.is_array() || rows.is_object()) {
        for (const auto& r : rows) out.push_back(&r);
    }
    return out;
}

const QString kMarketBody =
    "This batch will go to eBay %1. Use the blue market button to change it. Each item in this route becomes a "
    "separate listing; no profile or AI is required.";
const QString kPhotosBody =
    "Put the photos of the items you want to list together in one folder, and select that folder here. Start with "
    "a small batch. Next, check which photos belong to each item.";
const QString kGroupsBody =
    "%1 new items from %2 photos. Each row should be one item. Do several photos show the same item? Hold Ctrl, "
    "click the 2nd and 3rd photo and drag them onto the first photo to bundle them; selecting those rows and "
    "clicking Combine photos does the same without dragging. Undo grouping separates rows you combined by hand, and "
    "Ctrl+A selects every row. Continue adds these items to your batch.";
const QString kCategoryBody =
    "Choose an eBay %1 category for \"%2\". You pick the rows in the \"Items to review\" list at the bottom of this "
    "window: select the items that belong to the same category first and one choice covers all of them. Ctrl+A "
    "selects every row, Ctrl+click adds single rows and Shift+click picks a range. A saved profile is optional.";
const QString kTitleBody =
    QString::fromUtf8("Give \"%1\" a clear title of 1\u201380 characters, in the \"Items to review\" list at the "
                      "bottom of this window. File names are only starting suggestions.");
const QString kPriceBody =
    "Enter the selling price for \"%1\" in the \"Items to review\" list at the bottom of this window. Select several "
    "rows there to give them one price in a single step. Ctrl+A selects every row, Ctrl+click adds single rows and "
    "Shift+click picks a range.";
const QString kQtyBody =
    "Enter a whole number of at least 1 for \"%1\", in the \"Items to review\" list at the bottom of this window.";
const QString kDetailsBody =
    "Check each item's photos, condition, description and required item specifics in the item panel. You can "
    "choose shared listing settings now, or finish shipping, returns and location in the Web Editor. AI and saved "
    "profiles are optional.";
const QString kReviewBody = QString::fromUtf8(
    "%1 items \u00b7 %2 photos \u00b7 eBay %3. Next uploads your photos and opens the Web Editor. Nothing goes live "
    "until you press Publish there. Any remaining eBay requirements must still be completed.");

QString dot_title(const char* step, const char* text) {
    return QString::fromUtf8(step) + QString::fromUtf8(" \u00b7 ") + QString::fromUtf8(text);
}

}  // namespace

QString guidance_path() { return QDir(qv::utils::user_config_dir()).filePath("guidance.json"); }

bool guidance_enabled() {
    const Record j = read_json_file(guidance_path(), qv::utils::kMaxSettingsBytes);
    if (!j.is_object()) return false;
    const Record* e = find(j, "enabled");
    // The type is tested before the value is taken, so the text "true" or the number 1 leaves the
    // tips off.
    return e && e->is_boolean() && e->get<bool>();
}

std::optional<SetAside> set_guidance_enabled(bool enabled) {
    // Without this, guidance_not_saved_text could report the refusal of an earlier settings save,
    // since it looks there before it looks at the exception.
    settings::note_refusal({});
    qv::utils::ensure_user_config_dir();
    // Like every file of the settings folder: readable by the seller alone,
    // written beside the target and renamed over it; one that cannot be read
    // as a preference is kept aside in that same step, and one whose read
    // could not be made is not written over.
    const QString target = guidance_path();
    // Has to come before the write: it finds out whether the present file can be read and whether
    // it holds an object, and its `aside` result is handed on to the write.
    KeptRead there = read_before_replacing(target, qv::utils::kMaxSettingsBytes, json_text_check(JsonShape::Object),
                                           "guidance");
    if (!there.unread.isEmpty())
        throw std::runtime_error(QStringLiteral("the file that is there could not be read (%1), so it was not replaced")
                                     .arg(there.unread)
                                     .toStdString());
    // A reference, because the write receives its address and the test below must see what the
    // write left in it.
    SetAside& over = there.aside;
    if (const std::error_code ec =
            qv::utils::write_file_atomic(target, enabled ? "{\"enabled\": true}" : "{\"enabled\": false}", &over))
        throw std::system_error(ec, "cannot write " + target.toStdString());
    // Neither a kept file nor a replaced link means there is nothing to tell the seller.
    if (over.kept_as.isEmpty() && over.link_to.isEmpty()) return std::nullopt;
    return over;
}

QString guidance_not_saved_text(const std::exception& e) {
    // The reason is sought in three places: the noted settings refusal, then the error code of the
    // exception, then its plain text.
    const QString text = QStringLiteral("Could not save your preference. It will apply to this window only.");
    // The store's own reason (the lock file, the disk) with what to do about it.
    if (const settings::SaveRefusal r = settings::last_save_refusal(); r.refused())
        return settings::not_saved_text(text, r.why, r.kind);
    // std::filesystem::filesystem_error derives from std::system_error, so this cast catches both.
    // The runtime_error for a file that could not be read fails the cast and its own wording is
    // shown.
    const auto* refused = dynamic_cast<const std::system_error*>(&e);
    return settings::not_saved_text(text, refused ? write_failure_text(refused->code()) : QString::fromStdString(e.what()));
}

QString guidance_set_aside_text(const SetAside& aside) {
    // With no kept file only a link was replaced, so the text must not say that the earlier
    // preference was unreadable.
    if (aside.kept_as.isEmpty()) {
        return QStringLiteral("Your tips preference was saved in a file of its own.\n\n") + replaced_text(aside);
    }
    return QStringLiteral("Your earlier tips preference could not be read (%1); the new one was saved.\n\n")
               .arg(aside.why) +
           replaced_text(aside);
}

bool positive_number(const Record& value) {
    const auto v = to_number(value);
    return v && *v > 0;
}

// Steps about one item carry its key in item_key; the other steps leave it empty. `site` appears
// in the texts as given and is upper-cased only for comparing.
GuideStep batch_step(const Record& local_items, const Record& items, const QString& site, bool market_confirmed,
                     bool details_confirmed) {
    const QString site_up = site.toUpper();
    // Comes before any look at the rows, so even a filled batch shows the market step until it is
    // confirmed.
    if (!market_confirmed) {
        return {"market", dot_title("1 / 5", "Check your eBay market"), kMarketBody.arg(site),
                QString("Use eBay %1").arg(site), ""};
    }
    const auto locals = rows_of(local_items);
    const auto drafts = rows_of(items);
    if (locals.empty() && drafts.empty()) {
        return {"photos", dot_title("2 / 5", "Add your photos"), kPhotosBody, "Choose photo folder...", ""};
    }

    // A photo row whose key is already among the drafts has been taken into the batch and must not
    // be counted again as new.
    QSet<QString> draft_keys;
    for (const Record* it : drafts) draft_keys.insert(key_text(*it));
    // With photo rows A, B and C holding 2, 1 and 3 images and a draft for A, 2 items with 4
    // photos are pending.
    int pending = 0;
    int pending_photos = 0;
    for (const Record* row : locals) {
        if (draft_keys.contains(key_text(*row))) continue;
        ++pending;
        pending_photos += list_size(*row, "images");
    }
    if (pending > 0) {
        return {"groups", dot_title("2 / 5", "Check the photo groups"),
                kGroupsBody.arg(QString::number(pending), QString::number(pending_photos)),
                QString("Use these %1 items").arg(pending), ""};
    }

    // From here on there is at least one draft, because without drafts every photo row would have
    // been pending. All checks of one item run before the next item is looked at, so a wrong
    // quantity in the first item is shown before a missing category in the second.
    for (const Record* item : drafts) {
        const QString k = key_text(*item);
        const QString clean = text_at(*item, "clean_title");
        QString name = !clean.isEmpty() ? clean : (!k.isEmpty() ? k : QString("Untitled item"));
        // Shortens only the name used in the texts; the title check below measures the full title.
        name = cut_code_points(name, 70);

        // A category belongs to one market, so an id chosen for another site is asked for again
        // even though it is filled in. An empty category_site is accepted, and "de" matches "DE".
        const QString cat_site = text_at(*item, "category_site").trimmed();
        if (text_at(*item, "category_id").trimmed().isEmpty() ||
            (!cat_site.isEmpty() && cat_site.toUpper() != site_up)) {
            // Both values go in with one arg call, so a "%1" inside an item's name is not taken
            // for a placeholder.
            return {"category", dot_title("3 / 5", "Choose a category"), kCategoryBody.arg(site, name),
                    "Choose category...", k};
        }
        const QString title = clean.trimmed();
        // Measured after trimming: exactly 80 code points pass, 81 do not, and a title of spaces
        // counts as empty.
        if (title.isEmpty() || length_code_points(title) > 80) {
            return {"title", dot_title("3 / 5", "Check the title"), kTitleBody.arg(name), "Edit title...", k};
        }
        // The price as the seller wrote it: "12,50", "1.234,56" and "€ 9,95"
        // are prices set, as every later step reads them.
        const Record* price = find(*item, "price");
        // A price that is missing or cannot be read becomes 0.0 and so gets the same step as a
        // price of zero.
        if (read_price(price ? *price : Record()).value_or(0.0) <= 0) {
            return {"price", dot_title("3 / 5", "Set a price"), kPriceBody.arg(name), "Set price...", k};
        }
        // An item with neither field counts as quantity 1 and passes. "qty" wins when both are
        // present, so "qty" 0 beside "quantity" 3 still asks for a quantity.
        Record qty = 1;
        if (const Record* q = find(*item, "qty")) qty = *q;
        else if (const Record* q2 = find(*item, "quantity")) qty = *q2;
        const auto qv_ = to_number(qty);
        // The floor test turns down fractions: 2.5 has floor 2 and fails, while 2.0 passes as a
        // whole number.
        if (!positive_number(qty) || !qv_ || std::floor(*qv_) != *qv_) {
            return {"qty", dot_title("3 / 5", "Check the quantity"), kQtyBody.arg(name), "Set quantity...", k};
        }
    }

    if (!details_confirmed) {
        return {"details", dot_title("4 / 5", "Review your item details"), kDetailsBody,
                "I have checked the item details", ""};
    }
    int photos = 0;
    for (const Record* item : drafts) {
        const int imgs = list_size(*item, "images");
        // The links count only for an item without images, so a photo held in both lists is not
        // counted twice: 3 images and 3 links give 3, no images and 2 links give 2.
        photos += imgs > 0 ? imgs : list_size(*item, "picture_urls");
    }
    return {"review", dot_title("5 / 5", "Open the final review"),
            kReviewBody.arg(QString::number(drafts.size()), QString::number(photos), site), "Review batch in browser", ""};
}

GuideStep first_batch_home_step(bool connected) {
    if (!connected) {
        return {"connect", "Start with your eBay account",
                "Connect eBay to begin. You will review every item before anything is published.", "Connect eBay...",
                ""};
    }
    return {"start", "Your first batch, step by step",
            "Add photos, check the items, then review in your browser. No saved profiles or AI needed. You can turn "
            "these tips off at any time.",
            "Create a batch", ""};
}

}  // namespace qv::logic
