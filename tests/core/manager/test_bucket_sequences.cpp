// A model check of the bucket: random sequences of what a seller does, with
// the real profile rules, and of what arrives late from the background
// (a listing's picture list and its downloads, a category's condition
// options, the aspects an online listing's specifics are translated into),
// with a draft saved and loaded back in between. Beside the bucket runs a
// model of what the seller expects: the bucket as it stood before and after
// each step still in the history, and which step each waiting profile
// application belongs to. What must hold:
//   - after every step, undo gives back exactly the bucket before it, and
//     redo the bucket after it; a step that pushes nothing changes nothing;
//   - undo and redo move exactly one step back or forth;
//   - a late answer goes to the item that waited for it, into the step that
//     applied the profile (undo of that step takes it back), and changes
//     nothing once that step was undone or the bucket replaced;
//   - a picture result changes the pictures of the item it was started for,
//     and nothing else; it is a fact of the listing, so every state undo and
//     redo give back has it too, with the pictures in the order they had;
//   - no photo is in two items, and the photo index finds each photo's item;
//   - an assistant's Apply (the Item Assistant's on one item, the Bulk
//     Review's on the cards checked at the press) is one step like a typed
//     edit: undo gives back every field it changed, absence included, and
//     it writes nothing into an item that has left the bucket;
//   - at random points, the rows publishing builds carry what the bucket
//     shows: title, price, quantity, condition id, specifics and pictures in
//     order.
//
// QV_BUCKET_SEED=<n> runs that one sequence; QV_BUCKET_RUNS=<n> runs n
// sequences (200 by default). A failure prints its seed and its steps.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <optional>
#include <random>
#include <set>

#include "ai/bulk_review_rules.h"
#include "ai/fact_merge.h"
#include "ai/item_assistant.h"
#include "base/url_cache.h"
#include "imports/draft_file.h"
#include "manager/aspect_schema.h"
#include "manager/bucket.h"
#include "manager/bucket_rows.h"
#include "manager/builder_rules.h"
#include "manager/cell_edits.h"
#include "manager/field_changes.h"
#include "manager/late_answers.h"
#include "manager/preview_model.h"
#include "manager/profile_controls.h"
#include "manager/profile_engine.h"
#include "manager/profile_store.h"
#include "publish/listing_rows.h"
#include "support/bucket_write.h"
#include "support/fixtures.h"
#include "support/print_qt.h"
#include "titlecodes/local_names.h"

namespace qv::manager {
namespace {

constexpr int kSteps = 30;
const char* const kTexts[] = {"", "Red", "Blue", "12,50", "abc", "3", "Brass lamp", "  Old  vase ", "Used", "New"};

// Two real profiles in two categories whose condition options differ.
const char* const kSettings = R"({
    "site": "NL",
    "title_coding_enabled": false,
    "profiles": [
        {"id": "vases", "name": "Vases", "site": "NL",
         "category_ids": {"NL": {"id": "100", "name": "Vases", "path": "Pottery > Vases"}},
         "map_aspect_values": {"Brand": "Delft", "Colour": "Blue"},
         "title_text": "Vintage", "title_mode": "before",
         "condition_code": "3000", "condition_label": "Used"},
        {"id": "bowls", "name": "Bowls", "site": "NL",
         "category_ids": {"NL": {"id": "200", "name": "Bowls", "path": "Pottery > Bowls"}},
         "map_aspect_values": {"Brand": "Royal"},
         "title_text": "handmade", "title_mode": "after",
         "condition_code": "1500", "condition_label": "Open box"}]})";
const char* const kProfileIds[] = {"vases", "bowls"};
const char* const kProfileLabels[] = {"Vases", "Bowls"};
const char* const kCategories[] = {"100", "200"};

Record category_options(const QString& category) {
    return category == u"100" ? Record::parse(R"([{"id": "1000", "label": "New"}, {"id": "3000", "label": "Used"}])")
                              : Record::parse(R"([{"id": "1000", "label": "New"}, {"id": "1500", "label": "Open box"}])");
}
// Every aspect the bucket may show, free text, in both categories.
Record category_aspects() { return Record::parse(R"([{"name": "Brand"}, {"name": "Colour"}, {"name": "Material"}])"); }

QString options_key(const QString& category) { return "cond:" + category; }
QString aspects_key(const QString& category) { return "asp:" + category; }

// What stays the same across sequences: the seller's photos and the
// listings' pictures in the picture cache, all real picture files.
struct Files {
    test::TempSettings settings;
    QTemporaryDir dir;
    QStringList photos;
    QString root;
    Record cfg = Record::parse(kSettings);
    std::optional<logic::ConditionIndex> indexes[2];
    PreparedAspects prepared{category_aspects()};
    Files() {
        QImage img(8, 8, QImage::Format_RGB32);
        for (int i = 0; i < 10; ++i) {
            img.fill(QColor(20 * i, 90, 200 - 10 * i));
            photos << dir.path() + QStringLiteral("/Photo %1.png").arg(i);
            img.save(photos.last(), "PNG");
        }
        root = _cache_root();
        for (int c = 0; c < 2; ++c)
            indexes[c].emplace(logic::condition_options_from_records(category_options(kCategories[c])));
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
    const logic::ConditionIndex& index(const QString& category) const { return *indexes[category == u"200"]; }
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

Record profile_of(const QString& pid) {
    for (const Record& p : files().cfg["profiles"])
        if (text_at(p, "id") == pid) return p;
    return Record::object();
}

QString label_of(const QString& pid) {
    for (int i = 0; i < 2; ++i)
        if (pid == kProfileIds[i]) return kProfileLabels[i];
    return {};
}

// The bucket as the model keeps it: the items (by identity) with their
// records, the variation header, the parent specifics and the profile in force.
struct Snapshot {
    std::vector<std::pair<const Record*, Record>> items;
    std::string header;
    Record parent;
    QString profile;

    std::string text() const {
        std::string s = header + "|" + to_std(profile) + "|" + parent.dump() + "\n";
        for (const auto& [at, record] : items) s += record.dump() + "\n";
        return s;
    }
    bool same_items_as(const Snapshot& o) const {
        if (items.size() != o.items.size()) return false;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].first != o.items[i].first) return false;
        return true;
    }
    Record* find_item(const Record* which) {
        for (auto& [at, record] : items)
            if (at == which) return &record;
        return nullptr;
    }
};

// A step still in the history, as the model saw it.
struct ModelStep {
    std::uint64_t id = 0;
    Snapshot before, after;
    QString what;
};

// What the model expects to wait, item by item: the answers the latest
// application still needs and the step it belongs to.
struct ModelWait {
    std::weak_ptr<Record> item;
    std::uint64_t step = 0;
    QSet<QString> what;
};

struct Sequence {
    explicit Sequence(unsigned seed)
        : rng(seed),
          layout(Layout(std::uniform_int_distribution<int>(0, 2)(rng))),
          bucket(own.fields(), layout == Layout::Variation, layout == Layout::SingleItems),
          edits(state.fields(), layout, hooks()) {
        if (layout != Layout::Variation && chance(70)) selected = kProfileIds[pick(2)];
        // Some of the category data is at hand from the start.
        for (const char* c : kCategories) {
            if (chance(40)) known.insert(options_key(c));
            if (chance(40)) known.insert(aspects_key(c));
        }
    }

    std::mt19937 rng;
    Layout layout;
    OwnEditFields state;
    OwnBucketFields& own = state.bucket;
    const std::vector<UndoBatch>& undo = state.steps.undo();
    const std::vector<UndoBatch>& redo = state.steps.redo();
    Record& parent = state.parent_specifics;
    Bucket bucket;
    LateAnswers& answers = state.steps.late_answers();
    // Collections: the profile in force; Single items: the profile of new rows.
    QString selected;
    // The category data answers that have arrived ("cond:<id>", "asp:<id>").
    QSet<QString> known;
    CellEdits edits;

    // Picture work started and not landed yet, pinned to its item.
    struct Job {
        std::weak_ptr<Record> item;
        bool list = true;
        QStringList urls;
    };
    std::vector<Job> jobs;
    // Every item that was in the bucket once: an assistant's card may name
    // one that has left it since.
    std::vector<ItemView> ever;
    QStringList steps;

    // ---- the model ----------------------------------------------------------------------------------
    std::vector<ModelStep> done, undone;
    QHash<const Record*, ModelWait> waits;
    QHash<const Record*, std::pair<std::weak_ptr<Record>, QSet<QString>>> open_waits;
    bool in_step = false;
    std::optional<std::uint64_t> joining;

    int pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool chance(int percent) { return pick(100) < percent; }
    // An item of the bucket, to write as the bucket's rules do.
    DraftItem any_item() {
        return own.items.empty() ? nullptr : test::writable(own.items[size_t(pick(int(own.items.size())))]);
    }
    QStringList some_keys() {
        QStringList keys;
        for (const ItemView& item : own.items)
            if (chance(40)) keys << draft_key(*item);
        return keys;
    }
    std::uint64_t top() const { return undo.empty() ? 0 : undo.back().step; }

    Snapshot snapshot() const {
        Snapshot s;
        for (const ItemView& item : own.items) s.items.emplace_back(item.get(), *item);
        s.header = to_std(own.main_key) + "|" + to_std(own.draft_title.get()) + "|" + (own.parent_only.get() ? "1" : "0");
        s.parent = parent;
        s.profile = selected;
        return s;
    }

    // ---- the profile rules, as the window applies them -------------------------------------------------

    QString draft_category() const {
        const Record p = profile_of(selected);
        return p.empty() ? QString() : _get_category_for_site(p, "NL");
    }
    QString condition_category(const Record& item) const {
        const QString own_category = trimmed_text_at(item, "category_id");
        return own_category.isEmpty() ? draft_category() : own_category;
    }
    // The rule of an item: its own profile in Single items, else the one in force.
    Record rule_of(const Record& item) const {
        return profile_of(layout == Layout::SingleItems ? text_at(item, "profile_id") : selected);
    }

    void apply(const DraftItem& item, const Record& rule) {
        ApplyContext ctx;
        ctx.cfg = &files().cfg;
        ctx.site = "NL";
        ctx.single_mode = layout == Layout::SingleItems;
        const QString target = draft_category();
        ctx.translation_aspects = [&]() -> std::optional<Record> {
            if (target.isEmpty()) return Record::array();
            if (!known.contains(aspects_key(target))) return std::nullopt;
            return category_aspects();
        };
        ctx.row_aspects = [&](const QString& cid) -> const PreparedAspects* {
            return known.contains(aspects_key(cid)) ? &files().prepared : nullptr;
        };
        ctx.condition_options = [&](const Record& it) -> const logic::ConditionIndex* {
            const QString c = condition_category(it);
            if (c.isEmpty()) return nullptr;
            return known.contains(options_key(c)) ? &files().index(c) : nullptr;
        };
        const ApplyOutcome outcome = apply_profile_rule(*item, rule, ctx);
        QStringList wait;
        if (outcome.condition_unknown && !condition_category(*item).isEmpty())
            wait << options_key(condition_category(*item));
        if (outcome.translation_unknown) wait << aspects_key(target);
        answers.applied(item, wait);
        model_applied(item, wait);
    }

    SingleRowContext row_context() const {
        SingleRowContext ctx;
        ctx.selected_profile_id = selected;
        ctx.category = {"NL", true, QString(), QString()};
        ctx.profile_label = [](const QString& pid) { return label_of(pid); };
        ctx.settings_label = [](const QString&) { return QString(); };
        return ctx;
    }

    // Single items: the row takes the profile of a label, or none.
    void set_row_profile(const DraftItem& item, const QString& label) {
        QString pid;
        for (int i = 0; i < 2; ++i)
            if (label == kProfileLabels[i]) pid = kProfileIds[i];
        if (pid.isEmpty()) {
            clear_row_profile(*item, false);
            return;
        }
        give_row_profile(*item, profile_of(pid), files().cfg, row_context());
        apply(item, profile_of(pid));
    }

    EditHooks hooks() {
        EditHooks h;
        h.item_of = [this](const QString& row) { return own.items.find(row); };
        h.locked = [this](const QString& row, const QString& col) { return bucket.is_main_qty_price_locked(row, col); };
        h.condition_options = [this](const ItemView& item) {
            const QString c = condition_category(*item);
            return !c.isEmpty() && known.contains(options_key(c)) ? category_options(c) : Record::array();
        };
        h.window_now = [this] { return Record{{"profile_id", to_std(selected)}}; };
        h.show_window = [this](const Record& fields, const Record&) {
            if (fields.contains("profile_id")) selected = text_at(fields, "profile_id");
        };
        return h;
    }

    // ---- the model of waiting applications ------------------------------------------------------------

    void model_applied(const DraftItem& item, const QStringList& wait) {
        const QSet<QString> what(wait.begin(), wait.end());
        if (joining) model_bind(item, *joining, what);
        else if (in_step) open_waits.insert(item.get(), {item, what});
        else ADD_FAILURE() << "a profile was applied outside any step";
    }
    void model_bind(const DraftItem& item, std::uint64_t step, const QSet<QString>& what) {
        if (what.isEmpty()) waits.remove(item.get());
        else waits.insert(item.get(), {item, step, what});
    }

    // Runs one seller step and checks it against the model.
    void step(const QString& what, const std::function<void()>& run) {
        steps << what;
        const Snapshot before = snapshot();
        const std::uint64_t top_before = top();
        const size_t redo_before = redo.size();
        in_step = true;
        run();
        in_step = false;
        check_photos();  // before undo and redo read the items again
        const auto open = std::exchange(open_waits, {});
        const Snapshot after = snapshot();
        if (top() == top_before) {
            EXPECT_EQ(after.text(), before.text()) << "a step that pushed nothing changed the bucket";
            EXPECT_EQ(redo.size(), redo_before) << "a step that pushed nothing emptied the redo stack";
            return;
        }
        EXPECT_TRUE(redo.empty()) << "a new step empties the redo stack";
        undone.clear();
        done.push_back({top(), before, after, what});
        // The step's waits are those of the rows it changed or brought (all of
        // them when it chose the profile in force of rows that show it); a row
        // it left as it stood keeps its earlier wait.
        QSet<const Record*> changed;
        for (const auto& [at, record] : after.items) {
            const auto was = std::find_if(before.items.begin(), before.items.end(),
                                          [&](const auto& b) { return b.first == at; });
            if (was == before.items.end() || was->second != record) changed.insert(at);
        }
        const bool every_row = layout != Layout::SingleItems && after.profile != before.profile;
        for (auto it = open.begin(); it != open.end(); ++it)
            if (const DraftItem item = it->first.lock(); item && (every_row || changed.contains(item.get())))
                model_bind(item, top(), it->second);
        check_top();
    }

    // Undo of the last step gives back the bucket before it; redo the bucket after it.
    void check_top() {
        if (done.empty()) return;
        const ModelStep& last = done.back();
        ASSERT_EQ(top(), last.id) << "the model and the history disagree on the last step";
        edits.undo();
        expect_state(last.before, "undo of \"" + last.what + "\"");
        edits.redo();
        expect_state(last.after, "redo of \"" + last.what + "\"");
    }

    void expect_state(const Snapshot& want, const QString& when) {
        const Snapshot now = snapshot();
        EXPECT_TRUE(now.same_items_as(want)) << qPrintable(when) << ": the bucket holds other items";
        EXPECT_EQ(now.text(), want.text()) << qPrintable(when);
    }

    // A late result changed `item` (from `was`) as part of the step with id `owner`:
    // every later state the model keeps holds the change too.
    void fold_into_later_states(const DraftItem& item, const Record& was, std::uint64_t owner) {
        const FieldChange change = diff_fields(was, *item);
        bool later = false;
        const auto patch = [&](Snapshot& s) {
            if (Record* r = s.find_item(item.get())) restore_fields(*r, change.after);
        };
        for (ModelStep& s : done) {
            if (later) patch(s.before);
            if (s.id == owner) later = true;
            if (later) patch(s.after);
        }
        for (ModelStep& s : undone) {
            patch(s.before);
            patch(s.after);
        }
    }

    // A listing's pictures are facts of the listing: every state of the item
    // the model keeps has them, as the seller would see it after undo or redo.
    void fact_for_every_state(const DraftItem& item, const std::function<void(Record&)>& fact) {
        const auto patch = [&](Snapshot& s) {
            if (Record* r = s.find_item(item.get())) fact(*r);
        };
        for (ModelStep& s : done) patch(s.before), patch(s.after);
        for (ModelStep& s : undone) patch(s.before), patch(s.after);
    }

    // ---- the seller's steps ------------------------------------------------------------------------------

    void add_rows(std::vector<Record> rows, const QString& what) {
        Bucket::AddHooks add;
        if (layout != Layout::Variation)
            add.apply_profile = [this](const DraftItem& item) {
                if (layout == Layout::SingleItems) {
                    const Record profile = fill_single_row_identity(*item, files().cfg, row_context(), true);
                    if (!profile.empty()) apply(item, profile);
                } else {
                    apply(item, profile_of(selected));
                }
            };
        // The window asks once whether photos another item holds move.
        add.move_photos = chance(50);
        step(QStringLiteral("%1 (move photos: %2)").arg(what).arg(add.move_photos), [&] {
            const LateAnswers::Step asks(answers, undo, layout != Layout::SingleItems);
            UndoBatch batch;
            for (Record& r : rows) {
                const Bucket::AddResult added = bucket.add(make_draft_item(std::move(r)), add, &batch, test::bucket_write());
                if (added.fetch_pictures) jobs.push_back({test::writable(added.item), true, {}});
            }
            edits.push(std::move(batch), test::bucket_write());
        });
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
            rows.push_back({{"source", "local"}, {"key", to_std(key)}, {"clean_title", to_std(key)}, {"qty", 1 + pick(3)},
                            {"images", images}, {"images_url", Record::array()}});
            if (chance(50)) rows.back()["price"] = 5 + pick(20);
        }
        add_rows(std::move(rows), QStringLiteral("add %1 local rows").arg(rows.size()));
    }

    void add_online() {
        const QString id = QStringLiteral("7700%1").arg(pick(5));
        Record row{{"source", "ebay"}, {"item_id", to_std(id)}, {"key", to_std(id)}, {"clean_title", to_std("Listing " + id)},
                   {"images_url", Record::array()}, {"images", Record::array()}, {"price", 12.5}, {"qty", 2}};
        // The listing's own specifics, in its site's words, for the profile to translate.
        if (chance(60)) row["item_specifics"] = Record{{"Material", "Glass"}, {"Kleur", "Rood"}};
        add_rows({row}, "add listing " + id);
    }

    void plus() {
        const DraftItem item = any_item();
        if (!item) return;
        QStringList paths{files().photos[pick(int(files().photos.size()))]};
        if (chance(30)) paths << files().photos[pick(int(files().photos.size()))];
        const bool move = chance(50);
        step(QStringLiteral("+ %1 on %2 (move: %3)").arg(paths.join(", "), draft_key(*item)).arg(move), [&] {
            UndoBatch batch;
            bucket.add_photos(item, paths, move, &batch, test::bucket_write());
            edits.push(std::move(batch), test::bucket_write());
        });
    }

    void remove_picture() {
        const DraftItem item = any_item();
        if (!item) return;
        const int index = pick(int(item_pictures(*item, files().root).size()) + 1);
        step(QStringLiteral("X picture %1 of %2").arg(index).arg(draft_key(*item)), [&] {
            edits.change_item(draft_key(*item), "images", item,
                              [&](Record& r) { remove_item_picture(r, index, files().root); }, test::bucket_write());
        });
    }

    void reorder() {
        const DraftItem item = any_item();
        if (!item) return;
        const int n = int(item_photos(*item).size());
        const int from = pick(n), to = pick(n);
        step(QStringLiteral("drag picture %1 onto %2 of %3").arg(from).arg(to).arg(draft_key(*item)), [&] {
            edits.change_item(draft_key(*item), "images", item, [&](Record& r) { move_item_photo(r, from, to); }, test::bucket_write());
        });
    }

    void rename() {
        const DraftItem item = any_item();
        if (!item) return;
        const QString text = kTexts[pick(std::size(kTexts))];
        step(QStringLiteral("rename %1 to '%2'").arg(draft_key(*item), text), [&] { edits.rename(item, text); });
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
        const QStringList selection = some_keys();
        step(QStringLiteral("edit %1 of %2 to '%3' (selected %4)").arg(column, row, text, selection.join(",")),
             [&] { edits.commit(row, column, text, selection); });
    }

    void choose_or_paste_profile() {
        // (A profile's label pasted in Single items goes by the real profile
        // rules: the window's model check takes it.)
        if (layout == Layout::SingleItems) {
            const QString label = chance(85) ? kProfileLabels[pick(2)] : "";
            const QStringList rows = some_keys();
            step(QStringLiteral("choose profile '%1' for %2").arg(label, rows.join(",")), [&] {
                edits.choose(
                    rows, "profile", [&](const DraftItem& item) { set_row_profile(item, label); }, test::bucket_write());
            });
            return;
        }
        if (layout == Layout::Collections) {
            const QString pid = chance(90) ? kProfileIds[pick(2)] : "";
            step(QStringLiteral("choose profile '%1' for the bucket").arg(pid), [&] {
                const QString before = selected;
                selected = pid;
                const Record rule = profile_of(pid);
                edits.choose_profile_for_all(before, pid, [&](const DraftItem& item) { apply(item, rule); }, test::bucket_write());
            });
            return;
        }
        // Multi-variations pastes a specific over the selection.
        const DraftItem item = any_item();
        if (!item) return;
        const QString text = kTexts[pick(std::size(kTexts))];
        step(QStringLiteral("paste Colour '%1' on %2").arg(text, own.main_key), [&] {
            edits.copy("C:Colour", text);
            edits.paste(own.main_key, "C:Colour", some_keys());
        });
    }

    void remove_rows(bool all) {
        QSet<const Record*> which;
        QString filter = QString::fromUtf8(ALL_CATEGORIES);
        if (all && layout == Layout::SingleItems && chance(60)) filter = QString(kCategories[pick(2)]);
        for (const ItemView& item : own.items) {
            const bool in_filter = filter == QString::fromUtf8(ALL_CATEGORIES) || condition_category(*item) == filter;
            if (all ? in_filter : chance(30)) which.insert(item.get());
        }
        step(all ? QStringLiteral("clear all under '%1'").arg(filter) : QStringLiteral("remove %1 rows").arg(which.size()),
             [&] {
                 UndoBatch batch;
                 bucket.remove(which, &batch, test::bucket_write());
                 edits.push(std::move(batch), test::bucket_write());
             });
    }

    // ---- the assistants ---------------------------------------------------------------------------------

    // The items the seller chose at the press: mostly in the bucket, now and
    // then one that has left it since.
    std::vector<ItemView> chosen_items() {
        for (const ItemView& item : own.items)
            if (std::find(ever.begin(), ever.end(), item) == ever.end()) ever.push_back(item);
        std::vector<ItemView> out;
        for (const ItemView& item : own.items)
            if (chance(50)) out.push_back(item);
        if (!ever.empty() && chance(25)) out.push_back(ever[size_t(pick(int(ever.size())))]);
        if (out.empty()) {
            if (const DraftItem item = any_item()) out.push_back(item);
        }
        return out;
    }
    std::optional<Record> known_options(const Record& item) const {
        const QString c = condition_category(item);
        if (c.isEmpty()) return Record::array();
        if (!known.contains(options_key(c))) return std::nullopt;
        return category_options(c);
    }
    std::optional<Record> known_aspects(const Record& item) const {
        const QString c = condition_category(item);
        if (c.isEmpty() || !known.contains(aspects_key(c))) return std::nullopt;
        return category_aspects();
    }

    // "Apply & close" of the Item Assistant opened for one item.
    void item_assistant_apply() {
        const std::vector<ItemView> items = chosen_items();
        if (items.empty()) return;
        const ItemView item = items.front();
        ai::ApplyInput in;
        in.note = chance(50) ? QString() : QStringLiteral("Mooie vaas, licht beschadigd");
        const char* const prices[] = {"30", "12,50", "7"};
        if (chance(50)) in.rows.push_back({"Title", "title", true, chance(50) ? "Assistent vaas" : "Old vase"});
        if (chance(50)) in.rows.push_back({"Price", "price", true, prices[pick(3)]});
        if (chance(40)) in.rows.push_back({"Quantity", "quantity", true, QString::number(1 + pick(4))});
        if (chance(40)) in.rows.push_back({"Condition", "condition", true, chance(50) ? "New" : "Used"});
        if (chance(40)) in.rows.push_back({"Colour", "specific", true, chance(50) ? "Red" : "Blue"});
        in.aspects = known_aspects(*item).value_or(Record::array());
        in.condition_options = known_options(*item);
        const ai::ApplyOutcome out = ai::apply_item_assistant(*item, in);
        ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
        step(QStringLiteral("the Item Assistant applies %1 rows on %2").arg(in.rows.size()).arg(draft_key(*item)), [&] {
            edits.apply_to_items("assistant", {{item, [&out](Record& r) { r = out.item; }}}, test::bucket_write());
        });
    }

    // "Apply reviewed items" of the Bulk Review over the cards checked at the press.
    void bulk_review_apply() {
        const std::vector<ItemView> items = chosen_items();
        std::vector<ai::ReviewApplyRow> rows;
        std::vector<std::optional<Record>> aspects, options;
        std::vector<CellEdits::ItemWrite> writes;
        for (const ItemView& item : items) {
            ai::ReviewApplyRow row;
            row.key = draft_key(*item);
            row.cat_cid = condition_category(*item);
            if (row.cat_cid.isEmpty() && chance(50)) row.cat_cid = kCategories[pick(2)];
            row.cat_disp = row.cat_cid.isEmpty() ? QString() : QStringLiteral("Pottery");
            row.row_takes_category = layout == Layout::SingleItems;
            row.title_value = chance(50) ? "Beoordeelde vaas" : "Old vase";
            row.title_checked = chance(50);
            auto field = [&](const char* name, const char* type, const QString& value) {
                const std::string k = ai::_bulk_prep_key(type, name).toStdString();
                row.prep_rows.push_back({{"key", k}, {"field", name}, {"ftype", type}});
                row.prep_values[k] = value.toStdString();
                row.prep_checked[k] = chance(70);
            };
            if (chance(60)) field("Price", "price", chance(50) ? "30" : "9,95");
            if (chance(40)) field("Quantity", "quantity", QString::number(1 + pick(3)));
            if (chance(40)) field("Condition", "condition", chance(50) ? "New" : "Used");
            if (chance(50)) field("Brand", "specific", chance(50) ? "Delft" : "Royal");
            row.note = chance(30) ? QStringLiteral("blauw, licht beschadigd") : QString();
            row.desc_checked = !row.note.isEmpty() && chance(70);
            rows.push_back(row);
            // Aspects known, known as none, or not known; the options as the category data has them.
            const int a = pick(3);
            aspects.push_back(a == 0 ? std::optional<Record>(category_aspects())
                                     : a == 1 ? std::optional<Record>(Record::array()) : std::nullopt);
            options.push_back(row.cat_cid.isEmpty() || !known.contains(options_key(row.cat_cid))
                                  ? std::optional<Record>(row.cat_cid.isEmpty() ? Record::array() : Record())
                                  : std::optional<Record>(category_options(row.cat_cid)));
            if (options.back() && options.back()->is_null()) options.back().reset();
        }
        for (size_t i = 0; i < rows.size(); ++i)
            writes.push_back({items[i], [&, i](Record& r) {
                                  ai::write_reviewed_row(r, rows[i], "NL", aspects[i], options[i], "seo");
                              }});
        QStringList keys;
        for (const ItemView& item : items) keys << draft_key(*item);
        step(QStringLiteral("Bulk Review applies on %1").arg(keys.join(",")),
             [&] { edits.apply_to_items("review", writes, test::bucket_write()); });
    }

    // Ctrl+Z (back) or Ctrl+Y: exactly one step, to the state the model kept.
    void move_step(bool back) {
        steps << (back ? "undo" : "redo");
        std::vector<ModelStep>& from = back ? done : undone;
        std::vector<ModelStep>& to = back ? undone : done;
        const Snapshot now = snapshot();
        const bool had = !from.empty();
        if (back) edits.undo();
        else edits.redo();
        if (!had) {
            expect_state(now, back ? "undo with nothing to undo" : "redo with nothing to redo");
            return;
        }
        ModelStep moved = std::move(from.back());
        from.pop_back();
        expect_state(back ? moved.before : moved.after, (back ? "undo of \"" : "redo of \"") + moved.what + "\"");
        to.push_back(std::move(moved));
    }

    // ---- what arrives late -----------------------------------------------------------------------------

    void picture_result() {
        if (jobs.empty()) return;
        const size_t at = size_t(pick(int(jobs.size())));
        const Job job = jobs[at];
        jobs.erase(jobs.begin() + long(at));
        const DraftItem target = job.item.lock();
        steps << QStringLiteral("%1 lands on %2").arg(job.list ? "a picture list" : "downloads",
                                                      target ? draft_key(*target) : QStringLiteral("(gone)"));
        const Snapshot before = snapshot();
        Record unchanged = target ? *target : Record();
        if (job.list) {
            std::optional<QStringList> list;
            if (chance(80) && target) list = listing_urls(trimmed_text_at(*target, "item_id"));
            if (const DraftItem item = land_picture_list(job.item.lock(), list, test::history_stacks(state.steps))) {
                const QStringList urls = normalize_remote_pictures(*item, {});
                if (!urls.isEmpty()) jobs.push_back({item, false, urls});
                fact_for_every_state(item, [&](Record& r) { take_picture_list(r, list); });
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
            if (const DraftItem item = land_downloaded_pictures(job.item.lock(), got, files().root, test::history_stacks(state.steps))) {
                own.items.photos_changed(item);
                fact_for_every_state(item, [&](Record& r) { take_downloaded_pictures(r, got, files().root); });
            }
        }
        // Nothing else changed; the target only in its pictures.
        const Snapshot after = snapshot();
        ASSERT_EQ(after.items.size(), before.items.size());
        for (size_t i = 0; i < after.items.size(); ++i) {
            if (after.items[i].first == target.get()) continue;
            EXPECT_EQ(after.items[i].second.dump(), before.items[i].second.dump()) << "a picture result changed another item";
        }
        if (target) {
            unchanged.erase("images");
            unchanged.erase("images_url");
            Record now = *target;
            now.erase("images");
            now.erase("images_url");
            EXPECT_EQ(now.dump(), unchanged.dump()) << "a picture result changed more than pictures";
        }
        check_top();
    }

    // A category's condition options or aspects arrive: the items that
    // waited take them within their own step.
    void category_answer() {
        QStringList due;
        for (const char* c : kCategories)
            for (const QString& k : {options_key(c), aspects_key(c)})
                if (!known.contains(k)) due << k;
        if (due.isEmpty()) return;
        const QString key = due[pick(int(due.size()))];
        steps << "the server's answer " + key + " arrives";
        known.insert(key);
        const bool conditions = key.startsWith("cond:");

        // What the model expects to take it: the latest application of each
        // item, while its step is done.
        QHash<const Record*, std::pair<DraftItem, std::uint64_t>> takers;
        std::vector<std::pair<DraftItem, Record>> all;
        for (auto it = waits.begin(); it != waits.end();) {
            const DraftItem item = it->item.lock();
            if (item && it->what.contains(key)) {
                takers.insert(item.get(), {item, it->step});
                all.emplace_back(item, *item);
                it->what.remove(key);
            }
            if (!item || it->what.isEmpty()) it = waits.erase(it);
            else ++it;
        }
        const Snapshot before = snapshot();
        std::vector<std::pair<ItemView, Record>> others;
        for (const ItemView& item : own.items)
            if (!takers.contains(item.get())) others.emplace_back(item, *item);

        answers.land(key, edits, conditions ? "condition" : "profile", [&](const DraftItem& item) {
            const auto taker = takers.constFind(item.get());
            if (taker == takers.constEnd()) {
                ADD_FAILURE() << "an answer reached an item the model does not expect to wait: " << qPrintable(draft_key(*item));
                return;
            }
            joining = taker->second;
            if (conditions) {
                if (!is_truthy(item->value("_condition_locked", Record(false)))) {
                    const QString c = key.mid(5);
                    const logic::ConditionChoice choice = rule_condition(rule_of(*item), files().index(c));
                    (*item)["condition_id"] = to_std(choice.id);
                    (*item)["condition_label"] = to_std(choice.label);
                }
            } else {
                apply(item, rule_of(*item));
            }
            joining.reset();
        }, test::bucket_write());

        for (const auto& [item, was] : all) {
            const std::uint64_t owner = takers.value(item.get()).second;
            const bool owner_done =
                std::any_of(done.begin(), done.end(), [&](const ModelStep& s) { return s.id == owner; });
            if (!owner_done) {
                EXPECT_EQ(item->dump(), was.dump()) << "an answer for a step that was undone changed "
                                                    << qPrintable(draft_key(*item));
                continue;
            }
            if (*item != was) fold_into_later_states(item, was, owner);
        }
        for (const auto& [item, was] : others)
            EXPECT_EQ(item->dump(), was.dump()) << "an answer changed an item that did not wait for it";
        (void)before;
        check_top();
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
        bucket.replace(DraftList(items), read.file.main_key, test::bucket_write());
        parent = read.file.parent_specifics;
        edits.clear();
        answers.clear();
        done.clear();
        undone.clear();
        waits.clear();
    }

    void next() {
        switch (pick(22)) {
            case 20: item_assistant_apply(); break;
            case 21: bulk_review_apply(); break;
            case 0: case 1: add_local(); break;
            case 2: add_online(); break;
            case 3: case 4: picture_result(); break;
            case 5: case 6: category_answer(); break;
            case 7: plus(); break;
            case 8: remove_picture(); break;
            case 9: reorder(); break;
            case 10: rename(); break;
            case 11: edit_cell(); break;
            case 12: case 13: choose_or_paste_profile(); break;
            case 14: remove_rows(false); break;
            case 15: remove_rows(true); break;
            case 16: if (chance(30)) save_and_load(); break;
            case 17: case 18: move_step(true); break;
            default: move_step(false); break;
        }
    }

    // ---- what holds after every operation ---------------------------------------------------------------

    void check_photos() {
        // One holder per photo, and the index names it.
        QHash<QString, ItemView> holder;
        for (const ItemView& item : own.items)
            for (const QString& p : item_photos(*item)) {
                const QString key = picture_path_key(p);
                if (holder.contains(key) && holder.value(key) != item)
                    ADD_FAILURE() << qPrintable(p) << " is in " << qPrintable(draft_key(*holder.value(key))) << " and "
                                  << qPrintable(draft_key(*item));
                if (!holder.contains(key)) holder.insert(key, item);
            }
        for (const QString& p : files().photos) {
            const QString key = picture_path_key(p);
            EXPECT_EQ(own.items.photo_holder(key), holder.value(key)) << "the photo index on " << qPrintable(p);
        }
    }

    // The rows publishing would build, against what the bucket shows.
    void check_rows() {
        if (layout == Layout::Variation || own.items.empty()) return;
        // The checks before anything is staged stop publishing without a category.
        if (layout == Layout::Collections && !publish::collections_category_warning(draft_category(), "NL").isEmpty())
            return;
        if (layout == Layout::SingleItems &&
            !publish::single_items_category_warning(draft_items_as_records(own.items), "NL").isEmpty())
            return;
        publish::PublishInput in;
        in.cfg = files().cfg;
        in.site = "NL";
        in.currency = "EUR";
        in.category = draft_category();
        in.rows_take_shown_category = layout == Layout::Collections;
        auto data = std::make_shared<publish::CategoryData>();
        for (const char* c : kCategories) {
            if (known.contains(options_key(c)))
                data->put_conditions("NL", c, logic::condition_options_from_records(category_options(c)));
            if (known.contains(aspects_key(c))) data->put_aspects("NL", c, category_aspects());
        }
        in.categories = data;
        const Record in_force = profile_of(selected);
        for (const ItemView& item : own.items)
            in.items.push_back({*item, publish::row_profile(*item, layout == Layout::SingleItems, files().cfg, in_force),
                                Record::object()});
        const auto upload = [](const QString& path) { return "https://hosted.test/" + QFileInfo(path).fileName(); };
        publish::BuiltRows built;
        try {
            built = publish::build_bucket_rows(in, upload);
        } catch (const std::exception&) {
            return;  // publishing stops and says why: nothing goes out
        }
        size_t row = 0;
        for (const publish::PublishItem& p : in.items) {
            const Record& item = p.item;
            const QString title = logic::_norm_ws(text_at(item, "clean_title"));
            if (title.isEmpty()) continue;
            ASSERT_LT(row, built.rows.size());
            const Record& r = built.rows[row++];
            SCOPED_TRACE(draft_key(item).toStdString());
            EXPECT_EQ(text_at(r, "title"), title);
            const Record* price = find(item, "price");
            if (price && !is_blank(*price)) {
                EXPECT_EQ(r.value("price", Record()), Record(*to_number(*price)));
            } else {
                EXPECT_TRUE(r.value("price", Record()).is_null());
            }
            const Record* qty = find(item, "qty");
            EXPECT_EQ(r.value("quantity", 0), qty && !qty->is_null() ? qty->get<long long>() : 1LL);

            const QString category = publish::row_category(p, "NL", in.category, in.rows_take_shown_category);
            const QString id = trimmed_text_at(item, "condition_id");
            const auto* options = data->conditions("NL", category);
            bool held = false;
            if (options)
                for (const auto& o : *options) held = held || o.id == id;
            if (!options || held) {
                EXPECT_EQ(text_at(r, "condition_id"), id) << "the condition the row shows";
            }

            Record shown = Record::object();
            const Record specifics = object_at(item, "specifics");
            for (auto it = specifics.begin(); it != specifics.end(); ++it)
                if (const QString v = to_text(it.value()).trimmed(); !v.isEmpty()) shown[it.key()] = to_std(v);
            EXPECT_EQ(r.value("aspects", Record::object()), shown) << "the specifics the row shows";

            QStringList pictures;
            for (const ItemPicture& pic : item_pictures(item, files().root))
                pictures << (pic.path.isEmpty() ? pic.url : upload(pic.path));
            QStringList sent;
            for (const Record& u : r.value("picture_urls", Record::array())) sent << to_text(u);
            EXPECT_EQ(sent, pictures.mid(0, 24)) << "the pictures the strip shows, in order";
        }
        EXPECT_EQ(row, built.rows.size());
    }

    void check() {
        check_photos();
        if (chance(25)) check_rows();
    }
};

int env_number(const char* name, int fallback) {
    bool ok = false;
    const int n = qEnvironmentVariable(name).toInt(&ok);
    return ok ? n : fallback;
}

TEST(BucketSequences, UndoGivesBackTheStateBeforeEachStepAndTheRowsCarryWhatTheBucketShows) {
    files();
    const int only = env_number("QV_BUCKET_SEED", -1);
    const int runs = env_number("QV_BUCKET_RUNS", 200);
    for (int seed = only >= 0 ? only : 0; seed < (only >= 0 ? only + 1 : runs); ++seed) {
        Sequence s(unsigned(seed) * 2654435761u + 1);
        for (int i = 0; i < kSteps && !::testing::Test::HasFailure(); ++i) {
            s.next();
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
