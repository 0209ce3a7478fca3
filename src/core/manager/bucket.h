#pragma once
// The bucket: the draft items the manager will publish, in the order they
// were added, with their key index (kept by the list itself, DraftList) and,
// in Multi-variations, the main item.
// Bucket works on the fields as the window holds them (or as a test holds
// them): adding a row (merging the photos of a group already there, cutting
// title codes, filling defaults and handing the row to profile application),
// removing rows, the main item and its parent-only rule, and the lock on the
// main row's quantity and price. A local photo goes out in one listing only:
// a row bringing photos that another item holds either takes them from it or
// stays out, as the seller says. Adding and removing rows record their undo
// entries (manager/bucket_history.h) when given a batch.
//
// The full-size pictures of an online listing are fetched and cached by
// background work; the functions below do each step on the thread they are
// given, so the window decides what runs where. A result goes to the item
// the work was started for (it holds a weak pointer), never to whatever has
// its key now, and merges into what the seller changed meanwhile.

#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "manager/bucket_history.h"
#include "manager/draft_items.h"
#include "manager/observable.h"

namespace qv::api {
class HttpPool;
}

namespace qv::manager {

// The bucket's fields, held elsewhere.
struct BucketFields {
    DraftList& items;
    QString& main_key;
    ObservableFlag& parent_only;
    ObservableText& draft_title;
    bool& title_user_set;
};

// The same fields held by value, for a bucket without a window.
struct OwnBucketFields {
    DraftList items;
    QString main_key;
    ObservableFlag parent_only{false};
    ObservableText draft_title;
    bool title_user_set = false;
    BucketFields fields() { return {items, main_key, parent_only, draft_title, title_user_set}; }
};

// Each title-code token cut out of the title wherever it stands as a whole
// word, in any case, with the blanks after it; the rest whitespace-normalised.
// Tokens are taken literally (they come from file names and settings).
QString cut_title_tokens(const QString& title, const QStringList& tokens);

class Bucket {
public:
    Bucket(BucketFields fields, bool variation_mode, bool single_mode);

    struct AddHooks {
        // Title-code tokens of a local row (variation mode only); may throw.
        std::function<QStringList(const Record& row)> tokens;
        // Defaults and profile application for a new row (listings modes);
        // may throw, and the row is added all the same.
        std::function<void(const DraftItem& row)> apply_profile;
        // Photos of the row that another item holds: taken from it, or the
        // row stays out (the window asks the seller which).
        bool move_photos = true;
    };
    enum class Added {
        Nothing,         // no key
        PicturesMerged,  // a local group already there got new photos
        Known,           // the key is there already: nothing changed
        New,             // appended
        LeftOut,         // its photos are another item's and stay there
    };
    struct AddResult {
        Added outcome = Added::Nothing;
        ItemView item;                // the bucket's item of the key
        bool fetch_pictures = false;  // a new online listing: its full pictures are wanted
        QString profile_error;        // why profile application failed (the row was still added)
    };
    // What changes the bucket takes the right to write it (BucketWrite):
    // the bucket's door gives it.
    //
    // Adds one row; the bucket keeps this very record. With `undo`, what
    // changed goes into it as entries of one step.
    AddResult add(const DraftItem& row, const AddHooks& hooks, UndoBatch* undo, const BucketWrite& key);
    AddResult add(const DraftItem& row, const BucketWrite& key);

    // Removes these items (compared by identity); the main role passes to the
    // first remaining item. Returns how many left. With `undo`, the entry
    // that puts them back where they were.
    int remove(const QSet<const Record*>& which, UndoBatch* undo, const BucketWrite& key);

    // The photos among `photos` that an item other than `except` holds, each
    // with the first such item, in the order given.
    std::vector<std::pair<QString, ItemView>> photos_held_elsewhere(const QStringList& photos,
                                                                    const ItemView& except = {}) const;
    // The same for the photos of a row (its own item, when its key is in the
    // bucket already, holds none "elsewhere").
    std::vector<std::pair<QString, ItemView>> photos_held_elsewhere(const Record& row) const;
    // These photos taken out of every item other than `except`.
    void take_photos_from_others(const QStringList& photos, const ItemView& except, UndoBatch* undo,
                                 const BucketWrite& key);
    // "+" on an item: the photos (add_item_photos) appended; those another
    // item holds are taken from it with `move_photos`, else left out.
    // Returns how many were appended.
    int add_photos(const ItemView& item, const QStringList& paths, bool move_photos, UndoBatch* undo,
                   const BucketWrite& key);
    BucketHeader header() const;
    // Makes the item the main item of the variation listing.
    void set_main(const ItemView& item, const BucketWrite& key);
    // The bucket replaced whole (a draft file, a CSV or a listing import);
    // returns the list it held.
    DraftList replace(DraftList items, const QString& main_key, const BucketWrite& key);

    // Parent-only: set when the price is absent or 0 and the quantity 0 or 1,
    // cleared otherwise, left alone when either is no number.
    void auto_set_parent_only_for(const Record& item);
    // The main row's quantity and price while parent-only is set (variation mode).
    bool is_main_qty_price_locked(const QString& row_id, const QString& column, bool row_tagged_main = false) const;

    ItemView main_item() const;
    bool variation_mode() const { return m_variation; }

private:
    BucketFields f;
    bool m_variation;
    bool m_single;
};

// The question asked before photos that other items hold go to another item
// (rows added from the tabs, or "+" on an item): each photo by its file name
// with the item that holds it, at most six, then how many more.
// `rows`: true for rows being added, false for photos added to one item.
QString photo_clash_question(const std::vector<std::pair<QString, ItemView>>& clashes, bool rows);

// A draft file's items taken in one after another, as rows are added: each
// photo of an item that an earlier item holds, with that item (each photo
// once). Drafts saved before a photo could stand in one listing only may
// hold such photos.
// `taken`, when given, becomes the list of every item with its index.
std::vector<std::pair<QString, ItemView>> draft_photo_clashes(const DraftItems& items, DraftList* taken = nullptr);
// The items as the bucket takes them: with `move_photos` a later item takes
// such a photo from the earlier ones, else a later item holding one stays out.
DraftList settle_draft_photo_clashes(const ItemViews& items, bool move_photos);
// The question asked before such a draft is loaded.
QString draft_photo_clash_question(const std::vector<std::pair<QString, ItemView>>& clashes);

// ---- full-size pictures of online listings -----------------------------------------------

// Whether fetching an item's pictures asks the server for their list first
// ("import" rows carry their addresses already).
bool sends_picture_request(const Record& item);
// GET <base>/web/listing_images?item_id&site: the answer's `images`, or
// nothing for a status of 400 or more, a failure or an answer without a list.
std::optional<QStringList> fetch_picture_list(api::HttpPool& http, const std::string& base, const QString& item_id,
                                              const QString& site, double timeout_s = 30);
// A non-empty list becomes images_url; else a non-blank thumb_url does; else
// images_url stays.
void take_picture_list(Record& item, const std::optional<QStringList>& list);
// images_url with every non-blank address made full size; returns the list.
QStringList normalize_remote_pictures(Record& item, const std::function<QString(const QString&)>& normalize);

struct PictureDownloads {
    QStringList files;    // local copies, in list order
    QStringList failed;   // addresses that failed three times
    int total = 0;        // addresses in the whole list
    QStringList fetched;  // the address of each file
};
// Returns the local file of an address, or "" when it could not be had.
using PictureDownloader = std::function<QString(const QString& url)>;
// Downloads the first 24 addresses in order; one that fails is tried twice
// more, `pause_ms` apart. Ends early when `stop` becomes true.
PictureDownloads download_remote_pictures(const QStringList& urls, const PictureDownloader& download,
                                          int pause_ms = 600, const std::atomic<bool>* stop = nullptr);
// The downloaded files land on the item as the seller left it meanwhile
// (take_fetched_pictures: each address still held swapped for its file).
// Returns whether the item changed.
bool take_downloaded_pictures(Record& item, const PictureDownloads& got, const QString& cache_root);
// A background result lands on the item its work was started for: also
// after that item left the bucket (Ctrl+Z may bring it back), never on
// another item that has its key now; and on every state of its pictures
// that undo and redo keep (merge_pictures). Returns that item, or nothing
// when it is gone.
DraftItem land_picture_list(const DraftItem& started_for, const std::optional<QStringList>& list,
                            const UndoStacks& history = {});
DraftItem land_downloaded_pictures(const DraftItem& started_for, const PictureDownloads& got,
                                   const QString& cache_root, const UndoStacks& history = {});
// "item <id>: <n>/<total> image(s) failed to download after retry: <urls>".
QString picture_failure_log_line(const Record& item, const PictureDownloads& got);
// The bucket's feedback line about the same failures.
QString picture_failure_feedback(const Record& item, const PictureDownloads& got);

}  // namespace qv::manager
