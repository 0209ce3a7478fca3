/*
 * Works out what a profile rule gives a row: title codes first, then title, item specifics and
 * condition. The entry point for a row is apply_profile_rule, which takes a stem and folder from
 * the row, lets TokenSource find the codes in it, and feeds those codes to both the title and the
 * specifics. TokenSource fills its caches per folder and per token as it is asked, so one instance
 * can serve many rows. Specifics are built in layers whose order decides which value wins:
 * profile, then the listing's own translated values, then the row's overrides. Where option or
 * aspect data is not available yet, the row keeps what it has or the profile's values, and the
 * outcome flags it.
 */
#include "manager/profile_engine.h"

#include <QFileInfo>
#include <algorithm>
#include <exception>

#include "base/site_code.h"
#include "manager/aspect_schema.h"
#include "manager/name_tables.h"
#include "profiles/profiles.h"
#include "titlecodes/code_rules.h"
#include "titlecodes/folder_rules.h"
#include "titlecodes/local_names.h"

namespace qv::manager {

namespace {

// Tells the two shapes a code map may mix: code -> {"specific": aspect, "value": value}, and
// aspect -> {code: value}. The key "specific" alone decides, even when its value is blank.
bool is_per_code_entry(const Record& v) { return v.is_object() && v.contains("specific"); }

// With per_code_keys the outer key of a per-code entry is the code itself; in the other shape the
// codes are the inner keys. Codes go in upper case because TokenSource::tokens searches an
// upper-cased text with a case-sensitive indexOf.
void add_codes_of(QSet<QString>& codes, const Record& maps, bool per_code_keys) {
    if (!maps.is_object()) return;
    for (auto it = maps.begin(); it != maps.end(); ++it) {
        if (per_code_keys && is_per_code_entry(it.value())) {
            codes.insert(qs(it.key()).trimmed().toUpper());
        } else if (it.value().is_object()) {
            for (auto c = it.value().begin(); c != it.value().end(); ++c) codes.insert(qs(c.key()).trimmed().toUpper());
        }
    }
}

// Longer codes must be tried first, or "AB" would be cut out of "AB12" before "AB12" is looked
// for. Equal lengths sort by text, since a QSet has no fixed order and the result should not vary
// between runs.
QStringList longest_first(const QSet<QString>& codes) {
    QStringList out;
    for (const QString& c : codes)
        if (!c.isEmpty()) out << c;
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    return out;
}

}  // namespace

// ---- title-code tokens -------------------------------------------------------------------

QSet<QString> profile_codes(const Record& cfg) {
    QSet<QString> codes;
    for (const Record& p : logic::read_record_container(cfg, "profiles")) {
        if (const Record* m = find(p, "map_value_codes")) add_codes_of(codes, *m, true);
        if (const Record* m = find(p, "map_value_codes_by_aspect")) add_codes_of(codes, *m, false);
    }
    // A blank key trims down to an empty string, which is no code.
    codes.remove(QString());
    return codes;
}

// The profiles are scanned only when title coding is on; when it is off, tokens() returns before
// it needs any code.
TokenSource::TokenSource(const Record& cfg) : m_cfg(cfg), m_coding(utils::title_coding_enabled(cfg)) {
    if (m_coding) m_profile_codes = profile_codes(cfg);
}

// The list for a folder is built once and then kept, so changed settings need a new TokenSource.
// The reference points into the cache: use it before asking for another folder.
const QStringList& TokenSource::known_for(const QString& folder) const {
    auto it = m_known_by_folder.constFind(folder);
    if (it != m_known_by_folder.constEnd()) return *it;
    QSet<QString> codes = m_profile_codes;
    try {
        for (const QString& c : logic::_collect_known_codes_for_tokens(m_cfg, folder)) codes.insert(c.toUpper());
    } catch (const std::exception&) {
        // The rules' codes are lost for this folder; the profiles' still count.
    }
    return *m_known_by_folder.insert(folder, longest_first(codes));
}

// Codes come back in the order they are found, not the order they stand in the title: first those
// in the code part, longest first, then those after the last bracket that are not listed yet. No
// coding, a blank stem or no known codes gives an empty list.
QStringList TokenSource::tokens(const QString& stem, const QString& folder) const {
    if (!m_coding || stem.trimmed().isEmpty()) return {};
    const QStringList& known = known_for(folder);
    if (known.isEmpty()) return {};
    QStringList out;
    QString rest = utils::extract_code_and_clean(stem).first.toUpper();
    for (const QString& code : known) {
        const qsizetype at = rest.indexOf(code);
        if (at < 0) continue;
        out << code;
        // A found code is cut out so that a shorter one inside it is not found as well: with
        // "AB12" and "AB" known, the code part "AB12" yields only "AB12".
        rest.remove(at, code.size());
    }
    for (const QString& code : logic::_tokens_after_last_bracket_before_price(stem, known))
        if (!out.contains(code)) out << code;
    return out;
}

// Matches the token as a whole word at the very end of a text, trailing blanks allowed, in any
// case. The token is escaped, so a dot or plus in a code stands for itself.
const QRegularExpression& TokenSource::tail_pattern(const QString& token) const {
    auto it = m_tail_patterns.constFind(token);
    if (it != m_tail_patterns.constEnd()) return *it;
    return *m_tail_patterns.insert(
        token, QRegularExpression(QStringLiteral("\\b") + QRegularExpression::escape(token) + QStringLiteral("\\b\\s*$"),
                                  QRegularExpression::CaseInsensitiveOption |
                                      QRegularExpression::UseUnicodePropertiesOption));
}

// Collects the known codes anew on each call; for many rows, keep one TokenSource instead.
QStringList _tokens_from_stem(const QString& stem, const Record& cfg, const QString& folder) {
    return TokenSource(cfg).tokens(stem, folder);
}

// ---- specifics of a profile --------------------------------------------------------------

Record site_layer(const Record& rule, const QString& site) {
    const Record* by_site = find(rule, "item_specifics_by_site");
    if (!by_site || !by_site->is_object() || by_site->empty()) return Record::object();
    return site_entry(*by_site, site);
}

namespace {

// Lets map_of return a reference even when there is no map; being static, the object outlives
// every caller.
const Record& empty_object() {
    static const Record empty = Record::object();
    return empty;
}

// The rule's map of a key, or an empty one.
const Record& map_of(const Record& rule, const char* key) {
    const Record* v = find(rule, key);
    return v && v->is_object() ? *v : empty_object();
}

// The rule's map with the site layer's entries laid over it; `merged` holds
// the copy when the layer has any.
const Record& merged_map(const Record& rule, const Record& layer, const char* key, Record& merged) {
    // The overlay goes one level deep: rule {A: 1, B: 2} with layer {B: 3} gives {A: 1, B: 3}, but
    // where B is itself a map of codes, the layer's map replaces it whole. The result may refer to
    // `merged`, so the caller must keep that alive as long as it uses the result.
    const Record* over = find(layer, key);
    if (!non_empty_object(over)) return map_of(rule, key);
    merged = map_of(rule, key);
    for (auto it = over->begin(); it != over->end(); ++it) merged[it.key()] = it.value();
    return merged;
}

QString plain_text(const Record& v) { return (v.is_object() || v.is_array()) ? QString() : to_text(v); }

}  // namespace

// Two strengths of writing set the precedence. Fixed values, global codes and item_specific_rules
// only fill aspects still absent, so the earliest wins; the profile's own code maps overwrite. If
// the fixed value is Color = Red and code BL means Blue, a global BL leaves Red, while BL in
// map_value_codes makes it Blue.
Record _specifics_from_profile(const QStringList& tokens, const Record& rule, const Record& cfg, const QString& site) {
    const Record layer = site_layer(rule, site);
    const Record* layer_fixed = find(layer, "map_aspect_values");
    // Unlike the code maps below, a site's fixed values replace the rule's as a whole; the two are
    // not merged.
    const Record& fixed = non_empty_object(layer_fixed) ? *layer_fixed : map_of(rule, "map_aspect_values");
    Record merged_codes, merged_by_aspect;
    const Record& codes = merged_map(rule, layer, "map_value_codes", merged_codes);
    const Record& by_aspect = merged_map(rule, layer, "map_value_codes_by_aspect", merged_by_aspect);

    QSet<QString> found;
    for (const QString& t : tokens) found.insert(t.trimmed().toLower());
    auto is_token = [&](const QString& code) { return found.contains(code.trimmed().toLower()); };

    Record out = Record::object();
    auto key_of = [](const QString& aspect) { return to_std(specifics_key(aspect.trimmed())); };
    // Presence of the key counts, not its text: a fixed value of "" holds its place against later
    // fills, and only an overwrite changes it.
    auto fill = [&](const QString& aspect, const QString& value) {
        if (aspect.trimmed().isEmpty()) return;
        const std::string k = key_of(aspect);
        if (!out.contains(k)) out[k] = to_std(value);
    };
    auto overwrite = [&](const QString& aspect, const QString& value) {
        if (aspect.trimmed().isEmpty()) return;
        out[key_of(aspect)] = to_std(value);
    };

    for (auto it = fixed.begin(); it != fixed.end(); ++it)
        if (!it.value().is_null()) fill(qs(it.key()), plain_text(it.value()));
    // Everything below depends on a code, so without tokens the fixed values are the whole result.
    if (found.isEmpty()) return out;

    const Record& globals = map_of(cfg, "global_value_codes");
    for (auto it = globals.begin(); it != globals.end(); ++it) {
        if (!is_token(qs(it.key())) || !it.value().is_object()) continue;
        const QString aspect = first_text(it.value(), {"specific", "aspect"});
        const QString value = trimmed_text_at(it.value(), "value");
        if (!aspect.isEmpty() && !value.isEmpty()) fill(aspect, value);
    }
    if (const Record* rules = find(cfg, "item_specific_rules"); rules && rules->is_array()) {
        for (const Record& r : *rules) {
            if (!r.is_object() || !is_token(text_at(r, "code"))) continue;
            const QString aspect = trimmed_text_at(r, "specific");
            const QString value = trimmed_text_at(r, "value");
            if (!aspect.isEmpty() && !value.isEmpty()) fill(aspect, value);
        }
    }
    for (auto it = codes.begin(); it != codes.end(); ++it) {
        if (!is_per_code_entry(it.value()) || !is_token(qs(it.key()))) continue;
        const QString aspect = trimmed_text_at(it.value(), "specific");
        const QString value = trimmed_text_at(it.value(), "value");
        if (!aspect.isEmpty() && !value.isEmpty()) overwrite(aspect, value);
    }
    // Each aspect takes one value, from the first of its codes in map order that is among the
    // tokens: with BL and RD both found, {BL: Blue, RD: Red} gives Blue. by_aspect runs last and
    // so wins over `codes` for the same aspect.
    auto per_aspect = [&](const Record& maps) {
        for (auto it = maps.begin(); it != maps.end(); ++it) {
            if (!it.value().is_object() || is_per_code_entry(it.value())) continue;
            for (auto c = it.value().begin(); c != it.value().end(); ++c) {
                const QString value = plain_text(c.value()).trimmed();
                if (!is_token(qs(c.key())) || value.isEmpty()) continue;
                overwrite(qs(it.key()), value);
                break;
            }
        }
    };
    per_aspect(codes);
    per_aspect(by_aspect);
    return out;
}

// Carries a listing's specifics over to the names and values of `aspects`. A name is tried through
// the English table first, then as it stands; a value is tried as it stands, then as an English
// country name. Whatever finds no aspect or no accepted value is left out.
Record _translate_ebay_specifics(const Record& raw, const Record& aspects) {
    Record out = Record::object();
    if (!raw.is_object() || raw.empty() || !aspects.is_array()) return out;
    // Holds pointers into `aspects`, which must not change while the map is in use. Of names that
    // differ only in case, the first aspect is kept.
    QHash<QString, const Record*> by_name;
    for (const Record& a : aspects) {
        const QString name = first_text(a, {"name"});
        if (!name.isEmpty() && !by_name.contains(name.toLower())) by_name.insert(name.toLower(), &a);
    }
    if (by_name.isEmpty()) return out;
    const auto& names_en = ASPECT_NAME_EN();
    const auto& countries_en = COUNTRY_NAMES_EN();
    for (auto it = raw.begin(); it != raw.end(); ++it) {
        const QString name = qs(it.key()).trimmed();
        const QString value = plain_text(it.value()).trimmed();
        if (name.isEmpty() || value.isEmpty()) continue;
        const QString english = names_en.value(name.toLower(), name);
        const Record* aspect = by_name.value(english.toLower(), nullptr);
        if (!aspect) aspect = by_name.value(name.toLower(), nullptr);
        if (!aspect) continue;
        QString taken = _canonicalize_specific_value(Record(to_std(value)), *aspect);
        if (taken.isEmpty()) {
            const QString country = countries_en.value(value.toLower());
            if (!country.isEmpty()) taken = _canonicalize_specific_value(Record(to_std(country)), *aspect);
        }
        if (taken.isEmpty()) continue;
        out[to_std(specifics_key(first_text(*aspect, {"name"})))] = to_std(taken);
    }
    return out;
}

QString _compose_title_from_profile(const QString& base_title, const QStringList& tokens, const Record& rule,
                                    const Record& cfg) {
    try {
        return logic::_compose_title(base_title, tokens, rule, cfg);
    } catch (const std::exception&) {
        return base_title;
    }
}

// ---- one application -----------------------------------------------------------------------

namespace {

bool is_online(const Record& item) { return trimmed_text_at(item, "source").toLower() == u"ebay"; }

// The first image's folder is used only when that file exists on disk; a web address or a deleted
// file falls back to the start folder.
QString folder_of(const Record& item, const QString& start_folder) {
    if (const Record* images = find(item, "images"); images && images->is_array() && !images->empty()) {
        const QString first = to_text((*images)[0]).trimmed();
        if (!first.isEmpty()) {
            const QFileInfo info(first);
            if (info.isFile()) return info.absolutePath();
        }
    }
    return start_folder.trimmed();
}

// The listing's own title, remembered the first time a profile meets it.
QString listing_title(Record& item) {
    // The stored title is read first because apply_profile_rule overwrites clean_title; starting
    // from that again would compose a title out of one already composed.
    QString own = logic::_norm_ws(text_at(item, LISTING_TITLE_KEY));
    if (!own.isEmpty()) return own;
    own = logic::_norm_ws(text_at(item, "clean_title"));
    if (own.isEmpty()) own = logic::_norm_ws(text_at(item, "title"));
    if (!own.isEmpty()) item[LISTING_TITLE_KEY] = to_std(own);
    return own;
}

// Overrides: a blank value takes the aspect away, any other replaces it.
void lay_overrides(Record& specifics, const Record& overrides) {
    if (!overrides.is_object()) return;
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        const QString raw_key = qs(it.key()).trimmed();
        if (raw_key.isEmpty()) continue;
        const QString key = specifics_key(raw_key);
        // Remembers the key as the specifics already spell it, so an override for "color" changes
        // an existing "Color" rather than adding a second entry beside it.
        std::string existing;
        for (auto s = specifics.begin(); s != specifics.end(); ++s)
            if (qs(s.key()).compare(key, Qt::CaseInsensitive) == 0) existing = s.key();
        const bool blank = it.value().is_null() || plain_text(it.value()).trimmed().isEmpty();
        if (blank) {
            if (!existing.empty()) specifics.erase(existing);
            continue;
        }
        specifics[existing.empty() ? to_std(key) : existing] = to_std(plain_text(it.value()));
    }
}

}  // namespace

// Looks at the rule alone, without the fallback to the general settings that posted_condition has.
logic::ConditionChoice rule_condition(const Record& rule, const logic::ConditionIndex& options) {
    return options.resolve({text_at(rule, "condition_code"), text_at(rule, "condition_id")},
                           {text_at(rule, "condition_label")});
}

// The order is the precedence: the rule's values come before the general setting.
QStringList posted_condition_ids(const Record& rule, const Record& cfg) {
    return {text_at(rule, "condition_code"), text_at(rule, "condition_id"), text_at(cfg, "condition_code")};
}

QStringList posted_condition_labels(const Record& rule, const Record& cfg) {
    return {text_at(rule, "condition_label"), text_at(cfg, "condition_description")};
}

// Without options, id and label are each the first non-blank one, picked separately: a rule with
// only an id takes its label from the settings.
logic::ConditionChoice posted_condition(const Record& rule, const Record& cfg, const logic::ConditionIndex* options) {
    const QStringList ids = posted_condition_ids(rule, cfg);
    const QStringList labels = posted_condition_labels(rule, cfg);
    if (options) return options->resolve(ids, labels);
    logic::ConditionChoice out;
    for (const QString& id : ids)
        if (!id.trimmed().isEmpty()) {
            out.id = logic::condition_digits(id);
            break;
        }
    for (const QString& label : labels)
        if (!label.trimmed().isEmpty()) {
            out.label = logic::clean_condition_label(label);
            break;
        }
    return out;
}

bool kept_from_profiles(const Record& item) {
    if (!item.is_object()) return false;
    return trimmed_text_at(item, "_inkfrog_source").toLower() == u"csv" ||
           is_truthy(item.value("_revise_marked", Record(false)));
}

// Changes the row in place. A row kept from profiles returns untouched with no flag set; otherwise
// the title and the condition are each skipped when locked, while the specifics are always
// rebuilt.
ApplyOutcome apply_profile_rule(Record& item, const Record& rule, const ApplyContext& ctx) {
    ApplyOutcome outcome;
    if (!item.is_object() || kept_from_profiles(item)) return outcome;
    static const Record no_settings = Record::object();
    const Record& cfg = ctx.cfg ? *ctx.cfg : no_settings;
    // Holds a TokenSource for this call when the context brings none; it must live as long as
    // tokens_of refers to it.
    std::optional<TokenSource> own_tokens;
    if (!ctx.tokens) own_tokens.emplace(cfg);
    const TokenSource& tokens_of = ctx.tokens ? *ctx.tokens : *own_tokens;
    const bool online = is_online(item);

    QString stem = logic::_norm_ws(text_at(item, "key"));
    if (stem.isEmpty()) stem = logic::_norm_ws(text_at(item, "clean_title"));
    const QString folder = folder_of(item, ctx.start_folder);

    QString base;
    if (stem.isEmpty())
        base = text_at(item, "clean_title");
    else
        base = tokens_of.coding() ? logic::_clean_title_from_stem(stem) : stem;
    if (online) {
        const QString own = listing_title(item);
        if (!own.isEmpty()) base = own;
    }

    QStringList tokens = stem.isEmpty() ? QStringList() : tokens_of.tokens(stem, folder);
    // A listing's title often carries no code, so its SKU is tried in brackets, "AB12" as
    // "[AB12]", to be read like a stem made of a code only.
    if (online && tokens.isEmpty()) {
        const QString sku = trimmed_text_at(item, "sku");
        if (!sku.isEmpty()) tokens = tokens_of.tokens(QStringLiteral("[") + sku + u']', folder);
    }
    // Takes codes off the end of the title before composing: "Blue vase AB12" with token AB12
    // becomes "Blue vase". A code in the middle stays.
    for (const QString& token : tokens) {
        const QRegularExpressionMatch m = tokens_of.tail_pattern(token).match(base);
        if (m.hasMatch()) base = base.left(m.capturedStart()).trimmed();
    }

    if (!is_truthy(item.value("_title_locked", Record(false)))) {
        QString title = _compose_title_from_profile(base, tokens, rule, cfg);
        title = logic::_norm_ws(title);
        item["clean_title"] = to_std(title.isEmpty() ? base : title);
    }

    // Starts empty, so nothing of the row's former specifics survives; a seller's change lasts
    // only through _specifics_overrides, laid on below.
    Record specifics = Record::object();
    try {
        specifics = _specifics_from_profile(tokens, rule, cfg, ctx.site);
    } catch (const std::exception&) {
        specifics = Record::object();
    }
    if (online) {
        const Record& raw = map_of(item, "item_specifics");
        if (!raw.empty() && ctx.translation_aspects) {
            try {
                // No value means the aspects are not known, which is reported to the caller; the
                // profile's specifics stand meanwhile.
                if (const std::optional<Record> aspects = ctx.translation_aspects()) {
                    const Record translated = _translate_ebay_specifics(raw, *aspects);
                    for (auto it = translated.begin(); it != translated.end(); ++it)
                        if (!plain_text(it.value()).isEmpty()) specifics[it.key()] = it.value();
                } else {
                    outcome.translation_unknown = true;
                }
            } catch (const std::exception&) {
                // An untranslatable listing keeps the profile's specifics.
            }
        }
    }
    // Must follow the listing's values, so that the seller's overrides win over them, and come
    // before normalize, so that they too are fitted to the category's aspects.
    lay_overrides(specifics, map_of(item, "_specifics_overrides"));
    if (ctx.single_mode && ctx.row_aspects) {
        const QString cid = trimmed_text_at(item, "category_id");
        if (!cid.isEmpty()) {
            const PreparedAspects* aspects = ctx.row_aspects(cid);
            if (aspects && !aspects->empty()) specifics = aspects->normalize(specifics);
        }
    }
    item["specifics"] = std::move(specifics);

    if (!is_truthy(item.value("_condition_locked", Record(false)))) {
        // Without options the row's condition stays as it was and is flagged unknown, rather than
        // being emptied for want of data.
        const logic::ConditionIndex* options = ctx.condition_options ? ctx.condition_options(item) : nullptr;
        if (options) {
            const logic::ConditionChoice c = rule_condition(rule, *options);
            item["condition_id"] = to_std(c.id);
            item["condition_label"] = to_std(c.label);
        } else {
            outcome.condition_unknown = true;
        }
    }
    return outcome;
}

}  // namespace qv::manager
