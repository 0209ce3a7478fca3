#pragma once
// The marketplace's category list of a site, cached in the settings folder
// for 7 days, and local category scoring by keyword overlap with what is
// known about an item. No state in memory: one cache file per site and pure
// functions, safe to call from any thread.
//
// Category record: {"id" | "categoryId", "name", "full_path" | "path", ...}
// as the server sent it; other keys pass through untouched.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "base/record.h"
#include "server/http_client.h"

namespace qv::ai {

// The age up to which a cache file is used: 7 days, by its modification time.
inline constexpr qint64 TREE_MAX_AGE = 604800;
// A cached tree over this is not read: a whole site's tree takes a few megabytes.
inline constexpr qint64 kMaxTreeCacheBytes = 256LL * 1024 * 1024;

// category_tree_<SITE>.json in the settings folder, for the twelve
// marketplace site codes ("GB" is "UK"); "" for any other text, so a site
// code from outside never names another file.
QString _tree_path(const QString& site);

// The cached list of the site while it is fresh; nothing when the file is
// missing, older than 7 days, dated in the future, unreadable, or holds no
// category record. `now_secs` (seconds since the epoch) is the clock.
std::optional<Record> load_local_tree(const QString& site, std::optional<qint64> now_secs = std::nullopt);

// Writes the list (one line, UTF-8, ", " and ": " separators) through a
// temporary file renamed over the cache; false when that failed.
bool save_local_tree(const QString& site, const Record& categories);

// GET {base_url}/web/category-tree?site=..[&force=true] (30 s, one attempt,
// the client's identification added). A 200 answer with a non-empty list
// (the body, or its `categories`) is saved and returned; anything else gives
// nothing and leaves the cache as it was.
std::optional<Record> fetch_and_cache_tree(const std::string& base_url, const QString& site,
                                           const api::Headers& headers = {}, bool force = false);

// A category with its score. A taxonomy ranking's score adds the order in
// which the searches found the category to how well the item's words match
// it; `match` keeps that match alone (unset: the score is the match), and
// only the match decides whether a category is sure enough to apply.
// A text match this strong makes a pick sure by itself; a category named
// exactly as searched earns it.
inline constexpr int kSureTextMatch = 18;
struct RankedCategory {
    Record category;
    int score = 0;
    std::optional<int> match;
    int text_match() const { return match.value_or(score); }
    // The text match as a share of a sure one, 0 to 100 (halves to even): how
    // well the item's words match the category, whatever else was found.
    int match_percent() const;
};

// Scores every category against the facts (field or aspect name ->
// {value, accuracy}), the predicted category text and the item title; the
// best `top_n` with a score above 0, best first, ties in input order.
std::vector<RankedCategory> score_categories(const Record& categories, const Record& facts,
                                             const QString& predicted_hint = {}, const QString& title_hint = {},
                                             int top_n = 8);

// Words of 3 or more characters (a-z, 0-9, U+00C0..U+024F), lower case, stop
// words left out, repeats kept.
QStringList _tokenize(const QString& text);
// The singular of a plural ("badges" -> "badge"), "" when there is none.
QString _singularize_token(const QString& word);
// A Dutch or English compound split at its known endings
// ("spijkerjassen" -> spijker, jassen); empty when it does not split.
QStringList _split_compound(const QString& word);
// The text with compounds split, aliases and singulars added, each part of
// 3 or more characters once.
QString _expand_search_text(const QString& text);

}  // namespace qv::ai
