/*
 * Answers questions about a category's aspects and condition options from two caches, and asks the
 * server for what they lack. A load cleans its site and category, answers at once from the cache
 * where it can, and otherwise goes through fetch_once(), which queues the asker under the cache
 * key and runs the request on a worker. finish() then stores the answer, tells the listeners and
 * releases the waiters, in that order. Local category lists take a similar path with their own
 * waiters in m_lists. The caches take their own lock, while waiters, failures, listeners and lists
 * have none and must be touched on the UI thread only.
 */
#include "manager/category_data.h"

#include <QThreadPool>
#include <exception>
#include <utility>

#include "ai/category_tree.h"
#include "base/async.h"
#include "base/site_code.h"
#include "manager/aspects_cache.h"
#include "server/http_pool.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "specifics/aspects_cache.h"

namespace qv::manager {

// The returned function owns a share of the pool, so the pool outlives the caller's pointer for as
// long as a copy of the sender is around. The request is taken by value, so the identity headers
// go on the sender's own copy.
logic::SendRequest pooled_sender(std::shared_ptr<api::HttpPool> pool) {
    return [pool = std::move(pool)](api::HttpRequest req) {
        api::add_client_identity(req);
        return pool->send(req);
    };
}

// The guard is a child of the context, so Qt deletes it together with the context. Background work
// is bound to the guard rather than to this object, which is not a QObject.
CategoryDataService::CategoryDataService(QObject* context, ServerSource server, ScopeSource scope)
    : m_server(std::move(server)), m_scope(std::move(scope)), m_guard(new QObject(context)) {}

// Deleting the guard cuts off answers still on their way, whose callbacks hold a plain pointer to
// this object. When the context went first, the QPointer is null already and the delete does
// nothing.
CategoryDataService::~CategoryDataService() { delete m_guard.data(); }

// Asks the source afresh on each call, so a change of site or mode in the window counts from the
// next call on. Without a source the scope is the default one: no site, not single mode, no draft
// category.
CategoryDataService::Scope CategoryDataService::scope() const {
    Scope s = m_scope ? m_scope() : Scope{};
    s.draft_category = s.draft_category.trimmed();
    return s;
}

// Ids start at 1, because the counter is raised before use, so 0 is never handed out.
int CategoryDataService::listen(Listener fn) {
    m_listeners.push_back({++m_next_listener, std::move(fn)});
    return m_next_listener;
}

// Only empties the function and leaves the entry in place; tell() removes emptied entries at the
// end of its next round. An unknown id changes nothing.
void CategoryDataService::unlisten(int id) {
    for (Listening& l : m_listeners)
        if (l.id == id) l.fn = nullptr;
}

namespace {

// Builds a Change. Only finish() passes answered as true, which lets a listener tell the end of a
// request from a plain store or a request going out.
CategoryDataService::Change news(CategoryDataService::Change::What what, CategoryDataService::Kind kind,
                                 const QString& key, const QString& site, const QString& category,
                                 bool answered = false) {
    CategoryDataService::Change c;
    c.what = what;
    c.kind = kind;
    c.key = key;
    c.site = site;
    c.category = category;
    c.answered = answered;
    return c;
}

}  // namespace

void CategoryDataService::tell(const Change& change) {
    // A listener may ask for more (and so be told again): walk a copy.
    const std::vector<Listening> now = m_listeners;
    // A listener added during this round is not in the copy and hears of the next change first.
    for (const Listening& l : now)
        if (l.fn) l.fn(change);
    std::erase_if(m_listeners, [](const Listening& l) { return !l.fn; });
}

// ---- cached or unknown ----------------------------------------------------------------------------

QString CategoryDataService::aspects_key(const QString& site, const QString& category_id) {
    return aspects_cache_key(site, category_id);
}

QString CategoryDataService::options_key(const QString& site, const QString& category_id) {
    return logic::condition_options_key(site, category_id);
}

// The order of the checks is the rule: a cached value wins over everything else. An entry being
// refreshed therefore reads Cached, not Loading, and a refresh that failed leaves it Cached
// although its key is in m_failed.
CategoryDataService::State CategoryDataService::state(Kind kind, const QString& site,
                                                      const QString& category_id) const {
    const bool aspects = kind == Kind::Aspects;
    const QString key = aspects ? aspects_key(site, category_id) : options_key(site, category_id);
    if (aspects ? _draft_aspects_cache.contains(key) : _condition_options_cache.contains(key)) return State::Cached;
    if (m_waiters.contains(key)) return State::Loading;
    if (m_failed.contains(key)) return State::Failed;
    return State::Unknown;
}

std::optional<Record> CategoryDataService::aspects(const QString& site, const QString& category_id) const {
    return cached_aspects(_draft_aspects_cache, aspects_key(site, category_id));
}

std::optional<Record> CategoryDataService::aspects_blob(const QString& site, const QString& category_id) const {
    return _draft_aspects_cache.get(aspects_key(site, category_id));
}

Record CategoryDataService::normalized_aspects_blob(const QString& site, const QString& category_id) {
    const QString key = aspects_key(site, category_id);
    const std::optional<Record> blob = _draft_aspects_cache.get(key);
    // Anything without a real list of aspects is turned away before the store below, so that a
    // malformed entry is not rewritten as a complete one.
    if (!blob || !blob->is_object() || !blob->contains("aspects") || !(*blob)["aspects"].is_array())
        return Record::object();
    // The same aspects in their normal form: no listener needs to hear of it.
    return _store_aspects_cache(_draft_aspects_cache, key, *blob);
}

std::optional<Record> CategoryDataService::condition_options(const QString& site, const QString& category_id) const {
    return _condition_options_cache.get(options_key(site, category_id));
}

std::optional<Record> CategoryDataService::condition_options_of(const QString& key) const {
    return _condition_options_cache.get(key);
}

// The comparison is made with the normalized blob, not with the raw reply, so a reply that differs
// only in form from what is cached stays silent.
Record CategoryDataService::store_aspects(const QString& site, const QString& category_id, const Record& reply) {
    const QString key = aspects_key(site, category_id);
    const std::optional<Record> before = _draft_aspects_cache.get(key);
    const Record blob = _store_aspects_cache(_draft_aspects_cache, key, reply);
    m_failed.remove(key);
    if (!before || *before != blob)
        tell(news(Change::What::Cached, Kind::Aspects, key, site_key_or_nl(site), category_id.trimmed()));
    return blob;
}

void CategoryDataService::store_condition_options(const QString& site, const QString& category_id, Record records) {
    const QString key = options_key(site, category_id);
    const std::optional<Record> before = _condition_options_cache.get(key);
    m_failed.remove(key);
    // An unknown entry is not the same as an empty list: the first empty list stored for a
    // category is still news, the second one is not.
    if (before && *before == records) return;
    _condition_options_cache.put(key, std::move(records));
    tell(news(Change::What::Cached, Kind::ConditionOptions, key, site_key_or_nl(site), category_id.trimmed()));
}

Record CategoryDataService::_category_aspects_from_cache(const QString& category_id, const QString& site) {
    // Taking over what the item-specifics editor knew already is no news to anyone.
    return manager::_category_aspects_from_cache(_draft_aspects_cache, category_id, site);
}

std::optional<Record> CategoryDataService::known_aspects(const QString& site, const QString& category_id) {
    return known_category_aspects(_draft_aspects_cache, category_id, site);
}

std::optional<Record> CategoryDataService::aspects_from_settings(const QString& site, const QString& category_id,
                                                               const Record& cfg) {
    const QString key = aspects_key(site, category_id);
    try {
        // In the settings the caller read, else the process's copy of the
        // editor's cache: a window's settings snapshot leaves the cache out,
        // and the file may be too large to read again here.
        std::optional<Record> list;
        const Record tax = object_at(cfg, "taxonomy_cache");
        // The caller's settings come first, and the process's copy is looked at only when they
        // have no entry under this key.
        if (const Record* stored = find(tax, to_std(key).c_str())) list = *stored;
        if (!list) list = specifics::taxonomy_cache().raw(site, category_id);
        if (!list || !list->is_array()) return std::nullopt;
        // What the item-specifics editor stored is the same data: taken over quietly.
        return _store_aspects_cache(_draft_aspects_cache, key, Record{{"aspects", *list}});
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int CategoryDataService::_single_item_specifics_count(const Record& item) const {
    return manager::_single_item_specifics_count(item, _draft_aspects_cache, scope().site);
}

// ---- requests -------------------------------------------------------------------------------------

std::optional<Record> CategoryDataService::Requests::aspects(const QString& site, const QString& category_id,
                                                             double timeout_s, QString* error) const {
    return fetch_category_aspects(m_send, m_base, site, category_id, timeout_s, error);
}

// Runs the reply through the same normalization as the cache, so a worker sees records in the form
// that cached readers get, without touching the cache.
std::optional<Record> CategoryDataService::Requests::aspect_records(const QString& site, const QString& category_id,
                                                                    double timeout_s, QString* error) const {
    const std::optional<Record> reply = aspects(site, category_id, timeout_s, error);
    if (!reply) return std::nullopt;
    return _normalize_aspects_blob(*reply)["aspects"];
}

std::optional<Record> CategoryDataService::Requests::condition_options(const QString& site,
                                                                       const QString& category_id) const {
    return logic::fetch_condition_option_records(m_send, m_base, site, category_id);
}

// Takes the address and the sender once, as copies, so that a worker holding the result never
// calls m_server, which belongs to the UI thread.
CategoryDataService::Requests CategoryDataService::requests() const {
    Server server = m_server ? m_server() : Server{};
    return Requests(std::move(server.base), std::move(server.send));
}

bool CategoryDataService::server_known() const { return m_server && !m_server().base.empty(); }

void CategoryDataService::fetch_once(Kind kind, const QString& key, const QString& site, const QString& category_id,
                                     Fetch fetch, Done done) {
    // Must be read before the next line, since operator[] creates the entry. The key's presence
    // alone marks a request as out, even when its list is empty because nobody passed a done.
    const bool in_flight = m_waiters.contains(key);
    auto& waiters = m_waiters[key];
    if (done) waiters.push_back(std::move(done));
    if (in_flight) return;
    const Requests req = requests();
    // The waiter is registered before listeners hear of the request, so a listener that asks for
    // the same entry from here joins it instead of sending another. The waiters reference must not
    // be used after this point, as a listener may add keys and make the hash move its entries.
    tell(news(Change::What::Loading, kind, key, site, category_id));
    run_async(
        m_guard.data(), [req, fetch = std::move(fetch)] { return fetch(req); },
        [this, kind, key, site, category_id](Fetched got) { finish(kind, key, site, category_id, got); });
}

// Ends the one request of a key, back on the UI thread. Aspects are handed on in their normalized
// form, condition options as they came. A failure leaves the cache untouched and only marks the
// key.
void CategoryDataService::finish(Kind kind, const QString& key, const QString& site, const QString& category_id,
                                 const Fetched& got) {
    Answer answer;
    answer.error = got.error;
    if (got.value) {
        // Only an answer is kept: after a failure the next use asks again.
        if (kind == Kind::Aspects) {
            answer.value = _store_aspects_cache(_draft_aspects_cache, key, *got.value);
        } else {
            _condition_options_cache.put(key, *got.value);
            answer.value = got.value;
        }
        m_failed.remove(key);
    } else {
        m_failed.insert(key);
    }
    // Told even when the value equals the cached one, because listeners that saw Loading need to
    // see its end. The key is still in m_waiters here, so a listener that asks again after a
    // failure joins this round and gets the same failure, rather than starting a request from
    // inside the notice.
    tell(news(got.value ? Change::What::Cached : Change::What::Failed, kind, key, site, category_id, true));
    // take() removes the key before the first waiter runs, so a waiter that asks again starts a
    // new request.
    for (Done& waiter : m_waiters.take(key)) waiter(answer);
}

void CategoryDataService::load_aspects(const QString& site, const QString& category_id, double timeout_s, Done done,
                                       bool refresh) {
    const QString cid = category_id.trimmed();
    const QString s = site_key_or_nl(site);
    // An empty category is answered with no value here, so the asker sees it as not known.
    // load_condition_options() answers the same case with an empty list.
    if (cid.isEmpty()) {
        if (done) done({});
        return;
    }
    const QString key = aspects_key(s, cid);
    if (!refresh) {
        if (const std::optional<Record> blob = _draft_aspects_cache.get(key)) {
            if (done) done({blob, {}});
            return;
        }
    }
    fetch_once(
        Kind::Aspects, key, s, cid,
        [s, cid, timeout_s](const Requests& req) {
            Fetched got;
            got.value = req.aspects(s, cid, timeout_s, &got.error);
            return got;
        },
        std::move(done));
}

// An earlier failure is not looked at: m_failed only feeds state(), and a failed entry is
// requested again on the next call.
void CategoryDataService::load_condition_options(const QString& site, const QString& category_id, Done done) {
    const QString cid = category_id.trimmed();
    if (cid.isEmpty()) {
        if (done) done({Record::array(), {}});
        return;
    }
    const QString s = site_key_or_nl(site);
    const QString key = options_key(s, cid);
    if (std::optional<Record> cached = _condition_options_cache.get(key)) {
        if (done) done({std::move(cached), {}});
        return;
    }
    fetch_once(
        Kind::ConditionOptions, key, s, cid,
        [s, cid](const Requests& req) {
            Fetched got;
            got.value = req.condition_options(s, cid);
            // The request for options gives no reason of its own, so a fixed text stands in for
            // it.
            if (!got.value) got.error = QStringLiteral("the server could not tell");
            return got;
        },
        std::move(done));
}

// ---- one asker, its latest ask ---------------------------------------------------------------------

CategoryDataService::Done CategoryDataService::Asker::latest(Done done) {
    const int ask = ++*m_asked;
    std::weak_ptr<int> asked = m_asked;
    return [asked, ask, done = std::move(done)](const Answer& answer) {
        const std::shared_ptr<int> now = asked.lock();
        if (!now || *now != ask || !done) return;
        done(answer);
    };
}

void CategoryDataService::Asker::load_aspects(const QString& site, const QString& category_id, double timeout_s,
                                              Done done, bool refresh) {
    m_data.load_aspects(site, category_id, timeout_s, latest(std::move(done)), refresh);
}

void CategoryDataService::Asker::load_condition_options(const QString& site, const QString& category_id, Done done) {
    m_data.load_condition_options(site, category_id, latest(std::move(done)));
}

// ---- the window's rules ------------------------------------------------------------------------------

QString CategoryDataService::condition_category_of(const Record& item) const {
    const Scope s = scope();
    const QString shown = shown_category(item, s.bucket()).id;
    // A Single items row that has no category yet is checked against the draft category.
    if (shown.isEmpty() && s.single_mode) return s.draft_category.trimmed();
    return shown;
}

std::optional<Record> CategoryDataService::condition_options_for(const Record& item) const {
    const QString cid = condition_category_of(item);
    if (cid.isEmpty()) return Record::array();
    return condition_options(scope().site, cid);
}

std::optional<Record> CategoryDataService::_get_active_condition_options(const ItemView& item) {
    // Has to outlive the reference below, which binds to it when no item is given.
    const Record none = Record::object();
    const Record& it = item ? *item : none;
    const QString cid = condition_category_of(it);
    if (cid.isEmpty()) return Record::array();
    if (std::optional<Record> cached = condition_options(scope().site, cid)) return cached;
    // Asked without a done: the caller learns of the arrival as a listener. Calling this
    // repeatedly while the request is out adds no further requests.
    _load_condition_options(cid);
    return std::nullopt;
}

void CategoryDataService::_load_condition_options(const QString& category_id,
                                                  std::function<void(const std::optional<Record>&)> done) {
    load_condition_options(scope().site, category_id,
                           done ? Done([done = std::move(done)](const Answer& a) { done(a.value); }) : Done());
}

QString CategoryDataService::_normalize_condition_label_for_match(const QString& label) {
    return logic::_normalize_condition_label_for_match(label);
}

std::optional<logic::ConditionChoice> CategoryDataService::_resolve_valid_condition_for_item(
    const ItemView& item, const QString& category_id, const QStringList& candidate_ids,
    const QStringList& candidate_labels) {
    // Works on a copy, because the category to test is written into it and the caller's item must
    // stay as it is.
    Record copy = item ? *item : Record::object();
    QString cid = category_id.trimmed();
    if (cid.isEmpty()) cid = trimmed_text_at(copy, "category_id");
    if (!cid.isEmpty()) copy["category_id"] = to_std(cid);
    const QString options_category = condition_category_of(copy);
    // No category gives an empty choice, which is a final answer; nothing at all means the options
    // are still unknown and the caller may try again later.
    if (options_category.isEmpty()) return logic::ConditionChoice{};
    const std::optional<Record> options = condition_options(scope().site, options_category);
    if (!options) {
        _load_condition_options(options_category);
        return std::nullopt;
    }
    return logic::ConditionIndex(logic::condition_options_from_records(*options)).resolve(candidate_ids, candidate_labels);
}

void CategoryDataService::_load_category_aspects(const QString& category_id, double timeout_s,
                                                 std::function<void(bool)> done) {
    load_aspects(scope().site, category_id, timeout_s,
                 done ? Done([done = std::move(done)](const Answer& a) { done(a.value.has_value()); }) : Done());
}

void CategoryDataService::_prefetch_single_item_category_data(const QString& category_id, const Record& cfg) {
    const QString cid = category_id.trimmed();
    if (cid.isEmpty()) return;
    const QString site = site_key_or_nl(scope().site);
    bool present = false;
    bool refresh = false;
    // Sets present and refresh from what the cache holds now. It is a lambda because it runs a
    // second time after the settings' list has been taken over, which can change both.
    const auto judge = [&] {
        const Record stored = normalized_aspects_blob(site, cid);
        present = stored.contains("aspects");
        refresh = false;
        if (!present) return;
        std::optional<bool> meta;
        if (const Record* m = find(stored, "_meta_complete"); m && m->is_boolean()) meta = m->get<bool>();
        refresh = _aspect_schema_needs_refresh(stored.value("aspects", Record::array()), meta);
    };
    judge();
    const bool conditions = condition_options(site, cid).has_value();
    if (present && !refresh && conditions) return;
    // The settings are tried before the server, and only for aspects. With complete aspects cached
    // and the options missing, this step is skipped and a single request goes out, for the
    // options.
    if ((!present || refresh) && aspects_from_settings(site, cid, cfg)) judge();
    if (present && !refresh && conditions) return;
    if (!server_known()) return;
    // Through the one-request-per-category loaders: a category others are
    // asking for already is not asked again.
    if (!conditions) load_condition_options(site, cid);
    // present is passed as the refresh flag: cached aspects that need renewing would otherwise be
    // answered from the cache and never fetched.
    if (!present || refresh) load_aspects(site, cid, 20, {}, present);
}

// ---- the local category list -----------------------------------------------------------------------

std::optional<CategoryDataService::CategoryList> CategoryDataService::category_list(const QString& site) const {
    const auto it = m_lists.constFind(site_key_or_nl(site));
    // Nothing means the list was not read yet; a null pointer inside the result means it was read
    // and there is none.
    if (it == m_lists.constEnd() || !it->read) return std::nullopt;
    return it->list;
}

void CategoryDataService::load_category_list(const QString& site, bool fetch_when_missing,
                                             std::function<void(CategoryList)> done) {
    const QString s = site_key_or_nl(site);
    ListLoad& load = m_lists[s];
    // A list that was read but not found settles the matter only for callers that do not want a
    // fetch. After a first call without fetching finds nothing, read is true and fetched false, so
    // a later call with fetch_when_missing loads once more; after that fetched is true and further
    // calls get the null list at once.
    const bool settled = load.read && (load.list || load.fetched || !fetch_when_missing);
    if (settled) {
        if (done) done(load.list);
        return;
    }
    if (done) load.waiters.push_back(std::move(done));
    if (load.loading) return;
    load.loading = true;
    // Once fetched, the server is not asked again while this owner lives.
    const bool fetch = fetch_when_missing;
    // Read here on the UI thread, so the worker gets a plain string and does not call m_server.
    const std::string base = fetch && m_server ? m_server().base : std::string();
    // A fetch waits on the server: then on the network pool, else on the global one.
    run_async(
        fetch ? network_pool() : QThreadPool::globalInstance(), m_guard.data(),
        [s, fetch, base]() -> CategoryList {
            // The list is large: it is read and parsed off the UI thread.
            std::optional<Record> tree = ai::load_local_tree(s);
            if (!tree && fetch && !base.empty()) {
                try {
                    tree = ai::fetch_and_cache_tree(base, s);
                } catch (const std::exception&) {
                    tree.reset();  // the next window tries again
                }
            }
            // Shared as const, so all askers hold the same large tree and none of them copies or
            // changes it.
            return tree ? std::make_shared<const Record>(std::move(*tree)) : nullptr;
        },
        [this, s, fetch](CategoryList list) {
            // Looked up again by site instead of captured, because the hash may have moved its
            // entries while the work ran.
            ListLoad& now = m_lists[s];
            now.loading = false;
            now.read = true;
            now.fetched = now.fetched || fetch;
            if (list) now.list = std::move(list);
            for (auto& waiter : std::exchange(now.waiters, {})) waiter(now.list);
        });
}

}  // namespace qv::manager
