#pragma once
// The line that names what an action left out because it went meanwhile:
// "Set value was not applied to "Jas": the row left the bucket meanwhile."

#include <QString>
#include <QStringList>

namespace qv {

// `what` names the action, `names` what it left out (empty: no line).
// One: "<what> was not applied to "<name>": <why_one>." More: "<what> was
// not applied to <n> <many>: "a", "b", "c" and <k> more."
QString not_applied_notice(const QString& what, const QStringList& names, const QString& why_one, const QString& many);

}  // namespace qv
