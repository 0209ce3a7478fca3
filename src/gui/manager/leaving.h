#pragma once
// The one question every way out of the program or of a listings manager asks
// before a bucket goes that was not saved: the manager's own close, the start
// window's close (every manager is one of its windows), "Go!" of a Classic
// batch (which ends the start window), a quit request and the desktop session
// ending (which close the windows).

class QWidget;

namespace qv::gui {

// Whether a listings manager that ends with `going` (the window itself or one
// of the windows it holds) holds a bucket that differs from what was last
// saved or loaded.
bool holds_unsaved_bucket(const QWidget* going);

// Each of those managers asks the "Unsaved bucket" question ("Save draft…",
// "Discard", "Cancel"), one after the other, in front of the seller. True when
// every such bucket was saved or let go: the managers then end without asking
// again. False at the first "Cancel" (or a save dialog cancelled): the way out
// stops there and every window stays open.
bool ask_before_leaving(QWidget* going);

}  // namespace qv::gui
