#include "classic/folder_handler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "titlecodes/code_rules.h"

#if defined(__unix__) || defined(__APPLE__)
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace qv::logic {

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;  // native bytes, so sorting is the same everywhere
    bool is_dir = false;
    bool is_file = false;
    bool is_link = false;
};

// One directory's entries sorted by name; false when it cannot be read.
bool list_sorted(const std::string& dir, std::vector<Entry>& out, std::string* error = nullptr) {
    out.clear();
#if defined(__unix__) || defined(__APPLE__)
    // readdir's entry types spare a stat per file; seller folders hold
    // thousands of photos and the scan runs before every batch.
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        if (error) *error = std::generic_category().message(errno);
        return false;
    }
    while (const dirent* de = ::readdir(d)) {
        const char* n = de->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        Entry e;
        e.name = n;
        unsigned char type = de->d_type;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            const std::string full = dir + '/' + e.name;
            struct stat st;
            if (type == DT_LNK) e.is_link = true;
            else if (::lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) e.is_link = true;
            // Links are followed: a linked category folder counts as a folder.
            if (::stat(full.c_str(), &st) == 0) {
                e.is_dir = S_ISDIR(st.st_mode);
                e.is_file = S_ISREG(st.st_mode);
            }
        } else {
            e.is_dir = type == DT_DIR;
            e.is_file = type == DT_REG;
        }
        out.push_back(std::move(e));
    }
    ::closedir(d);
#else
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::none, ec);
    if (ec) {
        if (error) *error = ec.message();
        return false;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& de = *it;
        Entry e;
        e.name = de.path().filename().string();
        std::error_code e1;
        e.is_link = de.is_symlink(e1);
        // is_directory / is_regular_file follow links, so a linked category
        // folder counts as a folder and a linked photo as a photo.
        e.is_dir = de.is_directory(e1);
        if (!e.is_dir) e.is_file = de.is_regular_file(e1);
        out.push_back(std::move(e));
    }
    if (ec) {
        if (error) *error = ec.message();
        return false;
    }
#endif
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

QString from_native(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }
std::string to_native(const QString& s) { return QFile::encodeName(s).toStdString(); }

QString join(const QString& dir, const QString& name) {
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

std::string canonical_of(const std::string& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? std::string() : c.native();
}

bool is_online(const std::string& name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).compare("online", Qt::CaseInsensitive) == 0;
}

// Listings read by the walk, kept so the grouping need not read each folder
// a second time.
using Listings = QHash<QString, std::vector<Entry>>;

void walk(const QString& dir, const std::string& dir_native, std::vector<std::string>& chain, QStringList& out,
          Listings* listings) {
    std::vector<Entry> entries;
    if (!list_sorted(dir_native, entries)) return;
    struct Child {
        QString path;
        std::string native;
        std::string canon;
    };
    std::vector<Child> children;
    for (const Entry& e : entries) {
        if (!e.is_dir || is_online(e.name)) continue;
        std::string native = dir_native.empty() || dir_native.back() == '/' ? dir_native + e.name : dir_native + '/' + e.name;
        std::string canon = e.is_link ? canonical_of(native) : (chain.back() == "/" ? "/" + e.name : chain.back() + '/' + e.name);
        if (e.is_link) {
            // A link that leads back to a folder above it would make the walk
            // endless; it is left out. A link that cannot be resolved is
            // broken and holds nothing.
            if (canon.empty() || std::find(chain.begin(), chain.end(), canon) != chain.end()) continue;
        }
        children.push_back({join(dir, from_native(e.name)), std::move(native), std::move(canon)});
    }
    for (const Child& c : children) out.append(c.path);
    if (listings) {
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.is_file; }),
                      entries.end());
        listings->insert(dir, std::move(entries));
    }
    for (const Child& c : children) {
        chain.push_back(c.canon);
        walk(c.path, c.native, chain, out, listings);
        chain.pop_back();
    }
}

}  // namespace

bool is_scan_picture(const QString& file_name) {
    static const char* const kExts[] = {".jpg", ".jpeg", ".png", ".gif"};
    for (const char* ext : kExts) {
        if (file_name.endsWith(QLatin1String(ext), Qt::CaseInsensitive)) return true;
    }
    return false;
}

QString file_stem(const QString& file_name) {
    int lead = 0;
    while (lead < file_name.size() && file_name[lead] == '.') ++lead;
    const int dot = file_name.lastIndexOf('.');
    if (dot < lead) return file_name;
    return file_name.left(dot);
}

QString file_ext_lower(const QString& file_name) {
    const QString stem = file_stem(file_name);
    return file_name.mid(stem.size()).toLower();
}

namespace {

QStringList all_folders(const QString& base_folder, bool include_subs, Listings* listings) {
    const QString base = QDir::cleanPath(base_folder);
    if (!include_subs) return {base};
    QStringList out;
    const std::string native = to_native(base);
    std::string canon = canonical_of(native);
    if (canon.empty()) canon = native;
    std::vector<std::string> chain{canon};
    walk(base, native, chain, out, listings);
    if (out.isEmpty()) out.append(base);
    return out;
}

void group_folder(const QString& folder, const std::vector<Entry>& entries, PhotoGroups& groups) {
    QStringList stem_order;
    QHash<QString, QStringList> by_stem;
    for (const Entry& e : entries) {
        if (!e.is_file) continue;
        const QString name = from_native(e.name);
        if (!is_scan_picture(name)) continue;
        const QString stem = file_stem(name);
        auto it = by_stem.find(stem);
        if (it == by_stem.end()) {
            stem_order.append(stem);
            it = by_stem.insert(stem, {});
        }
        it->append(join(folder, name));
    }
    const QSet<QString> stems(stem_order.begin(), stem_order.end());
    QHash<QString, qsizetype> group_of;  // main name -> index in groups
    for (const QString& stem : stem_order) {
        const QString main = utils::main_name_of(stem, stems, utils::LetterScope::AnyScript);
        auto g = group_of.find(main);
        if (g == group_of.end()) {
            groups.push_back(PhotoGroup{main, {}});
            g = group_of.insert(main, static_cast<qsizetype>(groups.size() - 1));
        }
        groups[static_cast<size_t>(*g)].paths.append(by_stem.value(stem));
    }
}

void group_folders(const QStringList& folders, Listings* listings, PhotoGroups& groups) {
    std::vector<Entry> entries;
    for (const QString& folder : folders) {
        if (listings) {
            auto it = listings->find(folder);
            if (it != listings->end()) {
                group_folder(folder, *it, groups);
                continue;
            }
        }
        if (!QFileInfo(folder).isDir()) {
            std::fprintf(stdout, "Warning: skipping non-folder: %s\n", qPrintable(folder));
            continue;
        }
        std::string error;
        if (!list_sorted(to_native(folder), entries, &error)) {
            std::fprintf(stdout, "Warning: could not read folder (%s): %s\n", qPrintable(folder), error.c_str());
            continue;
        }
        group_folder(folder, entries, groups);
    }
}

}  // namespace

QStringList get_all_folders(const QString& base_folder, bool include_subs) {
    return all_folders(base_folder, include_subs, nullptr);
}

PhotoGroups group_images_by_main_name(const QStringList& folders) {
    PhotoGroups groups;
    group_folders(folders, nullptr, groups);
    return groups;
}

PhotoGroups scan_photo_groups(const QStringList& base_folders, bool include_subs) {
    Listings listings;
    QStringList folders;
    QSet<QString> seen;
    for (const QString& base : base_folders) {
        for (const QString& f : all_folders(base, include_subs, &listings)) {
            const QString abs = QDir::cleanPath(QFileInfo(f).absoluteFilePath());
            if (seen.contains(abs)) continue;
            seen.insert(abs);
            folders.append(abs);
        }
    }
    PhotoGroups groups;
    group_folders(folders, &listings, groups);
    return groups;
}

}  // namespace qv::logic
