#pragma once
// First-batch guidance: the saved on/off switch, the guide step record and the
// next step of a Single items batch derived from the listings manager's data.
// Nothing here touches the network or changes any data.

#include <QString>
#include <optional>

#include "base/local_file.h"
#include "base/record.h"

namespace qv::logic {

struct GuideStep {
    QString key;
    QString title;
    QString body;
    QString action;
    QString item_key;

    bool operator==(const GuideStep&) const = default;
};

// guidance.json in the settings folder.
QString guidance_path();
// On only when the file holds an object whose "enabled" is the boolean true.
bool guidance_enabled();
// Writes {"enabled": <value>} (mode 0600) through a temporary file renamed
// over it; throws std::filesystem::filesystem_error (or std::system_error)
// when the file system refuses. A file there that does not read as an object
// is kept aside by the step that writes the new one, and a link there is
// replaced (either returned, for the seller to be told); one whose read
// could not be made is not written over (it throws std::runtime_error, in
// words for the seller).
std::optional<SetAside> set_guidance_enabled(bool enabled);
// What the seller is told when set_guidance_enabled threw `e`, with the
// reason: "Could not save your preference. … The disk is full."
QString guidance_not_saved_text(const std::exception& e);
// What the seller is told about such a file.
QString guidance_set_aside_text(const SetAside& aside);

// True for a finite decimal number above zero, "," read as ".".
bool positive_number(const Record& value);

// The next step of a batch. local_items: the photo rows (a list, or a map of
// rows); items: the draft items in order.
GuideStep batch_step(const Record& local_items, const Record& items, const QString& site,
                     bool market_confirmed = false, bool details_confirmed = false);

// The start window's own two steps.
GuideStep first_batch_home_step(bool connected);

}  // namespace qv::logic
