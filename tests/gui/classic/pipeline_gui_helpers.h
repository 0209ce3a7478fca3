#pragma once
// Answers the pipeline's message boxes and dialogs as a seller would, and
// catches addresses handed to the desktop instead of opening a browser or a
// file manager.

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <map>
#include <vector>

#include "support/url_catcher.h"

namespace qv::test {

struct ShownBox {
    QString title;
    QString text;
};

class Answerer : public QObject {
    Q_OBJECT
public:
    // answers: box title -> the button to press (by default OK, else No, else Cancel).
    explicit Answerer(std::map<QString, QMessageBox::StandardButton> answers = {})
        : m_answers(std::move(answers)) {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &Answerer::poll);
        m_timer.start();
    }

    // Called for every other visible top-level window; returns true once it
    // has dealt with it.
    std::function<bool(QWidget*)> other;
    std::vector<ShownBox> boxes;

private slots:
    void poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || m_done.contains(w)) continue;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                remember(w);
                boxes.push_back({box->windowTitle(), box->text()});
                auto it = m_answers.find(box->windowTitle());
                QAbstractButton* b = nullptr;
                if (it != m_answers.end()) b = box->button(it->second);
                if (!b) b = box->button(QMessageBox::Ok);
                if (!b) b = box->button(QMessageBox::No);
                if (!b) b = box->button(QMessageBox::Cancel);
                if (b) QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
                return;
            }
            if (other && other(w)) remember(w);
        }
    }

private:
    // A box on the stack is gone after its exec(); the next one may reuse
    // its address.
    void remember(QWidget* w) {
        m_done.insert(w);
        connect(w, &QObject::destroyed, this, [this, w] { m_done.remove(w); });
    }

    std::map<QString, QMessageBox::StandardButton> m_answers;
    QSet<QWidget*> m_done;
    QTimer m_timer;
};

}  // namespace qv::test
