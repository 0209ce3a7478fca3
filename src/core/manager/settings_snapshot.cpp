/*
 * Writes the settings file and keeps the snapshot equal to what was saved. The change and the copy
 * for the snapshot are made in one callback, and the snapshot is replaced only after the write
 * reports success. A separate helper picks the server address from several sources.
 */
#include "manager/settings_snapshot.h"

#include "settings/config.h"

namespace qv::manager {

Record load_snapshot_settings() { return *settings::shared().cfg; }

bool write_with(const SettingsWriter& write, const std::function<void(Record&)>& change) {
    return write ? write(change) : settings::update(change);
}

bool write_settings(SettingsSnapshot& snapshot, const std::function<void(Record&)>& change) {
    return settings::written_ok(write_settings_for(snapshot, settings::account_of(*snapshot.get()), change));
}

settings::Written write_settings_for(SettingsSnapshot& snapshot, const QString& account,
                                     const std::function<void(Record&)>& change, QString* live) {
    Record saved = Record::object();
    const settings::Written written = settings::update_for(
        account,
        [&](Record& cfg) {
            change(cfg);
            // Taken inside the lock: the file as this write leaves it, whoever writes next.
            for (auto it = cfg.begin(); it != cfg.end(); ++it)
                if (it.key() != SNAPSHOT_LEAVES_OUT) saved[it.key()] = it.value();
        },
        settings::Pair::Compact, live);
    // The callback may have filled the copy before the write failed, so the result decides, not
    // the copy.
    if (settings::written_ok(written)) snapshot.set(std::move(saved));
    return written;
}

std::string server_base_from(const std::optional<std::string>& record_base, const Record& cfg,
                             const std::string& default_base) {
    // A blank candidate counts as missing and falls through to the next. Slashes are removed after
    // the choice, so each source is treated alike: host// becomes host.
    QString base = record_base ? qs(*record_base).trimmed() : QString();
    if (base.isEmpty()) base = trimmed_text_at(object_at(cfg, "server"), "base_url");
    if (base.isEmpty()) base = trimmed_text_at(cfg, "server_base_url");
    if (base.isEmpty()) base = qs(default_base).trimmed();
    while (base.endsWith(u'/')) base.chop(1);
    return to_std(base);
}

}  // namespace qv::manager
