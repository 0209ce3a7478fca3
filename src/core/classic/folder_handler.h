#pragma once
// Turning a folder into photo groups: the folders below a base folder, and the
// pictures of each folder grouped by their main name (a photo file name without
// its extension and without the one trailing letter of an extra photo).
//
// Listings are sorted by name, so a batch comes out in the same order on every
// machine. Linked folders (the bundle folder's stand-ins for the seller's
// category folders) are followed; a link back to one of its own ancestors is
// left out, so a looping link can never make the walk endless.

#include <QString>
#include <QStringList>
#include <vector>

namespace qv::logic {

// One future listing: its main name and the absolute paths of its pictures.
struct PhotoGroup {
    QString main_name;
    QStringList paths;

    bool operator==(const PhotoGroup& o) const { return main_name == o.main_name && paths == o.paths; }
};
using PhotoGroups = std::vector<PhotoGroup>;

// Folders to scan below base_folder. Without include_subs: the base alone.
// With it: every subfolder, top-down and each folder's children in name order
// (A, B, then A1 inside A), folders named "online" (any case) and all below
// them left out; the base alone when it has no subfolder.
QStringList get_all_folders(const QString& base_folder, bool include_subs);

// The photo groups of each folder in turn; pictures of two folders never join.
// A non-folder or an unreadable folder is reported on the console and skipped.
PhotoGroups group_images_by_main_name(const QStringList& folders);

// get_all_folders of each base, repeats (same absolute path) dropped, then
// group_images_by_main_name of all those folders in order, reading each
// folder once.
PhotoGroups scan_photo_groups(const QStringList& base_folders, bool include_subs);

// True for a picture file the scan takes: .jpg, .jpeg, .png, .gif (any case).
bool is_scan_picture(QStringView file_name);

// The file name without its last extension; a name that starts with a dot and
// has no other dot is its own stem (".jpg" stays ".jpg").
QString file_stem(QStringView file_name);
// The last extension with its dot, lower-cased; empty when there is none.
QString file_ext_lower(QStringView file_name);

}  // namespace qv::logic
