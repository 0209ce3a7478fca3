#include "manager/settings_snapshot.h"

namespace qv::manager {

std::string server_base_from(const std::optional<std::string>& record_base, const Record& cfg,
                             const std::string& default_base) {
    QString base = record_base ? qs(*record_base).trimmed() : QString();
    if (base.isEmpty()) base = trimmed_text_at(object_at(cfg, "server"), "base_url");
    if (base.isEmpty()) base = trimmed_text_at(cfg, "server_base_url");
    if (base.isEmpty()) base = qs(default_base).trimmed();
    while (base.endsWith(u'/')) base.chop(1);
    return to_std(base);
}

}  // namespace qv::manager
