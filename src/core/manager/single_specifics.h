#pragma once
// The one-item specifics editor without its window: the rows the form shows
// for a draft item against its category's aspects, the value lists of the
// type-ahead boxes, the dialog's height, and what Apply writes back.

#include <QString>
#include <QStringList>
#include <vector>

#include "base/record.h"

namespace qv::manager {

// The aspect names an item already has, as aspect records without options,
// when its category's aspects are not known: its specifics and overrides
// with a value, then the profile's specifics ("C:" removed, each name once
// without case).
Record fallback_aspects(const Record& item, const Record& profile_specifics);

struct SpecificsRow {
    QString key;      // "C:<aspect>"
    QString name;     // the aspect name as shown
    bool required = false;
    bool selection_only = false;
    QStringList options;  // the distinct allowed values
    Record aspect;        // the aspect record the row stands for
    QString value;    // shown when the form opens
};
// One row per aspect with a name, in the aspects' order, with the item's
// current value: the stored value in the form of its option, else the stored
// text as it is (also one that is no option).
std::vector<SpecificsRow> specifics_rows(const Record& item, const Record& aspects);

// The list of a type-ahead box: the options holding `typed` (lower-cased;
// trimmed with `trim`), else all, at most 250; with `current` not empty and
// not among them it goes first; an empty entry on top.
inline constexpr int SPECIFICS_OPTIONS_CAP = 250;
QStringList options_list(const QStringList& options, const QString& typed, bool trim, const QString& current = {});

// Rows whose name holds the filter (trimmed, any case); all for an empty one.
bool row_matches_filter(const QString& name, const QString& filter);

// The dialog's height: 82% of (screen height - 120, at least 520), or less
// when few aspects need less (210 + 28 per aspect up to 16, at least 420),
// never below 460.
int specifics_dialog_height(int screen_height, int aspect_count);

// What Save would do with the typed values (one per row, in row order).
struct SpecificsResult {
    Record specifics = Record::object();  // the item's new specifics
    Record overrides = Record::object();  // one entry per row, "" removing the aspect
    QStringList dropped;  // selection-only aspects whose typed value is none of their options
};
SpecificsResult specifics_result(const std::vector<SpecificsRow>& rows, const QStringList& values, const Record& aspects);

}  // namespace qv::manager
