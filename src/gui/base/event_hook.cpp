/*
 * Wraps a callback in an event filter that is a child of the watched object, so Qt deletes it
 * along with that object; deleting the returned hook earlier ends the watching.
 */
#include "gui/base/event_hook.h"

namespace qv::gui {

namespace {

class EventHook : public QObject {
public:
    EventHook(QObject* watched, std::function<bool(QEvent*)> fn) : QObject(watched), m_fn(std::move(fn)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return watched == parent() && m_fn(event);
    }

private:
    std::function<bool(QEvent*)> m_fn;
};

}  // namespace

QObject* on_events(QObject* watched, std::function<bool(QEvent*)> fn) {
    return new EventHook(watched, std::move(fn));
}

}  // namespace qv::gui
