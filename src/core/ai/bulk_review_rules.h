#pragma once
// The rules of the Bulk Review Assistant, kept apart from its window: which
// bucket items it opens on, its three remembered settings, the per-card row
// record, the one-at-a-time job queue, the review fields and their check
// marks, readiness, the texts of the primary button and the queue strip,
// the Record-all order, the detail panel's small rules (suggestion buttons,
// preview cut, type-ahead) and writing a reviewed row into its draft item.
//
// Everything here runs on the UI thread and touches no widget.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "ai/category_tree.h"
#include "base/record.h"
#include "ai/session_findings.h"
#include "manager/draft_items.h"
#include "manager/field_changes.h"
#include "manager/pressed_rows.h"

namespace qv::ai {

// ---- colours of the row status --------------------------------------------------------------
inline constexpr char kBulkGreen[] = "#4CAF50";
inline constexpr char kBulkRed[] = "#E53238";
// A review that stands on the seller's note because the AI review failed.
inline constexpr char kBulkAmber[] = "#F39C12";

// ---- entry ------------------------------------------------------------------------------------

struct BulkEntry {
    manager::ItemViews items;  // empty when `box_text` says why nothing opens, or every chosen row left
    QString box_text;
    QStringList left;           // the titles of the chosen rows that left the bucket since the press
};
// The items the assistant opens on: the rows selected at the press
// (`selected`, with the items they showed) in selection order, one card per
// key; a chosen row that left the bucket since is skipped and named, never
// replaced by a newcomer of its key. Without a usable selection every item,
// except in Single items mode, where nothing is selected means the seller
// must pick rows first.
BulkEntry choose_bulk_items(const manager::DraftList& bucket, const manager::RowItems& selected, bool single_mode);

// ---- settings (the map manage_listings of the settings file) ------------------------------------

inline constexpr char kBulkSettingsMap[] = "manage_listings";
struct BulkReviewSettings {
    QString desc_style = QStringLiteral("seo");  // "seo", "factual" or "raw"
    int min_accuracy = 70;                        // 10..100
    QString ai_prompt;
};
BulkReviewSettings read_bulk_review_settings(const Record& cfg);
// Which keys a save writes.
enum BulkSettingsKeys { kSavePrompt = 1, kSaveThreshold = 2, kSaveStyle = 4, kSaveAll = 7 };
// Writes the chosen keys into the map (a non-map entry becomes an empty map first).
void write_bulk_review_settings(Record& cfg, const BulkReviewSettings& s, int keys);
// The keys the seller changed in the window: those whose values in `shown`,
// as they would be written, differ from `as_read` (the values as the window
// took them from the file or last saved them). A save writes only these, so
// closing the window never puts back what another copy saved meanwhile.
int bulk_settings_changed(const BulkReviewSettings& shown, const BulkReviewSettings& as_read);
// After a save of `keys`: those values of `saved` are the file's.
void mark_bulk_settings_saved(BulkReviewSettings& as_read, const BulkReviewSettings& saved, int keys);

// ---- the row of one card --------------------------------------------------------------------------

struct CategorySuggestion {
    QString id;
    QString name;
    QString path;
    int percent = 0;
    QString display() const { return !path.isEmpty() ? path : !name.isEmpty() ? name : id; }
};

struct BulkRow {
    manager::ItemView item;
    // What the review's analyses found about the item (its photo analysis,
    // its AI result, its category text): the window's until Apply.
    SessionFindings found;
    QString key;  // the item's key when the card was built
    bool include = true;
    QString cat_cid;
    QString cat_disp;
    int row_idx = 0;
    QString voice_note;
    QString status_text;
    QString status_fg;
    bool voice_pending = false;
    bool cat_queued = false;
    bool cat_pending = false;
    bool prep_queued = false;
    bool prep_pending = false;
    bool prep_ready = false;
    Record prep_rows = Record::array();
    Record prep_checked = Record::object();
    Record prep_values = Record::object();
    QString prepared_note_text;
    QString prepared_instruction_text;
    Record draft_values = Record::object();
    QString review_title_suggested;
    QString review_title_source;
    int review_title_accuracy = 0;
    bool review_title_checked = false;
    QString review_title_value;
    QString review_desc_preview;
    bool review_desc_checked = false;  // the description is written by Apply
    std::optional<QString> review_ai_error;
    Record ai_result = Record::object();
    Record aspects = Record::array();
    std::vector<CategorySuggestion> suggestions;
    int detail_gen = 0;
};

// The item's clean title, else its key, collapsed.
QString bulk_current_title(const Record& item);
// The row's item as the review shows it: what the review found laid over it.
Record bulk_row_item(const BulkRow& row);
// A new row for a card: in collection mode the shared category, unless the
// row keeps a category of its own (manager::row_has_own_category), else the
// item's own.
BulkRow make_bulk_row(const manager::ItemView& item, int index, bool collection_mode, const QString& shared_id,
                      const QString& shared_display);
// The shared collection category: "12345 - Clothing" loses its "12345 - ".
std::pair<QString, QString> shared_collection_category(const QString& id, const QString& display);

// ---- readiness ---------------------------------------------------------------------------------

QString bulk_current_note(const BulkRow& row);  // the note, collapsed
bool _bulk_row_review_ready(const BulkRow& row, const QString& current_instruction);
// Forgets the row's review (the status is the caller's).
void _invalidate_bulk_prepared(BulkRow& row);
// Busy: being recorded (the caller says), transcribing, or its build running.
bool bulk_row_busy(const BulkRow& row, bool recording_this_row);
bool bulk_row_pending(const BulkRow& row);  // a job waits or runs, or a note is transcribed

// ---- the job queue --------------------------------------------------------------------------------

struct BulkJob {
    enum Kind { Predict, Prepare };
    Kind kind;
    int row;
    bool operator==(const BulkJob&) const = default;
};

// First in, first out; a job waits at most once; one runs at a time.
class BulkQueue {
public:
    // False when the job is not queued (see the rules in the .cpp).
    bool queue_prepare(std::vector<BulkRow>& rows, int index);
    bool queue_predict(std::vector<BulkRow>& rows, int index, bool collection_mode);
    // Takes jobs from the front until one can run and marks its row as
    // running; nothing when a job runs already or none can run.
    std::optional<BulkJob> take_next(std::vector<BulkRow>& rows, bool collection_mode);
    void finished() { m_running = false; }
    bool running() const { return m_running; }
    void clear() { m_jobs.clear(); }
    const std::deque<BulkJob>& waiting() const { return m_jobs; }

private:
    bool waits(const BulkJob& job) const;
    std::deque<BulkJob> m_jobs;
    bool m_running = false;
};

// Queues what the kick-off queues, in row order: builds for rows with a
// category, predictions for the others (none in collection mode).
void kick_off_bulk_review_queue(BulkQueue& queue, std::vector<BulkRow>& rows, bool collection_mode);

// ---- texts of the button bar and the queue strip --------------------------------------------------

QString bulk_primary_button_text(const std::vector<BulkRow>& rows, const QString& current_instruction);
bool bulk_primary_button_enabled(const std::vector<BulkRow>& rows);
struct QueueStrip {
    bool active = false;
    QString text;
};
QueueStrip bulk_queue_status(const std::vector<BulkRow>& rows, const QString& current_instruction);

// ---- the reuse rule -------------------------------------------------------------------------------

bool _has_bulk_review_outputs(const Record& ai_result);
bool _has_bulk_ai_prepared_values(const Record& ai_result);
// The row's AI result still fits: it has outputs and values, and was made
// from the same note and instruction (both collapsed).
bool bulk_ai_result_reusable(const Record& ai_result, const QString& note, const QString& instruction);

// ---- building the review --------------------------------------------------------------------------

// The current value of a field: what the seller typed in the preview table,
// else the item's value (aspects made canonical).
QString _bulk_current_value(const BulkRow& row, const QString& field, const QString& ftype,
                            const Record* aspect = nullptr);
// Condition, Price, Quantity, then the required aspects, then the others,
// each with the fact found for it. `valid_condition` maps a suggested
// condition to the category's label ("" keeps the suggestion). A fact that
// is a suggestion only marks its field so; a fact's alternative (a stated
// value that contradicts the answer's) follows its field as a field of its
// own, keyed "<key>::alternative" and marked "alternative", never checked by
// itself: checked by the seller, it is written instead (a later field wins).
Record bulk_review_fields(const BulkRow& row, const Record& facts, const Record& aspects,
                          const std::function<QString(const QString&)>& valid_condition = {});
// Whether a review field starts checked with this value: a value, an
// accuracy that reaches the threshold, and no suggestion only.
bool bulk_field_checked(const Record& field, const QString& value, int threshold);
// The fields of a review, alternatives not counted.
int bulk_review_field_count(const Record& fields);
// The description the style picks from an AI result ("" when none).
QString bulk_description_for_style(const Record& ai_result, const QString& style);
// The description a row shows and, when checked, writes: the AI's for the
// style, else the one the review was built with, else the seller's note.
QString bulk_description_text(const Record& ai_result, const QString& built_preview, const QString& note,
                              const QString& style);
// The item's description is the seller's own: written, and not by the AI.
bool has_sellers_own_description(const Record& item);
// Stores a build's fields, check marks, title and preview into the row.
void store_bulk_review(BulkRow& row, const Record& fields, const Record& item_for_title, int threshold,
                       const QString& desc_style, const QString& note, const QString& instruction);
// Re-derives every check mark from the threshold; true when a mark changed.
bool _apply_bulk_threshold_to_row(BulkRow& row, int threshold);
// The threshold read back from the slider: its rounded value, else `previous`.
int bulk_threshold_from_slider(const QString& text, int previous);

// The status of a finished build.
struct BuildStatus {
    QString text;
    QString colour;
    bool ready = true;
};
// `ai_error`: the failure of the review analysis ("" when it worked).
BuildStatus bulk_build_status(int field_count, const QString& ai_error, const QString& note);

// ---- category suggestions -----------------------------------------------------------------------

// The ranking's entries with an id, in its order; each one's percent is how
// well the item's words match it (RankedCategory::match_percent).
std::vector<CategorySuggestion> suggestions_from_ranking(const std::vector<RankedCategory>& ranked);
inline constexpr int kMaxSuggestionButtons = 7;
// The status line of a prediction that ranked suggestions: it names the
// same match the buttons show. `applied`: the pick was sure enough.
QString prediction_status_text(const CategorySuggestion& pick, bool applied);

// ---- detail panel -------------------------------------------------------------------------------

inline constexpr int kPreviewCut = 420;
QString bulk_preview_text(const QString& text);  // cut to 420 characters with "..."
// The list a value combobox offers for what is typed: an empty entry, the
// text itself unless it is exactly an option, then the options containing it
// (all when nothing is typed), at most 250.
QStringList bulk_type_ahead(const QStringList& options, const QString& typed);
// The combobox's first list: empty entry, the current value, the first 250 other options.
QStringList bulk_initial_options(const QStringList& options, const QString& current);
// Text cut to n characters (code points).
QString bulk_cut(const QString& text, int n);

// ---- recording order ----------------------------------------------------------------------------

// The next row after `after` to record: a checked row without a note, else
// any checked row; nothing when none.
std::optional<int> _find_next_recording_idx(const std::vector<BulkRow>& rows, int after);
// The first checked row without a note from `start` on.
std::optional<int> first_unnoted_from(const std::vector<BulkRow>& rows, int start);

// ---- applying ------------------------------------------------------------------------------------

// What one checked row hands to the apply step, taken on the UI thread.
struct ReviewApplyRow {
    QString key;
    QString cat_cid;
    QString cat_disp;
    QString note;
    Record ai_result = Record::object();
    Record prep_rows = Record::array();
    Record prep_checked = Record::object();
    Record prep_values = Record::object();
    QString title_value;
    bool title_checked = false;
    QString desc_preview;  // the description the review was built with
    bool desc_checked = false;
    // Whether the row's category is its own (manager::row_has_own_category):
    // then the category goes into the item; otherwise the row shows the
    // window's category row and the item takes none.
    bool row_takes_category = true;
    // What the review's analyses found about the item, written first.
    manager::FieldStates found;
};
ReviewApplyRow apply_snapshot(const BulkRow& row);
// Why the row's checked price or quantity must not be written (the message
// the Item Assistant gives for it); "" when nothing is refused.
QString reviewed_row_refusal(const ReviewApplyRow& row);
// The bucket's feedback line after an apply: "Applied to {N} item(s)."; the
// rows whose items left the bucket before they could be written (`left`,
// their titles) are named.
QString bulk_applied_text(int written, const QStringList& left);

// Writes the reviewed fields into the item, each value the seller kept as
// one typed in the cell (manager::take_title, take_condition, take_specific),
// so a profile applied later keeps it. `aspects`: the category's
// aspect records, an empty list when it has none (the condition, price and
// quantity are written, the specifics left as they are), nothing while
// unknown (only category, title and description are written);
// `condition_options`: the category's options, nothing while unknown (the
// condition is then left as it was; write_chosen_condition). The
// description is written only when its row is checked.
void write_reviewed_row(Record& item, const ReviewApplyRow& row, const QString& site,
                        const std::optional<Record>& aspects, const std::optional<Record>& condition_options,
                        const QString& desc_style);

}  // namespace qv::ai
