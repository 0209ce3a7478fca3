/*
 * Reads and rewrites the item-specifics settings, holding the settings mutex for the whole call.
 * An update loads, compares the account, lets the caller's function edit the loaded object and
 * then saves, and an exit at an earlier stage leaves the file unsaved. A failed read or another
 * account's settings is also noted as a settings refusal, with its reason.
 */
#include "specifics/specifics_store.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>

#include "settings/config.h"

namespace qv::specifics {

namespace {

Loaded load_locked() {
    settings::Loaded got = settings::load_checked(settings::Pair::ItemSpecifics);
    if (!got.ok()) {
        std::fprintf(stderr, "[item specifics] %s exists but could not be read: %s\n",
                     qPrintable(utils::config_path()), got.error.c_str());
        return {Record::object(), false};
    }
    return {std::move(got.cfg), true};
}

}  // namespace

Loaded load_config() {
    std::lock_guard lock(utils::settings_mutex());
    return load_locked();
}

Updated update_config(const std::function<bool(Record&)>& fn, const QString* account) {
    std::lock_guard lock(utils::settings_mutex());
    // Empties the noted refusal first, so a reason left by an earlier attempt does not explain
    // this one.
    settings::note_refusal({});
    settings::Loaded got = settings::load_checked(settings::Pair::ItemSpecifics);
    if (!got.ok()) {
        std::fprintf(stderr, "[item specifics] %s exists but could not be read: %s\n",
                     qPrintable(utils::config_path()), got.error.c_str());
        settings::note_refusal({settings::unread_kind(got),
                                QStringLiteral("the settings file could not be read (%1)")
                                    .arg(QString::fromStdString(got.error))});
        return {SaveStatus::LoadFailed, Record::object()};
    }
    Loaded loaded{std::move(got.cfg), true};
    // Compares the object just read under the lock, so an account switched since the editor opened
    // is noticed.
    if (account && settings::account_of(loaded.cfg) != *account) {
        const QString live = settings::account_label(loaded.cfg);
        settings::note_refusal({settings::Refusal::OtherAccount, settings::other_account_why(live)});
        return {SaveStatus::OtherAccount, Record::object(), live};
    }
    // When fn returns false the object goes back as fn left it, so fn must not alter it in that
    // case.
    if (!fn(loaded.cfg)) return {SaveStatus::Unchanged, std::move(loaded.cfg)};
    if (!settings::save(loaded.cfg)) return {SaveStatus::SaveFailed, Record::object()};
    return {SaveStatus::Saved, std::move(loaded.cfg)};
}

double file_mtime(const QString& path) {
    struct stat st {};
    // stat follows a symbolic link to its target; 5 s and 250000000 ns give 5.25.
    if (::stat(path.toLocal8Bit().constData(), &st) != 0) return -1.0;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

}  // namespace qv::specifics
