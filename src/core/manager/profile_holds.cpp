/*
 * Keeps a table of which holder uses which profile ids and mirrors it into this copy's record on
 * disk, so other running copies can count those ids too. Holding and releasing both go through
 * change_holds, which edits the table and then rewrites the record of the folder concerned.
 * profiles_held joins the table with the other copies' records, and drop_unheld_temp_profiles
 * prunes a settings object by that answer. Where both locks are needed the settings lock comes
 * first and the table's mutex second, and the mutex is let go before the disk is touched.
 */
#include "manager/profile_holds.h"

#include <QHash>
#include <mutex>
#include <vector>

#include "manager/picture_cache_holds.h"
#include "manager/profile_store.h"
#include "profiles/profiles.h"
#include "settings/config.h"

namespace qv::manager {

namespace {

struct Holds {
    std::mutex mu;
    struct Held {
        QString folder;  // the settings folder's record it went to
        QSet<QString> ids;
    };
    // The key is a bare address used for identity and not dereferenced here. A holder has to
    // release before its address can be reused, or the next object there inherits its holds.
    QHash<const void*, Held> by_holder;  // guarded by mu
};

Holds& holds() {
    // Allocated and not deleted, so a holder that releases during program exit still finds the
    // table and its mutex alive.
    static Holds& h = *new Holds;  // the record of a copy that ends is found stale anyway
    return h;
}

// This copy's record in `folder`: what its holders there hold. Called with
// the settings lock held.
bool write_record(const QString& folder) {
    // A union, since two holders may share an id: with A holding p1 and p2 and B holding p2, A
    // letting go of p2 still leaves p2 in the record.
    QSet<QString> ids;
    {
        Holds& h = holds();
        std::lock_guard<std::mutex> guard(h.mu);
        for (const Holds::Held& held : h.by_holder)
            if (held.folder == folder) ids.unite(held.ids);
    }
    return write_own_held_record(folder, ids);
}

// Changes one holder's set, then writes the records it touched. A change
// that changes nothing (the bucket redrawn with the profiles it held) takes
// neither the settings lock nor the disk.
template <class Change>
bool change_holds(const void* holder, Change change) {
    const QString folder = profile_holds_folder();
    {
        Holds& h = holds();
        std::lock_guard<std::mutex> guard(h.mu);
        const auto found = h.by_holder.constFind(holder);
        QSet<QString> ids = found == h.by_holder.constEnd() ? QSet<QString>() : found->ids;
        const QSet<QString> before = ids;
        // Tried on a copy first and run again on the real set below, so a change must give the
        // same result when repeated.
        change(ids);
        if (ids == before && (found == h.by_holder.constEnd() || found->folder == folder)) return true;
    }
    std::lock_guard lock(utils::settings_mutex());
    QString was;
    bool grew = false;
    {
        Holds& h = holds();
        std::lock_guard<std::mutex> guard(h.mu);
        // A new holder gets an entry with an empty folder here, so `was` differs from `folder` and
        // the record is written.
        Holds::Held& held = h.by_holder[holder];
        was = held.folder;
        held.folder = folder;
        const qsizetype before = held.ids.size();
        change(held.ids);
        // Comparing sizes is enough because each change either adds or removes, not both; despite
        // the name, a shrinking set counts as well. It must be worked out before the removal
        // below, which ends the life of `held`.
        grew = held.ids.size() != before || was != folder;
        if (held.ids.isEmpty()) h.by_holder.remove(holder);
    }
    if (!grew) return true;
    // The holder has already moved to the new folder, so rewriting the old record takes its ids
    // out of there.
    if (!was.isEmpty() && was != folder) write_record(was);
    return write_record(folder);
}

}  // namespace

QString profile_holds_folder() { return utils::user_config_dir() + QStringLiteral("/profiles_in_use"); }

bool hold_profiles(const void* holder, const QSet<QString>& ids) {
    QSet<QString> wanted;
    for (const QString& id : ids)
        if (!id.trimmed().isEmpty()) wanted.insert(id.trimmed());
    if (wanted.isEmpty()) return true;
    return change_holds(holder, [&](QSet<QString>& held) { held.unite(wanted); });
}

void release_profile(const void* holder, const QString& id) {
    change_holds(holder, [&](QSet<QString>& held) { held.remove(id.trimmed()); });
}

void release_profiles(const void* holder) {
    change_holds(holder, [](QSet<QString>& held) { held.clear(); });
}

HeldProfiles profiles_held() {
    std::lock_guard lock(utils::settings_mutex());
    HeldProfiles out;
    const QString folder = profile_holds_folder();
    {
        Holds& h = holds();
        std::lock_guard<std::mutex> guard(h.mu);
        for (const Holds::Held& held : h.by_holder)
            if (held.folder == folder) out.ids.unite(held.ids);
    }
    const HeldElsewhere elsewhere = read_held_elsewhere(folder);
    out.ids.unite(elsewhere.names);
    out.complete = elsewhere.complete;
    return out;
}

QStringList drop_unheld_temp_profiles(Record& cfg, const HeldProfiles& held) {
    QStringList dropped;
    if (!held.complete) return dropped;
    const std::vector<Record> profiles = _profiles_from_cfg(cfg);
    std::vector<Record> kept;
    for (const Record& p : profiles) {
        const QString id = logic::record_id(p);
        if (is_truthy(p.value("_temp", Record())) && !held.ids.contains(id)) {
            dropped << id;
            continue;
        }
        kept.push_back(p);
    }
    if (!dropped.isEmpty()) _write_profiles_to_cfg(cfg, kept);
    return dropped;
}

}  // namespace qv::manager
