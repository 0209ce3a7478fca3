#include "manager/picture_cache_holds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QSysInfo>
#include <QUuid>
#include <memory>
#include <mutex>
#include <optional>

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/local_file.h"
#include "base/lock_file.h"
#include "settings/config.h"

namespace qv::manager {

namespace {

constexpr const char* kHeldPrefix = ".held-";
constexpr const char* kHeldRecordEnd = ".list";
constexpr const char* kHeldLockEnd = ".lock";
// A record names the cache files of one bucket: far below this. A larger
// one is no record of ours.
constexpr qint64 kMaxHeldRecordBytes = qint64(64) << 20;

const QString& own_holder_id() {
    static const QString id = QUuid::createUuid().toString(QUuid::Id128).left(16);
    return id;
}

QString held_record_file(const QString& folder, const QString& id, const char* end) {
    return folder + u'/' + QLatin1String(kHeldPrefix) + id + QLatin1String(end);
}

// The locks this copy holds, one per folder it has a record in. Never
// destroyed: the cache's background thread may still write a record while
// the program's statics go; a lock left behind by the end of the process is
// found stale by the next reader.
struct OwnHeldLocks {
    std::mutex mu;
    QHash<QString, std::shared_ptr<LockFile>> by_folder;  // guarded by mu
};

OwnHeldLocks& own_held_locks() {
    static OwnHeldLocks& locks = *new OwnHeldLocks;
    return locks;
}

// A record's first line names the copy that keeps it: "#copy <pid> <host>".
// File names of the cache never begin with "#", and an older reader takes
// the line for a name that no picture has.
constexpr const char* kHolderMark = "#copy ";

struct Holder {
    qint64 pid = 0;
    QString host;
};

std::optional<Holder> holder_of(const QByteArray& record) {
    const qsizetype end = record.indexOf('\n');
    const QByteArray first = record.left(end < 0 ? record.size() : end);
    if (!first.startsWith(kHolderMark)) return std::nullopt;
    const QList<QByteArray> parts = first.mid(qsizetype(qstrlen(kHolderMark))).split(' ');
    if (parts.size() != 2) return std::nullopt;
    bool ok = false;
    Holder h{parts[0].toLongLong(&ok), QString::fromUtf8(parts[1])};
    if (!ok || h.pid <= 0 || h.host.isEmpty()) return std::nullopt;
    return h;
}

bool process_runs(qint64 pid) {
    if (pid <= 0 || pid != qint64(pid_t(pid))) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

enum class CopyState { Running, Ended, Unknown };

// Whether the copy behind a record still runs. The record's own line tells it
// for a copy on this computer, whatever became of the lock; else only a lock
// file that is there and that nobody holds says the copy ended. A lock file
// gone (a cleaner took it from a copy that runs) says nothing.
CopyState copy_state(const QString& lock_path, const std::optional<Holder>& holder) {
    if (holder && holder->host == QSysInfo::machineHostName())
        return process_runs(holder->pid) ? CopyState::Running : CopyState::Ended;
    if (!anything_at(lock_path)) return CopyState::Unknown;
    // A live copy holds its lock for hours: only a copy that is gone lets go.
    // A lock that cannot be tried (no lock file of ours) tells nothing.
    LockFile lock(lock_path);
    return lock.take(false) == LockFile::Take::taken ? CopyState::Ended : CopyState::Running;
}

}  // namespace

bool write_own_held_record(const QString& folder, const QSet<QString>& names) {
    OwnHeldLocks& locks = own_held_locks();
    std::lock_guard<std::mutex> guard(locks.mu);
    const QString record = held_record_file(folder, own_holder_id(), kHeldRecordEnd);
    if (names.isEmpty()) {
        // The record goes before the lock: a record without a lock is one
        // that a reader removes, never one it trusts.
        const bool gone = !QFileInfo::exists(record) || QFile::remove(record);
        if (const std::shared_ptr<LockFile> lock = locks.by_folder.take(folder)) lock->release(true);
        return gone;
    }
    std::shared_ptr<LockFile>& lock = locks.by_folder[folder];
    if (!lock) {
        // Held for as long as the program runs.
        auto taken = std::make_shared<LockFile>(held_record_file(folder, own_holder_id(), kHeldLockEnd));
        if (!QDir().mkpath(folder) || taken->take() != LockFile::Take::taken) {
            locks.by_folder.remove(folder);
            return false;
        }
        lock = std::move(taken);
    }
    QStringList sorted(names.cbegin(), names.cend());
    sorted.sort();
    const QByteArray text = kHolderMark + QByteArray::number(qint64(::getpid())) + ' ' +
                            QSysInfo::machineHostName().toUtf8() + '\n' + (sorted.join(u'\n') + u'\n').toUtf8();
    // Renamed into place, never written through a link standing there.
    return !utils::write_file_atomic(record, text.toStdString());
}

namespace {

// Reads the records named `names` in `folder` (another copy's each), removing
// those of copies that ended.
HeldElsewhere read_records(const QString& folder, const QStringList& names) {
    HeldElsewhere out;
    const QString prefix = QLatin1String(kHeldPrefix);
    const QString end = QLatin1String(kHeldRecordEnd);
    for (const QString& name : names) {
        const QString id = name.mid(prefix.size(), name.size() - prefix.size() - end.size());
        if (id == own_holder_id()) continue;
        const QString record = folder + u'/' + name;
        QByteArray bytes;
        const std::error_code unread = read_regular_file(record, kMaxHeldRecordBytes, bytes);
        if (unread && !anything_at(record)) continue;  // its copy let go meanwhile
        const CopyState state =
            copy_state(held_record_file(folder, id, kHeldLockEnd), unread ? std::nullopt : holder_of(bytes));
        if (state == CopyState::Ended) {
            QFile::remove(record);
            // Its lock too, when one is left and nobody holds it.
            LockFile lock(held_record_file(folder, id, kHeldLockEnd));
            if (lock.take(false) == LockFile::Take::taken) lock.release(true);
            continue;
        }
        out.records << name;
        // A live copy's record, or one whose copy cannot be told ended: what
        // it names stays, and one that cannot be read keeps every picture.
        if (unread) {
            out.complete = false;
            continue;
        }
        for (const QByteArray& line : bytes.split('\n'))
            if (!line.isEmpty() && !line.startsWith('#')) out.names.insert(QString::fromUtf8(line));
    }
    return out;
}

}  // namespace

HeldElsewhere read_held_elsewhere(const QString& folder) {
    const QString prefix = QLatin1String(kHeldPrefix);
    const QString end = QLatin1String(kHeldRecordEnd);
    // Every entry by a record's name, whatever it is: one that is no regular
    // file may still be a live copy's, and then nothing can be trimmed.
    return read_records(folder, QDir(folder).entryList(QStringList{prefix + u'*' + end},
                                                       QDir::AllEntries | QDir::System | QDir::Hidden |
                                                           QDir::NoDotAndDotDot));
}

HeldElsewhere read_held_elsewhere_again(const QString& folder, const HeldElsewhere& before) {
    return read_records(folder, before.records);
}

}  // namespace qv::manager
