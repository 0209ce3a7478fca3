/*
 * Picks the folders of a Classic batch from the settings record and gathers them in one temporary
 * folder. Mapping paths pass through folder_identity on their way out of the record and again
 * before they are joined to a real path. A ticked list goes through minimal_cover, then
 * classic_targets, whose depth order _build_bundle_root relies on. For each target that function
 * calls _safe_link_or_copy, which tries a link through _make_junction and falls back to mirror.
 * Two pieces of state outlive a call: the link switch and the list of held bundles.
 */
#include "classic/bundle_folder.h"

#include "base/local_file.h"
#include "base/own_place.h"
#include "profiles/folder_bindings.h"
#include "titlecodes/folder_rules.h"
#include "titlecodes/local_names.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace qv::logic {

namespace {

// Names new bundles and also picks out old ones in remove_stale_bundles, so bundles made under
// another prefix would no longer be found.
const char* const kBundlePrefix = "tavri_bundle_";

bool g_links_enabled = true;

fs::path to_path(const QString& s) { return fs::path(QFile::encodeName(s).toStdString()); }
QString from_path(const fs::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.string())); }

// The ids a "PROFILE:" reference may name. Without profiles the set is empty, so such a reference
// lists no folder.
QSet<QString> known_profile_ids(const Record& cfg) {
    QSet<QString> ids;
    const Record* profiles = find(cfg, "profiles");
    if (!profiles) return ids;
    if (profiles->is_array()) {
        for (const Record& p : *profiles) {
            const QString id = first_text(p, {"id"});
            if (!id.isEmpty()) ids.insert(id);
        }
    } else if (profiles->is_object()) {
        // Profiles kept as a map by id count by their keys and their own ids.
        for (auto it = profiles->begin(); it != profiles->end(); ++it) {
            const QString key = qs(it.key()).trimmed();
            if (!key.isEmpty()) ids.insert(key);
            const QString id = first_text(it.value(), {"id"});
            if (!id.isEmpty()) ids.insert(id);
        }
    }
    return ids;
}

// The extension is compared with its dot and in lower case: "Photo.JPG" is looked up as ".jpg".
bool is_image(const fs::path& p) {
    return MANAGER_IMAGE_EXTS().contains(from_path(p.extension()).toLower());
}

// Keeps access and modification times, as the photos' dates matter to sellers
// who sort by them.
void copy_times(const fs::path& from, const fs::path& to) {
#ifndef _WIN32
    struct stat st {};
    // A failure is not reported: the copy is kept and merely carries the time of copying.
    if (::stat(from.c_str(), &st) != 0) return;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, 0);
#else
    // Only the modification time is carried over here, as std::filesystem has no access time.
    std::error_code ec;
    const auto t = fs::last_write_time(from, ec);
    if (!ec) fs::last_write_time(to, t, ec);
#endif
}

// How deep the copy of a seller's tree goes: far below any real photo folder;
// a tree that loops through a mounted folder ends there.
constexpr int kMaxMirrorDepth = 1024;

// Copies one level, then calls itself for each subfolder. Only a destination folder that cannot be
// created throws; an unreadable source folder leaves an empty destination, and a picture that
// fails to copy is passed over.
void mirror(const fs::path& src, const fs::path& dst, int depth) {
    std::error_code ec;
    fs::create_directories(dst, ec);
    // create_directories also returns false when the folder already exists, so the error code and
    // the folder itself are checked instead of the result.
    if (ec || !fs::is_directory(dst))
        throw std::runtime_error("Could not create folder " + dst.string() + ": " + ec.message());
    std::vector<fs::directory_entry> entries;
    {
        // Listed once and closed before going deeper: one folder is open at a
        // time, however deep the tree.
        fs::directory_iterator it(src, fs::directory_options::skip_permission_denied, ec);
        if (ec) return;
        // A listing that fails midway ends the loop, and the entries read until then are still
        // copied.
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            entries.push_back(*it);
        }
    }
    for (const fs::directory_entry& e : entries) {
        std::error_code sec;
        // is_directory follows links, so a linked folder looks like a real one below; the link has
        // to be asked for separately.
        const bool link = e.is_symlink(sec);
        if (e.is_directory(sec)) {
            // Linked folders are not walked into: they may loop or lead far away.
            if (link) continue;
            if (from_path(e.path().filename()).toLower() == "online") continue;
            // The top folder has depth 0, so folders at depth 1024 are still copied and those
            // directly inside them are reported and left out.
            if (depth + 1 > kMaxMirrorDepth) {
                std::fprintf(stderr, "[bundle] not copied, more than %d folders deep: %s\n", kMaxMirrorDepth,
                             e.path().c_str());
                continue;
            }
            mirror(e.path(), dst / e.path().filename(), depth + 1);
        } else if (e.is_regular_file(sec) && is_image(e.path())) {
            // A linked picture gets here too, since is_regular_file follows links; copy_file then
            // copies the picture's content, not the link.
            const fs::path target = dst / e.path().filename();
            std::error_code cec;
            if (fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing, cec)) copy_times(e.path(), target);
        }
    }
}

// Bundles of this process stay held while it runs, so a second copy of the
// program started meanwhile does not clear them away mid-batch.
std::mutex g_locks_mutex;
// The list is allocated once and not deleted, so no static destructor drops the holds during exit.
// g_locks_mutex must be taken before the list is touched.
std::vector<std::unique_ptr<HeldFolder>>& held_bundles() {
    static auto* held = new std::vector<std::unique_ptr<HeldFolder>>();
    return *held;
}

void keep_bundle_held(std::unique_ptr<HeldFolder> hold) {
    if (!hold) return;
    std::lock_guard<std::mutex> g(g_locks_mutex);
    held_bundles().push_back(std::move(hold));
}

}  // namespace

// ---- known folders ----------------------------------------------------------------

int rel_depth(const QString& rel) { return static_cast<int>(rel.count('/')); }

// The loop stops before the full path, so rel itself is not included and a top-level name gives an
// empty list.
QStringList _ancestors_of(const QString& rel) {
    QStringList out;
    const QStringList parts = rel.split('/');
    for (int i = 1; i < parts.size(); ++i) out << QStringList(parts.mid(0, i)).join('/');
    return out;
}

void sort_by_depth(QStringList& rels) {
    // Stable, so paths that differ only in case keep their given order. Example: "b", "A/x", "a"
    // becomes "a", "b", "A/x".
    std::stable_sort(rels.begin(), rels.end(), [](const QString& a, const QString& b) {
        const int da = rel_depth(a), db = rel_depth(b);
        if (da != db) return da < db;
        return a.toLower() < b.toLower();
    });
}

// Lists a mapping with its own category or with a reference to a known profile. Unlike
// category_mapped_folders, it does not ask whether that profile has a category, so a folder can be
// listed here and still not become a target.
KnownCategoryRels _collect_known_category_rels(const Record& cfg) {
    KnownCategoryRels out;
    out.head = text_at(cfg, "category_head_folder").trimmed();
    const QSet<QString> profile_ids = known_profile_ids(cfg);
    const Record* maps = find(cfg, "folder_category_mappings");
    if (maps && maps->is_array()) {
        for (const Record& m : *maps) {
            if (!m.is_object()) continue;
            const QString rel = folder_identity(text_at(m, "folder"));
            if (rel.isEmpty()) continue;
            bool listed = !first_text(m, {"ebay_category_id"}).isEmpty();
            if (!listed && !is_flag_set(m.value("auto_mapped", Record()))) {
                const QString ref = text_at(m, "profile_ref").trimmed();
                // 8 is the length of "PROFILE:", so "PROFILE: 12" is looked up as "12".
                if (ref.startsWith("PROFILE:")) listed = profile_ids.contains(ref.mid(8).trimmed());
            }
            if (listed) out.mapped << rel;
        }
    }
    QSet<QString> seen;
    for (const QString& rel : out.mapped) {
        // Mappings for A/B and A/C give A, A/B and A/C: the shared ancestor is listed once, even
        // though it has no mapping.
        QStringList chain = _ancestors_of(rel);
        chain << rel;
        for (const QString& r : chain) {
            if (seen.contains(r)) continue;
            seen.insert(r);
            out.folders << r;
        }
    }
    sort_by_depth(out.folders);
    return out;
}

QString _normalize_last_mode(const Record& raw, bool has_mapped) {
    const QString mode = to_text(raw).trimmed().toLower();
    static const QStringList modes{"classic", "single", "beginner", "varistack"};
    if (!modes.contains(mode)) return {};
    if (mode == "classic" && !has_mapped) return QStringLiteral("single");
    return mode;
}

QStringList category_mapped_folders(const Record& cfg) {
    QStringList out;
    const Record* maps = find(cfg, "folder_category_mappings");
    if (!maps || !maps->is_array()) return out;
    for (const Record& m : *maps) {
        if (!m.is_object()) continue;
        // A folder bound to a profile counts through the profile's category:
        // that binding is how sellers set up their Classic folders.
        bool mapped = !first_text(m, {"ebay_category_id"}).isEmpty();
        // An automatic mapping counts only through its own category; its profile is not consulted.
        if (!mapped && !is_flag_set(m.value("auto_mapped", Record()))) {
            QSet<QString> visited;
            mapped = !first_text(_effective_mapping(m, cfg, visited), {"ebay_category_id"}).isEmpty();
        }
        if (!mapped) continue;
        const QString rel = folder_identity(text_at(m, "folder"));
        if (!rel.isEmpty() && !out.contains(rel)) out << rel;
    }
    return out;
}

QStringList minimal_cover(QStringList ticked) {
    // A parent path is a prefix of its children and so sorts before them, which lets one pass find
    // every covered folder.
    ticked.sort();
    QStringList cover;
    for (const QString& p : ticked) {
        // The added "/" keeps A from covering AB: A, A/B, AB, A gives A, AB.
        const bool covered = std::any_of(cover.begin(), cover.end(),
                                         [&](const QString& c) { return p == c || p.startsWith(c + "/"); });
        if (!covered) cover << p;
    }
    return cover;
}

// With cover A, B and mapped folders A, A/1, B/2 the result is A, B/2: A stands for its whole
// tree, while B has no category and is replaced by what lies below it. A cover folder with no
// mapped folder at or below it adds nothing.
QStringList classic_targets(const QStringList& cover, const QStringList& category_mapped) {
    QStringList out;
    for (const QString& c : cover) {
        if (category_mapped.contains(c)) {
            if (!out.contains(c)) out << c;
            continue;
        }
        for (const QString& f : category_mapped)
            if (f.startsWith(c + "/") && !out.contains(f)) out << f;
    }
    // Parents must come first. If B/2/x were placed before B/2, the bundle would already hold a
    // real folder B/2, and _safe_link_or_copy would skip B/2 with its own pictures.
    sort_by_depth(out);
    return out;
}

// ---- the bundle folder ----------------------------------------------------------

bool is_unsafe_rel(const QString& rel) {
    const QString r = folder_identity(rel);
    if (r.startsWith('/') || QDir::isAbsolutePath(r)) return true;
    if (r.size() >= 2 && r.at(1) == ':') return true;  // a drive letter
    // Whole path parts are compared, so "A/../B" is refused while a folder named "a..b" passes.
    return r.split('/').contains(QStringLiteral(".."));
}

void set_bundle_links_enabled(bool enabled) { g_links_enabled = enabled; }

bool _make_junction(const QString& link_path, const QString& target_path) {
    if (!g_links_enabled) return false;
    std::error_code ec;
    const fs::path link = to_path(link_path);
    fs::create_directories(link.parent_path(), ec);
    ec.clear();
    // The target is made absolute because a relative one would be resolved from the link's own
    // folder, not from the working directory.
    fs::create_directory_symlink(fs::absolute(to_path(target_path), ec), link, ec);
    return !ec;
}

void _mirror_folder_fallback(const QString& src, const QString& dst) { mirror(to_path(src), to_path(dst), 0); }

void _safe_link_or_copy(const QString& dst, const QString& src) {
    std::error_code ec;
    const fs::path d = to_path(dst);
    // symlink_status looks at the link itself, so a link whose target is gone also counts as
    // present and is left as it is.
    if (fs::exists(fs::symlink_status(d, ec))) return;
    if (_make_junction(dst, src)) return;
    fs::create_directories(d, ec);
    _mirror_folder_fallback(src, dst);
}

QString _build_bundle_root(const QString& head, const QStringList& targets) {
    const QString name =
        QString::fromLatin1(kBundlePrefix) + QUuid::createUuid().toString(QUuid::Id128).left(8).toLower();
    // Only where no one else can move it and put a folder of theirs in its place.
    QString why;
    const QString temp = own_temp_folder(&why);
    if (temp.isEmpty()) throw std::runtime_error("No temporary folder of your own: " + why.replace(u'\n', u' ').toStdString());
    const fs::path root = to_path(temp) / to_path(name);
    // Locked before it exists, so the start-up clean-up running beside us
    // never takes the new bundle for an old one.
    auto lock = std::make_unique<HeldFolder>(from_path(root));
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so a name clash is an error
    // and a foreign folder is never reused.
    if (!fs::create_directory(root, ec) || ec)
        throw std::runtime_error("Could not create folder " + root.string() + ": " + ec.message());
    // Links to the seller's folders, or copies of their photos: the seller's alone.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace, ec);
    // Handed over only once the folder exists; a throw above releases the hold. A throw further
    // down leaves the unfinished bundle held until the program ends.
    keep_bundle_held(std::move(lock));

    const fs::path head_path = to_path(head);
    for (const QString& raw : targets) {
        const QString rel = folder_identity(raw);
        if (rel.isEmpty()) continue;
        // Both paths below are built from rel, and joining an absolute path with "/" would discard
        // the root in front of it.
        if (is_unsafe_rel(rel)) {
            std::fprintf(stderr, "[bundle] skipped folder mapping outside the head folder: %s\n",
                         rel.toLocal8Bit().constData());
            continue;
        }
        const fs::path rel_path = to_path(rel).make_preferred();
        const fs::path src = head_path / rel_path;
        // A mapped folder that is missing on disk is skipped without a message, so the returned
        // bundle may be empty.
        if (!fs::is_directory(src, ec)) continue;
        const fs::path dst = root / rel_path;
        // For A/B/C the bundle needs A/B as real folders; only the last part becomes a link or
        // copy.
        fs::create_directories(dst.parent_path(), ec);
        if (ec || !fs::is_directory(dst.parent_path()))
            throw std::runtime_error("Could not create folder " + dst.parent_path().string() + ": " + ec.message());
        _safe_link_or_copy(from_path(dst), from_path(src));
    }
    return from_path(root);
}

int remove_stale_bundles(const QString& temp_dir) {
    // Without a temporary folder the result is 0, where _build_bundle_root would throw.
    const QString dir = temp_dir.isEmpty() ? own_temp_folder() : temp_dir;
    return dir.isEmpty() ? 0 : remove_unheld_folders(dir, QString::fromLatin1(kBundlePrefix));
}

}  // namespace qv::logic
