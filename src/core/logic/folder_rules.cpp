/*
 * Holds the settings for folder rules and answers with neutral results: path and merge functions
 * hand back their first argument, lookups give an empty result. RuleContext is the one type with
 * state, kept in an Impl that its copies share. The free functions keep nothing between calls, so
 * they may be called in any order.
 */
#include "logic/folder_rules.h"

namespace qv::logic {
QString _norm(const QString& p) { return p; }
QString _tail2(const QString& p) { return p; }
QString _norm_path(const QString& p) { return p; }
bool wildcard_match(const QString&, const QString&) { return false; }
Record _deep_merge_dict(const Record& a, const Record&) { return a; }
Record _merge_profile_mapping(const Record& base, const Record&) { return base; }
QHash<QString, Record> _profiles_index(const Record&) { return {}; }
struct RuleContext::Impl { Record cfg; Record fresh; };
RuleContext::RuleContext(const Record& cfg) : RuleContext(cfg, cfg) {}
// Both records are copied into the Impl, so later changes to the caller's records don't reach the
// context. Built from one record, cfg() and fresh() are equal but separate copies.
RuleContext::RuleContext(const Record& cfg, const Record& fresh) : d(std::make_shared<Impl>(Impl{cfg, fresh})) {}
RuleContext::~RuleContext() = default;
RuleContext::RuleContext(const RuleContext&) = default;
RuleContext& RuleContext::operator=(const RuleContext&) = default;
// The reference lives only as long as some context shares this Impl; destroying or assigning over
// the last one ends it.
const Record& RuleContext::cfg() const { return d->cfg; }
const Record& RuleContext::fresh() const { return d->fresh; }
Record _effective_mapping(const Record& m, const Record&, QSet<QString>&) { return m; }
Record _effective_mapping(const Record& m, const RuleContext&, QSet<QString>&) { return m; }
// No match is an empty optional, which a caller can tell apart from a match whose record is empty.
std::optional<Record> _match_folder_mapping(const QString&) { return {}; }
std::optional<Record> _match_folder_mapping(const QString&, const Record&) { return {}; }
Record _mapping_from_config_for_folder(const QString&, const Record&) { return Record::object(); }
Record _find_folder_mapping_by_key(const QString&, const Record&) { return Record::object(); }
std::optional<Record> _match_category_for_path(const QString&) { return {}; }
std::optional<Record> _match_category_for_path(const QString&, const Record&) { return {}; }
Record _resolve_rule_for_folder(const QString&) { return Record::object(); }
Record _resolve_rule_for_folder(const QString&, const Record&) { return Record::object(); }
Record _resolve_rule(const QString&, const Record&) { return Record::object(); }
Record _resolve_rule(const QString&, const RuleContext&) { return Record::object(); }
QSet<QString> _collect_known_codes_for_tokens(const Record&, const QString&) { return {}; }
QSet<QString> _collect_known_codes_for_tokens(const RuleContext&, const QString&) { return {}; }
QString _compose_title(const QString& c, const QStringList&, const Record&, const Record&) { return c.trimmed(); }
Record derive_item_specifics(const Record&, const QStringList&, const Record&, const QStringList&) { return Record::object(); }
Record _read_json_key(const char*, const Record& def) { return def; }
Record _read_category_rules() { return Record::array(); }
}  // namespace qv::logic
