/*
 * Fetches the conditions a category allows and matches a listing's condition against them. An
 * answer is first turned into records with cleaned labels, then into id and label pairs, from
 * which ConditionIndex builds its two lookups. Ids and labels go through the same normalizing on
 * the way into the index and when searched for, so differently written forms can meet. Failures
 * reach callers as an empty optional or an empty list, not as an exception from the request.
 */
#include "profiles/condition_options.h"

#include <QRegularExpression>

#include "base/site_code.h"

namespace qv::logic {

QString clean_condition_label(const QString& label) {
    static const QRegularExpression lead(QStringLiteral("^\\d+\\s*[-:]\\s*"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    const QString collapsed = label.simplified();
    QString cleaned = collapsed;
    cleaned.remove(lead);
    // "1000 - New" becomes "New", while "2 pieces" has no separator and stays whole. A label that
    // is nothing but a number and separator, such as "3000:", would end up empty, so it is kept.
    return cleaned.isEmpty() ? collapsed : cleaned;
}

QString _normalize_condition_label_for_match(const QString& label) {
    // Here the separator is optional, so "1000 New" and "1000 - New" both become "new". The result
    // is for comparing only, as a label made of digits alone becomes empty.
    static const QRegularExpression lead(QStringLiteral("^\\d+\\s*[-:]?\\s*"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QString t = label.simplified();
    t.remove(lead);
    return t.toLower();
}

QString condition_digits(const QString& id) {
    static const QRegularExpression digits(QStringLiteral("\\d+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString t = id.trimmed();
    const QRegularExpressionMatch m = digits.match(t);
    // Takes the first run of digits, so "3000: Used" gives "3000"; an id without digits is
    // returned trimmed.
    return m.hasMatch() ? m.captured(0) : t;
}

Record condition_option_records(const Record& answer) {
    Record out = Record::array();
    const Record* list = find(answer, "conditions");
    // A missing or malformed list reads as no conditions, not as an error.
    if (!list || !list->is_array()) return out;
    for (const Record& c : *list) {
        if (!c.is_object()) continue;
        // The other fields of the entry are carried over unchanged; only a label that is present
        // gets cleaned.
        Record copy = c;
        if (const Record* label = find(c, "label")) copy["label"] = to_std(clean_condition_label(to_text(*label)));
        out.push_back(std::move(copy));
    }
    return out;
}

std::vector<ConditionOption> condition_options_from_records(const Record& records) {
    std::vector<ConditionOption> out;
    if (!records.is_array()) return out;
    for (const Record& c : records) {
        if (!c.is_object()) continue;
        const Record* label = find(c, "label");
        // An entry without a label is kept with an empty one, so the list has one option per
        // object.
        out.push_back({trimmed_text_at(c, "id"), label ? to_text(*label) : QString()});
    }
    return out;
}

std::vector<ConditionOption> condition_options_from_answer(const Record& answer) {
    return condition_options_from_records(condition_option_records(answer));
}

std::optional<Record> condition_options_from_response(const api::HttpResponse& response) {
    // A 404 means the category has no conditions, which is a valid empty result. Other statuses
    // and unusable bodies give nullopt, so a caller can tell a failure from an empty list.
    if (response.status == 404) return Record::array();
    if (response.status != 200) return std::nullopt;
    const Record j = response.json();
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return condition_option_records(j);
}

std::optional<Record> fetch_condition_option_records(const SendRequest& send, const std::string& base,
                                                     const QString& site, const QString& category_id) {
    const QString cid = category_id.trimmed();
    // An empty callable would throw when called, so it is refused here along with a blank category
    // or base.
    if (cid.isEmpty() || base.empty() || !send) return std::nullopt;
    try {
        const std::string s = to_std(site_key_or_nl(site));
        api::HttpRequest req = api::HttpRequest::get(api::_join(base, "/web/conditions"),
                                                     {{"category_id", to_std(cid)}, {"site", s}, {"site_id", s}},
                                                     15000);
        return condition_options_from_response(send(std::move(req)));
    } catch (...) {
        // Whatever send or the parsing throws ends up as the same nullopt as a bad status.
        return std::nullopt;
    }
}

std::vector<ConditionOption> fetch_condition_options(const api::ServerConfig& cfg, const QString& category_id,
                                                     const QString& site) {
    if (category_id.trimmed().isEmpty()) return {};
    try {
        const std::string s = to_std(site);
        const auto r = api::window_get(cfg, "/web/conditions",
                                       {{"category_id", to_std(category_id.trimmed())}, {"site", s}, {"site_id", s}},
                                       15.0);
        // The difference between a failure and no conditions ends here: both come back as an empty
        // list.
        return condition_options_from_records(condition_options_from_response(r).value_or(Record::array()));
    } catch (...) {
        return {};
    }
}

QString condition_options_key(const QString& site, const QString& category_id) {
    // Site and category id are normalized, so an id with spaces around it yields the same key as
    // the bare one: " 123 " and "123" both end in "|123".
    return QStringLiteral("v2|") + site_key_or_nl(site) + u'|' + category_id.trimmed();
}

ConditionIndex::ConditionIndex(const std::vector<ConditionOption>& options) {
    for (const ConditionOption& o : options) {
        const QString id = condition_digits(o.id);
        const QString label = clean_condition_label(o.label);
        m_by_id.insert(id, label);
        // The stored value holds both id and label, so a hit by label also yields the id.
        m_by_label.insert(_normalize_condition_label_for_match(label), {id, label});
    }
}

ConditionChoice ConditionIndex::resolve(const QStringList& candidate_ids, const QStringList& candidate_labels) const {
    // Ids take precedence: labels are tried only when no candidate id is known, and within a list
    // the earlier candidate wins. The label returned is the option's own, not the candidate's.
    for (const QString& candidate : candidate_ids) {
        if (candidate.trimmed().isEmpty()) continue;
        const QString id = condition_digits(candidate);
        if (auto hit = m_by_id.constFind(id); hit != m_by_id.constEnd()) return {id, *hit};
    }
    for (const QString& candidate : candidate_labels) {
        // A blank label is skipped, as it would otherwise look up the empty key, which an option
        // with a digits-only label can occupy.
        if (candidate.trimmed().isEmpty()) continue;
        auto hit = m_by_label.constFind(_normalize_condition_label_for_match(candidate));
        if (hit != m_by_label.constEnd()) return *hit;
    }
    return {};
}

ConditionChoice resolve_condition(const std::vector<ConditionOption>* options, const QStringList& candidate_ids,
                                  const QStringList& candidate_labels) {
    // No options at all gives the same empty choice as options without a match.
    if (!options) return {};
    // The index is built anew on every call; for many lookups over the same options, keep one
    // ConditionIndex and call resolve on it.
    return ConditionIndex(*options).resolve(candidate_ids, candidate_labels);
}

}  // namespace qv::logic
