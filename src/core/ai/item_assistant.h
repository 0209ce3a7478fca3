#pragma once
// The rules of the Item Assistant, the window in which the seller works on
// one draft item: its two settings, what it takes from the item when it
// opens, the category values its requests carry, the category texts of its
// category block, the rows of its "Collected facts" and "Category
// specifics" tables, the option lists of its dropdowns, and Apply, which
// writes the accepted rows into the item.
//
// Everything here is pure (the settings writer aside) and never throws.

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "ai/category_tree.h"
#include "base/record.h"
#include "manager/settings_snapshot.h"
#include "profiles/condition_options.h"

namespace qv::ai {

// ---- settings (map manage_listings) --------------------------------------------------

inline constexpr int kDefaultMinAccuracy = 70;
// The stored threshold: missing, 0 or not a whole number (a whole number
// stored as text counts) gives 70; else clamped to 40..100.
int _item_assistant_min_accuracy(const Record& cfg);
// The stored AI instruction, "" when missing.
QString _item_assistant_ai_prompt(const Record& cfg);
// Writes the keys given, the threshold clamped and the instruction trimmed
// (a `manage_listings` that is not a map becomes one), through `write` (the
// manager's writer); a key not given stays as the file holds it. False when
// the settings file could not be written.
bool save_item_assistant_settings(std::optional<int> min_accuracy, std::optional<QString> prompt,
                                  const manager::SettingsWriter& write = {});

// ---- what the window takes from the item ------------------------------------------------

// clean_title, else key, else "".
QString assistant_item_title(const Record& item);
// The photo title suggestion collapsed, else the item title.
QString _assistant_title_baseline(const Record& item);

struct DescriptionVersions {
    QString raw, polished, factual, seo;
    // "raw", "polished", "factual" or "seo"; "" for another name.
    QString version(const QString& name) const;
};
// raw: the item's description; the others from its stored AI result.
DescriptionVersions description_versions_of(const Record& item);
// The stored AI result's input_text, else its transcript, trimmed.
QString last_input_text_of(const Record& item);
// "[Image facts]" and one "key: value" line per photo fact of 50 % or more,
// in their order; "" when none qualifies.
QString image_facts_note(const Record& item);

// The category the requests name. The chosen override is sent as its bare id
// with its display as the name; without one the window's category, whose
// name is "" rather than the header's "No category selected.".
struct RequestCategory {
    QString id;
    QString name;
};
RequestCategory request_category(const Record& item, const QString& cat_id, const QString& item_category_name);

// Current values of the item for the requests: {qty, price, specifics, condition_id, condition_label}.
Record assistant_current_values(const Record& item);

// ---- the category block ------------------------------------------------------------------

// (id, display): a leading run of 3 or more digits is the id, the rest after
// one optional separator ("-", "–", "—", ":", "|") the display (the id when
// nothing follows); otherwise ("", the collapsed text).
std::pair<QString, QString> _parse_category_text(const QString& text);
// "{id} - {display}" unless the display already starts with "{id} -"; else
// the display, else the id.
QString category_shown_text(const QString& id, const QString& display);
// The search seed: the prediction's first 3 words (of its expansion when
// there is one), else the title's first 3 telling words in lower case, else
// the title's first 40 characters.
QString _category_terms_seed(const Record& item, const QString& item_title);
// The guess "📌 Apply category" resolves: the prediction, with the stored
// predicted id in front when it is a number (the resolution checks it).
QString predicted_category_guess(const Record& item);
// The AI-suggested line from the item's stored prediction ("" without one).
QString predicted_category_line(const Record& item);
// The ranked suggestions, then local categories that add an id not yet
// listed, up to `limit`.
std::vector<Record> merge_category_suggestions(const std::vector<RankedCategory>& ranked,
                                               const std::vector<RankedCategory>& local, int limit = 6);
// A suggestion button's text: the name and its path in parentheses, at most 80 characters.
QString suggestion_label(const Record& category);

// One check of a chosen category's aspect load, counted from 0.
struct AspectLoadStep {
    QString text;            // the loading line
    bool accent = false;     // drawn in the accent colour
    QString image_status;    // "" to leave the image status alone
    int next_ms = 0;         // 0: the load ends here
    bool start_fetch = false;
};
AspectLoadStep aspect_load_step(int count, bool fetch_started, bool fetch_done, const QString& fetch_error);

// ---- the tables ----------------------------------------------------------------------------

// The last status line of an image analysis and the AI-suggested line.
std::pair<QString, QString> image_analysis_done_texts(const Record& normalised);

struct FactRow {
    QString name;
    QString value;
    QString source;
    int accuracy = 0;
    bool suggestion_only = false;  // never ticked by itself
    bool alternative = false;      // a stated value shown beside the answer's
};
// One row per fact in map order, each fact's alternative right after it.
std::vector<FactRow> fact_rows(const Record& facts);

struct SpecRow {
    QString field;
    QString kind;  // "title", "condition", "price", "quantity", "specific"
    bool required = false;
    QString current;
    QString suggestion;
    QString source;
    int accuracy = 0;
    bool has_options = false;  // a dropdown of the aspect's options
    bool suggestion_only = false;  // never ticked by itself
    // The stated value that contradicts the answer's, in a row of its own
    // right after the answer's row: ticked by the seller, it is written
    // instead (a later row wins).
    bool alternative = false;
};

struct SpecTable {
    bool block_a_hint_only = false;  // no category, nothing to suggest
    bool pick_needed = false;        // the line above the rows
    bool no_aspects_yet = false;     // the line below the rows: not loaded yet
    bool category_has_none = false;  // the line below the rows: the category has no aspects
    std::vector<SpecRow> rows;
};
// `single_mode_category` is the category the table looks at (the item's in
// Single items, else the draft header's); only its emptiness matters here.
// `aspects_known`: the aspects are the category's answer (an empty list then
// means it has none), not a list still waiting to be loaded.
SpecTable build_spec_table(const Record& item, const Record& facts, const Record& aspects,
                           const QStringList& required_names, const QString& item_category_name,
                           bool aspects_known = false);

// Ticked when the value is not blank and the accuracy reaches the
// threshold, never for a suggestion only.
bool default_tick(const QString& value, int accuracy, int threshold, bool suggestion_only = false);
// The name a row's hand edits are kept under: an alternative row's differ
// from those of the row it stands beside.
QString row_edit_key(const QString& name, bool alternative);

// What the seller changed in a row by hand, kept across rebuilds of the tables.
struct RowEdit {
    std::optional<bool> ticked;
    std::optional<QString> value;
};

// A dropdown's first list: "", the suggestion and the current value (each
// when not blank and not yet listed), then the first 250 options not listed.
QStringList first_dropdown_list(const QStringList& options, const QString& suggestion, const QString& current);
// A dropdown's list while typing: "", the typed text first when it is not in
// the list, then the options containing it (all options without it), at most 250.
QStringList refilled_dropdown_list(const QStringList& options, const QString& typed);
inline constexpr int kDropdownOptionCap = 250;

// ---- Apply ------------------------------------------------------------------------------

struct ApplyRow {
    QString field;
    QString kind;
    bool ticked = false;
    QString value;
};

struct ApplyInput {
    QString note;                     // the note box's content
    std::vector<ApplyRow> rows;       // the specifics rows in table order
    std::optional<QString> condition_fact;  // the ticked, non-blank "Condition" fact
    Record aspects = Record::array();
    // The options of the item's category as they stand; nothing while they
    // are not known (not loaded yet, failed, or the category just changed).
    std::optional<Record> condition_options = Record::array();
};

struct ApplyOutcome {
    Record item;    // the item as it is to be stored
    QString error;  // set: nothing is stored
};
// The accepted rows applied to a copy of the item. A price or quantity that
// accept_price / accept_quantity refuse refuses the whole apply with their
// message; a price or quantity equal to the item's own is left as stored; a
// condition that matches none of the options, and values that cannot be
// read, are left out; only the pairs written are checked against the
// aspects. The facts row's condition is written only when the specifics
// table writes none: the seller's pick there wins.
ApplyOutcome apply_item_assistant(const Record& item, const ApplyInput& in);

// The category's option a condition value names: the option with the same
// label key; for "Like New" where the category offers none, its Used option
// (a like-new item is a used one, never a new one). Nothing when none fits.
std::optional<logic::ConditionOption> offered_condition(const Record& options, const QString& value);
// What a condition row shows, so that it reads as what applying it writes:
// the offered option in the category's own words (Used for a Like New the
// category lacks); the value as it came while the options are unknown or
// when none fits.
QString offered_condition_text(const std::optional<Record>& options, const QString& value);

// The condition rule of both assistants: a value that names one of the
// category's options is written with its id and locked; one that names none
// is neither stored nor locked; while the options are not known the item
// keeps its condition. True when written.
bool write_chosen_condition(Record& item, const std::optional<Record>& options, const QString& value);

// A voice note's describe-item answer taken apart on the worker that
// received it: the trimmed transcript and description versions, and the
// normalised result marked as the voice note's (source_mode "voice", the
// transcript as transcript, input and note text, the three versions with
// their line breaks kept).
struct VoiceNoteResult {
    QString transcript;
    QString polished;
    QString factual;
    QString seo;
    Record marked;
};
VoiceNoteResult voice_note_result(Record answer);

}  // namespace qv::ai
