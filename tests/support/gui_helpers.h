#pragma once
// Helpers for widget tests: letting queued work and deferred deletes run, and
// answering a modal dialog from inside the event loop it spins.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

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

// What a screen reader does to a check box or radio button: its toggle
// action, which ticks the box without any click.
inline void screen_reader_toggle(QAbstractButton* button) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
    if (a && a->actionInterface()) a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

}  // namespace qv::test
