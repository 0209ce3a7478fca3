#pragma once
// The six values that "Go!" of the batch settings window leaves for the main
// loop. The loop uses the folder and the switch; the pipeline reads the rest of
// the batch settings fresh from the settings file.

#include <QString>

namespace qv::logic {

struct StartPayload {
    QString folder;              // the bundle folder (or any folder argument of the scan)
    bool include_subs = true;
    QString description_html;
    QString listing_type;
    QString duration;
    QString shipping_policy_id;
};

}  // namespace qv::logic
