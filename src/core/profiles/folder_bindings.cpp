/*
 * Reads and rewrites the folder mappings held in the settings record, and derives the Folders tree
 * from them. Binding, deleting and adding work on copies from read_folder_mappings and write the
 * whole list back to cfg, while refresh_folder_abs edits the entries in place. Folders are matched
 * by folder_identity, so paths that differ only in slash direction or outer blanks are the same
 * folder. Deleting comes in two steps: delete_folder_mappings returns the category ids it
 * released, and purge_taxonomy_cache_if_unused must run after it, because it checks those ids
 * against the mappings that are left.
 */
#include "profiles/folder_bindings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>
#include <map>

#include "base/site_code.h"
#include "profiles/profiles.h"
#include "specifics/aspects_cache.h"

namespace qv::logic {

namespace {

constexpr const char* NOT_BOUND = "- not bound -";
constexpr const char* PROFILE_PREFIX = "PROFILE:";

QString mapping_key(const Record& m) { return folder_identity(trimmed_text_at(m, "folder")); }

// The added "/" makes this a test on whole segments: "Clubs2/Ajax" is not below "Clubs". A path is
// not below itself.
bool has_below(const QString& path, const QSet<QString>& set) {
    const QString prefix = path + "/";
    for (const auto& q : set) {
        if (q.startsWith(prefix)) return true;
    }
    return false;
}

QSet<QString> with_ancestors(const QSet<QString>& paths) {
    QSet<QString> out = paths;
    for (const auto& p : paths) {
        for (const auto& a : folder_ancestors(p)) out.insert(a);
    }
    return out;
}

// Judges by the stored text alone, so a mapping whose profile no longer exists still counts as
// bound.
bool is_bound(const Record& m) {
    return trimmed_text_at(m, "profile_ref").startsWith(PROFILE_PREFIX) || !trimmed_text_at(m, "ebay_category_id").isEmpty();
}

}  // namespace

QString folder_identity(const QString& folder) {
    QString s = folder.trimmed();
    s.replace('\\', '/');
    return s;
}

QStringList folder_parts(const QString& path) {
    QString s = path;
    s.replace('\\', '/');
    return s.split('/', Qt::SkipEmptyParts);
}

// Ancestors are rebuilt from the non-empty segments, so "/A//B/C" gives "A" and "A/B", which need
// not be literal prefixes of the path. A single segment has none.
QStringList folder_ancestors(const QString& path) {
    const QStringList parts = folder_parts(path);
    QStringList out;
    for (int n = 1; n < parts.size(); ++n) out << parts.mid(0, n).join('/');
    return out;
}

// The start index stops at 0 for paths of fewer than two segments; "A/Clubs/Ajax" gives
// "Clubs/Ajax".
QString folder_two_deep(const QString& path) {
    const QStringList parts = folder_parts(path);
    return parts.mid(std::max<qsizetype>(0, parts.size() - 2)).join('/');
}

// Entries that are not objects are dropped here, so a caller that writes the result back also
// removes them from the settings. The records are copies: changing one leaves cfg as it was.
std::vector<Record> read_folder_mappings(const Record& cfg) {
    std::vector<Record> out;
    const Record* list = find(cfg, "folder_category_mappings");
    if (!list || !list->is_array()) return out;
    for (const auto& m : *list) {
        if (m.is_object()) out.push_back(m);
    }
    return out;
}

// ---- the tree -----------------------------------------------------------------

QString binding_label(const Record* mapping, const std::vector<Record>& profiles) {
    if (!mapping || !mapping->is_object()) return NOT_BOUND;
    const QString ref = trimmed_text_at(*mapping, "profile_ref");
    // A profile reference wins over a legacy category id in the same mapping, even when the
    // profile cannot be found.
    if (ref.startsWith(PROFILE_PREFIX)) {
        const QString id = ref.mid(int(qstrlen(PROFILE_PREFIX))).trimmed();
        if (auto p = find_record_by_id(profiles, id)) return "Bound to profile: " + record_display_name(*p);
        return QString("Bound to profile: (profile not found: %1)").arg(id);
    }
    const QString cat = trimmed_text_at(*mapping, "ebay_category_id");
    if (!cat.isEmpty()) {
        QString name = trimmed_text_at(*mapping, "ebay_category_name");
        if (name.isEmpty()) name = cat;
        return QString("Legacy - category: %1  (double-click to bind to a profile)").arg(name);
    }
    return NOT_BOUND;
}

std::vector<FolderRow> folder_tree_rows(const Record& cfg) {
    const auto mappings = read_folder_mappings(cfg);
    const auto profiles = read_profile_records(cfg);

    QSet<QString> mapped;
    QHash<QString, Record> last_mapping;
    // A key without any segment ("/") names no folder the tree could show.
    for (const auto& m : mappings) {
        const QString k = mapping_key(m);
        if (folder_parts(k).isEmpty()) continue;
        mapped.insert(k);
        // With several mappings of one folder the last one gives the label, the same one that
        // bind_folders_to_profile keeps when it merges.
        last_mapping[k] = m;
    }
    QSet<QString> pending;
    if (const Record* list = find(cfg, "_pending_new_folders"); list && list->is_array()) {
        for (const auto& p : *list) {
            const QString k = folder_identity(to_text(p));
            if (!folder_parts(k).isEmpty()) pending.insert(k);
        }
    }
    // Parents that are neither mapped nor pending must be known too, or their children would have
    // no row to hang under. They count as unmapped unless they have a mapping of their own.
    const QSet<QString> known = with_ancestors(mapped + pending);
    const QSet<QString> unmapped = known - mapped;

    QSet<QString> mapped_group;
    QSet<QString> unmapped_group;
    for (const auto& p : known) {
        if (mapped.contains(p) || has_below(p, mapped)) mapped_group.insert(p);
        // An unmapped folder is listed if something unmapped lies below it or nothing known does.
        // With only "Clubs/Ajax" mapped, "Clubs" is unmapped but stays out of this group, since it
        // is there just to carry a mapped child. With "Clubs" mapped and "Clubs/PSV" pending,
        // "Clubs" appears in both groups.
        if (has_below(p, unmapped) || (unmapped.contains(p) && !has_below(p, known))) unmapped_group.insert(p);
    }
    // The walk reaches a folder only through its parent's row, so each group must hold all
    // ancestors of its members. has_below compares literal prefixes and misses the parent "A" of a
    // path such as "/A/B"; this adds it.
    mapped_group = with_ancestors(mapped_group);
    unmapped_group = with_ancestors(unmapped_group);

    std::vector<FolderRow> rows;
    auto add_group = [&](const QSet<QString>& group, bool look_up_mappings) {
        std::map<QString, QStringList> children;  // parent path -> child paths
        for (const auto& p : group) {
            const QStringList anc = folder_ancestors(p);
            // Top-level folders are filed under the empty path, where the walk starts.
            children[anc.isEmpty() ? QString() : anc.back()] << p;
        }
        for (auto& [parent, kids] : children) {
            // Sets have no fixed order. The exact comparison after the lower-cased one settles
            // names that differ only in case, so the rows come out in the same order each time.
            std::sort(kids.begin(), kids.end(), [](const QString& a, const QString& b) {
                const QString la = a.toLower(), lb = b.toLower();
                return la == lb ? a < b : la < lb;
            });
        }
        // Goes depth first and adds a row before its children, so the flat list can be turned into
        // a tree from depth and parent_path.
        std::function<void(const QString&, int)> walk = [&](const QString& parent, int depth) {
            auto it = children.find(parent);
            if (it == children.end()) return;
            for (const auto& p : it->second) {
                FolderRow row;
                row.path = p;
                row.text = folder_parts(p).back();
                row.depth = depth;
                row.parent_path = parent;
                const Record* m = nullptr;
                // In the UNMAPPED group no mapping is looked up, so a mapped parent repeated there
                // reads "- not bound -".
                if (look_up_mappings && last_mapping.contains(p)) m = &last_mapping[p];
                row.label = binding_label(m, profiles);
                // Having children decides first: a bound folder with subfolders looks like a
                // Parent, and its binding shows in the label alone.
                if (children.count(p)) {
                    row.look = FolderLook::Parent;
                } else if (m && is_bound(*m)) {
                    row.look = FolderLook::Bound;
                } else {
                    row.look = FolderLook::Child;
                }
                rows.push_back(row);
                walk(p, depth + 1);
            }
        };
        walk(QString(), 0);
    };

    rows.push_back({FolderRowKind::Section, {}, "MAPPED", {}, FolderLook::Section, 0, {}});
    add_group(mapped_group, true);
    rows.push_back({FolderRowKind::Separator, {}, {}, {}, FolderLook::Separator, 0, {}});
    rows.push_back({FolderRowKind::Section, {}, "UNMAPPED", {}, FolderLook::Section, 0, {}});
    add_group(unmapped_group, false);
    return rows;
}

// ---- binding ------------------------------------------------------------------

std::optional<QString> bound_profile_id(const Record& mapping) {
    const QString ref = trimmed_text_at(mapping, "profile_ref");
    if (!ref.startsWith(PROFILE_PREFIX)) return std::nullopt;
    // A reference of just "PROFILE:" gives an empty id, which differs from nothing.
    return ref.mid(int(qstrlen(PROFILE_PREFIX))).trimmed();
}

// The result is a copy; changing it does not change the settings.
std::optional<Record> mapping_for_folder(const Record& cfg, const QString& path) {
    const QString key = folder_identity(path);
    for (const auto& m : read_folder_mappings(cfg)) {
        if (mapping_key(m) == key) return m;
    }
    return std::nullopt;
}

void bind_folders_to_profile(Record& cfg, const QStringList& paths, const QString& pid) {
    auto mappings = read_folder_mappings(cfg);
    const std::string ref = to_std(PROFILE_PREFIX + pid.trimmed());
    for (const auto& path : paths) {
        const QString key = folder_identity(path);
        if (key.isEmpty()) continue;
        bool any = false;
        // All duplicates of the folder get the new reference, so the merge below cannot bring back
        // an old binding whichever entry it keeps.
        for (auto& m : mappings) {
            if (mapping_key(m) == key) {
                m["profile_ref"] = ref;
                any = true;
            }
        }
        if (!any) {
            // The new entry joins the list being searched, so a path given twice finds it the
            // second time and adds no other.
            Record m = Record::object();
            m["folder"] = to_std(key);
            m["profile_ref"] = ref;
            mappings.push_back(m);
        }
    }
    // One entry per folder: the last of a kind wins, in the place of the first.
    std::vector<Record> merged;
    // Maps a folder's identity to its index in merged. Entries A, B, A' become A', B: A'
    // overwrites index 0. Mappings without a folder have no identity to merge on and are all kept.
    QHash<QString, size_t> slot;
    for (auto& m : mappings) {
        const QString k = mapping_key(m);
        if (!k.isEmpty() && slot.contains(k)) {
            merged[slot[k]] = std::move(m);
            continue;
        }
        if (!k.isEmpty()) slot[k] = merged.size();
        merged.push_back(std::move(m));
    }
    cfg["folder_category_mappings"] = records_to_list(merged);
}

QString bind_dialog_text(const QStringList& paths) {
    const QString what = paths.size() == 1 ? paths.front() : QString("%1 folders").arg(paths.size());
    return QString("Bind  '%1'  to profile:").arg(what);
}

BindChoice bind_choice(const Record& cfg, const QStringList& paths) {
    BindChoice c;
    const auto profiles = read_profile_records(cfg);
    for (const auto& p : profiles) {
        QString label = record_display_name(p);
        c.labels << (label.isEmpty() ? QStringLiteral("?") : label);
        c.ids << record_id(p);
    }
    // Preselection needs exactly one folder. With several, or when the bound profile is not among
    // the ids, current stays 0, the first item.
    if (paths.size() == 1) {
        if (auto m = mapping_for_folder(cfg, paths.front())) {
            if (auto pid = bound_profile_id(*m)) {
                const int at = c.ids.indexOf(*pid);
                if (at >= 0) c.current = at;
            }
        }
    }
    return c;
}

// ---- deleting -----------------------------------------------------------------

QStringList delete_folder_mappings(Record& cfg, const QStringList& paths) {
    // Blank paths are left out; otherwise one would match, and remove, the mappings that have no
    // folder.
    QSet<QString> gone;
    for (const auto& p : paths) {
        const QString k = folder_identity(p);
        if (!k.isEmpty()) gone.insert(k);
    }
    QStringList category_ids;
    std::vector<Record> kept;
    for (auto& m : read_folder_mappings(cfg)) {
        if (gone.contains(mapping_key(m))) {
            const QString id = trimmed_text_at(m, "ebay_category_id");
            if (!id.isEmpty() && !category_ids.contains(id)) category_ids << id;
            continue;
        }
        kept.push_back(std::move(m));
    }
    cfg["folder_category_mappings"] = records_to_list(kept);

    Record pending = Record::array();
    if (const Record* list = find(cfg, "_pending_new_folders"); list && list->is_array()) {
        for (const auto& p : *list) {
            if (!gone.contains(folder_identity(to_text(p)))) pending.push_back(p);
        }
    }
    // Written even when nothing was pending, so afterwards the key holds an array, whatever it
    // held before.
    cfg["_pending_new_folders"] = pending;
    return category_ids;
}

// Must see the settings after the deletion: an id still held by the mapping being removed would
// count as in use.
QStringList unused_category_ids(const Record& cfg, const QStringList& category_ids) {
    QSet<QString> in_use;
    for (const auto& m : read_folder_mappings(cfg)) {
        const QString id = trimmed_text_at(m, "ebay_category_id");
        if (!id.isEmpty()) in_use.insert(id);
    }
    QStringList out;
    for (const auto& raw : category_ids) {
        const QString id = raw.trimmed();
        if (!id.isEmpty() && !in_use.contains(id) && !out.contains(id)) out << id;
    }
    return out;
}

bool purge_taxonomy_cache_if_unused(Record& cfg, const QString& site, const QStringList& category_ids) {
    // Checked first because indexing a missing key on a writable record would create it.
    if (!cfg.contains("taxonomy_cache") || !cfg["taxonomy_cache"].is_object()) return false;
    Record& cache = cfg["taxonomy_cache"];
    bool deleted = false;
    // The erase stands before the "||" so that it runs for every id; the other way round, the
    // first hit would stop the later keys from being deleted.
    for (const QString& id : unused_category_ids(cfg, category_ids))
        deleted = cache.erase(to_std(specifics::aspects_cache_key(site, id))) > 0 || deleted;
    return deleted;
}

// ---- folder_abs ---------------------------------------------------------------

bool ensure_folder_abs(Record& mapping, const QString& head) {
    QString rel = trimmed_text_at(mapping, "folder");
    rel.replace('\\', '/');
    const QString h = head.trimmed();
    if (h.isEmpty() || rel.isEmpty()) return false;
    const QString head_abs = QDir::cleanPath(QDir(h).absolutePath());
    const QString target = QDir::toNativeSeparators(QDir::cleanPath(head_abs + "/" + rel));
    const QString current = trimmed_text_at(mapping, "folder_abs");
    if (current == target) return false;
    if (!current.isEmpty()) {
        const QString cur = QDir::cleanPath(QDir::fromNativeSeparators(current));
        // The "/" after the head keeps a sibling such as "D:/Pics2" from counting as inside
        // "D:/Pics".
        const bool inside = cur == head_abs || cur.startsWith(head_abs + "/");
        // The disk is asked only when the stored path lies outside the head. A path there that no
        // longer exists, or is relative, is replaced by the target.
        if (!inside && QFileInfo(cur).isAbsolute() && QFileInfo(cur).isDir()) return false;
    }
    mapping["folder_abs"] = to_std(target);
    return true;
}

// Changes the mappings inside cfg itself, so true tells the caller that the settings differ from
// before. Entries that are not objects are skipped but stay in the list.
bool refresh_folder_abs(Record& cfg) {
    const QString head = trimmed_text_at(cfg, "category_head_folder");
    if (head.isEmpty()) return false;
    const Record* list = find(cfg, "folder_category_mappings");
    if (!list || !list->is_array()) return false;
    bool changed = false;
    for (auto& m : cfg["folder_category_mappings"]) {
        if (m.is_object() && ensure_folder_abs(m, head)) changed = true;
    }
    return changed;
}

// ---- "Add folders..." ---------------------------------------------------------

QStringList scan_category_folders(const QString& head) {
    QStringList found;
    const QDir root(head);
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        // Unreadable folders list nothing and are passed over.
        const QFileInfoList entries =
            QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const auto& e : entries) {
            // Skipping before the recursion leaves out everything below an "online" folder as
            // well.
            if (e.fileName().compare("online", Qt::CaseInsensitive) == 0) continue;
            found << root.relativeFilePath(e.absoluteFilePath());
            // Not following links keeps a link to a parent folder from sending the walk round in
            // circles.
            if (!e.isSymLink()) walk(e.absoluteFilePath());
        }
    };
    walk(root.absolutePath());
    found.removeDuplicates();
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
        const QString la = a.toLower(), lb = b.toLower();
        return la == lb ? a < b : la < lb;
    });
    return found;
}

int add_found_folders(Record& cfg, const QString& head, const QStringList& found) {
    auto mappings = read_folder_mappings(cfg);
    QSet<QString> existing;
    QSet<QString> two_deep_taken;
    for (const auto& m : mappings) {
        existing.insert(mapping_key(m));
        // Filled whether strict or not, but consulted only in strict mode.
        two_deep_taken.insert(folder_two_deep(mapping_key(m)));
    }
    const Record* strict_v = find(cfg, "dedupe_last_two_strict");
    // Only a real boolean true turns this on; the text "true" does not.
    const bool strict = strict_v && strict_v->is_boolean() && strict_v->get<bool>();

    QStringList sorted = found;
    sorted.removeDuplicates();
    // The order matters in strict mode, where the first of several folders with the same last two
    // segments wins: of "A/Clubs/Ajax" and "B/Clubs/Ajax" only the first is added.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        const QString la = a.toLower(), lb = b.toLower();
        return la == lb ? a < b : la < lb;
    });
    int added = 0;
    for (const auto& path : sorted) {
        const QString key = folder_identity(path);
        if (key.isEmpty() || existing.contains(key)) continue;
        if (strict) {
            const QString two = folder_two_deep(key);
            if (two_deep_taken.contains(two)) continue;
            two_deep_taken.insert(two);
        }
        existing.insert(key);
        Record m = Record::object();
        m["folder"] = to_std(key);
        ensure_folder_abs(m, head);
        mappings.push_back(m);
        ++added;
    }
    // When nothing is new, cfg stays untouched, the stored head folder included.
    if (added > 0) {
        cfg["category_head_folder"] = to_std(head.trimmed());
        cfg["folder_category_mappings"] = records_to_list(mappings);
    }
    return added;
}

// ---- the item-specifics editor for a profile ----------------------------------

AspectsTarget aspects_target(const Record& profile, const QString& given_site, const QString& window_site) {
    AspectsTarget t;
    // A blank given site falls back to the window's site.
    const QString site = site_or_nl(given_site.trimmed().isEmpty() ? window_site : given_site);
    t.site = site;
    t.folder = PROFILE_PREFIX + record_id(profile);

    const Record ids = object_at(profile, "category_ids");
    QString cat;
    // The category may be stored under any spelling of the site; the first spelling that yields a
    // non-empty id is used.
    for (const QString& s : site_spellings(site))
        if (cat.isEmpty()) cat = trimmed_text_at(object_at(ids, to_std(s).c_str()), "id");
    // The profile's single category id belongs to the profile's own site, so it stands in only
    // when that is the site asked for. Otherwise the category stays empty rather than coming from
    // another site.
    if (cat.isEmpty() && site_key_or_nl(text_at(profile, "site")) == site_key(site)) cat = trimmed_text_at(profile, "ebay_category_id");
    t.category_id = cat;
    return t;
}

}  // namespace qv::logic
