#pragma once
// A value of the settings file that a window shows and lets the seller
// change. The window remembers the value as it last took it from the file
// (read when it opened, followed after a save elsewhere, or saved itself):
//  - it writes the value only when the seller changed it in this window, so
//    closing a window never puts back a value it merely showed while another
//    window or another running copy of the program saved a newer one;
//  - after a save elsewhere it shows the stored value, unless the seller has
//    changed that value in this window: then the seller's value stays, to be
//    saved as theirs.

#include <utility>

namespace qv::settings {

template <class T>
class FollowedValue {
public:
    FollowedValue() = default;
    explicit FollowedValue(T as_read) : m_as_read(std::move(as_read)) {}

    // The value as the window last took it from the file.
    const T& as_read() const { return m_as_read; }
    // True when `shown` is the seller's own change, to be saved.
    bool changed(const T& shown) const { return !(shown == m_as_read); }
    // The window saved `shown`.
    void saved(const T& shown) { m_as_read = shown; }
    // The file holds `stored` after a save elsewhere: the value to show now.
    T follow(const T& shown, const T& stored) {
        T now = changed(shown) ? shown : stored;
        m_as_read = stored;
        return now;
    }

private:
    T m_as_read{};
};

}  // namespace qv::settings
