#include "manager/image_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/local_file.h"
#include "settings/config.h"

namespace qv::manager {

QString ImageLog::path() {
    return utils::user_config_dir() + QStringLiteral("/logs/image_download.log");
}

void ImageLog::warning(const QString& message) {
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) +
                         QStringLiteral(" WARNING ") + message + u'\n';
    const QByteArray bytes = line.toUtf8();
    std::lock_guard<std::mutex> lock(m_mu);
    const QString file = path();
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return;
    // Only a regular file is the log: anything else in its place (a FIFO
    // would hold every thread that logs) is neither rolled over nor written.
    const std::optional<qint64> size = regular_file_size(file);
    if (!size) return;
    // Rolled over before a line that would reach the limit, as the usual
    // rotating logs do, so no file grows past it.
    if (*size > 0 && *size + bytes.size() >= kMaxBytes) {
        for (int n = kBackups; n >= 1; --n) {
            const QString from = n == 1 ? file : file + QStringLiteral(".%1").arg(n - 1);
            const QString to = file + QStringLiteral(".%1").arg(n);
            if (!QFileInfo::exists(from)) continue;
            QFile::remove(to);
            QFile::rename(from, to);
        }
    }
    (void)append_to_regular_file(file, bytes);
}

ImageLog& _setup_image_logger() {
    static ImageLog* log = new ImageLog();  // used by workers until the process ends
    return *log;
}

QString quoted_repr(const QString& text) {
    const bool single = text.contains(u'\'');
    const bool dbl = text.contains(u'"');
    const QChar q = (single && !dbl) ? u'"' : u'\'';
    QString out;
    out += q;
    for (QChar c : text) {
        if (c == u'\\') out += QStringLiteral("\\\\");
        else if (c == q) out += QStringLiteral("\\") + c;
        else if (c == u'\n') out += QStringLiteral("\\n");
        else if (c == u'\r') out += QStringLiteral("\\r");
        else if (c == u'\t') out += QStringLiteral("\\t");
        else out += c;
    }
    out += q;
    return out;
}

}  // namespace qv::manager
