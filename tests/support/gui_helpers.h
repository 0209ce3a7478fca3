#pragma once
// Helpers for widget tests: letting queued work and deferred deletes run, and
// answering a modal dialog from inside the event loop it spins.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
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
