#pragma once
// Helpers for widget tests: letting queued work and deferred deletes run,
// answering a modal dialog from inside the event loop it spins, answering
// message boxes as they appear (and acting while one is up), and pictures
// of windows for a look by eye.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

namespace qv::test {

inline void settle(int ms = 30) {
    QTest::qWait(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Runs `answer` on the next modal widget as soon as it is up; with `kind`,
// on the next one of that class (a message box may come first on a busy machine).
inline void answer_modal(std::function<void(QWidget*)> answer, const char* kind = nullptr) {
    auto* timer = new QTimer();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, kind] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && (!kind || modal->inherits(kind))) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
}

// Answers the next file dialog with `path`, or cancels it for an empty path.
inline void answer_file_dialog(const QString& path) {
    answer_modal(
        [path](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            if (!files) return;
            if (path.isEmpty()) {
                QMetaObject::invokeMethod(files, "reject", Qt::DirectConnection);
                return;
            }
            files->selectFile(path);
            QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
        },
        "QFileDialog");
}

// Answers every message box as it appears, modal or not, and keeps its title
// and text: presses the button its title is given in `answer_for_title`,
// else `answer`, else the first of `fallback` the box has; a box with none of
// them is rejected. A box that closed and comes up again is answered again.
// `other` sees every other visible top-level window until it returns true
// for it (a progress window to cancel, a dialog to fill in).
class BoxAnswerer : public QObject {
public:
    struct Seen {
        QString title, text;
        bool operator==(const Seen&) const = default;
        friend void PrintTo(const Seen& s, std::ostream* os) {
            *os << '"' << s.title.toStdString() << "\": \"" << s.text.toStdString() << '"';
        }
    };

    explicit BoxAnswerer(std::map<QString, QMessageBox::StandardButton> for_title = {})
        : answer_for_title(std::move(for_title)) {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

    std::vector<Seen> seen;
    std::vector<bool> over_visible;  // per box: the window it stands over was shown
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::vector<QMessageBox::StandardButton> fallback{QMessageBox::Ok};
    // Boxes with one of these titles get their own answer instead.
    std::map<QString, QMessageBox::StandardButton> answer_for_title;
    // The next boxes, whatever their title, get these answers in turn first.
    std::deque<QMessageBox::StandardButton> answers_in_turn;
    std::function<bool(QWidget*)> other;

private:
    void poll() {
        // A box that has closed may come up again (a window that keeps its box).
        m_open.removeIf([](const QPointer<QMessageBox>& b) { return !b || !b->isVisible(); });
        QList<QPointer<QWidget>> tops;
        for (QWidget* w : QApplication::topLevelWidgets()) tops << w;
        for (const QPointer<QWidget>& w : tops) {
            if (!w || !w->isVisible()) continue;
            if (auto* box = qobject_cast<QMessageBox*>(w.data())) {
                if (!m_open.contains(box)) press(box);
            } else if (other && !m_handled.contains(w) && other(w)) {
                m_handled << w;
            }
        }
    }

    void press(QMessageBox* box) {
        m_open << box;
        seen.push_back({box->windowTitle(), box->text()});
        QWidget* over = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        over_visible.push_back(over && over->isVisible());
        const auto own = answer_for_title.find(box->windowTitle());
        QMessageBox::StandardButton chosen = own != answer_for_title.end() ? own->second : answer;
        if (!answers_in_turn.empty()) {
            chosen = answers_in_turn.front();
            answers_in_turn.pop_front();
        }
        QAbstractButton* b = box->button(chosen);
        for (QMessageBox::StandardButton f : fallback)
            if (!b) b = box->button(f);
        if (b) QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
        else QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
    }

    QTimer m_timer;
    QList<QPointer<QMessageBox>> m_open;
    QList<QPointer<QWidget>> m_handled;
};

// Runs `fn` once, when the next message box shows (before a box answerer
// gives it its answer): what happens while a question is up.
class OnBoxShown : public QObject {
public:
    explicit OnBoxShown(std::function<void()> fn) : m_fn(std::move(fn)) { qApp->installEventFilter(this); }
    ~OnBoxShown() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (m_fn && ev->type() == QEvent::Show && qobject_cast<QMessageBox*>(obj)) std::exchange(m_fn, nullptr)();
        return false;
    }

private:
    std::function<void()> m_fn;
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

// What a screen reader does to a button: its press action, which reaches the
// button also while a box of its window is up (a click already on its way
// lands the same way).
inline void screen_reader_press(QAbstractButton* button) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
    if (a && a->actionInterface()) a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// WCAG's relative luminance and contrast ratio of two colours.
inline double luminance(QRgb c) {
    const auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}
inline double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How a part of `window` reads on screen: the colour drawn there that stands
// out most against the colour most of the part shows (its own background, or
// the window's behind it). `where` is in `window`'s coordinates.
inline double drawn_contrast(QWidget* window, const QRect& where) {
    const QImage img = window->grab(where).toImage();
    QHash<QRgb, int> count;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ++count[img.pixel(x, y)];
    QRgb ground = 0;
    int most = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most) most = it.value(), ground = it.key();
    double best = 1.0;
    for (auto it = count.cbegin(); it != count.cend(); ++it) best = std::max(best, contrast(ground, it.key()));
    return best;
}

// How a label of `window` reads on screen: its drawn text's colour against the
// colour most of its area shows.
inline double drawn_contrast(QWidget* window, QLabel* label) {
    return drawn_contrast(window, QRect(label->mapTo(window, QPoint(0, 0)), label->size()));
}

}  // namespace qv::test
