#pragma once
// Helpers for widget tests: letting queued work and deferred deletes run,
// answering a modal dialog from inside the event loop it spins, closing
// message boxes as they appear, and pictures of windows for a look by eye.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

namespace qv::test {

inline void settle(int ms = 30) {
    QTest::qWait(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Runs `answer` on the next modal widget as soon as it is up.
inline void answer_modal(std::function<void(QWidget*)> answer) {
    auto* timer = new QTimer();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
}

// Closes every message box as it appears (OK, else Yes) and keeps its title and text.
class BoxCloser : public QObject {
public:
    BoxCloser() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible() || m_seen.contains(box)) continue;
                m_seen << box;
                shown.push_back({box->windowTitle(), box->text()});
                QWidget* over = box->parentWidget() ? box->parentWidget()->window() : nullptr;
                over_visible.push_back(over && over->isVisible());
                QAbstractButton* b = box->button(QMessageBox::Ok);
                if (!b) b = box->button(answer);
                if (b) QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
            }
        });
        m_timer.start();
    }
    std::vector<std::pair<QString, QString>> shown;
    std::vector<bool> over_visible;  // per box: the window it stands over was shown
    QMessageBox::StandardButton answer = QMessageBox::Yes;

private:
    QTimer m_timer;
    QList<QPointer<QMessageBox>> m_seen;
};

// Saves a picture of the window when QV_SHOTS_DIR names a folder.
inline void shoot(QWidget* w, const char* name) {
    const QString dir = qEnvironmentVariable("QV_SHOTS_DIR");
    if (dir.isEmpty() || !w) return;
    QDir().mkpath(dir);
    w->grab().save(dir + "/" + name + ".png");
}

// What a screen reader does to a check box or radio button: its toggle
// action, which ticks the box without any click.
inline void screen_reader_toggle(QAbstractButton* button) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
    if (a && a->actionInterface()) a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

// Answers message boxes as they come up, keeping what they said.
struct BoxAnswerer {
    struct Seen {
        QString title, text;
    };
    std::vector<Seen> seen;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    QTimer timer;
    BoxAnswerer() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            seen.push_back({box->windowTitle(), box->text()});
            QAbstractButton* b = box->button(answer);
            if (!b) b = box->button(QMessageBox::Ok);
            if (b) b->click();
            else box->reject();
        });
        timer.start();
    }
};

}  // namespace qv::test
