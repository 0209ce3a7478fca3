#pragma once
// What a photo folder stands for: its folder mapping (and the profile it links
// to), or a hand-written category rule, resolved into one folder rule; the
// known title codes; the final title; the item specifics of a listing row.
//
// Settings fields read: folder_category_mappings, profiles, category_rules,
// code_mappings, global_value_codes, item_specific_rules, map_value_codes,
// map_value_codes_by_aspect, title_coding_enabled.
//
// Two ways in: the functions that take a settings object `cfg` (and those
// that read the file fresh, as the seller may have just edited a mapping),
// and a RuleContext prepared once from one settings object for callers that
// resolve many folders in a row.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "base/record.h"

namespace qv::logic {

// ---- paths ------------------------------------------------------------------
// Forward slashes, no leading or trailing "/", case kept.
QString _norm(const QString& path);
// The last two segments of _norm, lower-cased ("a/b/c" -> "b/c").
QString _tail2(const QString& path);
// Forward slashes, repeated slashes collapsed, no trailing "/", lower-cased.
QString _norm_path(const QString& path);

// fnmatch-style match of a whole text: "*" any run, "?" one character,
// "[abc]", "[a-z]", "[!abc]" one of (or none of) a set; anything else literal.
// Case-sensitive; "/" is an ordinary character.
bool wildcard_match(const QString& pattern, const QString& text);

// ---- records ----------------------------------------------------------------
// Objects merged key by key, recursively; any other value of `b` replaces
// `a`'s (empty texts too). A non-object counts as an empty object.
Record _deep_merge_dict(const Record& a, const Record& b);

// The folder mapping `override_` laid over its profile `base`: aspect values
// and code maps deep-merged, every other key of the mapping replacing the
// profile's unless it is null or blank text.
Record _merge_profile_mapping(const Record& base, const Record& override_);

// Profiles by id as text (list: id, profile_id, name; object: id, profile_id,
// key). A later profile with the same id replaces an earlier one.
QHash<QString, Record> _profiles_index(const Record& cfg);

// ---- prepared settings ------------------------------------------------------
// One settings object prepared for matching: normalised folder keys, the
// profile index, category rules. `fresh` is the snapshot the lenient matcher
// and the category rules read (by default the same object).
class RuleContext {
public:
    explicit RuleContext(const Record& cfg);
    RuleContext(const Record& cfg, const Record& fresh);
    ~RuleContext();
    RuleContext(const RuleContext&);
    RuleContext& operator=(const RuleContext&);

    const Record& cfg() const;
    const Record& fresh() const;

    struct Impl;
    const Impl& impl() const { return *d; }

private:
    std::shared_ptr<const Impl> d;
};

// A mapping (or profile) with its linked base merged under it, following
// "PROFILE:<id>" and "FOLDER:<key>" links; `visited` stops loops.
Record _effective_mapping(const Record& mapping, const Record& cfg, QSet<QString>& visited);
Record _effective_mapping(const Record& mapping, const RuleContext& ctx, QSet<QString>& visited);

// ---- matchers ---------------------------------------------------------------
// Lenient: the longest mapping key the folder ends with (so "ball" matches
// ".../football"); its effective mapping, or nothing. Without `cfg` the
// settings file is read fresh.
std::optional<Record> _match_folder_mapping(const QString& folder_path);
std::optional<Record> _match_folder_mapping(const QString& folder_path, const Record& cfg);

// Strict: the folder equals the key or ends with "/" and the key (case kept),
// longest key first; failing that the first mapping with the same last two
// segments. Its effective mapping, or an empty object.
Record _mapping_from_config_for_folder(const QString& folder_path, const Record& cfg);

// The mapping a "FOLDER:<key>" link names (the mapping itself, link not
// followed), or an empty object.
Record _find_folder_mapping_by_key(const QString& folder_key, const Record& cfg);

// The category rule whose trigger matches the folder (wildcard over the whole
// path, or a piece of it), longest trigger first. Without `cfg` read fresh.
std::optional<Record> _match_category_for_path(const QString& folder_path);
std::optional<Record> _match_category_for_path(const QString& folder_path, const Record& cfg);

// The rule from the lenient matcher, else from a category rule; an empty
// rule when neither finds anything. Without `cfg` read fresh.
Record _resolve_rule_for_folder(const QString& folder_path);
Record _resolve_rule_for_folder(const QString& folder_path, const Record& cfg);

// ---- the folder rule --------------------------------------------------------
// Fields: category_id, store_category_id, title_text, title_position,
// map_aspect_values, map_value_codes, map_value_codes_by_aspect,
// description_enabled, description_html. Never throws.
//
// With `cfg` the lenient matcher and the category rules read the settings
// file fresh, the strict matcher reads `cfg`; with a RuleContext both read
// its snapshots.
Record _resolve_rule(const QString& folder_path, const Record& cfg);
Record _resolve_rule(const QString& folder_path, const RuleContext& ctx);

// Upper-case codes the readers look for: code_mappings, global_value_codes,
// item_specific_rules, the top-level code maps, and the code maps of the
// folder's strict mapping.
QSet<QString> _collect_known_codes_for_tokens(const Record& cfg, const QString& folder_path);
QSet<QString> _collect_known_codes_for_tokens(const RuleContext& ctx, const QString& folder_path);

// The final title: folder text and (with title coding on) code texts before
// and after the clean title, a trailing price stripped when coding is on.
// `rule` is a folder rule or a profile. Never throws; never shortens.
QString _compose_title(const QString& clean_title, const QStringList& tokens, const Record& rule,
                       const Record& cfg);

// Item specifics "C:<aspect>" -> value of one photo group, strongest first:
// map_value_codes_by_aspect, aspect-form map_value_codes, code-form
// map_value_codes, fixed map_aspect_values, global_value_codes,
// item_specific_rules. With the category's aspect names (non-empty) and a
// category in the rule, missing aspects are added empty and keys outside the
// category removed.
Record derive_item_specifics(const Record& rule, const QStringList& codes, const Record& cfg,
                             const QStringList& aspect_names = {});

// One key of the settings file read fresh (`def` when missing).
Record _read_json_key(const char* key, const Record& def);
// category_rules of the settings file read fresh (an empty list when missing).
Record _read_category_rules();

}  // namespace qv::logic
