#pragma once
// Publishing the bucket in Collections and Single items, without windows:
// the checks before anything is staged, the texts the seller sees, and the
// row worker, which passes once over a copy of the bucket, builds one
// listing row per titled item and posts the draft batch.
//
// The window takes everything the worker needs on the user-interface thread
// (the items with their profile and listing settings, the settings read
// after the batch settings window, site, category, currency, the schedule,
// the category data snapshot and the photos already on the server) and
// hands it over as one PublishInput; the worker never reads the live bucket
// or a window cache.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "base/record.h"
#include "classic/batch_driver.h"
#include "publish/category_data.h"
#include "publish/hosted_pictures.h"
#include "publish/picture_map.h"
#include "publish/schedule.h"

namespace qv::api {
struct ServerConfig;
}

namespace qv::publish {

// ---- texts ----------------------------------------------------------------------
inline constexpr const char* DRAFT_TITLE = "Draft";
inline constexpr const char* NO_ITEMS_IN_BUCKET = "No items in bucket.";
inline constexpr const char* BUILDING_DRAFTS = "Building drafts...";
inline constexpr const char* NO_VALID_ROWS = "No valid rows to upload (titles missing).";
inline constexpr const char* BATCH_OPENED_BANNER =
    "Batch opened in the Web Editor. Nothing is live until you publish there.";
inline constexpr const char* OPEN_LAST_BATCH_TITLE = "Open last batch";
inline constexpr const char* WEB_EDITOR_VIEW = "rows_v2";
// "Building draft {i+1}/{n}...".
QString building_draft_text(int position, int count);
// "Failed to upload images:\n{error}" (the pipeline step failed).
QString failed_to_upload_images_text(const QString& error);
// "Failed to build drafts:\n{error}" (the worker failed).
QString failed_to_build_drafts_text(const QString& error);
// "Could not open the web editor:\n{error}".
QString could_not_open_web_editor_text(const QString& error);

// ---- checks before staging ----------------------------------------------------------
// Single items, after each item's defaults were completed: the items without
// a category, or else those whose category belongs to another site and that
// carry no profile; "" when publishing may go on. Each list names at most six
// items (clean_title with blanks collapsed, else key, else "(untitled)") and
// "..." for the rest.
QString single_items_category_warning(const Record& items, const QString& site);
// Collections: the warning when the profile has no category for the site.
QString collections_category_warning(const QString& profile_category, const QString& site);

// The titled items whose price or quantity no listing can carry (a price at
// or below 0 or not a number; a quantity below 0 or not a number), each named
// with what it holds; "" when every row may be built. Values that came from a
// file are checked here, before any picture goes out, so nothing is posted
// that the bucket does not show.
QString invalid_values_warning(const Record& items);
// A stored quantity a listing can carry: none (blank), or a number (or a
// text that reads as one) of 0 or more.
bool sendable_quantity(const Record* value);

// ---- the pipeline step ---------------------------------------------------------------
// Whether publishing goes on after the batch pipeline ended as given: after
// built rows, and after "no pictures" (the worker then uploads them itself).
// A stop at a question, a cancelled upload, a lost sign-in or a failed upload
// end publishing with no batch posted.
bool goes_on_after_pipeline(logic::PipelineOutcome outcome);

// ---- settings --------------------------------------------------------------------------
// The settings file's currency when set, else the site's, else EUR; upper case.
QString batch_currency(const Record& cfg, const QString& site);

// The profile a row uses: in Single items the item's own (by profile_id
// among the settings' profiles; {} when it has none or it is gone), in
// Collections the publish's profile.
Record row_profile(const Record& item, bool single_mode, const Record& cfg, const Record& publish_profile);

// ---- the worker's steps ----------------------------------------------------------------

// One item as the worker receives it.
struct PublishItem {
    Record item;              // a copy of the draft item
    Record profile;           // row_profile of the item
    Record listing_settings;  // the item's resolved listing settings
};

struct PublishInput {
    Record cfg;            // the settings read after the batch settings window
    QString site;          // upper case
    QString currency;
    QString category;      // the publish's category (profile's for the site)
    // Collections: `category` is the category row the window shows, and each
    // row is posted in the category it shows (manager::shown_category): that
    // one, whatever an item holds besides, unless the row keeps the live
    // listing's own.
    bool rows_take_shown_category = false;
    QString timezone;      // taken once per publish
    EffectiveSchedule schedule;
    std::shared_ptr<const CategoryData> categories = std::make_shared<CategoryData>();
    // The photos on the server already: staged and sent by the pipeline of
    // this press, or sent by an earlier one.
    HostedPictures hosted;
    std::vector<PublishItem> items;  // bucket order
};

// The row's category: the item's; else the profile's for the site, else (on
// the profile's own site) its ebay_category_id, else its category_id; else
// the publish's category. With `shown_first` (Collections) the category the
// row shows, the publish's category being the window's category row.
QString row_category(const PublishItem& p, const QString& site, const QString& publish_category,
                     bool shown_first = false);

// The distinct categories the pass will look up (titled items only), in
// bucket order: what the window's snapshot must cover before the worker starts.
QStringList needed_categories(const PublishInput& in);

// Sends one local picture and gives its hosted address ("" when the answer
// holds none); throws on a refusal or an error status.
using PictureUploader = std::function<QString(const QString& path)>;

// The row's pictures: every picture the item holds (manager::item_pictures,
// the list the preview strip and #Img show), in its order, up to 24: a local
// photo by its hosted address (`hosted`, else `uploaded`), else uploaded now
// and its address added to `uploaded`; a web address as it is. Entries that
// are neither a usable local picture nor a web address are added to
// `skipped`. Repeats are dropped.
QStringList row_pictures(const Record& item, const HostedPictures& hosted, const PictureUploader& upload,
                         QStringList* skipped, HostedPictures* uploaded = nullptr);

// The filled description: the item's override, else the profile's enabled
// text, put into the listing settings' template, else the settings', else
// the built-in one; the title goes in as it stands; then the picture tags.
QString row_description(const Record& item, const Record& profile, const Record& listing_settings, const Record& cfg,
                        const QString& title, const QStringList& pictures);

// The item's specifics as a "C:<aspect>" map, checked against the category's
// aspects when there are any (keys the category lacks dropped).
Record row_specifics(const Record& item, const manager::PreparedAspects* aspects);

// The row's condition: the first candidate (the item's own, the profile's,
// the settings') that the category's options hold, as that option; ("", "")
// when none does or the row has no category. While the options are unknown
// (the server could not tell) the item's own condition goes as it is: an
// outage is never read as "the category has no such condition".
ConditionChoice row_condition(const PublishItem& p, const PublishInput& in, const QString& category);
// The titled items without a condition of their own whose category's
// options are unknown while their profile or the settings give one: it
// cannot be checked, so publishing stops with this text naming each such
// category (at most six items each); "" when there is none.
QString unchecked_conditions_warning(const PublishInput& in);

// The listing row of one titled item; `schedule_time` is the row's time
// (row_schedule_time of its bucket position).
Record build_listing_row(const PublishItem& p, const PublishInput& in, const QString& title, const QString& category,
                         const QStringList& pictures, const QString& schedule_time);

// Progress of the pass: the item at `position` of `count` begins.
using PassProgress = std::function<void(int position, int count)>;

struct BuiltRows {
    Record rows = Record::array();
    QStringList skipped;  // picture entries left out (for the one warning)
    // The photos the pass itself put on the server.
    HostedPictures hosted;
};

// The pass over the bucket: items without a title are skipped (their
// position still counts for the schedule). Throws std::runtime_error with
// the invalid_values_warning or unchecked_conditions_warning text before
// any picture goes out, or with NO_VALID_ROWS when no row was built; a
// picture upload's failure propagates. `out` keeps what the pass did before
// a failure.
void build_bucket_rows(const PublishInput& in, const PictureUploader& upload, BuiltRows& out,
                       const PassProgress& progress = {});
BuiltRows build_bucket_rows(const PublishInput& in, const PictureUploader& upload, const PassProgress& progress = {});

// The picture uploader of a worker: one connection for all its uploads to
// the server's picture endpoint for `site`.
PictureUploader server_picture_uploader(const api::ServerConfig& scfg, const QString& site);

struct PublishOutcome {
    bool ok = false;
    QString error;        // the failure's text (without the "Failed to build drafts" line)
    int rows = 0;
    QStringList skipped;
    Record answer;        // the server's answer to the draft upload
    // The draft batch {site, currency, rows} once the rows were built: after
    // a failed draft upload it is sent again as it is, without its pictures.
    Record batch;
    HostedPictures hosted;  // as BuiltRows::hosted, also after a failure
    bool upload_failed() const { return !ok && !batch.is_null(); }
};

// The whole worker: rows, then the draft batch {site, currency, rows}.
// Never throws. `upload` replaces the server uploader (tests, benchmarks).
PublishOutcome run_publish_worker(const PublishInput& in, const api::ServerConfig& scfg,
                                  const PassProgress& progress = {}, PictureUploader upload = {});

// Posts a batch the worker built once more (after a failed draft upload):
// nothing is uploaded but the batch. Never throws.
PublishOutcome post_built_batch(PublishOutcome previous, const api::ServerConfig& scfg);

}  // namespace qv::publish
