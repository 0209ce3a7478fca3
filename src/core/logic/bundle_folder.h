#pragma once
// The Classic path's folder choice: which category folders are known, and the
// bundle folder that gathers the chosen ones for one batch.

#include <QString>
#include <QStringList>

#include "utils/record.h"

namespace qv::logic {

struct KnownCategoryRels {
    QString head;         // category_head_folder, trimmed ("" when none)
    QStringList mapped;   // mapped folders, relative to the head folder
    QStringList folders;  // every folder the choice window lists
};

KnownCategoryRels _collect_known_category_rels(const Record& cfg);

// Builds tavri_bundle_<8 hex> in the temporary folder for the targets (relative
// to head) and returns its path. Throws std::runtime_error on failure.
QString _build_bundle_root(const QString& head, const QStringList& targets);

}  // namespace qv::logic
