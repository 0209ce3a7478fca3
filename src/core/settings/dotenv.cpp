/*
 * Parses KEY=VALUE text into an ordered list of pairs, then sets them in the process environment.
 * The file must first pass read_own_file; when that fails, the load returns before any variable is
 * touched. Pairs are applied in file order, so the last of a repeated key wins.
 */
#include "settings/dotenv.h"

#include <QDir>
#include <QRegularExpression>
#include <QtGlobal>
#include <cstdio>

#include "base/own_place.h"

namespace qv::utils {

std::vector<std::pair<QString, QString>> parse_dotenv(const QString& text) {
    static const QRegularExpression key_re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*$"));
    std::vector<std::pair<QString, QString>> out;
    for (QString line : text.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith("export ")) line = line.mid(7).trimmed();
        int eq = line.indexOf('=');
        // Skips a line with no "=" and one with nothing before it.
        if (eq <= 0) continue;
        QString key = line.left(eq).trimmed();
        if (!key_re.match(key).hasMatch()) continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
            QChar q = value.front();
            // With no closing quote, end is -1 and the value keeps its opening quote. Text after a
            // closing quote is dropped: 'a # b' c gives a # b.
            int end = value.indexOf(q, 1);
            if (end > 0) {
                value = value.mid(1, end - 1);
                if (q == '"') {
                    value.replace("\\n", "\n").replace("\\\"", "\"");
                }
            }
        } else {
            // An unquoted value ends at " #" (an inline comment).
            int hash = value.indexOf(QStringLiteral(" #"));
            // The space is part of the match, so a#b # c gives a#b.
            if (hash >= 0) value = value.left(hash).trimmed();
        }
        out.emplace_back(key, value);
    }
    return out;
}

DotenvRead load_dotenv(const QString& path) {
    // Read before the first window: a FIFO there must not keep the program
    // from starting, nor a link to a device fill its memory.
    DotenvRead out;
    QByteArray bytes;
    Foreign found;
    if (read_own_file(path, kMaxDotenvBytes, bytes, &found)) {
        // Other failed reads, such as a missing file, leave not_read empty.
        if (found.found()) {
            out.not_read =
                QStringLiteral("The .env file\n%1\n%2, so Quorvex does not read it: nothing in it is used.\n\n%3")
                    .arg(QDir::toNativeSeparators(path), found.phrase(path),
                         found.remedy(QStringLiteral("If it is yours, make it and the folders on its way yours "
                                                     "alone, then start Quorvex again.")));
            std::fprintf(stderr, "[settings] %s\n", qPrintable(QString(out.not_read).replace(u'\n', u' ')));
        }
        return out;
    }
    for (const auto& [k, v] : parse_dotenv(QString::fromUtf8(bytes))) {
        // Counts successful assignments, so a key given twice counts as two.
        if (qputenv(k.toUtf8().constData(), v.toUtf8())) ++out.set;
    }
    return out;
}

}  // namespace qv::utils
