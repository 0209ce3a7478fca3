#pragma once
// The base of every part of the listings manager: a part works on the shared
// state through `st` and reaches the window and the other parts through `w`
// (w.bucket(), w.profiles(), ...). Parts live exactly as long as the window.

#include <QString>

namespace qv::gui {

class ManageListingsWindow;
struct ManagerState;

class ManagerPart {
public:
    explicit ManagerPart(ManageListingsWindow& window);
    virtual ~ManagerPart() = default;
    ManagerPart(const ManagerPart&) = delete;
    ManagerPart& operator=(const ManagerPart&) = delete;

protected:
    // A seller's action whose feature comes with a later version: one plain
    // message ("<what> is not available yet.") under `title`, nothing done.
    void not_available_yet(const QString& title, const QString& what) const;

    ManageListingsWindow& w;
    ManagerState& st;
};

}  // namespace qv::gui
