#include "base/json_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace qv {

std::string json_file_text(const Record& value) {
    return value.dump(2, ' ', false, Record::error_handler_t::replace);
}

std::string compact_json_text(const Record& value) {
    return value.dump(-1, ' ', false, Record::error_handler_t::replace);
}

bool write_json_file(const QString& path, const Record& value, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return fail(QStringLiteral("Cannot create the folder %1").arg(folder));
    QSaveFile f(path);
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly)) return fail(f.errorString());
    const std::string text = json_file_text(value);
    if (f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        const QString why = f.errorString();
        f.cancelWriting();
        return fail(why);
    }
    if (!f.commit()) return fail(f.errorString());
    return true;
}

}  // namespace qv
