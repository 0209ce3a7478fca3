/*
 * Turns draft items into one listing row, a parent with its variations, and sends local pictures
 * to the server on the way. The builder reads and checks the items first and uploads afterwards,
 * so an unreadable price or a list without variations ends the build before a picture goes out.
 * upload_pictures starts strict_worker on a pool, then waits on the builder's thread and turns
 * queue messages into sink calls. The two threads share a StrictRun with the message queue, the
 * stop flag, a locked map from path to address and a quota flag. The addresses that come back fill
 * the picture lists of the variations, the parent and the description. Failures of input or upload
 * leave as MultilistingError.
 */
#include "classic/variation_row.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "base/async.h"
#include "base/site_code.h"
#include "base/picture_file.h"
#include "base/price.h"
#include "base/url_cache.h"
#include "classic/uploader.h"
#include "titlecodes/code_rules.h"
#include "titlecodes/description_tags.h"

namespace qv::logic {

namespace {

// Seller-facing texts that end up in a MultilistingError. %1 and %2 are filled with QString::arg,
// so a reworded text must keep its placeholders.
const char* const kNeedAttr = "var_attr1_name is required for a multilisting";
const char* const kNoItems = "No usable items provided";
const char* const kPhotosOnly =
    "No variation items \u2014 all items were marked as 'photos only'. At least one item must be a buyable variation.";
const char* const kCancelled = "Upload cancelled";
const char* const kIncomplete = "Upload incomplete: %1 image(s) failed";
const char* const kNoUrl = "No URL returned for %1";
const char* const kNotAPicture = "%1 is not a picture";
const char* const kUploadFailed = "Upload failed";
const char* const kBadPrice = "The price \"%1\" of %2 cannot be read.";
const char* const kBadQuantity = "The quantity \"%1\" of %2 cannot be read.";

// Upper limit for the parent's picture list. Repeated addresses are dropped before they count
// towards it, and variation picture lists are not cut.
constexpr int kMaxParentPictures = 24;

// A number as the seller typed it, read as a price ("12,50", "1.234,56",
// "1,234.50", "€ 9.95"); digits of any script count as the digits they stand for.
std::optional<double> read_decimal_text(QString text) {
    // Works on the by-value copy, so the caller keeps the typed text. Arabic-Indic "١٢" becomes
    // "12". isDigit is tested as well because digitValue also gives 2 for the superscript "²",
    // which is not a decimal digit and stays as it is.
    for (QChar& c : text) {
        const int v = c.digitValue();
        if (v >= 0 && c.isDigit()) c = QChar(u'0' + v);
    }
    return read_price(text);
}

// Missing, null and "" count as nothing. A string of spaces does not; _to_float tests for that
// separately after trimming.
bool is_nothing(const Record* v) {
    return !v || v->is_null() || (v->is_string() && v->get<std::string>().empty());
}

// Objects and arrays read as an absent field, so first_of moves on to its next key. Numbers and
// booleans are turned into text. An empty key gives empty text without a lookup.
QString text_at(const Record& r, const QString& key) {
    if (key.isEmpty()) return {};
    const Record* v = find(r, key.toStdString().c_str());
    if (!v || v->is_null() || v->is_object() || v->is_array()) return {};
    return to_text(*v).trimmed();
}

// The first non-blank of several fields, the last one named at run time.
QString first_of(const Record& r, std::initializer_list<QString> keys) {
    for (const QString& k : keys) {
        const QString t = text_at(r, k);
        if (!t.isEmpty()) return t;
    }
    return {};
}

void append_unique(QStringList& list, const QString& value) {
    if (!list.contains(value)) list << value;
}

// One draft item after reading. Pictures are split by origin: uploads still need an address from
// the server or from the hosted map, while addresses go into the row as they stand.
struct VariationEntry {
    QString sku;
    QString title;
    long long qty = 1;
    double price = 0.0;
    QString a1;
    QString a2;
    QStringList uploads;    // local paths
    QStringList addresses;  // hosted addresses
    bool parent_only = false;
};

// The pictures of one entry that still have to go out. The sku serves as the label the sink shows
// for them.
struct Group {
    QString sku;
    QStringList paths;
};

// What the strict worker and the builder share; the builder may stop
// waiting, so the worker holds its own reference.
struct StrictRun {
    // The mutex guards the addresses map. The stop flag and quota are atomic and are read without
    // it.
    UploadRun run;
    std::mutex mutex;
    std::map<QString, QString> addresses;  // path -> hosted address
    std::atomic<bool> quota{false};        // the failure was a quota refusal
};

// Sends the pictures one after another and reports through the queue. It ends with exactly one
// closing message, an error or all_done, and the builder's loop relies on that to stop waiting.
// After a stop request it also ends with all_done, so the builder has to look at the stop flag
// itself.
void strict_worker(const QString& site_code, const std::vector<Group>& groups, StrictRun& shared) {
    UploadQueue& q = shared.run.queue;
    std::atomic<bool>& stop = shared.run.stop;
    try {
        const api::ServerConfig cfg = api::ServerConfig::from_config();
        // The account's own site decides where the pictures are hosted.
        // Read directly rather than through detect_account_site, which keeps
        // only object answers: the server may answer with the bare site text.
        const Record account = api::_get(cfg, "/account/site").json();
        // A plain string answer is taken whole; otherwise the first filled field of the three
        // counts. When both give nothing, the caller's site_code steps in, and site_or_nl has the
        // last word on the result.
        QString site = account.is_string() ? to_text(account).trimmed()
                                           : first_text(account, {"site_code", "site", "site_label"});
        site = site_or_nl(site.isEmpty() ? site_code : site);
        const Record site_value(site.toStdString());
        api::HttpClient conn;
        // Runs across all groups and drives the overall bar, whereas hosted_in_item starts again
        // with each group and drives the current bar. With groups of 2 and 3 pictures, the fourth
        // upload reports 4 overall and 2 in its item.
        int ended = 0;
        for (const Group& g : groups) {
            if (stop.load()) break;
            q.push(UploadMessage::start_item(g.sku, int(g.paths.size())));
            int hosted_in_item = 0;
            for (const QString& path : g.paths) {
                // The flag is read between pictures, so an upload already under way is finished
                // and its address is kept even when the seller cancels meanwhile.
                if (stop.load()) break;
                // A file that is not a picture never goes out, whatever its name.
                if (!utils::reads_as_picture(path)) {
                    q.push(UploadMessage::error(QString::fromUtf8(kNotAPicture).arg(QFileInfo(path).fileName())));
                    return;
                }
                const Record res = api::upload_image_via_server_fast(cfg, conn, {}, QFile::encodeName(path).toStdString(),
                                                                      site_value);
                QString url = first_text(res, {"image_url"});
                // Without a usable image_url, the first entry of all_urls is taken. If that is
                // missing or blank too, the upload counts as failed although the call itself
                // returned.
                if (url.isEmpty()) {
                    const Record* all = find(res, "all_urls");
                    if (all && all->is_array() && !all->empty()) url = to_text((*all)[0]).trimmed();
                }
                if (url.isEmpty()) {
                    q.push(UploadMessage::error(QString::fromUtf8(kNoUrl).arg(QFileInfo(path).fileName())));
                    return;
                }
                {
                    // The address is stored before its progress message is queued, so a reader of
                    // that message can already find it in the map. The lock is not held while the
                    // message is pushed.
                    std::lock_guard<std::mutex> lock(shared.mutex);
                    shared.addresses[path] = url;
                }
                UploadMessage m = UploadMessage::progress(++ended, path);
                m.url = url;
                // Counted here: by the time the window reads the message the
                // worker may be a picture further.
                m.index = ++hosted_in_item;
                q.push(std::move(m));
            }
        }
        q.push(UploadMessage::all_done());
    } catch (...) {
        // Rethrown just to learn the type. Both inner handlers swallow it again, and
        // current_exception below then refers to the outer exception once more.
        try {
            throw;
        } catch (const api::RateLimitError&) {
            // Set before the error message is pushed, because the builder reads the flag as soon
            // as it takes that message.
            shared.quota.store(true);
        } catch (...) {
        }
        const UploadError err = upload_error_from(std::current_exception());
        q.push(UploadMessage::error(err.text, err.auth));
    }
}

// Uploads every path of `groups`; returns path -> address. Throws the
// seller's text on a cancel, an error or a missing address. `on_hosted` hears
// of every picture that went up, also before such a failure.
std::map<QString, QString> upload_pictures(const QString& site_code, const std::vector<Group>& groups,
                                           VariationProgressSink* sink,
                                           const std::function<void(const QString&, const QString&)>& on_hosted) {
    int total = 0;
    for (const Group& g : groups) total += int(g.paths.size());
    // Held by the worker, by the cancel callback and by this function, so a late click on cancel
    // or a worker that is still running touches live memory whichever of them ends last.
    auto shared = std::make_shared<StrictRun>();
    if (sink) sink->open(total, [shared] { shared->run.stop.store(true); });
    // site_code and groups are captured by copy, since the task may outlive this call.
    // mark_finished comes after strict_worker has returned, when no further message can follow.
    start_on(long_work_pool(), [shared, site_code, groups] {
        strict_worker(site_code, groups, *shared);
        shared->run.mark_finished();
    });

    // The addresses are read once the worker is done with them: after its
    // last message, or once it was told to stop and has finished.
    const auto report = [&shared, &on_hosted] {
        if (!on_hosted) return;
        std::map<QString, QString> got;
        {
            // Copies the map under the lock and calls on_hosted after releasing it, so a slow
            // callback, or one that throws, does not hold the mutex.
            std::lock_guard<std::mutex> lock(shared->mutex);
            got = shared->addresses;
        }
        for (const auto& [path, address] : got) on_hosted(path, address);
    };
    for (;;) {
        std::optional<UploadMessage> m = shared->run.queue.wait_pop(std::chrono::milliseconds(50));
        if (!m) {
            if (sink) sink->idle();
            // Leaves after a stop once the worker has finished and the queue is drained. A
            // finished worker alone is not enough, as its last message may still be waiting and
            // decides between success and failure.
            if (shared->run.finished() && shared->run.stop.load() && shared->run.queue.empty()) break;
            continue;
        }
        if (m->kind == "start_item") {
            if (sink) sink->start_item(QStringLiteral("Uploading %1 (%2 images)").arg(m->name, QString::number(m->count)),
                                       std::max(1, m->count));
        } else if (m->kind == "progress") {
            // Cut to a whole percent, so 2 of 3 pictures show as 66% and 100% appears with the
            // last one.
            const int percent = total > 0 ? int(double(m->count) / double(total) * 100.0) : 0;
            if (sink) sink->progress(m->count, QStringLiteral("%1%").arg(percent), m->index);
        } else if (m->kind == "error") {
            shared->run.stop.store(true);
            if (sink) sink->close();
            const UploadError err{m->text, m->auth};
            report();
            // The auth check stands first in the condition so that the lost sign-in is recorded
            // even when there is no sink to tell.
            if (_mark_disconnected_if_auth_error(err) && sink) sink->signed_out();
            throw MultilistingError(m->text.isEmpty() ? QString::fromUtf8(kUploadFailed) : m->text,
                                    shared->quota.load());
        } else if (m->kind == "all_done") {
            break;
        }
    }
    // Closed here also after a cancel: the window may still be on its way out.
    if (sink) sink->close();
    // Runs before the cancel and completeness checks throw, so pictures that did go up are still
    // made known to the caller and can be passed back in hosted_pictures on the next try.
    report();
    // A stop request wins over a complete upload: if the seller cancels during the last picture,
    // the build still ends as cancelled.
    if (shared->run.stop.load()) throw MultilistingError(QString::fromUtf8(kCancelled));
    std::lock_guard<std::mutex> lock(shared->mutex);
    // Counts by use, so a path listed in two groups without an address adds 2.
    int missing = 0;
    for (const Group& g : groups)
        for (const QString& p : g.paths)
            if (!shared->addresses.count(p)) ++missing;
    if (missing > 0) throw MultilistingError(QString::fromUtf8(kIncomplete).arg(missing));
    return shared->addresses;
}

}  // namespace

// ---- pieces -----------------------------------------------------------------

std::optional<double> _to_float(const Record& v, double def) {
    // Nothing-like values and blank strings give `def`. NaN, infinity, arrays and objects give
    // nullopt, which the builder reports as unreadable; true and false read as 1 and 0.
    if (is_nothing(&v)) return def;
    if (v.is_number()) {
        const double d = v.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (!v.is_string()) return std::nullopt;
    const QString t = QString::fromStdString(v.get<std::string>());
    if (t.trimmed().isEmpty()) return def;
    return read_decimal_text(t);
}

std::optional<long long> _to_int(const Record& v, long long def) {
    // Integers skip the detour through double, which cannot hold every whole number above 2^53
    // exactly.
    if (v.is_number_integer()) return whole_part(v);
    const std::optional<double> d = _to_float(v, double(def));
    if (!d) return std::nullopt;
    // Kept below the long long limit of about 9.22e18, since casting a larger double is undefined
    // behaviour. For values in range, 12.9 gives 12 and -1.7 gives -1.
    if (std::fabs(*d) > 9.0e18) return std::nullopt;
    return static_cast<long long>(std::trunc(*d));
}

bool _is_url(const Record& v) {
    if (!v.is_string()) return false;
    const QString t = QString::fromStdString(v.get<std::string>()).trimmed().toLower();
    return t.startsWith(QStringLiteral("http://")) || t.startsWith(QStringLiteral("https://"));
}

// Base 26 without a zero digit, hence the --k before each division. For n = 26, k starts at 27: 26
// % 26 gives A and leaves 1, then 0 gives A again, so "AA". Negative n counts as 0, and the long
// long keeps n + 1 from overflowing.
QString _suffix_letters(int n) {
    if (n < 0) n = 0;
    QString out;
    long long k = static_cast<long long>(n) + 1;
    while (k > 0) {
        --k;
        out.prepend(QChar(u'A' + int(k % 26)));
        k /= 26;
    }
    return out;
}

// ---- the builder ------------------------------------------------------------

Record build_multilisting_row_from_items(const api::ServerConfig& sc, const QString& site_code, const QString& currency,
                                         const QString& title, const QString& category_id, const Record& draft_items,
                                         const QString& var_attr1_name, const QString& var_attr2_name,
                                         const QString& variation_picture_name, const MultilistingOptions& options,
                                         VariationProgressSink* progress) {
    (void)sc;
    // 1. Attributes.
    const QString attr1 = var_attr1_name.trimmed();
    if (attr1.isEmpty()) throw MultilistingError(QString::fromUtf8(kNeedAttr));
    QString attr2 = var_attr2_name.trimmed();
    // Specifics are keyed by attribute name, so equal names would overwrite each other. "Color"
    // and "color" become "Color" and "Color 2", and the new name is also the field looked up in
    // the items below.
    if (!attr2.isEmpty() && attr2.compare(attr1, Qt::CaseInsensitive) == 0) attr2 = attr1 + QStringLiteral(" 2");
    const bool two = !attr2.isEmpty();
    const QString picture_attr = variation_picture_name.trimmed().isEmpty() ? attr1 : variation_picture_name.trimmed();

    // 2. Entries.
    std::vector<VariationEntry> entries;
    // Anything but an array leaves the entries empty and ends in kNoItems. Array elements that are
    // not objects are skipped.
    if (draft_items.is_array()) {
        for (const Record& item : draft_items) {
            if (!item.is_object()) continue;
            VariationEntry e;
            e.sku = first_text(item, {"key", "sku"});
            // Numbered by accepted entries, not by position in the array: an object that follows a
            // skipped element at the front still gets VAR-1.
            if (e.sku.isEmpty()) e.sku = QStringLiteral("VAR-%1").arg(entries.size() + 1);
            e.title = first_text(item, {"title", "clean_title", "name"});
            // A "qty" field that is present wins even when null, so {"qty": null, "quantity": 5}
            // gives the default 1. "price" and "start_price" follow the same rule, with 0 as
            // default.
            const Record qty = item.contains("qty") ? item["qty"] : item.value("quantity", Record());
            const std::optional<long long> q = _to_int(qty, 1);
            // The two-argument form of arg fills both places in one pass, so a "%2" inside the
            // seller's own text is not taken for a placeholder.
            if (!q) throw MultilistingError(QString::fromUtf8(kBadQuantity).arg(to_text(qty), e.sku));
            e.qty = *q;
            const Record price = item.contains("price") ? item["price"] : item.value("start_price", Record());
            const std::optional<double> p = _to_float(price, 0.0);
            if (!p) throw MultilistingError(QString::fromUtf8(kBadPrice).arg(to_text(price), e.sku));
            e.price = *p;
            e.a1 = first_of(item, {QStringLiteral("_imported_a1_value"), QStringLiteral("a1"), attr1});
            if (two) e.a2 = first_of(item, {QStringLiteral("_imported_a2_value"), QStringLiteral("a2"), attr2});
            // Falls back to the title, then to the sku, so that a variation has a value for the
            // first attribute. The second attribute has no such fallback and may stay empty.
            if (e.a1.isEmpty()) e.a1 = e.title.isEmpty() ? e.sku : e.title;
            e.parent_only = item.contains("parent_only") && is_switch_on(item["parent_only"]);

            QStringList known;  // images_url, in order
            // Maps the lower-cased cache file name of an address to the address, so a local path
            // in "images" can be recognised as the copy of a hosted picture. If two addresses
            // share a name, the later one stays.
            QHash<QString, QString> by_cache_name;
            if (const Record* urls = find(item, "images_url"); urls && urls->is_array()) {
                for (const Record& u : *urls) {
                    const QString addr = to_text(u).trimmed();
                    if (addr.isEmpty()) continue;
                    known << addr;
                    by_cache_name.insert(_url_cache_basename(addr).toLower(), addr);
                }
            }
            QSet<QString> covered;
            if (const Record* images = find(item, "images"); images && images->is_array()) {
                for (const Record& img : *images) {
                    const QString value = to_text(img).trimmed();
                    if (value.isEmpty()) continue;
                    if (_is_url(img)) {
                        e.addresses << value;
                        continue;
                    }
                    e.uploads << value;
                    // A local copy of a known address is uploaded again; the
                    // known address is then not used for it.
                    auto hit = by_cache_name.constFind(QFileInfo(value).fileName().toLower());
                    // Marks the address as replaced by its local copy. Without this the variation
                    // would show the same picture twice, once under the new address and once under
                    // the old one.
                    if (hit != by_cache_name.constEnd()) covered.insert(*hit);
                }
            }
            for (const QString& addr : known)
                if (!covered.contains(addr) && !e.addresses.contains(addr)) e.addresses << addr;
            entries.push_back(std::move(e));
        }
    }
    if (entries.empty()) throw MultilistingError(QString::fromUtf8(kNoItems));
    // Known before any picture goes out: a listing of photos only cannot be
    // built, so it must not use up the seller's picture quota.
    if (std::all_of(entries.begin(), entries.end(), [](const VariationEntry& e) { return e.parent_only; }))
        throw MultilistingError(QString::fromUtf8(kPhotosOnly));

    // 3. Duplicate combinations: Red, Red B, Red C ...
    QHash<QString, int> seen;
    // The key is built before the suffix is added, so repeats count against the typed values:
    // three entries of "Red" see 0, 1 and 2 repeats and become "Red", "Red B" and "Red C". Case
    // and outer spaces do not matter, and an entry keeps its own spelling, as in "red B".
    for (VariationEntry& e : entries) {
        QString combo = e.a1.trimmed().toLower();
        // The control character keeps the two values apart; without it "a" with "bc" and "ab" with
        // "c" would look like the same combination.
        if (two) combo += QChar(0x1f) + e.a2.trimmed().toLower();
        const int repeats = seen.value(combo, 0);
        seen[combo] = repeats + 1;
        if (repeats > 0) e.a1 += QChar(u' ') + _suffix_letters(repeats);
    }

    // 4. Upload, except the pictures already on the server.
    std::map<QString, QString> hosted;
    // A blank address is treated as not hosted, so that picture is uploaded again. Keys must match
    // the trimmed path as the item names it.
    for (auto it = options.hosted_pictures.cbegin(); it != options.hosted_pictures.cend(); ++it)
        if (!it.value().trimmed().isEmpty()) hosted[it.key()] = it.value().trimmed();
    std::vector<Group> groups;
    for (const VariationEntry& e : entries) {
        QStringList to_send;
        for (const QString& p : e.uploads)
            if (!hosted.count(p)) to_send << p;
        // Entries with nothing to send form no group and so do not appear in the progress.
        if (!to_send.isEmpty()) groups.push_back({e.sku, to_send});
    }
    // merge keeps entries that are already there. Nothing is lost by that, because paths with a
    // known address were filtered out of the groups above.
    if (!groups.empty()) hosted.merge(upload_pictures(site_code, groups, progress, options.on_hosted));

    // 5. Variations.
    Record variations = Record::array();
    QStringList parent_only_pictures, main_pictures, variant_lines;
    bool have_main = false;
    for (const VariationEntry& e : entries) {
        // Uploaded pictures come first and ready addresses after them, whatever their order in the
        // item. Repeats are dropped, and the first position stays.
        QStringList pictures;
        for (const QString& p : e.uploads) {
            auto it = hosted.find(p);
            if (it != hosted.end()) append_unique(pictures, it->second);
        }
        for (const QString& a : e.addresses) append_unique(pictures, a);
        // A photos-only entry gives its pictures to the parent and yields neither a variation nor
        // a line in the description.
        if (e.parent_only) {
            parent_only_pictures += pictures;
            continue;
        }
        Record specifics = Record::object();
        specifics[attr1.toStdString()] = e.a1.toStdString();
        // A blank second value is left out of the specifics instead of being written as an empty
        // string.
        if (two && !e.a2.trimmed().isEmpty()) specifics[attr2.toStdString()] = e.a2.toStdString();
        Record urls = Record::array();
        for (const QString& p : pictures) urls.push_back(p.toStdString());
        Record v = Record::object();
        v["sku"] = e.sku.toStdString();
        // Quantity and price are each written under two names with equal values, so a change to
        // one has to be made to its twin.
        v["quantity"] = e.qty;
        v["start_price"] = e.price;
        v["qty"] = e.qty;
        v["price"] = e.price;
        v["specifics"] = specifics;
        v["picture_urls"] = urls;
        v["title"] = e.title.toStdString();
        variations.push_back(std::move(v));
        // Remembers the pictures of the first variation that has some. They serve the parent when
        // the photos-only entries supplied none.
        if (!have_main && !pictures.isEmpty()) {
            main_pictures = pictures;
            have_main = true;
        }
        QString line = (two && !e.a2.trimmed().isEmpty()) ? e.a1 + QStringLiteral(" / ") + e.a2 : e.a1;
        line = line.trimmed();
        variant_lines << (line.isEmpty() ? e.sku : line);
    }
    if (variations.empty()) throw MultilistingError(QString::fromUtf8(kPhotosOnly));

    // 6. Parent pictures.
    QStringList parent;
    // Pictures of photos-only entries replace the variation's pictures altogether; the two lists
    // are not mixed.
    for (const QString& p : parent_only_pictures.isEmpty() ? main_pictures : parent_only_pictures) {
        if (p.isEmpty() || parent.contains(p)) continue;
        parent << p;
        if (parent.size() == kMaxParentPictures) break;
    }

    // 8. Description.
    QString description;
    if (!options.description_override.trimmed().isEmpty()) {
        // The override is HTML and goes in unescaped, while the title is escaped before it is put
        // in place. Image tags draw on the parent list, so that list has to be complete by now.
        description = utils::replace_title_tags(options.description_override.trimmed(), utils::html_escape(title));
        description = utils::replace_image_tags(description, parent);
    } else {
        description = QStringLiteral("<h1 style='color:#0F6D80;margin:0 0 12px 0;'>") + utils::html_escape(title) +
                      QStringLiteral("</h1>");
        if (!variant_lines.isEmpty()) {
            description += QStringLiteral("<h2 style='color:#0F6D80;margin:16px 0 8px 0;'>Variants</h2>");
            description += QStringLiteral("<ul style='margin:8px 0 0 18px;'>");
            for (const QString& line : variant_lines)
                description += QStringLiteral("<li>") + utils::html_escape(line) + QStringLiteral("</li>");
            description += QStringLiteral("</ul>");
        }
        if (!parent.isEmpty()) {
            description += QStringLiteral("<h2 style='color:#0F6D80;margin:16px 0 8px 0;'>Pictures</h2>");
            description += QStringLiteral("<div style='margin-top:8px;'>");
            for (const QString& url : parent)
                description += QStringLiteral("<img src='") + utils::html_escape(url) +
                               QStringLiteral("' style='max-width:100%;height:auto;margin:0 0 8px 0;'/>");
            description += QStringLiteral("</div>");
        }
    }

    // 9. Item specifics.
    Record specifics = Record::object();
    if (options.item_specifics.is_object()) {
        // "Brand" is stored as "C:Brand", while a name that already begins with "c:" in either
        // case stays as written. Blank names and values are skipped. If two names lead to the same
        // key, the one met later wins.
        for (auto it = options.item_specifics.begin(); it != options.item_specifics.end(); ++it) {
            QString name = QString::fromStdString(it.key()).trimmed();
            if (name.isEmpty() || is_blank(it.value())) continue;
            if (!name.startsWith(QStringLiteral("c:"), Qt::CaseInsensitive)) name.prepend(QStringLiteral("C:"));
            specifics[name.toStdString()] = to_std_text(it.value());
        }
    }
    std::vector<std::string> keys;
    for (auto it = specifics.begin(); it != specifics.end(); ++it) keys.push_back(it.key());
    // Gives the pairs an alphabetical order regardless of case, independent of how the record
    // orders its own keys.
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return less_ignoring_case(QString::fromStdString(a), QString::fromStdString(b));
    });
    Record pairs = Record::array();
    for (const std::string& k : keys) {
        // mid(2) takes the prefix off again, so "C:Brand" is listed as "Brand". This relies on the
        // loop above having given every key a two-character prefix.
        pairs.push_back({{"name", QString::fromStdString(k).mid(2).toStdString()}, {"value", specifics[k]}});
    }

    // 10. The row.
    Record pictures = Record::array();
    for (const QString& p : parent) pictures.push_back(p.toStdString());
    // The first attribute leads. The second is listed whenever it was named, even if the entries
    // left its value blank.
    Record names = Record::array({attr1.toStdString()});
    if (two) names.push_back(attr2.toStdString());
    Record row = Record::object();
    row["sku"] = QStringLiteral("ML-%1").arg(QDateTime::currentSecsSinceEpoch()).toStdString();
    row["title"] = title.toStdString();
    row["format"] = "Fixed price";
    // Empty on the parent because price and quantity belong to the variations.
    row["price"] = "";
    row["quantity"] = "";
    row["category_id"] = category_id.toStdString();
    row["picture_urls"] = pictures;
    row["currency"] = currency.toStdString();
    row["site_code"] = site_code.toStdString();
    row["description_html"] = description.toStdString();
    row["shipping_profile"] = options.default_shipping_profile.toStdString();
    row["return_profile"] = options.default_return_profile.toStdString();
    row["payment_profile"] = options.default_payment_profile.toStdString();
    row["location"] = options.default_location.toStdString();
    row["condition_id"] = options.condition_id.trimmed().toStdString();
    row["condition_description"] = options.condition_description.trimmed().toStdString();
    row["schedule_time"] = options.schedule_time.trimmed().toStdString();
    // NaN and infinity become 0, as JSON has no number for them.
    row["vat_percent"] = std::isfinite(options.vat_percent) ? options.vat_percent : 0.0;
    row["private_listing"] = false;
    row["best_offer_enabled"] = false;
    row["store_category_id"] = options.default_store_category_id.toStdString();
    row["store_category2_id"] = options.default_store_category2_id.toStdString();
    row["item_id"] = options.item_id.trimmed().toStdString();
    row["aspects"] = specifics;
    row["item_specifics"] = specifics;
    row["item_specifics_pairs"] = pairs;
    row["variations"] = variations;
    row["variation_names"] = names;
    row["variation_picture_name"] = picture_attr.toStdString();
    row["category_display"] = category_id.trimmed().toStdString();
    row["row_schema_version"] = 2;
    return row;
}

}  // namespace qv::logic
