#pragma once
// Item specifics against a category's aspects: the options of an aspect, a
// typed value turned into the option as the category writes it, and a whole
// item specifics map ("C:<aspect>" -> value) checked against the category.
//
// An aspect record is {name, required, values, mode, selection_only}. A value
// that matches none of an aspect's options is dropped only when the aspect
// takes nothing but its options (selection only); other aspects list
// suggestions, and the seller's own value (a brand, a size) stays.
//
// The manager keeps the aspects of every category it meets as an aspects
// blob {aspects: [records], _meta_complete: flag} in its aspects cache, keyed
// "<SITE>:<category id>". Background work stores into the cache while the UI
// thread reads it, so the cache is a locked map whose entries are replaced
// whole.

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "manager/locked.h"
#include "specifics/aspects_cache.h"

namespace qv::api {
class HttpPool;
}

namespace qv::manager {

using AspectsCache = LockedMap<Record>;
// An aspect name as item specifics maps key it: "C:" in front unless it
// already begins with "c:" in any case.
QString specifics_key(const QString& name);

// The distinct option texts of an aspect's raw `values`, in order: a record
// gives its value, else localizedValue, else text; everything trimmed; blanks
// and repeats ignoring case dropped (the first form stays).
QStringList _extract_aspect_options(const Record& values);

// Lower case, blanks collapsed, "&" read as " and ", everything but a-z and
// 0-9 removed: "Black & White" and "black and white" meet. A fraction sign
// keeps its digits: "38½" and "38 1/2" meet, "38" is another size.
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

// ---- aspect records and blobs --------------------------------------------------------

// The server's aspects (the simple form {name, required, values, mode,
// selection_only} or the marketplace form {localizedAspectName,
// aspectConstraint, aspectValues}, or bare names) as aspect records, in
// order; names trimmed, a name met again (ignoring case) skipped.
Record _normalize_aspect_rows(const Record& raw);
// A reply (an object with `aspects`, or the list itself) as an aspects blob.
// _meta_complete is true when any entry carried option values, a required
// flag, a mode or a selection flag (even empty), false for names only.
Record _normalize_aspects_blob(const Record& reply);
// Whether a category's records must be fetched again: never for none; else
// the negation of a given meta_complete; else true when the first entry that
// says anything is not a record, or no entry says more than its name.
bool _aspect_schema_needs_refresh(const Record& records, std::optional<bool> meta_complete = std::nullopt);

// "<SITE>:<category id>", the same key as the taxonomy cache's.
using specifics::aspects_cache_key;
// Builds the blob of a reply, stores it under the key (replacing what was
// there) and returns it. Storing a stored blob marks it complete.
Record _store_aspects_cache(AspectsCache& cache, const QString& key, const Record& reply);
// A category's records from the cache (stored again, so they are normalised),
// else from the item-specifics editor's taxonomy cache (then kept in the
// window's cache too); an empty list otherwise. Never fetches, never throws.
Record _category_aspects_from_cache(AspectsCache& cache, const QString& category_id, const QString& site);
// The same as known or not: the records (an empty list when the category
// has none), nothing while neither cache knows the category. An empty list
// is an answer ("none"); nothing is no answer yet ("unknown").
std::optional<Record> known_category_aspects(AspectsCache& cache, const QString& category_id, const QString& site);
// GET <base>/web/aspects?site&category_id on the caller's thread: a status
// below 400 stores the reply (an empty body counts as no aspects) and returns
// the records; any other status or failure returns [] and stores nothing.
Record _fetch_category_aspects_sync(api::HttpPool& http, const std::string& base, AspectsCache& cache,
                                    const QString& category_id, const QString& site, double timeout_s = 6);
// The same request as known or not: the records (empty when the category has
// none), nothing when the server gave no answer (the reason in `error`).
std::optional<Record> fetch_known_category_aspects(api::HttpPool& http, const std::string& base, AspectsCache& cache,
                                                   const QString& category_id, const QString& site, double timeout_s,
                                                   QString* error = nullptr);

// How many of an item's specifics are set: non-blank keys with non-blank
// values; when the cache holds the item's category for `site`, only keys the
// category knows (with or without "C:", any case).
int _single_item_specifics_count(const Record& item, const AspectsCache& cache, const QString& site);

// ---- the draft category ----------------------------------------------------------------

// The line under the draft category: "Required item specifics: " with the
// first ten required names (" ..." after them when there are more), else
// "Item specifics available: " with the first ten names, else "No item
// specifics found for this category.".
QString aspects_summary_text(const Record& records);

// What the answer of the variations check means for the chosen category.
struct VariationsCheck {
    QString warning;       // shown in a "Category" box when not empty
    bool refused = false;  // the category allows no variations: it is cleared
    bool stop = false;     // nothing more happens (the endpoint is missing, or refused)
};
// From the status and body of GET /web/category/variations_enabled, or from
// the failure that kept an answer from coming (`failure` not empty).
VariationsCheck read_variations_answer(long status, const std::string& body, const QString& failure = {});

// The category search's seed: the draft title, else the main item's title,
// cut to its first seven words; else the profile's name.
QString category_search_seed(const QString& draft_title, const QString& main_title, const QString& profile_name);
// The category as shown beside "Select category", in the form of every row
// (category_text): the id, " - " and the path, else the name; the id alone
// without either.
QString draft_category_display(const QString& id, const QString& path, const QString& name);
// A category as every row, card and category line shows it: "{id} - {text}"
// (the id alone without a text of its own). A text that already begins
// with its id, or is the id, stays as it is; without an id, the text.
QString category_text(const QString& id, const QString& text);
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
