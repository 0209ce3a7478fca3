#pragma once
// The item conditions the marketplace allows in a category, as the server's
// GET /web/conditions lists them, and the rules every window uses on them:
// the label shown (without its leading number), the label key that matching
// compares, and turning a condition id or label into one of the category's
// options. The profile editor, the listings manager and publishing all read
// options through here.
//
// Options are either known (a list, possibly empty: the category has none)
// or unknown (the server could not be asked). Only a 200 answer is a list;
// a 404 says the category has none; every other answer and every failure
// leaves them unknown, so nobody mistakes an outage for "no conditions".

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "base/record.h"
#include "server/server_client.h"

namespace qv::logic {

struct ConditionOption {
    QString id;
    QString label;
};

// A label as the seller sees it: blanks collapsed and a leading number with
// its "-" or ":" removed ("1000 - New" -> "New"); the collapsed label when
// nothing would be left.
QString clean_condition_label(const QString& label);

// A label as matching reads it: blanks collapsed, a leading number with
// optional blanks, "-" or ":" removed, lower case.
QString _normalize_condition_label_for_match(const QString& label);

// The first run of digits of an id, else the id trimmed.
QString condition_digits(const QString& id);

// The `conditions` list of an answer as records: every entry that is a map,
// copied with every key, its `label` cleaned. Anything else gives [].
Record condition_option_records(const Record& answer);
// The same as {id, label} pairs (labels cleaned).
std::vector<ConditionOption> condition_options_from_answer(const Record& answer);
// {id, label} pairs of option records as a cache holds them (ids trimmed,
// labels as stored: matching cleans them itself).
std::vector<ConditionOption> condition_options_from_records(const Record& records);

// The options an answer stands for: 200 with a JSON object gives its list;
// 404 gives [] (none); anything else gives nothing (unknown).
std::optional<Record> condition_options_from_response(const api::HttpResponse& response);

// GET <base>/web/conditions with category_id, site and site_id, 15 s, once,
// through `send` (which adds the client's identification and may throw).
// Nothing for an empty category or any failure.
using SendRequest = std::function<api::HttpResponse(api::HttpRequest)>;
std::optional<Record> fetch_condition_option_records(const SendRequest& send, const std::string& base,
                                                     const QString& site, const QString& category_id);

// The profile editor's request: the options of the profile's category on
// the active site; no options when they are unknown.
std::vector<ConditionOption> fetch_condition_options(const api::ServerConfig& cfg, const QString& category_id,
                                                     const QString& site);

// The window cache's key of a category's options: "v2|<SITE>|<category id>".
QString condition_options_key(const QString& site, const QString& category_id);

struct ConditionChoice {
    QString id;
    QString label;  // cleaned
    bool operator==(const ConditionChoice&) const = default;
};

// A category's options indexed by id (its first run of digits) and by label
// key; a later option with the same id or label key replaces an earlier one.
// Built once for many look-ups.
class ConditionIndex {
public:
    explicit ConditionIndex(const std::vector<ConditionOption>& options);
    // The first candidate id, then the first candidate label, that the
    // options hold, as that option's (id, label); ("", "") when none does.
    ConditionChoice resolve(const QStringList& candidate_ids, const QStringList& candidate_labels) const;

private:
    QHash<QString, QString> m_by_id;
    QHash<QString, ConditionChoice> m_by_label;
};

// The same for options that may be unknown (nullptr) or empty: ("", "").
ConditionChoice resolve_condition(const std::vector<ConditionOption>* options, const QStringList& candidate_ids,
                                  const QStringList& candidate_labels);

}  // namespace qv::logic
