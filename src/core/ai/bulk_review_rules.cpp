/*
 * Holds the decisions of the bulk review without talking to a server or a window: which items take
 * part, what is queued, what a review proposes, what is ticked and what is written back. A row
 * starts from its item, passes through the queue, and gets its fields, values and ticks from the
 * merged facts. Those ticks follow an accuracy threshold until they are applied. Fields, values
 * and ticks live in separate maps tied together by the field's key, so a key must be unique within
 * a row. Applying works on a snapshot, checks the amounts first and then writes in a set order.
 */
#include "ai/bulk_review_rules.h"

#include "ai/assistant_writes.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>

#include "ai/ai_text.h"
#include "ai/fact_merge.h"
#include "ai/fact_rules.h"
#include "ai/item_assistant.h"
#include "base/price.h"
#include "manager/aspect_schema.h"
#include "manager/row_category.h"
#include "manager/seller_values.h"
#include "profiles/condition_options.h"

namespace qv::ai {

namespace {

constexpr char kMuted[] = "MUTED";  // the window maps it to its palette colour


// Gives an empty text for a record that is not an object, so callers can pass missing or odd data
// without a check.
QString str_of(const Record& r, const char* key) { return r.is_object() ? text_at(r, key) : QString(); }

bool in_range(const std::vector<BulkRow>& rows, int i) { return i >= 0 && i < static_cast<int>(rows.size()); }

}  // namespace

// ---- entry ----------------------------------------------------------------------------------------

BulkEntry choose_bulk_items(const manager::DraftList& bucket, const manager::RowItems& selected, bool single_mode) {
    // Picks the items in three cases: the selection when there is one, nothing but a message in
    // single mode without one, and otherwise the whole bucket.
    BulkEntry out;
    const manager::PressedRows taken = manager::PressedRows::of(selected);
    const manager::PressedRows::Now now = taken.now_in(bucket);
    // Filled before the first return, so the caller learns which rows have left in every case,
    // even with an empty bucket.
    out.left = now.left;
    manager::ItemViews all;
    for (const auto& it : bucket)
        if (it && it->is_object()) all.push_back(it);
    if (all.empty()) {
        out.box_text = QStringLiteral("No items in the bucket.");
        return out;
    }
    if (!selected.empty()) {
        QSet<QString> seen;
        for (const manager::RowItem& r : now.rows) {
            // Two selected rows with the same draft key are taken once, and the first one keeps
            // its place. The row's own text stands in for an item without a key, or all such items
            // would count as one.
            QString key = manager::draft_key(*r.item);
            if (key.isEmpty()) key = r.row;
            if (seen.contains(key)) continue;
            seen.insert(key);
            out.items.push_back(r.item);
        }
        // Rows that showed no item are no usable selection; rows that left
        // were chosen all the same, and nothing else takes their place.
        if (taken.empty()) out.items = all;
        return out;
    }
    if (single_mode) {
        out.box_text = QStringLiteral("Select one or more rows first (or use Select all).");
        return out;
    }
    out.items = all;
    return out;
}

// ---- settings ---------------------------------------------------------------------------------------

BulkReviewSettings read_bulk_review_settings(const Record& cfg) {
    // Starts from the struct's defaults, which stay when the config or its settings map is missing
    // or is not an object.
    BulkReviewSettings out;
    const Record* map = cfg.is_object() ? find(cfg, kBulkSettingsMap) : nullptr;
    if (!map || !map->is_object()) return out;
    if (const Record* v = find(*map, "bulk_min_accuracy")) {
        int n = 0;
        // The threshold may be stored as a number or as text. What cannot be read becomes 0, which
        // the line after this block treats as not set.
        if (v->is_number()) n = whole_int(v->get<double>()).value_or(0);
        else if (v->is_string()) {
            bool ok = false;
            n = QString::fromStdString(v->get<std::string>()).trimmed().toInt(&ok);
            if (!ok) n = 0;
        }
        // 0 means the default of 70 and other values are limited to 10..100. So 5 becomes 10, 250
        // becomes 100, and the text "abc" becomes 70.
        out.min_accuracy = n == 0 ? 70 : std::clamp(n, 10, 100);
    }
    const QString style = str_of(*map, "bulk_desc_style").trimmed().toLower();
    // A style that is none of the three falls back to "seo", after spaces and capitals have been
    // evened out.
    out.desc_style = (style == u"seo" || style == u"factual" || style == u"raw") ? style : QStringLiteral("seo");
    out.ai_prompt = str_of(*map, "bulk_ai_prompt");
    return out;
}

// Writes only the settings whose bit is set in `keys` and leaves the other entries of the map
// alone. A config or map that is not an object is replaced by an empty one first.
void write_bulk_review_settings(Record& cfg, const BulkReviewSettings& st, int keys) {
    if (!cfg.is_object()) cfg = Record::object();
    if (!cfg.contains(kBulkSettingsMap) || !cfg[kBulkSettingsMap].is_object()) cfg[kBulkSettingsMap] = Record::object();
    Record& map = cfg[kBulkSettingsMap];
    if (keys & kSavePrompt) map["bulk_ai_prompt"] = to_std(st.ai_prompt.trimmed());
    if (keys & kSaveThreshold) map["bulk_min_accuracy"] = st.min_accuracy == 0 ? 70 : st.min_accuracy;
    if (keys & kSaveStyle) map["bulk_desc_style"] = to_std(st.desc_style.isEmpty() ? QStringLiteral("seo") : st.desc_style);
}

// Sends both sides through the writer and compares what would be stored. Differences that saving
// removes do not count: a prompt with a trailing space equals one without, and a threshold of 0
// equals 70.
int bulk_settings_changed(const BulkReviewSettings& shown, const BulkReviewSettings& as_read) {
    Record now = Record::object();
    Record read = Record::object();
    write_bulk_review_settings(now, shown, kSaveAll);
    write_bulk_review_settings(read, as_read, kSaveAll);
    const Record& a = now[kBulkSettingsMap];
    const Record& b = read[kBulkSettingsMap];
    int keys = 0;
    if (a["bulk_ai_prompt"] != b["bulk_ai_prompt"]) keys |= kSavePrompt;
    if (a["bulk_min_accuracy"] != b["bulk_min_accuracy"]) keys |= kSaveThreshold;
    if (a["bulk_desc_style"] != b["bulk_desc_style"]) keys |= kSaveStyle;
    return keys;
}

// Moves the baseline only for the settings that were saved. The others keep their old one, so
// bulk_settings_changed goes on reporting them.
void mark_bulk_settings_saved(BulkReviewSettings& as_read, const BulkReviewSettings& saved, int keys) {
    if (keys & kSavePrompt) as_read.ai_prompt = saved.ai_prompt;
    if (keys & kSaveThreshold) as_read.min_accuracy = saved.min_accuracy;
    if (keys & kSaveStyle) as_read.desc_style = saved.desc_style;
}

// ---- rows ------------------------------------------------------------------------------------------

QString bulk_current_title(const Record& item) {
    // Line breaks and repeated spaces are collapsed, so a title of only spaces counts as empty and
    // the key takes over.
    QString t = collapsed(item.value("clean_title", Record()));
    if (t.isEmpty()) t = collapsed(item.value("key", Record()));
    return t;
}

// Takes the id off the front of a shown category: "123" with "123 - Shoes" gives "123" and
// "Shoes". A display that does not begin with its id comes back merely trimmed.
std::pair<QString, QString> shared_collection_category(const QString& id, const QString& display) {
    const QString cid = id.trimmed();
    QString disp = display.trimmed();
    if (!cid.isEmpty() && disp.toLower().startsWith(cid.toLower() + " -")) {
        const int at = disp.indexOf(QStringLiteral(" - "));
        // Without a space after the dash the id and two more characters are cut: "123 -Shoes" has
        // its first five removed and gives "Shoes".
        disp = at >= 0 ? disp.mid(at + 3).trimmed() : disp.mid(cid.size() + 2).trimmed();
    }
    return {cid, disp};
}

// The item must not be null, as it is read at once. The row keeps the shared item and copies the
// texts it needs.
BulkRow make_bulk_row(const manager::ItemView& item, int index, bool collection_mode, const QString& shared_id,
                      const QString& shared_display) {
    BulkRow row;
    row.item = item;
    row.row_idx = index;
    row.status_fg = kMuted;
    const Record& it = *item;
    row.key = manager::draft_key(it);
    // In collection mode a row without a category of its own takes the window's. In all other
    // cases the item's fields are used, and these may be empty.
    if (collection_mode && !manager::row_has_own_category(it, {false, false, shared_id, shared_display})) {
        row.cat_cid = shared_id;
        row.cat_disp = shared_display;
    } else {
        row.cat_cid = trimmed_text_at(it, "category_id");
        row.cat_disp = trimmed_text_at(it, "category_display");
    }
    row.review_title_value = bulk_current_title(it);
    // An earlier AI result comes along, so that preparation can reuse it when note and instruction
    // still match.
    if (const Record* r = find(it, "ai_result"); r && r->is_object()) row.ai_result = *r;
    return row;
}

// ---- readiness ------------------------------------------------------------------------------------

QString bulk_current_note(const BulkRow& row) { return collapsed(row.voice_note); }

// Compares the note and instruction of now with those the review was built from. Changing either
// makes the row not ready without clearing the review, and changing it back makes it ready again.
bool _bulk_row_review_ready(const BulkRow& row, const QString& current_instruction) {
    return row.prep_ready && bulk_current_note(row) == collapsed(row.prepared_note_text) &&
           collapsed(current_instruction) == collapsed(row.prepared_instruction_text);
}

// Drops the built review with its ticks, values and texts. The category, the voice note and the AI
// result stay, so a new build can start from them.
void _invalidate_bulk_prepared(BulkRow& row) {
    row.prep_ready = row.prep_pending = row.prep_queued = false;
    row.prep_rows = Record::array();
    row.prep_checked = Record::object();
    row.prep_values = Record::object();
    row.prepared_note_text.clear();
    row.prepared_instruction_text.clear();
    row.review_title_suggested.clear();
    row.review_title_source.clear();
    row.review_desc_preview.clear();
    row.review_desc_checked = false;
    row.review_title_accuracy = 0;
    row.review_title_checked = false;
    // The title field goes back to the item's own title, because the suggestion it may have held
    // is gone.
    row.review_title_value = row.item ? bulk_current_title(*row.item) : QString();
}

// Work that only waits in the queue does not make a row busy. A running category scan does not
// either.
bool bulk_row_busy(const BulkRow& row, bool recording_this_row) {
    return recording_this_row || row.voice_pending || row.prep_pending;
}

// Wider than bulk_row_busy: queued work and category scans count as well.
bool bulk_row_pending(const BulkRow& row) {
    return row.cat_queued || row.cat_pending || row.prep_queued || row.prep_pending || row.voice_pending;
}

// ---- queue ------------------------------------------------------------------------------------------

bool BulkQueue::waits(const BulkJob& job) const {
    for (const auto& j : m_jobs)
        if (j == job) return true;
    return false;
}

// Queues a review build and returns whether it was added. The row needs a category, and no voice
// job may be running, since its result would change the note the build reads.
bool BulkQueue::queue_prepare(std::vector<BulkRow>& rows, int index) {
    if (!in_range(rows, index)) return false;
    BulkRow& r = rows[index];
    if (r.prep_queued || r.prep_pending || r.voice_pending || r.cat_cid.trimmed().isEmpty()) return false;
    const BulkJob job{BulkJob::Prepare, index};
    // The list is searched as well as the flags, because _invalidate_bulk_prepared can clear
    // prep_queued while the job still stands here.
    if (waits(job)) return false;
    r.prep_queued = true;
    m_jobs.push_back(job);
    return true;
}

// Queues a scan for a row that has no category yet. In collection mode rows are not scanned, as
// the window supplies the category.
bool BulkQueue::queue_predict(std::vector<BulkRow>& rows, int index, bool collection_mode) {
    if (!in_range(rows, index) || collection_mode) return false;
    BulkRow& r = rows[index];
    if (!r.cat_cid.trimmed().isEmpty() || r.cat_queued || r.cat_pending) return false;
    const BulkJob job{BulkJob::Predict, index};
    if (waits(job)) return false;
    r.cat_queued = true;
    m_jobs.push_back(job);
    return true;
}

// Hands out the next job that still makes sense and sets m_running. While that is set it returns
// nothing, which keeps the jobs to one at a time.
std::optional<BulkJob> BulkQueue::take_next(std::vector<BulkRow>& rows, bool collection_mode) {
    if (m_running) return std::nullopt;
    while (!m_jobs.empty()) {
        const BulkJob job = m_jobs.front();
        m_jobs.pop_front();
        // The list of rows may be shorter than when the job was queued, so the index is checked
        // again before it is used.
        if (!in_range(rows, job.row)) continue;
        BulkRow& r = rows[job.row];
        if (job.kind == BulkJob::Predict) {
            // The row may have got a category while the job waited. The job is then dropped, and
            // its flag is cleared so that the row does not seem to wait forever.
            if (collection_mode || !r.cat_cid.trimmed().isEmpty()) {
                r.cat_queued = false;
                continue;
            }
            r.cat_queued = false;
            r.cat_pending = true;
        } else {
            // A build whose row lost its category or started a voice job is dropped, not put back.
            // It has to be queued again afterwards.
            if (r.voice_pending || r.cat_cid.trimmed().isEmpty()) {
                r.prep_queued = false;
                continue;
            }
            // The step from queued to pending happens in one go, so bulk_row_pending stays true
            // from queueing until the job is over.
            r.prep_queued = false;
            r.prep_pending = true;
        }
        m_running = true;
        return job;
    }
    return std::nullopt;
}

// Queues one job for each ticked row, in row order: a build when the category is known, otherwise
// a scan. The queue refuses what is already waiting, so calling this again adds no duplicates.
void kick_off_bulk_review_queue(BulkQueue& queue, std::vector<BulkRow>& rows, bool collection_mode) {
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (!rows[i].include) continue;
        if (!rows[i].cat_cid.trimmed().isEmpty()) queue.queue_prepare(rows, i);
        else if (!collection_mode) queue.queue_predict(rows, i, collection_mode);
    }
}

// ---- texts -------------------------------------------------------------------------------------------

bool bulk_primary_button_enabled(const std::vector<BulkRow>& rows) {
    for (const auto& r : rows)
        if (r.include) return true;
    return false;
}

// Looks only at ticked rows. Pending work decides first, then whether all ticked rows are ready;
// with no row ticked the text stays on analysing.
QString bulk_primary_button_text(const std::vector<BulkRow>& rows, const QString& current_instruction) {
    bool pending = false, all_ready = true, any = false;
    for (const auto& r : rows) {
        if (!r.include) continue;
        any = true;
        pending = pending || bulk_row_pending(r);
        all_ready = all_ready && _bulk_row_review_ready(r, current_instruction);
    }
    if (pending) return QString::fromUtf8("⏳  Finish analyses + review");
    if (any && all_ready) return QString::fromUtf8("✔  Apply reviewed items");
    return QString::fromUtf8("✨  Analyze checked items for review");
}

// Counts all rows, ticked or not, unlike the button text. A row that is both queued and pending
// for one kind of work counts once.
QueueStrip bulk_queue_status(const std::vector<BulkRow>& rows, const QString& current_instruction) {
    int cats = 0, builds = 0, voices = 0, ready = 0;
    for (const auto& r : rows) {
        cats += (r.cat_queued || r.cat_pending) ? 1 : 0;
        builds += (r.prep_queued || r.prep_pending) ? 1 : 0;
        voices += r.voice_pending ? 1 : 0;
        ready += _bulk_row_review_ready(r, current_instruction) ? 1 : 0;
    }
    QueueStrip out;
    // Finished reviews are mentioned only when nothing runs or waits. Two scans and one build give
    // "Queue active: 2 category scan(s), 1 review build(s)".
    if (cats + builds + voices > 0) {
        QStringList parts;
        if (cats) parts << QStringLiteral("%1 category scan(s)").arg(cats);
        if (builds) parts << QStringLiteral("%1 review build(s)").arg(builds);
        if (voices) parts << QStringLiteral("%1 voice job(s)").arg(voices);
        out.active = true;
        out.text = QStringLiteral("Queue active: ") + parts.join(QStringLiteral(", "));
    } else if (ready > 0) {
        out.text = QStringLiteral("Review ready for %1 item(s).").arg(ready);
    }
    return out;
}

// ---- the reuse rule ------------------------------------------------------------------------------------

bool _has_bulk_review_outputs(const Record& r) {
    // One text among the four is enough, and a text of only spaces does not count.
    if (!r.is_object()) return false;
    for (const char* k : {"title_suggestion", "description_suggestion", "factual_description_suggestion",
                          "seo_description_suggestion"})
        if (!collapsed(r.value(k, Record())).isEmpty()) return true;
    return false;
}

// True as soon as one value survives sanitising. A result full of placeholders that the sanitiser
// empties counts as having none.
bool _has_bulk_ai_prepared_values(const Record& r) {
    if (!r.is_object()) return false;
    const Record specs = r.value("specifics", Record());
    // Specifics come in two shapes, a map from name to value or a list of {name, value} entries,
    // and both are accepted.
    if (specs.is_object()) {
        for (auto it = specs.begin(); it != specs.end(); ++it)
            if (!_sanitize_ai_field_value(QString::fromStdString(it.key()), it.value()).isEmpty()) return true;
    } else if (specs.is_array()) {
        for (const Record& e : specs)
            if (e.is_object() && !_sanitize_ai_field_value(text_at(e, "name"), e.value("value", Record())).isEmpty())
                return true;
    }
    // The fixed fields are sanitised under their shown names, since the rule for a value depends
    // on its field.
    const std::pair<const char*, const char*> fixed[] = {
        {"condition_suggestion", "Condition"}, {"price_suggestion", "Price"}, {"quantity_suggestion", "Quantity"}};
    for (const auto& [key, field] : fixed)
        if (!_sanitize_ai_field_value(field, r.value(key, Record())).isEmpty()) return true;
    return false;
}

// All of this must hold: a text, a usable value, the same note and the same instruction. A result
// with texts but no values is asked for again.
bool bulk_ai_result_reusable(const Record& r, const QString& note, const QString& instruction) {
    if (!_has_bulk_review_outputs(r) || !_has_bulk_ai_prepared_values(r)) return false;
    if (collapsed(_ai_note_text(r)) != collapsed(note)) return false;
    // Results without instruction_text are compared by seller_instruction. When neither is filled,
    // the result matches only an empty instruction.
    QString made_with = collapsed(r.value("instruction_text", Record()));
    if (made_with.isEmpty()) made_with = collapsed(r.value("seller_instruction", Record()));
    return made_with == collapsed(instruction);
}

// ---- building -----------------------------------------------------------------------------------------

QString _bulk_current_value(const BulkRow& row, const QString& field, const QString& ftype, const Record* aspect) {
    // Finds what to show as a field's present value: the row's draft value first, then the item's.
    const std::string key = to_std(_bulk_prep_key(ftype, field));
    // Decided by the key being there and not by its text, so an emptied draft value stays empty
    // and the item's value does not come back.
    if (row.draft_values.is_object() && row.draft_values.contains(key))
        return text_at(row.draft_values, key.c_str()).trimmed();
    if (!row.item) return {};
    const Record& it = *row.item;
    const QString type = ftype.trimmed().toLower();
    auto number_text = [&](const char* k) {
        const QString t = trimmed_text_at(it, k);
        // A stored 0 reads as not set and gives an empty text. A text that is no number is shown
        // as it is.
        const auto n = to_number(it.value(k, Record()));
        return (n && *n == 0) ? QString() : t;
    };
    if (type == u"condition") return trimmed_text_at(it, "condition_label");
    if (type == u"price") return number_text("price");
    if (type == u"quantity") return number_text("qty");
    const Record* specs = find(it, "specifics");
    QString v;
    if (specs && specs->is_object()) {
        // Specifics are looked up under the normalised key first and then under the name as the
        // aspect spells it.
        v = text_at(*specs, to_std(manager::specifics_key(field)).c_str()).trimmed();
        if (v.isEmpty()) v = text_at(*specs, to_std(field).c_str()).trimmed();
    }
    // Brought to the aspect's own form, as review_field does with the suggestion, so that the two
    // can be compared side by side.
    if (aspect && !v.isEmpty()) v = manager::_canonicalize_specific_value(to_std(v), *aspect);
    return v;
}

namespace {

// Builds the record for one field from its fact and the present value. The aspect is null for
// condition, price and quantity, which have no list of allowed values here.
Record review_field(const BulkRow& row, const QString& name, const QString& ftype, bool required,
                    const Record& facts, const Record* aspect,
                    const std::function<QString(const QString&)>& valid_condition) {
    const Record fact = _lookup_fact_entry(facts, name);
    QString suggested = fact.is_object() ? collapsed(fact.value("value", Record())) : QString();
    if (!fact.is_object() || fact.empty()) suggested.clear();
    suggested = suggested.trimmed();
    // The callback turns a found condition into one that is valid for the category. When it has no
    // answer the found text stays, so the seller still sees it.
    if (ftype == u"condition" && !suggested.isEmpty() && valid_condition) {
        const QString valid = valid_condition(suggested);
        if (!valid.isEmpty()) suggested = valid;
    }
    if (aspect && !suggested.isEmpty()) suggested = manager::_canonicalize_specific_value(to_std(suggested), *aspect);
    // For a specific, a value that the aspect's rules leave empty means there is no fact, so
    // source and accuracy are blank as well. Without an aspect the fact counts even when its value
    // is empty.
    const bool has_fact = fact.is_object() && !fact.empty() && (aspect == nullptr || !suggested.isEmpty());
    Record f = Record::object();
    f["key"] = to_std(_bulk_prep_key(ftype, name));
    f["field"] = to_std(name);
    f["ftype"] = to_std(ftype);
    f["required"] = required;
    f["current"] = to_std(_bulk_current_value(row, name, ftype, aspect));
    f["suggested"] = to_std(suggested);
    f["source"] = has_fact ? to_std(str_of(fact, "source")) : "";
    f["accuracy"] = has_fact ? whole_int(to_number(fact.value("accuracy", Record()))).value_or(0) : 0;
    f["aspect"] = aspect ? *aspect : Record();
    if (has_fact && is_suggestion_only(fact)) f[kSuggestionOnly] = true;
    return f;
}

// The field and, right after it, a row for the stated value that contradicts
// its answer, when that value is another one.
void add_review_field(Record& out, const BulkRow& row, const QString& name, const QString& ftype, bool required,
                      const Record& facts, const Record* aspect,
                      const std::function<QString(const QString&)>& valid_condition) {
    Record f = review_field(row, name, ftype, required, facts, aspect, valid_condition);
    const Record fact = _lookup_fact_entry(facts, name);
    // A fact can carry a second one inside it that contradicts it. Most of this function deals
    // with that one.
    const Record* beside = find(fact, kAlternative);
    out.push_back(f);
    if (!beside || !beside->is_object()) return;
    // The second value is wrapped as a fact map of one entry, so it goes through the same lookup
    // and clean-up as the first.
    Record alt = review_field(row, name, ftype, required, Record{{to_std(name), *beside}}, aspect, valid_condition);
    const QString value = str_of(alt, "suggested");
    // Compared after the clean-up, so two spellings that end up as the same allowed value do not
    // produce a second row.
    if (value.isEmpty() || value == str_of(f, "suggested")) return;
    // A key of its own keeps its tick and value apart from those of the main row in prep_checked
    // and prep_values.
    alt["key"] = to_std(_bulk_prep_key(ftype, name) + QStringLiteral("::alternative"));
    // Marks it so that bulk_field_checked does not tick it by itself, however high its accuracy
    // is. The seller has to choose it.
    alt[kSuggestionOnly] = true;
    alt[kAlternative] = true;
    out.push_back(std::move(alt));
}

}  // namespace

Record bulk_review_fields(const BulkRow& row, const Record& facts, const Record& aspects,
                          const std::function<QString(const QString&)>& valid_condition) {
    Record out = Record::array();
    add_review_field(out, row, "Condition", "condition", true, facts, nullptr, valid_condition);
    add_review_field(out, row, "Price", "price", true, facts, nullptr, valid_condition);
    add_review_field(out, row, "Quantity", "quantity", true, facts, nullptr, valid_condition);
    // Two rounds over the aspects put the required ones first and keep the given order inside each
    // group. Size (optional), Brand (required), Colour (optional) become Brand, Size, Colour,
    // after the three fixed fields.
    for (const bool required : {true, false}) {
        if (!aspects.is_array()) break;
        for (const Record& a : aspects) {
            if (!a.is_object()) continue;
            const QString name = trimmed_text_at(a, "name");
            if (name.isEmpty() || is_truthy(a.value("required", Record())) != required) continue;
            add_review_field(out, row, name, "specific", required, facts, &a, valid_condition);
        }
    }
    return out;
}

// Decides the automatic tick. With a threshold of 70 an accuracy of 70 is ticked and 69 is not; an
// empty value or a suggestion-only field is not ticked at any accuracy.
bool bulk_field_checked(const Record& field, const QString& value, int threshold) {
    if (value.trimmed().isEmpty() || is_truthy(field.value(kSuggestionOnly, Record()))) return false;
    return whole_int(to_number(field.value("accuracy", Record()))).value_or(0) >= threshold;
}

// A contradicting value is a second row for the same field, so it does not raise the count.
int bulk_review_field_count(const Record& fields) {
    int n = 0;
    if (fields.is_array())
        for (const Record& f : fields) n += is_truthy(f.value(kAlternative, Record())) ? 0 : 1;
    return n;
}

// An empty style means "seo". Styles other than "seo" and "factual", "raw" among them, read the
// plain description.
QString bulk_description_for_style(const Record& ai_result, const QString& style) {
    const QString st = style.trimmed().toLower();
    const char* key = st == u"seo" || st.isEmpty() ? "seo_description_suggestion"
                      : st == u"factual"            ? "factual_description_suggestion"
                                                    : "description_suggestion";
    return ai_result.is_object() ? text_at(ai_result, key).trimmed() : QString();
}

// Takes the first that has text: the AI's description in the chosen style, the built preview, then
// the seller's note. The result is empty only when all three are.
QString bulk_description_text(const Record& ai_result, const QString& built_preview, const QString& note,
                              const QString& style) {
    QString text = bulk_description_for_style(ai_result, style);
    if (text.isEmpty()) text = built_preview.trimmed();
    if (text.isEmpty()) text = note.trimmed();
    return text;
}

// A missing source counts as the seller's too, so a text is treated as replaceable only when it is
// expressly marked "ai".
bool has_sellers_own_description(const Record& item) {
    return !trimmed_text_at(item, "description_override").isEmpty() && trimmed_text_at(item, "description_source") != u"ai";
}

// Sets the ticks again after the threshold moved, judged by the values now in the row and not by
// the original suggestions. Ticks made by hand are overwritten; the description's tick is left
// alone. Returns whether anything changed, so the caller can spare a redraw.
bool _apply_bulk_threshold_to_row(BulkRow& row, int threshold) {
    bool changed = false;
    for (const Record& f : row.prep_rows) {
        const std::string key = f.value("key", std::string());
        if (key.empty()) continue;
        const QString value = row.prep_values.contains(key) ? text_at(row.prep_values, key.c_str()).trimmed() : QString();
        const bool mark = bulk_field_checked(f, value, threshold);
        // The key is looked for first, so that a missing tick counts as a change and is stored
        // even when it is false.
        if (!row.prep_checked.contains(key) || row.prep_checked[key] != mark) {
            row.prep_checked[key] = mark;
            changed = true;
        }
    }
    // The title needs a suggestion behind it. The item's own title standing in the field does not
    // get ticked.
    const bool title = !row.review_title_value.trimmed().isEmpty() && !row.review_title_suggested.trimmed().isEmpty() &&
                       row.review_title_accuracy >= threshold;
    if (row.review_title_checked != title) {
        row.review_title_checked = title;
        changed = true;
    }
    return changed;
}

// Fills a row from a finished build. row.ai_result must already hold the result the fields came
// from, because the title and description are taken from it here.
void store_bulk_review(BulkRow& row, const Record& fields, const Record& item_for_title, int threshold,
                       const QString& desc_style, const QString& note, const QString& instruction) {
    row.prep_rows = fields;
    row.prep_ready = true;
    // Both maps are emptied first, so that values and ticks of fields from an earlier build or
    // category do not remain.
    row.prep_values = Record::object();
    row.prep_checked = Record::object();
    for (const Record& f : fields) {
        const std::string key = f.value("key", std::string());
        const QString sug = str_of(f, "suggested");
        row.prep_values[key] = to_std(sug);
        row.prep_checked[key] = bulk_field_checked(f, sug, threshold);
    }
    const TitleChoice t = _choose_title_suggestion(item_for_title, row.ai_result);
    row.review_title_suggested = t.title;
    row.review_title_accuracy = t.percent;
    row.review_title_source = t.source;
    // Without a suggestion the field shows the current title, and the next line leaves it
    // unticked.
    row.review_title_value = !t.title.isEmpty() ? t.title : bulk_current_title(item_for_title);
    row.review_title_checked = !t.title.isEmpty() && t.percent >= threshold;
    row.review_desc_preview = bulk_description_for_style(row.ai_result, desc_style);
    // A description the seller wrote is only replaced when the seller ticks it.
    row.review_desc_checked =
        !bulk_description_text(row.ai_result, row.review_desc_preview, row.voice_note, desc_style).isEmpty() &&
        !has_sellers_own_description(item_for_title);
    // These are the texts the build was made with, not those of now. If the seller changed the
    // note meanwhile, _bulk_row_review_ready sees the difference and the row is not ready.
    row.prepared_note_text = note;
    row.prepared_instruction_text = instruction;
}

// Text that is no finite number leaves the previous threshold in force.
int bulk_threshold_from_slider(const QString& text, int previous) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return previous;
    // Under the usual rounding mode halves go to the even number: 72.5 becomes 72 and 73.5 becomes
    // 74.
    return static_cast<int>(std::nearbyint(v));
}

BuildStatus bulk_build_status(int field_count, const QString& ai_error, const QString& note) {
    const QString ready = QStringLiteral("%1 review suggestions ready").arg(field_count);
    // An empty error text is the sign of success, so callers have to pass some text for every
    // failure.
    if (ai_error.isEmpty()) return {ready, kBulkGreen, true};
    // A failed AI review is never shown as a clean success: with a note the
    // seller's own words filled the fields in, without one nothing did.
    if (!note.trimmed().isEmpty())
        return {ready + QStringLiteral(" (direct note parsing used) - AI review failed: ") + ai_error, kBulkAmber, true};
    return {QStringLiteral("AI review failed: ") + ai_error, kBulkRed, false};
}

// ---- suggestions ------------------------------------------------------------------------------------

std::vector<CategorySuggestion> suggestions_from_ranking(const std::vector<RankedCategory>& ranked) {
    // Keeps the order of the ranking. The first suggestion can be a later entry of it, because
    // entries without an id cannot be chosen and are left out.
    std::vector<CategorySuggestion> out;
    for (const auto& r : ranked) {
        CategorySuggestion c;
        // Category records name their id and path in two ways, and the first one that is filled is
        // used.
        c.id = first_text(r.category, {"id", "categoryId"}).trimmed();
        c.name = trimmed_text_at(r.category, "name");
        c.path = first_text(r.category, {"path", "full_path"}).trimmed();
        // Rated by how well the item's words match it: a share of the best
        // hit would give a lone, unrelated hit 100 %.
        c.percent = r.match_percent();
        if (!c.id.isEmpty()) out.push_back(c);
    }
    return out;
}

QString prediction_status_text(const CategorySuggestion& pick, bool applied) {
    // Shows the short name from the category path. The id stands in when no name can be drawn from
    // it, so the message always says which category is meant.
    QString leaf = _category_primary_secondary(pick.display()).first;
    if (leaf.isEmpty()) leaf = pick.id;
    // The same match the suggestion buttons show.
    const QString pct = QStringLiteral("%1% match").arg(pick.percent);
    if (applied) return QStringLiteral("Category suggestion ready: %1 (%2)").arg(leaf, pct);
    return QStringLiteral("Category suggestion to check: %1 (%2) - pick one below").arg(leaf, pct);
}

// ---- detail panel ---------------------------------------------------------------------------------------

QString bulk_cut(const QString& text, int n) {
    // Counts whole code points instead of UTF-16 units, so the cut cannot fall inside an emoji and
    // leave half a character.
    const auto cps = text.toUcs4();
    if (cps.size() <= n) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), n);
}

QString bulk_preview_text(const QString& text) {
    const QString t = text.trimmed();
    // The length is counted in the same way as in bulk_cut. The dots come on top of the limit.
    if (t.toUcs4().size() <= kPreviewCut) return t;
    return bulk_cut(t, kPreviewCut) + QStringLiteral("...");
}

// Offers an empty choice, then the typed text, then up to 250 options that contain it. For Blue,
// Navy Blue and Red, typing "blue" gives "", "blue", "Blue", "Navy Blue".
QStringList bulk_type_ahead(const QStringList& options, const QString& typed) {
    const QString current = typed.trimmed();
    const QString needle = current.toLower();
    QStringList hits;
    for (const QString& o : options) {
        if (hits.size() >= 250) break;
        if (needle.isEmpty() || o.toLower().contains(needle)) hits << o;
    }
    QStringList out{QString()};
    // The search ignores case but this check does not, so typed text is offered separately unless
    // an option is spelt exactly like it.
    if (!current.isEmpty() && !hits.contains(current)) out << current;
    out << hits;
    return out;
}

// Used before anything is typed, so nothing is filtered. The empty choice and the current value
// lead the list.
QStringList bulk_initial_options(const QStringList& options, const QString& current) {
    QStringList out{QString()};
    const QString cur = current.trimmed();
    if (!cur.isEmpty()) out << cur;
    int added = 0;
    for (const QString& o : options) {
        if (added >= 250) break;
        // Skips the current value and an empty option, which are in the list already, along with
        // duplicates. Skipped ones do not use up the 250.
        if (out.contains(o)) continue;
        out << o;
        ++added;
    }
    return out;
}

// ---- recording order ------------------------------------------------------------------------------------

std::optional<int> first_unnoted_from(const std::vector<BulkRow>& rows, int start) {
    // A negative start is treated as the first row. A start past the end finds nothing.
    for (int i = std::max(start, 0); i < static_cast<int>(rows.size()); ++i)
        if (rows[i].include && rows[i].voice_note.trimmed().isEmpty()) return i;
    return std::nullopt;
}

// Looks for the next ticked row without a note, and failing that takes the next ticked row even if
// it has one. It does not wrap round: with after = 1 in four ticked rows, notes on 2 and 3 lead to
// row 2, and a note on 2 alone leads to row 3.
std::optional<int> _find_next_recording_idx(const std::vector<BulkRow>& rows, int after) {
    const int start = after < 0 ? 0 : after + 1;
    if (auto i = first_unnoted_from(rows, start)) return i;
    for (int i = start; i < static_cast<int>(rows.size()); ++i)
        if (rows[i].include) return i;
    return std::nullopt;
}

// ---- applying ----------------------------------------------------------------------------------------------

namespace {

// The review fields the seller kept: checked, with a value, in order.
struct KeptField {
    // Points into the row's prep_rows, so a KeptField must not outlive that row or a change to its
    // fields.
    const Record* field;
    QString value;
};
// Collects what is to be written, in the order shown. When a field and its contradicting value are
// both ticked both are returned, the contradicting one later, so it is also written later.
std::vector<KeptField> kept_fields(const ReviewApplyRow& row) {
    std::vector<KeptField> out;
    if (!row.prep_rows.is_array()) return out;
    for (const Record& f : row.prep_rows) {
        const std::string key = f.value("key", std::string());
        // A key without a tick entry reads as null and so counts as not ticked.
        if (!is_truthy(row.prep_checked.value(key, Record()))) continue;
        const QString value = text_at(row.prep_values, key.c_str()).trimmed();
        if (!value.isEmpty()) out.push_back({&f, value});
    }
    return out;
}

}  // namespace

// Returns the first refusal among the kept prices and quantities, or an empty text. It has to be
// asked before writing, because write_reviewed_row passes over a refused amount without a word.
QString reviewed_row_refusal(const ReviewApplyRow& row) {
    for (const auto& [f, value] : kept_fields(row)) {
        const QString type = str_of(*f, "ftype");
        const AcceptedAmount a = type == u"price"      ? accept_price(value)
                                 : type == u"quantity" ? accept_quantity(value)
                                                       : AcceptedAmount{};
        if (!a.refusal.isEmpty()) return a.refusal;
    }
    return {};
}

// Copies what applying needs, so later edits in the window do not reach a write that is under way.
// It does not set row_takes_category.
ReviewApplyRow apply_snapshot(const BulkRow& row) {
    ReviewApplyRow a;
    a.key = row.key;
    a.cat_cid = row.cat_cid.trimmed();
    a.cat_disp = row.cat_disp.trimmed();
    a.note = row.voice_note.trimmed();
    a.ai_result = row.ai_result;
    a.prep_rows = row.prep_rows;
    a.prep_checked = row.prep_checked;
    a.prep_values = row.prep_values;
    a.title_value = row.review_title_value;
    a.title_checked = row.review_title_checked;
    a.desc_preview = row.review_desc_preview;
    a.desc_checked = row.review_desc_checked;
    a.found = row.found.states();
    return a;
}

// Gives the item as the review sees it, with the row's own findings laid over the stored fields. A
// row without an item gives an empty object.
Record bulk_row_item(const BulkRow& row) { return row.item ? row.found.over(*row.item) : Record::object(); }

// Rows that had left the bucket are named after the count, so a smaller number than expected is
// explained.
QString bulk_applied_text(int written, const QStringList& left) {
    const QString applied = QStringLiteral("Applied to %1 item(s).").arg(written);
    if (left.isEmpty()) return applied;
    return applied + u' ' + manager::left_rows_notice(QStringLiteral("The review"), left);
}

// Writes one reviewed row in the order findings, category, title, fields, description. Each part
// has its own condition, so a row may get a new title while its specifics stay untouched.
void write_reviewed_row(Record& item, const ReviewApplyRow& row, const QString& site,
                        const std::optional<Record>& known_aspects, const std::optional<Record>& condition_options,
                        const QString& desc_style) {
    // What the review's analyses found, as the review showed it.
    manager::FieldStates found;
    // The shown category is let through in addition to the analysis fields, while other states in
    // the snapshot are ignored.
    for (const manager::FieldState& f : row.found)
        if (is_analysis_field(f.key) || f.key == "category_display") found.push_back(f);
    // Must come before the category below. The findings may hold an older _category_override,
    // which would otherwise replace the one the review was built in.
    manager::restore_fields(item, found);
    if (!row.cat_cid.isEmpty()) {
        const QString full = _category_full_display(row.cat_cid, row.cat_disp);
        // Where the row reads its category: its own, or (Collections,
        // Multi-variations) the window's, which the review was built in.
        if (row.row_takes_category) manager::put_row_category(item, row.cat_cid, full, site);
        item["_category_override"] = to_std(full);
    }
    if (row.title_checked) {
        // An accepted title is the seller's, as one typed in the cell.
        const QString title = collapsed(row.title_value);
        if (!title.isEmpty()) manager::take_title(item, title);
    }
    // The review's fields need the category's aspects known: none is an
    // answer (the fields are then the condition, price and quantity);
    // unknown is not, and leaves them as they are.
    const bool known = known_aspects && known_aspects->is_array();
    const Record aspects = known ? *known_aspects : Record::array();
    if (known && row.prep_rows.is_array() && !row.prep_rows.empty()) {
        // Works on a copy of the specifics, so the accepted values can be added first and the
        // whole set checked against the aspects once at the end.
        Record specs = item.value("specifics", Record());
        if (!specs.is_object()) specs = Record::object();
        for (const auto& [field, value] : kept_fields(row)) {
            const Record& f = *field;
            const QString type = str_of(f, "ftype");
            // Prices and quantities follow the Item Assistant's rule; a
            // refused one never gets here (the window checks first), and one
            // equal to the item's own is left as stored.
            if (type == u"price") {
                // A refused amount has no value and is skipped. Comparing amounts instead of texts
                // leaves a stored price alone when only its spelling differs.
                const AcceptedAmount p = accept_price(value);
                if (p.value && !same_amount(read_price(item.value("price", Record())), *p.value)) item["price"] = *p.value;
            } else if (type == u"quantity") {
                const AcceptedAmount q = accept_quantity(value);
                if (q.value && !same_amount(read_price(item.value("qty", Record())), *q.value))
                    item["qty"] = static_cast<int>(*q.value);
            } else if (type == u"condition") {
                // The Item Assistant's rule: only an option of the category,
                // and nothing while its options are unknown.
                write_chosen_condition(item, condition_options, value);
            } else {
                Record pair = Record::object();
                pair[to_std(str_of(f, "field"))] = to_std(value);
                // Each value is normalised alone, so that what comes back belongs to this field.
                const Record got = manager::_normalize_specifics_against_aspects(pair, aspects, false, false);
                // Uses the names that come back and not the field's own, since normalising decides
                // under which key a value is stored. If nothing comes back, nothing is written.
                for (auto it = got.begin(); it != got.end(); ++it) {
                    specs[it.key()] = it.value();
                    // Kept through every later profile application, as a typed value.
                    manager::take_specific(item, qs(it.key()), to_text(it.value()));
                }
            }
        }
        // A category without aspects has nothing to check the specifics
        // against: they stay as they are, and are posted so.
        if (!aspects.empty()) item["specifics"] = manager::_normalize_specifics_against_aspects(specs, aspects, false, false);
    }
    if (row.desc_checked) {
        // Only the AI's own text is labelled as the AI's; the seller's note
        // copied into the description stays the seller's.
        const QString ai_text = bulk_description_for_style(row.ai_result, desc_style);
        // Built from the snapshot in the same order as in the window: AI text, preview, note.
        const QString text = bulk_description_text(row.ai_result, row.desc_preview, row.note, desc_style);
        if (!text.isEmpty()) {
            item["description_override"] = to_std(text);
            // With neither AI text nor preview, a note "small scratch" becomes the description and
            // is labelled "manual". If a preview supplied the text it differs from the note, and
            // the label is "ai".
            item["description_source"] = !ai_text.isEmpty() || text != row.note.trimmed() ? "ai" : "manual";
        }
    }
}

}  // namespace qv::ai
