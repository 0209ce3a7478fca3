// A window of the listings manager closed while a box of its own is up: the
// listing settings editor cancelled (by a screen reader's press, or a click
// already on its way) while it asks for a site ends the editor alone; the
// manager and its unsaved bucket stay. And the editor asks for a site only
// when the seller acts, never on its own while it fills itself in.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "gui/manager/builder_panel.h"
#include "gui/manager/manage_listings_window.h"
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
    EXPECT_TRUE(editor.isNull());
    ASSERT_FALSE(c.w.isNull());
    EXPECT_EQ(w.st._draft_items.size(), 3u);
    test::settle();
    EXPECT_EQ(shown_box(), nullptr);
}
