#pragma once
// The three ways the listings manager works, fixed for a window's life:
// Multi-variations (_mode "varistack"), Collections (_mode "listings") and
// Single items (_mode "listings" with _single_mode). Collections and Single
// items together are the listings modes.

#include <QString>
#include <optional>

namespace qv::manager {

struct ModeInfo {
    QString mode;                      // _mode
    bool single_mode = false;          // _single_mode
    QString label;                     // "Multi-variations", "Collections", "Single items"
    QString subtitle;                  // the header's line under the title
    std::optional<QString> last_mode;  // what the settings key last_mode becomes; nothing for an unknown mode
    QString initial_status;            // the online tab's first status filter
};

// The mode as an opener passes it: trimmed and lower-cased, empty meaning
// "varistack". "single" and "listings" are the listings modes; any other
// value is kept as _mode and leaves last_mode alone.
ModeInfo reduce_mode(const QString& incoming);

// "Quorvex - " and the mode label.
QString manager_title(const ModeInfo& m);

}  // namespace qv::manager
