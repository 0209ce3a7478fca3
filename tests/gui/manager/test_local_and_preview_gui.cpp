// The folder tab, the preview pane, the preview card and the builder and
// bucket panels in a real manager window: rows and their thumbnails, merging
// by drag and drop, the drag threshold, reordering a thumbnail, the card per
// layout, renaming, and the panels' switches.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "gui/manager/bucket_panel.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/builder_panel.h"
#include "gui/manager/drag_ghost.h"
#include "gui/manager/local_tab.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/preview_card.h"
#include "gui/manager/preview_pane.h"
#include "manager/draft_items.h"
#include "manager/preview_model.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/print_qt.h"
#include "support/url_catcher.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::settle;

namespace {

// A shown manager window over a stand-in opener.
struct PreviewWindow {
    QWidget opener;
    // Cleared by Qt if the window is destroyed on its own, so the destructor's delete then meets a
    // null pointer and does nothing. That destructor body also runs before the members go, so the
    // window is gone before the opener it was built on.
    QPointer<ManageListingsWindow> w;
    explicit PreviewWindow(const QString& mode) {
        opener.show();
        w = new ManageListingsWindow(&opener, mode, QString(), true);
        w->_show_now();
        settle();
        // The seller drags the sash down, as far as the bucket lets it go; the
        // window's own placement of its sashes leaves a dragged sash alone.
        w->_paned_vertical->setSizes({1000, 0});
        // setSizes() moves the sash without sending splitterMoved, so the signal is sent by hand
        // to stand for a drag. The position is read back from sizes() because the 1000 asked for
        // above is cut down by the panes' minimum sizes.
        emit w->_paned_vertical->splitterMoved(w->_paned_vertical->sizes()[0], 1);
        settle();
    }
    ~PreviewWindow() { delete w.data(); }
    ManageListingsWindow* operator->() const { return w.data(); }
};

// Real JPEG photos named as a seller names them.
struct PreviewPhotos {
    QTemporaryDir dir;
    // The format is given as "JPG", so the file holds JPEG data whatever its name ends in,
    // "notes.txt" included. A name with a folder in it needs that folder made first, because
    // QImage::save() creates none, and its failure would go unnoticed here: the path is returned
    // either way.
    QString add(const QString& name, QColor colour = Qt::darkCyan, QSize size = QSize(320, 240)) const {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = dir.path() + "/" + name;
        img.save(path, "JPG");
        return path;
    }
};

// The point is in the coordinates of the tree's viewport, so mouse events that use it must be sent
// to viewport(), not to the tree. The row must exist and the tree must be laid out for the
// rectangle to mean anything.
QPoint centre_of(QTreeWidget* tree, int row) {
    return tree->visualItemRect(tree->topLevelItem(row)).center();
}

// Reads the preview's ghost or the folder tab's. The tests take an empty string to mean that no
// drag is under way, both before the threshold is passed and after the drop.
QString ghost_text(ManageListingsWindow* w, bool preview = false) {
    return drag_ghost_text(preview ? w->st._preview_drag_ghost : w->st._local_drag_ghost);
}

// The bucket holding these items, one row each, none selected; the preview
// then shows the first.
void fill_bucket(ManageListingsWindow* w, const std::vector<Record>& items) {
    // The order matters: the items are replaced first, then the table is rebuilt from them, then
    // the selection is emptied, and the preview is refreshed last so that it settles on the new
    // rows. An empty list is allowed and leaves the preview without an item.
    manager::DraftItems made;
    for (const Record& r : items) made.push_back(manager::make_draft_item(r));
    w->bucket()._replace_draft_items(manager::DraftList(made), QString());
    w->bucket()._refresh_draft_tree();
    w->bucket().select_keys({});
    w->preview()._refresh_preview();
}

// The key doubles as the title, so tests can look for one string in both places. With images_url
// empty, the pictures are the local files alone, and an empty photo list makes an item that has no
// pictures at all.
Record item_with_photos(const QString& key, const QStringList& photos) {
    Record images = Record::array();
    for (const QString& p : photos) images.push_back(to_std(p));
    return Record{{"key", to_std(key)}, {"clean_title", to_std(key)}, {"images", images}, {"images_url", Record::array()}};
}

}  // namespace

// ---- the folder tab -----------------------------------------------------------------------------------

TEST(LocalTabGui, FolderRowsAppearAndThumbnailsFollow) {
    test::TempSettings settings;
    // Written before the window is built, so the window starts with title coding on and the first
    // load already splits names into title, count and price.
    settings.write_config({{"title_coding_enabled", true}});
    PreviewPhotos photos;
    // Four pictures make two rows. The three vase names differ by a trailing a or b and share a
    // row, whose 395 is shown as 3.95; "Dolphin 395x2" gives the title "Dolphin" and a count of 2.
    photos.add("Blue vase [E]G395.jpg");
    photos.add("Blue vase [E]G395a.jpg");
    photos.add("Blue vase [E]G395b.jpg");
    photos.add("Dolphin 395x2.jpg", Qt::darkYellow);
    photos.add("notes.txt");  // not a picture name: never listed
    // The subfolder has to be on disk before the photo inside it is saved; otherwise that photo
    // would not exist and the row count below would prove nothing about subfolders.
    QDir().mkpath(photos.dir.path() + "/sub");
    photos.add("sub/Hidden deeper.jpg");

    PreviewWindow c("single");
    c->nb->setCurrentIndex(1);
    c->local()._load_start_folder_into_local(photos.dir.path());
    QTreeWidget* tree = c->local().tree_local;
    ASSERT_EQ(tree->topLevelItemCount(), 2) << "subfolders are not read";
    QTreeWidgetItem* vase = tree->topLevelItem(0);
    EXPECT_EQ(vase->text(1), "Blue vase");
    EXPECT_EQ(vase->text(2), "1");
    EXPECT_EQ(vase->text(3), "3.95");
    EXPECT_EQ(vase->text(4), "3 photos");
    QTreeWidgetItem* dolphin = tree->topLevelItem(1);
    EXPECT_EQ(dolphin->text(1), "Dolphin");
    EXPECT_EQ(dolphin->text(2), "2");
    EXPECT_EQ(dolphin->text(4), "1 photo");
    // The local rows the bucket copies, under the rows' ids.
    const QString iid = vase->data(0, Qt::UserRole).toString();
    // The key is the first photo's file name without its extension, code included, while column 1
    // shows the title read out of it. Code that looks a row up by key must not use the shown
    // title.
    EXPECT_EQ(c->st._local_row[to_std(iid)]["key"], "Blue vase [E]G395");
    EXPECT_EQ(c->st._local_row[to_std(iid)]["images"].size(), 3u);
    // The rows are there before their thumbnails; these arrive without a click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->st._local_thumb_refs.size() == 2; }, 20000));
    EXPECT_FALSE(vase->icon(0).isNull());
    // A missing pixmap has width 0 and would pass this too, so the check has weight only after the
    // wait for both thumbnails. That wait counts one per row, not one per photo.
    EXPECT_LE(c->st._local_thumb_refs.value(iid).width(), 60);
    test::shoot(c.w, "local_rows");

    // Title coding off: the next rebuild reads names as they are; the switch is saved at once.
    c->local().chk_title_coding->setChecked(false);
    EXPECT_EQ(settings.read_config()["title_coding_enabled"], false);
    EXPECT_EQ(c->local()._title_coding_hint_lbl->text(), "Wijziging actief na opnieuw 'Add files' of 'Add folder'.");
    EXPECT_EQ(tree->topLevelItem(1)->text(1), "Dolphin") << "rows keep what they showed until the next rebuild";
    // A rebuild gives the rows new ids and items, so vase, dolphin and iid must not be used from
    // here on. The lines below ask the tree for its rows again.
    c->local()._rebuild_local_groups();
    // Dolphin is still the second row, so the three vase photos stay together with coding off as
    // well: the switch changes how title, count and price are read, not this grouping. Without
    // coding the count falls back to 1 and the price stays empty.
    EXPECT_EQ(tree->topLevelItem(1)->text(1), "Dolphin 395x2");
    EXPECT_EQ(tree->topLevelItem(1)->text(2), "1");
    EXPECT_EQ(tree->topLevelItem(1)->text(3), "");

    // Delete drops the selected row's photos from the tab, not from the disk.
    c->local().select_iids({c->local().all_iids().first()});
    QTest::keyClick(tree, Qt::Key_Delete);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_TRUE(QFile::exists(photos.dir.path() + "/Blue vase [E]G395.jpg"));
    c->local()._clear_local();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_TRUE(c->st._local_row.empty());
}

TEST(LocalTabGui, DragOntoARowMergesAndASmallMoveIsAClick) {
    test::TempSettings settings;
    PreviewPhotos photos;
    for (const char* n : {"Amber bowl.jpg", "Brass lamp.jpg", "Cobalt jug.jpg", "Delft tile.jpg"}) photos.add(n);
    PreviewWindow c("listings");
    // The folder tab is brought to the front because centre_of() and the mouse events depend on
    // the table's real geometry. Tests that just call the tab's methods can leave this out.
    c->nb->setCurrentIndex(1);
    c->local()._load_start_folder_into_local(photos.dir.path());
    QTreeWidget* tree = c->local().tree_local;
    QWidget* port = tree->viewport();
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    const QStringList iids = c->local().all_iids();

    // Pressed and released 7 pixels away: a click, nothing merged.
    c->local().select_iids({iids[1], iids[2]});
    const QPoint b = centre_of(tree, 1);
    QTest::mousePress(port, Qt::LeftButton, {}, b);
    // 4 across and 3 down make 7 when the two are added, as Qt's manhattanLength() does, though
    // the straight line is 5. The drag further down starts at 8, so the two moves hold the
    // threshold from both sides.
    QTest::mouseMove(port, b + QPoint(4, 3));
    EXPECT_FALSE(c->st._local_dragging);
    EXPECT_EQ(ghost_text(c.w), "");
    QTest::mouseRelease(port, Qt::LeftButton, {}, b + QPoint(4, 3));
    EXPECT_EQ(tree->topLevelItemCount(), 4);
    EXPECT_TRUE(c->st._local.merge_targets().isEmpty());

    // Two selected rows dragged onto the first: the ghost says so, the drop merges.
    c->local().select_iids({iids[1], iids[2]});
    // The rows are selected anew before this press because the click just tested may have narrowed
    // the selection to the row under it. The press lands on one selected row, yet the drag must
    // carry both.
    QTest::mousePress(port, Qt::LeftButton, {}, b);
    QTest::mouseMove(port, b + QPoint(0, 8));
    EXPECT_TRUE(c->st._local_dragging);
    EXPECT_EQ(c->st._local_drag_source_iids, (QStringList{iids[1], iids[2]}));
    EXPECT_EQ(c->local().selected_iids(), (QStringList{iids[1], iids[2]})) << "the dragged rows show selected";
    EXPECT_EQ(ghost_text(c.w), "Drag 2 selected rows onto a row to merge, or into bucket to add");
    const QPoint target = centre_of(tree, 0);
    QTest::mouseMove(port, target);
    EXPECT_EQ(ghost_text(c.w), "Merge 2 rows into: Amber bowl");
    EXPECT_EQ(c->st._local_drag_target_iid, iids[0]);
    EXPECT_EQ(tree->topLevelItem(0)->background(1).color(), QColor("#2C8CA7"));
    test::shoot(c.w, "local_drag_merge");
    // Back over a dragged row: the first row gets its own look back.
    QTest::mouseMove(port, b);
    // A dragged row cannot be its own target, so the target is cleared here and the highlight must
    // go with it. The colour expected next is the row's stripe, not an empty background.
    EXPECT_EQ(c->st._local_drag_target_iid, "");
    EXPECT_EQ(tree->topLevelItem(0)->background(1).color(), QColor("#E8E9EB"));
    // The pointer goes back to the first row before the release, since the move before this one
    // cleared the target and a drop there would merge nothing.
    QTest::mouseMove(port, target);
    QTest::mouseRelease(port, Qt::LeftButton, {}, target);
    EXPECT_EQ(ghost_text(c.w), "") << "the ghost ends with the drop";

    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // Merges are recorded by row key, from each source to its target, and not by row id. Ids
    // change when the table is rebuilt, so a record kept by id would be lost at the rebuild that
    // shows the merge.
    EXPECT_EQ(c->st._local.merge_targets(),
              (manager::MergeTargets{{"Brass lamp", "Amber bowl"}, {"Cobalt jug", "Amber bowl"}}));
    QTreeWidgetItem* merged = tree->topLevelItem(0);
    EXPECT_EQ(merged->text(1), "Amber bowl");
    EXPECT_EQ(merged->text(4), "3 photos");
    EXPECT_TRUE(merged->isSelected());
    EXPECT_EQ(merged->background(1).color(), QColor("#D6E4F5")) << "a combined row looks grouped";
    EXPECT_EQ(tree->topLevelItem(1)->background(1).color(), QColor("#DDE0E4")) << "the others keep their stripes";
    // The id is read from the tree after the merge; iids[0] dates from before it and may no longer
    // name this row.
    const QString root_iid = merged->data(0, Qt::UserRole).toString();
    const Record row = c->st._local_row[to_std(root_iid)];
    EXPECT_TRUE(QString::fromStdString(row["images"][0].get<std::string>()).endsWith("Amber bowl.jpg"))
        << "the target's photo stays first";

    // Dropped onto one of the dragged rows: nothing happens.
    c->local().select_iids(c->local().all_iids());
    // Both rows are selected, so the row under the pointer at the drop is itself being dragged.
    // The ghost therefore keeps its general text instead of naming a target, and the release
    // leaves the two rows as they are.
    QTest::mousePress(port, Qt::LeftButton, {}, centre_of(tree, 0));
    QTest::mouseMove(port, centre_of(tree, 1));
    EXPECT_EQ(ghost_text(c.w), "Drag 2 selected rows onto a row to merge, or into bucket to add");
    QTest::mouseRelease(port, Qt::LeftButton, {}, centre_of(tree, 1));
    EXPECT_EQ(tree->topLevelItemCount(), 2);

    // Rows dropped onto the bucket are added and selected there.
    BoxAnswerer boxes;
    c->local().select_iids(c->local().all_iids());
    QWidget* bucket = c->bucket().tree_draft->viewport();
    // During a real drag the widget that was pressed keeps receiving the mouse events, so they all
    // go to the folder tab's viewport. The bucket's centre is therefore converted, through global
    // coordinates, into a point of that viewport, and it may lie outside its rectangle.
    const QPoint over_bucket = port->mapFromGlobal(bucket->mapToGlobal(bucket->rect().center()));
    QTest::mousePress(port, Qt::LeftButton, {}, centre_of(tree, 0));
    // This short move of 9 passes the threshold and starts the drag; the next one carries it over
    // to the bucket.
    QTest::mouseMove(port, centre_of(tree, 0) + QPoint(0, 9));
    QTest::mouseMove(port, over_bucket);
    EXPECT_EQ(ghost_text(c.w), "Drop 2 rows to add to bucket");
    QTest::mouseRelease(port, Qt::LeftButton, {}, over_bucket);
    settle();
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(c->bucket().shown_keys(), (QStringList{"Amber bowl", "Delft tile"}));
    EXPECT_EQ(c->bucket().selected_keys(), (QStringList{"Amber bowl", "Delft tile"}));
    const manager::ItemView added = c->st._draft_items.find("Amber bowl");
    ASSERT_TRUE(added);
    EXPECT_EQ((*added)["images"].size(), 3u) << "the merged row brings all its photos";
    EXPECT_EQ(tree->topLevelItemCount(), 2) << "the folder tab keeps its rows";

    // "Undo grouping" on the combined row brings the three rows back, selected.
    c->local().select_iids({root_iid});
    // The id read after the merge still names the combined row, because adding to the bucket left
    // the folder tab alone. Undoing gives 4 rows again, with the target and its two former sources
    // selected.
    c->local()._undo_selected_grouping();
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    EXPECT_EQ(c->local().selected_iids().size(), 3u);
    EXPECT_TRUE(c->st._local.merge_targets().isEmpty());
}

TEST(LocalTabGui, CombineButtonAndItsMessages) {
    test::TempSettings settings;
    PreviewPhotos photos;
    for (const char* n : {"Amber bowl.jpg", "Brass lamp.jpg", "Cobalt jug.jpg"}) photos.add(n);
    PreviewWindow c("single");
    c->local()._load_start_folder_into_local(photos.dir.path());
    const QStringList iids = c->local().all_iids();
    // boxes.seen grows through the whole test, so each step first asserts the new total and then
    // reads the newest entry. A box that came up unasked would shift the count and fail at the
    // next step.
    BoxAnswerer boxes;
    c->local().select_iids({iids[1]});
    c->local()._combine_selected_photos();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, "Select two or more photo rows that show the same item, then click Combine photos.");
    c->local()._undo_selected_grouping();
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[1].title, "Undo grouping");

    boxes.answer = QMessageBox::Cancel;
    // The rows are passed bottom first on purpose: the title must come from the row highest in the
    // table, not from the one that was selected first.
    c->local().select_iids({iids[2], iids[0]});
    c->local()._combine_selected_photos();
    ASSERT_EQ(boxes.seen.size(), 3u);
    EXPECT_EQ(boxes.seen[2].text,
              "Combine 2 rows into one item?\n\nThe first row supplies the title: Amber bowl.\n"
              "Your original photo files will not change.")
        << "the topmost selected row names the item";
    EXPECT_EQ(c->local().tree_local->topLevelItemCount(), 3) << "cancelled";
    boxes.answer = QMessageBox::Ok;
    // Nothing is selected again before this call, so it also shows that a cancelled question
    // leaves the selection as it was.
    c->local()._combine_selected_photos();
    ASSERT_EQ(boxes.seen.size(), 4u);
    EXPECT_EQ(c->local().tree_local->topLevelItemCount(), 2);
    EXPECT_EQ(c->local().tree_local->topLevelItem(0)->text(1), "Amber bowl");

    // Adding the same photos again changes nothing; "Add all" on an empty tab says so.
    c->local()._append_local_files({photos.dir.path() + "/Amber bowl.jpg", photos.dir.path() + "/notes.txt"});
    // Neither path is added: "Amber bowl.jpg" is in the list already, and "notes.txt" does not
    // have a picture's name. The count stays at the three files loaded at the start.
    EXPECT_EQ(c->st._local.files().size(), 3u);
    c->local()._clear_local();
    c->local()._add_all_local();
    ASSERT_EQ(boxes.seen.size(), 5u);
    EXPECT_EQ(boxes.seen[4].text, "No rows to add.");
}

// "Combine photos" combines the photos of the rows chosen at the press,
// also when the table is rebuilt while its question is up (every row then
// has a new id); chosen rows whose photos left the list meanwhile are
// named, and with fewer than two left nothing is combined.
TEST(LocalTabGui, CombineActsOnThePhotosChosenAtThePress) {
    struct Case {
        const char* name;
        QList<int> chosen;     // rows selected at the press
        QList<int> removed;    // rows whose photos leave while the question is up
        QStringList rows;      // the table afterwards
        int first_photos;      // photos of the first row afterwards
        QString told;          // the box after the question, if any
    };
    // In the second case rows 0, 1 and 2 are chosen and row 2 leaves, so two remain and are
    // combined into one row with 2 photos. In the third, rows 0 and 2 are chosen and row 0 leaves;
    // one chosen row is too few, so Brass lamp and Cobalt jug stay apart with 1 photo each.
    const Case cases[] = {
        {"the table rebuilt", {0, 2}, {}, {"Amber bowl", "Brass lamp"}, 2, ""},
        {"one of three chosen rows left", {0, 1, 2}, {2}, {"Amber bowl"}, 2,
         "Combining was not applied to \"Cobalt jug\": its photos left the list meanwhile."},
        {"one of two chosen rows left", {0, 2}, {0}, {"Brass lamp", "Cobalt jug"}, 1,
         "Combining was not applied to \"Amber bowl\": its photos left the list meanwhile. Nothing was combined."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        test::TempSettings settings;
        PreviewPhotos photos;
        for (const char* n : {"Amber bowl.jpg", "Brass lamp.jpg", "Cobalt jug.jpg"}) photos.add(n);
        PreviewWindow c("single");
        c->local()._load_start_folder_into_local(photos.dir.path());
        const QStringList iids = c->local().all_iids();
        ASSERT_EQ(iids.size(), 3);
        QStringList chosen;
        for (int i : k.chosen) chosen << iids[i];
        c->local().select_iids(chosen);
        BoxAnswerer boxes;
        boxes.answer = QMessageBox::Ok;
        // Set up before the combine call, because that call waits inside its question box and this
        // has to run while the box is up. It uses the ids taken before the press, which are still
        // valid at that moment.
        const test::OnBoxShown meanwhile([&] {
            QStringList leaving;
            for (int i : k.removed) leaving << iids[i];
            // With no row to remove, the table is still rebuilt, so the ids chosen at the press go
            // stale. Combining by those ids would fail here; combining by the photos behind them
            // works.
            if (leaving.isEmpty()) c->local()._rebuild_local_groups();
            else c->local()._remove_iids_from_local(leaving);
        });
        c->local()._combine_selected_photos();
        settle();
        QStringList rows;
        for (int i = 0; i < c->local().tree_local->topLevelItemCount(); ++i)
            rows << c->local().tree_local->topLevelItem(i)->text(1);
        EXPECT_EQ(rows, k.rows);
        EXPECT_EQ(static_cast<int>(c->st._local_row[to_std(c->local().all_iids()[0])]["images"].size()), k.first_photos);
        // The question itself is always the first box. A second one is expected just for the cases
        // in which a chosen row left meanwhile.
        ASSERT_EQ(boxes.seen.size(), k.told.isEmpty() ? 1u : 2u);
        if (!k.told.isEmpty()) EXPECT_EQ(boxes.seen[1], BoxAnswerer::Seen(QString("Combine photos"), k.told));
    }
}

TEST(LocalTabGui, RowMenuOffersWhatTheRowAllows) {
    test::TempSettings settings;
    PreviewPhotos photos;
    for (const char* n : {"Amber bowl.jpg", "Brass lamp.jpg"}) photos.add(n);
    PreviewWindow c("single");
    c->nb->setCurrentIndex(1);
    c->local()._load_start_folder_into_local(photos.dir.path());
    QTreeWidget* tree = c->local().tree_local;
    const QStringList iids = c->local().all_iids();
    // Merges the second row into the first without the question that the button asks, so the menu
    // can be read for a combined row at once.
    ASSERT_TRUE(c->local()._merge_local_rows_bulk({iids[1]}, iids[0]));

    // Reads the menu as it comes up and closes it.
    auto menu_texts = [&](int row) {
        QStringList texts;
        // The timer is armed before the right click because the menu holds that call until it
        // closes. The callback reads the entries and closes the menu, which lets the call return.
        // It writes to a local list by reference, so it has to fire before menu_texts() ends. If
        // no menu is up by then, the list stays empty.
        QTimer::singleShot(50, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions())
                    if (!a->isSeparator()) texts << a->text();
                menu->close();
            }
        });
        c->local()._on_local_right_click(centre_of(tree, row));
        return texts;
    };
    EXPECT_EQ(menu_texts(0), (QStringList{"Open file location", "Extract images...", "Add to bucket"}));
    // Extraction goes by the combined row's key and splits it in two again. The second row, now a
    // single photo, must then be offered a menu without "Extract images...".
    c->local()._extract_local_merged_images(c->st._local_row[to_std(c->local().all_iids()[0])]["key"].get<std::string>().c_str());
    EXPECT_EQ(menu_texts(1), (QStringList{"Open file location", "Add to bucket"}));
}

// ---- the preview ---------------------------------------------------------------------------------------

TEST(PreviewGui, DraggingTheThirdThumbnailOntoTheFirstReordersIt) {
    test::TempSettings settings;
    PreviewPhotos photos;
    const QStringList files{photos.add("one.jpg", Qt::red), photos.add("two.jpg", Qt::green),
                            photos.add("three.jpg", Qt::blue)};
    PreviewWindow c("single");
    fill_bucket(c.w, {item_with_photos("K1", files)});
    ASSERT_EQ(c->st._preview_key, "K1");
    ASSERT_EQ(c->st._preview_thumb_widgets.size(), 3);
    // Thumbnails fill in once decoded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->st._preview_thumb_refs.size() == 3; }, 20000));

    // Looks the widget up by position at each call, because the strip can be rebuilt between steps
    // and a pointer kept from earlier may then be out of date.
    auto thumb = [&](int i) { return c->st._preview_thumb_widgets[i].data(); };
    // The strip is scrolled into view and given time to settle before positions are computed; the
    // points below come from the widgets' places on screen.
    c->_right_canvas->ensureWidgetVisible(thumb(0));
    settle();
    QWidget* third = thumb(2);
    const QPoint from = third->rect().center();
    // The first thumbnail's centre in the third one's coordinates, since the pressed widget
    // receives the whole drag. The point lies outside the third thumbnail's own rectangle.
    const QPoint onto = third->mapFromGlobal(thumb(0)->mapToGlobal(thumb(0)->rect().center()));

    // A 7-pixel move shows the pressed picture and moves nothing.
    QTest::mousePress(third, Qt::LeftButton, {}, from);
    QTest::mouseMove(third, from + QPoint(3, 4));
    QTest::mouseRelease(third, Qt::LeftButton, {}, from + QPoint(3, 4));
    settle();
    EXPECT_EQ(c->st._preview_idx, 2);
    EXPECT_EQ(manager::item_photos(*c->st._draft_items[0]), files);

    // Fetched again because the click before it selected another picture, which may have replaced
    // the thumbnails.
    third = thumb(2);
    QTest::mousePress(third, Qt::LeftButton, {}, from);
    QTest::mouseMove(third, from - QPoint(10, 0));
    QTest::mouseMove(third, onto);
    // The ghost counts photos from 1 for the seller, while the target index on the next line
    // counts from 0.
    EXPECT_EQ(ghost_text(c.w, true), "Move photo 3");
    EXPECT_EQ(c->st._preview_drag_target_idx, 0);
    QTest::mouseRelease(third, Qt::LeftButton, {}, onto);
    settle();
    // The photo is inserted at the target's place and the others move up: one, two, three becomes
    // three, one, two. Swapping the two ends would give three, two, one and fail here.
    EXPECT_EQ(manager::item_photos(*c->st._draft_items[0]), (QStringList{files[2], files[0], files[1]}));
    EXPECT_EQ(c->st._preview_idx, 0) << "the moved photo is shown";
    EXPECT_EQ(ghost_text(c.w, true), "");
    EXPECT_TRUE(thumb(0)->styleSheet().contains("#1B6F88")) << "and its thumbnail is highlighted";
    test::shoot(c.w, "preview_reordered");
}

TEST(PreviewGui, StripShowsUpTo24PicturesAndTheButtonsEditPhotos) {
    test::TempSettings settings;
    PreviewPhotos photos;
    QStringList files;
    for (int i = 0; i < 26; ++i) files << photos.add(QStringLiteral("p%1.jpg").arg(i, 2, 10, QChar('0')), Qt::gray, {40, 30});
    PreviewWindow c("listings");
    fill_bucket(c.w, {item_with_photos("Many", files)});
    // The limit of 24 applies to the thumbnails alone. All 26 pictures remain entries of the
    // preview, so the last two can still belong to the item without having a thumbnail.
    EXPECT_EQ(c->st._preview_thumb_widgets.size(), 24);
    EXPECT_EQ(c->preview().shown_entries().size(), 26u);

    // A refresh that changed nothing rebuilds nothing.
    const int renders = c->preview().render_count();
    c->bucket()._refresh_draft_tree();
    EXPECT_EQ(c->preview().render_count(), renders);

    // The sixteenth picture can be shown and removed.
    c->preview()._select_preview_index(15);
    c->preview()._remove_current_image_from_item(c->st._draft_items[0]);
    EXPECT_EQ(manager::item_photos(*c->st._draft_items[0]).size(), 25);
    EXPECT_FALSE(manager::item_photos(*c->st._draft_items[0]).contains(files[15]));
    // The index stays at 15 while the list closes up, so the picture now shown is the one that
    // followed, p16.jpg. Removing does not jump back to the first picture.
    EXPECT_EQ(c->st._preview_idx, 15);
    EXPECT_TRUE(QFile::exists(files[15])) << "the file on disk stays";

    // No photos, no item.
    fill_bucket(c.w, {item_with_photos("Empty", {})});
    EXPECT_EQ(c->preview().lbl_big->text(), "No images yet");
    // An item without photos and a bucket without items are told apart: the first says that there
    // are no images, the second asks for an item.
    fill_bucket(c.w, {});
    EXPECT_EQ(c->preview().lbl_big->text(), "Pick an item");
    EXPECT_TRUE(c->st._preview_thumb_widgets.isEmpty());
}

TEST(PreviewGui, OpensOnlyPictureFilesAndWebAddresses) {
    test::TempSettings settings;
    PreviewPhotos photos;
    const QString jpg = photos.add("one.jpg");
    // Set up before anything is opened, so that the addresses handed out for opening are collected
    // in urls.urls instead of starting a program.
    test::UrlCatcher urls;
    PreviewWindow c("single");
    fill_bucket(c.w, {item_with_photos("K", {jpg, photos.dir.path() + "/run.sh"})});
    c->preview()._open_preview_image_external();
    c->preview()._open_image_external(photos.dir.path() + "/run.sh");
    c->preview()._open_image_external(photos.dir.path());
    // Three requests, one address: the current picture goes through, while the script and the
    // folder are turned down, also when asked for by path.
    ASSERT_EQ(urls.urls.size(), 1u);
    EXPECT_EQ(urls.urls[0], QUrl::fromLocalFile(jpg));
}

// ---- the preview card ------------------------------------------------------------------------------------

TEST(PreviewCardGui, EmptyBucketPerLayout) {
    test::TempSettings settings;
    {
        // Each layout gets its own block so that its window is destroyed before the next one is
        // built. The card reference belongs to that window and must not outlive the block.
        PreviewWindow s("single");
        PreviewCard& card = s->card();
        EXPECT_EQ(card._preview_header_lbl->text(), "SELECTED ITEM");
        EXPECT_EQ(card._preview_title_lbl->text(), "Pick an item to review");
        EXPECT_EQ(card._preview_specifics_value_lbl->text(), "Open editor");
        EXPECT_EQ(card._preview_desc_value_lbl->text(), "Pick an item to describe");
        EXPECT_EQ(card.chip_labels(), (QStringList{"Missing category", "No listing settings", "No desc"}));
        for (QPushButton* b : {card._preview_category_btn, card._preview_settings_btn, card._preview_specifics_btn,
                               card._btn_describe, card._preview_analyze_btn})
            EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
        EXPECT_TRUE(card._preview_profile_btn->isHidden());
        EXPECT_TRUE(card._preview_preset_body->isHidden()) << "the preset box starts collapsed in Single items";
        test::shoot(s.w, "layout_single");
    }
    {
        PreviewWindow v("varistack");
        PreviewCard& card = v->card();
        EXPECT_EQ(card._preview_header_lbl->text(), "REVIEW & PREVIEW");
        EXPECT_EQ(card._preview_title_lbl->text(), "Select a listing to review");
        EXPECT_EQ(card._preview_desc_value_lbl->text(), "Pick a row to describe");
        EXPECT_EQ(card.chip_labels().last(), "Ready to review");
        // isVisibleTo() asks whether the button would show if the info card did, so the answer
        // does not depend on whether the card itself is on screen at the moment.
        EXPECT_TRUE(card._preview_profile_btn->isVisibleTo(card._preview_info_card));
        EXPECT_FALSE(card._preview_preset_body->isHidden());
        test::shoot(v.w, "layout_variations");
    }
    PreviewWindow c("listings");
    EXPECT_EQ(c->card()._preview_header_lbl->text(), "SELECTED LISTING");
    test::shoot(c.w, "layout_collections");
}

// The seller's road in each layout: a folder opened in the tab, its groups
// into the bucket, the preview showing the selected item's photos.
TEST(PreviewCardGui, FolderToBucketToPreviewPerLayout) {
    test::TempSettings settings;
    settings.write_config({{"title_coding_enabled", true}});
    PreviewPhotos photos;
    // Five photos make two groups, one of 3 and one of 2. The trailing letter groups them after a
    // count as well, as in "850x2a".
    photos.add("Blue vase 1295.jpg", QColor("#3C6E8F"));
    photos.add("Blue vase 1295a.jpg", QColor("#5C8EAF"));
    photos.add("Blue vase 1295b.jpg", QColor("#7CAECF"));
    photos.add("Red bowl 850x2.jpg", QColor("#A0422F"));
    photos.add("Red bowl 850x2a.jpg", QColor("#C0624F"));
    for (const char* mode : {"varistack", "listings", "single"}) {
        SCOPED_TRACE(mode);
        PreviewWindow win(mode);
        win->st._profile_apply_warned = true;  // no profile here: its warning is not the subject
        // Replaces the low sash that PreviewWindow sets, giving the bucket panel the larger share,
        // 520 against 480, for the check of its buttons at the end of the loop.
        win->_paned_vertical->setSizes({480, 520});
        emit win->_paned_vertical->splitterMoved(480, 1);
        win->nb->setCurrentIndex(1);
        win->local()._load_start_folder_into_local(photos.dir.path());
        ASSERT_EQ(win->local().tree_local->topLevelItemCount(), 2);
        win->local()._add_all_local();
        ASSERT_EQ(win->bucket().shown_keys().size(), 2);
        win->bucket().select_row(win->bucket().shown_keys().first());
        win->preview()._refresh_preview();
        const manager::ItemView shown = win->card()._active_preview_item();
        ASSERT_TRUE(shown);
        EXPECT_EQ(win->preview().shown_entries().size(), (*shown)["images"].size());
        EXPECT_EQ(win->card()._preview_title_lbl->text(), text_at(*shown, "clean_title"));
        // Two is the photo count of the smaller group, so the wait can end whichever group the
        // first bucket row holds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return win->st._preview_thumb_refs.size() >= 2; }, 20000));
        win->_right_canvas->ensureWidgetVisible(win->preview().thumb_strip);
        settle();
        test::shoot(win.w, (std::string("road_") + mode).c_str());
        // On a laptop screen the bucket panel's buttons keep their full height.
        for (QPushButton* b : win->_paned_vertical->widget(1)->findChildren<QPushButton*>())
            if (b->isVisible()) EXPECT_GE(b->height(), b->minimumSizeHint().height()) << b->text().toStdString();
    }
}

TEST(PreviewCardGui, ClickOnTheTitleRenames) {
    test::TempSettings settings;
    PreviewWindow c("listings");
    fill_bucket(c.w, {Record{{"key", "k1"}, {"clean_title", "Old  name"}}});
    // The stored title has two spaces and the card shows one: runs of spaces are collapsed for
    // display, and the rename below compares titles in the same way.
    EXPECT_EQ(c->card()._preview_title_lbl->text(), "Old name");
    EXPECT_EQ(c->card().chip_labels().last(), "No desc");
    EXPECT_TRUE(c->card()._btn_describe->isEnabled());

    // Arms the reply before the dialog exists, so it must be called ahead of the action that opens
    // it. The text is captured by value because the reply runs after this helper has returned.
    auto answer = [](const QString& text) {
        test::answer_modal([text](QWidget* dialog) {
            dialog->findChild<QLineEdit*>()->setText(text);
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == "Save") b->click();
        });
    };
    answer("  Old   name ");
    c->card()._rename_preview_item();
    // "  Old   name " and the stored "Old  name" both come down to "Old name", so saving counts as
    // no change and the title is not locked. A real change, as below, sets the lock.
    EXPECT_FALSE(c->st._draft_items[0]->contains("_title_locked")) << "the same title with other spacing";
    answer("New name");
    QTest::mouseClick(c->card()._preview_title_lbl, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (*c->st._draft_items[0])["clean_title"] == "New name"; }, 20000));
    EXPECT_EQ((*c->st._draft_items[0])["_title_locked"], true);
    EXPECT_EQ(c->card()._preview_title_lbl->text(), "New name");
}

// ---- the builder and bucket panels ------------------------------------------------------------------------

TEST(PanelsGui, SingleItemsProfilePresetGroup) {
    test::TempSettings settings;
    PreviewWindow s("single");
    settle(50);
    BuilderPanel& panel = s->builder();
    QAbstractButton* toggle = s->st._single_controls_toggle_btn;
    ASSERT_NE(toggle, nullptr);
    // Captioned apart from the card's own preset box, which shows the item's profile.
    EXPECT_EQ(toggle->text(), QString::fromUtf8("▸ Profile for new items"));
    EXPECT_EQ(s->card()._preview_preset_toggle_btn->text(), QString::fromUtf8("▸ This item's profile preset"));
    for (const auto& row : s->st._single_controls_frames) EXPECT_TRUE(row->isHidden());
    toggle->click();
    EXPECT_EQ(toggle->text(), QString::fromUtf8("▾ Profile for new items"));
    for (const auto& row : s->st._single_controls_frames) EXPECT_FALSE(row->isHidden());
    toggle->click();
    EXPECT_TRUE(s->st._single_controls_collapsed);
    EXPECT_EQ(panel.draft_title_entry, nullptr) << "Single items has a note, no draft title";
    EXPECT_EQ(panel.lbl_main, nullptr);
}

TEST(PanelsGui, EmptiedDraftTitleComesBack) {
    test::TempSettings settings;
    PreviewWindow v("varistack");
    fill_bucket(v.w, {Record{{"key", "m"}, {"clean_title", "Main  vase"}}});
    v->st._draft_main_key = "m";
    QLineEdit* entry = v->builder().draft_title_entry;
    entry->setFocus();
    // Typed as key presses because Qt sends textEdited for a user's typing but not for setText(),
    // and this step is about a title the seller entered.
    QTest::keyClicks(entry, "x");
    EXPECT_TRUE(v->st._draft_title_user_set);
    EXPECT_EQ(v->st.draft_title.get(), "x");
    entry->clear();
    v->st.draft_title.set("  ");
    // A title of spaces counts as empty. The seller's claim on the title is then dropped and the
    // main item's title returns with its double space collapsed, "Main  vase" becoming "Main
    // vase". With no main item, as further down, the flag is dropped too and the field stays
    // empty.
    v->builder()._maybe_restore_auto_title();
    EXPECT_FALSE(v->st._draft_title_user_set);
    EXPECT_EQ(entry->text(), "Main vase");
    v->st._draft_main_key.clear();
    v->st.draft_title.set("");
    v->st._draft_title_user_set = true;
    v->builder()._maybe_restore_auto_title();
    EXPECT_FALSE(v->st._draft_title_user_set);
    EXPECT_EQ(entry->text(), "");
}

TEST(PanelsGui, CategoryFilterAndSelectAll) {
    test::TempSettings settings;
    PreviewWindow s("single");
    // Two items have categories that differ in id and in capitals, and the third has none.
    // Filtering on "Vases" must take in "vases" as well, so the comparison goes by the name
    // without regard to case and not by the id.
    fill_bucket(s.w, {Record{{"key", "1"}, {"clean_title", "A"}, {"category_id", "11"}, {"category_display", "Vases"}},
                      Record{{"key", "2"}, {"clean_title", "B"}, {"category_id", "12"}, {"category_display", "vases"}},
                      Record{{"key", "3"}, {"clean_title", "C"}}});
    BucketPanel& panel = s->bucket_panel();
    s->bucket()._sync_single_item_category_filter();
    QComboBox* combo = s->st._single_filter_combo;
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(1), "Vases");
    // Set through the variable and not through the combo box, which has to follow it.
    s->st.var_single_category_filter.set("Vases");
    EXPECT_EQ(combo->currentText(), "Vases");
    EXPECT_TRUE(s->bucket()._single_item_matches_filter(*s->st._draft_items[1]));
    EXPECT_FALSE(s->bucket()._single_item_matches_filter(*s->st._draft_items[2]));
    // The heading's count says how many of the bucket's items the filter shows.
    EXPECT_EQ(s->bucket().lbl_count->text(), "3 items");
    // Setting the filter does not recount by itself; the heading changes from "3 items" to "2 of 3
    // items" when the table is refreshed.
    s->bucket()._refresh_draft_tree();
    EXPECT_EQ(s->bucket().lbl_count->text(), "2 of 3 items");
    // The last vases gone: the filter falls back at the next sync.
    s->bucket()._replace_draft_items(manager::DraftList(), QString());
    // The chosen category has no items left, so the sync puts the filter back on "All categories".
    // Without that, the two uncategorised items added next would stay hidden and could not be
    // selected.
    s->bucket()._sync_single_item_category_filter();
    EXPECT_EQ(s->st.var_single_category_filter.get(), "All categories");

    fill_bucket(s.w, {Record{{"key", "1"}, {"clean_title", "A"}}, Record{{"key", "2"}, {"clean_title", "B"}}});
    panel.chk_select_all->setChecked(true);
    EXPECT_EQ(s->bucket().selected_keys(), (QStringList{"1", "2"}));
    panel.chk_select_all->setChecked(false);
    EXPECT_EQ(s->bucket().selected_keys(), QStringList{"1"}) << "the preview selects the first row again";
}
