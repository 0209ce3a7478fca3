#pragma once
// The listings manager's category data, with one owner: per site and
// category the aspects (the item specifics the category knows) and the
// condition options, and per site the local category list. The manager
// window owns one; the parts, the publishing snapshot and the assistants ask
// it instead of keeping copies or sending requests of their own.
//
// An entry is Cached (known, possibly empty: the category has none), Loading
// (a request is out), Failed (the last request gave no answer) or Unknown
// (never asked). Only a known entry is an answer: "not loaded" and "failed"
// are never read as "none", so a value the seller set is left alone while
// the server cannot tell. Condition options are known from a 200, and from a
// 404 as none; aspects from any status below 400 (an empty body as none).
//
// One request per entry at a time: whoever asks while it is out waits for
// its answer. Answers come back on the UI thread, and only while the context
// object given at construction still exists. Listeners hear each change of an
// entry once (a request going out, an answer stored, a request failing, an
// item's condition checked again when its options arrived); what redraws is
// theirs to decide. Taking over what the item-specifics editor's store (the
// settings' taxonomy cache) knew already, and storing a blob again in its
// normal form, are no news.
//
// Keys clean the site ("GB" is "UK", upper case, "NL" for none), so both
// spellings share one entry. Every store and read is one step on the locked
// caches; the waiters and listeners belong to the UI thread.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "manager/aspect_schema.h"
#include "manager/draft_items.h"
#include "manager/locked.h"
#include "manager/row_category.h"
#include "profiles/condition_options.h"

namespace qv::api {
class HttpPool;
}

namespace qv::manager {

// Sends a request through a pooled connection with the client's
// identification; safe on a worker, as the pool lives as long as the sender.
logic::SendRequest pooled_sender(std::shared_ptr<api::HttpPool> pool);

class CategoryDataService {
public:
    // Where requests go: the server's base address ("" for none) and how they
    // are sent (safe on a worker). Asked on the UI thread as a request starts.
    struct Server {
        std::string base;
        logic::SendRequest send;
    };
    using ServerSource = std::function<Server()>;

    // The window the rules below decide for: its site, whether every item has
    // a category of its own (Single items), the draft category (with the
    // text its row shows) and whether the rows are one variation listing.
    struct Scope {
        QString site;
        bool single_mode = false;
        QString draft_category;
        QString draft_category_display;
        bool variation = false;
        // The category rule's view of the window (row_category.h).
        BucketCategory bucket() const { return {single_mode, variation, draft_category, draft_category_display}; }
    };
    using ScopeSource = std::function<Scope()>;

    enum class Kind { Aspects, ConditionOptions };
    enum class State { Unknown, Loading, Cached, Failed };

    struct Change {
        enum class What {
            Loading,      // a request went out
            Cached,       // the entry took a value (an answer or a store)
            Failed,       // a request ended without an answer; the entry is as it was
        };
        What what = What::Cached;
        Kind kind = Kind::Aspects;
        QString key;  // the cache key of the entry
        QString site;
        QString category;
        bool answered = false;  // Cached, Failed: a request ended here
    };
    using Listener = std::function<void(const Change&)>;

    // What a load hands its asker: the entry's value when it is known after
    // the load (nothing when it is not), and why a request failed.
    struct Answer {
        std::optional<Record> value;
        QString error;
    };
    using Done = std::function<void(const Answer&)>;

    // Answers reach this object only while `context` exists (the manager
    // window; a test passes any object).
    CategoryDataService(QObject* context, ServerSource server, ScopeSource scope = {});
    ~CategoryDataService();
    CategoryDataService(const CategoryDataService&) = delete;
    CategoryDataService& operator=(const CategoryDataService&) = delete;

    void set_scope(ScopeSource scope) { m_scope = std::move(scope); }
    Scope scope() const;

    // Returns an id for unlisten().
    int listen(Listener fn);
    void unlisten(int id);

    // ---- cached or unknown --------------------------------------------------------------------
    static QString aspects_key(const QString& site, const QString& category_id);
    static QString options_key(const QString& site, const QString& category_id);
    State state(Kind kind, const QString& site, const QString& category_id) const;
    // The aspect records of a category (possibly none), nothing when unknown.
    std::optional<Record> aspects(const QString& site, const QString& category_id) const;
    // The stored blob {aspects, _meta_complete} as it is, nothing when unknown.
    std::optional<Record> aspects_blob(const QString& site, const QString& category_id) const;
    // The stored blob made normal again (which marks it complete); {} when
    // the entry holds no list of aspects.
    Record normalized_aspects_blob(const QString& site, const QString& category_id);
    // The condition options of a category (possibly none), nothing when unknown.
    std::optional<Record> condition_options(const QString& site, const QString& category_id) const;
    // The same by their cache key (options_key()).
    std::optional<Record> condition_options_of(const QString& key) const;
    // For readers that take the whole cache (the bucket's rows).
    const AspectsCache& aspects_cache() const { return _draft_aspects_cache; }

    // A server reply stored as the category's aspects; returns the blob.
    Record store_aspects(const QString& site, const QString& category_id, const Record& reply);
    void store_condition_options(const QString& site, const QString& category_id, Record records);

    // A category's records from the cache, else from the item-specifics
    // editor's taxonomy cache (then kept here too); [] otherwise. Never fetches.
    Record _category_aspects_from_cache(const QString& category_id, const QString& site);
    // The same as known or not: the records (an empty list when the category
    // has none), nothing while unknown. Never fetches.
    std::optional<Record> known_aspects(const QString& site, const QString& category_id);
    // The category's aspects from the settings' taxonomy cache (in `cfg`,
    // else the process's copy of it), taken into the cache as a blob;
    // nothing when it has none. Never fetches.
    std::optional<Record> aspects_from_settings(const QString& site, const QString& category_id,
                                                const Record& cfg = Record());
    // How many of an item's specifics are set (only keys its category knows,
    // when its aspects for the window's site are cached).
    int _single_item_specifics_count(const Record& item) const;

    // ---- loading --------------------------------------------------------------------------------
    // Loads a category's aspects unless cached (`refresh`: also when cached,
    // then a failure keeps what was there), with the time-out in seconds.
    // done runs on the UI thread: at once when nothing need be asked.
    void load_aspects(const QString& site, const QString& category_id, double timeout_s, Done done = {},
                      bool refresh = false);
    // Loads a category's condition options unless cached.
    void load_condition_options(const QString& site, const QString& category_id, Done done = {});

    // The same requests for work that runs on a worker and waits for them
    // itself; taken on the UI thread. Nothing is stored: the caller hands
    // what it wants kept back on the UI thread.
    class Requests {
    public:
        Requests() = default;
        Requests(std::string base, logic::SendRequest send) : m_base(std::move(base)), m_send(std::move(send)) {}
        // The server's reply, nothing for an error status or a failure (the reason in `error`).
        std::optional<Record> aspects(const QString& site, const QString& category_id, double timeout_s,
                                      QString* error = nullptr) const;
        // The aspect records of the reply (empty when the category has none);
        // nothing on any failure, the reason in `error`.
        std::optional<Record> aspect_records(const QString& site, const QString& category_id, double timeout_s,
                                             QString* error = nullptr) const;
        std::optional<Record> condition_options(const QString& site, const QString& category_id) const;

    private:
        std::string m_base;
        logic::SendRequest m_send;
    };
    Requests requests() const;

    // One asker that wants the answer for what it asked last only: an answer
    // for a category it asked for before no longer reaches it (the entry is
    // kept all the same, for the next asker). Lives on the UI thread.
    class Asker {
    public:
        explicit Asker(CategoryDataService& data) : m_data(data) {}
        void load_aspects(const QString& site, const QString& category_id, double timeout_s, Done done,
                          bool refresh = false);
        void load_condition_options(const QString& site, const QString& category_id, Done done);
        // Nothing is asked any more: a pending answer is dropped.
        void drop() { ++*m_asked; }

    private:
        Done latest(Done done);
        CategoryDataService& m_data;
        std::shared_ptr<int> m_asked = std::make_shared<int>(0);
    };

    // ---- the window's rules (its scope) ----------------------------------------------------------
    // The category whose options an item's condition takes: the one its row
    // shows (shown_category); a Single items row without one yet takes the
    // draft category's.
    QString condition_category_of(const Record& item) const;
    // The cached options of the item's category ([] without a category);
    // nothing while unknown. Starts no load.
    std::optional<Record> condition_options_for(const Record& item) const;
    // The same, and a load starts when they are unknown.
    std::optional<Record> _get_active_condition_options(const ItemView& item = {});
    // Loads a category's options for the window's site unless cached; done
    // gets them, or nothing when the server could not tell.
    void _load_condition_options(const QString& category_id,
                                 std::function<void(const std::optional<Record>&)> done = {});
    static QString _normalize_condition_label_for_match(const QString& label);
    // The first candidate id, then label, that the options of the item's
    // category (with `category_id` as its category when given) hold; nothing
    // while the options are unknown (and then they start loading).
    std::optional<logic::ConditionChoice> _resolve_valid_condition_for_item(
        const ItemView& item, const QString& category_id = {}, const QStringList& candidate_ids = {},
        const QStringList& candidate_labels = {});
    // Loads a category's aspects for the window's site unless cached;
    // done(known) runs on the UI thread.
    void _load_category_aspects(const QString& category_id, double timeout_s, std::function<void(bool)> done = {});
    // What a category of a Single items row needs: its aspects (from the
    // settings' taxonomy cache when there, fetched again when they carry only
    // names) and its condition options. cfg: the settings (read when empty).
    void _prefetch_single_item_category_data(const QString& category_id, const Record& cfg);

    // ---- the local category list ----------------------------------------------------------------
    // A site's category list, shared by every asker: nullptr when there is
    // none; nothing while it has not been read.
    using CategoryList = std::shared_ptr<const Record>;
    std::optional<CategoryList> category_list(const QString& site) const;
    // Reads the site's list once, in the background; when there is no fresh
    // copy and `fetch_when_missing`, fetches it from the server. done runs on
    // the UI thread (at once when the list was read already).
    void load_category_list(const QString& site, bool fetch_when_missing,
                            std::function<void(CategoryList)> done = {});

private:
    using Fetched = Answer;
    using Fetch = std::function<Fetched(const Requests&)>;
    // One request per key: the first ask sends `fetch`, later asks wait for
    // its answer. `store` keeps an answer (on the UI thread) before the
    // listeners and the waiters hear of it.
    void fetch_once(Kind kind, const QString& key, const QString& site, const QString& category_id, Fetch fetch,
                    Done done);
    void finish(Kind kind, const QString& key, const QString& site, const QString& category_id,
                const Fetched& got);
    void tell(const Change& change);
    bool server_known() const;

    struct Listening {
        int id;
        Listener fn;
    };
    struct ListLoad {
        bool read = false;
        bool fetched = false;
        bool loading = false;
        CategoryList list;
        std::vector<std::function<void(CategoryList)>> waiters;
    };

    ServerSource m_server;
    ScopeSource m_scope;
    QPointer<QObject> m_guard;  // ends with this object or with the context, whichever goes first

    // "<SITE>:<category id>" -> aspects blob; background work stores through the UI thread.
    AspectsCache _draft_aspects_cache;
    // "v2|<SITE>|<category id>" -> condition options; an empty list counts as cached.
    LockedMap<Record> _condition_options_cache;
    // Cache key -> who waits for the answer of the request out.
    QHash<QString, std::vector<Done>> m_waiters;
    QSet<QString> m_failed;  // keys whose last request gave no answer
    QHash<QString, ListLoad> m_lists;  // cleaned site -> its category list
    std::vector<Listening> m_listeners;
    int m_next_listener = 0;
};

}  // namespace qv::manager
