#pragma once
// Message boxes answered as they appear, and pictures of windows for a look
// by eye, for widget tests.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <utility>
#include <vector>

namespace qv::test {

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

}  // namespace qv::test
