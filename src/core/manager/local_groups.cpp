/*
 * Keeps a list of picture files and turns it into groups of photos, one group per item, with the
 * seller's merges laid over the automatic grouping. Paths enter through append(), often fed by the
 * folder listing, and rebuild() groups them afresh and then applies the pointers and photo orders.
 * Merging and extracting change only those pointers and orders, so groups() shows the result after
 * the next rebuild(). Every lookup of a group's root goes through one walk along the pointers. The
 * free functions at the end match earlier chosen rows to the present groups and make the record
 * and cell texts of a row.
 */
#include "manager/local_groups.h"
#include "base/not_applied.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <filesystem>
#include <system_error>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif
#include <algorithm>

namespace qv::manager {

namespace {

// Appends the paths that are not in `seen` yet, marking them.
void append_new(QStringList& into, QSet<QString>& seen, const QStringList& paths) {
    for (const QString& p : paths) {
        if (seen.contains(p)) continue;
        seen.insert(p);
        into << p;
    }
}

// Takes the later of the two separators, so a path that mixes them still yields its last part:
// "a/b\c.jpg" gives "c.jpg". A path with neither is returned whole.
QString file_name_of(const QString& path) {
    const qsizetype at = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return at < 0 ? path : path.mid(at + 1);
}

}  // namespace

// ---- the file list ---------------------------------------------------------------------------

std::optional<QString> list_picture_folder(const QString& folder, QStringList& out) {
    const QString base = QFileInfo(folder).absoluteFilePath();
    // A root such as "/" ends with the separator already; adding another would give "//a.jpg", a
    // different string from the "/a.jpg" that append() compares by.
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    QStringList names;
#ifdef _WIN32
    namespace fs = std::filesystem;
    std::error_code ec;
    // With the error code passed in, a folder that cannot be opened is reported as text instead of
    // thrown.
    fs::directory_iterator it(fs::path(base.toStdWString()), ec);
    if (ec) return QString::fromLocal8Bit(ec.message().c_str());
    for (const fs::directory_entry& entry : it) {
        const QString name = QString::fromStdWString(entry.path().filename().native());
        if (logic::_is_image_path(name) && entry.is_regular_file(ec)) names << name;
    }
#else
    // readdir gives each entry's type with its name: a folder of thousands of
    // photos is listed without looking at any file but links.
    const QByteArray encoded = QFile::encodeName(base);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir) return QString::fromLocal8Bit(std::strerror(errno));
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type == DT_DIR) continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!logic::_is_image_path(name)) continue;
        bool regular = entry->d_type == DT_REG;
        // Some file systems leave the type unknown, and a link's own type says nothing of its
        // target. stat() follows the link, so a link to a picture file counts, while a broken link
        // or one to a folder does not.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            regular = ::stat((encoded + '/' + entry->d_name).constData(), &info) == 0 && S_ISREG(info.st_mode);
        }
        if (regular) names << name;
    }
    ::closedir(dir);
#endif
    // Readdir order is arbitrary, so the names are sorted before they are added. Only this
    // folder's names are sorted; what `out` held before keeps its place in front.
    names.sort(Qt::CaseInsensitive);
    for (const QString& n : names) out << prefix + n;
    return std::nullopt;
}

// m_files keeps the order and m_file_set answers whether a path is held; both must change
// together. Duplicates are found by the exact string, which is why unlisted paths are made
// absolute first: "a.jpg" and its full path then count once.
int LocalGroupsModel::append(const QStringList& paths, bool listed) {
    int added = 0;
    for (const QString& raw : paths) {
        if (raw.isEmpty()) continue;
        QString path = raw;
        if (!listed) {
            if (!logic::_is_image_path(raw)) continue;
            const QFileInfo info(raw);
            if (!info.isFile()) continue;
            path = info.absoluteFilePath();
        }
        if (m_file_set.contains(path)) continue;
        m_file_set.insert(path);
        m_files << path;
        ++added;
    }
    return added;
}

int LocalGroupsModel::remove(const QStringList& paths) {
    QSet<QString> gone;
    // The set's remove() is true only for a path it held, so a path given twice or not listed is
    // not counted, and an empty result saves the pass over the list.
    for (const QString& p : paths)
        if (m_file_set.remove(p)) gone.insert(p);
    if (gone.isEmpty()) return 0;
    m_files.removeIf([&gone](const QString& p) { return gone.contains(p); });
    return int(gone.size());
}

void LocalGroupsModel::clear() {
    m_files.clear();
    m_file_set.clear();
    m_groups.clear();
    m_targets.clear();
    m_orders.clear();
}

// The automatic groups are made from the files each time, not from the previous m_groups, so
// merges are not applied on top of an already merged result.
const logic::LocalGroups& LocalGroupsModel::rebuild() {
    m_groups = apply_manual_merges(logic::_group_local_images(m_files));
    return m_groups;
}

// ---- merge pointers ----------------------------------------------------------------------------

QString LocalGroupsModel::walk(const QString& key, const QSet<QString>* valid, QString* dropped) const {
    // Ends at a key without a pointer, at a self-pointer or before a key already met, so even a
    // loop of pointers cannot hang it. A blank key gives an empty root. A caller that passes
    // `valid` must pass `dropped` too, since it is written without a check.
    QString cur = key.trimmed();
    if (cur.isEmpty()) return cur;
    QSet<QString> seen{cur};
    for (;;) {
        const QString next = m_targets.value(cur);
        if (next.isEmpty() || next == cur || seen.contains(next)) return cur;
        if (valid && !valid->contains(next)) {
            *dropped = cur;
            return cur;
        }
        seen.insert(next);
        cur = next;
    }
}

QString LocalGroupsModel::resolve(const QString& key) const { return walk(key, nullptr, nullptr); }

// With A to B and B to C, and C no longer a group, the walk from A stops at B and B's pointer is
// removed; A stays merged into B.
QString LocalGroupsModel::resolve_pruning(const QString& key, const QSet<QString>& valid) {
    QString dropped;
    const QString root = walk(key, &valid, &dropped);
    if (!dropped.isEmpty()) m_targets.remove(dropped);
    return root;
}

logic::LocalGroups LocalGroupsModel::apply_manual_merges(const logic::LocalGroups& groups) {
    // An empty list leaves no key a correction could refer to, so all merges and orders are
    // forgotten; adding the same files again starts from the automatic groups.
    if (groups.isEmpty()) {
        m_targets.clear();
        m_orders.clear();
        return {};
    }
    if (m_targets.isEmpty()) return groups;

    QSet<QString> valid;
    for (const auto& g : groups) valid.insert(g.first);
    logic::LocalGroups merged;
    // Holds positions in `merged`, not references, because appending may move its entries. When A
    // went into C and A comes first, C's entry stands in A's place and begins with A's photos; the
    // order pass below puts them right.
    QHash<QString, qsizetype> at;
    for (const auto& g : groups) {
        const QString root = resolve_pruning(g.first, valid);
        auto it = at.find(root);
        if (it == at.end()) {
            at.insert(root, merged.size());
            merged.append({root, g.second});
        } else {
            merged[*it].second += g.second;
        }
    }
    // The walks above drop only pointers to a missing key that they come upon. This also removes
    // those whose own source group is gone.
    m_targets.removeIf([&valid](const MergeTargets::iterator& it) {
        return !valid.contains(it.key()) || !valid.contains(it.value());
    });
    m_orders.removeIf([&at](const GroupOrders::iterator& it) { return !at.contains(it.key()); });

    // The kept order comes first, less the photos no longer there, then the newcomers. An order of
    // c, x, a over the photos a, b, c gives c, a, b, and is written back so that the next rebuild
    // starts from it.
    for (auto& [root, photos] : merged) {
        QStringList ordered;
        QSet<QString> seen;
        auto order = m_orders.find(root);
        if (order != m_orders.end()) {
            const QSet<QString> present(photos.begin(), photos.end());
            for (const QString& p : *order)
                if (present.contains(p) && !seen.contains(p)) {
                    seen.insert(p);
                    ordered << p;
                }
        }
        append_new(ordered, seen, photos);
        photos = ordered;
        if (order != m_orders.end()) *order = ordered;
    }
    return merged;
}

std::optional<QString> LocalGroupsModel::merge_bulk(const QString& target_key, const QStringList& target_photos,
                                                    const QList<QPair<QString, QStringList>>& sources) {
    const QString key = target_key.trimmed();
    if (key.isEmpty()) return std::nullopt;
    QString target_root = resolve(key);
    if (target_root.isEmpty()) target_root = key;

    QStringList combined = m_orders.value(target_root, target_photos);
    QSet<QString> in_combined(combined.begin(), combined.end());
    // Starting with the target's own root skips a source that is already merged into it, which
    // would otherwise point at itself. Two sources that share a root are merged once.
    QSet<QString> taken{target_root};
    bool any = false;
    for (const auto& [source_key, photos] : sources) {
        const QString skey = source_key.trimmed();
        if (skey.isEmpty()) continue;
        QString root = resolve(skey);
        if (root.isEmpty()) root = skey;
        if (taken.contains(root)) continue;
        taken.insert(root);
        // A source that received merges itself brings its whole kept order, not just the photos
        // passed in, so this must be read before the order is removed. Photos the target already
        // has keep their place: a, b followed by b, c gives a, b, c.
        append_new(combined, in_combined, m_orders.value(root, photos));
        m_orders.remove(root);
        m_targets.insert(root, target_root);
        any = true;
    }
    if (!any) return std::nullopt;
    if (!combined.isEmpty()) m_orders.insert(target_root, combined);
    compress_pointers();
    return target_root;
}

// With A to B and B newly pointing to C, A is made to point straight at C. The new table is built
// apart, so each walk still reads the complete old pointers.
void LocalGroupsModel::compress_pointers() {
    MergeTargets compressed;
    for (auto it = m_targets.cbegin(); it != m_targets.cend(); ++it) {
        const QString root = resolve(it.value());
        compressed.insert(it.key(), root.isEmpty() ? it.value() : root);
    }
    m_targets = compressed;
}

QStringList LocalGroupsModel::extract(const QString& key) {
    QString root = resolve(key);
    if (root.isEmpty()) root = key.trimmed();
    if (root.isEmpty()) return {};
    // The keys are collected before any pointer goes: removing one during the pass would disturb
    // the iteration and could change what later keys resolve to.
    QStringList merged_in;
    for (auto it = m_targets.cbegin(); it != m_targets.cend(); ++it)
        if (it.key() != root && resolve(it.key()) == root) merged_in << it.key();
    if (merged_in.isEmpty()) return {};
    for (const QString& source : merged_in) {
        m_targets.remove(source);
        m_orders.remove(source);
    }
    // The root's order lists the photos of the groups merged into it, so it goes as well and the
    // root falls back to its automatic order.
    m_orders.remove(root);
    return merged_in;
}

bool LocalGroupsModel::can_extract(const QString& key) const {
    QString root = resolve(key);
    if (root.isEmpty()) root = key.trimmed();
    if (root.isEmpty()) return false;
    for (auto it = m_targets.cbegin(); it != m_targets.cend(); ++it)
        if (it.key() != root && resolve(it.key()) == root) return true;
    return false;
}

QSet<QString> LocalGroupsModel::manual_roots() const {
    QSet<QString> roots;
    for (auto it = m_targets.cbegin(); it != m_targets.cend(); ++it) roots.insert(resolve(it.key()));
    return roots;
}

// ---- rows the seller chose ---------------------------------------------------------------------

ChosenLocalNow chosen_rows_now(const logic::LocalGroups& groups, const std::vector<ChosenLocalRow>& chosen) {
    QHash<QString, qsizetype> group_of;  // photo -> index of its group
    for (qsizetype i = 0; i < groups.size(); ++i)
        for (const QString& p : groups[i].second) group_of.insert(p, i);
    ChosenLocalNow now;
    QSet<qsizetype> taken;
    for (const ChosenLocalRow& row : chosen) {
        qsizetype at = -1;
        // The first photo still listed decides. If a row showed a and b, and a was removed, the
        // row now stands for the group that holds b, even if that group has changed since.
        for (const QString& p : row.photos) {
            at = group_of.value(p, -1);
            if (at >= 0) break;
        }
        if (at < 0) {
            now.gone << row.title;
            continue;
        }
        if (taken.contains(at)) continue;
        taken.insert(at);
        now.groups.append(groups[at]);
    }
    return now;
}

QString gone_local_rows_notice(const QString& what, const QStringList& gone) {
    return not_applied_notice(what, gone, QStringLiteral("its photos left the list meanwhile"),
                              QStringLiteral("rows whose photos left the list meanwhile"));
}

// ---- rows --------------------------------------------------------------------------------------

Record make_local_row(const QString& key, const QStringList& photos, bool title_coding) {
    const QString stem = logic::_norm_ws(key);
    QString title = stem;
    Record price = nullptr;
    int qty = 1;
    if (title_coding) {
        const logic::StemPrice read = logic::_parse_price_qty_from_stem(stem);
        if (read.price) price = *read.price;
        // A quantity read as 0 or less becomes 1, so a row stands for at least one item.
        qty = std::max(1, read.quantity);
        title = logic::_clean_title_from_stem(stem);
    }
    Record images = Record::array();
    for (const QString& p : photos) images.push_back(to_std(p));
    return Record{{"source", "local"},  {"key", to_std(key)},   {"clean_title", to_std(title)},
                  {"qty", qty},         {"price", price},       {"images", images},
                  {"images_url", Record::array()}, {"a1", to_std(title)}, {"a2", ""}};
}

QString base_photo(const QString& key, const QStringList& photos) {
    // The key is compared with the stem of the bare file name, so folders in the path play no
    // part. After merges the photo named like the root is found wherever the order put it.
    for (const QString& p : photos)
        if (logic::_image_stem(file_name_of(p)) == key) return p;
    return photos.isEmpty() ? QString() : photos.first();
}

QString photos_cell(qsizetype count) {
    return count >= 2 ? QStringLiteral("%1 photos").arg(count) : QStringLiteral("1 photo");
}

QString price_cell(const Record& price) {
    const std::optional<double> value = to_number(price);
    // Null is tested apart from the conversion, so a row without a price stays blank whatever
    // to_number() makes of null.
    if (!value || price.is_null()) return {};
    return QString::number(*value, 'f', 2);
}

}  // namespace qv::manager
