#include "classic/folder_handler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

std::string to_native(const QString& s) { return QFile::encodeName(s).toStdString(); }

// The folder and a native file name (UTF-8, as QFile::decodeName reads it
// here) as one path, decoded straight into it: the scan builds one for every
// photo.
QString joined_native(const QString& dir, const std::string& name) {
    const bool slash = dir.endsWith(u'/');
    // UTF-8 never takes fewer bytes than UTF-16 takes code units.
    QString out(dir.size() + (slash ? 0 : 1) + static_cast<qsizetype>(name.size()), Qt::Uninitialized);
    QChar* at = std::copy(dir.cbegin(), dir.cend(), out.data());
    if (!slash) *at++ = u'/';
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    at = utf8.appendToBuffer(at, QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
    out.truncate(at - out.constData());
    return out;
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
        children.push_back({joined_native(dir, e.name), std::move(native), std::move(canon)});
    }
    for (const Child& c : children) out.append(c.path);
    if (listings) {
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.is_file; }),
                      entries.end());
        listings->emplace(dir, std::move(entries));
    }
    for (const Child& c : children) {
        chain.push_back(c.canon);
        walk(c.path, c.native, chain, out, listings);
        chain.pop_back();
    }
}

}  // namespace

namespace {

qsizetype last_dot(QStringView name) {
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        if (name[i] == u'.') return i;
    }
    return -1;
}

// Where the stem of a file name ends: at its last dot, unless that dot is
// one of the name's leading dots.
qsizetype stem_length(QStringView file_name) {
    qsizetype lead = 0;
    while (lead < file_name.size() && file_name[lead] == u'.') ++lead;
    const qsizetype dot = last_dot(file_name);
    return dot < lead ? file_name.size() : dot;
}

}  // namespace

bool is_scan_picture(QStringView file_name) {
    // Every extension taken starts at the name's last dot; no character but
    // the ASCII letters themselves matches these letters in another case.
    const qsizetype dot = last_dot(file_name);
    if (dot < 0) return false;
    const QStringView ext = file_name.mid(dot + 1);
    static const char* const kExts[] = {"jpg", "jpeg", "png", "gif"};
    for (const char* e : kExts) {
        const auto n = static_cast<qsizetype>(std::strlen(e));
        if (ext.size() != n) continue;
        qsizetype i = 0;
        while (i < n && ext[i].unicode() < 128 && (ext[i].unicode() | 0x20) == e[i]) ++i;
        if (i == n) return true;
    }
    return false;
}

QString file_stem(QStringView file_name) { return file_name.left(stem_length(file_name)).toString(); }

QString file_ext_lower(QStringView file_name) { return file_name.mid(stem_length(file_name)).toString().toLower(); }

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
    // The pictures of each stem, stems in the order they first come. Stems and
    // main names are views into the paths, whose characters stay where they
    // are while the paths move into the groups; one hash of stems serves both
    // the grouping and the main-name rule.
    struct StemPictures {
        QStringView stem;
        QStringList paths;
    };
    std::vector<StemPictures> by_stem;
    QHash<QStringView, qsizetype> stem_index;  // stem -> 1 + its place in by_stem
    stem_index.reserve(static_cast<qsizetype>(entries.size()));
    const qsizetype prefix = folder.size() + (folder.endsWith(u'/') ? 0 : 1);
    for (const Entry& e : entries) {
        if (!e.is_file) continue;
        QString path = joined_native(folder, e.name);
        const QStringView name = QStringView(path).mid(prefix);
        if (!is_scan_picture(name)) continue;
        const QStringView stem = name.left(stem_length(name));
        qsizetype& slot = stem_index[stem];
        if (slot == 0) {
            by_stem.push_back({stem, {}});
            slot = static_cast<qsizetype>(by_stem.size());
        }
        by_stem[static_cast<size_t>(slot - 1)].paths.append(std::move(path));
    }
    const auto is_stem = [&stem_index](QStringView s) { return stem_index.contains(s); };
    QHash<QStringView, qsizetype> group_of;  // main name -> index in groups
    for (StemPictures& s : by_stem) {
        const QStringView main = s.stem.left(utils::main_name_length(s.stem, is_stem, utils::LetterScope::AnyScript));
        auto g = group_of.find(main);
        if (g == group_of.end()) {
            group_of.insert(main, static_cast<qsizetype>(groups.size()));
            groups.push_back(PhotoGroup{main.toString(), std::move(s.paths)});
        } else {
            groups[static_cast<size_t>(*g)].paths.append(s.paths);
        }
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
