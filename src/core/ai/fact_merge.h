#pragma once
// How the two assistants gather what is known about an item into one fact
// map and show it: the merge order (photos, AI answers, the seller's
// instruction, the seller's note), finding a fact for a field under its
// synonyms, the review field keys, the short and full forms of a category,
// and the accuracy colours.

#include <QString>
#include <QStringList>
#include <utility>

#include "base/record.h"

namespace qv::ai {

// The other names a fact for this field may stand under (lower case), from
// the language tables' names of fields (note_languages.h); empty for a field
// without synonyms.
QStringList field_synonyms(const QString& field);

// The fact for a field: exactly that name (when not empty), else the first
// with the same name without case, else the first whose name is a synonym of
// the field or whose synonyms hold the field; else an empty record.
Record _lookup_fact_entry(const Record& facts, const QString& field);

// "condition::Condition", "specific::Brand": the field type in lower case,
// "::" and the field name, both trimmed.
QString _bulk_prep_key(const QString& field_type, const QString& field);

// Two keys a fact may carry besides value, source and accuracy:
// "suggestion_only": true   shown, but never ticked by itself (read from the
//                           listing's own text or only mentioned in a
//                           note, or another value shown beside a fact);
// "alternative": fact       another value for the field shown beside this
//                           one as a suggestion only: an answer's value a
//                           statement replaced, or a mention that differs.
inline constexpr char kSuggestionOnly[] = "suggestion_only";
inline constexpr char kAlternative[] = "alternative";
bool is_suggestion_only(const Record& fact);

// True when two facts of a field hold the same value: a price or quantity
// to the cent ("25" and "25.00"), other values by their comparison keys.
bool same_fact_value(const QString& field, const Record& a, const Record& b);

// Each stated fact goes in under its name. A statement of the seller's
// replaces the fact of a photo or an AI answer under that name; where that
// fact's value differs, it is kept beside the statement as its alternative.
// Between the instruction's and the note's statements the surer one stands
// (a missing fact counts as 0, the later one wins at equal accuracy). A
// suggestion only never takes another fact's place: where it differs, it
// is shown beside the standing fact; new names go to the end.
void merge_stated_facts(Record& facts, const Record& stated);

// The bulk review's base facts: the item's photo facts and the AI result's
// specifics (the item's stored answer's where the result carries none, as a
// result that only names a price), then the AI result's condition, price and
// quantity at 40 % or more, whatever stood under those names.
Record _merged_bulk_facts(const Record& item, const Record& ai_result);
// The whole bulk review merge: the base, then the facts stated in the AI
// instruction and then those of the row's note (both as typed, trimmed: a
// line break ends a clause).
Record merged_bulk_review_facts(const Record& item, const Record& ai_result, const Record& aspects,
                                const QString& instruction, const QString& note);

// The Item Assistant's fact map: photo facts of 40 % or more, the AI
// result's specifics and condition, price and quantity (replacing photo facts
// of the same exact name), then the instruction's and the note's stated
// facts. The note is the AI result's note, else `note_box` (trimmed).
// The box opens with the item's own description, which is no instruction of
// the seller's: when the note is that description, its stated facts are
// suggestions only, and so are the facts of an AI result made from it where
// they differ from a value the item already has.
Record _build_merged_facts(const Record& item, const Record& aspects, const QString& instruction,
                           const QString& note_box);

// The percent rule of the review windows (as _ai_confidence_to_percent).
int _confidence_to_percent(const Record& raw);
// Accuracy colours of the bulk review, by fraction clamped to 0..1.
QString _bulk_conf_color(const Record& fraction);
// Confidence colours of the AI windows: green from 0.75, `accent` from 0.45,
// red below.
QString _conf_color(double fraction, const QString& accent);

// "12345 - Clothing > Jackets" from the id and a display that lacks it.
QString _category_full_display(const QString& id, const QString& display);
// The leaf and up to two parents ("Men > Coats & Jackets") of a display.
std::pair<QString, QString> _category_primary_secondary(const QString& display);

}  // namespace qv::ai
