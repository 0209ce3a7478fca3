#pragma once
// Bulk-listing CSV exports read into the shape of a draft file: one draft
// item per row with a title, item specifics from the file's specifics
// columns, and variation clusters (rows that are variations of one listing)
// found per mode: the variation mode keeps the largest cluster as one
// multi-variation draft, the listings modes keep every row and report the
// clusters. Runs on any thread; reads nothing but the file and its arguments.

#include <QByteArray>
#include <QString>

#include "imports/draft_file.h"

namespace qv::imports {

// The aspect a "C:" or "cd:" column names: the text after the first colon,
// trimmed, without a trailing id note (" (ID: 123)", " - ID:123"). Empty when
// nothing is left (the column is then ignored).
QString inkfrog_prefixed_aspect(const QString& header);

struct InkfrogImport {
    DraftFile result;  // source "inkfrog_csv"; no items: nothing usable in the file
    CsvNotes notes;
    ItemFixes fixes;   // repeated SKUs made unique, addresses dropped
    bool empty() const { return result.items.empty(); }
};

// What an import reads at most: a larger file, a file with more rows, a
// field longer than this or more items than a draft file may hold
// (kMaxDraftItems) is refused as a whole.
constexpr qint64 kMaxCsvBytes = 100LL * 1024 * 1024;
constexpr qsizetype kMaxCsvRows = 200000;
constexpr qsizetype kMaxCsvFieldChars = 1024 * 1024;

// `mode` is the window's mode ("varistack" for the variation mode, anything
// else a listings mode); `site` its target site ("NL" when empty). A file that
// cannot be opened, is not a regular file or is over a limit throws
// std::runtime_error with the reason, naming the file.
InkfrogImport _parse_inkfrog_csv(const QString& path, const QString& mode, const QString& site);
// The same for the file's bytes.
InkfrogImport parse_inkfrog_csv_bytes(const QByteArray& bytes, const QString& mode, const QString& site);

}  // namespace qv::imports
