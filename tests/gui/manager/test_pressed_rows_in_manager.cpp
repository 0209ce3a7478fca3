// An action acts on what the seller chose when pressing it, whatever happens
// before it lands: "Use category & specifics in profile" with its details
// held at the stand-in while the seller waits, selects, redraws, filters,
// sorts, adds and removes rows; every other action of the bucket that waits
// (a menu, a picker, a prompt, an editor, the one-item specifics form) over
// the same changes; the online row menu over a redraw of its table; what
// the stand-in receives when the bucket is published afterwards; and a model
// check over random sequences in which no row outside a press ever changes.

#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "gui/ai/bulk_review.h"
#include "gui/ai/item_assistant.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/preview_card.h"
#include "gui/manager/preview_pane.h"
#include "gui/manager/profiles_part.h"
#include "gui/manager/quick_scan.h"
#include "gui/manager/single_specifics_dialog.h"
#include "manager/draft_items.h"
#include "posted_as_shown.h"
#include "support/bucket_write.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::OnBoxShown;

namespace {

// The bike listing that the import cases press on. Its item_id is also written into rows b and d
// by the random-sequence test, so an import pressed with no row selected has rows to go to.
const Record kBike{{"item_id", "110000000004"}, {"site", "NL"}};
// Matched as a fragment of the status line or of a message box, so the words around it may change
// but this phrase may not.
const char* const kLeftNote = "left the bucket meanwhile";

using Meanwhile = std::function<void()>;

// For checking that an entry is absent as well as present: unlike action_named, it records no
// failure when nothing matches.
bool has_entry(QMenu* menu, const QString& part) {
    for (QAction* a : menu->actions())
        if (a->text().contains(part)) return true;
    return false;
}

// Takes the first entry whose text contains the part, so the part has to be specific enough to
// single out one entry in menu order.
QAction* action_named(QMenu* menu, const QString& part) {
    for (QAction* a : menu->actions())
        if (a->text().contains(part)) return a;
    ADD_FAILURE() << "no entry " << part.toStdString();
    // The failure is already recorded at this point. Handing back an unconnected action rather
    // than null lets callers go on to trigger() without a null check.
    static QAction none;
    return &none;
}

// Answers the next popup menu, or modal window, as soon as it is up; the
// watch ends with its answer or with the case that started it, so an answer
// never reaches another case's window.
class Answer {
public:
    // The callback's false means "no popup yet, keep polling"; true ends the watch. The caller's
    // answer therefore runs at most once, on the first popup found.
    static Answer popup(std::function<void(QMenu*)> answer) {
        return Answer([answer]() -> bool {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return false;
            answer(menu);
            return true;
        });
    }
    // Same polling as popup(), but for a window that blocks in its own modal loop. The answer gets
    // whatever modal window is up, so answers that expect a certain dialog check its type
    // themselves.
    static Answer modal(std::function<void(QWidget*)> answer) {
        return Answer([answer]() -> bool {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return false;
            answer(modal);
            return true;
        });
    }
    // The source is left with a null timer, so its destructor deletes nothing and the watch has a
    // single owner.
    Answer(Answer&& other) noexcept : m_timer(std::exchange(other.m_timer, nullptr)) {}
    // Deleting the timer also drops its connection, so a watch that goes out of scope unanswered
    // can no longer fire.
    ~Answer() { delete m_timer.data(); }

private:
    // Polls every 10 ms from the event loop. That is what lets an answer run while the code under
    // test sits inside a menu's or dialog's own loop. The callback captures the timer and the
    // answer but not this object, so moving an Answer leaves it valid.
    explicit Answer(std::function<bool()> try_answer) : m_timer(new QTimer()) {
        m_timer->setInterval(10);
        QPointer<QTimer> self = m_timer;
        QObject::connect(m_timer, &QTimer::timeout, [self, try_answer] {
            if (!self || !self->isActive()) return;
            // Stopped while the answer runs: answers spin the event loop themselves (the meanwhile
            // steps settle and wait), and a running timer would call the same answer again from
            // inside it. It starts again only if nothing was up to answer.
            self->stop();
            if (!try_answer()) self->start();
        });
        m_timer->start();
    }
    QPointer<QTimer> m_timer;
};

// Finds the pickers that are not modal and so cannot be reached through Answer::modal. Hidden
// windows are passed over, since one with the same title may still exist after closing.
QWidget* shown_window(const char* title) {
    for (QWidget* tl : QApplication::topLevelWidgets())
        if (tl->isVisible() && tl->windowTitle() == QString::fromUtf8(title)) return tl;
    return nullptr;
}

// Drives the real window around a press: the helpers hold an action open, run a change in the
// bucket, let the action land, and compare rows by identity instead of by key.
class PressedRowsInManager : public test::PostedAsShown {
public:
    // A local photo added as the folder tab adds it (for the cases' own steps).
    void add_row(ManageListingsWindow& w, const char* key, int shade) { add_photo(w, key, shade); }
    QString photo_file(const char* name, int shade) { return QString::fromStdString(photo(name, shade)); }
    // The same without waiting for what the row's category brings later.
    void add_row_now(ManageListingsWindow& w, const QString& key, int shade) {
        // Returns without waiting, so data for the row's category may still arrive after this
        // call. The random test exempts such rows from its comparison for that reason.
        w.bucket()._add_rows_to_draft({{{"key", key.toStdString()}, {"source", "local"}, {"price", 15},
                                        {"images", {photo(key + ".jpg", shade)}}}});
    }

protected:
    // The base fixture comes first because the settings edited here are read back from it. The
    // second listing settings profile, "Markt" with id ls2, gives the listing settings menu
    // something to choose; it is stored before a window is opened.
    void SetUp() override {
        PostedAsShown::SetUp();
        Record cfg = settings.read_config();
        cfg["listing_settings_profiles"].push_back({{"id", "ls2"}, {"name", "Markt"}, {"location", "Gouda"}});
        settings.write_config(cfg);
    }
    // Gives a read-only view of the row now stored under the key. Direct changes to a row in these
    // tests go through test::writable instead.
    static manager::ItemView item(const ManageListingsWindow& w, const QString& key) {
        return w.st._draft_items.find(key);
    }
    // Copies the rows by value, keyed by the address of the record. A renamed row is still
    // compared with itself, and a newcomer that takes over an old key counts as a different row.
    static std::map<const Record*, Record> snapshot(const ManageListingsWindow& w) {
        std::map<const Record*, Record> out;
        for (const manager::ItemView& i : w.st._draft_items) out[i.get()] = *i;
        return out;
    }
    // Reads as empty while the label does not exist, so a missing message shows up as a failed
    // contains() check and not as a crash.
    static QString status(const ManageListingsWindow& w) {
        return w.bucket()._bulk_img_lbl ? w.bucket()._bulk_img_lbl->text() : QString();
    }
    // "Use category & specifics in profile" pressed in the online row menu on
    // the bike listing; its details wait at the stand-in until `meanwhile` ran.
    void import_held(ManageListingsWindow& w, const Meanwhile& meanwhile) {
        test::select_online_row(w, kBike);
        QMenu* menu = w.online()._ebay_row_menu("r1");
        QAction* entry = action_named(menu, "specifics in profile");
        ASSERT_TRUE(entry);
        // The hold is set before the entry is triggered; set afterwards, the details could be
        // answered before the meanwhile step has run.
        server().fault("/web/listing_details", "hold");
        entry->trigger();
        // The menu goes while the request is still out, so the import has to carry what it needs
        // from the press by itself.
        delete menu;
        // One held request proves that the action is really waiting. Without this the meanwhile
        // step could run before the request was made and the case would test nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server().held() == 1; }, test::kWait));
        meanwhile();
        server().release_held();
        // Releasing only lets the answer travel. The import has landed once fetching_listing()
        // turns false, and the short settle after it lets the redraws and follow-up work finish
        // before rows are compared.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.imports().fetching_listing(); }, test::kWait));
        test::settle(80);
    }
    // Removes a row as another step of the window does (Ctrl+Z of its add,
    // a bucket replaced), without touching the selection.
    static void remove_row(ManageListingsWindow& w, const QString& key) {
        // The row is removed through the same door the window uses, named by key and record
        // together. The record stays readable through views taken earlier, which the callers rely
        // on when they check a row that left.
        const manager::ItemView it = item(w, key);
        ASSERT_TRUE(it);
        w.cells().door().remove(manager::PressedRows::of({{key, it}}));
        w.bucket()._refresh_draft_tree();
    }
    // Turns the selected keys into row views at this moment, leaving out keys that have no item.
    // Held views go on meaning the same rows after renames, removals and newcomers.
    static std::vector<manager::ItemView> selected_items(const ManageListingsWindow& w) {
        std::vector<manager::ItemView> out;
        for (const QString& k : w.bucket().selected_keys())
            if (const manager::ItemView i = w.bucket().item_for_row(k)) out.push_back(i);
        return out;
    }
};

// ---- the issue's case --------------------------------------------------------------------------

// Single items, rows a, b and c, row b selected, the bike listing chosen and
// the entry pressed: once the details arrive, row b (and only row b) takes
// the imported profile with the listing's category and specifics, whatever
// the seller did meanwhile; a row b that left the bucket is not replaced by
// another row, and the seller is told.
TEST_F(PressedRowsInManager, UseCategoryAndSpecificsLandsOnTheRowSelectedAtThePress) {
    struct Case {
        const char* name;
        std::function<void(PressedRowsInManager&, ManageListingsWindow&)> meanwhile;
        // Set where the meanwhile step takes row b out of the bucket. The expectations then turn
        // round: b must take nothing and the status line must say that a row left.
        bool b_leaves = false;
    };
    const Case cases[] = {
        {"the seller waits", [](auto&, ManageListingsWindow&) { test::settle(150); }},
        {"the seller selects row a", [](auto&, ManageListingsWindow& w) { w.bucket().select_row("a"); }},
        {"the seller selects nothing",
         [](auto&, ManageListingsWindow& w) { w.bucket().tree_draft->selectionModel()->clearSelection(); }},
        {"the table is redrawn whole", [](auto&, ManageListingsWindow& w) { w.bucket()._rebuild_draft_tree(); }},
        {"a row is added and selected",
         [](PressedRowsInManager& t, ManageListingsWindow& w) {
             // The key starts with a digit so that it sorts ahead of a, b and c, which moves row b
             // to another position as well as away from the selection.
             t.add_row(w, "0 nieuw", 7);
             w.bucket()._refresh_draft_tree();
             w.bucket().select_row("0 nieuw");
         }},
        {"a filter hides row b",
         [](auto&, ManageListingsWindow& w) {
             (*test::writable(item(w, "b")))["category_display"] = "100102 - Heren > Truien en vesten";
             w.bucket()._refresh_draft_tree();
             // Row b was just given a different category text, so filtering on row a's text takes
             // b out of view while it stays in the bucket. A hidden row must still receive the
             // import.
             w.st.var_single_category_filter.set(text_at(*item(w, "a"), "category_display"));
             w.bucket()._refresh_draft_tree();
         }},
        {"the rows are sorted anew",
         [](auto&, ManageListingsWindow& w) {
             // "0 eerste" sorts before "a", so the last row becomes the first and row b shifts
             // down. An import that remembered a row number would land on the wrong row.
             ASSERT_TRUE(w.cells().edits().rename(item(w, "c"), "0 eerste"));
             w.bucket()._refresh_draft_tree();
         }},
        {"row b is removed", [](auto&, ManageListingsWindow& w) { remove_row(w, "b"); }, true},
        {"row b is removed and a new row b added",
         [](PressedRowsInManager& t, ManageListingsWindow& w) {
             // The newcomer has the same key and is selected, so both a lookup by key and a look
             // at the current selection would find it. It must stay as it was, because the press
             // was on the other record.
             remove_row(w, "b");
             t.add_row(w, "b", 9);
             w.bucket()._refresh_draft_tree();
             w.bucket().select_row("b");
         },
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BoxAnswerer boxes;
        const auto opened = window_with("single", {"a", "b", "c"});
        ManageListingsWindow& w = *opened->w;
        // Taken before the press and held to the end, so that the checks follow this record even
        // when the key "b" later belongs to another one.
        const manager::ItemView b = item(w, "b");
        ASSERT_TRUE(b);
        w.bucket().select_row("b");
        std::map<const Record*, Record> before;
        import_held(w, [&] {
            k.meanwhile(*this, w);
            // Taken after the meanwhile step and before the answer is released. The seller's own
            // changes, such as the new title of row c, are thus part of the baseline and only the
            // landing can cause a difference.
            before = snapshot(w);
        });
        // An ASSERT inside a helper or lambda returns from that function only. This stops the case
        // when one failed there.
        ASSERT_FALSE(HasFatalFailure());
        // The import files its result under a temporary profile. Its id is what marks a row as
        // having taken the import, so an empty id would make the comparisons below meaningless.
        const QString temp = w.st._temp_profile_id;
        ASSERT_FALSE(temp.isEmpty());
        // No other row changed when the answer landed.
        for (const manager::ItemView& i : w.st._draft_items) {
            if (i == b) continue;
            // A row without an earlier copy would have been added by the landing itself, which is
            // a failure too.
            ASSERT_TRUE(before.count(i.get()));
            EXPECT_EQ(*i, before[i.get()]) << "row " << text_at(*i, "key").toStdString();
            EXPECT_NE(text_at(*i, "profile_id"), temp);
        }
        if (k.b_leaves) {
            // holding() asks for this very record, so the answer is right also in the case where a
            // new row with the key "b" is in the bucket.
            EXPECT_FALSE(w.st._draft_items.holding(b));
            EXPECT_NE(text_at(*b, "profile_id"), temp) << "a row that left takes nothing";
            EXPECT_TRUE(status(w).contains(kLeftNote)) << status(w).toStdString();
            continue;
        }
        EXPECT_EQ(text_at(*b, "profile_id"), temp);
        EXPECT_EQ(text_at(*b, "category_id"), "400000");
        EXPECT_EQ((*b)["specifics"].value("C:Merk", Record()), "Gazelle") << (*b)["specifics"].dump();
        // Row a is checked against fixed values besides the snapshot: it still has the profile and
        // category it was given when the window was filled, also in the case that filters on its
        // category.
        EXPECT_EQ(text_at(*item(w, "a"), "profile_id"), "jassen");
        EXPECT_EQ(text_at(*item(w, "a"), "category_id"), "100101");
    }
}

// The same press, the seller selecting row a meanwhile: what the stand-in
// receives for each row is what that row shows: b in the listing's category
// with the listing's specifics, a and c in their own.
TEST_F(PressedRowsInManager, AfterTheImportEachRowIsPostedAsItShows) {
    BoxAnswerer boxes;
    const auto opened = window_with("single", {"a", "b", "c"});
    ManageListingsWindow& w = *opened->w;
    w.bucket().select_row("b");
    import_held(w, [&] { w.bucket().select_row("a"); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(w.bucket().selected_keys(), QStringList({"a"})) << "the seller's own choice stays";
    // What each row shows before it is posted.
    std::map<std::string, std::pair<QString, Record>> shown;
    for (const char* key : {"a", "b", "c"}) {
        const manager::ItemView it = item(w, key);
        ASSERT_TRUE(it);
        // Category is taken as the text drawn in the cell and specifics from the record. Both are
        // read before publishing, so a change that publishing makes to the row cannot hide a
        // mismatch.
        shown[key] = {w.bucket().cell_text(key, "category"), it->value("specifics", Record::object())};
    }
    EXPECT_TRUE(shown["b"].first.startsWith("400000")) << shown["b"].first.toStdString();
    EXPECT_TRUE(shown["a"].first.startsWith("100101")) << shown["a"].first.toStdString();
    const Record rows = publish(w);
    ASSERT_EQ(rows.size(), 3u);
    for (const Record& row : rows) {
        // Posted rows carry no bucket key, so they are recognised by title. That works because a
        // photo row's title here is its key: the row posted as "b" is row b.
        const std::string key = row.value("title", "");
        SCOPED_TRACE(key);
        ASSERT_TRUE(shown.count(key));
        // The cell shows the id followed by a name, so the posted id is compared as the beginning
        // of the text: "400000" against a cell that starts with 400000. An empty id would also
        // pass here; the exact comparisons further down rule that out.
        EXPECT_TRUE(shown[key].first.startsWith(QString::fromStdString(row.value("category_id", ""))))
            << row.value("category_id", "");
        // Runs from posted to shown: an aspect the server received but the row did not hold is
        // compared with null and fails.
        for (auto it = row["aspects"].begin(); it != row["aspects"].end(); ++it)
            EXPECT_EQ(shown[key].second.value(it.key(), Record()), it.value()) << it.key();
    }
    const auto posted = [&](const char* key) {
        for (const Record& row : rows)
            if (row.value("title", "") == key) return row;
        // With no row of that title, the empty object makes the category comparison fail against
        // null.
        return Record::object();
    };
    EXPECT_EQ(posted("b")["category_id"], "400000");
    EXPECT_EQ(posted("b")["aspects"].value("C:Merk", Record()), "Gazelle") << posted("b")["aspects"].dump();
    EXPECT_EQ(posted("a")["category_id"], "100101");
    EXPECT_EQ(posted("c")["category_id"], "100101");
}

// Collections has no rows of their own profile: the entry makes the
// listing's profile the one in force, and every row is posted in the
// listing's category, also when the table was redrawn and another row
// selected meanwhile. (Multi-variations offers the variation import instead.)
TEST_F(PressedRowsInManager, InCollectionsTheImportedProfileIsEveryRowsProfile) {
    BoxAnswerer boxes;
    const auto opened = window_with("listings", {"a", "b"});
    ManageListingsWindow& w = *opened->w;
    w.bucket().select_row("b");
    QMenu* menu = w.online()._ebay_row_menu("r1");
    EXPECT_TRUE(has_entry(menu, "specifics in profile"));
    delete menu;
    // The redraw and the new selection come while the details are held. Neither may matter here,
    // since the profile in force applies to the whole bucket and not to a pressed row.
    import_held(w, [&] {
        w.bucket()._rebuild_draft_tree();
        w.bucket().select_row("a");
    });
    ASSERT_FALSE(HasFatalFailure());
    // The imported profile has become the selected one, which is how rows without a profile of
    // their own come to the listing's category.
    EXPECT_EQ(w.st._selected_profile_id, w.st._temp_profile_id);
    EXPECT_EQ(w.st.draft_category_id.get(), "400000");
    const Record rows = publish(w);
    ASSERT_EQ(rows.size(), 2u);
    for (const Record& row : rows) EXPECT_EQ(row["category_id"], "400000") << row.value("title", "");

    const auto varistack = window_with("varistack", {"a"});
    menu = varistack->w->online()._ebay_row_menu("r1");
    EXPECT_FALSE(has_entry(menu, "specifics in profile"));
    delete menu;
}

// ---- every action that waits ----------------------------------------------------------------------

struct Action {
    const char* name;
    const char* mode;
    QStringList pressed;  // the rows selected at the press, the first one pressed on
    // Presses the action, runs the meanwhile while it waits, lets it land.
    std::function<void(PressedRowsInManager&, ManageListingsWindow&, const Meanwhile&)> run;
    // What a row the action landed on holds afterwards.
    std::function<bool(const ManageListingsWindow&, const manager::ItemView&)> landed;
    // False where landing may rightly change rows that were not pressed; the comparison with the
    // snapshot is then left out for the action.
    bool others_unchanged = true;
    bool closes_on_change = false;  // an open cell editor: a rebuild or a removal closes it
    bool tells_left = true;         // "Clear all": a row that left meanwhile was to go anyway
};

struct Change {
    const char* name;
    // `last`: the last pressed row, which a removal takes away.
    std::function<void(PressedRowsInManager&, ManageListingsWindow&, const QString& last)> run;
    // After such a change the seller has to be told that a row left, unless the action sets
    // tells_left to false.
    bool removes = false;
    // Read together with closes_on_change: the two being true skips the pair, because there would
    // be no open editor left to commit.
    bool closes_editor = false;
};

TEST_F(PressedRowsInManager, EveryWaitingActionLandsOnTheRowsOfItsPress) {
    // Declared outside the table because a picker's run step writes it and its landed check reads
    // it, both by reference.
    QString picked;  // what a picker case chose
    const Action actions[] = {
        {"profile menu of a cell", "single", {"b", "c"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             // The watch must exist before the popup call. The call stays in the menu's loop, the
             // answer runs inside that loop, and the watch ends with this block.
             const Answer answer = Answer::popup([meanwhile](QMenu* m) {
                 meanwhile();
                 action_named(m, "Truien")->trigger();
                 // Triggering an action from code does not close its menu, so the menu has to be
                 // closed here for the waiting call to return.
                 m->close();
             });
             w.profiles()._show_profile_popup("b", item(w, "b"));
         },
         [](auto&, const manager::ItemView& i) { return text_at(*i, "profile_id") == "truien"; }},
        {"listing settings menu of a cell", "single", {"b", "c"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             const Answer answer = Answer::popup([meanwhile](QMenu* m) {
                 meanwhile();
                 action_named(m, "Markt")->trigger();
                 m->close();
             });
             w.profiles()._show_settings_popup("b", item(w, "b"));
         },
         [](auto&, const manager::ItemView& i) { return text_at(*i, "listing_settings_profile_id") == "ls2"; }},
        {"category picker", "single", {"b", "c"},
         [&picked](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             w.profiles()._pick_category_for_single_item(item(w, "b"));
             QPointer<QWidget> picker = shown_window("Search eBay categories");
             ASSERT_TRUE(picker);
             auto* entry = picker->findChild<QLineEdit*>("qvSearchEntry");
             auto* table = picker->findChild<QTreeWidget*>("qvSearchTable");
             entry->setText("trui");
             picker->findChild<QPushButton*>("qvSearchButton")->click();
             ASSERT_TRUE(QTest::qWaitFor([&] { return table->topLevelItemCount() > 0; }, test::kWait));
             // The change comes after the results have arrived and before one is chosen, the
             // moment when the picker is waiting on the seller alone.
             meanwhile();
             table->topLevelItem(0)->setSelected(true);
             picked = table->topLevelItem(0)->text(0);
             QTest::keyClick(table, Qt::Key_Return);
             // The picker deletes itself once it has accepted the choice, so the null pointer
             // shows that the choice went through.
             ASSERT_TRUE(QTest::qWaitFor([&] { return picker.isNull(); }, test::kWait));
             test::settle();
         },
         [&picked](auto&, const manager::ItemView& i) { return text_at(*i, "category_id") == picked; }},
        {"store category picker", "single", {"b", "c"},
         [&picked](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             w.profiles()._pick_store_category_for_single_item(item(w, "b"));
             QPointer<QWidget> picker = shown_window("Pick store category (Tree)");
             ASSERT_TRUE(picker);
             auto* tree = picker->findChild<QTreeWidget*>("qvStoreTree");
             ASSERT_TRUE(QTest::qWaitFor([&] { return tree->topLevelItemCount() > 0; }, test::kWait));
             meanwhile();
             QTreeWidgetItem* first = tree->topLevelItem(0);
             first->setSelected(true);
             // In this tree the id is in the second column, unlike the category picker above,
             // where it is in the first.
             picked = first->text(1);
             for (QPushButton* b : picker->findChildren<QPushButton*>())
                 if (b->text() == "Pick") b->click();
             ASSERT_TRUE(QTest::qWaitFor([&] { return picker.isNull(); }, test::kWait));
             test::settle();
         },
         [&picked](auto&, const manager::ItemView& i) {
             // The emptiness check matters: a row without a store category would otherwise match a
             // pick that never happened.
             return !picked.isEmpty() && text_at(*i, "store_category_id") == picked;
         }},
        {"\"Set value for selected...\" on the price", "single", {"b", "c"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             const Answer answer = Answer::modal([meanwhile](QWidget* dlg) {
                 meanwhile();
                 dlg->findChild<QLineEdit*>()->setText("33");
                 // Queued, so that the dialog closes from its own loop after this answer has
                 // returned and not in the middle of the timer callback.
                 QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
             });
             w.profiles()._prompt_bulk_set_for_selection("b", "price");
         },
         [](auto&, const manager::ItemView& i) { return (*i)["price"] == 33.0; }},
        {"\"Paste value in selected\" of the row menu", "single", {"b", "c"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             w.cells().edits().copy("price", "44");
             // The menu is built but not run, so it simply stays there while the change happens.
             // Its entries must act on the rows selected when it was built, here b and c.
             QMenu* menu = w.cells().build_row_menu("b", "price");
             meanwhile();
             action_named(menu, "Paste value in selected")->trigger();
             delete menu;
         },
         [](auto&, const manager::ItemView& i) { return (*i)["price"] == 44.0; }},
        {"\"Remove\" of the row menu", "single", {"b", "c"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             QMenu* menu = w.cells().build_row_menu("b", "title");
             meanwhile();
             QAction* remove = nullptr;
             // Compared as a whole text, since action_named would take the first entry that merely
             // contains the word.
             for (QAction* e : menu->actions())
                 if (e->text() == "Remove") remove = e;
             ASSERT_TRUE(remove);
             remove->trigger();
             delete menu;
         },
         [](const ManageListingsWindow& w, const manager::ItemView& i) { return !w.st._draft_items.holding(i); }},
        {"the price editor of a cell", "single", {"b", "c"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             w.cells().open_cell("b", "price");
             auto* entry = qobject_cast<QLineEdit*>(w.st._cell_editor.data());
             ASSERT_TRUE(entry);
             entry->setText("55");
             meanwhile();
             // Committed by hand after the change. The typed 55 must reach both pressed rows, also
             // when row a has been selected in between.
             w.cells()._commit_cell_edit();
         },
         [](auto&, const manager::ItemView& i) { return (*i)["price"] == 55.0; }, true, true},
        {"the one-item specifics form", "single", {"b"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             // Two known aspects make the form's size predictable: it is complete when built() is
             // 2, and editor(1) is "Merk", a free text field because it lists no values.
             w.category_data().store_aspects("NL", "100101", Record::parse(R"({"aspects": [
                 {"name": "Kleur", "values": ["Blue", "Red"]}, {"name": "Merk", "values": []}],
                 "_meta_complete": true})"));
             const Answer answer = Answer::modal([meanwhile](QWidget* modal) {
                 auto* dlg = dynamic_cast<SingleSpecificsDialog*>(modal);
                 // The form gets its fields bit by bit, so the answer waits for both. If it leaves
                 // here instead, the meanwhile step has not run and the check that the action
                 // waited fails.
                 if (!dlg || !QTest::qWaitFor([&] { return dlg->built() == 2; }, test::kWait)) return;
                 meanwhile();
                 qobject_cast<QLineEdit*>(dlg->editor(1))->setText("Acme");
                 dlg->save();
             });
             w.profiles()._open_single_item_specifics(item(w, "b"));
             test::settle();
         },
         [](auto&, const manager::ItemView& i) { return (*i)["specifics"].value("C:Merk", Record()) == "Acme"; }},
        {"renaming the item on the card", "single", {"b"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             const Answer answer = Answer::modal([meanwhile](QWidget* dlg) {
                 meanwhile();
                 dlg->findChild<QLineEdit*>()->setText("Nieuwe naam");
                 QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
             });
             w.card()._rename_preview_item();
         },
         [](auto&, const manager::ItemView& i) { return text_at(*i, "clean_title") == "Nieuwe naam"; }},
        {"the card's profile menu", "single", {"b"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             const Answer answer = Answer::popup([meanwhile](QMenu* m) {
                 meanwhile();
                 action_named(m, "Truien")->trigger();
                 m->close();
             });
             w.profiles()._open_single_item_profile_picker(item(w, "b"), 10, 10);
         },
         [](auto&, const manager::ItemView& i) { return text_at(*i, "profile_id") == "truien"; }},
        {"\"Clear all\" asking first", "single", {"a", "b", "c"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             // The case's box answerer says Yes once the question is up.
             const OnBoxShown asked(meanwhile);
             w.bucket()._clear_draft_all();
         },
         [](const ManageListingsWindow& w, const manager::ItemView& i) { return !w.st._draft_items.holding(i); },
         true, false, false},
        {"\"+\" adding photos on the card", "single", {"b"},
         [](PressedRowsInManager& t, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             // The photo is on disk before the dialog opens, so that the dialog can select it by
             // path.
             const QString extra = t.photo_file("extra.jpg", 11);
             const Answer answer = Answer::modal([meanwhile, extra](QWidget* dialog) {
                 auto* files = qobject_cast<QFileDialog*>(dialog);
                 if (!files) return;
                 meanwhile();
                 files->selectFile(extra);
                 QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
             });
             w.preview()._add_images_to_item(item(w, "b"));
         },
         [](auto&, const manager::ItemView& i) { return (*i)["images"].dump().find("extra.jpg") != std::string::npos; }},
        {"\"Clear description\" of the row menu", "single", {"b"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             (*test::writable(item(w, "b")))["description_override"] = "<p>Eigen tekst</p>";
             // An override was written to the row just before, so finding it empty afterwards
             // shows that the entry did something.
             QMenu* menu = w.cells().build_row_menu("b", "title");
             meanwhile();
             action_named(menu, "Clear description")->trigger();
             delete menu;
         },
         [](auto&, const manager::ItemView& i) { return text_at(*i, "description_override").isEmpty(); }},
        {"\"Write description\" of the row menu", "single", {"b"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             QMenu* menu = w.cells().build_row_menu("b", "title");
             meanwhile();
             action_named(menu, "Write description")->trigger();
             delete menu;
         },
         [](const ManageListingsWindow& w, const manager::ItemView& i) {
             // The assistant must be open on this very record. With no assistant open the cast
             // gives null and the check fails.
             const auto* popup = qobject_cast<const ItemAssistant*>(w.ai().item_assistant());
             return popup && popup->item() == i;
         }},
        {"\"Bulk Review Assistant (selection)\" asking for the AI switch", "single", {"b", "c"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             // With the AI switch off the action has to ask before it goes on, and that question
             // is the wait this case needs.
             w.ai()._set_item_assistant_ai_enabled(false);
             // The case's box answerer says Yes once the question is up.
             const OnBoxShown asked(meanwhile);
             w.ai()._bulk_apply_ai_values();
         },
         [](auto&, const manager::ItemView& i) {
             // Its own window, gone with the case's manager.
             for (QWidget* top : QApplication::topLevelWidgets())
                 if (const auto* p = qobject_cast<const BulkReviewAssistant*>(top))
                     for (const ai::BulkRow& row : p->rows)
                         if (row.item == i) return true;
             return false;
         }},
        {"\"Quick image scan\" asking for the AI switch", "single", {"b", "c"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             w.ai()._set_item_assistant_ai_enabled(false);
             {
                 // The hook is limited to the question itself; the wait for the scan to finish
                 // comes after it is gone.
                 const OnBoxShown asked(meanwhile);
                 w.ai()._bulk_analyze_images();
             }
             ASSERT_TRUE(QTest::qWaitFor([&] { return !quick_scan_running(w); }, test::kWait));
         },
         [](auto&, const manager::ItemView& i) { return i->contains("analysis_id"); }},
        {"\"Paste value in selected\" in Collections", "listings", {"b", "c"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             w.cells().edits().copy("price", "66");
             QMenu* menu = w.cells().build_row_menu("b", "price");
             meanwhile();
             action_named(menu, "Paste value in selected")->trigger();
             delete menu;
         },
         [](auto&, const manager::ItemView& i) { return (*i)["price"] == 66.0; }},
        {"\"Set as main item\" in Multi-variations", "varistack", {"b"},
         [](auto&, ManageListingsWindow& w, const Meanwhile& meanwhile) {
             // This is the one action that opts out of the comparison of unpressed rows, as making
             // a row the main item concerns the rest of the listing too.
             QMenu* menu = w.cells().build_row_menu("b", "title");
             meanwhile();
             action_named(menu, "Set as main item")->trigger();
             delete menu;
         },
         [](const ManageListingsWindow& w, const manager::ItemView& i) {
             return w.st._draft_items.find(w.st._draft_main_key) == i;
         },
         false},
    };
    const Change changes[] = {
        {"another row selected", [](auto&, ManageListingsWindow& w, const QString&) { w.bucket().select_row("a"); }},
        {"the table redrawn",
         [](auto&, ManageListingsWindow& w, const QString&) {
             // A full rebuild would close an open cell editor and leave nothing to commit, so with
             // an editor open the milder refresh is used.
             if (w.st._cell_editor) w.bucket()._refresh_draft_tree();
             else w.bucket()._rebuild_draft_tree();
         }},
        {"a pressed row removed", [](auto&, ManageListingsWindow& w, const QString& last) { remove_row(w, last); }, true,
         true},
        {"a pressed row replaced by a newcomer of its key",
         [](PressedRowsInManager& t, ManageListingsWindow& w, const QString& last) {
             // The newcomer is in the snapshot but not among the pressed records, so an action
             // that finds its rows by key changes it and fails the comparison.
             remove_row(w, last);
             t.add_row(w, last.toUtf8().constData(), 8);
             w.bucket()._refresh_draft_tree();
         },
         true, true},
    };
    for (const Action& a : actions) {
        for (const Change& c : changes) {
            // Of the four changes the price editor meets the first two; the removal and the
            // replacement close it. With 19 actions that makes 19 x 4 - 2 = 74 combinations, each
            // in a window of its own.
            if (a.closes_on_change && c.closes_editor) continue;
            SCOPED_TRACE(std::string(a.name) + ", " + c.name);
            BoxAnswerer boxes;
            // Cleared so that a picker that chooses nothing cannot pass on the id picked in the
            // previous combination.
            picked.clear();
            const auto opened = window_with(a.mode, {"a", "b", "c"});
            ManageListingsWindow& w = *opened->w;
            std::vector<manager::ItemView> pressed;
            for (const QString& k : a.pressed) pressed.push_back(item(w, k));
            w.bucket().select_keys(a.pressed);
            w.bucket().select_row(a.pressed.first());
            // select_row leaves just that one row selected, so the whole set has to be selected
            // again after it.
            w.bucket().select_keys(a.pressed);
            ASSERT_EQ(w.bucket().selected_keys(), a.pressed);
            // Filled from inside the meanwhile step, after the change. It stays empty if the
            // action never reached the point where it waits.
            std::map<const Record*, Record> before;
            std::set<const Record*> in_bucket;  // the pressed rows still there when it lands
            a.run(*this, w, [&] {
                c.run(*this, w, a.pressed.last());
                before = snapshot(w);
                for (const manager::ItemView& p : pressed)
                    if (w.st._draft_items.holding(p)) in_bucket.insert(p.get());
            });
            ASSERT_FALSE(HasFatalFailure());
            test::settle();
            // Guards against a case that passes without testing anything: the bucket has rows, so
            // a snapshot that was taken cannot be empty.
            ASSERT_FALSE(before.empty()) << "the action never waited";
            std::set<const Record*> pressed_set;
            for (const manager::ItemView& p : pressed) {
                pressed_set.insert(p.get());
                // A pressed row that left is not asked to show the result. With b and c pressed
                // and c removed, b must still take the action and c is covered by the message
                // check below.
                if (in_bucket.count(p.get()))
                    EXPECT_TRUE(a.landed(w, p)) << "pressed row " << text_at(*p, "key").toStdString();
            }
            if (a.others_unchanged)
                for (const manager::ItemView& i : w.st._draft_items)
                    if (!pressed_set.count(i.get()) && before.count(i.get()))
                        EXPECT_EQ(*i, before[i.get()]) << "row " << text_at(*i, "key").toStdString();
            if (c.removes && a.tells_left) {
                // Either place counts, because some actions report on the status line and others
                // in a box.
                bool told = status(w).contains(kLeftNote);
                for (const auto& seen : boxes.seen) told = told || seen.text.contains(kLeftNote);
                EXPECT_TRUE(told) << status(w).toStdString();
            }
        }
    }
}

// ---- the online row menu ------------------------------------------------------------------------

// The entries of the online row menu act on the listings selected when the
// menu opened, also when a page of the sync redraws the table before the
// entry is pressed (its rows then have new ids and none is selected).
TEST_F(PressedRowsInManager, OnlineMenuEntriesActOnTheListingsOfThePress) {
    struct Case {
        const char* entry;
        Record row;  // the listing right-clicked
        std::function<void(const ManageListingsWindow&)> check;
    };
    const auto item_ids = [](const ManageListingsWindow& w) {
        QStringList out;
        for (const manager::ItemView& i : w.st._draft_items) out << trimmed_text_at(*i, "item_id");
        // Rows without a listing id are left out, so the comparison is with the listings that the
        // entry brought in.
        out.removeAll(QString());
        return out;
    };
    const Case cases[] = {
        {"Add to bucket", kBike,
         [&](const ManageListingsWindow& w) { EXPECT_EQ(item_ids(w), QStringList({"110000000004"})); }},
        {"Post on eBay NL", Record{{"item_id", "110000000002"}, {"site", "GB"}, {"title", "Lamp"}},
         [&](const ManageListingsWindow& w) { EXPECT_EQ(item_ids(w), QStringList({"110000000002"})); }},
        {"Revise this listing", kBike,
         [](const ManageListingsWindow& w) { EXPECT_TRUE(w.st._draft_items.find("REVISE-110000000004")); }},
        {"specifics in profile", kBike,
         [](const ManageListingsWindow& w) { EXPECT_EQ(w.st.draft_category_id.get(), "400000"); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.entry);
        BoxAnswerer boxes;
        const auto opened = open_on("single");
        ManageListingsWindow& w = *opened->w;
        test::select_online_row(w, k.row);
        QMenu* menu = w.online()._ebay_row_menu("r1");
        QAction* entry = action_named(menu, k.entry);
        ASSERT_TRUE(entry);
        // The table redrawn with other listings, none of them selected.
        QTreeWidget* tree = w.online().tree_ebay;
        // Clearing both the table and the map behind it makes the id "r1" point to nothing. An
        // entry that looks its listing up at the press would find none, or one of the new rows.
        tree->clear();
        w.st._ebay_row = Record::object();
        int n = 0;
        for (const char* id : {"110000000005", "110000000006"}) {
            const QString rid = QStringLiteral("z%1").arg(n++);
            auto* it = new QTreeWidgetItem(tree, QStringList{QString(), QString::fromUtf8(id)});
            // The row id sits in the item's user data and is the key into _ebay_row, so the new
            // rows z0 and z1 resolve like ordinary ones.
            it->setData(0, Qt::UserRole, rid);
            w.st._ebay_row[rid.toStdString()] = Record{{"item_id", id}, {"site", "NL"}, {"title", id}};
        }
        entry->trigger();
        delete menu;
        // Only an entry that fetches details has anything to wait for; for the others this is true
        // at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.imports().fetching_listing(); }, test::kWait));
        test::settle(80);
        // This message would mean that the entry read the selection when it was pressed, after the
        // redraw had emptied it.
        for (const auto& seen : boxes.seen) EXPECT_NE(seen.text, "Select an online listing first.");
        k.check(w);
    }
}

// A redraw of the online table (a page of the sync) keeps the listings the
// seller selected selected.
TEST_F(PressedRowsInManager, ARedrawOfTheOnlineTableKeepsItsSelection) {
    const auto opened = open_on("single");
    ManageListingsWindow& w = *opened->w;
    std::vector<manager::Listing> records;
    for (const char* id : {"110000000007", "110000000008", "110000000009"})
        records.push_back(std::make_shared<const Record>(Record{{"item_id", id}, {"site", "NL"}, {"title", id}}));
    w.online()._populate_ebay_tree(records);
    const QStringList ids = w.online().row_ids();
    ASSERT_EQ(ids.size(), 3);
    w.online().select_rows({ids[1]});
    std::reverse(records.begin(), records.end());
    w.online()._populate_ebay_tree(records);
    const QStringList now = w.online().selected_row_ids();
    ASSERT_EQ(now.size(), 1);
    // The row is looked up again through its present id, since a redraw may hand out other ids;
    // the listing's item_id is what must be the same.
    EXPECT_EQ(w.st._ebay_row[now[0].toStdString()]["item_id"], "110000000008");
}

// ---- the model check -------------------------------------------------------------------------------

// Random sequences of what a seller does (select rows, redraw, sort by a
// new title, filter, add and remove rows) around two actions that wait (the
// import of a listing's category and specifics, whose details the stand-in
// holds, and a paste from the row menu, open until it is pressed): after
// every step no row outside the rows of a press has changed, except by the
// seller's own step; when an action lands, exactly the rows of its press
// still in the bucket take it.
TEST_F(PressedRowsInManager, NoRowOutsideAPressChangesOverRandomSequences) {
    // These count what the random steps really reached, so that a sequence which never lands an
    // action cannot pass unnoticed.
    int imports_landed = 0, pastes_landed = 0, presses_with_gone_rows = 0;
    for (const unsigned seed : {7u, 19u, 2024u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // The seeds are fixed and mt19937 gives the same numbers everywhere, so a failing sequence
        // can be repeated. The plain remainder keeps it so, where a library's distribution may
        // differ. n must be above zero: pick(8) gives 0 to 7.
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        BoxAnswerer boxes;
        // Answered by title, so that this question does not hold up a sequence in which more than
        // one import lands.
        boxes.answer_for_title["Save imported profile?"] = QMessageBox::Yes;
        const auto opened = window_with("single", {"a", "b", "c", "d"});
        ManageListingsWindow& w = *opened->w;
        // Some rows hold the bike listing: an import pressed with nothing selected goes to them.
        for (const char* k : {"b", "d"}) (*test::writable(item(w, k)))["item_id"] = "110000000004";
        // Lets data that is still arriving for the first four rows come in before the baseline is
        // taken.
        test::settle(100);
        std::map<const Record*, Record> known = snapshot(w);
        int added = 0;
        double price = 20;

        // The action waiting, if any: its rows and how it lands.
        struct Pending {
            enum Kind { None, Import, Paste } kind = None;
            std::vector<manager::ItemView> rows;
            QMenu* menu = nullptr;
            double price = 0;
        } pending;
        auto rows_now = [&] {
            QStringList keys = manager::snapshot_keys(w.st._draft_items);
            return keys;
        };
        // Rows whose later changes are the late part of the seller's own step
        // or of a press (a category's data arriving for them).
        std::set<const Record*> late_parts;
        // Compares the rows with their copies from the previous check and then renews the copies,
        // so a failure names the step that caused it. Rows added since then have no copy and are
        // passed over once.
        auto check_unchanged = [&](const std::set<const Record*>& may_change, const char* step) {
            for (const manager::ItemView& i : w.st._draft_items) {
                if (may_change.count(i.get()) || late_parts.count(i.get()) || !known.count(i.get())) continue;
                EXPECT_EQ(*i, known[i.get()]) << step << ": row " << text_at(*i, "key").toStdString();
            }
            known = snapshot(w);
        };
        // States the rule for an import's rows: the selected rows, or with nothing selected the
        // rows that hold the bike listing. At the start that would be b and d.
        auto rows_of_press = [&] {
            std::vector<manager::ItemView> rows;
            if (w.bucket().selected_keys().isEmpty()) {
                for (const manager::ItemView& i : w.st._draft_items)
                    if (text_at(*i, "item_id") == "110000000004") rows.push_back(i);
            } else {
                rows = selected_items(w);
            }
            return rows;
        };
        // Works out the expected rows first, from those still in the bucket, and lands the action
        // afterwards. If b and d were pressed and b has been removed, d alone must take it and the
        // press is counted as one with gone rows.
        auto land = [&] {
            std::set<const Record*> landed_on;
            std::vector<manager::ItemView> expected;
            for (const manager::ItemView& r : pending.rows)
                if (w.st._draft_items.holding(r)) {
                    expected.push_back(r);
                    landed_on.insert(r.get());
                    // An import gives its rows a new category, whose data can arrive in later
                    // steps, so they stay exempt from then on. A paste is done at once, and its
                    // rows are exempt for the landing check only.
                    if (pending.kind == Pending::Import) late_parts.insert(r.get());
                }
            if (expected.size() < pending.rows.size()) ++presses_with_gone_rows;
            if (pending.kind == Pending::Import) {
                if (!expected.empty()) ++imports_landed;
                // Released also when no pressed row is left: the request has to end before another
                // import can be held.
                server().release_held();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !w.imports().fetching_listing(); }, test::kWait));
                test::settle(50);
                for (const manager::ItemView& r : expected)
                    EXPECT_EQ(text_at(*r, "profile_id"), w.st._temp_profile_id) << text_at(*r, "key").toStdString();
            } else {
                if (!expected.empty()) ++pastes_landed;
                action_named(pending.menu, "Paste value in selected")->trigger();
                delete pending.menu;
                for (const manager::ItemView& r : expected)
                    EXPECT_EQ((*r)["price"], pending.price) << text_at(*r, "key").toStdString();
            }
            // Here the landing is judged: a row outside the expected ones that differs from its
            // last copy fails.
            check_unchanged(landed_on, "landing");
            pending = {};
        };

        for (int step = 0; step < 36; ++step) {
            const QStringList keys = rows_now();
            switch (pick(8)) {
                case 0: {  // select some rows (maybe none)
                    QStringList chosen;
                    for (const QString& k : keys)
                        if (pick(3) == 0) chosen << k;
                    w.bucket().select_keys(chosen);
                    check_unchanged({}, "select");
                    break;
                }
                case 1:
                    w.bucket()._rebuild_draft_tree();
                    check_unchanged({}, "redraw");
                    break;
                case 2: {  // sort anew: a row takes a new title
                    if (keys.isEmpty()) break;
                    const manager::ItemView it = item(w, keys[pick(static_cast<int>(keys.size()))]);
                    // The random number in front decides where the row sorts, and the step number
                    // keeps titles apart, as in "42 titel 7".
                    w.cells().edits().rename(it, QStringLiteral("%1 titel %2").arg(pick(100)).arg(step));
                    w.bucket()._refresh_draft_tree();
                    check_unchanged({it.get()}, "sort");
                    break;
                }
                case 3: {  // add a row
                    const QString key = QStringLiteral("n%1").arg(++added);
                    add_row_now(w, key, 10 + added);
                    // The row was added without waiting for its category, so its later changes
                    // belong to this step and not to whichever step they show up in.
                    late_parts.insert(item(w, key).get());
                    w.bucket()._refresh_draft_tree();
                    check_unchanged({}, "add");
                    break;
                }
                case 4: {  // remove a row
                    // At least one row stays in the bucket, so the other steps keep something to
                    // work on.
                    if (keys.size() < 2) break;
                    remove_row(w, keys[pick(static_cast<int>(keys.size()))]);
                    check_unchanged({}, "remove");
                    break;
                }
                case 5:  // press the import
                    if (pending.kind != Pending::None) break;
                    pending.kind = Pending::Import;
                    // Noted before the press, by the selection of this moment; the steps that
                    // follow may select, rename or remove as they like.
                    pending.rows = rows_of_press();
                    test::select_online_row(w, kBike);
                    {
                        QMenu* menu = w.online()._ebay_row_menu("r1");
                        server().fault("/web/listing_details", "hold");
                        action_named(menu, "specifics in profile")->trigger();
                        delete menu;
                    }
                    // Exactly one request can be held, because a new import is not pressed while
                    // another action is pending.
                    ASSERT_TRUE(QTest::qWaitFor([&] { return server().held() == 1; }, test::kWait));
                    check_unchanged({}, "import pressed");
                    break;
                case 6: {  // open the row menu for a paste
                    if (pending.kind != Pending::None || keys.isEmpty()) break;
                    const QStringList selected = w.bucket().selected_keys();
                    const QString on = selected.isEmpty() ? keys.first() : selected[pick(static_cast<int>(selected.size()))];
                    pending.kind = Pending::Paste;
                    // A new price for each paste, 21 for the first and 22 for the next, so a value
                    // left from an earlier paste cannot pass for this one.
                    pending.price = ++price;
                    w.cells().edits().copy("price", QString::number(pending.price));
                    // With nothing selected the menu opens on the first row, which then becomes
                    // the selection and so the whole press.
                    if (!selected.contains(on)) w.bucket().select_keys({on});
                    pending.rows = selected_items(w);
                    // Left open over the coming steps and used in a later one; the rows were noted
                    // just before, while the selection was still that of the press.
                    pending.menu = w.cells().build_row_menu(on, "price");
                    check_unchanged({}, "menu opened");
                    break;
                }
                case 7:  // the answer arrives, or the entry is pressed
                    if (pending.kind != Pending::None) land();
                    break;
            }
            // The lambdas and helpers return on a fatal failure without ending the loop, so the
            // sequence is stopped here, with the step that broke it.
            ASSERT_FALSE(HasFatalFailure()) << "step " << step;
        }
        // An action still waiting after the last step is landed too, so its rows are checked, and
        // its held request or open menu does not outlast the window.
        if (pending.kind != Pending::None) land();
    }
    // The sequences did press both actions onto rows, and some rows left before one landed.
    EXPECT_GT(imports_landed, 1);
    // Sums over the three seeds. A change to the steps, their order or the seeds alters the
    // sequences and may bring these counts too low.
    EXPECT_GT(pastes_landed, 1);
    EXPECT_GT(presses_with_gone_rows, 0);
}

}  // namespace
