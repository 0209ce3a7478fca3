/*
 * Turns loose category text, such as an AI guess, into a category id and a name to show. The text
 * is expanded into plain words, the words become an ordered list of queries, and the rows those
 * bring back from the taxonomy search are merged by id and ranked. Search position and text match
 * together decide the ranking, but text match alone decides whether the top category is sure.
 * CategoryResolver tries its cache, an id in front of the text, the server ranking and then the
 * local category list, and otherwise returns words without an id. Its cache is shared behind a
 * mutex and skips results found while the server was out of reach.
 */
#include "ai/category_resolution.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <map>
#include <tuple>

#include "ai/ai_text.h"
#include "ai/answers.h"
#include "base/async.h"
#include "manager/sites.h"
#include "server/server_client.h"

namespace qv::ai {

namespace {


// Searched as substrings by _detect_category_gender_signal, before kMale: "women" contains "men",
// so the other order would read it as male.
constexpr const char* kFemale[] = {"dames", "women", "vrouw", "vrouwen", "meisjes", "girl", "girls"};
constexpr const char* kMale[] = {"heren", "men", "man", "mannen", "jongens", "boy", "boys"};
// Matched as substrings of a lower-cased fact name, so a longer name that contains one of these
// counts as well.
constexpr const char* kStyleTags[] = {"stijl", "style", "type", "soort", "subtype"};
// The match a category named exactly as the search text earns: enough to be
// sure of it on its own (see _pick_category_candidate).
constexpr int kExactNameMatch = kSureTextMatch;
// Endings that window_split cuts off a compound word. The plural forms need their own entries,
// since "jassen" does not end in "jas".
constexpr const char* kWindowSuffixes[] = {"jassen", "jas", "jacket", "jack", "coats", "coat", "vesten", "vest"};

// Whole words taken out of the core, extra and title words of a query. The gender then enters the
// built variants through the gender word alone, which lets each be tried with and without it.
const QSet<QString>& query_gender_words() {
    static const QSet<QString> t{"man", "men", "male", "dames", "heren", "vrouw", "women", "female", "vrouwen"};
    return t;
}

const QSet<QString>& query_stop_words() {
    static const QSet<QString> t{"de",   "and",  "een",  "het",  "met",     "new",     "the",     "van",
                                 "item", "used", "voor", "with", "listing", "vintage", "original"};
    return t;
}

// The stop words plus terms too general to point at one category. They earn no score in
// _category_query_variants, so they can't outrank a telling word, yet they stay in the core words
// and in the queries made from the full core.
const QSet<QString>& weak_tokens() {
    static const QSet<QString> t = [] {
        QSet<QString> w = query_stop_words();
        for (const char* x : {"mode", "fashion", "general", "kleding", "algemeen", "clothing", "accessoires",
                              "accessories", "collectible", "verzameling", "collectibles", "verzamelingen"})
            w.insert(x);
        return w;
    }();
    return t;
}

// Looked up in one direction, so each word needs an entry of its own. The order inside an entry
// matters: _category_query_variants takes the first two alternatives.
const std::map<QString, QStringList>& word_synonyms() {
    static const std::map<QString, QStringList> t{
        {"spijker", {"denim", "jeans"}},       {"denim", {"spijker", "jeans"}},
        {"jeans", {"denim", "spijker"}},       {"jas", {"jacket", "jack", "coat"}},
        {"jacket", {"jas", "jack", "coat"}},   {"jack", {"jas", "jacket", "coat"}},
        {"coat", {"jas", "jacket", "jack"}},   {"speldje", {"badge", "pin", "speld"}},
        {"badge", {"speldje", "pin", "speld"}}, {"pin", {"badge", "speldje", "speld"}},
        {"speld", {"speldje", "badge", "pin"}}, {"munt", {"coin"}},
        {"coin", {"munt"}},
    };
    return t;
}


QStringList words(const QString& text) { return text.split(u' ', Qt::SkipEmptyParts); }

// Splits a compound on its known endings, working from the back by recursion: "winterjasvest"
// loses "vest", then "winterjas" loses "jas", giving winter, jas, vest. An empty list means there
// was nothing to split, and the caller then keeps the word whole.
QStringList window_split(const QString& word) {
    if (cp_len(word) < 5) return {};
    for (const char* suffix : kWindowSuffixes) {
        const QString suf = QString::fromLatin1(suffix);
        // At least three characters must remain in front of the ending. "regenjas" has 8, more
        // than 3 + 2, and splits into regen and jas; a bare "jas" or "jassen" stays whole.
        if (!word.endsWith(suf) || cp_len(word) <= cp_len(suf) + 2) continue;
        QStringList parts = window_split(word.left(word.size() - suf.size()));
        if (parts.isEmpty()) parts << word.left(word.size() - suf.size());
        parts << suf;
        return parts;
    }
    return {};
}

// The ordered list of distinct queries (without case), each of 2 or more characters.
class QueryList {
public:
    // The first spelling and position of a query win and later repeats are dropped. Position
    // counts, because taxonomy_ranking runs the first six queries and gives earlier ones more
    // weight.
    void add(const QStringList& parts) {
        const QString q = collapsed(parts.join(u' '));
        if (q.size() < 2) return;
        const QString k = q.toLower();
        if (m_seen.contains(k)) return;
        m_seen.insert(k);
        m_list << q;
    }
    void add(const QString& q) { add(QStringList{q}); }
    // With the gender word appended first (when there is one), then without.
    void add_gendered(const QStringList& parts, const QString& gender) {
        if (!gender.isEmpty()) add(parts + QStringList{gender});
        add(parts);
    }
    const QStringList& list() const { return m_list; }

private:
    QStringList m_list;
    // Lower-cased forms of what m_list holds; both must grow together for the duplicate test to
    // work.
    QSet<QString> m_seen;
};

// Gives the Dutch word to append to queries. No signal gives an empty string, which add_gendered
// takes as a reason to add just the plain form.
QString gender_word_of(const QString& signal) {
    if (signal == "male") return "heren";
    if (signal == "female") return "dames";
    return {};
}

// Words of the search expansion of the values of style facts.
QStringList style_tokens(const Record& facts) {
    QStringList out;
    if (!facts.is_object()) return out;
    for (auto it = facts.begin(); it != facts.end(); ++it) {
        if (!it.value().is_object()) continue;
        const QString key = QString::fromStdString(it.key()).toLower();
        const bool styled = std::any_of(std::begin(kStyleTags), std::end(kStyleTags),
                                        [&](const char* t) { return key.contains(QLatin1String(t)); });
        if (styled) out += words(_expand_category_search_text(text_at(it.value(), "value")));
    }
    return out;
}

// Accepts a bare array of rows or an object that wraps them, taking the first of the four keys
// with a truthy value. That value isn't checked for being an array, and without a match the result
// is null, so callers must test is_array() before walking it.
Record rows_of(const Record& answer) {
    if (answer.is_array()) return answer;
    if (answer.is_object()) {
        for (const char* k : {"results", "categories", "items", "data"}) {
            auto it = answer.find(k);
            if (it != answer.end() && is_truthy(*it)) return *it;
        }
    }
    return Record();
}

// Tells a server that can't be reached, gateway statuses 502 to 504 included, from one that
// answered with another error. The resolver withholds its result from the cache in the first case
// alone.
bool server_unreachable(const std::exception& e) {
    if (dynamic_cast<const api::TransportError*>(&e)) return true;
    if (auto* se = dynamic_cast<const api::ServerError*>(&e)) {
        return se->status == 502 || se->status == 503 || se->status == 504;
    }
    return false;
}

}  // namespace

// ---- signal terms and words ------------------------------------------------------

QStringList _collect_category_signal_terms(const Record& item) {
    // Order is meaningful here: the item's own prediction comes first, then its candidates and
    // search terms, then those inside ai_result. The cut to 12 at the end therefore drops the
    // later sources first, and the resolver relies on the order when it skips the first term.
    QStringList out;
    if (!item.is_object()) return out;
    QSet<QString> seen;
    auto add = [&](const Record& raw) {
        const QString t = clean_term(raw);
        // Duplicates are found without regard to case, and the spelling met first is the one kept.
        if (t.size() < 2 || seen.contains(t.toLower())) return;
        seen.insert(t.toLower());
        out << t;
    };
    auto add_candidates = [&](const Record& candidates) {
        for (const Record& c : candidates) {
            add(c.value("label", Record()));
            for (const Record& t : c.value("search_terms", Record::array())) add(t);
        }
    };
    add(item.value("_predicted_category", Record()));
    add_candidates(_normalize_category_candidates(item.value("_predicted_category_candidates", Record())));
    for (const Record& t : _normalize_category_search_terms(item.value("_predicted_category_search_terms", Record())))
        add(t);
    const Record result = item.value("ai_result", Record());
    if (result.is_object()) {
        const Record candidates = _normalize_category_candidates(result.value("category_candidates", Record()));
        add_candidates(candidates);
        for (const Record& t : _normalize_category_search_terms(result.value("search_terms", Record()), candidates))
            add(t);
    }
    while (out.size() > 12) out.removeLast();
    return out;
}

QString _singularize_category_token(const QString& word) { return _singularize_token(word); }

// Produces distinct lower-case words. A compound is replaced by its pieces, and a singular form is
// added where it differs from the word: "spijkerjas" gives at least "spijker jas". The result can
// be empty, so callers that need a text fall back on the cleaned input.
QString _expand_category_search_text(const QString& text) {
    // Keeps a-z, digits and the accented Latin range; any run of other characters becomes one
    // blank, so "T-shirt" turns into "t shirt".
    static const QRegularExpression others(QStringLiteral("[^a-z0-9\\x{00C0}-\\x{024F}]+"));
    const QString base = text.toLower().replace(others, " ").trimmed();
    if (base.isEmpty()) return {};
    QStringList kept;
    QSet<QString> seen;
    for (const QString& w : words(base)) {
        QStringList parts = window_split(w);
        if (parts.isEmpty()) parts << w;
        const QString single = _singularize_category_token(w);
        if (!single.isEmpty() && single != w) parts << single;
        for (const QString& p : parts) {
            const QString t = p.trimmed();
            // Single characters are dropped, which leaves just "shirt" and its singular form from
            // "t shirt".
            if (cp_len(t) < 2 || seen.contains(t)) continue;
            seen.insert(t);
            kept << t;
        }
    }
    return kept.join(u' ');
}

// Looks for the listed words anywhere in the joined text, inside longer words too. When both
// genders occur the answer is female, because that list is tested first; no match gives an empty
// string.
QString _detect_category_gender_signal(const QStringList& texts) {
    QStringList parts;
    for (const QString& t : texts) parts << lower_collapsed(t);
    const QString joined = parts.join(u' ');
    for (const char* w : kFemale) {
        if (joined.contains(QLatin1String(w))) return "female";
    }
    for (const char* w : kMale) {
        if (joined.contains(QLatin1String(w))) return "male";
    }
    return {};
}

// Builds the search queries from most literal to most altered. Words are sorted into core, extra
// and title, scored, and then combined around one head word. When the text holds nothing but
// gender words, core stays empty and just the cleaned and expanded texts come back.
QStringList _category_query_variants(const QString& text, const QString& gender_word, const QString& title_hint,
                                     const QStringList& extra_tokens) {
    const QString cleaned = collapsed(text);
    QString expanded = _expand_category_search_text(cleaned);
    if (expanded.isEmpty()) expanded = cleaned;
    const auto& genders = query_gender_words();

    QStringList core;
    for (const QString& w : words(expanded)) {
        if (!genders.contains(w)) core << w;
    }
    if (core.isEmpty()) {
        for (const QString& w : words(cleaned.toLower())) {
            if (!genders.contains(w)) core << w;
        }
    }
    QStringList extra;
    for (const QString& e : extra_tokens) {
        for (const QString& w : words(_expand_category_search_text(e).toLower())) {
            if (w.size() >= 2 && !genders.contains(w) && !extra.contains(w)) extra << w;
        }
    }
    // Title words pass a stricter filter than extras, three characters or more and no stop words,
    // since a title carries much that says nothing about the category.
    QStringList title;
    for (const QString& w : words(_expand_category_search_text(title_hint).toLower())) {
        if (cp_len(w) >= 3 && !genders.contains(w) && !query_stop_words().contains(w) && !title.contains(w)) title << w;
    }

    // Token scores: the last core word weighs most (Dutch puts the kind of
    // thing last), then the one before it; then extras and title words.
    struct Score { int total = 0; int first = 0; int last = 0; };
    std::map<QString, Score> scores;
    QStringList order;
    int seq = 0;
    // Adds up the weight of each sighting of a word. With the core words "spijker jas", spijker
    // gets 4 + 2 = 6 and jas 4 + 4 = 8; if jas also occurs in the title it rises to 9.
    auto score = [&](const QString& t, int weight) {
        if (t.size() < 2 || genders.contains(t) || weak_tokens().contains(t)) return;
        ++seq;
        auto it = scores.find(t);
        if (it == scores.end()) {
            scores[t] = {weight, seq, seq};
            order << t;
        } else {
            it->second.total += weight;
            it->second.last = seq;
        }
    };
    for (qsizetype i = 0; i < core.size(); ++i) {
        int bonus = 0;
        if (i == core.size() - 1) bonus = 4;
        else if (i == core.size() - 2) bonus = 2;
        score(core[i], 4 + bonus);
    }
    for (const QString& t : extra) score(t, 3);
    for (const QString& t : title) score(t, 1);

    QStringList ranked = order;
    // Highest total first; on equal totals the word seen last leads. Each sighting has its own
    // sequence number, so two words can't share the same last one.
    std::stable_sort(ranked.begin(), ranked.end(), [&](const QString& a, const QString& b) {
        const Score& x = scores[a];
        const Score& y = scores[b];
        if (x.total != y.total) return x.total > y.total;
        if (x.last != y.last) return x.last > y.last;
        return x.first < y.first;
    });
    // When every word was too weak to score, as with "kleding" alone, the core words serve as they
    // are so that head is still filled.
    if (ranked.isEmpty()) ranked = core;

    QString head;
    // The head is the last core word that is in the ranking. For "jas vintage" that is jas,
    // because vintage is weak and earned no score.
    for (auto it = core.crbegin(); it != core.crend(); ++it) {
        if (ranked.contains(*it)) {
            head = *it;
            break;
        }
    }
    // Reached when all core words are weak but extras or title words did score: the best of those
    // becomes the head.
    if (head.isEmpty() && !ranked.isEmpty()) head = ranked.front();
    QStringList context;
    for (const QString& t : ranked) {
        if (t != head) context << t;
    }

    QueryList q;
    // The literal texts go in first, so they take the strongest positions in the search.
    q.add(cleaned);
    q.add(expanded);
    if (!core.isEmpty()) {
        q.add_gendered(core, gender_word);
        q.add_gendered({head}, gender_word);
        if (!context.isEmpty()) q.add_gendered({context[0], head}, gender_word);
        if (context.size() >= 2) q.add_gendered({context[0], context[1], head}, gender_word);
        // Here the words stand in ranked order, not text order. "jas spijker" and "spijker jas"
        // count as different queries, because QueryList compares whole strings.
        q.add_gendered(ranked.mid(0, 3), gender_word);
        if (ranked.size() >= 2) q.add_gendered(ranked.mid(0, 2), gender_word);
        // Swaps one of the three best words for a synonym, next to at most two other ranked words.
        // With jas and spijker ranked and jas as head, jas gives "jacket spijker jas" and "jack
        // spijker jas", while spijker gives "denim jas" and "jeans jas".
        for (const QString& token : ranked.mid(0, 3)) {
            auto syn = word_synonyms().find(token);
            if (syn == word_synonyms().end()) continue;
            for (const QString& alt : syn->second.mid(0, 2)) {
                QStringList parts{alt};
                int others = 0;
                for (const QString& r : ranked) {
                    if (others >= 2) break;
                    if (r == token) continue;
                    parts << r;
                    ++others;
                }
                if (!parts.contains(head)) parts << head;
                q.add_gendered(parts.mid(0, 3), gender_word);
            }
        }
    }
    return q.list();
}

// ---- ranking ------------------------------------------------------------------------

SearchFactory server_search_factory() {
    // The configuration is read when the factory is called and copied into the search, so all
    // queries made through one search use the same settings. If reading it fails, an empty
    // function comes back, which callers treat as an unreachable server.
    return []() -> TaxonomySearch {
        try {
            const api::ServerConfig cfg = api::ServerConfig::from_config();
            return [cfg](const QString& q, const QString& site) {
                return api::taxonomy_search(cfg, q.toStdString(), site.toStdString());
            };
        } catch (const std::exception&) {
            return {};
        }
    };
}

// Runs the queries, merges their rows by category id and orders them by search position plus text
// match. The unreachable flag can be set alongside a filled ranking, when some queries failed and
// others answered.
Ranking taxonomy_ranking(const TaxonomySearch& search, const QString& text, const QString& site_code,
                         const Record& facts_in, const QString& title_hint, const QStringList& extra_tokens,
                         int top_n) {
    Ranking out;
    const QString cleaned = collapsed(text);
    if (cleaned.isEmpty()) return out;
    const Record facts = facts_in.is_object() ? facts_in : Record::object();
    QString expanded = _expand_category_search_text(cleaned);
    if (expanded.isEmpty()) expanded = cleaned;

    // Gender clues may come from the text, the title, or the values and names of the facts.
    QStringList gender_texts{cleaned, expanded, title_hint};
    for (auto it = facts.begin(); it != facts.end(); ++it) {
        if (it.value().is_object()) gender_texts << text_at(it.value(), "value");
    }
    for (auto it = facts.begin(); it != facts.end(); ++it) gender_texts << QString::fromStdString(it.key());
    const QString gender = gender_word_of(_detect_category_gender_signal(gender_texts));

    QStringList extra = style_tokens(facts);
    for (const QString& e : extra_tokens) extra += words(_expand_category_search_text(e));

    QueryList queries;
    queries.add(cleaned);
    queries.add(expanded);
    for (const QString& q : _category_query_variants(cleaned, gender, title_hint, extra)) queries.add(q);

    // Tested after the empty-text return above, so empty text is not reported as an unreachable
    // server.
    if (!search) {
        out.unreachable = true;
        return out;
    }

    struct Candidate {
        Record record;
        int bonus = 0;
        // Query and row index of the first sighting. Later hits leave them alone, and they settle
        // ties in the final sort.
        int q = 0, r = 0;
    };
    std::vector<Candidate> found;
    std::map<QString, size_t> by_id;
    const QStringList& list = queries.list();
    // At most six requests go out for one ranking, however many variants were built.
    for (int qi = 0; qi < std::min<int>(6, list.size()); ++qi) {
        const QString& query = list[qi];
        Record answer;
        try {
            answer = search(query.left(120), site_code);
        } catch (const std::exception& e) {
            // One failed query doesn't end the ranking; the rest are still tried, and other errors
            // leave the flag as it was.
            if (server_unreachable(e)) out.unreachable = true;
            continue;
        }
        const Record rows = rows_of(answer);
        if (!rows.is_array()) continue;
        int ri = 0;
        for (const Record& row : rows) {
            if (ri >= 25) break;
            if (!row.is_object()) continue;
            // A row without an id still uses up a position and counts towards the 25, so the rows
            // after it keep the rank the server gave them.
            const int r = ri++;
            const QString id = first_text(row, {"categoryId", "id"});
            if (id.isEmpty()) continue;
            const QString name = collapsed(row.value("name", Record()));
            QString path = collapsed(row.value("path", Record()));
            if (path.isEmpty()) path = collapsed(row.value("full_path", Record()));
            // Each later query costs 18 points and each later row 1, with a floor of 1. The first
            // row of the literal query gets 90 + 35 + 8 = 133; the fourth row of a second query
            // that isn't the expanded text gets 90 - 18 - 3 = 69.
            int bonus = std::max(1, 90 - 18 * qi - r);
            if (query.compare(cleaned, Qt::CaseInsensitive) == 0 || query.compare(expanded, Qt::CaseInsensitive) == 0)
                bonus += 35;
            if (r == 0) bonus += 8;
            auto it = by_id.find(id);
            if (it == by_id.end()) {
                by_id[id] = found.size();
                found.push_back({Record{{"id", to_std(id)}, {"name", to_std(name)}, {"path", to_std(path)}, {"full_path", to_std(path)}},
                                 bonus, qi, r});
                continue;
            }
            Candidate& c = found[it->second];
            // A category first seen without a path takes it from a later row that has one.
            if (c.record.value("path", "").empty() && !path.isEmpty()) {
                c.record["path"] = to_std(path);
                c.record["full_path"] = to_std(path);
            }
            // The best placement counts, not the sum, so turning up in several queries earns
            // nothing extra.
            c.bonus = std::max(c.bonus, bonus);
        }
    }
    if (found.empty()) return out;

    Record all = Record::array();
    for (const Candidate& c : found) all.push_back(c.record);
    std::map<QString, int> base;
    // The limit is raised to the number of rows found. With top_n alone, categories beyond it
    // could lose their text score and be ranked on position only.
    for (const RankedCategory& rc : score_categories(all, facts, expanded, title_hint,
                                                     std::max<int>(top_n, static_cast<int>(found.size())))) {
        base[QString::fromStdString(rc.category.value("id", ""))] = rc.score;
    }
    // Match is kept apart from total because _pick_category_candidate judges certainty without the
    // position bonus.
    struct Total { size_t index; int total; int match; };
    std::vector<Total> totals;
    const QString wanted = cleaned.toLower();
    for (size_t i = 0; i < found.size(); ++i) {
        auto b = base.find(QString::fromStdString(found[i].record.value("id", "")));
        int match = b == base.end() ? 0 : b->second;
        // A category named exactly what was searched for matches it fully,
        // even where the word scoring splits a compound name apart.
        if (lower_collapsed(QString::fromStdString(found[i].record.value("name", ""))) == wanted) match += kExactNameMatch;
        totals.push_back({i, match + found[i].bonus, match});
    }
    std::stable_sort(totals.begin(), totals.end(), [&](const Total& a, const Total& b) {
        if (a.total != b.total) return a.total > b.total;
        const Candidate& x = found[a.index];
        const Candidate& y = found[b.index];
        if (std::tie(x.q, x.r) != std::tie(y.q, y.r)) return std::tie(x.q, x.r) < std::tie(y.q, y.r);
        return lower_collapsed(QString::fromStdString(x.record.value("name", ""))) <
               lower_collapsed(QString::fromStdString(y.record.value("name", "")));
    });
    for (size_t i = 0; i < totals.size() && static_cast<int>(i) < top_n; ++i)
        out.ranked.push_back({found[totals[i].index].record, totals[i].total, totals[i].match});
    return out;
}

// Asks the configured server and returns just the ranked list, so an empty result doesn't tell
// whether nothing matched or the server was out of reach.
std::vector<RankedCategory> _taxonomy_search_ranked_candidates(const QString& text, const QString& site_code,
                                                               const Record& facts, const QString& title_hint,
                                                               const QStringList& extra_tokens, int top_n) {
    return taxonomy_ranking(server_search_factory()(), text, site_code, facts, title_hint, extra_tokens, top_n).ranked;
}

// Chooses the front entry and decides whether it can be used without doubt. An empty ranking gives
// a Pick without an id, which the resolver tests for.
Pick _pick_category_candidate(const std::vector<RankedCategory>& ranked) {
    Pick p;
    if (ranked.empty()) return p;
    const Record& top = ranked.front().category;
    p.id = first_text(top, {"id", "categoryId"});
    p.display = collapsed(first_text(top, {"full_path", "path", "name"}));
    if (p.display.isEmpty()) p.display = p.id;
    // The search's own order puts a category first, but only how well the
    // item's words match it makes it sure: the first hit of a search for
    // "Jassen hanger hout" may be "Auto > Onderdelen", matching nothing.
    p.score = ranked.front().text_match();
    // The strongest rival is sought in the whole list: the order includes position bonuses, so the
    // second entry need not have the second-best text match.
    int second = 0;
    for (size_t i = 1; i < ranked.size(); ++i) second = std::max(second, ranked[i].text_match());
    // Three ways to be sure: a match of kSureTextMatch or more, 12 or more with a lead of at least
    // 4 (12 against 8), or 9 or more while no other category matches at all.
    p.confident = p.score >= kSureTextMatch || (p.score >= 12 && p.score - second >= 4) || (p.score >= 9 && second == 0);
    return p;
}

// ---- resolution -----------------------------------------------------------------------

CategoryResolver::CategoryResolver(SearchFactory searches) : m_searches(std::move(searches)) {}

std::size_t CategoryResolver::cache_size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cache.size();
}

// Returns a copy, so the caller can use it after the lock is released.
std::optional<Resolution> CategoryResolver::cached(const std::string& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_cache.find(key);
    if (it == m_cache.end()) return std::nullopt;
    return it->second;
}

// The lock covers just the map access, not the resolving. Two threads may therefore work out the
// same key at once, and the later one overwrites the entry.
void CategoryResolver::remember(const std::string& key, const Resolution& r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cache[key] = r;
}

namespace {

// Short digest of the title and facts for the cache key. Sorting comes before the cut to eight, so
// the choice of facts goes by name.
QString facts_signature(const QString& title, const Record& facts) {
    std::vector<std::pair<QString, QString>> entries;
    for (auto it = facts.begin(); it != facts.end(); ++it)
        entries.emplace_back(QString::fromStdString(it.key()), text_at(it.value(), "value"));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first.toLower() < b.first.toLower(); });
    QStringList parts{title};
    for (size_t i = 0; i < entries.size() && i < 8; ++i) parts << entries[i].first + ":" + entries[i].second;
    return sha1_12(parts.join(u'|'));
}

// Looks through the top level of the list only and accepts the id under either field name. The
// caller has to make sure the list is an array.
bool tree_has_id(const Record& tree, const QString& id) {
    const std::string want = to_std(id);
    for (const Record& c : tree) {
        if (!c.is_object()) continue;
        if (first_text(c, {"id", "categoryId"}).toStdString() == want) return true;
    }
    return false;
}

}  // namespace

// Returns an id when the category is known or sure; otherwise the id is empty and the display
// holds the best words available. A null item is allowed and simply means no facts, title or extra
// terms from it.
Resolution CategoryResolver::_resolve_ai_category_guess(const QString& guess, const QString& site_in,
                                                        const Record* item,
                                                        std::shared_ptr<const Record> category_list) {
    const QString raw = collapsed(guess);
    if (raw.isEmpty()) return {};
    const QString site = manager::site_or_nl(site_in);
    // The shared list when the caller has it, else the cached file, read once here.
    bool list_read = false;
    // Loads the file only when a step needs it. The list_read flag also stops a second attempt
    // after a failed load, so the result may be null and must be tested.
    auto local_list = [&]() -> std::shared_ptr<const Record> {
        if (!category_list && !list_read) {
            list_read = true;
            if (auto tree = load_local_tree(site)) category_list = std::make_shared<const Record>(std::move(*tree));
        }
        return category_list;
    };

    const auto [facts, title] = _category_resolution_context(item ? *item : Record());
    // The same guess can resolve differently per site and per item, so all three parts belong in
    // the key; the control character keeps them apart.
    const std::string key = to_std(site) + '\x1f' + to_std(raw.toLower()) + '\x1f' + to_std(facts_signature(title, facts));
    if (auto hit = cached(key)) return *hit;

    bool unreachable = false;
    // Every result after the cache lookup must leave through here. It reads unreachable at the
    // moment of return, so an outage noticed at any step keeps the result out of the cache and a
    // later call tries again.
    auto done = [&](const Resolution& r) {
        if (!unreachable) remember(key, r);
        return r;
    };

    // Strips what may surround a guess: "? Jassen (85%)" becomes "Jassen". If nothing is left, the
    // raw text is used after all.
    static const QRegularExpression trailing_conf(R"(\(\s*\d{1,3}\s*%\s*\)\s*$)",
                                                  QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression leading_question(R"(^\?\s*)");
    QString cleaned = QString(raw).remove(trailing_conf).remove(leading_question).trimmed();
    if (cleaned.isEmpty()) cleaned = raw;

    const TaxonomySearch search = m_searches ? m_searches() : TaxonomySearch();
    if (!search) unreachable = true;

    // An id in front counts only when it ends at a blank, a separator or the
    // end ("1950s jurk" names no category 1950) and the category exists.
    static const QRegularExpression id_front(R"(^\s*(\d{3,})(?=\s|[-–—:|]|$)\s*[-–—:|]?\s*(.*)$)",
                                             QRegularExpression::UseUnicodePropertiesOption);
    // For "1234 - Jassen" this captures id 1234 and text "Jassen". A bare number has no text, so
    // the number itself serves as the display.
    if (const auto m = id_front.match(cleaned); m.hasMatch()) {
        const QString id = m.captured(1);
        QString display = collapsed(m.captured(2));
        const bool has_text = !display.isEmpty();
        if (!has_text) display = cleaned;
        bool known = false;
        // The local list is asked first, which spares a request when it already has the id.
        if (const auto tree = local_list(); tree && tree->is_array()) known = tree_has_id(*tree, id);
        if (!known && search) {
            try {
                // The search goes by the words when there are any, and the id must then appear
                // among the rows returned.
                const Record rows = rows_of(search((has_text ? display : id).left(120), site));
                if (rows.is_array()) {
                    known = std::any_of(rows.begin(), rows.end(), [&](const Record& r) {
                        return r.is_object() && first_text(r, {"categoryId", "id"}) == id;
                    });
                }
            } catch (const std::exception& e) {
                if (server_unreachable(e)) unreachable = true;
            }
        }
        // A confirmed id is returned at once, without ranking, and with the words from the guess
        // as its display.
        if (known) return done({id, display});
        if (has_text) cleaned = display;  // resolve the words instead
    }

    Pick best;
    best.display = cleaned;
    QStringList extra = style_tokens(facts);
    // Leaves out the first signal term and takes at most the nine after it as extra query words.
    if (item) extra += _collect_category_signal_terms(*item).mid(1, 9);

    if (search) {
        Ranking ranking = taxonomy_ranking(search, cleaned, site, facts, title, extra, 8);
        if (ranking.unreachable) unreachable = true;
        const Pick pick = _pick_category_candidate(ranking.ranked);
        // An unsure pick is remembered for its display name only; its id is not returned at the
        // end.
        if (!pick.id.isEmpty() && pick.score > best.score) best = pick;
        if (!pick.id.isEmpty() && pick.confident) return done({pick.id, pick.display});
    }

    // Also reached when the server answered but gave no sure pick. An exception in this step is
    // swallowed, so the call still ends with the unresolved result below.
    try {
        if (const auto tree = local_list(); tree && tree->is_array() && !tree->empty()) {
            QString hint = _expand_category_search_text(cleaned);
            if (hint.isEmpty()) hint = cleaned;
            const Pick pick = _pick_category_candidate(score_categories(*tree, facts, hint, title, 6));
            if (!pick.id.isEmpty() && pick.score > best.score) best = pick;
            if (!pick.id.isEmpty() && pick.confident) return done({pick.id, pick.display});
        }
    } catch (const std::exception&) {
    }
    // The empty id tells the caller that nothing was sure enough. This outcome is cached as well,
    // provided the server could be reached.
    return done({QString(), best.display});
}

void resolve_ai_category_guess_async(QObject* context, std::shared_ptr<CategoryResolver> resolver, QString guess,
                                     QString site, Record item, std::function<void(Resolution)> done,
                                     std::shared_ptr<const Record> category_list) {
    run_async(
        context,
        [resolver = std::move(resolver), guess = std::move(guess), site = std::move(site), item = std::move(item),
         category_list = std::move(category_list)]() {
            // The lambda owns the item and shares ownership of the resolver, so the pointer passed
            // here stays valid for the whole call. An item that isn't an object is passed as null.
            return resolver->_resolve_ai_category_guess(guess, site, item.is_object() ? &item : nullptr, category_list);
        },
        std::move(done));
}

void taxonomy_ranking_async(QObject* context, QString text, QString site_code, Record facts, QString title_hint,
                            QStringList extra_tokens, int top_n, std::function<void(std::vector<RankedCategory>)> done) {
    // All arguments are copied into the task, so it doesn't depend on the caller's variables.
    run_async(
        context,
        [=]() { return _taxonomy_search_ranked_candidates(text, site_code, facts, title_hint, extra_tokens, top_n); },
        std::move(done));
}

}  // namespace qv::ai
