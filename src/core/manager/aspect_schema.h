#pragma once
// Item specifics against a category's aspects: the options of an aspect, a
// typed value turned into the option as the category writes it, and a whole
// item specifics map ("C:<aspect>" -> value) checked against the category.
//
// An aspect record is {name, required, values, mode, selection_only}. A value
// that matches none of an aspect's options is dropped only when the aspect
// takes nothing but its options (selection only); other aspects list
// suggestions, and the seller's own value (a brand, a size) stays.

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "base/record.h"

namespace qv::manager {

// An aspect name as item specifics maps key it: "C:" in front unless it
// already begins with "c:" in any case.
QString specifics_key(const QString& name);

// The distinct option texts of an aspect's raw `values`, in order: a record
// gives its value, else localizedValue, else text; everything trimmed; blanks
// and repeats ignoring case dropped (the first form stays).
QStringList _extract_aspect_options(const Record& values);

// Lower case, blanks collapsed, "&" read as " and ", everything but a-z and
// 0-9 removed: "Black & White" and "black and white" meet.
QString specific_match_key(const QString& text);

// The option of the aspect that the value names: the first option equal
// ignoring case, else the first with the same match key; "" when none does
// (or the aspect has no options).
QString matching_option(const Record& value, const Record& aspect);

// The value as the aspect writes it: "" for a blank value; the trimmed value
// for an aspect without options; the first option equal ignoring case, else
// the first with the same match key; otherwise the trimmed value, or "" for a
// selection-only aspect.
QString _canonicalize_specific_value(const Record& value, const Record& aspect);

// Cleans the map (keys and values trimmed, blanks dropped, "C:" put in front
// of keys without it, a later duplicate wins). Without aspects: the cleaned
// map when preserve_without_schema, else {}. With aspects: entries naming an
// aspect (with or without the prefix, any case) are stored under "C:" and the
// aspect's own name with their canonical value (dropped when that is "");
// others stay only with keep_unknown. Never throws.
Record _normalize_specifics_against_aspects(const Record& specifics, const Record& aspects, bool keep_unknown = false,
                                            bool preserve_without_schema = false);

// A category's aspect records prepared for checking many specifics maps:
// found by name, each aspect's options and match keys worked out once.
class PreparedAspects {
public:
    explicit PreparedAspects(const Record& aspects);
    bool empty() const { return m_aspects.empty(); }
    // _normalize_specifics_against_aspects against these aspects.
    Record normalize(const Record& specifics, bool keep_unknown = false) const;
    // For maps already cleaned (keys in "C:" form, values trimmed, no blanks).
    Record normalize_cleaned(const Record& cleaned, bool keep_unknown) const;

private:
    struct Aspect {
        QString key;  // "C:" and the name as the category writes it
        QStringList options;
        QStringList match_keys;
        bool selection_only = false;
    };
    std::vector<Aspect> m_aspects;
    QHash<QString, int> m_lookup;  // lower-case key or name -> aspect
};

}  // namespace qv::manager
