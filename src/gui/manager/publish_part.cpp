#include "gui/manager/publish_part.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "base/async.h"
#include "base/url_cache.h"
#include "classic/batch_driver.h"
#include "classic/rows_builder.h"
#include "classic/variation_row.h"
#include "gui/classic/batch_pipeline.h"
#include "gui/classic/start_tabs_window.h"
#include "gui/classic/variation_progress.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/profiles_part.h"
#include "gui/manager/settings_follower.h"
#include "gui/publish/schedule_dialog.h"
#include "manager/aspects_cache.h"
#include "manager/draft_items.h"
#include "manager/picture_cache.h"
#include "manager/pressed_rows.h"
#include "manager/preview_model.h"
#include "manager/profile_store.h"
#include "manager/sites.h"
#include "profiles/condition_options.h"
#include "publish/listing_rows.h"
#include "publish/picture_map.h"
#include "publish/staging.h"
#include "publish/variation_publish.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "settings/shared_settings.h"
#include "settings/settings_notice.h"

namespace qv::gui {

namespace {

const char* const kBatchSettingsFailed = "The batch settings window could not be opened:\n%1";
// How long the aspects of a row's category may take to arrive.
constexpr double kAspectsTimeout = 30;

QString error_text(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& err) {
        return QString::fromStdString(err.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// Marks a publish as running for as long as the object lives, unless it is
// handed on (to the worker, which clears the mark with its outcome). The
// windows of a publish let events run: a window closed meanwhile took the
// mark with it.
class PublishMark {
public:
    PublishMark(ManageListingsWindow& w, bool& flag) : m_window(&w), m_flag(&flag) { flag = true; }
    ~PublishMark() {
        if (m_window && m_flag) *m_flag = false;
    }
    PublishMark(const PublishMark&) = delete;
    PublishMark& operator=(const PublishMark&) = delete;
    void hand_on() { m_flag = nullptr; }

private:
    QPointer<ManageListingsWindow> m_window;
    bool* m_flag;
};

// What a worker needs to put the full-size pictures of listings taken from
// the marketplace into the picture cache; taken on the UI thread.
struct PictureRefresh {
    std::shared_ptr<api::HttpPool> http;
};
using RefreshedPictures = PublishPart::RefreshedPictures;

PictureRefresh picture_refresh_for(ManageListingsWindow& w) { return {w._get_http_session()}; }

// On a worker: the item (a copy of `source`) takes the full-size pictures it
// holds; what was found is noted for the bucket item it was taken from.
void refresh_full_pictures(Record& item, const manager::ItemPin& source, const PictureRefresh& r,
                           RefreshedPictures& found) {
    const manager::FullImages got = manager::_ensure_ebay_full_images_cached_sync(item, *r.http);
    if (!got.changed()) return;
    manager::apply_full_images(item, got);
    found.emplace_back(source, got);
}

// On the UI thread: the pictures go to the item each was fetched for (never
// to another that has its key now), merged into what the seller changed
// meanwhile and into the states undo keeps of it.
void apply_refreshed_pictures(const RefreshedPictures& found, manager::BucketDoor& door) {
    for (const auto& [source, got] : found) door.land_full_images(source, got);
}

}  // namespace

// ---- entry points ---------------------------------------------------------------------------

void PublishPart::_create_draft() {
    if (st._mode == u"listings") {
        _create_drafts_listings();
        return;
    }
    create_variation_draft();
}

void PublishPart::_open_last_web_batch() {
    try {
        open_web_editor_minimized(&w, QString::fromUtf8(publish::WEB_EDITOR_VIEW));
    } catch (...) {
        QMessageBox::critical(&w, publish::OPEN_LAST_BATCH_TITLE,
                              publish::could_not_open_web_editor_text(error_text(std::current_exception())));
    }
}

// ---- the batch settings window -----------------------------------------------------------------

PublishPart::BatchSettings PublishPart::run_batch_settings_window(const QString& folder, const QString& category,
                                                                  bool multilisting) {
    QPointer<ManageListingsWindow> self(&w);
    w.hide();
    QPointer<StartTabsWindow> window;
    QString failure;
    try {
        QWidget* made = make_batch_settings_window
                            ? make_batch_settings_window(&w, folder, multilisting, category)
                            : new StartTabsWindow(&w, folder, multilisting, category);
        window = qobject_cast<StartTabsWindow*>(made);
        if (!window) {
            delete made;
            throw std::runtime_error("no batch settings window was made");
        }
    } catch (...) {
        failure = error_text(std::current_exception());
    }
    bool submitted = false;
    bool cancelled = false;
    if (window) {
        // The flags are read through the callbacks: the window deletes itself on close.
        auto flags = std::make_shared<std::pair<bool, bool>>(false, false);
        window->on_go = [flags](const logic::StartPayload&) { flags->first = true; };
        window->on_close = [flags] { flags->second = true; };
        QEventLoop loop;
        QObject::connect(window.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
        submitted = flags->first;
        cancelled = flags->second;
    }
    if (!self) return BatchSettings::Cancelled;
    w.show();
    w.raise();
    w.activateWindow();
    if (!failure.isEmpty()) {
        QMessageBox::critical(&w, publish::DRAFT_TITLE, QString::fromUtf8(kBatchSettingsFailed).arg(failure));
        return BatchSettings::Failed;
    }
    return submitted && !cancelled ? BatchSettings::Submitted : BatchSettings::Cancelled;
}

QString PublishPart::start_folder_or_cwd() const {
    const QString folder = st._start_folder.trimmed();
    return folder.isEmpty() ? QDir::currentPath() : folder;
}

// ---- the category data of a publish --------------------------------------------------------------

std::shared_ptr<const publish::CategoryData> PublishPart::category_snapshot(const QString& site,
                                                                            const QStringList& categories) {
    const manager::CategoryDataService& known = w.category_data();
    auto data = std::make_shared<publish::CategoryData>();
    for (const QString& cid : categories) {
        if (auto aspects = known.aspects(site, cid)) data->put_aspects(site, cid, *aspects);
        if (auto options = known.condition_options(site, cid))
            data->put_conditions(site, cid, logic::condition_options_from_records(*options));
    }
    return data;
}

void PublishPart::gather_category_data(const QString& site, const QStringList& categories, CategoryDataDone done) {
    // Counts the loads still out; the first count is this call itself, so a
    // load answered at once cannot finish the gathering early.
    struct Gathering {
        int pending = 1;
        CategoryDataDone done;
    };
    auto g = std::make_shared<Gathering>();
    g->done = std::move(done);
    QPointer<ManageListingsWindow> self(&w);
    auto one_done = [this, self, g, site, categories] {
        if (--g->pending != 0 || !self) return;
        g->done(category_snapshot(site, categories));
    };
    manager::CategoryDataService& data = w.category_data();
    for (const QString& cid : categories) {
        // A category the item-specifics editor already knows needs no request.
        data._category_aspects_from_cache(cid, site);
        if (!data.aspects(site, cid)) {
            ++g->pending;
            data.load_aspects(site, cid, kAspectsTimeout, [one_done](const auto&) { one_done(); });
        }
        if (!data.condition_options(site, cid)) {
            ++g->pending;
            data.load_condition_options(site, cid, [one_done](const auto&) { one_done(); });
        }
    }
    one_done();
}

// ---- Collections and Single items ----------------------------------------------------------------

bool PublishPart::settings_in_force(Record& cfg) {
    cfg = *w.follower().follow_now();
    const QString site = manager::site_or_nl(st._site_code);
    // Every row needs a category of this site.
    if (st._single_mode) {
        w.cells().door().fill_drawn_defaults(st._draft_items.items(), cfg);
        w.bucket()._refresh_draft_tree();
        const QString warning =
            publish::single_items_category_warning(manager::draft_items_as_records(st._draft_items), site);
        if (!warning.isEmpty()) {
            QMessageBox::warning(&w, publish::DRAFT_TITLE, warning);
            return false;
        }
        return true;
    }
    // The category the rows are posted with is the one the window shows.
    const QString category = st.draft_category_id.get().trimmed();
    if (const QString warning = publish::collections_category_warning(category, site); !warning.isEmpty()) {
        QMessageBox::warning(&w, publish::DRAFT_TITLE, warning);
        return false;
    }
    return true;
}

void PublishPart::_create_drafts_listings() {
    if (m_publishing) {
        std::fprintf(stderr, "[publish] a publish is still running; the press was ignored\n");
        return;
    }
    PublishMark mark(w, m_publishing);
    QPointer<ManageListingsWindow> self(&w);

    // 1. Something to publish.
    if (st._draft_items.empty()) {
        QMessageBox::warning(&w, publish::DRAFT_TITLE, publish::NO_ITEMS_IN_BUCKET);
        return;
    }
    // What is published is the bucket as it is at this press: the questions
    // and windows below let events run, and a late answer (a listing taken in
    // for revision) may add a row the seller did not press for.
    std::vector<manager::ItemPin> pressed(st._draft_items.begin(), st._draft_items.end());

    // 2. The folder's binding, while the seller can still say so.
    w.profiles()._maybe_prompt_binding_update();

    // 3.-4. Settings, profile, site and the profile's category, as saved
    // now: the window follows them first, so its rows are built from them too.
    // Read first: a save while the rows are checked is followed again below.
    const std::uint64_t saves_seen = settings::saves_heard_now();
    Record cfg;
    if (!settings_in_force(cfg)) return;

    // The list of items is taken once here, those of the press that are
    // still in the bucket: the windows below let events run, and the rows are
    // built for exactly these items.
    manager::ItemViews items;
    QStringList left;
    for (const manager::ItemPin& p : pressed) {
        if (const manager::ItemView item = st._draft_items.holding(p)) items.push_back(item);
        else if (const manager::ItemView gone = p.lock()) left << manager::draft_key(*gone);
    }
    if (items.empty()) {
        QMessageBox::warning(&w, publish::DRAFT_TITLE, publish::NO_ITEMS_IN_BUCKET);
        return;
    }
    if (!left.isEmpty()) w.bucket().show_status(manager::left_rows_notice(QStringLiteral("Publishing"), left));
    const Record records = manager::draft_items_as_records(items);
    // Values a row cannot carry stop the publish before any picture goes out.
    if (const QString refused = publish::invalid_values_warning(records); !refused.isEmpty()) {
        QMessageBox::warning(&w, publish::DRAFT_TITLE, refused);
        return;
    }

    // 5. A start that has passed is no schedule.
    if (_drop_expired_schedule()) _refresh_schedule_ui();

    // 6. The local photos, staged for the pipeline, except those an earlier
    // press already put on the server as they are now.
    const QHash<QString, QString> prints = publish::HostedPictures::fingerprints_of(records);
    Record to_stage = Record::array();
    for (const Record& r : records) {
        // A downloaded copy the picture cache lost cannot be staged, and what
        // went up for the item would lack it even once it is fetched again:
        // such an item's pictures go up one by one on the worker, in order.
        if (!manager::lost_cache_copies(r, _cache_root()).isEmpty()) continue;
        Record staged = r;
        if (const Record* images = find(r, "images"); images && images->is_array()) {
            Record left = Record::array();
            for (const Record& entry : *images)
                if (m_hosted.find(prints.value(to_text(entry).trimmed())).isEmpty()) left.push_back(entry);
            staged["images"] = std::move(left);
        }
        to_stage.push_back(std::move(staged));
    }
    const publish::StageResult stage = publish::_stage_bucket_to_folder(to_stage);
    const publish::StageFolderCleanup stage_cleanup(stage.folder);
    if (stage.folder.isEmpty() && !stage.error.isEmpty())
        std::fprintf(stderr, "[publish] no staging folder (%s); pictures go one by one\n", qPrintable(stage.error));

    // 7. Collections: the batch settings for this batch.
    if (!st._single_mode) {
        // Without a staging folder the window still needs a folder to accept "Go!".
        const QString folder = stage.folder.isEmpty() ? start_folder_or_cwd() : stage.folder;
        const BatchSettings answer = run_batch_settings_window(folder, st.draft_category_id.get().trimmed(), false);
        if (!self || answer != BatchSettings::Submitted) return;
    }

    // 8.-9. The settings as the batch settings window left them (and any
    // other window that saved meanwhile: the rows follow them too).
    if (settings::saves_heard_now() != saves_seen && !settings_in_force(cfg)) return;
    const Record profile = w.profiles()._get_selected_profile(cfg);
    const QString site = manager::site_or_nl(st._site_code);
    // Collections: the category row as the window shows it, which the rows show.
    const QString category =
        st._single_mode ? manager::_get_category_for_site(profile, site) : st.draft_category_id.get().trimmed();

    publish::PublishInput in;
    in.cfg = cfg;
    in.site = site;
    in.currency = publish::batch_currency(cfg, site);
    in.category = category;
    in.rows_take_shown_category = !st._single_mode;
    in.timezone = logic::local_timezone_name();
    in.schedule = publish::_effective_schedule(cfg, QDateTime::currentDateTime());
    for (const manager::ItemView& item : items) {
        publish::PublishItem p;
        p.item = *item;
        p.profile = publish::row_profile(p.item, st._single_mode, cfg, profile);
        p.listing_settings = w.profiles()._resolve_listing_settings_for_item(p.item, cfg, p.profile);
        in.items.push_back(std::move(p));
    }
    // The category data loads while the pipeline uploads.
    const QStringList categories = publish::needed_categories(in);
    for (const QString& cid : categories) {
        w.category_data()._load_category_aspects(cid, kAspectsTimeout);
        w.category_data()._load_condition_options(cid);
    }

    // 10. The pictures, through the pipeline and its upload window. Its rows
    // only tell where each staged picture is hosted now.
    if (!stage.empty()) {
        logic::PipelineOutcome outcome = logic::PipelineOutcome::Failed;
        Record rows;
        QString failure;
        try {
            // The picture warning names a listing's pictures by its title, not
            // by the file names they were staged under.
            const QHash<QString, QString> names = publish::staged_picture_names(stage, records);
            rows = upload_and_build_rows(&w, stage.folder, false, &outcome,
                                         [&names](const QString& file) { return names.value(file); });
        } catch (...) {
            failure = error_text(std::current_exception());
        }
        publish::remove_stage_folder(stage.folder);
        if (!self) return;
        if (!failure.isEmpty()) {
            QMessageBox::critical(&w, publish::DRAFT_TITLE, publish::failed_to_upload_images_text(failure));
            return;
        }
        // A stop, a cancelled upload, a lost sign-in or a failed upload were
        // already told by the pipeline; nothing is posted after them.
        if (!publish::goes_on_after_pipeline(outcome)) return;
        // Hosted now, whatever happens to the rest of this publish.
        m_hosted.remember(publish::hosted_staged_photos(publish::map_rows_to_items(rows, records, stage), stage, prints));
    } else {
        publish::remove_stage_folder(stage.folder);
    }
    in.hosted = m_hosted;

    // 11. The rows and the draft batch, on a worker.
    w._set_loading(QString::fromUtf8(publish::BUILDING_DRAFTS));
    mark.hand_on();
    const QStringList staged_skipped = stage.skipped;
    // The bucket items the rows are taken from, in the rows' order.
    std::vector<manager::ItemPin> sources(items.begin(), items.end());
    gather_category_data(site, categories,
                         [this, in = std::move(in), staged_skipped, sources = std::move(sources)](
                             std::shared_ptr<const publish::CategoryData> data) mutable {
        in.categories = std::move(data);
        // A category load may have used the banner meanwhile.
        w._set_loading(QString::fromUtf8(publish::BUILDING_DRAFTS));
        QPointer<ManageListingsWindow> guard(&w);
        auto progress = [guard](int position, int count) {
            post_to_ui([guard, position, count] {
                if (guard) guard->_set_loading(publish::building_draft_text(position, count));
            });
        };
        // Listings taken from the marketplace get their full-size pictures into
        // the picture cache first; what was found goes back to the bucket item
        // each row was taken from (not to another item that has its key now),
        // merged into what the seller changed meanwhile.
        struct Done {
            publish::PublishOutcome out;
            RefreshedPictures pictures;
        };
        const PictureRefresh refresh = picture_refresh_for(w);
        run_async(
            &w,
            [in = std::move(in), progress, refresh, sources]() mutable {
                Done done;
                for (size_t i = 0; i < in.items.size() && i < sources.size(); ++i)
                    refresh_full_pictures(in.items[i].item, sources[i], refresh, done.pictures);
                done.out = publish::run_publish_worker(in, api::ServerConfig::from_config(), progress);
                return done;
            },
            [this, staged_skipped](Done done) {
                apply_refreshed_pictures(done.pictures, w.cells().door());
                w.bucket().hold_bucket_pictures();
                listings_outcome(std::move(done.out), staged_skipped);
            });
    });
}

void PublishPart::listings_outcome(publish::PublishOutcome out, const QStringList& staged_skipped) {
    m_hosted.remember(out.hosted);
    m_publishing = false;
    w._set_loading(QString());
    if (out.upload_failed()) {
        // Every picture is on the server: a retry sends the rows alone, as the Classic batch does.
        if (!ask_retry_draft_upload(&w, out.error)) return;
        m_publishing = true;
        w._set_loading(QString::fromUtf8(publish::BUILDING_DRAFTS));
        run_async(
            &w, [out = std::move(out)]() mutable {
                return publish::post_built_batch(std::move(out), api::ServerConfig::from_config());
            },
            [this, staged_skipped](publish::PublishOutcome again) {
                listings_outcome(std::move(again), staged_skipped);
            });
        return;
    }
    if (!out.ok) {
        QMessageBox::critical(&w, publish::DRAFT_TITLE, publish::failed_to_build_drafts_text(out.error));
        return;
    }
    try {
        open_web_editor_minimized(&w, QString::fromUtf8(publish::WEB_EDITOR_VIEW));
    } catch (...) {
        // The batch is stored; the seller can open it with "Open last batch".
    }
    // The closing word goes where the seller looks for the outcome.
    w.bucket().show_status(QString::fromUtf8(publish::BATCH_OPENED_BANNER));
    QStringList skipped = staged_skipped;
    for (const QString& s : out.skipped)
        if (!skipped.contains(s)) skipped << s;
    if (!skipped.isEmpty())
        QMessageBox::warning(&w, publish::SKIPPED_PICTURES_TITLE, publish::skipped_pictures_warning(skipped));
}

// ---- Multi-variations ---------------------------------------------------------------------------

QString PublishPart::listing_settings_in_effect() const { return w.profiles()._current_listing_settings_profile_id(); }

void PublishPart::create_variation_draft() {
    if (m_publishing) {
        std::fprintf(stderr, "[publish] a publish is still running; the press was ignored\n");
        return;
    }
    PublishMark mark(w, m_publishing);
    QPointer<ManageListingsWindow> self(&w);

    // 2.-4. The header and the variations, taken from the bucket as the
    // settings saved now make it (the window follows them first).
    Record cfg = *w.follower().follow_now();
    publish::VariationHeader h;
    Record items;
    // The bucket items those records are, for what publishing finds out about them.
    std::vector<manager::ItemPin> item_sources;
    Record entries;
    auto take_bucket = [&]() -> bool {
        h = {};
        h.draft_title = st.draft_title.get();
        h.draft_category_id = st.draft_category_id.get();
        h.attr1_name = st.var_attr1_name.get();
        h.use_attr2 = st.var_use_attr2.get();
        h.attr2_name = st.var_attr2_name.get();
        h.main_parent_only = st._ml_main_parent_only.get();
        h.main_key = st._draft_main_key;
        items = manager::draft_items_as_records(st._draft_items);
        item_sources.assign(st._draft_items.begin(), st._draft_items.end());
        if (const QString warning = publish::header_warning(items, h); !warning.isEmpty()) {
            QMessageBox::warning(&w, publish::DRAFT_TITLE, warning);
            return false;
        }
        entries = publish::variation_entries(items, h);
        if (const QString warning = publish::entries_warning(entries, h); !warning.isEmpty()) {
            QMessageBox::warning(&w, publish::DRAFT_TITLE, warning);
            return false;
        }
        return true;
    };
    if (!take_bucket()) return;

    // 5.-7. Site, revision and the listing settings in effect.
    const QString site = manager::site_or_nl(st._site_code);
    std::optional<Record> listing_settings;
    auto take_listing_settings = [&] {
        listing_settings.reset();
        if (const QString sid = listing_settings_in_effect(); !sid.isEmpty()) {
            const Record found = w.profiles()._listing_settings_profile_by_id(cfg, sid);
            if (!found.empty()) listing_settings = found;
        }
    };
    take_listing_settings();

    // 8. The batch settings window, unless the listing settings or the revised
    // listing already say what it would ask.
    if (!publish::skips_batch_settings(items, listing_settings.has_value())) {
        const BatchSettings answer =
            run_batch_settings_window(start_folder_or_cwd(), st.draft_category_id.get().trimmed(), true);
        if (!self || answer != BatchSettings::Submitted) return;
        // Saved meanwhile (by that window and any other): the bucket follows
        // first, and the row is built from what it shows then.
        cfg = *w.follower().follow_now();
        if (!take_bucket()) return;
        take_listing_settings();
    }

    // 9.-11. Condition, policies and VAT.
    const Record& imported = st._imported_listing_policies;
    const publish::VariationSettings s = publish::resolve_variation_settings(
        cfg, site, items, listing_settings,
        {trimmed_text_at(imported, "shipping_profile"), trimmed_text_at(imported, "return_profile"),
         trimmed_text_at(imported, "payment_profile")});

    // What the worker needs, taken now: it never reads the live bucket.
    Record main_item = Record::object();
    if (const manager::ItemView main = st._draft_items.find(st._draft_main_key)) main_item = *main;
    logic::MultilistingOptions options =
        publish::variation_options(s, main_item, w.profiles()._get_validated_parent_specifics());
    // Photos an earlier press put on the server go by their addresses.
    const QHash<QString, QString> prints = publish::HostedPictures::fingerprints_of(entries);
    for (auto it = prints.cbegin(); it != prints.cend(); ++it)
        if (const QString known = m_hosted.find(it.value()); !known.isEmpty()) options.hosted_pictures.insert(it.key(), known);
    const QString title = h.draft_title.trimmed();
    const QString category = h.draft_category_id.trimmed();
    const QString attr1 = h.attr1_name.trimmed();
    const QString attr2 = publish::attr2_in_use(h) ? h.attr2_name.trimmed() : QString();

    // The marketplace's listings and imported items among the bucket get their
    // full-size pictures cached on the worker; the entries keep the pictures
    // they were built with.
    std::vector<std::pair<Record, manager::ItemPin>> to_refresh;
    for (size_t i = 0; i < size_t(items.size()) && i < item_sources.size(); ++i)
        if (items[i].is_object()) to_refresh.emplace_back(items[i], item_sources[i]);
    const PictureRefresh refresh = picture_refresh_for(w);

    // 12. The row and its upload.
    w._set_loading(QString::fromUtf8(publish::BUILDING_DRAFT));
    mark.hand_on();
    // The upload window belongs to the UI thread; the builder reports to it
    // from the worker.
    auto sink = std::make_shared<VariationProgressWindow>(&w);
    run_async(
        &w,
        [s, options, title, category, attr1, attr2, entries, sink, to_refresh = std::move(to_refresh),
         refresh]() mutable {
            VariationOutcome out;
            options.on_hosted = [&out](const QString& path, const QString& address) {
                out.uploaded.emplace_back(path, address);
            };
            for (auto& [item, source] : to_refresh) {
                try {
                    refresh_full_pictures(item, source, refresh, out.pictures);
                } catch (...) {
                    // That item keeps the pictures it has.
                }
            }
            try {
                const api::ServerConfig scfg = api::ServerConfig::from_config();
                const Record row = logic::build_multilisting_row_from_items(
                    scfg, s.site, s.currency, title, category, entries, attr1, attr2, attr1, options, sink.get());
                out.batch = publish::variation_batch(s, row);
            } catch (...) {
                out.failure = std::current_exception();
                return out;
            }
            return post_variation_batch(std::move(out));
        },
        [this, sink, prints](VariationOutcome out) {
            // Hosted now, whatever the rest of this publish does.
            for (const auto& [path, address] : out.uploaded) m_hosted.remember(prints.value(path), address);
            out.uploaded.clear();
            apply_refreshed_pictures(out.pictures, w.cells().door());
            w.bucket().hold_bucket_pictures();
            variation_outcome(std::move(out));
        });
}

PublishPart::VariationOutcome PublishPart::post_variation_batch(VariationOutcome out) {
    out.failure = nullptr;
    try {
        api::upload_web_draft(api::ServerConfig::from_config(), out.batch);
        out.ok = true;
    } catch (...) {
        out.ok = false;
        out.failure = std::current_exception();
    }
    return out;
}

void PublishPart::variation_outcome(VariationOutcome out) {
    m_publishing = false;
    w._set_loading(QString());
    if (!out.ok && !out.batch.is_null()) {
        // The row's pictures are on the server: a retry sends the row alone.
        out.pictures.clear();
        if (!ask_retry_draft_upload(&w, error_text(out.failure))) return;
        m_publishing = true;
        w._set_loading(QString::fromUtf8(publish::BUILDING_DRAFT));
        run_async(
            &w, [out = std::move(out)]() mutable { return post_variation_batch(std::move(out)); },
            [this](VariationOutcome again) { variation_outcome(std::move(again)); });
        return;
    }
    if (!out.ok) {
        const publish::Message m = publish::variation_failure_message(out.failure);
        QMessageBox::critical(&w, m.title, m.text);
        return;
    }
    try {
        open_web_editor_minimized(&w, QString::fromUtf8(publish::WEB_EDITOR_VIEW));
    } catch (...) {
        // The draft is stored; the seller is told so all the same.
    }
    w.bucket().show_status(QString::fromUtf8(publish::DRAFT_UPLOADED));
    QMessageBox::information(&w, publish::DRAFT_TITLE, publish::DRAFT_UPLOADED);
}

// ---- the schedule ---------------------------------------------------------------------------------

publish::EffectiveSchedule PublishPart::_effective_schedule() const {
    return publish::_effective_schedule(*settings::shared().cfg, QDateTime::currentDateTime());
}

bool PublishPart::_drop_expired_schedule() {
    const QDateTime now = QDateTime::currentDateTime();
    Record probe = *settings::shared().cfg;
    if (!publish::drop_expired_schedule(probe, now)) return false;
    bool dropped = false;
    w.write_settings([&](Record& cfg) { dropped = publish::drop_expired_schedule(cfg, now); });
    return dropped;
}

void PublishPart::_refresh_schedule_ui() {
    BucketTable& bucket = w.bucket();
    if (!bucket._schedule_button || !bucket._schedule_state_lbl) return;
    const publish::EffectiveSchedule s = _effective_schedule();
    bucket._schedule_button->setText(publish::schedule_button_text(s));
    bucket._schedule_state_lbl->setText(publish::_schedule_caption(s));
}

bool PublishPart::_open_single_publish_schedule_dialog() {
    QPointer<ManageListingsWindow> self(&w);
    const bool saved = gui::_open_single_publish_schedule_dialog(&w, {}, {}, w.settings_writer());
    if (self) _refresh_schedule_ui();
    return saved;
}

}  // namespace qv::gui
