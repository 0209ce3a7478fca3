#include "gui/base/window_hold.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <list>
#include <unordered_map>

namespace qv::gui {

namespace {

using Chain = QList<QPointer<QObject>>;

// The window a parentless window stands over (its transient parent): it
// belongs to that one as a child window does to its parent.
QObject* stands_over(QObject* o) {
    if (!o->isWidgetType()) return nullptr;
    const QWindow* handle = static_cast<QWidget*>(o)->windowHandle();
    const QWindow* under = handle ? handle->transientParent() : nullptr;
    if (!under) return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == under) return top;
    return nullptr;
}

// `o` and every object it belongs to.
QList<QObject*> owners_of(QObject* o) {
    QList<QObject*> chain;
    while (o && !chain.contains(o)) {
        chain << o;
        o = o->parent() ? o->parent() : stands_over(o);
    }
    return chain;
}

Chain owners_from(QObject* o) {
    Chain chain;
    for (QObject* owner : owners_of(o)) chain << owner;
    return chain;
}

// How deep in waits the user-interface thread is now: each box or dialog
// waiting for its answer is one level.
int wait_level() { return QThread::currentThread()->loopLevel(); }

// A window that may run a wait of its own: a modal window or a menu.
bool may_wait(const QWidget* w) {
    return w->isWindow() && (w->isModal() || w->windowType() == Qt::Popup);
}

class Keeper : public QObject {
public:
    explicit Keeper(QObject* app) : QObject(app) {
        // A wait that has returned shows as the loop below it going on at a
        // lower level (an event, or the loop about to sleep): the deletions
        // it kept are looked at then, and now and then besides.
        m_sweep.setSingleShot(true);
        connect(&m_sweep, &QTimer::timeout, this, [this] { sweep(); });
        if (QAbstractEventDispatcher* loops = QAbstractEventDispatcher::instance())
            connect(loops, &QAbstractEventDispatcher::aboutToBlock, this, [this] { look_soon(); });
    }

    void hold(const QList<const QObject*>& chain) {
        for (const QObject* o : chain) ++m_holds[o];
    }

    void release(const QList<const QObject*>& chain) {
        for (const QObject* o : chain) {
            const auto it = m_holds.find(o);
            if (it != m_holds.end() && --it->second == 0) m_holds.erase(it);
        }
        sweep();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        look_soon();
        switch (e->type()) {
            case QEvent::DeferredDelete:
                if (!held(o)) return false;
                // Asked to go while code of its own runs: it goes once that has returned.
                if (!asked(o)) m_asked << o;
                later();
                return true;
            case QEvent::Show:
                if (o->isWidgetType() && may_wait(static_cast<QWidget*>(o)))
                    shown(static_cast<QWidget*>(o));
                break;
            case QEvent::Hide:
                if (o->isWidgetType()) ended(o);
                break;
            default: break;
        }
        return false;
    }

private:
    // Objects held by a WindowHold, with how many holds each.
    std::unordered_map<const QObject*, int> m_holds;

    // A modal window or menu up over its owners, shown at a wait level.
    // While a wait runs above that level (the box's own, or one its
    // handlers started), its owners stay; a box hidden inside its own wait
    // keeps them until that wait has returned.
    struct Box {
        const QObject* box;  // compared, never followed
        Chain owners;
        int level;
        bool up;
        QMetaObject::Connection gone;
    };
    std::list<Box> m_boxes;

    QList<QPointer<QObject>> m_asked;  // deletions that wait

    bool asked(const QObject* o) const {
        for (const QPointer<QObject>& a : m_asked)
            if (a == o) return true;
        return false;
    }
    QTimer m_sweep;
    bool m_waiting = false;  // a deletion or the end of a box's wait is awaited
    int m_level_seen = 0;    // the wait level at the last look

    bool held(const QObject* o) const {
        if (m_holds.count(o)) return true;
        const int level = wait_level();
        for (const Box& b : m_boxes) {
            if (level <= b.level) continue;
            for (const QPointer<QObject>& owner : b.owners)
                if (owner == o) return true;
        }
        return false;
    }

    void shown(QWidget* w) {
        for (const Box& b : m_boxes)
            if (b.box == w && b.up) return;
        Chain owners = owners_from(w);
        owners.removeFirst();  // the box itself goes as it likes
        if (owners.isEmpty()) return;
        Box b{w, owners, wait_level(), true, {}};
        b.gone = connect(w, &QObject::destroyed, this, [this, w] { ended(w); });
        m_boxes.push_back(std::move(b));
    }

    void ended(const QObject* w) {
        bool any = false;
        for (Box& b : m_boxes) {
            if (b.box != w || !b.up) continue;
            b.up = false;
            any = true;
        }
        if (any) sweep();
    }

    // Deletes `o` as its own deleteLater() would have: once the code that
    // asks it now has returned to its event loop. (A second deleteLater()
    // on the same object is dropped, so a stand-in of its own is used.)
    void go_later(QObject* o) {
        auto* stand_in = new QObject();
        connect(stand_in, &QObject::destroyed, this, [this, target = QPointer<QObject>(o)] {
            if (!target) return;
            if (!held(target)) {
                delete target.data();
                return;
            }
            if (!asked(target)) m_asked << target;  // held again meanwhile: it waits again
            later();
        });
        stand_in->deleteLater();
    }

    // A wait returned since the last look: look again at once.
    void look_soon() {
        if (m_waiting && wait_level() < m_level_seen && m_sweep.remainingTime() != 0) m_sweep.start(0);
    }

    void later() {
        m_waiting = true;
        m_level_seen = wait_level();
        if (!m_sweep.isActive()) m_sweep.start(100);
    }

    void sweep() {
        const int level = wait_level();
        for (auto it = m_boxes.begin(); it != m_boxes.end();) {
            if (it->up || level > it->level) {
                ++it;
                continue;
            }
            disconnect(it->gone);
            it = m_boxes.erase(it);
        }
        m_asked.removeIf([](const QPointer<QObject>& o) { return o.isNull(); });
        const QList<QPointer<QObject>> asked = m_asked;
        for (const QPointer<QObject>& o : asked) {
            if (!o || held(o)) continue;
            m_asked.removeOne(o);
            go_later(o);
        }
        bool waiting = !m_asked.isEmpty();
        for (const Box& b : m_boxes) waiting = waiting || !b.up;
        m_waiting = false;
        if (waiting) later();
    }
};

QPointer<Keeper> g_keeper;

Keeper* keeper() {
    if (!g_keeper && QCoreApplication::instance()) {
        g_keeper = new Keeper(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(g_keeper);
    }
    return g_keeper.data();
}

}  // namespace

void hold_windows_while_busy() { keeper(); }

WindowHold::WindowHold(QObject* window) {
    for (QObject* o : owners_of(window)) m_chain << o;
    if (Keeper* k = keeper()) k->hold(m_chain);
}

WindowHold::~WindowHold() {
    if (Keeper* k = g_keeper.data()) k->release(m_chain);
}

}  // namespace qv::gui
