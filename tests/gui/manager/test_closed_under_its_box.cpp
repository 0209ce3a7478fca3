// A window of the listings manager closed while a box of its own is up: the
// listing settings editor cancelled (by a screen reader's press, or a click
// already on its way) while it asks for a site ends the editor alone; the
// manager and its unsaved bucket stay. And the editor asks for a site only
// when the seller acts, never on its own while it fills itself in.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "gui/manager/builder_panel.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/preview_pane.h"
#include "manager/draft_items.h"
#include "opened_window.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"

using namespace qv;
using namespace qv::gui;
using qv::test::Opened;

namespace {

class ClosedUnderItsBox : public test::ServerTest {};

QWidget* shown_window(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

QMessageBox* shown_box() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

QPushButton* button_titled(QWidget* window, const QString& text) {
    for (auto* b : window->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Runs `step` every 10 ms from whatever wait is running then, never inside itself.
class Poll {
public:
    explicit Poll(std::function<void()> step) : m_step(std::move(step)) {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_busy) return;
            m_busy = true;
            m_step();
            m_busy = false;
        });
        m_timer.start();
    }

private:
    std::function<void()> m_step;
    QTimer m_timer;
    bool m_busy = false;
};

}  // namespace

// A new seller on an NL account, Collections, 3 photos, "Edit listing
// settings...": the editor's Site is empty, so asking for its policies
// brings "Site required"; Cancel is pressed while that box is up.
TEST_F(ClosedUnderItsBox, CancellingTheListingSettingsWhileItsSiteBoxIsUpEndsTheEditorOnly) {
    server().sign_in("seller_one");
    test::write_settings_over(settings, Record::parse(R"({"site": "NL"})"));
    QTemporaryDir folder;
    Opened c("listings", folder.path());
    ManageListingsWindow& w = *c.w;
    w.st._profile_apply_warned = true;
    w.show();
    test::settle();
    test::fill_bucket(w, {{{"key", "Foto 1"}}, {{"key", "Foto 2"}}, {{"key", "Foto 3"}}});

    QPointer<QWidget> editor;
    QStringList boxes;
    bool pressed_refresh = false, cancelled_under_box = false;
    Poll poll([&] {
        if (!pressed_refresh) {
            editor = shown_window("qvListingSettingsEditor");
            if (!editor) return;
            pressed_refresh = true;
            test::screen_reader_press(editor->findChild<QPushButton*>("qvLsRefresh"));
            return;
        }
        QMessageBox* box = shown_box();
        if (!box) return;
        boxes << box->windowTitle();
        QPointer<QMessageBox> up(box);
        if (!cancelled_under_box && editor) {
            // From inside the box's own wait, as the screen reader does it.
            test::screen_reader_press(button_titled(editor, "Cancel"));
            cancelled_under_box = QTest::qWaitFor([&] { return !editor || !editor->isVisible(); }, 5000);
        }
        if (up) up->button(QMessageBox::Ok)->click();
    });
    w.builder().btn_edit_listing_settings->click();  // waits until the editor has ended

    EXPECT_TRUE(cancelled_under_box);
    EXPECT_TRUE(boxes.contains("Site required")) << boxes.join(", ").toStdString();
    EXPECT_TRUE(editor.isNull());  // the manager's wait for it has ended
    ASSERT_FALSE(c.w.isNull());
    EXPECT_EQ(w.st._draft_items.size(), 3u);
    test::settle();
    EXPECT_EQ(shown_box(), nullptr);
}

// The manager is deleted (its owner closing it) while the seller chooses a
// draft file: it stays until the file dialog has returned, and may go while
// the file is read; the dialog is gone by then, never deleted twice.
TEST_F(ClosedUnderItsBox, AManagerDeletedWhileADraftIsChosenGoesWhileTheFileIsRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bucket.json");
    {
        Opened c("listings");
        test::fill_bucket(*c.w, {{{"key", "Foto 1"}}, {{"key", "Foto 2"}}});
        test::BoxAnswerer boxes;
        ASSERT_TRUE(c->imports().save_draft_to(path));
    }
    auto* opener = new QWidget();
    QPointer<ManageListingsWindow> w = new ManageListingsWindow(opener, "listings");
    w->st._profile_apply_warned = true;
    w->show();
    test::settle();
    test::BoxAnswerer boxes;
    bool chosen = false;
    test::answer_modal(
        [&](QWidget* dlg) {
            auto* files = qobject_cast<QFileDialog*>(dlg);
            ASSERT_TRUE(files);
            w->deleteLater();
            test::settle(1);  // a deletion asked now would happen here, inside the dialog's wait
            files->setDirectory(dir.path());
            files->findChild<QLineEdit*>("fileNameEdit")->setText("bucket.json");
            chosen = true;
            QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
        },
        "QFileDialog");
    w->imports()._load_draft();
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 5000));
    delete opener;
}

// Many rows are put in the bucket with the progress window up, events let
// through between them: the manager asked to go meanwhile (its owner
// closing) stays until the last row is in, then goes.
TEST_F(ClosedUnderItsBox, AManagerAskedToGoWhileManyRowsGoInGoesWhenTheyAreIn) {
    auto* opener = new QWidget();
    QPointer<ManageListingsWindow> w = new ManageListingsWindow(opener, "listings");
    w->st._profile_apply_warned = true;
    w->show();
    test::settle();
    struct GoWithTheProgress : QObject {
        QPointer<QWidget> manager;
        bool asked = false;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && o->objectName() == u"qvBulkProgress" && manager && !asked) {
                asked = true;
                manager->deleteLater();
            }
            return false;
        }
    } go;
    go.manager = w.data();
    qApp->installEventFilter(&go);
    std::vector<Record> rows;
    for (int i = 1; i <= 20; ++i) rows.push_back(Record{{"key", "Foto " + std::to_string(i)}});
    size_t in_bucket = 0;
    w->bucket()._add_rows_to_draft(rows);
    if (w) in_bucket = w->st._draft_items.size();
    qApp->removeEventFilter(&go);
    EXPECT_TRUE(go.asked);
    EXPECT_EQ(in_bucket, 20u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 5000));
    delete opener;
}

// Pictures chosen for an item while the manager is asked to go (its owner
// closing): the window shows its banner, letting events through, and puts
// the pictures in; it goes only after.
TEST_F(ClosedUnderItsBox, AManagerAskedToGoWhilePicturesAreChosenGoesAfterTheyAreIn) {
    QTemporaryDir dir;
    QStringList files;
    for (const char* name : {"a.jpg", "b.jpg"}) {
        QImage(8, 8, QImage::Format_RGB32).save(dir.filePath(name));
        files << dir.filePath(name);
    }
    auto* opener = new QWidget();
    QPointer<ManageListingsWindow> w = new ManageListingsWindow(opener, "listings");
    w->st._profile_apply_warned = true;
    w->show();
    test::settle();
    test::fill_bucket(*w, {{{"key", "Foto 1"}}});
    const manager::ItemView item = w->st._draft_items.find("Foto 1");
    test::answer_modal(
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_TRUE(dialog);
            dialog->setDirectory(dir.path());
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText("\"a.jpg\" \"b.jpg\"");
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
            // Asked as the dialog's wait ends: it comes due while the banner lets events through.
            w->deleteLater();
        },
        "QFileDialog");
    w->preview()._add_images_to_item(item);
    EXPECT_EQ(manager::item_photos(*item).size(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 5000));
    delete opener;
}
