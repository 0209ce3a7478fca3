#pragma once
// Publishing the bucket to the web editor (single listings or one
// multi-variation listing) and the publish schedule of Single items.
//
// Built now: the schedule's expiry and its controls. Publishing itself, the
// last batch and the schedule dialog say plainly that they are not available
// yet.

#include "gui/manager/manager_part.h"
#include "publish/schedule.h"

namespace qv::gui {

class PublishPart : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // "Create draft" / "Review batch".
    void _create_draft();
    // "📂 Open last batch (web)".
    void _open_last_web_batch();

    // The schedule in force now, read fresh from the settings file.
    publish::EffectiveSchedule _effective_schedule() const;
    // Forgets a saved start that has passed (the interval stays); true when it did.
    bool _drop_expired_schedule();
    // The schedule button and its state label (Single items only).
    void _refresh_schedule_ui();
    // The "Publish scheduler" dialog; true when the seller saved.
    bool _open_single_publish_schedule_dialog();
};

}  // namespace qv::gui
