#pragma once
// The checks before any picture is uploaded: every group's final title against
// the marketplace limit, and every picture's type and size (read from the file
// header only). Nothing is shortened or converted; the windows only warn.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "classic/folder_handler.h"
#include "base/record.h"

namespace qv::logic {

// The seller's own path behind a scanned path: head + (path relative to the
// staging root) when that exists; otherwise the path unchanged.
QString _map_temp_to_original(const QString& path, const QString& stage_root, const QString& head);

// A title longer than the limit, with where the seller can fix it.
struct LongTitle {
    int length = 0;  // code points of the final title
    QString title;
    QString folder;  // the source folder, else the scanned folder
    QString file;    // the source path of the group's first picture, else its scanned path
};

enum class PictureVerdict { Ok, Unsupported, Small };
struct PictureCheck {
    PictureVerdict verdict = PictureVerdict::Ok;
    std::optional<int> longest_side;  // nothing when the picture cannot be measured
};
// Type by the last extension; size from the header alone.
PictureCheck check_picture(const QString& path);

struct PictureProblems {
    int bad_ext_count = 0;
    QStringList bad_ext_examples;  // file names, at most MAX_PROBLEM_EXAMPLES
    int small_img_count = 0;
    std::vector<std::pair<QString, std::optional<int>>> small_examples;  // file name, longest side
    bool any() const { return bad_ext_count > 0 || small_img_count > 0; }
};

struct PrecheckResult {
    std::vector<LongTitle> long_titles;
    PictureProblems pictures;
    int checked = 0;
};

int count_pictures(const PhotoGroups& groups);

// Checks every group in order. on_picture(checked, total, file name) runs
// before each picture is tested, so a window can show its progress. Never
// throws: title failures fall back as the title steps allow, unreadable
// pictures count as small without size.
PrecheckResult run_precheck(const PhotoGroups& groups, const QString& stage_root, const QString& head,
                            const Record& cfg,
                            const std::function<void(int checked, int total, const QString& file)>& on_picture = {});

// The long-title window's top text for n titles.
QString title_warning_text(int n);
// The warning's examples named as the seller knows the pictures: `name_of`
// takes a file name and gives the name to show ("" keeps the file name).
void rename_picture_examples(PictureProblems& p, const std::function<QString(const QString&)>& name_of);

// The text of "Image requirements warning"; empty when there is no problem.
QString image_warning_text(const PictureProblems& p);
// The question shown when some pictures could not be uploaded.
QString failed_pictures_text(const QStringList& failed_paths);

}  // namespace qv::logic
