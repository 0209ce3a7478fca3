#pragma once
// The colour a fact's source ("voice", "text", "instruction", "ai", "merged")
// is shown in, the same in the Item Assistant and the Bulk Review.

#include <QHash>
#include <QString>

#include "gui/base/dialog_compact.h"

namespace qv::gui {

inline QString source_colour(const QString& source) {
    static const QHash<QString, QString> colours{{"voice", ACCENT}, {"text", "#6EC6FF"},  {"instruction", "#C8E06A"},
                                                  {"ai", "#FFD54F"},  {"merged", "#4CAF50"}};
    return colours.value(source.trimmed().toLower(), MUTED);
}

}  // namespace qv::gui
