#pragma once
// Publishing the bucket to the web editor (single listings or one
// multi-variation listing) and the publish schedule of Single items.
//
// Collections and Single items: the checks, the staging folder, the batch
// settings window (Collections), the pipeline's picture upload and the
// category data the rows need run on the UI thread; one worker then builds
// the rows from an immutable snapshot and posts the draft batch. The rules
// live in publish/listing_rows.h and publish/staging.h.
//
// Multi-variations: the header and variation checks and the settings run on
// the UI thread; one worker builds the variation row (its upload window is
// driven on the UI thread) and posts it. The rules live in
// publish/variation_publish.h.
//
// One publish at a time: while one runs (its windows, its pipeline, its
// worker) another press of "Review batch" or "Create draft" does nothing.

#include <QHash>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "gui/manager/manager_part.h"
#include "manager/picture_cache.h"
#include "publish/category_data.h"
#include "publish/hosted_pictures.h"
#include "publish/listing_rows.h"
#include "publish/schedule.h"

class QWidget;

namespace qv::gui {

class PublishPart : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // Full-size pictures found just before a publish, each with the bucket
    // item it was fetched for.
    using RefreshedPictures = std::vector<std::pair<manager::ItemPin, manager::FullImages>>;

    // "Create draft" / "Review batch": in Collections and Single items the
    // bucket as single listings, in Multi-variations as one variation listing.
    void _create_draft();
    // The bucket as single listings (Collections and Single items).
    void _create_drafts_listings();
    // "📂 Open last batch (web)".
    void _open_last_web_batch();

    // The schedule in force now, read fresh from the settings file.
    publish::EffectiveSchedule _effective_schedule() const;
    // Forgets a saved start that has passed (the interval stays); true when it did.
    bool _drop_expired_schedule();
    // The schedule button and its state label (Single items only).
    void _refresh_schedule_ui();
    // The "Publish scheduler" dialog; true when the seller saved.
    bool _open_single_publish_schedule_dialog();

    // True from the press until the worker's outcome has been shown.
    bool publishing() const { return m_publishing; }

    // Makes the batch settings window (parent, folder, multi-variation,
    // category); it may throw when the window cannot be made. Tests replace it.
    std::function<QWidget*(QWidget*, const QString&, bool, const QString&)> make_batch_settings_window;

private:
    enum class BatchSettings { Submitted, Cancelled, Failed };
    // The batch settings window over the hidden manager, waited for; the
    // manager is shown again afterwards whatever happened. A window that
    // cannot be opened is reported here (Failed).
    BatchSettings run_batch_settings_window(const QString& folder, const QString& category, bool multilisting);
    // The folder the window was opened on, else the working folder.
    QString start_folder_or_cwd() const;
    // Collections and Single items: the settings as saved now, which the
    // window follows first, and the check that every row has a category of
    // the site under them. False (the seller told) when one has none.
    bool settings_in_force(Record& cfg);

    // The aspect records and condition options of these categories, from the
    // window's caches; what they lack is loaded in the background first.
    // done gets the snapshot on the UI thread (a category the server could
    // not tell about is left out: "unknown").
    using CategoryDataDone = std::function<void(std::shared_ptr<const publish::CategoryData>)>;
    void gather_category_data(const QString& site, const QStringList& categories, CategoryDataDone done);
    std::shared_ptr<const publish::CategoryData> category_snapshot(const QString& site,
                                                                   const QStringList& categories);

    // The worker's outcome of a publish in Collections and Single items: the
    // error, the Retry question after a failed draft upload (which sends the
    // built batch again, without its pictures), or the web editor.
    void listings_outcome(publish::PublishOutcome out, const QStringList& staged_skipped);

    // The multi-variation half of _create_draft.
    void create_variation_draft();
    // What the variation worker hands back: the batch of the one row once it
    // was built (sent again as it is after a failed draft upload), and the
    // refreshed pictures of the bucket's marketplace items.
    struct VariationOutcome {
        bool ok = false;
        std::exception_ptr failure;
        Record batch;
        RefreshedPictures pictures;
        // The photos the builder put on the server (path, address), also
        // when the build or the draft upload failed afterwards.
        std::vector<std::pair<QString, QString>> uploaded;
    };
    // On a worker: posts the built batch. Never throws.
    static VariationOutcome post_variation_batch(VariationOutcome out);
    // The error, the Retry question after a failed draft upload, or the web editor.
    void variation_outcome(VariationOutcome out);
    // The listing-settings profile in effect for a variation listing: the
    // selected profile's listing_settings_profile_id, "" when none.
    QString listing_settings_in_effect() const;

    bool m_publishing = false;
    // Photos that earlier presses put on the server (Collections, Single
    // items and Multi-variations alike).
    publish::HostedPictures m_hosted;
};

}  // namespace qv::gui
