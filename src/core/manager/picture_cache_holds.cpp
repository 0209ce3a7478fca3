#include "manager/picture_cache_holds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSaveFile>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <mutex>

#include "base/local_file.h"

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
    QHash<QString, std::shared_ptr<QLockFile>> by_folder;  // guarded by mu
};

OwnHeldLocks& own_held_locks() {
    static OwnHeldLocks& locks = *new OwnHeldLocks;
    return locks;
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
        if (const std::shared_ptr<QLockFile> lock = locks.by_folder.take(folder)) lock->unlock();
        return gone;
    }
    std::shared_ptr<QLockFile>& lock = locks.by_folder[folder];
    if (!lock) {
        auto taken = std::make_shared<QLockFile>(held_record_file(folder, own_holder_id(), kHeldLockEnd));
        // Held for as long as the program runs: never taken for stale by age.
        taken->setStaleLockTime(0);
        if (!QDir().mkpath(folder) || !taken->tryLock(0)) {
            locks.by_folder.remove(folder);
            return false;
        }
        lock = std::move(taken);
    }
    QStringList sorted(names.cbegin(), names.cend());
    sorted.sort();
    QSaveFile out(record);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) return false;
    const QByteArray text = (sorted.join(u'\n') + u'\n').toUtf8();
    if (out.write(text) != text.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

HeldElsewhere read_held_elsewhere(const QString& folder) {
    HeldElsewhere out;
    const QString prefix = QLatin1String(kHeldPrefix);
    const QString end = QLatin1String(kHeldRecordEnd);
    const QStringList records = QDir(folder).entryList(QStringList{prefix + u'*' + end}, QDir::Files | QDir::Hidden);
    for (const QString& name : records) {
        const QString id = name.mid(prefix.size(), name.size() - prefix.size() - end.size());
        if (id == own_holder_id()) continue;
        const QString record = folder + u'/' + name;
        QLockFile lock(held_record_file(folder, id, kHeldLockEnd));
        // A live copy holds its lock for hours: only a copy that is gone
        // makes it stale.
        lock.setStaleLockTime(0);
        if (lock.tryLock(0)) {
            QFile::remove(record);
            lock.unlock();
            continue;
        }
        // A lock that cannot be tried (a folder we may not write) is taken
        // for a live copy's.
        QByteArray bytes;
        if (read_regular_file(record, kMaxHeldRecordBytes, bytes)) {
            if (QFileInfo::exists(record)) out.complete = false;
            continue;
        }
        for (const QByteArray& line : bytes.split('\n'))
            if (!line.isEmpty()) out.names.insert(QString::fromUtf8(line));
    }
    return out;
}

}  // namespace qv::manager
