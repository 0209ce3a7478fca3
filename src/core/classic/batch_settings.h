#pragma once
// The batch settings window's rules without its widgets: the business policy
// and store category lists with their cache in the settings file, the allowed
// conditions of a category, publish presets, the listing type rule, and what
// "Go!" writes (the batch settings) and hands on (the start payload).

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "settings/account_writer.h"
#include "classic/start_payload.h"
#include "base/record.h"

namespace qv::logic {

// ---- policy options ---------------------------------------------------------

enum class PolicyKind { Shipping, Return, Payment, Store };
inline constexpr PolicyKind ALL_POLICY_KINDS[] = {PolicyKind::Shipping, PolicyKind::Return, PolicyKind::Payment,
                                                  PolicyKind::Store};

// "shipping_policy_objects" ... "store_category_objects"
const char* policy_cache_key(PolicyKind kind);
// The list of the policies answer: "shipping", "return", "payment", "store_categories".
const char* policy_answer_key(PolicyKind kind);
// Where the seller's pick is saved: "shipping_profile", "return_profile",
// "payment_profile", "store_category_id".
const char* policy_choice_key(PolicyKind kind);

// id, else category_id, else value, as text.
QString policy_option_id(const Record& option);
// name, else label.
QString policy_option_name(const Record& option);

struct PolicyEntry {
    QString shown;  // what the list shows; unique within the list
    QString name;
    QString id;
};

// One drop-down's entries in the answer's order. Policies that share a name
// are shown with their id after it, so the seller can tell them apart and the
// pick keeps its own id.
struct PolicyList {
    std::vector<PolicyEntry> entries;

    QStringList shown() const;
    // A saved value: the entry with that id, else the entry showing that text,
    // else the first entry of that name; -1 when none.
    int index_of_saved(const QString& saved) const;
    // The id behind a shown text (also a bare policy name); empty when none.
    QString id_for(const QString& shown) const;
};
PolicyList build_policy_list(const Record& options);

// The policy options of one kind cached for a site (upper-cased); an empty list
// when that site has none. Another site's lists are never returned. Store
// categories are the seller's store's, kept once for all sites.
Record cached_policy_options(const Record& cfg, const QString& site, PolicyKind kind);

// The saved pick of a list: the newer key, else the older ones.
QString saved_policy_choice(const Record& cfg, PolicyKind kind);

// Minutes the cache counts as fresh: policies_cache_ttl_minutes, 6 when
// missing, empty or 0; nothing when it is not a whole number.
std::optional<int> policies_ttl_minutes(const Record& cfg);

// When the lists of this site were fetched last; nothing when never or when
// the stamp does not read as a date and time.
std::optional<QDateTime> policies_cached_at(const Record& cfg, const QString& site);

// Fresh when fetched less than the time to live ago (a stamp in the future
// counts as fresh).
bool policies_fresh(const Record& cfg, const QString& site, const QDateTime& now);

// The four lists shown by one window, keyed by kind.
struct PolicyLists {
    QString site;
    Record shipping = Record::array();
    Record ret = Record::array();
    Record payment = Record::array();
    Record store = Record::array();
    const Record& of(PolicyKind kind) const;
};
PolicyLists cached_policy_lists(const Record& cfg);

// GET /web/policies for a site: the answer object, or nothing on any failure.
using PolicyFetcher = std::function<std::optional<Record>(const QString& site)>;
std::optional<Record> fetch_policies_from_server(const QString& site);

// The background refresh: fresh lists from the cache, or a fetch whose answer
// is written into the cache by one read-modify-write (so a pick saved while
// the request ran stays). Nothing when the fetch failed or the settings cannot
// be judged; the window then keeps the lists it shows. With `account` (the
// window's), nothing either once the live settings are another account's:
// the lists are then neither read from them nor written into them.
std::optional<PolicyLists> refresh_policies(const PolicyFetcher& fetch, const QDateTime& now,
                                            const std::optional<QString>& account = std::nullopt);

// Writes a fetched answer for a site into cfg (the cache keys only).
void store_policy_answer(Record& cfg, const QString& site, const Record& answer, const QDateTime& now);

// ---- conditions ---------------------------------------------------------------

// "1000-New" from {id 1000, name New}; see the window's rules for the rest.
QString condition_display_label(const Record& option);
// The display labels of a conditions list, without empty ones and repeats.
QStringList condition_labels(const Record& conditions);
// Whether a condition description may be given for the label; true when the
// category's list is empty or does not know the label.
bool condition_allows_description(const Record& cond_list, const QString& label);
// Which label to show after the list changed: the current one when listed,
// else the first one with the current one's leading id, else the first.
QString choose_condition(const QStringList& labels, const QString& current);

// _active_category_id, trimmed.
QString _get_active_category_id(const Record& cfg);
// The category of the first folder ticked last time that has one, else the
// only category mapped at all, else empty.
QString _infer_primary_category_id(const Record& cfg);

// GET /web/conditions: the `conditions` list, empty on any failure.
Record fetch_conditions(const QString& site, const QString& category_id);

// ---- listing type -----------------------------------------------------------

bool is_auction_duration(const QString& duration);  // 1, 3, 5, 7 or 10

struct ListingState {
    QString listing_type;           // "Auction" or "FixedPrice"
    QString duration;               // "1".."10" or "GTC"
    QString last_auction_duration;  // restored when the type returns to Auction
    QString interval;               // "Time between Listings (min)"
    bool interval_enabled = true;
};
// Auctions keep a day count and take an interval; fixed price runs GTC and
// lists everything at once.
ListingState sync_listing(ListingState s);

// What a new window starts from.
struct BatchInitial {
    ListingState listing;
    QString condition;
    QString condition_description;
    QString vat;
    QString location;
};
BatchInitial initial_batch_values(const Record& cfg, bool is_multilisting);

// ---- presets ------------------------------------------------------------------

inline constexpr const char* NO_PRESET = "- no preset -";
QStringList preset_names(const Record& cfg);  // "?" for an entry without name
std::optional<Record> find_preset(const Record& cfg, const QString& name);
// Replaces every preset of that name by `preset`, appended last.
void put_preset(Record& cfg, const Record& preset);
void remove_preset(Record& cfg, const QString& name);

// ---- "Go!" ----------------------------------------------------------------------

struct GoInputs {
    QString folder;
    bool include_subs = true;
    QString listing_type;
    QString duration;
    QString schedule_text;
    QString interval;
    QString location;
    QString payment;   // names as the lists show them
    QString shipping;
    QString ret;
    QString store;
    QString condition;
    QString vat;
    QString condition_description;
};

inline constexpr const char* SCHEDULE_PREFIX = "The advertisement will be online on:";
inline constexpr const char* PUBLISH_IMMEDIATELY = "Publish immediately";

// The schedule label text for a chosen start.
QString schedule_label(const QString& when);
// The start written back from the label; empty for "publish immediately".
QString schedule_start_from_label(const QString& label);

// A plain description as paragraphs; HTML stays as it is; nothing at all
// gives the default template.
QString description_to_html(const QString& text);
// A whole number of minutes; anything else gives 0.
int read_interval(const QString& text);

// The batch settings keys for the inputs, from the settings as they are now.
Record batch_settings_record(const GoInputs& in, const Record& cfg);
StartPayload start_payload_from(const GoInputs& in, const Record& record);

// Reloads the settings, writes the batch settings and returns the payload;
// nothing when the settings file could not be written. With `writer` (the
// window's), nothing either when the live settings are another account's;
// `written` says which.
std::optional<StartPayload> submit_batch_settings(const GoInputs& in, settings::AccountWriter* writer = nullptr,
                                                  settings::Written* written = nullptr);

}  // namespace qv::logic
