#include "support/other_copy.h"

#include <QProcess>
#include <cstdio>

namespace qv::test {

bool other_copy(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(QV_OTHER_COPY), args);
    if (!p.waitForFinished(30000)) {
        std::fprintf(stderr, "[other copy] did not end: %s\n", qPrintable(p.errorString()));
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool other_copy_sets(const char* pointer, const Record& value) {
    return other_copy({"set", QString::fromUtf8(pointer), QString::fromStdString(value.dump())});
}

}  // namespace qv::test
