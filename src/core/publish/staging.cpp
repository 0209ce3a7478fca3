#include "publish/staging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/local_file.h"
#include "base/own_place.h"
#include "base/picture_file.h"
#include "base/url_cache.h"
#include "classic/folder_handler.h"
#include "imports/outside_input.h"
#include "manager/preview_model.h"
#include "titlecodes/code_rules.h"
#include "titlecodes/local_names.h"

namespace qv::publish {

namespace {

constexpr int kMaxStemLength = 80;
constexpr int kListedSkipped = 10;

// The letters of the extra pictures: b for the second ... x for the 24th.
QString extra_suffix(int index) { return index == 0 ? QString() : QString(QChar(u'a' + index)); }

QString extension_of(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const QString ext = name.mid(logic::file_stem(name).size());
    return ext.isEmpty() ? QStringLiteral(".jpg") : ext;
}

// What the staging folder holds so far, as the pipeline's scan will see it.
// Names and stems are compared in lower case: on the seller's file system
// "Lamp.jpg" and "lamp.jpg" may be one file.
class StageNames {
public:
    explicit StageNames(QString folder) : m_folder(std::move(folder)) {}

    // True when `stem` with pictures of `exts` can be staged without the scan
    // joining it to another item, splitting it, or a name being taken.
    bool fits(const QString& stem, const QStringList& exts) const {
        const QString lower = stem.toLower();
        if (m_stems.contains(lower)) return false;
        QSet<QString> mine;
        for (int i = 0; i < exts.size(); ++i) mine.insert(lower + extra_suffix(i));
        QSet<QString> all = m_stems;
        all.unite(mine);
        for (int i = 0; i < exts.size(); ++i) {
            const QString name = stem + extra_suffix(i) + exts[i];
            if (m_names.contains(name.toLower()) || QFileInfo::exists(QDir(m_folder).filePath(name))) return false;
            // The scan's own reading of the name: its stem, and the group it joins.
            const QString scanned = logic::file_stem(name).toLower();
            if (!mine.contains(scanned)) return false;
            if (utils::main_name_of(scanned, all, utils::LetterScope::AnyScript) != lower) return false;
        }
        // A stem already staged that is one of these plus a letter would move
        // into this group.
        for (const QString& s : mine)
            if (m_parents.contains(s)) return false;
        return true;
    }

    void add(const QString& stem, const QStringList& names) {
        for (const QString& name : names) {
            const QString s = logic::file_stem(name).toLower();
            m_stems.insert(s);
            m_names.insert(name.toLower());
            if (s.size() > 1 && s.back().isLetter()) m_parents.insert(s.left(s.size() - 1));
        }
        m_stems.insert(stem.toLower());
    }

private:
    QString m_folder;
    QSet<QString> m_stems;    // every staged stem, lower case
    QSet<QString> m_names;    // every staged file name, lower case
    QSet<QString> m_parents;  // each staged stem ending in a letter, without that letter
};

bool copy_keeping_times(const QString& from, const QString& to) {
    // On the same volume a hard link is the copy: instant for a bucket of big
    // photos, gone again at once with the folder, and its times are the
    // original's. The pipeline only reads and renames staged files, so the
    // seller's own photo is never changed through it.
    std::error_code link_failed;
    std::filesystem::create_hard_link(std::filesystem::path(from.toStdU16String()),
                                      std::filesystem::path(to.toStdU16String()), link_failed);
    if (!link_failed) return true;
    if (!QFile::copy(from, to)) return false;
    // Times are a courtesy: a file system that refuses them still has the copy.
    QFile out(to);
    if (out.open(QIODevice::ReadWrite)) {
        const QFileInfo src(from);
        out.setFileTime(src.lastModified(), QFileDevice::FileModificationTime);
        out.setFileTime(src.lastRead(), QFileDevice::FileAccessTime);
    }
    return true;
}

// The staging folders of this process, held while they exist, so a copy of
// the program starting meanwhile does not take them for a killed publish's.
std::mutex g_stages_mutex;
std::map<QString, std::unique_ptr<HeldFolder>>& held_stages() {
    static auto* held = new std::map<QString, std::unique_ptr<HeldFolder>>();
    return *held;
}

QString item_stem_source(const Record& item) {
    QString s = trimmed_text_at(item, "key");
    if (s.isEmpty()) s = trimmed_text_at(item, "clean_title");
    if (s.isEmpty()) s = QStringLiteral("item");
    return s;
}

}  // namespace

QString random_hex8() { return QUuid::createUuid().toString(QUuid::Id128).left(8).toLower(); }

QString _make_safe_stem(const QString& text, const std::function<QString()>& hex8) {
    QString t = text.trimmed();
    for (QChar& c : t) {
        switch (c.unicode()) {
            case u'\\': case u'/': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
                c = u'_';
                break;
            default:
                break;
        }
    }
    t = t.simplified();
    // Control characters other than the blanks just folded would end up
    // inside a file name, where the seller can neither see nor type them.
    for (QChar& c : t)
        if (c.category() == QChar::Other_Control) c = u'_';
    const QList<uint> points = t.toUcs4();
    if (points.size() > kMaxStemLength) t = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), kMaxStemLength);
    t = t.trimmed();
    if (t.isEmpty()) t = QStringLiteral("item_") + (hex8 ? hex8() : random_hex8());
    return t;
}

const StagedItem* StageResult::find(const QString& key) const {
    for (const StagedItem& s : items)
        if (s.key == key) return &s;
    return nullptr;
}

StageResult _stage_bucket_to_folder(const Record& items, const QString& temp_root) {
    StageResult out;
    // Only where no one else can move it and put a folder of theirs in its place.
    QString why;
    const QString temp = temp_root.isEmpty() ? own_temp_folder(&why) : temp_root;
    if (temp.isEmpty()) {
        out.error = QStringLiteral("Could not create a staging folder: %1.").arg(why.replace(u'\n', u' '));
        return out;
    }
    const QDir root(temp);
    for (int attempt = 0; attempt < 8 && out.folder.isEmpty(); ++attempt) {
        const QString name = QString::fromLatin1(STAGE_FOLDER_PREFIX) + random_hex8();
        // Held before it exists, so the start-up clean-up never takes it for a leftover.
        auto hold = std::make_unique<HeldFolder>(root.filePath(name));
        if (!hold->held()) continue;
        // The seller's photos are linked in: no other user of the machine may read them.
        if (!root.mkdir(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) continue;
        out.folder = root.filePath(name);
        std::lock_guard<std::mutex> g(g_stages_mutex);
        held_stages()[out.folder] = std::move(hold);
    }
    if (out.folder.isEmpty()) {
        out.error = QStringLiteral("Could not create a staging folder in %1.").arg(QDir::toNativeSeparators(root.path()));
        return out;
    }
    if (!items.is_array()) return out;

    StageNames names(out.folder);
    QSet<QString> warned;
    for (const Record& item : items) {
        if (!item.is_object()) continue;
        QStringList pictures;
        QSet<QString> seen;
        std::optional<QStringList> lost_copies;
        if (const Record* images = find(item, "images"); images && images->is_array()) {
            for (const Record& entry : *images) {
                if (pictures.size() == MAX_PICTURES_PER_ITEM) break;
                const QString raw = entry.is_string() ? QString::fromStdString(entry.get<std::string>()) : to_text(entry);
                const QString path = raw.trimmed();
                if (path.isEmpty() || imports::is_web_address(path)) continue;
                if (!utils::is_local_picture_file(path)) {
                    // The pre-publish fetch gets it again by its address.
                    if (!lost_copies) lost_copies = manager::lost_cache_copies(item, _cache_root());
                    if (lost_copies->contains(path)) continue;
                    if (!warned.contains(path)) out.skipped << path;
                    warned.insert(path);
                    continue;
                }
                // The same photo twice would be hosted twice and shown twice.
                const QString canon = QFileInfo(path).absoluteFilePath();
                if (seen.contains(canon)) continue;
                seen.insert(canon);
                pictures << path;
            }
        }
        if (pictures.isEmpty()) continue;
        // The pipeline collects only these types; an item with another one is
        // left to the row worker whole.
        if (!std::all_of(pictures.begin(), pictures.end(),
                         [](const QString& p) { return logic::is_scan_picture(QFileInfo(p).fileName()); }))
            continue;

        QStringList exts;
        for (const QString& p : pictures) exts << extension_of(p);
        const QString base = _make_safe_stem(item_stem_source(item));
        QString stem = base;
        for (int n = 2; !names.fits(stem, exts); ++n) stem = base + QStringLiteral("_%1").arg(n);

        StagedItem staged;
        staged.key = trimmed_text_at(item, "key");
        staged.stem = stem;
        for (int i = 0; i < pictures.size(); ++i) {
            // Letters follow the copies that worked, so a failed copy leaves no gap.
            const QString name = stem + extra_suffix(int(staged.files.size())) + exts[i];
            if (!copy_keeping_times(pictures[i], QDir(out.folder).filePath(name))) continue;
            staged.files << name;
            staged.sources << pictures[i];
        }
        if (staged.files.isEmpty()) continue;
        staged.first_file = staged.files.first();
        names.add(stem, staged.files);
        out.items.push_back(std::move(staged));
    }
    return out;
}

QHash<QString, QString> staged_picture_names(const StageResult& stage, const Record& items) {
    QHash<QString, QString> names;
    if (!items.is_array()) return names;
    for (const Record& item : items) {
        if (!item.is_object() || trimmed_text_at(item, "source").toLower() != u"ebay") continue;
        const StagedItem* staged = stage.find(trimmed_text_at(item, "key"));
        if (!staged) continue;
        QString title = logic::_norm_ws(text_at(item, "clean_title"));
        if (title.isEmpty()) title = staged->key;
        for (int i = 0; i < staged->files.size(); ++i)
            names.insert(staged->files[i], i == 0 ? title : QStringLiteral("%1 (picture %2)").arg(title, QString::number(i + 1)));
    }
    return names;
}

bool remove_stage_folder(const QString& folder) {
    if (folder.isEmpty()) return true;
    const QFileInfo info(folder);
    if (!info.fileName().startsWith(QString::fromLatin1(STAGE_FOLDER_PREFIX))) return false;
    const bool gone = remove_tree_no_follow(folder);
    if (gone) {
        // Let go only once it is gone: its lock file goes with the hold.
        std::unique_ptr<HeldFolder> hold;
        std::lock_guard<std::mutex> g(g_stages_mutex);
        if (auto it = held_stages().find(folder); it != held_stages().end()) {
            hold = std::move(it->second);
            held_stages().erase(it);
        }
    }
    return gone;
}

int remove_stale_stage_folders(const QString& temp_dir) {
    const QString dir = temp_dir.isEmpty() ? own_temp_folder() : temp_dir;
    return dir.isEmpty() ? 0 : remove_unheld_folders(dir, QString::fromLatin1(STAGE_FOLDER_PREFIX));
}

QString skipped_pictures_warning(const QStringList& skipped) {
    if (skipped.isEmpty()) return {};
    QString text = QStringLiteral("%1 picture(s) of the bucket were left out because they are not picture files "
                                  "on this computer:\n")
                       .arg(skipped.size());
    for (int i = 0; i < skipped.size() && i < kListedSkipped; ++i)
        text += QStringLiteral("\n- ") + QDir::toNativeSeparators(skipped[i]);
    if (skipped.size() > kListedSkipped) text += QStringLiteral("\n... and %1 more").arg(skipped.size() - kListedSkipped);
    return text;
}

}  // namespace qv::publish
