#pragma once
// The listings manager's own draft files: the bucket with its draft header
// written to a JSON file and read back, also under another account. A CSV
// export is read into the same shape (inkfrog_csv.h), so both loads share the
// item checks and the report.
//
// The window assembles a DraftFile from its state to save, and after reading
// one asks header_for_load() what the header becomes on its target site.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "base/local_file.h"
#include "base/record.h"

namespace qv::imports {

struct DraftFile {
    QString site;               // the window's target site as stored
    QString title;              // draft title
    QString category_id;
    QString category_display;
    QString profile_id;         // written, never read back
    QString attr1;
    bool attr2_enabled = false;
    QString attr2;
    QString main_key;
    Record items = Record::array();            // draft item records, every key as it is
    Record parent_specifics = Record::object();  // "C:<aspect>" -> value
    QString description_template;              // unresolved, tags kept
    QString source;  // "inkfrog_csv" for a CSV import result; never part of a saved file
};

// The file's object, keys in their fixed order (site ... description_template).
Record draft_file_json(const DraftFile& f);
// What saving the draft now would write, as one digest: every key of the
// file's object as draft_file_json writes it, with `items` taken as
// `items_digest` (manager::bucket_digest of the bucket: a listing picture
// downloaded since is no change of the seller's). `f.items` is not read. Two
// windows whose saves would write the same file give the same digest, so any
// key the file holds, now or added later, counts as the seller's work.
QByteArray draft_digest(const DraftFile& f, const QByteArray& items_digest);
// Writes the file (temporary name beside it, renamed over), indented as
// json_file_text(draft_file_json(f)) would be. False with the reason in `error` when
// it could not be written, and also, before it is written, when
// read_draft_file would refuse it: more than kMaxDraftItems items
// (draft_too_many_items_text) or more than kMaxDraftFileBytes
// (draft_too_large_text). An earlier file stays as it was. A file at `path`
// that read_draft_file would refuse is kept aside by the step that puts the
// new one in its place, and a link there is replaced, never written through
// (`set_aside` says which, for the seller: draft_set_aside_text); one whose
// read could not be made is not replaced, and the draft not saved.
bool write_draft_file(const QString& path, const DraftFile& f, QString* error = nullptr,
                      SetAside* set_aside = nullptr);
// Whether the seller is to hear what became of what was there.
bool draft_replaced_something(const SetAside& aside);
QString draft_set_aside_text(const SetAside& aside);
// Why a bucket of `items` items was not saved, and how to save it in parts.
QString draft_too_many_items_text(std::size_t items);
// Why a bucket too large for one file was not saved, and how many items
// (`fitting_items`: those that fitted) to save per part.
QString draft_too_large_text(std::size_t fitting_items);

// What the item checks changed, for the load report.
struct ItemFixes {
    int not_records = 0;          // list entries that are not records, skipped
    int keys_given = 0;           // items without a key that got one
    int keys_made_unique = 0;     // repeated keys given "-2", "-3", ...
    int pictures_dropped = 0;     // local `images` files that are not picture files
    int addresses_dropped = 0;    // picture addresses that are not http/https
    int pictures_missing = 0;     // local `images` paths not found now (kept)
    bool any() const;
};

// The checks every loaded or imported item list goes through: entries that
// are not records are skipped; an item without a key gets its item id, else
// "item-<n>" (its place in the list); a repeated key gets "-2", "-3", ...
// (the first item keeps it, and no item's own key is taken); `images` keeps
// picture files, web addresses and paths that cannot be found right now (a
// drive not connected: publishing leaves them out until they are back), and
// drops files that are not pictures and addresses that are not http/https, as
// `images_url` / `thumb_url` drop addresses that are not http/https.
ItemFixes check_draft_items(Record& items);

// The same with the unique-key step alone (no file access).
int make_keys_unique(Record& items);

// A draft file with more items than this is not loaded: a bucket that large
// could not be worked with. A CSV export gives no more items either.
constexpr std::size_t kMaxDraftItems = 50000;
// Nor is a file over this size. A bucket of kMaxDraftItems items taken from
// a CSV export of 100 MB saves to about 70 to 170 MB (indented, with its
// keys), and a save must load back.
constexpr qint64 kMaxDraftFileBytes = 256LL * 1024 * 1024;

struct DraftRead {
    bool ok = false;
    QString error;  // why the file could not be read, for "Could not read file:\n{error}"
    DraftFile file;
    ItemFixes fixes;
};

// Reads a draft file. A file that cannot be opened, is not a regular file,
// is over kMaxDraftFileBytes, is not JSON (or nested too deep,
// read_json_file), whose top level is not an object, whose `items` is not a
// list or holds more than kMaxDraftItems gives ok false with the reason;
// nothing of the caller's bucket may change then. A missing `items` reads as
// an empty list (the window then says there are no items).
DraftRead read_draft_file(const QString& path);
// The same for an object already parsed.
DraftRead read_draft_object(Record top);

// ---- loading on a target site ----------------------------------------------

// True when the file names a site and it is not the target site (compared in
// capitals, "GB" as "UK"); the window then asks draft_site_question().
bool draft_site_differs(const QString& file_site, const QString& target_site);
// "This draft was made for eBay DE, but you are currently set to eBay NL.\n\nLoad anyway?"
QString draft_site_question(const QString& file_site, const QString& target_site);

// The draft header after loading a file on the target site.
struct DraftHeader {
    QString main_key;          // the file's main key when it names an item, else the first item's key
    QString title;             // empty: leave the draft title as it is
    bool title_user_set = false;
    QString category_id;       // empty when the file's site differs from the target site
    QString category_display;
    QString attr1;             // empty: leave attribute 1's name
    bool attr2_enabled = false;
    QString attr2;             // empty: leave attribute 2's name
    Record parent_specifics = Record::object();
};
DraftHeader header_for_load(const DraftFile& f, const QString& target_site);

// Gives the main item the file's description template when the item has no
// description of its own. True when it did.
bool apply_description_template(Record& items, const QString& main_key, const QString& description_template);

// The description template a saved draft carries: the main item's own
// description when it has one (`main_item`, none when the bucket has no main
// item), else the selected profile's description when that profile has it
// switched on, else "". Profiles are read from `cfg` in either stored form (a
// list, or a map from id to profile).
QString _draft_description_template(const Record* main_item, const QString& selected_profile_id, const Record& cfg);

// Asked before a load or import puts its items in place of a bucket that
// still holds `count` items: "No" must leave the bucket as it was.
QString replace_bucket_question(int count);

// ---- the report --------------------------------------------------------------

// One variation cluster found in a CSV export.
struct CsvCluster {
    QString title;    // title of its first row
    int size = 0;
    QStringList skus;  // SKUs of its first 8 rows
};

// A row of a CSV export left out because its fields do not fit the columns
// its first line names. (A row that leaves off fields at its end fits: they
// read as empty.)
struct CsvMisfit {
    enum class Why {
        MoreFields,      // fields past the header's that are not blank
        OtherSeparator,  // read with another separator, its fields fit: written so
        NotText,         // a NUL character: no text holds one (a part read in the wrong encoding)
    };
    Why why = Why::MoreFields;
    qsizetype line = 0;      // where it begins, from 1
    qsizetype fields = 0;    // how many fields it has with the header's separator
    char16_t separator = 0;  // OtherSeparator: the one it is written with
    QString start;           // its first characters as the file writes them
};

// What a CSV import notes for its report.
struct CsvNotes {
    int left_out = 0;                  // rows not part of the imported cluster
    std::vector<CsvCluster> clusters;  // clusters found (listings modes)
    // A quote that never closes (0: none): the line where it opened and the
    // data rows read before it; nothing after it is read.
    qsizetype unclosed_quote_line = 0;
    int rows_before_unclosed_quote = 0;
    // Prices with a single "." or "," before exactly three digits, read the
    // way an export writes them ("19.999" is 19.999); the first as written.
    int ambiguous_prices = 0;
    QString ambiguous_price_example;
    // Imported rows whose "Specifics JSON" cell was left out: nested deeper
    // than a cell may be (kMaxAnswerDepth).
    int specifics_too_deep = 0;
    // Price cells that hold no price a listing can carry (words, a negative
    // amount): the item gets none; how many, and the first as written.
    int unreadable_prices = 0;
    QString unreadable_price_example;
    // Why nothing was read, when nothing was: no line at all; no "Title"
    // column with any separator, with the separator the first line seems to
    // use (0 for none) and the columns it names that way; no row with a title.
    bool no_header = false;
    bool no_title_column = false;
    char16_t header_separator = 0;
    QStringList header_columns;
    bool no_titled_row = false;
    // Rows left out because their fields do not fit the header: how many, the
    // first few in the file's order, the header's separator and its columns
    // (through the last named one).
    int misfits = 0;
    std::vector<CsvMisfit> first_misfits;
    char16_t separator = u',';
    qsizetype header_columns_named = 0;
};

// How many left-out rows a report names; the rest it counts.
constexpr std::size_t kNamedMisfits = 5;

// "Loaded {n} item(s)." with a line for each item check that changed
// something and, after a CSV import, the note of the mode, the prices that
// could be read two ways, the "Specifics JSON" cells left out and the part of
// the file an unclosed quote left out.
QString draft_load_report(int loaded, const ItemFixes& fixes, const CsvNotes* csv = nullptr,
                          bool varistack_mode = false);

// "No usable rows found in this CSV file." with the reason the notes give:
// an empty file, a first line without a "Title" column (naming the separator
// it seems to use and the columns it names), rows that do not fit the header,
// no row with a title. Text from the file is shortened as a title is.
QString no_usable_rows_text(const CsvNotes& notes);

// A CSV file with a quote that never closes: the question whether the rows
// read before it are loaded (the rest of the file cannot be read), or, when
// no row came before it, the warning that nothing could be read.
QString unclosed_quote_question(const CsvNotes& notes);
QString unclosed_quote_nothing_read(const CsvNotes& notes);

}  // namespace qv::imports
