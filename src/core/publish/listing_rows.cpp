/*
 * Turns a copy of the bucket into listing rows and posts them as one draft batch.
 * run_publish_worker drives the pass: build_bucket_rows first refuses unusable values and
 * conditions it cannot check, then settles category, pictures and schedule time per titled item
 * and lets build_listing_row assemble the row, and post_built_batch sends the result. Addresses of
 * photos uploaded on the way gather in BuiltRows::hosted and reach the outcome even after a
 * failure. The category data named by needed_categories has to be loaded before the pass, because
 * conditions and specifics are decided from it.
 */
#include "publish/listing_rows.h"

#include <QFile>
#include <QSet>
#include <cmath>
#include <stdexcept>

#include "base/site_code.h"
#include "base/picture_file.h"
#include "base/url_cache.h"
#include "classic/batch_driver.h"
#include "classic/rows_builder.h"
#include "classic/uploader.h"
#include "classic/variation_row.h"
#include "imports/outside_input.h"
#include "manager/aspect_schema.h"
#include "manager/preview_model.h"
#include "manager/profile_engine.h"
#include "manager/profile_store.h"
#include "manager/row_category.h"
#include "profiles/listing_settings_rules.h"
#include "profiles/profiles.h"
#include "publish/picture_map.h"
#include "publish/staging.h"
#include "server/server_client.h"
#include "titlecodes/code_rules.h"
#include "titlecodes/description_tags.h"
#include "titlecodes/local_names.h"

namespace qv::publish {

namespace {

// Caps every list six_names makes, so the price, quantity and condition messages are cut at this
// length too.
constexpr int kListedWithoutCategory = 6;

QString name_for_lists(const Record& item) {
    QString name = logic::_norm_ws(text_at(item, "clean_title"));
    if (name.isEmpty()) name = trimmed_text_at(item, "key");
    return name.isEmpty() ? QStringLiteral("(untitled)") : name;
}

// "- a\n- b" of the first six names, and "\n..." when there were more.
QString six_names(const QStringList& names) {
    QStringList lines;
    for (int i = 0; i < names.size() && i < kListedWithoutCategory; ++i) lines << QStringLiteral("- ") + names[i];
    QString text = lines.join(u'\n');
    if (names.size() > kListedWithoutCategory) text += QStringLiteral("\n...");
    return text;
}

}  // namespace

// ---- texts --------------------------------------------------------------------------

QString building_draft_text(int position, int count) {
    // The position counts from 0: position 2 of 5 reads "Building draft 3/5...".
    return QStringLiteral("Building draft %1/%2...").arg(position + 1).arg(count);
}

QString failed_to_upload_images_text(const QString& error) { return QStringLiteral("Failed to upload images:\n") + error; }

QString failed_to_build_drafts_text(const QString& error) { return QStringLiteral("Failed to build drafts:\n") + error; }

QString could_not_open_web_editor_text(const QString& error) {
    return QStringLiteral("Could not open the web editor:\n") + error;
}

// ---- checks -------------------------------------------------------------------------

QString single_items_category_warning(const Record& items, const QString& site) {
    QStringList missing, wrong_site;
    if (items.is_array()) {
        for (const Record& item : items) {
            if (!item.is_object()) continue;
            if (trimmed_text_at(item, "category_id").isEmpty()) {
                missing << name_for_lists(item);
                continue;
            }
            const QString category_site = trimmed_text_at(item, "category_site");
            // The site is compared only for items without a profile_id, and a category stored
            // without a site is let through. Both sides go through site_key, so they are compared
            // in that form and not as written.
            if (trimmed_text_at(item, "profile_id").isEmpty() && !category_site.isEmpty() &&
                site_key(category_site) != site_key(site))
                wrong_site << name_for_lists(item);
        }
    }
    if (!missing.isEmpty()) {
        // Items without a category are reported first; the wrong-site list is shown only once none
        // are missing. Both values go into one arg call, so a "%1" inside an item's name stays
        // plain text instead of being filled in.
        return QStringLiteral("Cannot publish to eBay %1 yet.\n\nThese items have no category for this site:\n%2\n\n"
                              "Set a %1 category per row (or via linked profile) first.")
            .arg(site, six_names(missing));
    }
    if (!wrong_site.isEmpty()) {
        return QStringLiteral("Some categories are from a different site than eBay %1.\n\n"
                              "Please reselect categories for this site:\n%2")
            .arg(site, six_names(wrong_site));
    }
    return {};
}

namespace {

// A stored price or quantity as the seller reads it in the message.
QString shown_value(const Record& v) {
    // A stored text is taken out as it is, because dump would show it in JSON quotes.
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : qs(v.dump());
}

// A price the listing can carry: none (blank), or a number above 0.
bool sendable_price(const Record* v) {
    if (!v || is_blank(*v)) return true;
    if (!v->is_number() && !v->is_string()) return false;
    const std::optional<double> d = logic::_to_float(*v, 0.0);
    // Zero is refused as well as negatives, and the finite test keeps out infinity and NaN, which
    // a plain comparison with 0 would not do for infinity.
    return d && std::isfinite(*d) && *d > 0;
}

// "<name>: price -5, quantity -3" for a titled item that cannot be sent as it is, else "".
QString invalid_values_line(const Record& item) {
    // An untitled item gets no row from build_bucket_rows, so a bad price in it must not hold up
    // the others.
    if (!item.is_object() || item_title(item).isEmpty()) return {};
    const Record* qty = find(item, "qty");
    // A null qty gives way to quantity, just as in whole_quantity. The two must keep the same
    // order, or the value checked here would not be the value sent.
    if (!qty || qty->is_null()) qty = find(item, "quantity");
    const Record* price = find(item, "price");
    QStringList bad;
    // A missing value counts as sendable, so the pointer is dereferenced only when there is
    // something to show. An item with price -5 and quantity 3 gets a line that names the price
    // alone.
    if (!sendable_price(price)) bad << QStringLiteral("price %1").arg(shown_value(*price));
    if (!sendable_quantity(qty)) bad << QStringLiteral("quantity %1").arg(shown_value(*qty));
    return bad.isEmpty() ? QString() : name_for_lists(item) + QStringLiteral(": ") + bad.join(QStringLiteral(", "));
}

QString invalid_values_text(const QStringList& lines) {
    if (lines.isEmpty()) return {};
    return QStringLiteral("These items cannot be sent as they are:\n%1\n\nA price must be above 0 and a quantity a "
                          "whole number of 0 or more. Correct them in the bucket first.")
        .arg(six_names(lines));
}

}  // namespace

bool sendable_quantity(const Record* v) {
    if (!v || is_blank(*v)) return true;
    if (!v->is_number() && !v->is_string()) return false;
    const std::optional<long long> n = logic::_to_int(*v, 1);
    return n && *n >= 0;
}

QString invalid_values_warning(const Record& items) {
    QStringList lines;
    if (items.is_array())
        for (const Record& item : items)
            if (const QString line = invalid_values_line(item); !line.isEmpty()) lines << line;
    return invalid_values_text(lines);
}

QString collections_category_warning(const QString& profile_category, const QString& site) {
    if (!profile_category.trimmed().isEmpty()) return {};
    return QStringLiteral("No category set for eBay %1.\n\nGo to Profiles / Folder Settings and set a category for %1 "
                          "first.")
        .arg(site);
}

bool goes_on_after_pipeline(logic::PipelineOutcome outcome) {
    return outcome == logic::PipelineOutcome::Done || outcome == logic::PipelineOutcome::NoPictures;
}

// ---- settings ---------------------------------------------------------------------------

QString batch_currency(const Record& cfg, const QString& site) {
    QString c = trimmed_text_at(cfg, "currency");
    if (c.isEmpty()) c = logic::site_currency(site);
    if (c.isEmpty()) c = QStringLiteral("EUR");
    return c.toUpper();
}

Record row_profile(const Record& item, bool single_mode, const Record& cfg, const Record& publish_profile) {
    // Collections ignores the item's own profile_id, and Single items ignores publish_profile.
    // Whatever is missing comes back as an empty object, so the field lookups on a row's profile
    // simply find nothing.
    if (!single_mode) return publish_profile.is_object() ? publish_profile : Record::object();
    const QString pid = trimmed_text_at(item, "profile_id");
    if (pid.isEmpty()) return Record::object();
    // The profile list is read from the settings again on each call, so the cost grows with items
    // times profiles.
    return logic::find_record_by_id(logic::read_profile_records(cfg), pid).value_or(Record::object());
}

// ---- the worker's steps --------------------------------------------------------------------

QString row_category(const PublishItem& p, const QString& site, const QString& publish_category, bool shown_first) {
    if (shown_first) return manager::shown_category(p.item, {false, false, publish_category, {}}).id;
    // The item's own category is taken without looking at its category_site; that comparison
    // belongs to single_items_category_warning, which has to run earlier.
    const QString own = trimmed_text_at(p.item, "category_id");
    if (!own.isEmpty()) return own;
    if (const QString c = manager::profile_category_parts(p.profile, site).id; !c.isEmpty()) return c;
    return publish_category.trimmed();
}

QStringList needed_categories(const PublishInput& in) {
    QStringList out;
    for (const PublishItem& p : in.items) {
        if (item_title(p.item).isEmpty()) continue;
        // Uses the same arguments as the call in build_bucket_rows. If the two drift apart, the
        // pass would look up a category the snapshot was never asked to hold.
        const QString c = row_category(p, in.site, in.category, in.rows_take_shown_category);
        if (!c.isEmpty() && !out.contains(c)) out << c;
    }
    return out;
}

QStringList row_pictures(const Record& item, const HostedPictures& hosted, const PictureUploader& upload,
                         QStringList* skipped, HostedPictures* uploaded) {
    QStringList out;
    for (const manager::ItemPicture& picture : manager::item_pictures(item, _cache_root())) {
        // The limit counts addresses already accepted, so skipped entries and repeats do not use
        // up a place. It is tested before the entry is handled, so no photo beyond the limit is
        // uploaded for this item.
        if (out.size() >= MAX_PICTURES_PER_ITEM) break;
        const QString value = (picture.path.isEmpty() ? picture.url : picture.path).trimmed();
        if (value.isEmpty()) continue;
        QString address;
        if (imports::is_web_address(value)) {
            address = value;
        } else if (!picture.path.isEmpty()) {
            // A photo staged for the pipeline, or sent by an earlier press,
            // goes by the address it has; any other file goes up now, so a
            // listing picture downloaded after staging is not lost.
            const QString print = HostedPictures::fingerprint(value);
            // Addresses known before the pass are tried first, then those the pass added itself,
            // so a photo shared by two items is uploaded for the first and reused for the second.
            // A file that is gone has an empty fingerprint, matches neither store and falls
            // through to the file check below.
            address = hosted.find(print);
            if (address.isEmpty() && uploaded) address = uploaded->find(print);
            if (address.isEmpty()) {
                if (!utils::is_local_picture_file(value)) {
                    if (skipped && !skipped->contains(value)) *skipped << value;
                    continue;
                }
                // Without an uploader the photo is left out quietly and not listed in `skipped`,
                // since the file itself is usable.
                if (!upload) continue;
                // A throw from the uploader leaves this method at once; the addresses of photos
                // sent before it are already in `uploaded`.
                address = upload(value).trimmed();
                // The fingerprint was taken before the upload. If the file changes meanwhile, the
                // address is filed under the old state, and the next lookup misses and sends the
                // photo again. An empty address is not remembered.
                if (uploaded) uploaded->remember(print, address);
            }
        }
        // Repeats are recognised by address, so two different paths that lead to one hosted
        // picture appear once, at the first one's place.
        if (!address.isEmpty() && !out.contains(address)) out << address;
    }
    return out;
}

QString row_description(const Record& item, const Record& profile, const Record& listing_settings, const Record& cfg,
                        const QString& title, const QStringList& pictures) {
    QString text = trimmed_text_at(item, "description_override");
    if (text.isEmpty()) {
        const Record* enabled = find(profile, "description_enabled");
        // The switch governs the profile's text only; an item's override is used even when it is
        // off. With neither, the template is still filled, with an empty description.
        if (enabled && is_switch_on(*enabled)) text = trimmed_text_at(profile, "description_html");
    }
    QString tmpl = first_nonblank({trimmed_text_at(listing_settings, "description_html"),
                                   trimmed_text_at(cfg, "description_html")});
    if (tmpl.isEmpty()) tmpl = logic::builtin_description_template();
    // The description goes in before the title and pictures, so that tags written inside the
    // seller's text are there for the later steps to fill.
    QString html = utils::replace_description_tags(tmpl, text);
    html = utils::replace_title_tags(html, title);
    html = utils::replace_image_tags(html, pictures);
    // A picture tag may sit inside the seller's own description text.
    return utils::replace_title_tags(html, title);
}

Record row_specifics(const Record& item, const manager::PreparedAspects* aspects) {
    Record specifics = Record::object();
    if (const Record* raw = find(item, "specifics"); raw && raw->is_object()) {
        for (auto it = raw->begin(); it != raw->end(); ++it) {
            QString k = QString::fromStdString(it.key()).trimmed();
            if (k.isEmpty()) continue;
            // "Brand" becomes "C:Brand", while a key already starting with "c:" keeps its
            // spelling. Keys that end up equal, such as "Brand" and " Brand ", share one entry and
            // the later one in the loop wins.
            if (!k.startsWith(QStringLiteral("c:"), Qt::CaseInsensitive)) k.prepend(QStringLiteral("C:"));
            const QString v = to_text(*it).trimmed();
            if (v.isEmpty()) continue;
            specifics[k.toStdString()] = v.toStdString();
        }
    }
    // Without aspect data nothing can be judged unknown to the category, so the specifics go out
    // as collected.
    if (!aspects || aspects->empty()) return specifics;
    try {
        return aspects->normalize_cleaned(specifics, false);
    } catch (...) {
        // A failure while normalizing costs only the check: the collected specifics are sent
        // instead of stopping the whole pass.
        return specifics;
    }
}

namespace {

Record number_or_null(const Record* v) {
    // Blank becomes null and not 0, so "no price set" stays distinct from a number.
    if (!v || is_blank(*v)) return Record();
    const std::optional<double> d = logic::_to_float(*v, 0.0);
    return d ? Record(*d) : Record();
}

long long whole_quantity(const Record& item) {
    const Record* v = find(item, "qty");
    if (!v || v->is_null()) v = find(item, "quantity");
    // An item with neither field is offered once.
    if (!v) return 1;
    return logic::_to_int(*v, 1).value_or(1);
}

double vat_percent(const Record& listing_settings, const Record& cfg) {
    const Record* v = find(listing_settings, "vat_percent");
    // A blank here means 0 and does not reach the settings; only a filled value that is no finite
    // number does. With 19 in the settings, "" gives 0 and "abc" gives 19.
    if (!v || is_blank(*v)) return 0.0;
    if (auto d = to_number(*v); d && std::isfinite(*d)) return *d;
    const std::optional<double> fallback = number(cfg, "vat_percent");
    return fallback && std::isfinite(*fallback) ? *fallback : 0.0;
}

}  // namespace

ConditionChoice row_condition(const PublishItem& p, const PublishInput& in, const QString& category) {
    const Record& item = p.item;
    const std::vector<ConditionOption>* options =
        in.categories ? in.categories->conditions(in.site, category) : nullptr;
    // Null options together with a category mean "unknown". The profile's and settings' conditions
    // are not consulted in this branch, which is why unchecked_conditions_warning has to stop the
    // pass when a row depends on them.
    if (!options && !category.trimmed().isEmpty()) {
        // Options the server could not tell are no "none": the item's own condition goes as the bucket shows it.
        return {trimmed_text_at(item, "condition_id"), logic::clean_condition_label(text_at(item, "condition_label"))};
    }
    // The row's own condition first, then what a row without one takes (the same rule an incoming row is given).
    return resolve_condition(options,
                             QStringList{text_at(item, "condition_id")} + manager::posted_condition_ids(p.profile, in.cfg),
                             QStringList{text_at(item, "condition_label")} +
                                 manager::posted_condition_labels(p.profile, in.cfg));
}

QString unchecked_conditions_warning(const PublishInput& in) {
    QStringList categories;
    QHash<QString, QStringList> names;  // category -> items
    for (const PublishItem& p : in.items) {
        // Only the id counts as the item's own condition here; an item that carries just a label
        // is still examined.
        if (item_title(p.item).isEmpty() || !trimmed_text_at(p.item, "condition_id").isEmpty()) continue;
        const QString category = row_category(p, in.site, in.category, in.rows_take_shown_category);
        // A row without a category has no options to wait for, and a row whose options are loaded
        // is settled by row_condition.
        if (category.isEmpty() || (in.categories && in.categories->conditions(in.site, category))) continue;
        const bool given = !first_nonblank({trimmed_text_at(p.profile, "condition_code"),
                                            trimmed_text_at(p.profile, "condition_id"),
                                            trimmed_text_at(p.profile, "condition_label"),
                                            trimmed_text_at(in.cfg, "condition_code"),
                                            trimmed_text_at(in.cfg, "condition_description")})
                                .isEmpty();
        // When neither the profile nor the settings offer a condition, the unknown options could
        // not change what the row takes, so there is nothing to stop for.
        if (!given) continue;
        // The separate list keeps categories in the order they are first met, because a QHash
        // gives no dependable order.
        if (!names.contains(category)) categories << category;
        names[category] << name_for_lists(p.item);
    }
    QStringList parts;
    for (const QString& c : categories)
        parts << QStringLiteral("The condition options of eBay category %1 could not be loaded from the server, so the "
                                "condition these items take from their profile or the batch settings cannot be "
                                "checked:\n%2")
                     .arg(c, six_names(names.value(c)));
    if (parts.isEmpty()) return {};
    return parts.join(QStringLiteral("\n\n")) +
           QStringLiteral("\n\nTry again once the server answers, or choose the condition on these rows.");
}

Record build_listing_row(const PublishItem& p, const PublishInput& in, const QString& title, const QString& category,
                         const QStringList& pictures, const QString& schedule_time) {
    const Record& item = p.item;
    const Record& ls = p.listing_settings;
    const Record& cfg = in.cfg;

    // The nearest source wins: the item, then its listing settings, then the general settings.
    // Each level may store the value under another key, such as listing_format on the item.
    QString listing_type = first_nonblank({trimmed_text_at(item, "listing_format"), trimmed_text_at(ls, "listing_type"),
                                           trimmed_text_at(cfg, "listing_type")});
    if (listing_type.isEmpty()) listing_type = QStringLiteral("fixedprice");
    QString duration = first_nonblank({trimmed_text_at(item, "duration"), trimmed_text_at(ls, "duration"),
                                       trimmed_text_at(cfg, "auction_duration")});
    if (duration.isEmpty()) duration = QStringLiteral("GTC");

    const ConditionChoice condition = row_condition(p, in, category);

    const Record aspects =
        row_specifics(item, in.categories ? in.categories->prepared_aspects(in.site, category) : nullptr);
    // Built from the map after the category check, so the item_specifics fields and `aspects`
    // describe the same set.
    const logic::SpecificsFields spec = logic::specifics_fields(aspects);

    Record urls = Record::array();
    for (const QString& u : pictures) urls.push_back(u.toStdString());

    QString display = trimmed_text_at(item, "category_display");
    if (display.isEmpty()) display = category;
    QString store_category = trimmed_text_at(item, "store_category_id");
    if (store_category.isEmpty()) store_category = trimmed_text_at(ls, "store_category_id");

    Record row = Record::object();
    // Only the title field takes the escaped form; row_description is given the title unescaped.
    row["title"] = logic::_xml_escape_amp(title).toStdString();
    row["description_html"] = row_description(item, p.profile, ls, cfg, title, pictures).toStdString();
    row["format"] = logic::is_auction_type(listing_type) ? "Auction" : "Fixed price";
    row["duration"] = duration.toStdString();
    row["quantity"] = whole_quantity(item);
    row["vat_percent"] = vat_percent(ls, cfg);
    row["condition_id"] = condition.id.trimmed().toStdString();
    row["condition_description"] = condition.label.trimmed().toStdString();
    row["payment_profile"] = trimmed_text_at(ls, "payment_profile").toStdString();
    row["shipping_profile"] = trimmed_text_at(ls, "shipping_profile").toStdString();
    row["return_profile"] = trimmed_text_at(ls, "return_profile").toStdString();
    // The array and the "|" joined text below come from one list and must stay in step.
    row["picture_urls"] = urls;
    row["picture_urls_str"] = pictures.join(u'|').toStdString();
    row["analysis_id"] = trimmed_text_at(item, "analysis_id").toStdString();
    row["schedule_time"] = schedule_time.toStdString();
    row["timezone"] = in.timezone.toStdString();
    row["aspects"] = aspects;
    row["site_code"] = in.site.toStdString();
    row["item_specifics"] = spec.item_specifics;
    row["item_specifics_pairs"] = spec.pairs;
    // This is the category the caller settled on, which may come from the profile or the window.
    // The condition and specifics above were worked out for it, so the item's own category_id must
    // not be put here instead.
    row["category_id"] = category.toStdString();
    row["category_display"] = display.toStdString();
    row["store_category_id"] = store_category.toStdString();
    row["location"] = trimmed_text_at(ls, "location").toStdString();
    row["postal_code"] = trimmed_text_at(ls, "postal_code").toStdString();
    row["price"] = number_or_null(find(item, "price"));
    row["buy_it_now_price"] = Record();
    row["row_schema_version"] = 2;
    const QString item_id = trimmed_text_at(item, "item_id");
    const Record* marked = find(item, "_revise_marked");
    // Both the id and the mark are needed. An item that has an item_id but is not marked gets a
    // row with neither field.
    if (!item_id.isEmpty() && marked && is_switch_on(*marked)) {
        row["item_id"] = item_id.toStdString();
        row["revise"] = true;
    }
    return row;
}

void build_bucket_rows(const PublishInput& in, const PictureUploader& upload, BuiltRows& out,
                       const PassProgress& progress) {
    {
        // Every item is examined before the first upload, because uploaded pictures count against
        // the seller's allowance even if the batch is then refused. Collecting all lines lets one
        // message cover several items.
        QStringList refused;
        for (const PublishItem& p : in.items)
            if (const QString line = invalid_values_line(p.item); !line.isEmpty()) refused << line;
        if (!refused.isEmpty()) throw std::runtime_error(invalid_values_text(refused).toStdString());
    }
    // Past this point a row with unknown options either has its own condition id or has no default
    // condition that would be lost.
    if (const QString unchecked = unchecked_conditions_warning(in); !unchecked.isEmpty())
        throw std::runtime_error(unchecked.toStdString());
    const int count = int(in.items.size());
    const std::optional<QDateTime> start = _parse_schedule_start(in.schedule.start);
    for (int i = 0; i < count; ++i) {
        const PublishItem& p = in.items[size_t(i)];
        const QString title = item_title(p.item);
        // Skipped before progress is reported, while `i` still moves on. With three items and the
        // second untitled, progress gets positions 0 and 2 of 3, and the third item takes schedule
        // position 2.
        if (title.isEmpty()) continue;
        if (progress) progress(i, count);
        const QString category = row_category(p, in.site, in.category, in.rows_take_shown_category);
        // Skipped entries and new addresses are written straight into `out`, so they survive if a
        // later item throws.
        const QStringList pictures = row_pictures(p.item, in.hosted, upload, &out.skipped, &out.hosted);
        out.rows.push_back(
            build_listing_row(p, in, title, category, pictures, row_schedule_time(start, in.schedule.interval, i)));
    }
    // Reached with an empty bucket or with untitled items only; no picture has been sent in either
    // case.
    if (out.rows.empty()) throw std::runtime_error(NO_VALID_ROWS);
}

BuiltRows build_bucket_rows(const PublishInput& in, const PictureUploader& upload, const PassProgress& progress) {
    // If the pass throws, this local result is lost along with the addresses in it. A caller that
    // needs them after a failure has to use the overload that fills its own BuiltRows.
    BuiltRows out;
    build_bucket_rows(in, upload, out, progress);
    return out;
}

PictureUploader server_picture_uploader(const api::ServerConfig& scfg, const QString& site) {
    // One connection for every picture of the pass.
    auto conn = std::make_shared<api::HttpClient>();
    const Record site_value(site.toStdString());
    // The configuration is captured by copy and the connection by shared pointer, so the uploader
    // does not depend on the caller's `scfg` staying alive, and copies of it use the same
    // connection.
    return [scfg, conn, site_value](const QString& path) {
        const Record answer =
            api::upload_image_via_server_fast(scfg, *conn, {}, QFile::encodeName(path).toStdString(), site_value);
        return logic::_extract_url_from_eps_response(answer);
    };
}

PublishOutcome run_publish_worker(const PublishInput& in, const api::ServerConfig& scfg, const PassProgress& progress,
                                  PictureUploader upload) {
    PublishOutcome out;
    BuiltRows built;
    try {
        // Made inside the try, so a failure while setting up the uploader also ends as an error
        // text and not as an exception.
        if (!upload) upload = server_picture_uploader(scfg, in.site);
        build_bucket_rows(in, upload, built, progress);
    } catch (...) {
        out.error = logic::upload_error_from(std::current_exception()).text;
        // Pictures that went up before the failure stay known to the window.
        out.hosted = std::move(built.hosted);
        // The batch is still null here, so upload_failed() is false and there is nothing to post
        // again; the rows have to be built anew.
        return out;
    }
    out.skipped = built.skipped;
    // Counted before the rows are moved into the batch below, which empties the source.
    out.rows = int(built.rows.size());
    out.hosted = std::move(built.hosted);
    // Once the batch is an object, a failure counts as a failed draft upload, and the same batch
    // can be posted again.
    out.batch = Record::object();
    out.batch["site"] = in.site.toStdString();
    out.batch["currency"] = in.currency.toStdString();
    out.batch["rows"] = std::move(built.rows);
    return post_built_batch(std::move(out), scfg);
}

PublishOutcome post_built_batch(PublishOutcome previous, const api::ServerConfig& scfg) {
    PublishOutcome out = std::move(previous);
    // Clears the result of the earlier attempt, so an old error does not stand beside a success.
    // The row count, skipped entries and hosted addresses are carried over unchanged.
    out.ok = false;
    out.error.clear();
    try {
        // The batch stays in the outcome after posting, so a further failure can be retried from
        // the returned value.
        out.answer = api::upload_web_draft(scfg, out.batch);
        out.ok = true;
    } catch (...) {
        out.error = logic::upload_error_from(std::current_exception()).text;
    }
    return out;
}

}  // namespace qv::publish
