// The bucket in the manager window: rows from the tabs in each layout,
// selection across refreshes, the coalesced refresh of background results,
// the pictures of added listings and the draft category against the
// stand-in server, and editing cells in place with the mouse and keys.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "base/async.h"
#include "gui/manager/bucket_table.h"
#include "manager/aspect_schema.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/local_tab.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "manager/captions.h"
#include "manager/draft_items.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/print_qt.h"
#include "opened_window.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::settle;

namespace {

// A shown manager window over a stand-in opener; deleted with the test.
struct Window : test::Shown {
    using Shown::Shown;
    BucketTable& bucket() const { return w->bucket(); }
    // Item views take their mouse events on the viewport, and the tests pass cell points straight
    // to it, so clicks go here and not to the tree itself.
    QWidget* viewport() const { return bucket().tree_draft->viewport(); }
    // The point is worked out at the moment of the call. A later scroll or change of row order can
    // leave a kept point lying on another cell.
    QPoint centre(const QString& row, const QString& column) const { return bucket().cell_rect(row, column).center(); }
};

// Builds a row like those the local tab hands over. It always has two photos and no web addresses,
// so an images cell reads "2" until a test adds more.
Record local_row(const QString& key, const QString& title, double price = 0, int qty = 1) {
    Record r{{"source", "local"}, {"key", to_std(key)}, {"clean_title", to_std(title)}, {"qty", qty},
             {"images", Record::array({"/photos/" + to_std(key) + "_1.jpg", "/photos/" + to_std(key) + "_2.jpg"})},
             {"images_url", Record::array()}, {"a1", to_std(title)}, {"a2", ""}};
    // The price key is left out at 0 instead of being stored as 0, which is how a row without a
    // price comes to show an empty cell.
    if (price > 0) r["price"] = price;
    return r;
}

// The rows are added as g3, g1, g2, an order none of the layouts is expected to show. Getting g1,
// g2, g3 or g3, g2, g1 therefore proves that the table did its own ordering.
std::vector<Record> three_rows() {
    return {local_row("g3", "Zebra lamp", 12.5, 2), local_row("g1", "apple crate", 0, 1),
            local_row("g2", "Mango bowl", 7.25, 3)};
}

// A picture of the whole screen (open lists included) when QV_SHOTS_DIR names a folder.
void shoot_screen(const char* name) {
    // An unset variable reads as an empty string, so an ordinary run takes no picture. The whole
    // screen is grabbed because an open list is a window of its own and would be absent from a
    // picture of the manager window.
    const QString dir = qEnvironmentVariable("QV_SHOTS_DIR");
    if (dir.isEmpty() || !QGuiApplication::primaryScreen()) return;
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + "/" + name + ".png");
}

// Counts the bulk progress windows that were shown, by title.
class ProgressWatch : public QObject {
public:
    // The filter sits on the application, so it sees the events of windows the test has no pointer
    // to. Only windows shown after this object is made are counted, which is why the place where a
    // test creates it matters.
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }
    QStringList titles;

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        // Each Show event adds a title, so one long operation that opened its window twice would
        // appear twice in the list. The cast relies on this object name being given to widgets
        // only.
        if (ev->type() == QEvent::Show && obj->objectName() == u"qvBulkProgress")
            titles << static_cast<QWidget*>(obj)->windowTitle();
        // The base class answers false, so the event still reaches its window and watching changes
        // nothing.
        return QObject::eventFilter(obj, ev);
    }
};

class BucketWindow : public test::ServerTest {};

TEST_F(BucketWindow, RowsInEachLayout) {
    // One layout: the mode the window is opened with, the name of its picture, and the column ids
    // and row keys expected from left to right and top to bottom.
    struct Case {
        const char* mode;
        const char* shot;
        QStringList columns;
        QStringList order;
    };
    // The same three rows go into all modes. In the last one g3 leads because it was added first
    // and so is the main item; the others follow in the reverse of the order they were added, g2
    // before g1.
    const Case cases[] = {
        {"single", "bucket_single",
         {"title", "sku", "status", "price", "qty", "condition", "images", "desc", "profile", "settings", "category",
          "storecat", "specifics"},
         {"g1", "g2", "g3"}},
        {"listings", "bucket_collections", {"title", "sku", "qty", "price", "condition", "images", "desc"}, {"g1", "g2", "g3"}},
        {"varistack", "bucket_variation", {"title", "sku", "qty", "price", "condition", "images", "desc", "a1"},
         {"g3", "g2", "g1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Window win(c.mode);
        win.bucket()._add_rows_to_draft(three_rows());
        EXPECT_EQ(win.bucket().column_ids(), c.columns);
        EXPECT_EQ(win.bucket().shown_keys(), c.order);
        // g3 was given 12.5 and is shown with two decimals, while g1 has no price key at all and
        // must read as empty, not as "0.00".
        EXPECT_EQ(win.bucket().cell_text("g3", "price"), "12.50");
        EXPECT_EQ(win.bucket().cell_text("g1", "price"), "");
        EXPECT_EQ(win.bucket().cell_text("g2", "images"), "2");
        EXPECT_EQ(win.bucket().selected_keys(), QStringList{c.order.first()}) << "the first row is selected";
        test::shoot(win.w, c.shot);
    }

    // Multi-variations: the first row added is the main item, drawn first and
    // tagged; with parent-only its quantity and price read "-".
    Window v("varistack");
    v.bucket()._add_rows_to_draft({local_row("m", "Zebra", 0, 1), local_row("a", "apple"), local_row("b", "Banana")});
    // Nothing names a main item here: "m" takes the part only because it comes first in the list
    // given to an empty bucket.
    EXPECT_EQ(v->st._draft_main_key, "m");
    EXPECT_TRUE(v->st._ml_main_parent_only.get());
    EXPECT_EQ(v.bucket().shown_keys(), (QStringList{"m", "b", "a"}));
    EXPECT_EQ(v.bucket().cell_text("m", "qty"), "-");
    // The main row is the top one, so its tag colour is read from row 0, column 0.
    EXPECT_EQ(v.bucket().model()->data(v.bucket().model()->index(0, 0), Qt::BackgroundRole).value<QColor>(),
              QColor("#2A7F93"));
    EXPECT_EQ(v->st.draft_title.get(), "Zebra");
}

TEST_F(BucketWindow, VariationItemSpecificsColumnsAndTheLockedMainRow) {
    Window v("varistack");
    v.bucket()._add_rows_to_draft({local_row("m", "Main", 0, 1), local_row("a", "Red"), local_row("b", "Blue")});
    // The category's aspects are known: Brand required, Colour not.
    v->category_data().store_aspects(v->st._site_code, "4711",
                                     Record::parse(R"([{"name": "Brand", "required": true}, {"name": "Colour"}])"));
    v->st.draft_category_id.set("4711");
    v->st._parent_specifics = Record{{"C:Brand", "Acme"}};
    v->st._show_ml_specs.set(true);
    // The flag is set by hand before the handler is called, because the handler works from the
    // flag's present value: it saves true to the config and adds the specifics columns. The
    // parent-only switch further down is driven in the same way.
    v.bucket()._on_toggle_ml_specs();
    EXPECT_EQ(settings.read_config()["varistack_show_item_specifics"], true);
    EXPECT_EQ(v.bucket().column_ids(), (QStringList{"title", "sku", "qty", "price", "condition", "images", "desc", "a1",
                                                    "sp0", "sp1"}));
    // Sections count from 0 and eight ordinary columns, title to a1, come first, so section 8 is
    // sp0, the first aspect. The star marks Brand as required.
    EXPECT_EQ(v.bucket().model()->headerData(8, Qt::Horizontal).toString(), "* Brand");
    // Only the parent specifics hold "Acme", yet the main row and both variations show it: these
    // cells read the one shared value and not the item's own record.
    for (const QString& row : {"m", "a", "b"}) EXPECT_EQ(v.bucket().cell_text(row, "sp0"), "Acme");

    // A variation row's specifics cell opens nothing; the main row's writes the
    // parent specifics. (The columns are at the table's far end: scrolled to, as a seller would.)
    QScrollBar* across = v.bucket().tree_draft->horizontalScrollBar();
    across->setValue(across->maximum());
    v->cells().open_cell("a", "sp1");
    EXPECT_EQ(v->st._cell_editor, nullptr);
    EXPECT_EQ(v.bucket()._bulk_img_lbl->text(),
              "The listing's item specifics are edited on the main row; every variation shows them.")
        << "the seller is told why the cell does not open";
    v->cells().open_cell("m", "sp1");
    // The editor's kind is checked with a cast that gives null for anything else, and the ASSERT
    // stops the test before a null entry would be used.
    auto* entry = qobject_cast<QLineEdit*>(v->st._cell_editor.data());
    ASSERT_NE(entry, nullptr);
    entry->setText("Teal");
    QTest::keyClick(entry, Qt::Key_Return);
    settle();
    EXPECT_EQ(v->st._parent_specifics["C:Colour"], "Teal");
    EXPECT_EQ(v.bucket().cell_text("b", "sp1"), "Teal");
    // "sp1" is only a place among the columns, whereas "C:Colour" is the key the value is stored
    // under, so the undo entry has to carry the latter to find the value again.
    EXPECT_EQ(v->st.steps.undo().back()[0].column, "C:Colour") << "the entry names the aspect";

    // Parent-only: the main row's quantity and price open nothing until it is cleared.
    ASSERT_TRUE(v->st._ml_main_parent_only.get());
    v->cells().open_cell("m", "qty");
    EXPECT_EQ(v->st._cell_editor, nullptr);
    EXPECT_EQ(v.bucket()._bulk_img_lbl->text(),
              "The main item is not a variation and not buyable: it has no quantity or price of its own.");
    v->st._ml_main_parent_only.set(false);
    v.bucket()._on_toggle_main_parent_only();
    // The item kept its quantity of 1 all along; parent-only merely covered it with "-", so
    // clearing the flag brings the number back without any edit.
    EXPECT_EQ(v.bucket().cell_text("m", "qty"), "1");
    v->cells().open_cell("m", "qty");
    EXPECT_NE(v->st._cell_editor, nullptr);
    // The open editor is taken away first so that the menu part below starts with no cell being
    // edited.
    v->cells()._destroy_cell_editor();

    // "Set as main item" from the row menu moves the main row to the top.
    v.bucket().select_row("b");
    // The caller owns the menu that build_row_menu returns. It is never popped up: triggering the
    // action directly avoids the menu's own event loop, which would wait for a click.
    std::unique_ptr<QMenu> menu(v->cells().build_row_menu("b", "title"));
    for (QAction* a : menu->actions())
        if (a->text() == u"Set as main item") a->trigger();
    EXPECT_EQ(v->st._draft_main_key, "b");
    EXPECT_EQ(v.bucket().shown_keys().first(), "b");
    // The listing title follows the main item, so it changes from "Main" to "Blue" along with the
    // key.
    EXPECT_EQ(v->st.draft_title.get(), "Blue");
    test::shoot(v.w, "bucket_variation_specifics");
}

TEST_F(BucketWindow, SelectionStaysAcrossRefreshesAndEdits) {
    for (const char* mode : {"single", "listings", "varistack"}) {
        SCOPED_TRACE(mode);
        Window win(mode);
        win.bucket()._add_rows_to_draft(three_rows());
        // The third row is used because the table selects the first one by default; a selection
        // lost in the refresh would otherwise look the same as one that was kept.
        const QString third = win.bucket().shown_keys()[2];
        win.bucket().select_row(third);
        win->cells().edits().commit(third, "title", "Renamed", {third});
        win.bucket()._refresh_draft_tree();
        EXPECT_EQ(win.bucket().selected_keys(), QStringList{third});
        win.bucket()._remove_selected_from_draft();
        EXPECT_EQ(win.bucket().shown_keys().size(), 2);
        // With its selected row gone the table falls back to the first remaining row, so there is
        // still something selected to act on.
        EXPECT_EQ(win.bucket().selected_keys(), QStringList{win.bucket().shown_keys().first()});
    }
}

TEST_F(BucketWindow, AddingFromTheTabsMergesAndShowsProgressOverTenRows) {
    Window win("listings");
    ProgressWatch watch;
    // Ten rows are the most that go in without a progress window, so the first call must show none
    // and the second, with eleven, exactly one.
    std::vector<Record> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(local_row(QStringLiteral("k%1").arg(i), QStringLiteral("Item %1").arg(i)));
    win.bucket()._add_rows_to_draft(ten);
    EXPECT_TRUE(watch.titles.isEmpty());
    std::vector<Record> eleven = ten;
    // The ten known rows come back with their two old photos and one new one, so both the merging
    // of groups and the merging of photos are tried in the same call.
    for (auto& r : eleven) r["images"].push_back("/photos/extra_" + r["key"].get<std::string>() + ".jpg");
    eleven.push_back(local_row("k10", "Item 10"));
    win.bucket()._add_rows_to_draft(eleven);
    EXPECT_EQ(watch.titles, QStringList{"Adding items"});
    EXPECT_EQ(win->st._draft_items.size(), 11u) << "known groups bring only their new photos";
    // k3 went in with two photos and came back with those two and an extra one. Repeated paths are
    // not added again, so the count is 3 and not 5.
    EXPECT_EQ(win.bucket().cell_text("k3", "images"), "3");

    // The bucket's own button for it reads as the tabs' "Add to bucket":
    // one action, one caption.
    QStringList captions;
    for (QPushButton* b : win->findChildren<QPushButton*>()) captions << b->text();
    EXPECT_FALSE(captions.contains("Add selected")) << captions.join(", ").toStdString();
    EXPECT_EQ(captions.count(manager::add_to_bucket_caption("listings")), 3) << "the two tabs' and the bucket's";

    // The local table's selected rows go in through the bucket's button.
    QTreeWidget* local = win->local().tree_local;
    // Giving the tree as parent both adds the item to it and hands over its ownership, so the test
    // must not delete it.
    auto* item = new QTreeWidgetItem(local, QStringList{"Blue cup"});
    // The bucket finds a selected row's record through the id in the first column's UserRole,
    // which is the key into _local_row. Both halves are needed, and the item then enters the
    // bucket under its record's key, "cup", not under "row-1".
    item->setData(0, Qt::UserRole, "row-1");
    win->st._local_row["row-1"] = local_row("cup", "Blue cup");
    item->setSelected(true);
    win.bucket()._add_selected_to_draft();
    EXPECT_TRUE(win.bucket().has_row("cup"));
}

TEST_F(BucketWindow, AWorkingProfileAddsRowsWithoutAWarning) {
    // The warning itself is the bucket's (its core tests feed it a failing
    // profile); here the window's own profile applies and nothing is asked.
    Window win("listings");
    // The flag is cleared so that a warning, if one were due, would not be held back as already
    // given.
    win->st._profile_apply_warned = false;
    BoxAnswerer boxes;
    win.bucket()._add_rows_to_draft(three_rows());
    win.bucket()._add_rows_to_draft({local_row("g9", "Later")});
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(win->st._draft_items.size(), 4u);
}

TEST_F(BucketWindow, ClearAllAsksAndIsOneStepOfUndo) {
    Window win("listings");
    BoxAnswerer boxes;
    win.bucket()._clear_draft_all();
    EXPECT_TRUE(boxes.seen.empty()) << "an empty table asks nothing";

    win.bucket()._add_rows_to_draft(three_rows());
    win->cells().edits().commit("g1", "title", "Edited", {});
    // This is a handle to the item itself. It is kept so that the test can later tell the old g1
    // from a new item with the same key, which comparing keys could not do.
    const manager::ItemView old_g1 = win->st._draft_items.find("g1");
    boxes.answer = QMessageBox::No;
    win.bucket()._clear_draft_all();
    // The size is asserted, not just expected, because the next lines read the first entry.
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Clear bucket");
    EXPECT_EQ(boxes.seen[0].text, "Remove all 3 items from the bucket?");
    EXPECT_EQ(win->st._draft_items.size(), 3u);

    boxes.answer = QMessageBox::Yes;
    win.bucket()._clear_draft_all();
    EXPECT_TRUE(win->st._draft_items.empty());
    // The same group added again is a new item: the old one's edits never reach it.
    win.bucket()._add_rows_to_draft({local_row("g1", "apple crate")});
    const manager::ItemView new_g1 = win->st._draft_items.find("g1");
    ASSERT_NE(new_g1, old_g1);
    // The latest steps are the clearing and then the adding of g1, so the first undo empties the
    // bucket and the second brings back the three rows. Answering No earlier left no step between
    // them.
    win->cells()._undo_cell_edit();
    EXPECT_TRUE(win->st._draft_items.empty()) << "Ctrl+Z takes the added row back";
    win->cells()._undo_cell_edit();
    // The document keeps its items in the order they were added, g3, g1, g2, whatever order the
    // table shows, and undo has to restore that order.
    EXPECT_EQ(manager::snapshot_keys(win->st._draft_items), (QStringList{"g3", "g1", "g2"})) << "and then the cleared ones";
    // Undo puts back the very same item and not a fresh one built from its row, which is why the
    // edited title is still on it.
    EXPECT_EQ(win->st._draft_items.find("g1"), old_g1);
    EXPECT_EQ((*old_g1)["clean_title"], "Edited");
    EXPECT_FALSE(new_g1->contains("_title_locked"));

    // A bucket put in place of this one leaves nothing to undo or paste.
    win->cells()._copy_cell_value("g1", "title");
    win.bucket()._replace_draft_items(
        manager::DraftList(manager::DraftItems{manager::make_draft_item(local_row("g1", "From a file"))}), "");
    win.bucket()._refresh_draft_tree();
    EXPECT_TRUE(win->st.steps.undo().empty());
    EXPECT_TRUE(win->st.steps.redo().empty());
    EXPECT_TRUE(win->st._draft_copied_col.isEmpty());
}

TEST_F(BucketWindow, TwentyBackgroundAnswersInOneTurnGiveOneRefresh) {
    Window win("listings");
    win.bucket()._add_rows_to_draft(three_rows());
    settle();
    // The count is taken after settle(), so the refresh that belongs to adding the rows has
    // already run and is not mistaken for one of the twenty.
    const int before = win.bucket().refreshes();
    // The calls are queued and run inside the settle() below. They hold the window by reference,
    // so the queue has to be emptied before the window goes out of scope.
    for (int i = 0; i < 20; ++i) post_to_ui([&win] { win.bucket()._request_refresh_draft_tree(); });
    settle();
    EXPECT_EQ(win.bucket().refreshes(), before + 1);
    // Guards the pending mark: if it were not cleared after a refresh, the first burst would be
    // drawn and no later request would ever be.
    win.bucket()._request_refresh_draft_tree();
    settle();
    EXPECT_EQ(win.bucket().refreshes(), before + 2) << "a later request schedules again";
}

// The table follows the rows the bucket's document says changed: an edit
// that leaves the rows shown and their order as they are is redrawn in its
// rows alone (the view's selection and scroll untouched); one that moves
// the order, or rows entering and leaving, draws every row again in order.
TEST_F(BucketWindow, TheTableFollowsTheChangedRowsInPlace) {
    // One way of changing the bucket, and whether the table is expected to answer with a model
    // reset or with changes to single rows.
    struct Case {
        const char* what;
        std::function<void(Window&)> act;
        bool whole;                 // every row drawn again
        QStringList order;          // the titles in table order afterwards (the profile gives each its file name)
    };
    const Case cases[] = {
        {"a price typed", [](Window& win) { win->cells().edits().commit("g2", "price", "9", {}); }, false,
         {"g1", "g2", "g3"}},
        {"a price typed, then Ctrl+Z",
         [](Window& win) {
             win->cells().edits().commit("g2", "price", "9", {});
             // Drawing the edit before it is undone makes the undo a change of its own to follow;
             // otherwise the price would be back at its old value before the table had drawn
             // anything.
             win.bucket()._refresh_draft_tree();
             win->cells()._undo_cell_edit();
         },
         false, {"g1", "g2", "g3"}},
        {"a title that moves the row", [](Window& win) { win->cells().edits().commit("g1", "title", "zulu crate", {}); },
         true, {"g2", "g3", "zulu crate"}},
        {"a row removed",
         [](Window& win) {
             // This replaces the selection of g2 made before the action, so that only g3 is
             // removed.
             win.bucket().select_keys({"g3"});
             win.bucket()._remove_selected_from_draft();
         },
         true, {"g1", "g2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window win("listings");
        win.bucket()._add_rows_to_draft(three_rows());
        settle();
        win.bucket().select_keys({"g2"});
        // The spies are made after the rows have settled, because filling the table would itself
        // be recorded as a reset.
        QSignalSpy resets(win.bucket().model(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(win.bucket().model(), &QAbstractItemModel::dataChanged);
        c.act(win);
        win.bucket()._refresh_draft_tree();
        settle();
        EXPECT_EQ(resets.count() > 0, c.whole);
        if (!c.whole) {
            ASSERT_FALSE(changed.isEmpty());
            const int row = win.bucket().model()->row_of("g2");
            bool reached = false;
            // Arguments 0 and 1 of dataChanged are the top left and bottom right cells of the
            // changed block. With g2 in row 1, a block over rows 1 to 1 or 0 to 2 reaches it, and
            // one over row 2 alone does not.
            for (const QList<QVariant>& signal : changed)
                reached = reached || (signal[0].toModelIndex().row() <= row && signal[1].toModelIndex().row() >= row);
            EXPECT_TRUE(reached) << "the changed row is told";
            EXPECT_EQ(win.bucket().selected_keys(), QStringList{"g2"});
        }
        QStringList titles;
        for (const QString& id : win.bucket().shown_keys()) titles << win.bucket().cell_text(id, "title");
        EXPECT_EQ(titles, c.order);
        // What the rows show, followed in place, is what a whole redraw shows.
        const auto texts = [&win] {
            QStringList out;
            for (const QString& id : win.bucket().shown_keys())
                for (const QString& column : win.bucket().column_ids()) out << win.bucket().cell_text(id, column);
            return out;
        };
        const QStringList followed = texts();
        // Drawing all rows afresh from the items shows what the cells ought to read. A cell that
        // the in-place update forgot would differ between the two lists.
        win.bucket()._rebuild_draft_tree();
        EXPECT_EQ(texts(), followed);
    }
}

TEST_F(BucketWindow, PicturesOfAddedListings) {
    server().sign_in("seller_one");
    Window win("listings");
    // An imported row carries its addresses: no picture list is asked for.
    auto imported = manager::make_draft_item(Record{{"key", "110000000001-VAR1"}, {"source", "import"},
                                                    {"item_id", "110000000001"},
                                                    {"images_url", {"https://i.example/a.jpg"}}});
    win.bucket()._replace_draft_items(manager::DraftList(manager::DraftItems{imported}), "");
    win.bucket()._refresh_draft_tree();
    win.bucket()._fetch_full_images_async(imported);
    // That no request is made can only be seen by giving one time to arrive, so the test waits
    // before it reads the journal.
    settle(100);
    EXPECT_TRUE(server().journal_for("/web/listing_images").empty());

    // An online row asks for its full list; the answer goes to the item it was
    // asked for, also when that item left the bucket meanwhile.
    const std::vector<Record> online{
        {{"source", "ebay"}, {"item_id", "110000000005"}, {"key", "110000000005"}, {"clean_title", "Vase"},
         {"images_url", Record::array()}, {"images", Record::array()}},
        {{"source", "ebay"}, {"item_id", "110000000006"}, {"key", "110000000006"}, {"clean_title", "Gone soon"},
         {"images_url", Record::array()}, {"images", Record::array()}}};
    win.bucket()._add_rows_to_draft(online);
    // The handle keeps the item reachable after its row is removed, which lets the test see an
    // answer arrive on an item that is in no bucket.
    const manager::ItemView gone = win->st._draft_items.find("110000000006");
    win.bucket().select_row("110000000006");
    win.bucket()._remove_selected_from_draft();
    // Adding the rows is enough to start both requests, and removing one row does not withdraw its
    // request, so two are awaited.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server().journal_for("/web/listing_images").size() >= 2; }, 20000));
    const manager::ItemView vase = win->st._draft_items.find("110000000005");
    ASSERT_TRUE(vase);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !(*vase)["images_url"].empty(); }, 20000));
    settle(100);
    // The journal is read again after a further wait, so a repeated request would show up as a
    // third entry.
    const Record journal = server().journal_for("/web/listing_images");
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0]["query"]["site"], to_std(win->st._site_code));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(*gone)["images_url"].empty(); }, 20000));
    win->cells()._undo_cell_edit();
    // The undo returns the same item that received the late pictures, so nothing has to be fetched
    // for it again.
    EXPECT_EQ(win->st._draft_items.find("110000000006"), gone) << "Ctrl+Z brings it back with its pictures";
}

TEST_F(BucketWindow, LateAspectsOfAnAbandonedCategoryAreDropped) {
    Window win("listings");
    // Holding the first aspects answer for 700 ms lets the second category's answer overtake it,
    // which gives the order this test is about: the abandoned category's answer comes in last.
    server().fault("/web/aspects", "delay", 1, Record{{"delay_ms", 700}});
    win->st.draft_category_id.set("300101");  // twelve required aspects, answered late
    win->category()._after_category_selected("300101");
    win->st.draft_category_id.set("200104");
    win->category()._after_category_selected("200104");
    EXPECT_TRUE(QTest::qWaitFor([&] { return server().journal_for("/web/aspects").size() >= 2; }, 20000));
    // Both answers are in: the late one of the first category fills the cache (and nothing else).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // All three signs are needed. The cached blob shows that the late answer is in, the
            // summary that the current category's was used, and the empty banner that neither is
            // still being waited for.
            return win->category_data().aspects_blob("NL", "300101").has_value() &&
                   !win->st.draft_aspects_summary.get().isEmpty() && win->online().lbl_loading->text().isEmpty();
        },
        20000));
    settle(100);
    EXPECT_EQ(server().journal_for("/web/aspects").size(), 2u);
    // This opening belongs to a category with required aspects, as 300101 is. Finding it here
    // would mean that the late answer had overwritten the summary of 200104.
    EXPECT_FALSE(win->st.draft_aspects_summary.get().startsWith("Required item specifics: "))
        << win->st.draft_aspects_summary.get().toStdString();
    EXPECT_FALSE(win->st.draft_aspects_summary.get().isEmpty());
    EXPECT_EQ(win->st.draft_category_id.get(), "200104");
    EXPECT_TRUE(win->category_data().aspects_blob("NL", "300101").has_value()) << "the late answer still fills the cache";
    EXPECT_EQ(win->online().lbl_loading->text(), "") << "the banner was cleared";
}

TEST_F(BucketWindow, VariationsCheckOfTheDraftCategory) {
    // The stub's answer on variations, followed by the state it must lead to: the category id and
    // text left in the draft, whether a box came up, and whether the required aspects are summed
    // up.
    struct Case {
        Record variations;
        const char* id_after;
        const char* display_after;
        bool warned;
        bool summary;
    };
    // Only a plain "false" clears the category, and it does so without a box because the text says
    // why. With 404 or 500 the question stays unanswered, so the seller's choice is kept and a
    // warning shown; the aspects summary still appears after 500 but not after 404.
    const Case cases[] = {
        {true, "300101", "300101 - x", false, true},
        {false, "", "Variations not available for this category - please select another.", false, false},
        {404, "300101", "300101 - x", true, false},
        {500, "300101", "300101 - x", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variations.dump());
        // The answer is set before the window opens, and again in every round, so that no case
        // runs on the answer of the one before.
        server().control("POST", "/__stub/listings", Record{{"variations", c.variations}});
        Window win("varistack");
        // This must be in place before the category is selected, because the warning is a box that
        // waits for an answer.
        BoxAnswerer boxes;
        win->st.draft_category_id.set("300101");
        win->st.draft_category_display.set("300101 - x");
        win->category()._after_category_selected("300101");
        // The end each case comes to; the checks below tell what differs.
        const auto ended = [&] {
            // The wait ends only when everything holds at once, since the parts arrive at
            // different times. If it runs out, the single checks below show which part is wrong.
            return win->online().lbl_loading->text().isEmpty() && win->st.draft_category_id.get() == c.id_after &&
                   win->st.draft_category_display.get() == c.display_after && !boxes.seen.empty() == c.warned &&
                   win->st.draft_aspects_summary.get().startsWith("Required item specifics: ") == c.summary;
        };
        EXPECT_TRUE(QTest::qWaitFor(ended, 30000));
        // A short extra wait catches a box or a summary that would arrive just after the expected
        // state was reached.
        settle(50);
        EXPECT_EQ(win->st.draft_category_id.get(), c.id_after);
        EXPECT_EQ(win->st.draft_category_display.get(), c.display_after);
        EXPECT_EQ(!boxes.seen.empty(), c.warned);
        if (!boxes.seen.empty()) EXPECT_EQ(boxes.seen[0].title, "Category");
        EXPECT_EQ(win->st.draft_aspects_summary.get().startsWith("Required item specifics: "), c.summary);
    }
}

// ---- editing in place ----------------------------------------------------------------------------

TEST_F(BucketWindow, ASecondClickOpensTheConditionChoiceAndEscapeCancels) {
    Window win("listings");
    // Setting the hook fixes the choice to two known options, so the counts and indexes below do
    // not depend on a category.
    win->cells().condition_options = [](const manager::ItemView&) {
        return Record::parse(R"([{"id": "1000", "label": "New"}, {"id": "3000", "label": "Used"}])");
    };
    win.bucket()._add_rows_to_draft(three_rows());
    const QPoint cell = win.centre("g2", "condition");
    QTest::mouseClick(win.viewport(), Qt::LeftButton, {}, cell);
    settle();
    EXPECT_EQ(win->st._cell_editor, nullptr) << "the first click only selects the row";
    EXPECT_EQ(win.bucket().selected_keys(), QStringList{"g2"});
    QTest::mouseClick(win.viewport(), Qt::LeftButton, {}, cell);
    settle(120);
    auto* combo = qobject_cast<QComboBox*>(win->st._cell_editor.data());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 3) << "an empty choice, then the options";
    // The editor has to cover its cell exactly, which also shows that both are measured in the
    // same coordinates.
    EXPECT_EQ(combo->geometry(), win.bucket().cell_rect("g2", "condition"));
    shoot_screen("bucket_condition_choice");

    // Typing narrows the list, also while it is open (the keys then reach its list).
    ASSERT_TRUE(combo->view()->isVisible());
    QTest::keyClicks(combo->view(), "us");
    EXPECT_EQ(combo->currentText(), "us");
    // "us" is found in "Used" but not in "New", so the list holds the empty choice and one option,
    // and "Used" moves up to index 1.
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), "Used");
    // The list is closed first so that Escape reaches the editor and cancels it, instead of merely
    // closing the list.
    combo->hidePopup();

    QTest::keyClick(combo->lineEdit(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(win->st._cell_editor, nullptr);
    EXPECT_EQ(win.bucket().cell_text("g2", "condition"), "");

    // Choosing from the list commits label, id and lock.
    QTest::mouseClick(win.viewport(), Qt::LeftButton, {}, cell);
    settle(120);
    combo = qobject_cast<QComboBox*>(win->st._cell_editor.data());
    ASSERT_NE(combo, nullptr);
    combo->hidePopup();
    // Qt emits activated only for a choice made by the user, not for an index set in code, so the
    // test emits it itself. In the full list index 0 is empty, 1 is "New" and 2 is "Used".
    emit combo->activated(2);
    settle();
    const manager::ItemView g2 = win->st._draft_items.find("g2");
    EXPECT_EQ((*g2)["condition_label"], "Used");
    EXPECT_EQ((*g2)["condition_id"], "3000");
    EXPECT_EQ((*g2)["_condition_locked"], true);
}

TEST_F(BucketWindow, FocusLeavingAnEntryCommitsAndCtrlZUndoes) {
    Window win("listings");
    win.bucket()._add_rows_to_draft(three_rows());
    QTest::mouseClick(win.viewport(), Qt::LeftButton, {}, win.centre("g3", "price"));
    QTest::mouseDClick(win.viewport(), Qt::LeftButton, {}, win.centre("g3", "price"));
    settle();
    auto* entry = qobject_cast<QLineEdit*>(win->st._cell_editor.data());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "12.50");
    // The whole value is selected on opening, so typing replaces it instead of adding to it.
    EXPECT_EQ(entry->selectedText(), "12.50");
    // The currency sign, the space and the decimal comma are all accepted: "€ 9,95" is stored as
    // 9.95 and shown with a point.
    entry->setText(QString::fromUtf8("€ 9,95"));
    // The focus goes elsewhere in the window: the entry commits at once.
    QLineEdit elsewhere(win.w);
    elsewhere.show();
    elsewhere.setFocus();
    settle();
    EXPECT_EQ(win->st._cell_editor, nullptr);
    EXPECT_EQ(win.bucket().cell_text("g3", "price"), "9.95");
    EXPECT_EQ(win.bucket().selected_keys(), QStringList{"g3"});

    // A price that cannot be read keeps the old one and says so.
    win->cells().open_cell("g3", "price");
    // The earlier editor is gone after its commit, so the pointer has to be fetched again before
    // it is used.
    entry = qobject_cast<QLineEdit*>(win->st._cell_editor.data());
    ASSERT_NE(entry, nullptr);
    entry->setText("about ten");
    QTest::keyClick(entry, Qt::Key_Return);
    settle();
    EXPECT_EQ(win.bucket().cell_text("g3", "price"), "9.95");
    EXPECT_TRUE(win.bucket()._bulk_img_lbl->text().contains("is not a price")) << win.bucket()._bulk_img_lbl->text().toStdString();

    // One undo goes straight back to 12.50, which shows that the refused "about ten" left no step
    // of its own.
    QTest::keyClick(win.bucket().tree_draft, Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(win.bucket().cell_text("g3", "price"), "12.50");
    QTest::keyClick(win.bucket().tree_draft, Qt::Key_Y, Qt::ControlModifier);
    settle();
    EXPECT_EQ(win.bucket().cell_text("g3", "price"), "9.95");

    // SKU cells are read-only: no editor.
    win->cells().open_cell("g3", "sku");
    EXPECT_EQ(win->st._cell_editor, nullptr);
}

TEST_F(BucketWindow, RowMenuCopyAndShiftPaste) {
    Window win("listings");
    win.bucket()._add_rows_to_draft(three_rows());
    // Adding the rows has already put steps on the stack, so the test counts from here instead of
    // from zero.
    const size_t steps = win->st.steps.undo().size();
    win->cells()._copy_cell_value("g3", "price");
    EXPECT_EQ(win->st._draft_copied_value, "12.50");

    std::unique_ptr<QMenu> menu(win->cells().build_row_menu("g1", "title"));
    QStringList texts;
    QAction* paste = nullptr;
    for (QAction* a : menu->actions()) {
        // Separators are actions too, with no text, and would put empty entries into the compared
        // list.
        if (a->isSeparator()) continue;
        texts << a->text();
        if (a->text() == u"Paste value in selected") paste = a;
    }
    // "Set as main item" is absent here, since this layout has no main row; the variation layout
    // offers it in the same menu.
    EXPECT_EQ(texts, (QStringList{"Write description", "Copy value", "Paste value in selected",
                                  "Set value for selected...", "Remove"}));
    ASSERT_NE(paste, nullptr);
    EXPECT_FALSE(paste->isEnabled()) << "a price pastes only into Price";

    // Shift and a right click on another row's price pastes at once.
    const QPoint at = win.centre("g1", "price");
    // The same point is given twice: in viewport coordinates to find the cell, and in screen
    // coordinates, where a menu would open.
    win->cells()._on_draft_right_click(at, Qt::ShiftModifier, win.viewport()->mapToGlobal(at));
    settle();
    EXPECT_EQ(win.bucket().cell_text("g1", "price"), "12.50");
    EXPECT_EQ(win.bucket().selected_keys(), QStringList{"g1"}) << "the row under the pointer became the selection";
    // Copying and building the menu change no item, so the paste is the only step added.
    EXPECT_EQ(win->st.steps.undo().size(), steps + 1);
}

TEST_F(BucketWindow, APasteOverElevenRowsShowsItsProgress) {
    Window win("listings");
    std::vector<Record> rows;
    // The number is padded to two digits, k00 to k11, so that the order of the keys as text is
    // also their order as numbers; unpadded, k10 would come before k2.
    for (int i = 0; i < 12; ++i) rows.push_back(local_row(QStringLiteral("k%1").arg(i, 2, 10, QChar('0')), "Item"));
    win.bucket()._add_rows_to_draft(rows);
    // The watch starts only now, because adding twelve rows shows a progress window too, and its
    // title would be in the list.
    ProgressWatch watch;
    // After adding, only the first row is selected, so this call touches k00 alone and stays below
    // the number that brings up the window.
    win->cells()._set_value_for_selection("k00", "qty", "4");
    EXPECT_TRUE(watch.titles.isEmpty()) << "one row";
    win.bucket().tree_draft->selectAll();
    win->cells()._set_value_for_selection("k00", "qty", "5");
    EXPECT_EQ(watch.titles, QStringList{"Applying value"});
    EXPECT_EQ(win.bucket().cell_text("k11", "qty"), "5");
    // The twelve changes form a single step, so one Ctrl+Z takes back the whole paste. k00 counts
    // among them because it goes from 4 to 5.
    EXPECT_EQ(win->st.steps.undo().back().size(), 12u);
}

}  // namespace
