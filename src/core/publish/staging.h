#pragma once
// The bucket staging folder: the local pictures of the bucket's items copied
// into one new folder in the temporary folder, named so that the batch
// pipeline's photo scan finds exactly one photo group per item, with the
// item's pictures in order. The pipeline then uploads them and its rows tell
// the hosted address of each picture.
//
// The scan groups a file "<stem>b.jpg" under "<stem>" when that stem exists,
// and any stem ending in a digit and a letter under the stem without the
// letter. Staged names are chosen so that neither rule can join two items or
// split one.

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "base/record.h"

namespace qv::publish {

// At most this many pictures of an item are staged or uploaded.
inline constexpr int MAX_PICTURES_PER_ITEM = 24;
inline constexpr const char* STAGE_FOLDER_PREFIX = "tavri_stage_";

// The first 8 hexadecimal digits (lower case) of a random UUID.
QString random_hex8();

// A file-name stem from a text: trimmed; \ / : * ? " < > | and control
// characters become "_"; whitespace runs one blank; at most 80 characters;
// "item_<8 hex>" when nothing is left. `hex8` replaces the random part (tests).
QString _make_safe_stem(const QString& text, const std::function<QString()>& hex8 = {});

struct StagedItem {
    QString key;         // the draft item's key
    QString stem;        // its staged stem
    QString first_file;  // base name of its first staged picture
    QStringList files;   // base names of its staged pictures, in picture order
    QStringList sources; // the photo each of `files` was copied from, as the item names it
};

struct StageResult {
    QString folder;                 // "" when it could not be created
    QString error;                  // why the folder could not be created
    std::vector<StagedItem> items;  // bucket order; only items with staged pictures
    // Entries of `images` that are neither blank, a web address nor a usable
    // local picture, as written (the seller is told once, at the end). A
    // downloaded copy the picture cache lost is none of them: the item's
    // address stands for it (manager::lost_cache_copies).
    QStringList skipped;

    const StagedItem* find(const QString& key) const;
    bool empty() const { return items.empty(); }
};

// Creates "tavri_stage_<8 hex>" in `temp_root` (the system temporary folder
// when empty) and copies into it, for each item of `items` (draft item
// records, bucket order), its first 24 usable local pictures: "<stem><ext>",
// then "<stem>b<ext>" ... "<stem>x<ext>". The stem is the safe stem of the
// key, else of clean_title, else of "item"; when it is taken, would be joined
// with or split from another item by the scan, or a file name is already
// there (compared ignoring case), "_2", "_3" ... are appended. An item with a
// picture the scan does not collect (such as .bmp or .webp) is not staged at
// all: its pictures are sent one by one by the row worker instead, so no item
// ends up with some of its pictures. A picture that cannot be copied is left
// out. File times are kept where the system allows.
StageResult _stage_bucket_to_folder(const Record& items, const QString& temp_root = {});

// The names the seller knows staged pictures by, keyed by staged file name:
// a marketplace listing's pictures (source "ebay") by its title, the first
// alone and the others as "<title> (picture 2)" and on. The seller's own
// photos are not in it: their staged names are their own file names.
QHash<QString, QString> staged_picture_names(const StageResult& stage, const Record& items);

// Removes a staging folder and everything in it; only folders named
// "tavri_stage_…" are touched. True when it is gone. A staging folder is
// held (HeldFolder) from before it is made until it is removed.
bool remove_stage_folder(const QString& folder);

// Run at start-up: removes the staging folders a publish that was killed
// left in `temp_dir` (the system temporary folder when empty); one a running
// copy of the program holds stays. Links inside are never followed. Returns
// how many went.
int remove_stale_stage_folders(const QString& temp_dir = {});

// Removes the staging folder when it goes out of scope, so a publish leaves
// none behind whichever way it ends (also when its window closed meanwhile).
class StageFolderCleanup {
public:
    explicit StageFolderCleanup(QString folder) : m_folder(std::move(folder)) {}
    ~StageFolderCleanup() { remove_stage_folder(m_folder); }
    StageFolderCleanup(const StageFolderCleanup&) = delete;
    StageFolderCleanup& operator=(const StageFolderCleanup&) = delete;

private:
    QString m_folder;
};

// The warning shown once after a publish that left entries out, or "" when
// none was.
QString skipped_pictures_warning(const QStringList& skipped);
inline constexpr const char* SKIPPED_PICTURES_TITLE = "Pictures left out";

}  // namespace qv::publish
