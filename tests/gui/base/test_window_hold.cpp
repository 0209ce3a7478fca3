// No window is deleted while code of its own still runs on it: a window (or
// its owner) asked to go from inside the wait of a box it shows stays until
// that wait has returned, then goes; a modal window shown without a wait of
// its own keeps nothing; a wait without a modal window holds its window
// itself.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>

#include "gui/base/window_hold.h"
#include "support/gui_helpers.h"

using qv::gui::WindowHold;

namespace {

// Runs `inside` from within the wait of the next modal window or menu that
// comes up, then lets that wait end.
void from_inside_next_wait(std::function<void()> inside) {
    auto* timer = new QTimer();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, inside] {
        QWidget* up = QApplication::activeModalWidget();
        if (!up) up = QApplication::activePopupWidget();
        if (!up) return;
        timer->stop();
        timer->deleteLater();
        inside();
        qv::test::settle(1);  // a deletion asked now would happen here, inside the wait
        if (auto* dlg = qobject_cast<QDialog*>(up)) dlg->reject();
        else up->close();
    });
    timer->start();
}

// What a window's handler does around its box: `box` runs it and waits.
struct Seen {
    bool during = false;  // the window was there while the box was up
    bool after = false;   // and when the box had returned, for the handler to go on
};

enum class Box { Message, Dialog, Menu };

void show_box(QWidget* over, Box kind) {
    switch (kind) {
        case Box::Message: {
            QMessageBox box(QMessageBox::Warning, "Site required", "Select a site first.", QMessageBox::Ok, over);
            box.exec();
            break;
        }
        case Box::Dialog: {
            QDialog dlg(over);
            dlg.exec();
            break;
        }
        case Box::Menu: {
            QMenu menu(over);
            menu.addAction("Edit");
            menu.exec(over->mapToGlobal(QPoint(10, 10)));
            break;
        }
    }
}

}  // namespace

TEST(WindowHold, AWindowAskedToGoInsideItsBoxsWaitGoesOnceTheBoxHasReturned) {
    struct Case {
        const char* what;
        Box box;
        bool owner_goes;     // else the window itself
        bool transient;      // the window has no parent but stands over its owner
    };
    const Case cases[] = {
        {"message box, window deleted", Box::Message, false, false},
        {"dialog, window deleted", Box::Dialog, false, false},
        {"menu, window deleted", Box::Menu, false, false},
        {"message box, owner deleted", Box::Message, true, false},
        {"dialog, owner deleted", Box::Dialog, true, false},
        {"message box, owner of a window standing over it deleted", Box::Message, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* owner = new QWidget();
        owner->show();
        auto* win = c.transient ? new QWidget() : new QWidget(owner, Qt::Window);
        win->setAttribute(Qt::WA_DeleteOnClose);
        win->show();
        if (c.transient) win->windowHandle()->setTransientParent(owner->windowHandle());
        QPointer<QWidget> w(win), o(owner);
        if (c.transient) QObject::connect(owner, &QObject::destroyed, win, [win] { delete win; });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win));

        Seen seen;
        from_inside_next_wait([&] {
            if (c.owner_goes) owner->deleteLater();
            else QMetaObject::invokeMethod(win, "close");  // WA_DeleteOnClose: deleted later
            qv::test::settle(1);
            seen.during = !w.isNull();
        });
        // The window's handler: the box, then more of its own work on the window.
        QTimer::singleShot(0, win, [&, win] {
            show_box(win, c.box);
            seen.after = !w.isNull();
            if (seen.after) win->setWindowTitle("answered");
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 5000));
        EXPECT_TRUE(seen.during);
        EXPECT_TRUE(seen.after);
        if (c.owner_goes) EXPECT_TRUE(o.isNull());
        delete o.data();
    }
}

// A modal window that runs no wait of its own keeps nothing: its owner goes
// when asked, and the window with it.
TEST(WindowHold, AModalWindowWithoutAWaitKeepsNothing) {
    auto* owner = new QWidget();
    owner->show();
    auto* modal = new QDialog(owner);
    modal->setWindowModality(Qt::ApplicationModal);
    modal->show();
    QPointer<QWidget> o(owner), m(modal);
    owner->deleteLater();
    EXPECT_TRUE(QTest::qWaitFor([&] { return o.isNull(); }, 5000));
    EXPECT_TRUE(m.isNull());
}

// Inner and outer boxes: the owner asked to go inside the inner one stays
// until the outer wait has returned too.
TEST(WindowHold, AWindowStaysUntilTheOutermostOfItsWaitsHasReturned) {
    auto* owner = new QWidget();
    owner->show();
    QPointer<QWidget> o(owner);
    bool after_inner = false, after_outer = false;
    QTimer::singleShot(0, owner, [&] {
        from_inside_next_wait([&] {
            from_inside_next_wait([&] { o->deleteLater(); });
            show_box(o, Box::Message);  // the inner box, from inside the outer one's wait
            after_inner = !o.isNull();
        });
        show_box(o, Box::Dialog);
        after_outer = !o.isNull();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return o.isNull(); }, 5000));
    EXPECT_TRUE(after_inner);
    EXPECT_TRUE(after_outer);
}

// A wait without a modal window (events let through while a result comes):
// the window holds itself, and goes after when asked to go meanwhile.
TEST(WindowHold, AHeldWindowGoesWhenTheHoldEnds) {
    auto* win = new QWidget();
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->show();
    QPointer<QWidget> w(win);
    bool there_at_end = false;
    QTimer::singleShot(0, win, [&, win] {
        const WindowHold hold(win);
        QTimer::singleShot(0, [win] { win->close(); });
        QTest::qWait(20);  // the wait, letting events through
        there_at_end = !w.isNull();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 5000));
    EXPECT_TRUE(there_at_end);
}

// As the listings manager waits for an editor it hands a profile to: a loop
// that ends when the window is gone ends once the box it was closed under
// has returned (its deletion, asked twice over, is not lost).
TEST(WindowHold, AWaitForAWindowClosedUnderItsBoxEnds) {
    auto* win = new QDialog();
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->setWindowModality(Qt::ApplicationModal);
    win->show();
    QPointer<QWidget> w(win);
    QEventLoop waiting;
    QObject::connect(win, &QObject::destroyed, &waiting, &QEventLoop::quit);
    QTimer give_up;
    give_up.setSingleShot(true);
    QObject::connect(&give_up, &QTimer::timeout, &waiting, &QEventLoop::quit);
    QTimer::singleShot(0, win, [win] {
        from_inside_next_wait([win] { win->close(); });
        show_box(win, Box::Message);
    });
    give_up.start(5000);
    waiting.exec();
    EXPECT_TRUE(w.isNull());
    delete w.data();
}
