#include "gui/manager/imports_part.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QThreadPool>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "base/async.h"
#include "base/url_cache.h"
#include "gui/base/dialog_compact.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/bulk_progress.h"
#include "gui/manager/draft_category.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/profiles_part.h"
#include "imports/import_profile.h"
#include "imports/listing_details.h"
#include "imports/ready_items.h"
#include "manager/bucket.h"
#include "manager/builder_rules.h"
#include "manager/draft_items.h"
#include "manager/item_texts.h"
#include "manager/picture_cache.h"
#include "manager/profile_engine.h"
#include "manager/profile_holds.h"
#include "manager/pressed_rows.h"
#include "manager/profile_store.h"
#include "manager/sites.h"
#include "manager/unsaved_bucket.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "settings/shared_settings.h"

namespace qv::gui {

using manager::ItemView;

namespace {

const char* const kMultiTitle = "MultiListing";
const char* const kImportTitle = "Import";
const char* const kReviseTitle = "Revise";
const char* const kLoadTitle = "Load draft";
const char* const kCsvTitle = "Import CSV";
const char* const kDraftTitle = "Draft";
const char* const kNoCategory = "No category selected.";
const char* const kSelectFirst = "Select an online listing first.";
const char* const kReadingDraft = "Reading the draft file…";
const char* const kLoadingItems = "Loading items...";
const char* const kNoItemId = "Selected row has no item_id.";
const char* const kImportNotSavedText =
    "The listing's category and specifics were not taken: no profile could be made from the listing because the "
    "settings could not be saved. The bucket and the profile in force stay as they were.";

QString tr8(const char* text) { return QString::fromUtf8(text); }

// Runs work() on a thread of its own while the UI thread waits in a loop of
// its own, so the window repaints and its banner or modal stays alive; the
// result counts once that thread has ended. (A pool thread that read a large
// file ends 30 s later, while the window puts the items in place: its
// allocator arena is then tidied under a lock that the window's frees of the
// items it made wait for, 100 ms and more.) Nothing when `window` went away
// meanwhile (or the program is quitting).
template <class Result, class Work>
std::optional<Result> wait_for_worker(QObject* window, Work work) {
    auto result = std::make_shared<std::optional<Result>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    // Written by the reading thread only; taken on the UI thread once it has ended.
    auto made = std::make_shared<std::optional<Result>>();
    auto reader = std::make_shared<std::jthread>([made, work = std::move(work)]() mutable {
        try {
            *made = work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[imports] reading failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "[imports] reading failed\n");
        }
    });
    run_async(
        QThreadPool::globalInstance(), window,
        [reader] {
            reader->join();
            return true;
        },
        [made, result, waiting](bool) {
            *result = std::move(*made);
            if (waiting) waiting->quit();
        });
    loop.exec();
    return std::move(*result);
}

// Lets the window paint and run its timers and background results between
// two steps of putting a large import in place; the seller's clicks and keys
// wait until the items are in place.
void let_window_paint() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// Runs fn(i) for i in [0, count) in turns of about kPlacingTurnMs each, the
// window painting between two turns. False when `alive` went away meanwhile.
constexpr qint64 kPlacingTurnMs = 40;
template <class Fn>
bool for_each_in_turns(std::size_t count, const QPointer<QObject>& alive, Fn fn) {
    QElapsedTimer turn;
    turn.start();
    for (std::size_t i = 0; i < count; ++i) {
        fn(i);
        if (turn.elapsed() < kPlacingTurnMs || i + 1 == count) continue;
        let_window_paint();
        if (!alive) return false;
        turn.restart();
    }
    return true;
}

// Big data the window lets go of (a replaced bucket, a declined import) is
// freed on a worker: freeing 256 MB of records takes the UI thread long.
template <class T>
void free_on_worker(T doomed) {
    start_on(QThreadPool::globalInstance(), [held = std::move(doomed)]() mutable { T gone(std::move(held)); });
}

// Runs `fn` when the scope ends (every return of a long load).
template <class Fn>
struct AtExit {
    Fn fn;
    ~AtExit() { fn(); }
};
template <class Fn>
AtExit(Fn) -> AtExit<Fn>;

}  // namespace

// ---- online listings -------------------------------------------------------------------------

std::optional<Record> ImportsPart::first_selected_online_row() const {
    QTreeWidget* tree = w.online().tree_ebay;
    QTreeWidgetItem* first = nullptr;
    if (tree) {
        // The first selected row as the table shows it, whatever order it was picked in.
        int best = -1;
        for (QTreeWidgetItem* it : tree->selectedItems()) {
            const int at = tree->indexOfTopLevelItem(it);
            if (!first || (at >= 0 && at < best)) {
                first = it;
                best = at;
            }
        }
    }
    if (!first) return std::nullopt;
    const std::string row_id = to_std(first->data(0, Qt::UserRole).toString());
    return object_at(st._ebay_row, row_id.c_str());
}

std::optional<Record> ImportsPart::checked_online_row(const std::optional<Record>& row, const QString& title) const {
    if (!row) {
        QMessageBox::information(&w, title, tr8(kSelectFirst));
        return std::nullopt;
    }
    if (trimmed_text_at(*row, "item_id").isEmpty()) {
        QMessageBox::critical(&w, title, tr8(kNoItemId));
        return std::nullopt;
    }
    return row;
}

void ImportsPart::fetch_listing(const QString& title, const QString& banner, const Record& row, const QString& site,
                                imports::DetailsUse use, std::function<void(const imports::ListingFetch&)> done) {
    const QString item_id = trimmed_text_at(row, "item_id");
    const QString own_site = trimmed_text_at(row, "site");
    w._set_loading(banner);
    ++m_fetching;
    api::ServerConfig cfg;
    try {
        cfg = api::ServerConfig::from_config();
    } catch (const std::exception&) {
    }
    cfg.base_url = to_std(w._get_server_base());
    run_async(
        network_pool(), &w,
        [cfg, item_id, site, use, own_site] { return imports::fetch_listing_for(cfg, item_id, site, use, own_site); },
        [this, title, done = std::move(done)](imports::ListingFetch fetched) {
            AtExit ended{[this] { --m_fetching; }};
            w._set_loading(QString());
            if (!fetched.ok) {
                const QString text = fetched.error.trimmed();
                QMessageBox::critical(&w, title, text.isEmpty() ? tr8(imports::DETAILS_FAILED_TEXT) : text);
                return;
            }
            done(fetched);
        });
}

bool ImportsPart::confirm_replace_bucket(const QString& title) {
    if (st._draft_items.empty()) return true;
    return QMessageBox::question(&w, title, imports::replace_bucket_question(static_cast<int>(st._draft_items.size())),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void ImportsPart::select_profile(const manager::BucketDoor::Scope& scope, const QString& id) {
    st._selected_profile_id = id;
    w.profiles()._refresh_profile_combo(scope, id);
}

void ImportsPart::_import_selected_multilisting() { import_multilisting(first_selected_online_row()); }

void ImportsPart::import_multilisting(const std::optional<Record>& chosen) {
    const QString title = tr8(kMultiTitle);
    const auto row = checked_online_row(chosen, title);
    if (!row) return;
    QString raw_site = trimmed_text_at(*row, "site");
    if (raw_site.isEmpty()) raw_site = st._site_code;
    const QString site = imports::_norm_site_code(raw_site, st._site_code);
    const Record online_row = *row;
    fetch_listing(title, QStringLiteral("Loading MultiListing details..."), *row, site,
                  imports::DetailsUse::VariationImport, [this, title, online_row](const imports::ListingFetch& f) {
                      if (!is_truthy(f.details.value("has_variations", Record()))) {
                          QMessageBox::information(&w, title,
                                                   QStringLiteral("This listing has no variations (not a MultiListing)."));
                          return;
                      }
                      if (!confirm_replace_bucket(title)) return;
                      try {
                          const Record seed = imports::multilisting_seed_specifics(online_row, f.specifics_answer);
                          // The listing's profile and what it gives are part of the load.
                          const manager::BucketDoor::Load load =
                              _load_multilisting_details_to_draft(f.details, seed, f.specifics_answer);
                          // Selecting the new profile must not replace the listing's own specifics.
                          const Record kept = st._parent_specifics;
                          const bool kept_from_import = st._parent_specifics_from_import;
                          _cleanup_stale_temp_profile(load);
                          const QString listing_site =
                              ManageListingsWindow::_clean_site_code(f.details.value("site", Record()), st._site_code);
                          st._temp_profile_id = _create_import_profile_from_listing(f.details, kept, listing_site);
                          // A profile that could not be saved leaves the profile in force as it was.
                          if (!st._temp_profile_id.isEmpty()) select_profile(load, st._temp_profile_id);
                          if (!kept.empty()) {
                              st._parent_specifics = kept;
                              st._parent_specifics_from_import = kept_from_import;
                          }
                          st._parent_specifics_dirty = true;
                          w.bucket()._rebuild_draft_tree();
                          _update_revise_mode_indicator();
                      } catch (const std::exception& e) {
                          QMessageBox::critical(&w, title, QString::fromUtf8(e.what()));
                      }
                  });
}

manager::BucketDoor::Load ImportsPart::_load_multilisting_details_to_draft(const Record& details, const Record& seed,
                                                                          const Record& fresh) {
    const imports::MultilistingImport rows = imports::build_multilisting_import(details, st.var_attr1_name.get());
    st._imported_listing_policies = rows.policies;

    manager::BucketDoor::Load load = w.bucket()._replace_draft_items({}, QString());
    st._parent_specifics = Record::object();
    st._parent_specifics_taken = Record::object();
    st._parent_specifics_dirty = false;
    st._parent_specifics_from_import = false;
    st._ml_main_parent_only.set(false);

    st.var_attr1_name.set(rows.attr1);
    st.var_use_attr2.set(!rows.attr2.isEmpty());
    st.var_attr2_name.set(rows.attr2);
    if (!rows.category_id.isEmpty()) {
        st.draft_category_id.set(rows.category_id);
        st.draft_category_display.set(rows.category_id);
    }
    // A title set by the seller is not replaced by the main row being added.
    if (!rows.title.isEmpty()) st.draft_title.set(rows.title);
    st._draft_title_user_set = !rows.title.isEmpty();

    const Record cfg = *settings::shared().cfg;
    auto add = [&](const Record& row) {
        const QString key = manager::draft_key(row);
        w.bucket()._add_item_to_draft(load, row, &cfg);
        if (const ItemView added = st._draft_items.find(key)) w.bucket()._fetch_full_images_async(added);
    };
    add(rows.main_row);
    for (const Record& v : rows.variation_rows) add(v);

    const QString listing_site = ManageListingsWindow::_clean_site_code(details.value("site", Record()), st._site_code);
    if (listing_site != st._site_code) {
        try {
            w.profiles().switch_site(load, listing_site);
        } catch (const std::exception&) {
        }
    }

    st._parent_specifics_dirty = true;
    const Record parent = imports::multilisting_parent_specifics(details, seed, fresh, rows);
    if (!parent.empty()) {
        st._parent_specifics = parent;
        st._parent_specifics_from_import = true;
        st._show_ml_specs.set(true);
    }

    st._draft_title_user_set = false;
    if (!rows.category_id.isEmpty()) w.category()._after_category_selected(rows.category_id, true);
    w.bucket()._rebuild_draft_tree();
    return load;
}

void ImportsPart::_import_selected_single_listing() { import_single_listing(first_selected_online_row()); }

void ImportsPart::import_single_listing(const std::optional<Record>& chosen) {
    const QString title = tr8(kImportTitle);
    const auto row = checked_online_row(chosen, title);
    if (!row) return;
    const QString item_id = trimmed_text_at(*row, "item_id");
    const QString site = ManageListingsWindow::_clean_site_code(row->value("site", Record()), st._site_code);
    // Single items: the rows the new profile goes to are those the seller
    // chose at this press (the selected rows, else the rows holding the
    // listing), whatever is redrawn, selected, sorted or removed while the
    // details are on their way; selecting the new profile redraws the table too.
    manager::PressedRows targets;
    if (st._single_mode) {
        targets = w.bucket().pressed_selection();
        if (targets.empty()) targets = manager::PressedRows::holding_listing(st._draft_items, item_id);
    }
    // The site's category list gives the category its path, when it is read by then.
    w.category_data().load_category_list(site, false);
    fetch_listing(title, QStringLiteral("Loading listing details..."), *row, site,
                  imports::DetailsUse::ProfileImport, [this, title, targets, site](const imports::ListingFetch& f) {
                      try {
                          // One step of undo: the profile in force, the
                          // category row, the draft header and every row it
                          // reaches go back together (with the earlier
                          // import's profile given up, when the seller says so).
                          manager::BucketDoor::Step step = w.cells().door().step();
                          _cleanup_stale_temp_profile(step);
                          const Record specifics = imports::single_listing_specifics(f.details, f.specifics_answer);
                          const QString listing_site =
                              ManageListingsWindow::_clean_site_code(f.details.value("site", Record()), st._site_code);
                          // The profile first: when it cannot be saved, the
                          // window and the rows stay as they were.
                          Record data = f.details;
                          const auto list = w.category_data().category_list(site);
                          const Record text = imports::listing_category_text(f.details, list && *list ? list->get() : nullptr);
                          for (auto it = text.begin(); it != text.end(); ++it) data[it.key()] = it.value();
                          const QString temp = _create_import_profile_from_listing(data, specifics, listing_site);
                          if (temp.isEmpty()) {
                              QMessageBox::warning(&w, title, tr8(kImportNotSavedText));
                              return;
                          }
                          st._temp_profile_id = temp;
                          st._parent_specifics = specifics;
                          st._parent_specifics_taken = Record::object();
                          st._parent_specifics_dirty = true;
                          st._parent_specifics_from_import = !specifics.empty();
                          if (!specifics.empty()) st._show_ml_specs.set(true);
                          const QString listing_title = trimmed_text_at(f.details, "title");
                          if (!listing_title.isEmpty()) {
                              st.draft_title.set(listing_title);
                              st._draft_title_user_set = true;
                          }
                          const QString cid = trimmed_text_at(f.details, "category_id");
                          if (!cid.isEmpty()) {
                              st.draft_category_id.set(cid);
                              st.draft_category_display.set(cid);
                              st.draft_aspects_summary.set(QString());
                          }
                          select_profile(step, temp);
                          manager::Landed landed;
                          if (st._single_mode)
                              landed = w.cells().door().take(targets, manager::RowChanges::profile(temp));
                          step.close();
                          if (landed.reached > 0) w.bucket()._refresh_draft_tree();
                          if (!landed.left.isEmpty())
                              w.bucket().show_status(landed.notice(QStringLiteral("The imported profile")));
                          if (!cid.isEmpty()) w.category()._after_category_selected(cid, true);
                      } catch (const std::exception& e) {
                          QMessageBox::critical(&w, title, QString::fromUtf8(e.what()));
                      }
                  });
}

void ImportsPart::_revise_selected_listing() { revise_listing(first_selected_online_row()); }

void ImportsPart::revise_listing(const std::optional<Record>& chosen) {
    const QString title = tr8(kReviseTitle);
    const auto row = checked_online_row(chosen, title);
    if (!row) return;
    const QString item_id = trimmed_text_at(*row, "item_id");
    const QString site = ManageListingsWindow::_clean_site_code(row->value("site", Record()), st._site_code);
    fetch_listing(title, QStringLiteral("Loading listing details..."), *row, site, imports::DetailsUse::Revise,
                  [this, title, item_id](const imports::ListingFetch& f) {
                      // Asked again here: the bucket may have changed while the details loaded.
                      if (imports::bucket_has_item_id(manager::draft_items_as_records(st._draft_items), item_id)) {
                          QMessageBox::information(&w, title,
                                                   QStringLiteral("This listing is already in the bucket (revise marked)."));
                          return;
                      }
                      const Record item = imports::revise_item_from_details(f.details, item_id);
                      // Appended as it is: the listing keeps its own title, specifics and pictures.
                      // One step of undo, as any row added.
                      w.cells().door().append_row(item);
                      w.bucket()._rebuild_draft_tree();
                      _update_revise_mode_indicator();
                      QMessageBox::information(&w, title,
                                               imports::revise_added_message(text_at(item, "clean_title"), item_id));
                  });
}

// ---- the temporary import profile -------------------------------------------------------------

QString ImportsPart::_create_import_profile_from_listing(const Record& data, const Record& parent_specifics,
                                                         const QString& site) {
    const QString target = manager::site_or_nl(st._site_code);
    const QString listing_site = manager::site_or_nl(site.trimmed().isEmpty() ? target : site);
    QString id;
    bool saved = false;
    try {
        saved = w.write_settings([&](Record& cfg) {
            id = imports::add_import_profile(cfg, data, parent_specifics, listing_site, target);
            // Held before it is saved: a manager opening in another copy
            // never sees the profile without this window's hold on it.
            manager::hold_profiles(&w, {id});
        });
    } catch (const std::exception&) {
        saved = false;
    }
    // A profile the file does not hold is no profile to select: the caller
    // leaves the window as it was (the seller is told why it was not saved).
    if (!saved && !id.isEmpty()) manager::release_profile(&w, id);
    return saved ? id : QString();
}

void ImportsPart::_cleanup_stale_temp_profile(const manager::BucketDoor::Scope& scope) {
    const QString id = st._temp_profile_id;
    if (id.isEmpty()) return;
    st._temp_profile_id.clear();
    try {
        const auto stored = imports::stored_temp_profile(*settings::shared().cfg, id);
        if (!stored) return;
        const bool keep = QMessageBox::question(&w, QStringLiteral("Save imported profile?"),
                                                imports::save_imported_profile_question(text_at(*stored, "name")),
                                                QMessageBox::Yes | QMessageBox::No,
                                                QMessageBox::Yes) == QMessageBox::Yes;
        // Discarded here, it goes unless another manager (here or in another
        // running copy) uses it too.
        if (!keep) manager::release_profile(&w, id);
        const bool ok = w.write_settings([&](Record& cfg) {
            if (keep) imports::keep_imported_profile(cfg, id);
            else if (!manager::profiles_held().ids.contains(id)) imports::discard_imported_profile(cfg, id);
        });
        if (!keep && ok && st._selected_profile_id == id) select_profile(scope, QString());
    } catch (const std::exception&) {
        // The seller goes on with the import; the profile stays as it was.
    }
}

void ImportsPart::_save_imported_profile_as() {
    const QString id = st._selected_profile_id.trimmed();
    if (id.isEmpty()) return;
    const Record profile = manager::_get_profile_by_id(*settings::shared().cfg, id);
    if (profile.empty()) return;
    const auto answer = _qv_askstring(&w, QStringLiteral("Save profile"), QStringLiteral("Enter a name for this profile:"),
                                      {}, imports::save_as_initial_name(text_at(profile, "name")), QStringLiteral("Save"));
    if (!answer || answer->trimmed().isEmpty()) return;
    bool named = false;
    const bool ok = w.write_settings([&](Record& cfg) { named = imports::name_imported_profile(cfg, id, *answer); });
    if (!ok || !named) return;
    if (st._temp_profile_id == id) st._temp_profile_id.clear();
    // The rows take the named profile as one step of undo, as any profile choice.
    select_profile(w.cells().door().step(), id);
}

void ImportsPart::_update_revise_mode_indicator() {
    if (w.bucket()._revise_mode_lbl) _update_revise_mode_indicator(manager::revise_marked_count(st._draft_items));
}

void ImportsPart::_update_revise_mode_indicator(int marked) {
    QLabel* banner = w.bucket()._revise_mode_lbl;
    if (!banner) return;
    const auto text = manager::revise_banner_text(marked, st._mode == u"listings");
    if (text) {
        banner->setText(*text);
        banner->show();
    } else {
        banner->clear();
        banner->hide();
    }
}

// ---- draft files ----------------------------------------------------------------------------------

QString ImportsPart::_draft_description_template() const {
    // The main item looked up, not the bucket copied, and the profiles as the
    // window holds them: this runs at every close check and every save.
    const manager::ItemView main = st._draft_items.find(st._draft_main_key);
    return imports::_draft_description_template(main.get(), st._selected_profile_id, *st._cfg.get());
}

imports::DraftFile ImportsPart::draft_file_from_window() const {
    imports::DraftFile f = draft_header_from_window();
    f.items = manager::draft_items_as_records(st._draft_items);
    return f;
}

imports::DraftFile ImportsPart::draft_header_from_window() const {
    imports::DraftFile f;
    f.site = st._site_code;
    f.title = st.draft_title.get().trimmed();
    f.category_id = st.draft_category_id.get().trimmed();
    f.category_display = st.draft_category_display.get().trimmed();
    f.profile_id = st._selected_profile_id.trimmed();
    f.attr1 = st.var_attr1_name.get().trimmed();
    f.attr2_enabled = st.var_use_attr2.get();
    f.attr2 = st.var_attr2_name.get().trimmed();
    f.main_key = st._draft_main_key;
    f.parent_specifics = st._parent_specifics.is_object() ? st._parent_specifics : Record::object();
    f.description_template = _draft_description_template();
    return f;
}

void ImportsPart::_save_draft() {
    QFileDialog dialog(&w, QStringLiteral("Save draft"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("json"));
    dialog.setNameFilter(QStringLiteral("JSON (*.json)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().front();
    if (path.trimmed().isEmpty()) return;
    save_draft_to(path);
}

bool ImportsPart::save_draft_to(const QString& path) {
    QString error;
    SetAside set_aside;
    const imports::DraftFile f = draft_file_from_window();
    if (!imports::write_draft_file(path, f, &error, &set_aside)) {
        QMessageBox::critical(&w, tr8(kDraftTitle), error);
        return false;
    }
    // The draft as written is the one saved: its header is not taken again.
    m_saved_bucket = imports::draft_digest(f, manager::bucket_digest(st._draft_items, _cache_root()));
    QString saved = QStringLiteral("Saved.");
    if (imports::draft_replaced_something(set_aside))
        saved += QStringLiteral("\n\n") + imports::draft_set_aside_text(set_aside);
    QMessageBox::information(&w, tr8(kDraftTitle), saved);
    return true;
}

QByteArray ImportsPart::draft_digest_now(const QByteArray& items_digest) const {
    return imports::draft_digest(draft_header_from_window(), items_digest.isEmpty()
                                                                 ? manager::bucket_digest(st._draft_items, _cache_root())
                                                                 : items_digest);
}

void ImportsPart::mark_bucket_saved(const QByteArray& items_digest) { m_saved_bucket = draft_digest_now(items_digest); }

bool ImportsPart::bucket_unsaved() const {
    return manager::bucket_unsaved(st._draft_items.empty(), m_saved_bucket, draft_digest_now());
}

QString ImportsPart::unsaved_bucket_question() const {
    return manager::unsaved_bucket_question(static_cast<int>(st._draft_items.size()), m_saved_bucket.has_value());
}

void ImportsPart::_load_draft() {
    QString path;
    {
        // Gone before the file is read: the window may go while it is read, and the dialog with it.
        QFileDialog dialog(&w, QStringLiteral("Import draft / CSV"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({QStringLiteral("Drafts and CSV (*.json *.csv)"), QStringLiteral("Quorvex draft (JSON) (*.json)"),
                               QStringLiteral("InkFrog CSV (*.csv)"), QStringLiteral("All files (*.*)")});
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        path = dialog.selectedFiles().front();
    }
    load_draft_from(path);
}

QWidget* ImportsPart::csv_import_modal() const { return st._csv_import_modal.data(); }

void ImportsPart::close_csv_modal() {
    if (QWidget* modal = st._csv_import_modal.data()) {
        modal->hide();
        modal->deleteLater();
    }
    st._csv_import_modal = nullptr;
    st._csv_import_modal_pb = nullptr;
}

std::optional<ImportsPart::CsvParse> ImportsPart::parse_csv_waiting(const QString& path) {
    // The seller cannot close it while the parse runs; the import closes it at
    // its end, however that comes.
    auto* modal = new HeldDialog(&w);
    modal->setWindowTitle(QStringLiteral("Importing CSV"));
    modal->setWindowModality(Qt::ApplicationModal);
    modal->setFixedSize(400, 130);
    modal->setAutoFillBackground(true);
    modal->setPalette(w.palette());
    const QRect g = w.frameGeometry();
    modal->move(std::max(0, g.x() + g.width() / 2 - 200), std::max(0, g.y() + g.height() / 2 - 60));
    auto* box = new QVBoxLayout(modal);
    auto* heading = new QLabel(QStringLiteral("Importing CSV"), modal);
    QFont font(QStringLiteral("Segoe UI Semibold"));
    font.setPointSize(11);
    heading->setFont(font);
    auto* status = new QLabel(QStringLiteral("Parsing rows..."), modal);
    status->setObjectName(QStringLiteral("csv_import_status"));
    auto* bar = new QProgressBar(modal);
    bar->setFixedWidth(360);
    bar->setRange(0, 0);  // indeterminate: the bar moves by itself
    bar->setTextVisible(false);
    bar->setAccessibleName(QStringLiteral("Parsing rows"));
    box->addWidget(heading);
    box->addWidget(status);
    box->addWidget(bar);
    st._csv_import_modal = modal;
    st._csv_import_modal_pb = bar;
    modal->show();

    // The worker reads only the file and its arguments, and readies the items for the bucket.
    std::optional<CsvParse> parsed =
        wait_for_worker<CsvParse>(&w, [path, mode = st._mode, site = st._site_code, cache = _cache_root()] {
            CsvParse parse;
            try {
                parse.import = imports::_parse_inkfrog_csv(path, mode, site);
                parse.ready = imports::ready_for_bucket(std::move(parse.import.result), site, cache);
            } catch (const std::exception& e) {
                parse.error = QString::fromUtf8(e.what());
                if (parse.error.isEmpty()) parse.error = QStringLiteral("unknown error");
            }
            return parse;
        });
    if (parsed) status->setText(QString::fromUtf8(kLoadingItems));
    return parsed;
}

void ImportsPart::load_draft_from(const QString& path) {
    if (m_loading || path.trimmed().isEmpty()) return;
    m_loading = true;
    QPointer<ManageListingsWindow> alive(&w);
    AtExit done{[this, alive] {
        if (!alive) return;
        m_loading = false;
        close_csv_modal();
    }};

    // Pictures that failed before are tried again for the loaded items.
    st._url_thumb_failed.clear();
    st._url_thumb_inflight.clear();

    if (QFileInfo(path).suffix().toLower() == u"csv") {
        st._csv_detected_variation_clusters = Record::array();
        st._csv_dropped_singles = Record::array();
        std::optional<CsvParse> parsed = parse_csv_waiting(path);
        if (!parsed) return;
        if (!parsed->error.isEmpty()) {
            close_csv_modal();
            QMessageBox::critical(&w, tr8(kCsvTitle), QStringLiteral("Could not read CSV:\n") + parsed->error);
            return;
        }
        const imports::CsvNotes& read = parsed->import.notes;
        const bool empty = parsed->ready.items.empty();
        if (read.unclosed_quote_line) {
            // Nothing after the quote could be read: the seller decides whether what came before is enough.
            close_csv_modal();
            if (empty) {
                QMessageBox::warning(&w, tr8(kCsvTitle), imports::unclosed_quote_nothing_read(read));
                return;
            }
            if (QMessageBox::question(&w, tr8(kCsvTitle), imports::unclosed_quote_question(read),
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
                free_on_worker(std::move(parsed->ready.items));
                return;
            }
        }
        if (empty) {
            close_csv_modal();
            QMessageBox::warning(&w, tr8(kCsvTitle), imports::no_usable_rows_text(read));
            return;
        }
        const imports::CsvNotes notes = parsed->import.notes;
        load_draft_file(std::move(parsed->ready), parsed->import.fixes, &notes);
        return;
    }
    // A large draft takes seconds to read: on a worker, behind the banner,
    // which also readies its items for the bucket.
    struct ReadDraft {
        imports::DraftRead read;
        imports::ReadyDraft ready;
    };
    w._set_loading(QString::fromUtf8(kReadingDraft));
    // Which profile each row was saved under, for what of it is the seller's.
    imports::LoadScope scope;
    scope.cfg = st._cfg.get();
    scope.single_mode = st._single_mode;
    scope.selected_profile_id = st._selected_profile_id;
    scope.start_folder = st._start_folder;
    std::optional<ReadDraft> waited =
        wait_for_worker<ReadDraft>(&w, [path, site = st._site_code, cache = _cache_root(), scope] {
            ReadDraft out;
            out.read = imports::read_draft_file(path);
            if (out.read.ok) out.ready = imports::ready_for_bucket(std::move(out.read.file), site, cache, scope);
            return out;
        });
    if (!waited) return;
    w._set_loading(QString());
    if (!waited->read.ok) {
        QMessageBox::critical(&w, tr8(kLoadTitle), QStringLiteral("Could not read file:\n") + waited->read.error);
        return;
    }
    load_draft_file(std::move(waited->ready), waited->read.fixes, nullptr);
}

void ImportsPart::load_draft_file(imports::ReadyDraft ready, const imports::ItemFixes& fixes,
                                  const imports::CsvNotes* csv) {
    const QString title = tr8(kLoadTitle);
    const imports::DraftFile& file = ready.file;
    if (imports::draft_site_differs(file.site, st._site_code)) {
        if (QMessageBox::question(&w, title, imports::draft_site_question(file.site, st._site_code),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
            free_on_worker(std::move(ready.items));
            return;
        }
    }
    if (ready.items.empty()) {
        QMessageBox::warning(&w, title, QStringLiteral("No items found in this draft file."));
        return;
    }
    if (!confirm_replace_bucket(title)) {
        free_on_worker(std::move(ready.items));
        return;
    }
    // A photo goes out in one listing only, also when an older draft holds it
    // in two items: asked as rows being added are.
    if (!ready.photo_clashes.empty()) {
        close_csv_modal();
        const bool move_photos = w.bucket().ask_photo_clash(manager::draft_photo_clash_question(ready.photo_clashes), true);
        ready.items = manager::settle_draft_photo_clashes(ready.items, move_photos);
        ready.held_pictures = manager::cache_pictures_held_by(ready.items, _cache_root());
        ready.photo_clashes.clear();
        ready.digest.clear();  // taken again once the rows are in place
    }
    // The bucket "as loaded": what the worker read, or (rows settled above, or
    // Single items rows given their defaults below) read again as it goes.
    std::optional<manager::BucketDigest> digest_again;
    if (ready.digest.isEmpty() || st._single_mode) digest_again.emplace(_cache_root());

    // Put in place in steps, the window painting between them; a refresh
    // asked for meanwhile waits for the one at the end.
    QPointer<QObject> alive(&w);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    BucketTable& bucket = w.bucket();
    bucket._draft_refresh_pending = true;
    AtExit placed{[alive, &bucket] {
        QGuiApplication::restoreOverrideCursor();
        if (alive) bucket._draft_refresh_pending = false;
    }};
    if (!csv) w._set_loading(QString::fromUtf8(kLoadingItems));
    // On the site the window targets now: the seller may have changed it while the file was read.
    imports::DraftHeader header = imports::header_for_load(file, st._site_code);
    header.main_key = ready.header.main_key;
    const int loaded = static_cast<int>(ready.items.size());
    // The bucket's items until now are freed on a worker once the table has let go of them too.
    manager::BucketDoor::Load load = bucket._replace_draft_items(std::move(ready.items), header.main_key, &ready.held_pictures);
    manager::DraftList replaced = std::move(load.was);
    let_window_paint();
    if (!alive) return;

    if (!header.title.isEmpty()) {
        st.draft_title.set(header.title);
        st._draft_title_user_set = true;
    }
    if (!header.attr1.isEmpty()) st.var_attr1_name.set(header.attr1);
    st.var_use_attr2.set(header.attr2_enabled);
    if (!header.attr2.isEmpty()) st.var_attr2_name.set(header.attr2);

    const Record& parent = header.parent_specifics;
    const QString cid = header.category_id;
    if (!cid.isEmpty()) {
        _cleanup_stale_temp_profile(load);
        Record data = Record::object();
        data["category_id"] = to_std(cid);
        data["title"] = to_std(header.title);
        st._temp_profile_id = _create_import_profile_from_listing(data, parent, st._site_code);
    }
    // The draft's own specifics: none of them was taken from a profile.
    st._parent_specifics = parent;
    st._parent_specifics_taken = Record::object();
    st._parent_specifics_dirty = true;
    st._parent_specifics_from_import = !parent.empty();
    if (!cid.isEmpty()) {
        if (!parent.empty()) st._show_ml_specs.set(true);
        {
            // The temporary profile is there for what the seller does next;
            // selecting it must not rewrite the rows as they were saved.
            AtExit restore{[this, held = st._apply_profile_guard] { st._apply_profile_guard = held; }};
            st._apply_profile_guard = true;
            if (!st._temp_profile_id.isEmpty()) select_profile(load, st._temp_profile_id);
        }
        st.draft_category_id.set(cid);
        st.draft_category_display.set(header.category_display.isEmpty() ? cid : header.category_display);
    } else if (st._mode == u"listings" && !st._single_mode) {
        // Collections posts the rows in the category the window shows: a
        // draft without one shows (and posts) the profile's.
        w.profiles().show_profile_category(w.profiles()._get_selected_profile(*st._cfg.get()));
    } else {
        st.draft_category_id.set(QString());
        st.draft_category_display.set(tr8(kNoCategory));
    }

    let_window_paint();
    if (!alive) return;
    // What the table's refresh reads of every item is read here, in turns:
    // in Single items the category filter is synced first and every shown row
    // gets its defaults (the long part) just before it is read. Nothing the
    // seller does comes between (their input waits); the rows read are
    // sorted in a step of their own, and the refresh only puts them in place.
    const manager::ItemViews rows = st._draft_items.items();
    if (st._single_mode) {
        manager::CategoryFilterChoices choices;
        if (!for_each_in_turns(rows.size(), alive, [&](std::size_t i) {
                if (rows[i]) choices.add(*rows[i]);
            }))
            return;
        bucket._sync_single_item_category_filter(choices.choices());
    }
    BucketTable::ReadRows read = bucket.start_reading_rows();
    manager::CategoryFilterChoices filled_choices;
    {
        const std::shared_ptr<const Record> cfg = st._cfg.get();
        // A row without a condition shows the one it is posted with: in Single
        // items its own profile's (given with its defaults below), else the
        // profile's in force.
        if (!st._single_mode) w.cells().door().fill_posted_conditions(load, rows, *cfg);
        const bool done = for_each_in_turns(rows.size(), alive, [&](std::size_t i) {
            const ItemView& item = rows[i];
            if (!item) return;
            if (st._single_mode) {
                if (bucket._single_item_matches_filter(*item))
                    w.profiles()._ensure_single_item_defaults(load, item, *cfg, false);
                w.cells().door().fill_posted_conditions(load, {item}, *cfg);
                filled_choices.add(*item);
            }
            if (digest_again) digest_again->add(*item);
            bucket.read_row(item, read);
        });
        if (!done) return;
    }
    let_window_paint();
    if (!alive) return;
    // The filter offers the categories the rows have now (a filter that no
    // longer fits goes back to all categories, and the refresh reads the rows again).
    if (st._single_mode) bucket._sync_single_item_category_filter(filled_choices.choices());
    // A column set that cannot be built leaves the loaded items as they are.
    try {
        w.profiles()._rebuild_spec_columns();
    } catch (const std::exception&) {
    }
    bucket.order_read_rows(read);
    let_window_paint();
    if (!alive) return;
    bucket._draft_refresh_pending = false;
    bucket.take_read_rows(std::move(read));
    bucket._rebuild_draft_tree(st._single_mode);
    free_on_worker(std::move(replaced));
    w._set_loading(QString());
    close_csv_modal();
    let_window_paint();
    if (!alive) return;
    // As loaded, the draft is what the file holds, with the header the window made of it.
    mark_bucket_saved(digest_again ? digest_again->result() : ready.digest);

    // The category's aspects and the other categories' data load while the
    // seller reads the report (in Single items each category's, the rows got
    // their defaults without asking).
    if (!cid.isEmpty()) {
        w.category_data()._load_category_aspects(cid, 30, [this](bool) {
            w.profiles()._rebuild_spec_columns();
            w.bucket()._rebuild_draft_tree();
        });
    }
    QSet<QString> others;
    const std::shared_ptr<const Record> cfg = st._cfg.get();
    for (const ItemView& item : st._draft_items) {
        const QString item_cid = trimmed_text_at(*item, "category_id");
        if (item_cid.isEmpty() || (item_cid == cid && !st._single_mode) || others.contains(item_cid)) continue;
        others.insert(item_cid);
        try {
            w.category_data()._prefetch_single_item_category_data(item_cid, *cfg);
        } catch (const std::exception&) {
        }
    }

    QMessageBox::information(&w, title, imports::draft_load_report(loaded, fixes, csv, st._mode == u"varistack"));
}

}  // namespace qv::gui
