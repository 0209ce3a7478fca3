#pragma once
// No window is deleted while code of its own still runs on it.
//
// A window that shows a box and waits for the answer (a message box, a
// dialog run with exec(), the file, colour and text prompts, a context menu)
// runs that wait inside one of its own handlers. Were the window deleted from
// inside the wait (its Cancel pressed by a screen reader or a click already
// on its way, its owner closing, the program ending), the box would go with
// it and the handler would carry on over a window that is no more. So a
// window, and every window it belongs to, stays in being while a modal
// window or a menu shown over it is up and until that one's wait has
// returned: closing it hides it at once, and it is deleted right after.
// This holds for every window without a line of its own, once the rule is
// installed on the application (the program's start, the tests' main).
//
// A wait that shows nothing modal of its own (events let through while a
// background result is awaited or a progress bar moves) holds its window
// itself with a WindowHold.

#include <QList>

class QObject;

namespace qv::gui {

// Installs the rule on the running application; later calls do nothing.
void hold_windows_while_busy();

// Keeps `window` and every object it belongs to while the hold lasts: a
// deletion asked meanwhile (deleteLater(), a close with WA_DeleteOnClose,
// an owner's deleteLater()) happens when the last hold on it has ended.
class WindowHold {
public:
    explicit WindowHold(QObject* window);
    ~WindowHold();
    WindowHold(const WindowHold&) = delete;
    WindowHold& operator=(const WindowHold&) = delete;

private:
    QList<const QObject*> m_chain;  // the window and its owners, as held
};

}  // namespace qv::gui
