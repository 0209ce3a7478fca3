#pragma once
// A handler for the events of one object, run before the object's own
// handling: a press, a key, a focus change, a resize. The hook lives as long
// as the watched object.

#include <QEvent>
#include <QObject>
#include <functional>

namespace qv::gui {

// `fn` returns true to stop the event there.
QObject* on_events(QObject* watched, std::function<bool(QEvent*)> fn);

}  // namespace qv::gui
