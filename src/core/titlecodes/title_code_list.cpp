/*
 * Edits the list of title codes held in the settings and builds the texts that preview them. Codes
 * are compared trimmed and without regard to case, and code_mapping_index is the single place that
 * does so, shared by adding and merging. The editing functions change the caller's list in place
 * and return the row to select next, or -1. Saving is left to the caller, and
 * code_mapping_changes_over combines an edited list with one that has changed since it was read.
 */
#include "titlecodes/title_code_list.h"

namespace qv::logic {

namespace {

QString preview_base(const QString& base_field) {
    return (base_field.isEmpty() ? QStringLiteral("Sample Title") : base_field).trimmed();
}

// The entries of a list that are objects; anything but a list has none.
Record mapping_entries(const Record* list) {
    Record out = Record::array();
    if (!list || !list->is_array()) return out;
    for (const auto& e : *list) {
        if (e.is_object()) out.push_back(e);
    }
    return out;
}

}  // namespace

Record read_code_mappings(const Record& cfg) { return mapping_entries(find(cfg, "code_mappings")); }

// A missing or blank position counts as "before"; other values are only trimmed and lower-cased,
// not checked.
QString code_mapping_position(const Record& entry) {
    const QString p = text_at(entry, "position").trimmed().toLower();
    return p.isEmpty() ? QStringLiteral("before") : p;
}

QString code_mapping_row_text(const Record& entry) {
    // The three texts are filled in by one call, so a "%1" inside a code or text is not replaced
    // again.
    return QString("%1 -> \"%2\" (%3)").arg(text_at(entry, "code"), text_at(entry, "text"), code_mapping_position(entry));
}

// Returns the row written, or -1 with the list untouched when code or text is blank. Adding "red"
// when "RED" exists updates that row and takes over the new spelling.
int add_or_update_code_mapping(Record& list, const QString& code, const QString& text, const QString& position) {
    const QString c = code.trimmed();
    const QString t = text.trimmed();
    if (c.isEmpty() || t.isEmpty()) return -1;
    if (!list.is_array()) list = Record::array();
    auto set_fields = [&](Record& entry) {
        entry["code"] = to_std(c);
        entry["text"] = to_std(t);
        entry["position"] = to_std(position);
    };
    if (const int at = code_mapping_index(list, c); at >= 0) {
        set_fields(list[size_t(at)]);  // in place: any other key of the entry stays
        return at;
    }
    Record entry = Record::object();
    set_fields(entry);
    list.push_back(entry);
    return int(list.size()) - 1;
}

// Returns the row above the deleted one, or 0 when the first was deleted. -1 means a bad index or
// a list that is now empty.
int delete_code_mapping(Record& list, int index) {
    if (!list.is_array() || index < 0 || index >= int(list.size())) return -1;
    list.erase(list.begin() + index);
    if (list.empty()) return -1;
    return std::max(0, index - 1);
}

// With duplicate codes the first entry wins.
int code_mapping_index(const Record& list, const QString& code) {
    if (!list.is_array()) return -1;
    const QString wanted = code.trimmed();
    for (size_t i = 0; i < list.size(); ++i)
        if (text_at(list[i], "code").trimmed().compare(wanted, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// Three-way merge: `as_read` is the common starting point, `mine` the edited copy, `now` the
// current list. If both sides changed the same code, `mine` wins.
Record code_mapping_changes_over(const Record& now, const Record& as_read, const Record& mine) {
    Record out = mapping_entries(&now);
    const Record read = mapping_entries(&as_read);
    const Record own = mapping_entries(&mine);
    for (const Record& e : read) {
        const QString code = text_at(e, "code");
        // Present when read but gone from `mine` means it was deleted there, so it is deleted from
        // the result too.
        if (code_mapping_index(own, code) >= 0) continue;
        if (const int at = code_mapping_index(out, code); at >= 0) out.erase(out.begin() + at);
    }
    for (const Record& e : own) {
        const QString code = text_at(e, "code");
        // An entry left as it was read is skipped, so an edit or deletion made to it in `now`
        // survives.
        if (const int was = code_mapping_index(read, code); was >= 0 && read[size_t(was)] == e) continue;
        if (const int at = code_mapping_index(out, code); at >= 0) out[size_t(at)] = e;
        else out.push_back(e);
    }
    return out;
}

QString title_code_syntax_line(const QString& base_field, const QString& code_field) {
    const QString code = (code_field.isEmpty() ? QStringLiteral("CODE") : code_field).trimmed();
    return QString("Filename syntax: %1 [%2].jpg").arg(preview_base(base_field), code);
}

QString title_code_result_line(const QString& base_field, const QString& text_field, const QString& position) {
    const QString base = preview_base(base_field);
    const QString text = text_field.trimmed();
    if (text.isEmpty()) return "Resulting Title: " + base;
    // Compared exactly, so any value other than "after" puts the text in front: "Red" and "Vase"
    // give "Red Vase".
    if (position == "after") return QString("Resulting Title: %1 %2").arg(base, text);
    return QString("Resulting Title: %1 %2").arg(text, base);
}

}  // namespace qv::logic
