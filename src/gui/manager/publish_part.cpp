#include "gui/manager/publish_part.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>

#include "gui/manager/bucket_table.h"
#include "gui/manager/manage_listings_window.h"
#include "settings/config.h"

namespace qv::gui {

void PublishPart::_create_draft() { not_available_yet("Draft", "Publishing the bucket to the web editor"); }

void PublishPart::_open_last_web_batch() { not_available_yet("Open last batch", "Opening the last batch"); }

publish::EffectiveSchedule PublishPart::_effective_schedule() const {
    return publish::_effective_schedule(settings::load(), QDateTime::currentDateTime());
}

bool PublishPart::_drop_expired_schedule() {
    const QDateTime now = QDateTime::currentDateTime();
    Record probe = settings::load();
    if (!publish::drop_expired_schedule(probe, now)) return false;
    Record saved;
    bool dropped = false;
    settings::update([&](Record& cfg) {
        dropped = publish::drop_expired_schedule(cfg, now);
        saved = cfg;
    });
    if (dropped) st._cfg.set(saved);
    return dropped;
}

void PublishPart::_refresh_schedule_ui() {
    BucketTable& bucket = w.bucket();
    if (!bucket._schedule_button || !bucket._schedule_state_lbl) return;
    const publish::EffectiveSchedule s = _effective_schedule();
    bucket._schedule_button->setText(publish::schedule_button_text(s));
    bucket._schedule_state_lbl->setText(publish::_schedule_caption(s));
}

bool PublishPart::_open_single_publish_schedule_dialog() {
    not_available_yet("Schedule", "Setting a publish schedule here");
    _refresh_schedule_ui();
    return false;
}

}  // namespace qv::gui
