#pragma once
// Bringing listings and files into the bucket: an online listing taken in
// for revision (a variation listing replacing the bucket, or one revise item
// beside the others) or for its category and specifics, the seller's own
// draft files, and CSV exports of a bulk-listing tool.
//
// The rules live in core/imports (reading listing details and CSV files, the
// draft file, the temporary import profile); this part asks the seller, runs
// the requests and the CSV parse off the UI thread and puts the result into
// the bucket and the draft header.
//
// A temporary import profile (marked `_temp` in the settings) is made by
// each listing import and each draft load with a category, and is selected
// at once. The next import asks whether to keep it; "Save as..." names it.

#include <QString>
#include <functional>
#include <optional>

#include "base/record.h"
#include "manager/bucket_door.h"
#include "gui/manager/manager_part.h"
#include "imports/draft_file.h"
#include "imports/inkfrog_csv.h"
#include "imports/listing_requests.h"
#include "imports/ready_items.h"

class QWidget;

namespace qv::gui {

class ImportsPart : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // ---- online listings (the online tab's context menu and buttons) -------------------
    // "Revise existing variation listing": the bucket becomes the listing's
    // main row and its variations, all marked for revision.
    void _import_selected_multilisting();
    // "Use category & specifics in profile".
    void _import_selected_single_listing();
    // "Revise this listing": one revise item appended to the bucket.
    void _revise_selected_listing();
    // The same three for an online row taken when the seller asked (the row
    // menu opening): a redraw of the online table before the entry is
    // pressed changes nothing. Nothing: no row was selected.
    void import_multilisting(const std::optional<Record>& online_row);
    void import_single_listing(const std::optional<Record>& online_row);
    void revise_listing(const std::optional<Record>& online_row);
    // The first selected online row as the table shows it now (nothing when none is).
    std::optional<Record> first_selected_online_row() const;

    // The bucket replaced by a variation listing's rows, with its draft header
    // and parent specifics. `fresh` is the item-specifics answer fetched with
    // the details (its specifics are laid over the details' own).
    // Returns the load, which what follows of the import writes in.
    manager::BucketDoor::Load _load_multilisting_details_to_draft(const Record& details, const Record& seed,
                                                                  const Record& fresh = Record::object());

    // ---- the temporary import profile ----------------------------------------------------
    // Stores a profile made from `data` (category_id, title) and the specifics
    // for the listing's `site`; returns its id. A failed save is ignored.
    QString _create_import_profile_from_listing(const Record& data, const Record& parent_specifics,
                                                const QString& site);
    // Asks whether the previous temporary profile is kept or discarded
    // (what the rows take of it is part of `scope`).
    void _cleanup_stale_temp_profile(const manager::BucketDoor::Scope& scope);
    // "Save as...": names the selected profile and makes it an ordinary one.
    void _save_imported_profile_as();

    // Shows "REVISE MODE — …" while items are marked for revision, else hides it.
    void _update_revise_mode_indicator();
    // The same with the marked items counted beforehand.
    void _update_revise_mode_indicator(int marked);

    // ---- draft files and CSV exports ---------------------------------------------------------
    // "Import draft / CSV" and "Save draft": the file dialogs, then the path versions.
    void _load_draft();
    void _save_draft();
    void load_draft_from(const QString& path);
    // False when the file could not be written (the seller was told).
    bool save_draft_to(const QString& path);
    // The description a saved draft carries for its main item.
    QString _draft_description_template() const;
    // The draft file as the window would save it now.
    imports::DraftFile draft_file_from_window() const;
    // The same without its items (the draft's own fields).
    imports::DraftFile draft_header_from_window() const;

    // True when the bucket holds items and what a draft save would write
    // (every field of the draft file) has changed since a draft file was last
    // saved or loaded (or never was): closing the window would lose it.
    bool bucket_unsaved() const;
    // The number of items and whether a draft was ever saved or loaded: the
    // question the window asks before closing with an unsaved bucket.
    QString unsaved_bucket_question() const;

    // The "Importing CSV" modal while a CSV import runs (nothing otherwise).
    QWidget* csv_import_modal() const;

    // True from a listing action's request until its answer has been handled
    // (the questions and messages it raised answered).
    bool fetching_listing() const { return m_fetching > 0; }

private:
    // The chosen online row, told to the seller (under `title`) and given as
    // nothing when there is none or it has no item id.
    std::optional<Record> checked_online_row(const std::optional<Record>& row, const QString& title) const;
    // The common run of the three listing actions for an online row: the
    // banner, the requests on a worker (the row's listing, asked on `site`)
    // and, back on the UI thread, `done` with details that found the listing
    // (anything else is shown under `title`, with its reason).
    void fetch_listing(const QString& title, const QString& banner, const Record& row, const QString& site,
                       imports::DetailsUse use, std::function<void(const imports::ListingFetch&)> done);
    // Asks before `what` replaces a bucket that holds items; true to go on.
    bool confirm_replace_bucket(const QString& title);
    // Puts a read draft file (or CSV import), readied on the worker, in place
    // of the bucket, in steps the window paints between.
    void load_draft_file(imports::ReadyDraft ready, const imports::ItemFixes& fixes, const imports::CsvNotes* csv);
    // Selects a profile as the profile combobox would, as part of `scope`.
    void select_profile(const manager::BucketDoor::Scope& scope, const QString& id);
    // The CSV parse on a worker while the modal waits; nothing when the
    // window went away meanwhile.
    struct CsvParse {
        QString error;  // the parse failed: why
        imports::InkfrogImport import;  // its notes and fixes; the items are in `ready`
        imports::ReadyDraft ready;
    };
    std::optional<CsvParse> parse_csv_waiting(const QString& path);
    void close_csv_modal();
    // The draft as it is now counts as saved; `items_digest`: the bucket's
    // digest when the caller has it already.
    void mark_bucket_saved(const QByteArray& items_digest = {});
    // What a draft save would write now, as imports::draft_digest.
    QByteArray draft_digest_now(const QByteArray& items_digest = {}) const;

    // The draft's digest when a draft file was last saved or loaded.
    std::optional<QByteArray> m_saved_bucket;
    bool m_loading = false;  // a load waits in its nested event loop
    int m_fetching = 0;      // listing requests whose answers are not handled yet
};

}  // namespace qv::gui
