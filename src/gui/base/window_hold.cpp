#include "gui/base/window_hold.h"

#include <QApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <list>
#include <unordered_map>

namespace qv::gui {

namespace {

using Chain = QList<QPointer<QObject>>;

Chain owners_from(QObject* o) {
    Chain chain;
    for (; o; o = o->parent()) chain << o;
    return chain;
}

// How deep in waits the user-interface thread is now: each box or dialog
// waiting for its answer is one level.
int wait_level() { return QThread::currentThread()->loopLevel(); }

// A window that runs a wait of its own: a modal window or a menu up over it.
bool holds_its_owners(const QWidget* w) {
    return w->isWindow() && w->parent() && (w->isModal() || w->windowType() == Qt::Popup);
}

class Keeper : public QObject {
public:
    explicit Keeper(QObject* app) : QObject(app) {
        m_sweep.setSingleShot(true);
        connect(&m_sweep, &QTimer::timeout, this, [this] { sweep(); });
    }

    void hold(const Chain& chain) {
        for (const QPointer<QObject>& o : chain) {
            if (!o) continue;
            Entry& e = m_held[o.data()];
            if (e.holds++ == 0) {
                QObject* raw = o.data();
                e.gone = connect(raw, &QObject::destroyed, this, [this, raw] { m_held.erase(raw); });
            }
        }
    }

    void release(const Chain& chain) {
        for (const QPointer<QObject>& o : chain) {
            if (!o) continue;
            const auto it = m_held.find(o.data());
            if (it == m_held.end() || --it->second.holds > 0) continue;
            const bool asked = it->second.asked;
            disconnect(it->second.gone);
            m_held.erase(it);
            // Asked to go while held: it goes now that nothing of its own runs.
            if (asked) o->deleteLater();
        }
    }

    bool asked(QObject* o) const {
        const auto it = m_held.find(o);
        return it != m_held.end() && it->second.asked;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
            case QEvent::DeferredDelete: {
                const auto it = m_held.find(o);
                if (it == m_held.end()) return false;
                it->second.asked = true;
                return true;
            }
            case QEvent::Show:
                if (o->isWidgetType() && holds_its_owners(static_cast<QWidget*>(o)))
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
    struct Entry {
        int holds = 0;
        bool asked = false;
        QMetaObject::Connection gone;
    };
    std::unordered_map<QObject*, Entry> m_held;

    // A box up over its owners. They stay until it is hidden or gone and the
    // wait it was shown for has returned: the wait level is back at the one
    // it was shown at (its own loop, if it ran one, has ended).
    struct Box {
        const QObject* box;  // compared, never followed
        Chain owners;
        int level;
        bool up;
        QMetaObject::Connection gone;
    };
    std::list<Box> m_boxes;
    QTimer m_sweep;
    int m_polls = 0;

    void shown(QWidget* w) {
        for (const Box& b : m_boxes)
            if (b.box == w && b.up) return;
        Box b{w, owners_from(w->parent()), wait_level(), true, {}};
        b.gone = connect(w, &QObject::destroyed, this, [this, w] { ended(w); });
        hold(b.owners);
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

    void sweep() {
        const int level = wait_level();
        bool waiting = false;
        for (auto it = m_boxes.begin(); it != m_boxes.end();) {
            if (it->up || level > it->level) {
                waiting = waiting || !it->up;
                ++it;
                continue;
            }
            disconnect(it->gone);
            const Chain owners = it->owners;
            it = m_boxes.erase(it);
            release(owners);
        }
        // A box closed inside its own wait: its owners go once that wait has
        // returned, which is looked for often at first, then now and then.
        if (!waiting) m_polls = 0;
        else if (!m_sweep.isActive()) m_sweep.start(m_polls++ < 20 ? 5 : 100);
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

WindowHold::WindowHold(QObject* window) : m_chain(owners_from(window)) {
    if (Keeper* k = keeper()) k->hold(m_chain);
}

WindowHold::~WindowHold() {
    if (Keeper* k = g_keeper.data()) k->release(m_chain);
}

bool WindowHold::going() const {
    Keeper* k = g_keeper.data();
    return k && !m_chain.isEmpty() && m_chain.front() && k->asked(m_chain.front().data());
}

}  // namespace qv::gui
