// A model check of the bucket's steps in the window: random sequences, in
// each mode, of every step the seller can take in the bucket (typed cells,
// "Set value for selected", paste, the pickers and forms of a row, the
// assistants' choices and Applies, the import of a listing's category and
// specifics, the profile choices, the site switch there and back, the
// window's category row, rows added, removed and cleared, pictures added,
// removed and dragged, renames, a draft loaded back), with Ctrl+Z and
// Ctrl+Y between them and condition answers the stand-in holds back until a
// later step. Another running copy saves the site (the window follows it as
// a step) and the profiles (the rows follow outside the steps; a step taken
// before such a save is then taken back with the profiles as saved now, so
// the model checks of it only that it is one step); a picker is left open
// across a switch of the site, whose pick is refused and told; a CSV is
// imported and a draft loaded, which start the history over. After every
// move the rows publishing builds are checked against what the rows show.
// Late answers of every kind (the Item Assistant's text answer
// and image analysis after its window closed, Bulk Review's photo analysis
// after it closed, the quick image scan's) arrive after the row's photos,
// description or category changed: they change nothing and are told. Beside the window runs a model of its history: the bucket and
// the window's part of it before and after each step still in it. What must
// hold:
//   - a step that changes the bucket or the window's part of it is exactly
//     one step of undo, and a step that changes nothing is none;
//   - Ctrl+Z gives back exactly what stood before the step (every field of
//     every row, category, store category, profile, condition, specifics
//     and their locks included, absence too; the very rows; the window's
//     profile and category row), and Ctrl+Y exactly what stood after it;
//   - an answer that arrives late belongs to the step that made a row wait
//     for it (also when it lands during another step): it changes nothing
//     while that step is undone, and otherwise only rows that step changed,
//     and every later state the seller can go back or forth to holds it too;
//   - an assistant's or a scan's answer for a row that no longer holds what
//     it was asked for changes nothing, and the seller reads so.
//
// QV_STEP_MODEL_SEED=<n> runs that one sequence per mode; a failure names
// its seed and its steps.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "every_step.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/preview_card.h"
#include "gui/manager/preview_pane.h"
#include "gui/manager/quick_scan.h"
#include "gui/manager/settings_follower.h"
#include "manager/field_changes.h"
#include "manager/profile_store.h"
#include "manager/row_category.h"
#include "manager/sites.h"
#include "publish/category_data.h"
#include "publish/listing_rows.h"
#include "support/other_copy.h"

namespace every_step_model {

using namespace qv;
using namespace qv::gui;
using every_step_undoes::Shot;
using qv::test::BoxAnswerer;

constexpr int kSteps = 36;

// The bucket and the window's part of it, with the very rows it holds.
struct Kept {
    Shot shot;
    std::vector<const Record*> rows;
    bool operator==(const Kept&) const = default;
};

// A step still in the window's history, as the model saw it. `loose`: the
// profiles were saved elsewhere since (or such a step moved), so the states
// it gives back hold what the profiles give as saved now.
struct Taken {
    std::uint64_t id = 0;
    Kept before, after;
    QString what;
    bool loose = false;
};

class EveryStepModel : public every_step_undoes::HeldAnswers {
protected:

    // ---- the sequence ------------------------------------------------------------------------------

    void run(const char* mode) {
        std::vector<unsigned> seeds{7u, 29u, 41u, 53u};
        if (const char* one = std::getenv("QV_STEP_MODEL_SEED")) seeds = {unsigned(std::strtoul(one, nullptr, 10))};
        taken.clear();
        offered.clear();
        for (const unsigned seed : seeds) {
            SCOPED_TRACE(testing::Message() << mode << ", seed " << seed);
            sequence(mode, seed);
            if (HasFailure()) return;
        }
        std::string all;
        for (const std::string& t : taken) all += (all.empty() ? "" : "; ") + t;
        std::cout << "[ the steps taken in " << mode << " ] " << all << std::endl;
        RecordProperty("steps_taken", all);
        if (std::getenv("QV_STEP_MODEL_SEED")) return;
        // The sequences took every step the mode offers.
        for (const std::string& kind : offered)
            EXPECT_TRUE(taken.count(kind)) << "no sequence took " << kind;
    }

    void sequence(const char* mode, unsigned seed) {
        test::write_settings_over(settings, Record::parse(test::kProfiles));
        m_mode = mode;
        rng.seed(seed);
        done.clear();
        undone.clear();
        log.clear();
        asking.reset();
        holding = false;
        BoxAnswerer boxes;
        const auto opened = window_with(mode, {"a", "b", "c"});
        w = opened->w;
        if (variation()) {
            w->st.draft_title.set("Winterjas");
            w->st.var_attr1_name.set("Kleur");
        }
        settle(*w);
        w->cells().clear_edit_history();
        for (int s = 0; s < kSteps && !HasFailure(); ++s) next();
        if (HasFailure()) ADD_FAILURE() << "the steps: " << log.join(" / ").toStdString();
        server().release_held();
        settle(*w);
        w = nullptr;
    }

    bool single() const { return m_mode == "single"; }
    bool collections() const { return m_mode == "listings"; }
    bool variation() const { return m_mode == "varistack"; }
    int pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool chance(int percent) { return pick(100) < percent; }
    QStringList keys() const { return manager::snapshot_keys(w->st._draft_items); }
    QString any_key() {
        const QStringList k = keys();
        return k.isEmpty() ? QString() : k[pick(int(k.size()))];
    }
    QStringList some_keys(const QString& with) {
        QStringList out{with};
        for (const QString& k : keys())
            if (k != with && chance(40)) out << k;
        return out;
    }
    manager::ItemView row(const QString& key) const { return w->st._draft_items.find(key); }
    std::uint64_t top() const { return w->st.steps.undo().empty() ? 0 : w->st.steps.undo().back().step; }

    Kept keep() const {
        Kept k{every_step_undoes::shot(*w), {}};
        for (const manager::ItemView& item : w->st._draft_items) k.rows.push_back(item.get());
        return k;
    }
    static std::string where(const Kept& now, const Kept& wanted) {
        std::string out = every_step_undoes::differences(now.shot, wanted.shot);
        if (out.empty() && now.rows != wanted.rows) out = "the bucket holds other rows (the same fields)";
        return out;
    }
    void expect_now(const Kept& wanted, const QString& when) {
        EXPECT_EQ(where(keep(), wanted), "") << when.toStdString();
    }

    // ---- the model ---------------------------------------------------------------------------------

    // The rows a step changed, or brought.
    std::set<const Record*> rows_of(const Taken& t) const {
        std::set<const Record*> out;
        // In Collections and Multi-variations the window's profile and
        // category are every row's: a step that chose others covers them all.
        const bool window_choice = !single() &&
                                   (t.before.shot.window.value("profile", Record()) != t.after.shot.window.value("profile", Record()) ||
                                    t.before.shot.window.value("category_id", Record()) != t.after.shot.window.value("category_id", Record()));
        for (size_t i = 0; i < t.after.rows.size(); ++i) {
            const Record* r = t.after.rows[i];
            const auto b = std::find(t.before.rows.begin(), t.before.rows.end(), r);
            if (window_choice || b == t.before.rows.end() ||
                t.before.shot.items[size_t(b - t.before.rows.begin())] != t.after.shot.items[i])
                out.insert(r);
        }
        return out;
    }

    // The row in `k` takes these fields.
    static void hold_in(Kept& k, const Record* row, const manager::FieldStates& fields) {
        for (size_t j = 0; j < k.rows.size(); ++j)
            if (k.rows[j] == row) manager::restore_fields(k.shot.items[j], fields);
    }
    // An answer of the step `owner` wrote these fields of the row: every
    // state after that step holds them.
    void hold_from(std::vector<Taken>::iterator owner, const Record* row, const manager::FieldStates& fields) {
        for (auto t = owner; t != done.end(); ++t) {
            if (t != owner) hold_in(t->before, row, fields);
            hold_in(t->after, row, fields);
        }
        for (Taken& t : undone) {
            hold_in(t.before, row, fields);
            hold_in(t.after, row, fields);
        }
    }

    // How many entries each step in the history holds now.
    std::map<std::uint64_t, size_t> entries_now() const {
        std::map<std::uint64_t, size_t> out;
        for (const auto* stack : {&w->st.steps.undo(), &w->st.steps.redo()})
            for (const manager::UndoBatch& b : *stack) out[b.step] = b.size();
        return out;
    }

    // An answer lands on each row that waited for it, within the step that
    // made the row wait: that step's batch grows, and every state from that
    // step on holds what it wrote, `before` (the state the move in hand
    // started from) too. It may land while the seller takes another step (a
    // window of that step asks for the same answer meanwhile), and a held
    // answer lands also on rows a later step made wait for it. Returns
    // whether any landed.
    bool answers_meanwhile(const std::map<std::uint64_t, size_t>& was, Kept& before) {
        bool any = false;
        for (const manager::UndoBatch& b : w->st.steps.undo()) {
            const auto at = was.find(b.step);
            if (at == was.end() || b.size() <= at->second) continue;
            const auto owner = std::find_if(done.begin(), done.end(), [&](const Taken& t) { return t.id == b.step; });
            EXPECT_NE(owner, done.end()) << "an answer joined a step the model does not know (or one undone)";
            if (owner == done.end()) continue;
            any = true;
            log << "(an answer of \"" + owner->what + "\" landed)";
            for (size_t i = at->second; i < b.size(); ++i) {
                const manager::UndoEntry& e = b[i];
                EXPECT_EQ(e.kind, manager::UndoEntry::Kind::Fields) << "an answer adds or removes no row";
                const Record* item = e.item.lock().get();
                EXPECT_TRUE(rows_of(*owner).count(item))
                    << "an answer changed a row its step did not (the answer of \"" << owner->what.toStdString() << "\")";
                hold_from(owner, item, e.after);
                hold_in(before, item, e.after);
            }
        }
        return any;
    }

    // One seller step, checked against the model: exactly one step of undo
    // when it changes anything, none otherwise; Ctrl+Z then gives back the
    // state before it and Ctrl+Y the state after it.
    void step(const char* kind, const QString& what, const std::function<void(BoxAnswerer&)>& act) {
        log << what;
        taken.insert(kind);
        const bool hold = std::exchange(holding, false);
        if (hold) server().fault("/web/conditions", "hold");
        const int held_before = server().held();
        Kept before = keep();
        const size_t undo_before = w->st.steps.undo().size();
        const std::uint64_t top_before = top();
        const std::map<std::uint64_t, size_t> entries_before = entries_now();
        {
            BoxAnswerer boxes;
            act(boxes);
            settle(*w);
        }
        if (HasFatalFailure()) return;
        if (answers_meanwhile(entries_before, before)) taken.insert("(a late answer landing in its step during another)");
        const Kept after = keep();
        const bool asked = server().held() > held_before;
        // A step that asked nothing leaves no answer to hold back for a later one.
        if (hold && !asked) server().control("DELETE", "/__stub/faults");
        if (top() == top_before) {
            EXPECT_EQ(where(after, before), "") << what.toStdString() << ": changed the bucket without a step of undo";
            EXPECT_EQ(w->st.steps.undo().size(), undo_before) << what.toStdString();
            if (asked) {
                asking = 0;  // an answer for no step
                log << "(an answer held back for no step)";
            }
            return;
        }
        EXPECT_EQ(w->st.steps.undo().size(), undo_before + 1) << what.toStdString() << ": one step of undo";
        EXPECT_NE(where(after, before), "") << what.toStdString() << ": a step of undo that changed nothing";
        EXPECT_TRUE(w->st.steps.redo().empty()) << what.toStdString() << ": a new step empties the redo stack";
        undone.clear();
        if (std::getenv("QV_STEP_MODEL_VERBOSE"))
            std::cout << "-- " << what.toStdString() << "\n" << where(after, before) << std::flush;
        done.push_back({top(), before, after, what});
        if (asked) {
            asking = top();
            log << "(its condition answer held back)";
        }
        // Straight back and forth again.
        for (const bool back : {true, false}) {
            const std::map<std::uint64_t, size_t> entries = entries_now();
            ctrl(*w, back ? Qt::Key_Z : Qt::Key_Y);
            Kept unused;
            answers_meanwhile(entries, unused);
            const Taken& it = done.back();
            expect_now(back ? it.before : it.after, (back ? "Ctrl+Z of \"" : "Ctrl+Y of \"") + what + "\"");
        }
        posted_as_shown(what);
    }

    // Ctrl+Z (back) or Ctrl+Y: exactly one step, to the state the model kept
    // (of a loose step: one step, and what is posted is what is shown).
    void move(bool back) {
        log << (back ? "Ctrl+Z" : "Ctrl+Y");
        taken.insert(back ? "Ctrl+Z" : "Ctrl+Y");
        std::vector<Taken>& from = back ? done : undone;
        std::vector<Taken>& to = back ? undone : done;
        Kept now = keep();
        const std::map<std::uint64_t, size_t> entries = entries_now();
        {
            BoxAnswerer boxes;
            ctrl(*w, back ? Qt::Key_Z : Qt::Key_Y);
        }
        if (from.empty()) {
            answers_meanwhile(entries, now);
            expect_now(now, back ? "Ctrl+Z with nothing to undo" : "Ctrl+Y with nothing to redo");
            return;
        }
        // Moved first: an answer the move lets land (a check whose answer came
        // while its step was undone) belongs to the step as it stands now.
        to.push_back(std::move(from.back()));
        from.pop_back();
        answers_meanwhile(entries, now);
        const Taken& moved = to.back();
        EXPECT_EQ((back ? w->st.steps.redo() : w->st.steps.undo()).back().step, moved.id) << "one step moved";
        if (moved.loose) {
            // What it gives back holds the profiles as saved now: from here on every step is loose.
            for (auto* stack : {&done, &undone})
                for (Taken& t : *stack) t.loose = true;
            posted_as_shown((back ? "Ctrl+Z of \"" : "Ctrl+Y of \"") + moved.what + "\"");
            return;
        }
        expect_now(back ? moved.before : moved.after, (back ? "Ctrl+Z of \"" : "Ctrl+Y of \"") + moved.what + "\"");
        posted_as_shown((back ? "Ctrl+Z of \"" : "Ctrl+Y of \"") + moved.what + "\"");
    }

    // The answer the stand-in held back arrives.
    void answer_arrives() {
        if (server().held() == 0) return;
        log << "the held condition answer arrives";
        taken.insert("a late condition answer");
        Kept before = keep();
        const std::map<std::uint64_t, size_t> entries = entries_now();
        server().release_held();
        settle(*w);
        const Kept after = keep();
        const std::optional<std::uint64_t> owner = std::exchange(asking, std::nullopt);
        ASSERT_EQ(after.rows, before.rows) << "an answer adds or removes no row";
        EXPECT_EQ(after.shot.window, before.shot.window) << "an answer changes no window field";
        // Every row that waited for it takes it within the step that made it
        // wait (not only the step that sent the request held back).
        if (answers_meanwhile(entries, before)) taken.insert("(a late answer landing in its step)");
        else if (owner && *owner && std::none_of(done.begin(), done.end(), [&](const Taken& t) { return t.id == *owner; }))
            taken.insert("(a late answer for a step taken back)");
        EXPECT_EQ(where(after, before), "")
            << "an answer changed the bucket outside the steps that waited for it (or for a step undone)";
    }

    // ---- the seller's steps ------------------------------------------------------------------------

    // The steps the mode offers, each with its weight: mostly at random,
    // now and then one no sequence of the mode took yet, so that every step
    // is taken.
    void next() {
        if (keys().isEmpty()) {
            add_rows();
            return;
        }
        std::vector<std::pair<std::string, std::function<void()>>> ways;
        const auto offer = [&](int weight, const char* kind, std::function<void()> way) {
            for (int i = 0; i < weight; ++i) ways.emplace_back(kind, way);
        };
        offer(3, "a typed cell", [this] { type_cell(); });
        if (!single()) offer(1, "a typed specific", [this] { type_specific(); });
        if (variation()) offer(1, "a typed variation value", [this] { type_variation_value(); });
        offer(1, "a condition chosen in its cell", [this] { choose_condition(); });
        offer(2, "\"Set value for selected\"", [this] { set_value_for_selected(); });
        offer(2, "a paste over the selection", [this] { paste(); });
        offer(1, "a row removed", [this] { remove_rows(); });
        offer(1, "a row added", [this] { add_rows(); });
        offer(2, "\"+\" a photo", [this] { add_picture(); });
        offer(1, "\"X\" on a picture", [this] { remove_picture(); });
        offer(2, "a picture dragged", [this] { drag_picture(); });
        offer(1, "a rename on the card", [this] { rename(); });
        offer(1, "\"Clear description\"", [this] { clear_description(); });
        offer(2, "the Item Assistant's category choice with Apply & close", [this] { assistant_category(true); });
        offer(1, "the Item Assistant's category choice, then closed", [this] { assistant_category(false); });
        offer(1, "the Item Assistant's Apply", [this] { assistant_price(); });
        offer(1, "Bulk Review's Apply", [this] { bulk_review(); });
        if (!variation()) {
            offer(1, "\"Use category & specifics in profile\"", [this] { use_category_and_specifics(); });
            offer(1, "\"Revise this listing\"", [this] { revise(); });
        }
        if (!single()) offer(2, "the profile choice", [this] { profile_choice(); });
        if (!single()) offer(1, "the window's category row", [this] { window_category(); });
        offer(2, "the site switch", [this] { site_switch(); });
        offer(2, "a late AI answer after its row changed", [this] { late_ai_answer(); });
        if (variation()) offer(1, "\"Set as main item\"", [this] { set_as_main(); });
        if (single()) {
            offer(2, "the row's category picker", [this] { row_category(); });
            offer(1, "the store-category picker", [this] { row_store_category(); });
            offer(1, "Save in the one-item specifics form", [this] { specifics_form_save(); });
            offer(1, "the card's profile menu", [this] { card_profile_menu(); });
            offer(1, "the profile column's popup", [this] { profile_column(); });
            offer(1, "the listing-settings popup", [this] { settings_popup(); });
        }
        offer(1, "a draft saved and loaded back", [this] { draft_loaded_back(); });
        offer(1, "a CSV imported", [this] { csv_imported(); });
        offer(1, "the site saved by another running copy", [this] { site_saved_elsewhere(); });
        offer(1, "a profile saved by another running copy", [this] { profile_saved_elsewhere(); });
        offer(1, "a picker left open across a switch", [this] { picker_across_switch(); });
        offer(1, "\"Clear all\"", [this] { clear_all(); });
        offer(2, "a late condition answer", [this] { late_answer(); });
        offer(4, "Ctrl+Z", [this] { move(true); });
        offer(3, "Ctrl+Y", [this] { move(false); });
        for (const auto& [kind, way] : ways) offered.insert(kind);
        std::vector<size_t> untaken;
        for (size_t i = 0; i < ways.size(); ++i)
            if (!taken.count(ways[i].first)) untaken.push_back(i);
        if (!untaken.empty() && chance(30)) ways[untaken[size_t(pick(int(untaken.size())))]].second();
        else ways[size_t(pick(int(ways.size())))].second();
    }

    // The condition answer the stand-in holds back arrives; with none held,
    // the next step that asks for one has it held back.
    void late_answer() {
        if (server().held() > 0) {
            // Now and then the seller takes the asking step back first.
            if (asking && !done.empty() && done.back().id == *asking && chance(40)) move(true);
            answer_arrives();
            return;
        }
        holding = true;
        if (single()) {
            if (chance(60)) row_category(w->st._site_code == u"DE" ? "kleider" : "romans");
            else use_category_and_specifics();
        } else if (collections() && chance(40)) {
            use_category_and_specifics();
        } else {
            profile_choice();
        }
    }

    void type_cell() {
        const QString key = any_key();
        const char* const columns[] = {"title", "price", "qty"};
        const QString column = columns[pick(3)];
        const QString text = column == u"title" ? QStringLiteral("Getypt %1").arg(pick(100))
                                                : QString::number(1 + pick(60));
        step("a typed cell", QStringLiteral("typed %1 '%2' on %3").arg(column, text, key), [&](BoxAnswerer&) {
            w->bucket().select_row(key);
            w->cells().open_cell(key, column);
            auto* entry = qobject_cast<QLineEdit*>(w->st._cell_editor.data());
            ASSERT_TRUE(entry) << "an editor on " << column.toStdString();
            entry->setText(text);
            w->cells()._commit_cell_edit();
        });
    }

    // A specific of the listing (Multi-variations) or of the row.
    void type_specific() {
        const QString on = variation() ? w->st._draft_main_key : any_key();
        if (on.isEmpty()) return;
        const char* value = chance(50) ? "Nike" : "Adidas";
        step("a typed specific", QStringLiteral("typed the specific Merk '%1' on %2").arg(value, on),
             [&](BoxAnswerer&) { w->cells().edits().commit(on, "C:Merk", value, {}); });
    }

    void type_variation_value() {
        const QString key = any_key();
        const char* value = chance(50) ? "Blauw" : "Zwart";
        step("a typed variation value", QStringLiteral("typed the variation value '%1' on %2").arg(value, key),
             [&](BoxAnswerer&) { w->cells().edits().commit(key, "a1", value, {}); });
    }

    void choose_condition() {
        const QString key = any_key();
        const QString label = chance(50) ? "New" : "Used";
        step("a condition chosen in its cell", QStringLiteral("condition '%1' chosen on %2").arg(label, key),
             [&](BoxAnswerer&) { w->cells().edits().commit(key, "condition", label, some_keys(key)); });
    }

    void set_value_for_selected() {
        const QString key = any_key();
        const QStringList selected = some_keys(key);
        const QString column = chance(60) ? "price" : "qty";
        const QString text = QString::number(2 + pick(40));
        step("\"Set value for selected\"", QStringLiteral("\"Set value for selected\" %1 '%2' on %3").arg(column, text, selected.join(",")),
             [&](BoxAnswerer&) {
                 w->bucket().select_keys(selected);
                 w->cells()._set_value_for_selection(key, column, text);
             });
    }

    void paste() {
        const QString from = any_key(), into = any_key();
        const QStringList selected = some_keys(into);
        QStringList columns{"title", "price", "qty", "condition"};
        if (single()) columns << "profile" << "storecat";
        const QString column = columns[pick(int(columns.size()))];
        step("a paste over the selection", QStringLiteral("paste %1 of %2 on %3").arg(column, from, selected.join(",")), [&](BoxAnswerer&) {
            w->cells()._copy_cell_value(from, column);
            w->bucket().select_keys(selected);
            w->cells()._paste_value_into_selection(into, column);
        });
    }

    void remove_rows() {
        const QString key = any_key();
        step("a row removed", QStringLiteral("remove %1").arg(key), [&](BoxAnswerer&) {
            w->bucket().select_keys({key});
            w->bucket()._remove_selected_from_draft();
        });
    }

    void clear_all() {
        step("\"Clear all\"", "\"Clear all\"", [&](BoxAnswerer&) { w->bucket()._clear_draft_all(); });
    }

    void add_rows() {
        const QString key = QStringLiteral("n%1").arg(++m_added);
        const Record r{{"key", key.toStdString()},
                       {"source", "local"},
                       {"price", 15},
                       {"images", {photo(key + ".jpg", m_added)}}};
        step("a row added", QStringLiteral("add row %1").arg(key), [&](BoxAnswerer&) { w->bucket()._add_rows_to_draft({r}); });
    }

    void add_picture(QString key = {}) {
        if (key.isEmpty()) key = any_key();
        const QString extra = QString::fromStdString(photo(QStringLiteral("x%1.jpg").arg(++m_added), m_added));
        step("\"+\" a photo", QStringLiteral("+ a photo on %1").arg(key), [&](BoxAnswerer&) {
            every_step_undoes::OnModal answer([extra](QWidget* dialog) {
                auto* files = qobject_cast<QFileDialog*>(dialog);
                if (!files) return false;
                files->selectFile(extra);
                QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
                return true;
            });
            w->bucket().select_row(key);
            w->preview()._add_images_to_item(row(key));
        });
    }

    void remove_picture(QString key = {}) {
        if (key.isEmpty()) key = any_key();
        const int n = int(manager::item_photos(*row(key)).size());
        if (n == 0) return;
        const int at = pick(n);
        step("\"X\" on a picture", QStringLiteral("X on picture %1 of %2").arg(at).arg(key), [&](BoxAnswerer&) {
            w->bucket().select_row(key);
            w->preview()._refresh_preview();
            w->preview()._select_preview_index(at);
            w->preview()._remove_current_image_from_item(row(key));
        });
    }

    void drag_picture() {
        // A row with two photos or more, when there is one.
        QString key = any_key();
        for (const QString& k : keys())
            if (manager::item_photos(*row(k)).size() >= 2 && chance(60)) key = k;
        const int n = int(manager::item_photos(*row(key)).size());
        if (n < 2) return;
        const int from = pick(n), to = pick(n);
        step("a picture dragged", QStringLiteral("picture %1 dragged onto %2 of %3").arg(from).arg(to).arg(key), [&](BoxAnswerer&) {
            w->bucket().select_row(key);
            w->preview()._refresh_preview();
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(-20000, -20000), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            w->preview()._on_preview_thumb_press(&press, key, from);
            w->st._preview_dragging = true;
            w->st._preview_drag_target_idx = to;
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(-20000, -20000), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            w->preview()._on_preview_thumb_release(&release, key, from);
        });
    }

    void rename() {
        const QString key = any_key();
        const QString text = QStringLiteral("Hernoemd %1").arg(pick(100));
        step("a rename on the card", QStringLiteral("renamed %1 on the card").arg(key), [&](BoxAnswerer&) {
            every_step_undoes::OnModal answer([text](QWidget* dlg) {
                auto* entry = dlg->findChild<QLineEdit*>();
                if (!entry) return false;
                entry->setText(text);
                QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
                return true;
            });
            w->bucket().select_row(key);
            w->preview()._refresh_preview();
            w->card()._rename_preview_item();
        });
    }

    void clear_description() {
        QString key;
        for (const QString& k : keys())
            if (!trimmed_text_at(*row(k), "description_override").isEmpty()) key = k;
        if (key.isEmpty()) {
            // A description first, the Item Assistant's, to clear.
            key = any_key();
            assistant_price(key);
            if (HasFatalFailure() || !row(key) || trimmed_text_at(*row(key), "description_override").isEmpty()) return;
        }
        step("\"Clear description\"", QStringLiteral("\"Clear description\" on %1").arg(key), [&](BoxAnswerer&) {
            QMenu* menu = w->cells().build_row_menu(key, "title");
            for (QAction* a : menu->actions())
                if (a->text() == "Clear description") a->trigger();
            delete menu;
        });
    }

    void assistant_category(bool apply) {
        const QString key = any_key();
        const bool truien = chance(50);
        const QString id = truien ? "100102" : "100101";
        const QString shown = truien ? "Kleding en schoenen > Heren > Truien en vesten" : "Kleding en schoenen > Heren > Jassen";
        step(apply ? "the Item Assistant's category choice with Apply & close"
                   : "the Item Assistant's category choice, then closed",
             QStringLiteral("the Item Assistant's category %1 %2 on %3")
                 .arg(id, apply ? "with Apply & close" : "then closed", key),
             [&](BoxAnswerer&) { assistant(*w, key.toUtf8().constData(), id, shown, apply); });
    }

    void assistant_price(QString key = {}) {
        if (key.isEmpty()) key = any_key();
        const int price = 20 + pick(60);
        step("the Item Assistant's Apply", QStringLiteral("the Item Assistant's Apply of a price on %1").arg(key), [&](BoxAnswerer&) {
            w->ai()._open_desc_popup(row(key));
            QPointer<ItemAssistant> popup = qobject_cast<ItemAssistant*>(w->ai().item_assistant());
            ASSERT_TRUE(popup);
            settle(*w);
            popup->note_box()->setPlainText(QStringLiteral("Mooie jas nr %1. Prijs € %2").arg(++m_added).arg(price));
            popup->_rebuild_facts_blocks();
            popup->_apply();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, test::kWait));
        });
    }

    void bulk_review() {
        const int n = pick(100);
        step("Bulk Review's Apply", "Bulk Review's Apply", [&](BoxAnswerer&) {
            QPointer<BulkReviewAssistant> p =
                static_cast<BulkReviewAssistant*>(w->ai()._open_bulk_apply_popup(w->st._draft_items));
            ASSERT_TRUE(p);
            const QString apply_text = QString::fromUtf8("✔  Apply reviewed items");
            if (!QTest::qWaitFor([&] { return p && p->primary_btn->text() == apply_text; }, 3000)) {
                // Rows that want an analysis first (AI is off): closed as it is.
                log << "(Bulk Review closed without Apply: " + p->primary_btn->text() + ")";
                QTest::mouseClick(p->cancel_btn, Qt::LeftButton);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !p; }, test::kWait));
                return;
            }
            int i = 0;
            for (ai::BulkRow& r : p->rows) {
                r.review_title_value = QStringLiteral("Beoordeeld %1 %2").arg(n).arg(i++);
                r.review_title_checked = true;
            }
            QTest::mouseClick(p->primary_btn, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !p; }, test::kWait));
        });
    }

    void use_category_and_specifics() {
        const QString key = any_key();
        step("\"Use category & specifics in profile\"", QStringLiteral("\"Use category & specifics in profile\" on %1").arg(key), [&](BoxAnswerer&) {
            w->bucket().select_row(key);
            use_bike_in_profile(*w);
        });
    }

    void revise() {
        step("\"Revise this listing\"", "\"Revise this listing\"", [&](BoxAnswerer&) {
            test::select_online_row(*w, every_step_undoes::kBike);
            w->imports()._revise_selected_listing();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !w->imports().fetching_listing(); }, test::kWait));
        });
    }

    void profile_choice() {
        const char* label = chance(50) ? "Truien" : "Jassen";
        step("the profile choice", QStringLiteral("the profile %1 chosen").arg(label), [&](BoxAnswerer&) { choose_profile(*w, label); });
    }

    void set_as_main() {
        const QString key = any_key();
        step("\"Set as main item\"", QStringLiteral("\"Set as main item\" on %1").arg(key), [&](BoxAnswerer&) {
            w->bucket().set_as_main(manager::PressedRows::of({{key, row(key)}}));
        });
    }

    // What the category search finds on the window's site.
    QStringList site_queries() const {
        if (w->st._site_code == u"DE") return {"jacken", "kleider"};
        return {"trui", "jassen", "romans", "jurken"};
    }
    // A search that finds another category than `current` on the window's site.
    QString other_category_query(const QString& current) const {
        if (w->st._site_code == u"DE") return current == u"710201" ? "jacken" : "kleider";
        return current == u"100102" ? "jassen" : "trui";
    }

    void row_category(const QString& asked = {}, QString key = {}) {
        if (key.isEmpty()) key = any_key();
        const QStringList queries = site_queries();
        const QString query = asked.isEmpty() ? queries[pick(int(queries.size()))] : asked;
        step("the row's category picker", QStringLiteral("the category picker '%1' on %2").arg(query, key),
             [&](BoxAnswerer&) { category_picker(*w, key.toUtf8().constData(), query, false); });
    }

    void row_store_category() {
        // The stand-in's store has categories on NL only.
        if (w->st._site_code != u"NL") return;
        const QString key = any_key();
        step("the store-category picker", QStringLiteral("the store-category picker on %1").arg(key),
             [&](BoxAnswerer&) { store_picker(*w, key.toUtf8().constData()); });
    }

    void specifics_form_save() {
        const QString key = any_key();
        const char* brand = chance(50) ? "Acme" : "Bolt";
        step("Save in the one-item specifics form", QStringLiteral("Save in the one-item specifics form on %1").arg(key),
             [&](BoxAnswerer&) { specifics_form(*w, key.toUtf8().constData(), brand); });
    }

    void card_profile_menu() {
        const QString key = any_key();
        const QString label = chance(50) ? "Truien" : "Jassen";
        step("the card's profile menu", QStringLiteral("the card's profile menu %1 on %2").arg(label, key), [&](BoxAnswerer&) {
            every_step_undoes::OnPopup answer([label](QMenu* m) {
                for (QAction* a : m->actions())
                    if (a->text().contains(label)) a->trigger();
                m->close();
            });
            w->bucket().select_row(key);
            w->profiles()._open_single_item_profile_picker(row(key), 10, 10);
        });
    }

    void profile_column() {
        const QString key = any_key();
        const QStringList selected = some_keys(key);
        const bool truien = chance(50);
        step("the profile column's popup", QStringLiteral("the profile column's popup %1 on %2").arg(truien ? "Truien" : "Jassen", key),
             [&](BoxAnswerer&) {
                 w->bucket().select_keys(selected);
                 w->profiles()._apply_profile_from_popup(key, row(key), truien ? "truien" : "jassen",
                                                         truien ? "Truien" : "Jassen");
             });
    }

    void settings_popup() {
        const QString key = any_key();
        const bool shop = chance(60);
        step("the listing-settings popup", QStringLiteral("the listing-settings popup %1 on %2").arg(shop ? "Shop" : "none", key), [&](BoxAnswerer&) {
            w->bucket().select_row(key);
            w->profiles()._apply_settings_from_popup(key, row(key), shop ? "ls1" : "", shop ? "Shop" : "");
        });
    }

    // The target site switched from the menu: to DE, or back to NL.
    void site_switch() {
        const QString to = w->st._site_code == u"NL" ? QStringLiteral("DE") : QStringLiteral("NL");
        step("the site switch", QStringLiteral("the site switched to %1").arg(to),
             [&](BoxAnswerer&) { w->profiles()._set_target_site(to); });
    }

    // A category picked in the window's category row (Collections, Multi-variations).
    void window_category(const QString& asked = {}) {
        const QStringList queries = site_queries();
        const QString query = asked.isEmpty() ? queries[pick(int(queries.size()))] : asked;
        step("the window's category row", QStringLiteral("the window's category row '%1'").arg(query), [&](BoxAnswerer&) {
            QTimer::singleShot(0, [query] { pick_category(query); });
            if (collections()) w->profiles()._pick_category_for_profile();
            else w->category()._pick_category_for_draft();
            EXPECT_TRUE(QTest::qWaitFor([] { return !every_step_undoes::shown_window("Search eBay categories"); },
                                        test::kWait));
        });
    }

    // What a late answer about a row is asked for, as the row shows it.
    Record asked_of(const QString& key) const {
        const manager::ItemView r = row(key);
        if (!r) return Record();
        manager::BucketCategory b;
        b.single_mode = single();
        b.variation = variation();
        b.id = w->st.draft_category_id.get();
        Record out = Record::object();
        for (const char* f : {"images", "images_url", "description_override", "description_source"})
            out[f] = r->value(f, Record());
        out["category"] = manager::shown_category(*r, b).id.toStdString();
        return out;
    }

    // An answer of one of the assistants or the quick scan, asked about a row
    // and held back; its window closed; the row's photos, description or
    // category changed by a step of the seller's; then the answer arrives:
    // it changes nothing, and the seller reads that it was not applied.
    void late_ai_answer() {
        if (server().held() > 0 || holding || asking) return;
        const char* const kinds[] = {"the Item Assistant's text answer", "the Item Assistant's image analysis",
                                     "Bulk Review's photo analysis", "the quick scan's analysis"};
        int kind = pick(4);
        // An analysis of photos is asked only about a row that has some.
        QStringList pictured;
        for (const QString& k : keys())
            if (!manager::item_photos(*row(k)).isEmpty()) pictured << k;
        if (pictured.isEmpty()) kind = 0;
        const QString key = kind == 0 ? any_key() : pictured[pick(int(pictured.size()))];
        log << QStringLiteral("%1 asked about %2").arg(kinds[kind], key);
        taken.insert("a late AI answer after its row changed");
        taken.insert(std::string("(a late answer after its row changed: ") + kinds[kind] + ")");
        const Kept before_ask = keep();
        {
            BoxAnswerer boxes;
            w->ai()._set_item_assistant_ai_enabled(true);
            // Bulk Review asks for a review of the row's text too: every answer of its waits.
            if (kind == 0 || kind == 2) server().fault("/web/ai/analyze_description", "hold", -1);
            if (kind != 0) server().fault("/web/ai/analyze-images", "hold", -1);
            if (kind <= 1) {
                w->ai()._open_desc_popup(row(key));
                QPointer<ItemAssistant> popup = qobject_cast<ItemAssistant*>(w->ai().item_assistant());
                ASSERT_TRUE(popup);
                if (kind == 0) {
                    popup->note_box()->setPlainText("Wollen herenjas, maat L");
                    popup->_run_ai();
                } else {
                    popup->_run_image_analysis();
                }
                ASSERT_TRUE(QTest::qWaitFor([&] { return server().held() >= 1; }, test::kWait));
                popup->close();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, test::kWait));
            } else if (kind == 2) {
                QPointer<BulkReviewAssistant> p =
                    static_cast<BulkReviewAssistant*>(w->ai()._open_bulk_apply_popup({row(key)}));
                ASSERT_TRUE(p);
                // A row whose review needs nothing of the server (its category's
                // specifics unknown there) asks nothing: then there is no answer to wait for.
                const bool asked_server = QTest::qWaitFor([&] { return server().held() >= 1; }, 5000);
                QTest::mouseClick(p->cancel_btn, Qt::LeftButton);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !p; }, test::kWait));
                if (!asked_server) {
                    log << "(Bulk Review asked the server nothing)";
                    server().control("DELETE", "/__stub/faults");
                    w->ai()._set_item_assistant_ai_enabled(false);
                    settle(*w);
                    EXPECT_EQ(where(keep(), before_ask), "") << "Bulk Review closed changes nothing";
                    return;
                }
            } else {
                w->bucket().select_keys({key});
                w->ai()._bulk_analyze_images();
                ASSERT_TRUE(QTest::qWaitFor([&] { return server().held() >= 1; }, test::kWait));
            }
            server().control("DELETE", "/__stub/faults");
            w->ai()._set_item_assistant_ai_enabled(false);
            settle(*w);
        }
        EXPECT_EQ(where(keep(), before_ask), "") << "asking changes nothing";
        const Record asked = asked_of(key);
        // The seller changes the row's photos, its description or its category.
        std::vector<std::function<void()>> changes{[&] { add_picture(key); }, [&] { assistant_price(key); }};
        if (!manager::item_photos(*row(key)).isEmpty()) changes.push_back([&] { remove_picture(key); });
        const QString other = other_category_query(text_at(asked, "category"));
        if (single()) changes.push_back([&] { row_category(other, key); });
        else changes.push_back([&] { window_category(other); });
        changes[size_t(pick(int(changes.size())))]();
        if (HasFatalFailure()) return;
        const bool still = row(key) && asked_of(key) == asked;
        log << "the held answer arrives";
        const Kept before = keep();
        server().release_held();
        if (kind == 3) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !quick_scan_running(*w); }, test::kWait));
        }
        settle(*w);
        if (still) {
            log << "(the row still held what the answer was asked for)";
            return;
        }
        EXPECT_EQ(where(keep(), before), "") << kinds[kind] << " changed a row that no longer holds what it was asked for";
        const QString told = w->bucket()._bulk_img_lbl->text();
        EXPECT_TRUE(told.contains(QStringLiteral("was not applied to"))) << kinds[kind] << ": " << told.toStdString();
    }

    // What publishing builds for each row, as the window hands it the rows,
    // against what the row shows: title, category, store category (Single
    // items), price, quantity, and the condition where the row shows one the
    // category's options hold (or they are not known yet). Multi-variations
    // posts one listing of the rows and is not read here. `came_in`: rows
    // that came in with a load show the very condition posted, also none.
    void posted_as_shown(const QString& when, bool came_in = false) {
        if (variation() || keys().isEmpty()) return;
        const Record cfg = *w->follower().follow_now();
        const QString site = manager::site_or_nl(w->st._site_code);
        const Record records = manager::draft_items_as_records(w->st._draft_items);
        // The checks before anything is staged stop a publish without categories: nothing is posted.
        if (single() && !publish::single_items_category_warning(records, site).isEmpty()) return;
        if (collections() && !publish::collections_category_warning(w->st.draft_category_id.get(), site).isEmpty())
            return;
        const Record profile = w->profiles()._get_selected_profile(cfg);
        publish::PublishInput in;
        in.cfg = cfg;
        in.site = site;
        in.currency = "EUR";
        in.category = single() ? manager::_get_category_for_site(profile, site) : w->st.draft_category_id.get().trimmed();
        in.rows_take_shown_category = !single();
        for (const manager::ItemView& item : w->st._draft_items) {
            publish::PublishItem p;
            p.item = *item;
            p.profile = publish::row_profile(p.item, single(), cfg, profile);
            p.listing_settings = w->profiles()._resolve_listing_settings_for_item(p.item, cfg, p.profile);
            in.items.push_back(std::move(p));
        }
        auto data = std::make_shared<publish::CategoryData>();
        for (const QString& c : publish::needed_categories(in)) {
            if (const auto options = w->category_data().condition_options(site, c))
                data->put_conditions(site, c, logic::condition_options_from_records(*options));
            if (const auto aspects = w->category_data().aspects(site, c)) data->put_aspects(site, c, *aspects);
        }
        in.categories = data;
        const auto upload = [](const QString& path) { return "https://hosted.test/" + QFileInfo(path).fileName(); };
        publish::BuiltRows built;
        try {
            built = publish::build_bucket_rows(in, upload);
        } catch (const std::exception&) {
            return;  // publishing stops and says why: nothing goes out
        }
        manager::BucketCategory shown_in;
        shown_in.single_mode = single();
        shown_in.id = w->st.draft_category_id.get();
        shown_in.display = w->st.draft_category_display.get();
        size_t at = 0;
        for (const publish::PublishItem& p : in.items) {
            const Record& item = p.item;
            const QString title = logic::_norm_ws(text_at(item, "clean_title"));
            if (title.isEmpty()) continue;
            ASSERT_LT(at, built.rows.size()) << when.toStdString();
            const Record& r = built.rows[at++];
            SCOPED_TRACE(testing::Message() << when.toStdString() << ": the row posted for " << manager::draft_key(item).toStdString());
            EXPECT_EQ(text_at(r, "title"), title);
            const QString category = manager::shown_category(item, shown_in).id;
            EXPECT_EQ(text_at(r, "category_id"), category) << "the category the row shows";
            if (single()) EXPECT_EQ(text_at(r, "store_category_id"), trimmed_text_at(item, "store_category_id"));
            const Record* price = find(item, "price");
            if (price && !is_blank(*price)) EXPECT_EQ(r.value("price", Record()), Record(*to_number(*price)));
            const Record* qty = find(item, "qty");
            if (qty && qty->is_number()) EXPECT_EQ(r.value("quantity", 0LL), qty->get<long long>());
            const QString condition = trimmed_text_at(item, "condition_id");
            const auto* options = data->conditions(site, category);
            bool held = false;
            if (options)
                for (const auto& o : *options) held = held || o.id == condition;
            if (came_in || (!condition.isEmpty() && (!options || held)))
                EXPECT_EQ(text_at(r, "condition_id"), condition) << "the condition the row shows";
        }
    }

    // A history started over (a load): the model's too.
    void history_starts_over() {
        EXPECT_TRUE(w->st.steps.undo().empty());
        EXPECT_TRUE(w->st.steps.redo().empty());
        done.clear();
        undone.clear();
        asking.reset();
    }

    // A CSV export imported in place of the bucket: its rows, without a
    // condition of their own, show the one they are posted with.
    void csv_imported() {
        if (server().held() > 0) return;
        log << "a CSV imported";
        taken.insert("a CSV imported");
        const QString path = drafts.filePath(QStringLiteral("model%1.csv").arg(++m_added));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("Title,SKU,Quantity,Price\nJas %1,J%1,1,25\nTrui %1,T%1,2,15\n").arg(m_added).toUtf8());
        }
        {
            BoxAnswerer boxes;
            w->imports().load_draft_from(path);
            settle(*w);
        }
        if (!variation()) EXPECT_EQ(keys().size(), 2) << "the CSV's rows are the bucket";
        history_starts_over();
        posted_as_shown("a CSV imported", true);
    }

    // Another running copy saves the target site: the window follows it as a
    // step of its own, which Ctrl+Z takes back whole.
    void site_saved_elsewhere() {
        const QString to = w->st._site_code == u"NL" ? QStringLiteral("DE") : QStringLiteral("NL");
        step("the site saved by another running copy", QStringLiteral("another running copy saved the site %1").arg(to),
             [&](BoxAnswerer&) {
                 ASSERT_TRUE(test::other_copy_sets("/site", to.toStdString()));
                 EXPECT_TRUE(QTest::qWaitFor([&] { return w->st._site_code == to; }, test::kWait));
             });
    }

    // Another running copy saves a profile the window uses: the rows follow
    // it outside the seller's steps (no step of undo); the steps taken
    // before it hold the profiles as saved then, so they become loose.
    void profile_saved_elsewhere() {
        if (server().held() > 0) return;
        const int at = pick(2);  // jassen, truien
        const std::string base = "/profiles/" + std::to_string(at);
        const bool title = chance(50);
        log << QStringLiteral("another running copy saved the %1 of profile %2").arg(title ? "title text" : "condition").arg(at);
        taken.insert("a profile saved by another running copy");
        const size_t steps = w->st.steps.undo().size();
        {
            BoxAnswerer boxes;
            if (title) {
                ASSERT_TRUE(test::other_copy_sets((base + "/title_text").c_str(),
                                                  std::string(chance(50) ? "Mooie" : "Nette")));
            } else {
                const bool used = chance(50);
                ASSERT_TRUE(test::other_copy_sets((base + "/condition_code").c_str(), std::string(used ? "3000" : "1000")));
                ASSERT_TRUE(test::other_copy_sets((base + "/condition_label").c_str(), std::string(used ? "Used" : "New")));
            }
            w->follower().follow_now();
            settle(*w);
        }
        EXPECT_EQ(w->st.steps.undo().size(), steps) << "a save elsewhere is no step of undo here";
        for (auto* stack : {&done, &undone})
            for (Taken& t : *stack) t.loose = true;
        posted_as_shown("a profile saved by another running copy");
    }

    // A picker opened on a row (or the window's category row), then another
    // running copy switches the site while it is up, then the pick: the
    // switch is the one step, and the pick, made for the other site, is
    // refused and told.
    void picker_across_switch() {
        if (server().held() > 0 || holding || asking) return;
        const QString key = any_key();
        const QString from = w->st._site_code;
        const QString to = from == u"NL" ? QStringLiteral("DE") : QStringLiteral("NL");
        const QString query = site_queries().front();
        const bool store = single() && from == u"NL" && chance(40);
        const char* what = store ? "The store category" : "The category";
        step("a picker left open across a switch",
             QStringLiteral("%1 picker on %2 left open while another running copy saved the site %3")
                 .arg(store ? "the store-category" : "the category", key, to),
             [&](BoxAnswerer&) {
                 const auto switch_meanwhile = [&] {
                     ASSERT_TRUE(test::other_copy_sets("/site", to.toStdString()));
                     ASSERT_TRUE(QTest::qWaitFor([&] { return w->st._site_code == to; }, test::kWait));
                     settle(*w);
                 };
                 if (store) {
                     store_picker(*w, key.toUtf8().constData(), switch_meanwhile);
                     return;
                 }
                 if (single()) {
                     w->bucket().select_row(key);
                     w->profiles()._pick_category_for_single_item(row(key));
                 } else if (collections()) {
                     w->profiles()._pick_category_for_profile();
                 } else {
                     w->category()._pick_category_for_draft();
                 }
                 ASSERT_TRUE(QTest::qWaitFor(
                     [] { return every_step_undoes::shown_window("Search eBay categories") != nullptr; }, test::kWait));
                 switch_meanwhile();
                 pick_category(query);
             });
        const QString told = w->bucket()._bulk_img_lbl->text();
        EXPECT_TRUE(told.startsWith(QString::fromLatin1(what) + " was not applied: it was chosen for eBay " + from))
            << told.toStdString();
    }

    // A draft saved and loaded back: a bucket put in place of the old one,
    // which starts the history over.
    void draft_loaded_back() {
        if (server().held() > 0) return;
        log << "a draft saved and loaded back";
        taken.insert("a draft saved and loaded back");
        const Kept before = keep();
        const QString path = drafts.filePath(QStringLiteral("model%1.json").arg(++m_added));
        {
            BoxAnswerer boxes;
            ASSERT_TRUE(w->imports().save_draft_to(path));
            w->imports().load_draft_from(path);
            settle(*w);
        }
        EXPECT_EQ(keep().shot.items.size(), before.shot.items.size()) << "a draft loads back the rows it saved";
        history_starts_over();
        posted_as_shown("a draft saved and loaded back", true);
    }

    ManageListingsWindow* w = nullptr;
    std::string m_mode;
    std::mt19937 rng;
    std::vector<Taken> done, undone;
    QStringList log;
    // The step whose condition answer the stand-in holds back (0: none of
    // the history's), and whether the next step's is held back.
    std::optional<std::uint64_t> asking;
    bool holding = false;
    int m_added = 0;
    // The steps the sequences took, over all of them, and those the mode offers.
    std::set<std::string> taken, offered;
};

TEST_F(EveryStepModel, SingleItems) { run("single"); }
TEST_F(EveryStepModel, Collections) { run("listings"); }
TEST_F(EveryStepModel, MultiVariations) { run("varistack"); }

}  // namespace every_step_model
