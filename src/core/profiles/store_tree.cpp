/*
 * Fetches a site's store categories, turns the answer into flat nodes with display paths, and lays
 * such nodes out as indented rows. load_store_categories passes the first non-empty answer to
 * store_nodes_from_answer, and build_store_tree takes nodes of that form. Parent links come from
 * the answer as they are, so both the path walk and the tree have to cope with unknown parents and
 * loops.
 */
#include "profiles/store_tree.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <exception>
#include <map>

namespace qv::logic {

namespace {

// A key that is missing, null or empty as text falls through to the next one, so an empty "id"
// beside a "categoryId" of "7" gives "7".
QString value_text(const Record& r, std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
        const Record* v = find(r, k);
        if (!v || v->is_null()) continue;
        QString t = to_text(*v);
        if (!t.isEmpty()) return t;
    }
    return {};
}

// An empty result tells the caller to build the path from the ancestors. Empty parts are dropped,
// so ["A", "", "B"] gives "A / B".
QString own_path(const Record& r) {
    const Record* p = find(r, "path");
    if (!p || p->is_null()) return {};
    if (p->is_array()) {
        QStringList parts;
        for (const auto& item : *p) {
            const QString t = to_text(item);
            if (!t.isEmpty()) parts << t;
        }
        return parts.join(" / ");
    }
    return to_text(*p);
}

}  // namespace

std::vector<StoreNode> store_nodes_from_answer(const Record& list) {
    std::vector<StoreNode> nodes;
    if (!list.is_array()) return nodes;
    std::vector<QString> paths;
    for (const auto& r : list) {
        if (!r.is_object()) continue;
        nodes.push_back({value_text(r, {"id", "categoryId", "value"}),
                         value_text(r, {"parentId", "parent_id", "parentCategoryId"}),
                         value_text(r, {"name", "label"}), {}});
        // Pushed together with the node, after the object check, so paths[i] belongs to nodes[i].
        paths.push_back(own_path(r));
    }
    QHash<QString, int> by_id;
    for (int i = 0; i < int(nodes.size()); ++i) {
        // For a repeated id the last index stays, the same choice build_store_tree makes.
        if (!nodes[i].id.isEmpty()) by_id[nodes[i].id] = i;
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!paths[i].isEmpty()) {
            nodes[i].path = paths[i];
            continue;
        }
        QStringList names;
        // Starting with the node itself ends a loop: for A under B under A, the walk from A adds
        // B, meets A again and stops with "B / A".
        QSet<QString> visited{nodes[i].id};
        if (!nodes[i].name.isEmpty()) names.prepend(nodes[i].name);
        QString parent = nodes[i].parent_id;
        while (!parent.isEmpty() && by_id.contains(parent) && !visited.contains(parent)) {
            visited.insert(parent);
            const StoreNode& p = nodes[by_id[parent]];
            if (!p.name.isEmpty()) names.prepend(p.name);
            parent = p.parent_id;
        }
        nodes[i].path = names.join(" / ");
    }
    return nodes;
}

StoreTree build_store_tree(const std::vector<StoreNode>& nodes) {
    std::map<QString, StoreNode> by_id;  // later nodes replace earlier ones
    std::vector<QString> order;
    for (const auto& n : nodes) {
        if (n.id.isEmpty()) continue;
        // A repeated id keeps the place of its first appearance but takes the content of its last.
        if (by_id.find(n.id) == by_id.end()) order.push_back(n.id);
        by_id[n.id] = n;
    }
    StoreTree tree;
    tree.indexed = int(by_id.size());

    QHash<QString, std::vector<QString>> children;
    std::vector<QString> roots;
    for (const auto& id : order) {
        const StoreNode& n = by_id[id];
        // A node whose parent is not in the list becomes a root, so it and its children still
        // show.
        if (n.parent_id.isEmpty() || by_id.find(n.parent_id) == by_id.end()) {
            roots.push_back(id);
        } else {
            children[n.parent_id].push_back(id);
        }
    }
    // The lookups insert nothing, since the ids being sorted all came from by_id. The stable sorts
    // keep nodes of equal name in the order they first appeared.
    auto by_name = [&](const QString& a, const QString& b) { return by_id[a].name < by_id[b].name; };
    std::stable_sort(roots.begin(), roots.end(), by_name);
    for (auto& list : children) std::stable_sort(list.begin(), list.end(), by_name);

    // Every node reached from a root is reached once; a node whose parent
    // chain loops has no root above it and so never appears.
    std::function<void(const QString&, int)> add = [&](const QString& id, int depth) {
        // value() returns an empty list for a leaf without adding an entry. The copy lives until
        // this call ends, which keeps the reference k valid through the recursion.
        const auto& kids = children.value(id);
        tree.rows.push_back({by_id[id], depth, !kids.empty()});
        for (const auto& k : kids) add(k, depth + 1);
    };
    for (const auto& r : roots) add(r, 0);
    return tree;
}

QStringList store_site_candidates(const QString& code) {
    if (code == "UK" || code == "GB") return {"GB", "UK"};
    return {code};
}

QString store_site_label(const QString& code) {
    const QString first = store_site_candidates(code).front();
    if (first != code) return QString("Site: %1 (query: %2)").arg(code, first);
    return QString("Site: %1").arg(code);
}

StoreLoad load_store_categories(const QString& code, const std::function<Record(const QString& site)>& fetch) {
    StoreLoad out;
    std::optional<QString> last_error;
    for (const auto& candidate : store_site_candidates(code)) {
        // Set before the call, so it names the candidate even when fetch throws.
        out.site_used = candidate;
        try {
            Record answer = fetch(candidate);
            if (!answer.is_array()) {
                last_error = QStringLiteral("the server did not answer with a list of store categories");
                continue;
            }
            // An empty list is no error, but it does not clear an earlier one: if GB throws and UK
            // answers with [], the GB message is what gets reported.
            if (!answer.empty()) {
                out.nodes = store_nodes_from_answer(answer);
                return out;
            }
        } catch (const std::exception& e) {
            last_error = QString::fromUtf8(e.what());
        } catch (...) {
            last_error = QStringLiteral("unknown error");
        }
    }
    // Reached only when no candidate gave data. A success returns earlier with no error set, even
    // if the candidate before it failed.
    out.error = last_error;
    return out;
}

}  // namespace qv::logic
