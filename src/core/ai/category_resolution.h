#pragma once
// From the category texts the AI names (a label, a confidence in brackets, an
// id in front, candidate labels and search terms) to marketplace categories:
// the item's signal terms, taxonomy search queries (Dutch compounds split,
// plurals made singular, a gender word added, synonyms swapped), the ranking
// of what the searches find, the confident pick, and the resolution of one
// guess with the local category list as the fallback.
//
// Searches wait on the server: run them on a worker (the *_async helpers),
// never on the UI thread. CategoryResolver is safe to share between threads.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ai/category_tree.h"
#include "base/record.h"

namespace qv::ai {

// Up to 12 texts naming the item's category, most telling first.
QStringList _collect_category_signal_terms(const Record& item);

// The singular of a word ("" when none); the same rules as the category tree's.
QString _singularize_category_token(const QString& word);
// The expansion used for searches: compounds split at the clothing endings,
// singulars added, parts of 2 or more characters, no aliases.
QString _expand_category_search_text(const QString& text);
// "female", "male" or "" from any texts.
QString _detect_category_gender_signal(const QStringList& texts);
// The taxonomy search queries of a text, in the order they are tried.
QStringList _category_query_variants(const QString& text, const QString& gender_word = {},
                                     const QString& title_hint = {}, const QStringList& extra_tokens = {});

// The best category of a ranking and whether it is sure enough to apply:
// decided on how well the item's words match it (RankedCategory::text_match)
// against the best match among the others, never on the search's order.
struct Pick {
    QString id;
    QString display;
    int score = 0;  // the top category's match
    bool confident = false;
};
Pick _pick_category_candidate(const std::vector<RankedCategory>& ranked);

// One guess resolved: an empty id means not resolved; the display still
// names the best guess.
struct Resolution {
    QString id;
    QString display;
    bool operator==(const Resolution&) const = default;
};

// One taxonomy search: the parsed answer, or a thrown failure
// (api::TransportError when the server could not be reached).
using TaxonomySearch = std::function<Record(const QString& q, const QString& site)>;
// The searches of one ranking; an empty function means there is no server.
using SearchFactory = std::function<TaxonomySearch()>;
// The server of the settings (a fresh connection record per ranking).
SearchFactory server_search_factory();

// A ranking and whether a search failed for want of the server.
struct Ranking {
    std::vector<RankedCategory> ranked;
    bool unreachable = false;
};
Ranking taxonomy_ranking(const TaxonomySearch& search, const QString& text, const QString& site_code,
                         const Record& facts, const QString& title_hint = {}, const QStringList& extra_tokens = {},
                         int top_n = 8);
// The ranking against the server of the settings.
std::vector<RankedCategory> _taxonomy_search_ranked_candidates(const QString& text, const QString& site_code,
                                                               const Record& facts, const QString& title_hint = {},
                                                               const QStringList& extra_tokens = {}, int top_n = 8);

// Resolves AI category guesses and remembers every answer for its own life
// (the listings manager window's). Look-ups and stores are single steps under
// a lock that is never held across a search, so the UI thread and workers
// share one resolver. A resolution made while the server could not be
// reached is not remembered, so the next try asks the server again.
class CategoryResolver {
public:
    explicit CategoryResolver(SearchFactory searches = server_search_factory());

    // `site` "" means "NL"; `item` may be nullptr. `category_list`: the
    // site's local category list as the window shares it; without one the
    // cached file is read here (so call it on a worker).
    Resolution _resolve_ai_category_guess(const QString& guess, const QString& site, const Record* item,
                                          std::shared_ptr<const Record> category_list = nullptr);

    std::size_t cache_size() const;

private:
    std::optional<Resolution> cached(const std::string& key) const;
    void remember(const std::string& key, const Resolution& r);

    SearchFactory m_searches;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Resolution> m_cache;
};

// The resolution on the network pool; done(resolution) runs on the UI thread
// only while `context` exists. The item is a copy taken on the UI thread.
void resolve_ai_category_guess_async(QObject* context, std::shared_ptr<CategoryResolver> resolver, QString guess,
                                     QString site, Record item, std::function<void(Resolution)> done,
                                     std::shared_ptr<const Record> category_list = nullptr);
// The ranking on the network pool, handed back the same way.
void taxonomy_ranking_async(QObject* context, QString text, QString site_code, Record facts, QString title_hint,
                            QStringList extra_tokens, int top_n,
                            std::function<void(std::vector<RankedCategory>)> done);

}  // namespace qv::ai
