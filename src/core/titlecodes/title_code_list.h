#pragma once
// The global title codes of code_mappings as the title coding settings window
// edits them: entries {code, text, position} in the order they were added,
// codes unique without regard to case and kept as last typed.

#include <QString>

#include "base/record.h"

namespace qv::logic {

// The window's copy of code_mappings: a list of objects with text fields. A
// value that is not a list reads as empty; entries that are not objects are
// dropped.
Record read_code_mappings(const Record& cfg);
// "E -> \"Extra\" (before)"
QString code_mapping_row_text(const Record& entry);
// "before" or "after" of an entry (lower case; "before" when missing).
QString code_mapping_position(const Record& entry);

// "Add / Update": the index of the changed or added entry, or -1 when the
// code or text is blank (nothing changes). An entry of the same code in any
// case is updated in place, with the code as typed now.
int add_or_update_code_mapping(Record& list, const QString& code, const QString& text, const QString& position);
// "Delete": removes the entry and returns the row to select afterwards (the
// one before, the new first when the first went, -1 when the list is empty).
int delete_code_mapping(Record& list, int index);

// What the window saves: the seller's changes in the window over the list as
// the file holds it now (`now`). `as_read` is the list as the window last took
// it from the file, `mine` the window's list. A code whose entry the window
// changed or added is set in `now` (in its place there, else at the end); a
// code the window deleted is deleted; every other entry of `now`, another
// window's or another running copy's, stays as it is there. Codes are matched
// without regard to case.
Record code_mapping_changes_over(const Record& now, const Record& as_read, const Record& mine);
// The index of the entry of `code` (without regard to case), or -1.
int code_mapping_index(const Record& list, const QString& code);

// The preview lines of the window.
QString title_code_syntax_line(const QString& base_field, const QString& code_field);
QString title_code_result_line(const QString& base_field, const QString& text_field, const QString& position);

}  // namespace qv::logic
