/*
 * Checks the photo groups before a batch and words the warnings the user may see. run_precheck
 * goes through the groups once: it composes each title to measure its length and passes each
 * picture to check_picture, collecting counts and a limited number of examples. Paths inside the
 * bundle are turned back into the seller's own by _map_temp_to_original, so long titles point at
 * the real folders. An exception from a title or a picture check becomes a fallback value, so one
 * bad item does not end the run. The text functions only format results, and
 * rename_picture_examples has to run before image_warning_text for its names to appear.
 */
#include "classic/precheck.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "base/picture_file.h"
#include "titlecodes/folder_rules.h"
#include "classic/rows_builder.h"

namespace qv::logic {

// Moves a path from below stage_root to the same place below head: with stage /tmp/s and head
// /photos, /tmp/s/A/x.jpg becomes /photos/A/x.jpg. The given path comes back unchanged when head
// is blank or no folder, or when the result does not exist.
QString _map_temp_to_original(const QString& path, const QString& stage_root, const QString& head) {
    if (path.isEmpty()) return path;
    if (head.trimmed().isEmpty()) return path;
    // absoluteFilePath does not resolve links. A canonical path would jump through a linked bundle
    // folder to its target and no longer lie below stage_root.
    const QString abs_path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString abs_root = QDir::cleanPath(QFileInfo(stage_root).absoluteFilePath());
    const QString abs_head = QDir::cleanPath(QFileInfo(head.trimmed()).absoluteFilePath());
    if (!QFileInfo(abs_head).isDir()) return path;
    const QString rel = QDir(abs_root).relativeFilePath(abs_path);
    // relativeFilePath returns an absolute path when the two lie on different Windows drives, and
    // then there is no counterpart below head.
    if (rel.isEmpty() || QDir::isAbsolutePath(rel)) return path;
    const QString candidate = QDir::cleanPath(QDir(abs_head).filePath(rel));
    return QFileInfo::exists(candidate) ? candidate : path;
}

PictureCheck check_picture(const QString& path) {
    PictureCheck c;
    const QString name = QFileInfo(path).fileName();
    // The name alone decides here, so a file of another type is never opened.
    if (!ALLOWED_IMAGE_EXTS().contains(file_ext_lower(name))) {
        c.verdict = PictureVerdict::Unsupported;
        return c;
    }
    if (const std::optional<QSize> size = utils::picture_size(path)) {
        c.longest_side = std::max(size->width(), size->height());
        // A side of exactly MIN_IMAGE_LONGEST_SIDE passes. Only the longer side counts, so 400 x
        // 600 is judged as 600.
        c.verdict = *c.longest_side < MIN_IMAGE_LONGEST_SIDE ? PictureVerdict::Small : PictureVerdict::Ok;
    } else {
        // An unreadable size counts as small with longest_side left empty, which
        // image_warning_text shows as "size unknown".
        c.verdict = PictureVerdict::Small;
    }
    return c;
}

int count_pictures(const PhotoGroups& groups) {
    int n = 0;
    for (const PhotoGroup& g : groups) n += static_cast<int>(g.paths.size());
    return n;
}

PrecheckResult run_precheck(const PhotoGroups& groups, const QString& stage_root, const QString& head,
                            const Record& cfg,
                            const std::function<void(int checked, int total, const QString& file)>& on_picture) {
    PrecheckResult r;
    const int total = count_pictures(groups);
    // Optional, so the context can be built inside the try and still live through the loop;
    // settings that make it throw are replaced by empty ones.
    std::optional<RuleContext> ctx;
    try {
        ctx.emplace(cfg.is_object() ? cfg : Record::object());
    } catch (...) {
        ctx.emplace(Record::object());
    }
    for (const PhotoGroup& g : groups) {
        if (!g.paths.isEmpty()) {
            // One picture stands for the group, as the grouping never joins pictures of two
            // folders.
            const QString first = g.paths.first();
            const QString scanned_folder = QFileInfo(first).absolutePath();
            const QString src_folder = _map_temp_to_original(scanned_folder, stage_root, head);
            const QString src_file = _map_temp_to_original(first, stage_root, head);
            GroupTitle t;
            try {
                t = compose_group_title(g, src_folder, *ctx, true);
            } catch (...) {
                t.final_title = g.main_name;
            }
            // Counts code points, not UTF-16 units: an emoji stored as a surrogate pair counts as
            // one character, where size() on the QString would give two.
            const int length = static_cast<int>(t.final_title.toUcs4().size());
            if (length > EBAY_TITLE_MAX_LEN) {
                r.long_titles.push_back(LongTitle{length, t.final_title, src_folder, src_file});
            }
        }
        for (const QString& path : g.paths) {
            ++r.checked;
            const QString name = QFileInfo(path).fileName();
            // Called before the check, so a slow picture is already named while it is read; the
            // last call has checked equal to total.
            if (on_picture) on_picture(r.checked, total, name);
            PictureCheck c;
            try {
                c = check_picture(path);
            } catch (...) {
                c.verdict = PictureVerdict::Small;
            }
            if (c.verdict == PictureVerdict::Unsupported) {
                // Only the examples are capped; the count goes on, so the warning shows the full
                // number.
                if (r.pictures.bad_ext_examples.size() < MAX_PROBLEM_EXAMPLES) r.pictures.bad_ext_examples.append(name);
                ++r.pictures.bad_ext_count;
            } else if (c.verdict == PictureVerdict::Small) {
                if (static_cast<int>(r.pictures.small_examples.size()) < MAX_PROBLEM_EXAMPLES) {
                    r.pictures.small_examples.emplace_back(name, c.longest_side);
                }
                ++r.pictures.small_img_count;
            }
        }
    }
    return r;
}

QString title_warning_text(int n) {
    return QString(
               "%1 titles are longer than %2 characters.\n"
               "You can open the folder to fix file names or codes,\n"
               "then click \u201CContinue anyway\u201D to apply the changes.")
        .arg(QString::number(n), QString::number(EBAY_TITLE_MAX_LEN));
}

// An empty function changes nothing, and an empty name from it keeps the file name.
void rename_picture_examples(PictureProblems& p, const std::function<QString(const QString&)>& name_of) {
    if (!name_of) return;
    const auto renamed = [&](const QString& file) {
        const QString shown = name_of(file);
        return shown.isEmpty() ? file : shown;
    };
    for (QString& n : p.bad_ext_examples) n = renamed(n);
    for (auto& example : p.small_examples) example.first = renamed(example.first);
}

QString image_warning_text(const PictureProblems& p) {
    if (!p.any()) return {};
    QStringList paragraphs;
    if (p.bad_ext_count > 0) {
        // Sorted in a local copy, so the message order does not depend on the order of the allowed
        // list.
        QStringList allowed = ALLOWED_IMAGE_EXTS();
        std::sort(allowed.begin(), allowed.end());
        QStringList examples;
        for (const QString& n : p.bad_ext_examples) examples << "- " + n;
        // The three values go into one arg call, which fills all places at once; with chained
        // calls a file name containing "%3" would be taken for a placeholder.
        paragraphs << QString("%1 images have an unsupported file type.\nAllowed: %2.\nExamples:\n%3")
                          .arg(QString::number(p.bad_ext_count), allowed.join(", "), examples.join('\n'));
    }
    if (p.small_img_count > 0) {
        QStringList examples;
        for (const auto& [n, side] : p.small_examples) {
            examples << (side ? QString("- %1 (longest side: %2px)").arg(n, QString::number(*side))
                              : QString("- %1 (size unknown)").arg(n));
        }
        paragraphs << QString("%1 images are smaller than %2px on the longest side.\nExamples:\n")
                              .arg(QString::number(p.small_img_count), QString::number(MIN_IMAGE_LONGEST_SIDE)) +
                          examples.join('\n');
    }
    return "Some images might not meet eBay's photo requirements:\n\n" + paragraphs.join("\n\n") +
           "\n\nContinue anyway?";
}

QString failed_pictures_text(const QStringList& failed_paths) {
    QStringList lines;
    const int shown = std::min<int>(static_cast<int>(failed_paths.size()), 10);
    for (int i = 0; i < shown; ++i) lines << "- " + QFileInfo(failed_paths[i]).fileName();
    // With 13 failed pictures, 10 are named and this line reads "- and 3 more"; with 10 or fewer
    // it is left out.
    if (failed_paths.size() > shown) lines << QString("- and %1 more").arg(failed_paths.size() - shown);
    return QString(
               "%1 images could not be uploaded:\n%2\n\n"
               "Their listings will go out without them. Continue anyway?")
        .arg(QString::number(failed_paths.size()), lines.join('\n'));
}

}  // namespace qv::logic
