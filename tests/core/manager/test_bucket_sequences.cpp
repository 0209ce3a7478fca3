// Random sequences of what a seller does in the bucket, tried without a
// window: rows added from the folder and from the marketplace, picture
// results landing at any moment, "+", "X", a dragged picture, renames, cell
// edits, profile choices and pastes, conditions with their options known or
// not, removals, "Clear all" under a filter, a draft saved and loaded back,
// undo and redo. After every step:
//   - undo then redo (and redo then undo) leaves the bucket exactly as it was;
//   - no photo is in two items;
//   - a picture result changes the item it was started for and no other;
//   - the preview, #Img and the publishing rows name the same pictures.
//
// QV_BUCKET_SEED=<n> runs that one sequence; QV_BUCKET_RUNS=<n> runs n
// sequences (300 by default). A failure prints its seed and its steps.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <random>
#include <set>

#include "base/url_cache.h"
#include "imports/draft_file.h"
#include "manager/bucket.h"
#include "manager/bucket_rows.h"
#include "manager/builder_rules.h"
#include "manager/cell_edits.h"
#include "manager/preview_model.h"
#include "publish/listing_rows.h"
#include "support/fixtures.h"
#include "support/print_qt.h"

namespace qv::manager {
namespace {

constexpr int kSteps = 30;
const char* const kCategories[][2] = {{"100", "100 - Shoes"}, {"200", "200 - Coats"}};
const char* const kProfiles[] = {"Jassen", "Truien"};
const char* const kTexts[] = {"", "Red", "Blue", "12,50", "abc", "3", "Brass lamp", "  Old  vase "};

// What stays the same across sequences: the seller's photos and the
// listings' pictures in the picture cache, all real picture files.
struct Files {
    test::TempSettings settings;
    QTemporaryDir dir;
    QStringList photos;
    QString root;
    Files() {
        QImage img(8, 8, QImage::Format_RGB32);
        for (int i = 0; i < 10; ++i) {
            img.fill(QColor(20 * i, 90, 200 - 10 * i));
            photos << dir.path() + QStringLiteral("/Photo %1.png").arg(i);
            img.save(photos.last(), "PNG");
        }
        root = _cache_root();
    }
    // The file a download of `url` leaves in the cache.
    QString cached(const QString& url) const {
        const QString path = _url_cache_path(url);
        if (!QFileInfo::exists(path)) {
            QImage img(8, 8, QImage::Format_RGB32);
            img.fill(Qt::darkGreen);
            img.save(path, "PNG");
        }
        return path;
    }
};

Files& files() {
    static Files f;
    return f;
}

QStringList listing_urls(const QString& id) {
    QStringList urls;
    for (int n = 0; n < 3; ++n) urls << QStringLiteral("https://pics.test/%1/%2.jpg").arg(id).arg(n);
    return urls;
}

// Everything undo and redo may touch, by value (key order included).
std::string bucket_state(const OwnBucketFields& own, const Record& parent) {
    std::string s = to_std(own.main_key) + "|" + to_std(own.draft_title.get()) + "|" +
                    (own.parent_only.get() ? "1" : "0") + "|" + parent.dump() + "\n";
    for (const DraftItem& item : own.items) s += item->dump() + "\n";
    return s;
}

struct Sequence {
    explicit Sequence(unsigned seed)
        : rng(seed),
          layout(Layout(std::uniform_int_distribution<int>(0, 2)(rng))),
          bucket(own.fields(), layout == Layout::Variation, layout == Layout::SingleItems),
          edits(state.fields(), layout, hooks()) {}

    std::mt19937 rng;
    Layout layout;
    OwnEditFields state;
    OwnBucketFields& own = state.bucket;
    std::vector<UndoBatch>& undo = state.undo;
    std::vector<UndoBatch>& redo = state.redo;
    Record& parent = state.parent_specifics;
    Bucket bucket;
    bool options_known = true;
    CellEdits edits;
    // Picture work started and not landed yet, pinned to its item.
    struct Job {
        std::weak_ptr<Record> item;
        bool list = true;
        QStringList urls;
    };
    std::vector<Job> jobs;
    QStringList steps;

    int pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool chance(int percent) { return pick(100) < percent; }
    DraftItem any_item() { return own.items.empty() ? nullptr : own.items[size_t(pick(int(own.items.size())))]; }
    QStringList some_keys() {
        QStringList keys;
        for (const DraftItem& item : own.items)
            if (chance(40)) keys << draft_key(*item);
        return keys;
    }

    static void give_profile(Record& r, const QString& label) {
        const bool second = label == kProfiles[1];
        r["profile_label"] = to_std(label);
        r["profile_id"] = to_std(label.toLower());
        r["category_id"] = kCategories[second][0];
        r["category_display"] = kCategories[second][1];
        r["_specifics_overrides"] = Record::object();
        r["specifics"] = Record{{"C:Brand", second ? "Adidas" : "Nike"}};
        r["condition_id"] = "1000";
        r["condition_label"] = "New";
        r.erase("_condition_locked");
    }

    EditHooks hooks() {
        EditHooks h;
        h.item_of = [this](const QString& row) { return own.items.find(row); };
        h.locked = [this](const QString& row, const QString& col) { return bucket.is_main_qty_price_locked(row, col); };
        h.condition_options = [this](const DraftItem&) {
            return options_known ? Record::parse(R"([{"id": "1000", "label": "New"}, {"id": "3000", "label": "Used"}])")
                                 : Record::array();
        };
        h.set_profile = [](const DraftItem& item, const QString& label) { give_profile(*item, label); };
        return h;
    }

    // ---- the steps ------------------------------------------------------------------------------

    void add_rows(std::vector<Record> rows) {
        Bucket::AddHooks hooks;
        if (layout == Layout::SingleItems)
            hooks.apply_profile = [](const DraftItem& item) {
                const int c = int(qHash(draft_key(*item)) % 2);
                (*item)["category_id"] = kCategories[c][0];
                (*item)["category_display"] = kCategories[c][1];
            };
        // The window asks once whether photos another item holds move.
        hooks.move_photos = chance(50);
        UndoBatch batch;
        for (Record& r : rows) {
            const Bucket::AddResult added = bucket.add(make_draft_item(std::move(r)), hooks, &batch);
            if (added.fetch_pictures) jobs.push_back({added.item, true, {}});
        }
        steps << QStringLiteral("add %1 rows (move photos: %2)").arg(rows.size()).arg(hooks.move_photos);
        edits.push(std::move(batch));
    }

    void add_local() {
        std::vector<Record> rows;
        for (int n = 1 + pick(2); n > 0; --n) {
            Record images = Record::array();
            QStringList taken;
            for (int k = 1 + pick(3); k > 0; --k) {
                const QString p = files().photos[pick(int(files().photos.size()))];
                if (!taken.contains(p)) images.push_back(to_std(p));
                taken << p;
            }
            const QString key = QStringLiteral("L%1").arg(pick(6));
            rows.push_back({{"source", "local"}, {"key", to_std(key)}, {"clean_title", to_std(key)}, {"qty", 1},
                            {"images", images}, {"images_url", Record::array()}});
        }
        add_rows(std::move(rows));
    }

    void add_online() {
        const QString id = QStringLiteral("7700%1").arg(pick(5));
        add_rows({{{"source", "ebay"}, {"item_id", to_std(id)}, {"key", to_std(id)}, {"clean_title", to_std("Listing " + id)},
                   {"images_url", Record::array()}, {"images", Record::array()}}});
    }

    void land() {
        if (jobs.empty()) return;
        const size_t at = size_t(pick(int(jobs.size())));
        const Job job = jobs[at];
        jobs.erase(jobs.begin() + long(at));
        const DraftItem target = job.item.lock();
        steps << QStringLiteral("%1 lands on %2").arg(job.list ? "a picture list" : "downloads",
                                                      target ? draft_key(*target) : QStringLiteral("(gone)"));
        // Everything else as it was, to compare afterwards.
        std::vector<std::pair<DraftItem, std::string>> others;
        for (const DraftItem& item : own.items)
            if (item != target) others.emplace_back(item, item->dump());
        Record unchanged = target ? *target : Record();
        if (job.list) {
            std::optional<QStringList> list;
            if (chance(80) && target) list = listing_urls(trimmed_text_at(*target, "item_id"));
            if (const DraftItem item = land_picture_list(job.item, list)) {
                const QStringList urls = normalize_remote_pictures(*item, {});
                if (!urls.isEmpty()) jobs.push_back({item, false, urls});
            }
        } else {
            PictureDownloads got;
            got.total = int(job.urls.size());
            for (const QString& u : job.urls) {
                if (chance(15)) {
                    got.failed << u;
                    continue;
                }
                got.files << files().cached(u);
                got.fetched << u;
            }
            land_downloaded_pictures(job.item, got, files().root);
        }
        for (const auto& [item, dump] : others)
            EXPECT_EQ(item->dump(), dump) << "a picture result changed another item";
        if (target) {
            unchanged.erase("images");
            unchanged.erase("images_url");
            Record now = *target;
            now.erase("images");
            now.erase("images_url");
            EXPECT_EQ(now.dump(), unchanged.dump()) << "a picture result changed more than pictures";
        }
    }

    void plus() {
        const DraftItem item = any_item();
        if (!item) return;
        QStringList paths{files().photos[pick(int(files().photos.size()))]};
        if (chance(30)) paths << files().photos[pick(int(files().photos.size()))];
        const bool move = chance(50);
        steps << QStringLiteral("+ %1 on %2 (move: %3)").arg(paths.join(", "), draft_key(*item)).arg(move);
        UndoBatch batch;
        bucket.add_photos(item, paths, move, &batch);
        edits.push(std::move(batch));
    }

    void remove_picture() {
        const DraftItem item = any_item();
        if (!item) return;
        const int index = pick(int(item_pictures(*item, files().root).size()) + 1);
        steps << QStringLiteral("X picture %1 of %2").arg(index).arg(draft_key(*item));
        edits.change_item(draft_key(*item), "images", item,
                          [&](Record& r) { remove_item_picture(r, index, files().root); });
    }

    void reorder() {
        const DraftItem item = any_item();
        if (!item) return;
        const int n = int(item_photos(*item).size());
        const int from = pick(n), to = pick(n);
        steps << QStringLiteral("drag picture %1 onto %2 of %3").arg(from).arg(to).arg(draft_key(*item));
        edits.change_item(draft_key(*item), "images", item, [&](Record& r) { move_item_photo(r, from, to); });
    }

    void rename() {
        const DraftItem item = any_item();
        if (!item) return;
        const QString text = kTexts[pick(std::size(kTexts))];
        steps << QStringLiteral("rename %1 to '%2'").arg(draft_key(*item), text);
        edits.rename(item, text);
    }

    void edit_cell() {
        const DraftItem item = any_item();
        if (!item) return;
        QStringList columns{"title", "qty", "price", "condition"};
        if (layout != Layout::SingleItems) columns << "C:Colour" << "C:Brand";
        if (layout == Layout::Variation) columns << "a1";
        const QString column = columns[pick(int(columns.size()))];
        const QString text = kTexts[pick(std::size(kTexts))];
        QString row = draft_key(*item);
        if (column.startsWith("C:") && layout == Layout::Variation) row = own.main_key;
        if (chance(30)) options_known = !options_known;
        steps << QStringLiteral("edit %1 of %2 to '%3' (options known: %4)").arg(column, row, text).arg(options_known);
        edits.commit(row, column, text, some_keys());
    }

    void choose_or_paste_profile() {
        if (layout == Layout::SingleItems) {
            const QString label = kProfiles[pick(2)];
            const QStringList rows = some_keys();
            if (chance(50)) {
                steps << QStringLiteral("choose profile %1 for %2").arg(label, rows.join(","));
                edits.choose(rows, "profile", [&](const DraftItem& item) { give_profile(*item, label); });
            } else if (const DraftItem item = any_item()) {
                steps << QStringLiteral("paste profile %1 on %2 (+%3)").arg(label, draft_key(*item), rows.join(","));
                edits.copy("profile", label);
                edits.paste(draft_key(*item), "profile", rows);
            }
            return;
        }
        // Collections and Multi-variations paste a specific over the selection.
        const DraftItem item = any_item();
        if (!item) return;
        const QString text = kTexts[pick(std::size(kTexts))];
        const QString row = layout == Layout::Variation ? own.main_key : draft_key(*item);
        steps << QStringLiteral("paste Colour '%1' on %2").arg(text, row);
        edits.copy("C:Colour", text);
        edits.paste(row, "C:Colour", some_keys());
    }

    void remove_rows(bool all) {
        QSet<const Record*> which;
        QString filter = QString::fromUtf8(ALL_CATEGORIES);
        if (all && layout == Layout::SingleItems && chance(60)) filter = kCategories[pick(2)][1];
        for (const DraftItem& item : own.items)
            if (all ? _single_item_matches_filter(*item, filter, layout == Layout::SingleItems) : chance(30))
                which.insert(item.get());
        steps << (all ? QStringLiteral("clear all under '%1'").arg(filter)
                      : QStringLiteral("remove %1 rows").arg(which.size()));
        UndoBatch batch;
        bucket.remove(which, &batch);
        edits.push(std::move(batch));
    }

    void save_and_load() {
        steps << QStringLiteral("save a draft and load it back");
        imports::DraftFile file;
        file.site = "NL";
        file.main_key = own.main_key;
        file.items = draft_items_as_records(own.items);
        file.parent_specifics = parent;
        const QString path = files().dir.path() + "/draft.json";
        ASSERT_TRUE(imports::write_draft_file(path, file));
        imports::DraftRead read = imports::read_draft_file(path);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.file.items, file.items) << "a draft loads back as it was saved";
        DraftItems items;
        for (Record& r : read.file.items) items.push_back(make_draft_item(std::move(r)));
        bucket.replace(std::move(items), read.file.main_key);
        parent = read.file.parent_specifics;
        edits.clear();
    }

    void step() {
        switch (pick(16)) {
            case 0: add_local(); break;
            case 1: add_online(); break;
            case 2: case 3: land(); break;
            case 4: plus(); break;
            case 5: remove_picture(); break;
            case 6: reorder(); break;
            case 7: rename(); break;
            case 8: edit_cell(); break;
            case 9: choose_or_paste_profile(); break;
            case 10: remove_rows(false); break;
            case 11: remove_rows(true); break;
            case 12: if (chance(30)) save_and_load(); break;
            case 13: case 14: steps << "undo"; edits.undo(); break;
            default: steps << "redo"; edits.redo(); break;
        }
    }

    // ---- what holds after every step ---------------------------------------------------------------

    void check() {
        const std::string state = bucket_state(own, parent);
        const size_t undos = undo.size(), redos = redo.size();
        if (!undo.empty()) {
            edits.undo();
            edits.redo();
            EXPECT_EQ(bucket_state(own, parent), state) << "undo then redo";
            EXPECT_EQ(undo.size(), undos);
            EXPECT_EQ(redo.size(), redos);
        }
        if (!redo.empty()) {
            edits.redo();
            edits.undo();
            EXPECT_EQ(bucket_state(own, parent), state) << "redo then undo";
        }

        QHash<QString, QString> holder;
        for (const DraftItem& item : own.items)
            for (const QString& p : item_photos(*item)) {
                const QString key = picture_path_key(p);
                EXPECT_FALSE(holder.contains(key) && holder.value(key) != draft_key(*item))
                    << qPrintable(p) << " is in " << qPrintable(holder.value(key)) << " and " << qPrintable(draft_key(*item));
                holder.insert(key, draft_key(*item));
            }

        const auto upload = [](const QString& path) { return "up:" + path; };
        for (const DraftItem& item : own.items) {
            const std::vector<ItemPicture> held = item_pictures(*item, files().root);
            QStringList expected;
            for (const ItemPicture& p : held) expected << (p.path.isEmpty() ? p.url : upload(p.path));
            const auto preview = preview_picture_list(*item, files().root, [](const QString&) { return true; });
            EXPECT_EQ(preview.size(), held.size()) << "the preview";
            EXPECT_EQ(distinct_picture_count(*item, files().root), int(held.size())) << "#Img";
            // The rows read picture files, which stay the same: each picture list is checked once.
            static std::set<std::string> rows_checked;
            const std::string pictures = item->value("images", Record()).dump() + item->value("images_url", Record()).dump();
            if (!rows_checked.insert(pictures).second) continue;
            EXPECT_EQ(publish::row_pictures(*item, {}, upload, nullptr), expected.mid(0, 24)) << "the rows";
        }
    }
};

int env_number(const char* name, int fallback) {
    bool ok = false;
    const int n = qEnvironmentVariable(name).toInt(&ok);
    return ok ? n : fallback;
}

TEST(BucketSequences, UndoRedoPicturesAndOwnershipHoldAfterEveryStep) {
    files();
    const int only = env_number("QV_BUCKET_SEED", -1);
    const int runs = env_number("QV_BUCKET_RUNS", 300);
    for (int seed = only >= 0 ? only : 0; seed < (only >= 0 ? only + 1 : runs); ++seed) {
        Sequence s(unsigned(seed) * 2654435761u + 1);
        for (int i = 0; i < kSteps && !::testing::Test::HasFailure(); ++i) {
            s.step();
            s.check();
        }
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "seed " << seed << " (layout " << int(s.layout) << "), QV_BUCKET_SEED=" << seed
                          << " repeats it:\n  " << qPrintable(s.steps.join("\n  "));
            return;
        }
    }
}

}  // namespace
}  // namespace qv::manager
