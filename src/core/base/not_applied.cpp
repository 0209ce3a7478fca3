/*
 * Words the notice by how many names were left out: none gives an empty string, one gives the
 * reason, more give a count and a shortened list.
 */
#include "base/not_applied.h"

namespace qv {

QString not_applied_notice(const QString& what, const QStringList& names, const QString& why_one, const QString& many) {
    if (names.isEmpty()) return {};
    if (names.size() == 1)
        return QStringLiteral("%1 was not applied to \"%2\": %3.").arg(what, names.first(), why_one);
    QStringList named;
    for (qsizetype i = 0; i < names.size() && i < 3; ++i) named << QStringLiteral("\"%1\"").arg(names[i]);
    // The names go in with the last arg call, so a "%1" inside a name stays as text.
    QString text = QStringLiteral("%1 was not applied to %2 %3: %4")
                       .arg(what)
                       .arg(names.size())
                       .arg(many, named.join(QStringLiteral(", ")));
    // Five names: three are quoted, then " and 2 more".
    if (names.size() > 3) text += QStringLiteral(" and %1 more").arg(names.size() - 3);
    return text + u'.';
}

}  // namespace qv
