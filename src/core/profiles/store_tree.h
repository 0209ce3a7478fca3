#pragma once
// The seller's store categories as the store picker shows them: nodes read
// from the server's list, the tree in name order with looping parent chains
// left out, and the site candidates (the British site is asked as GB, then UK).

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "base/record.h"

namespace qv::logic {

struct StoreNode {
    QString id;
    QString parent_id;
    QString name;
    QString path;
};

// Nodes of a stores/categories answer, every value as text. The path is the
// node's own `path` (a list joined with " / "), else the names from the top
// ancestor down. Entries that are not objects are skipped.
std::vector<StoreNode> store_nodes_from_answer(const Record& list);

struct StoreTreeRow {
    StoreNode node;
    int depth = 0;           // 0 for a root
    bool has_children = false;
};
struct StoreTree {
    std::vector<StoreTreeRow> rows;  // depth-first: each node followed by its children
    int indexed = 0;                 // nodes with an id, one per id
};
// Nodes indexed by id (a later node with a known id replaces the earlier);
// roots are the nodes whose parent is empty or unknown; siblings sorted by
// name, capitals before small letters. A node in a parent loop is never shown.
StoreTree build_store_tree(const std::vector<StoreNode>& nodes);

// ["GB", "UK"] for the British site, else [code].
QStringList store_site_candidates(const QString& code);
// "Site: UK (query: GB)" or "Site: NL".
QString store_site_label(const QString& code);

struct StoreLoad {
    std::vector<StoreNode> nodes;
    QString site_used;             // the candidate tried last
    std::optional<QString> error;  // set when no candidate gave data and one failed
};
// Asks `fetch` for each candidate until one gives a non-empty list; a failure
// (an exception) is remembered and the next candidate tried.
StoreLoad load_store_categories(const QString& code, const std::function<Record(const QString& site)>& fetch);

}  // namespace qv::logic
