#pragma once
// A profile as a rule over draft items: the title codes of a photo stem, the
// item specifics a profile gives for them, an online listing's own specifics
// translated into the target category's aspects, and one application of the
// rule to one item (title, specifics, condition). The window chooses the
// rule and looks up aspects and condition options; everything else is here.
//
// Item specifics maps are {"C:<aspect>": value}.

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/record.h"
#include "manager/aspect_schema.h"
#include "profiles/condition_options.h"

namespace qv::manager {

// ---- title-code tokens --------------------------------------------------------------
// The known codes of one settings object, prepared once for many stems: the
// title-code rules' codes per folder (looked up once per folder) and the code
// maps of every stored profile. Not thread-safe; one per run.
class TokenSource {
public:
    explicit TokenSource(const Record& cfg);
    bool coding() const { return m_coding; }
    // Upper-case tokens of a stem: the first bracket block scanned greedily
    // with the known codes longest first (a code is taken where it occurs
    // anywhere in what is left), then the new codes after the last "]"
    // before the price. None while title coding is off.
    QStringList tokens(const QString& stem, const QString& folder) const;
    // The pattern that finds a token at the very end of a title.
    const QRegularExpression& tail_pattern(const QString& token) const;

private:
    const QStringList& known_for(const QString& folder) const;
    const Record& m_cfg;
    bool m_coding = false;
    QSet<QString> m_profile_codes;
    mutable QHash<QString, QStringList> m_known_by_folder;
    mutable QHash<QString, QRegularExpression> m_tail_patterns;
};

QStringList _tokens_from_stem(const QString& stem, const Record& cfg, const QString& folder);

// The codes the profiles' code maps use (upper case).
QSet<QString> profile_codes(const Record& cfg);

// ---- specifics of a profile ---------------------------------------------------------
// The per-site snapshot of the site (UK and GB standing for each other).
Record site_layer(const Record& rule, const QString& site);

// The specifics a profile gives for the tokens on the site, strongest first:
// map_value_codes_by_aspect, per-aspect and then per-code entries of
// map_value_codes (each replacing what was set), then whichever of the fixed
// values, the global value codes and the item-specific rules set an aspect
// first. The site's snapshot replaces the fixed values and is laid over the
// code maps entry by entry.
Record _specifics_from_profile(const QStringList& tokens, const Record& rule, const Record& cfg, const QString& site);

// An online listing's raw specifics ({name: value} in its site's language)
// that fit the category's aspect records: names through the English aspect
// names, values as the category writes them; a selection-only aspect takes
// only one of its options (also through the English country names), any
// other aspect keeps the seller's value. Keys "C:<aspect as the category
// writes it>".
Record _translate_ebay_specifics(const Record& raw, const Record& aspects);

// The title the profile's rule composes; the base title when that fails.
QString _compose_title_from_profile(const QString& base_title, const QStringList& tokens, const Record& rule,
                                    const Record& cfg);

// ---- one application ----------------------------------------------------------------
struct ApplyContext {
    const Record* cfg = nullptr;
    const TokenSource* tokens = nullptr;
    QString site;          // the window's site
    bool single_mode = false;
    QString start_folder;  // the window's start folder
    // The aspects of the category an online listing's specifics are
    // translated into: [] when there is no target, nothing while they are not
    // known yet.
    std::function<std::optional<Record>()> translation_aspects;
    // Single items: the cached aspects of the row's category (nullptr or
    // empty when none are at hand).
    std::function<const PreparedAspects*(const QString& category_id)> row_aspects;
    // The condition options the item's condition is checked against;
    // nullptr while they are not known yet.
    std::function<const logic::ConditionIndex*(const Record& item)> condition_options;
};

// What one run over many items shares: the settings, their title codes, and
// the aspects and condition options looked up for the items' categories.
struct ApplyRun {
    explicit ApplyRun(const Record& settings) : cfg(settings), tokens(settings) {}
    const Record& cfg;
    TokenSource tokens;
    QHash<QString, std::shared_ptr<const PreparedAspects>> aspects;           // category id -> its aspects
    QHash<QString, std::shared_ptr<const logic::ConditionIndex>> conditions;  // options key -> options
};

struct ApplyOutcome {
    bool translation_unknown = false;  // an online listing's specifics still wait for the aspects
    bool condition_unknown = false;    // the condition was left alone: options not known yet
};

// Title (unless _title_locked), specifics (afresh: the profile's, an online
// listing's translated ones, the seller's overrides; in Single items checked
// against the row category's aspects) and condition (unless
// _condition_locked; left alone while the options are unknown). Rows that
// kept_from_profiles() names are not touched.
ApplyOutcome apply_profile_rule(Record& item, const Record& rule, const ApplyContext& ctx);

// Rows no profile application rewrites: rows read from a CSV export, and
// listings taken in for revision, whose title, condition and specifics are
// the live listing's until the seller changes them on the row.
bool kept_from_profiles(const Record& item);

// The (id, label) pair of the rule's condition among the options.
logic::ConditionChoice rule_condition(const Record& rule, const logic::ConditionIndex& options);

// What a row without a condition of its own is posted with: its rule's
// condition (code, id, label), else the batch settings' (condition_code,
// condition_description), in this order. Publishing reads these after the
// row's own condition; a row that comes in without one takes the same.
QStringList posted_condition_ids(const Record& rule, const Record& cfg);
QStringList posted_condition_labels(const Record& rule, const Record& cfg);
// The same as one choice: resolved among the category's options when they
// are known, else as the first candidates write it (the id's digits).
logic::ConditionChoice posted_condition(const Record& rule, const Record& cfg, const logic::ConditionIndex* options);

// Item key under which an online listing keeps the title it came with, so a
// profile's texts are never added to it twice.
inline constexpr const char* LISTING_TITLE_KEY = "_listing_title";

}  // namespace qv::manager
