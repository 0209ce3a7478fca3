/*
 * Turns photo groups into listing rows, ready for the draft upload. The row loop composes a title
 * for a group, gathers its hosted picture addresses, completes its specifics with the category's
 * aspects, then fills in description, time, price and quantity. The title steps run in a fixed
 * order because each uses what earlier ones found, and one flag decides whether a failing step
 * throws or falls back. Aspect lists sit in a process-wide cache behind a mutex, so a category
 * already fetched for a site costs no second request.
 */
#include "classic/rows_builder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "classic/schedule.h"
#include "titlecodes/code_rules.h"
#include "settings/config.h"
#include "settings/shared_settings.h"
#include "titlecodes/description_tags.h"

namespace qv::logic {

// Entries are lower case and keep their dot, so a case-sensitive lookup needs the extension in
// that form.
const QStringList& ALLOWED_IMAGE_EXTS() {
    static const QStringList exts = {".bmp", ".gif", ".jpg", ".png", ".tif", ".jpeg", ".tiff"};
    return exts;
}

// ---- folder argument -----------------------------------------------------------------

namespace {

// Gives absolute paths of existing folders only; whatever does not exist is dropped silently, so
// an empty list is a normal result. "MULTI::a| |b" yields a and b when both exist, since blank
// parts are skipped.
QStringList _iter_base_folders(const QString& folder, const QString& head) {
    QStringList bases;
    if (folder.isEmpty()) return bases;
    static const QString kMulti = "MULTI::";
    if (folder.startsWith(kMulti)) {
        for (const QString& raw : folder.mid(kMulti.size()).split('|')) {
            const QString part = raw.trimmed();
            if (part.isEmpty()) continue;
            // Parts of a multi-folder list are relative to the working
            // directory, never to the category head folder.
            const QString abs = QDir::cleanPath(QFileInfo(part).absoluteFilePath());
            if (QFileInfo(abs).isDir()) bases.append(abs);
        }
        // Returns even when no part was a folder, so a multi-folder text is not tried as an
        // ordinary path.
        return bases;
    }
    QString path = folder;
    // A relative "mugs/red" with head "/pics" becomes "/pics/mugs/red"; an absolute folder ignores
    // head. With an empty head, absoluteFilePath below resolves against the working directory.
    if (QDir::isRelativePath(path) && !head.isEmpty()) path = QDir(head).filePath(path);
    const QString abs = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(abs).isDir()) bases.append(abs);
    return bases;
}

}  // namespace

PhotoGroups _collect_items(const QString& folder, bool include_subs) {
    QString head;
    // When the settings cannot be read, head stays empty and the scan goes on, with relative
    // folders taken from the working directory.
    try {
        head = first_text(*settings::shared().cfg, {"category_head_folder"});
    } catch (...) {
    }
    return scan_photo_groups(_iter_base_folders(folder, head), include_subs);
}

// ---- aspects ------------------------------------------------------------------------------

std::map<std::string, AspectList>& ASPECT_CACHE() {
    // The language makes the construction of this static thread-safe, but not the use of the
    // returned map; the fetch below locks the mutex around each access.
    static std::map<std::string, AspectList> cache;
    return cache;
}

namespace {

// Rows are built on a worker thread while the UI thread stays free, so the
// cache is not tied to one thread.
std::mutex& aspect_cache_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

namespace {

// Only a real boolean true counts: a missing field, a text "true" or a number 1 gives false.
bool is_true(const Record* v) { return v && v->is_boolean() && v->get<bool>(); }

}  // namespace

AspectList _fetch_taxonomy_aspects(const api::ServerConfig& scfg, const QString& site, const QString& category_id) {
    const std::string key = site.toStdString() + ":" + category_id.toStdString();
    {
        // The lock covers only the lookup and is released before the request, so a slow server
        // does not hold up other threads. Two threads that miss the same key may both fetch, and
        // the later one replaces the entry.
        std::lock_guard<std::mutex> lock(aspect_cache_mutex());
        auto& cache = ASPECT_CACHE();
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    try {
        const Record answer = api::fetch_item_aspects(scfg, site.toStdString(), category_id.toStdString());
        // The answer may be an object holding "aspects" or the bare list itself. The pointer
        // refers into answer, which must outlive the loop.
        const Record* list = answer.is_object() ? find(answer, "aspects") : &answer;
        // Only an answer that holds an aspect list is remembered: an odd one
        // cached as empty would turn the category's completion off until the
        // program restarts.
        if (!list || !list->is_array()) return {};
        AspectList out;
        for (const Record& a : *list) {
            if (!a.is_object()) continue;
            AspectRecord rec;
            rec.name = first_text(a, {"localizedAspectName", "aspectName", "name"});
            if (rec.name.isEmpty()) continue;
            const Record constraint = object_at(a, "aspectConstraint");
            // The flag may stand inside the constraint object or directly on the aspect; either
            // one being true is enough.
            rec.required = is_true(find(constraint, "aspectRequired")) || is_true(find(a, "required"));
            const Record* values = find(a, "aspectValues");
            if (!values || is_blank(*values)) values = find(a, "values");
            if (values && values->is_array()) {
                // Repeats are found by exact text, so "Red" and "red" both stay, although the sort
                // below ignores case.
                QSet<QString> seen;
                for (const Record& v : *values) {
                    QString text;
                    if (v.is_object()) text = first_text(v, {"localizedValue", "value", "text"});
                    else if (v.is_string()) text = QString::fromStdString(v.get<std::string>());
                    if (text.isEmpty() || seen.contains(text)) continue;
                    seen.insert(text);
                    rec.values.append(text);
                }
                std::sort(rec.values.begin(), rec.values.end(), less_ignoring_case);
            }
            out.push_back(std::move(rec));
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const AspectRecord& a, const AspectRecord& b) { return less_ignoring_case(a.name, b.name); });
        // A list that came back empty is stored too, because it is a valid answer. The early
        // return above and the catch below store nothing, so the next group with this category
        // asks again.
        std::lock_guard<std::mutex> lock(aspect_cache_mutex());
        ASPECT_CACHE()[key] = out;
        return out;
    } catch (...) {
        return {};
    }
}

// ---- texts ----------------------------------------------------------------------------------

QString _xml_escape_amp(const QString& value) {
    // The lookahead skips decimal, hexadecimal and named references, so escaping twice does no
    // harm: "A & B" becomes "A &amp; B" and then stays that way.
    static const QRegularExpression bare_amp(R"(&(?!#\d+;|#x[0-9A-Fa-f]+;|\w+;))",
                                             QRegularExpression::UseUnicodePropertiesOption);
    QString out = value;
    out.replace(bare_amp, "&amp;");
    return out;
}

Record _xml_escape_amp(const Record& value) {
    if (!value.is_string()) return value;
    return Record(_xml_escape_amp(QString::fromStdString(value.get<std::string>())).toStdString());
}

SpecificsFields specifics_fields(const Record& aspects) {
    SpecificsFields out{Record::object(), Record::array()};
    if (!aspects.is_object()) return out;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [k, v] : aspects.items()) {
        // Only this form is escaped. The pairs keep the plain text, so "Black & White" holds a
        // bare "&" there and "&amp;" here.
        out.item_specifics[k] = _xml_escape_amp(v);
        pairs.emplace_back(k, to_text(v).toStdString());
    }
    // Sorting uses the full key, before the prefix is cut below, so "Brand" comes before "C:Age"
    // even though the latter ends up named "Age".
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return QString::fromStdString(a.first).compare(QString::fromStdString(b.first), Qt::CaseInsensitive) < 0;
    });
    for (const auto& [k, v] : pairs) {
        QString name = QString::fromStdString(k);
        if (name.startsWith("C:", Qt::CaseInsensitive)) name = name.mid(2);
        out.pairs.push_back(Record{{"name", name.toStdString()}, {"value", v}});
    }
    return out;
}

// ---- title ------------------------------------------------------------------------------------

GroupTitle compose_group_title(const PhotoGroup& group, const QString& folder_for_rules, const RuleContext& ctx,
                               bool absorb_failures) {
    GroupTitle t;
    t.raw_title = group.main_name;
    // A group without a main name is called after its first picture's folder: "/pics/Red
    // Mug/1.jpg" gives "Red Mug". With no pictures either, the title stays empty.
    if (t.raw_title.isEmpty() && !group.paths.isEmpty()) {
        t.raw_title = QFileInfo(QFileInfo(group.paths.first()).absolutePath()).fileName();
    }
    // Each step either propagates its failure (rows) or falls back (pre-check).
    auto step = [&](auto&& body, auto&& fallback) {
        // Bodies write straight into the result and may fail half way, so each fallback must reset
        // every field its body sets.
        if (!absorb_failures) {
            body();
            return;
        }
        try {
            body();
        } catch (...) {
            fallback();
        }
    };

    // Taken from the raw title because it serves twice: it is cut from the end of the clean title,
    // and later split into further codes.
    const QString suffix = utils::_suffix_after_last_bracket(t.raw_title);
    step(
        [&] {
            auto [block, clean] = utils::extract_code_and_clean(t.raw_title);
            t.code_block = block;
            t.clean_title = clean;
            // With suffix "AB12", a clean title "Red mug AB12" becomes "Red mug"; the loop removes
            // the space left behind.
            if (!suffix.isEmpty() && t.clean_title.endsWith(suffix)) {
                t.clean_title.chop(suffix.size());
                while (!t.clean_title.isEmpty() && t.clean_title.back().isSpace()) t.clean_title.chop(1);
            }
        },
        [&] {
            t.code_block.clear();
            t.clean_title = t.raw_title;
        });

    QSet<QString> known;
    // Must come before the split, which cuts the block and the suffix into codes by means of this
    // set.
    step([&] { known = _collect_known_codes_for_tokens(ctx, folder_for_rules); }, [&] { known.clear(); });

    step(
        [&] {
            const utils::KnownCodes codes(known);
            t.codes = utils::_greedy_tokens_from_block(t.code_block, codes);
            // Tail codes follow the block codes and are added only when new: block A1, B2 and tail
            // B2, C3 give A1, B2, C3. This order also shapes the custom label.
            for (const QString& c : utils::_greedy_tokens_from_block(suffix, codes)) {
                if (!t.codes.contains(c)) t.codes.append(c);
            }
        },
        [&] { t.codes.clear(); });

    step([&] { t.rule = _resolve_rule(folder_for_rules, ctx); }, [&] { t.rule = Record::object(); });

    // The fallback prefers the clean title and uses the raw one only when cleaning left nothing.
    step([&] { t.final_title = _compose_title(t.clean_title, t.codes, t.rule, ctx.cfg()); },
         [&] { t.final_title = t.clean_title.isEmpty() ? t.raw_title : t.clean_title; });
    return t;
}

// ---- schedule ------------------------------------------------------------------------------------

int _get_interval_minutes_from_config() {
    const Record cfg = *settings::shared().cfg;
    const Record schedule = object_at(cfg, "schedule");
    const Record* v = find(schedule, "interval_minutes");
    // A blank value under schedule counts as missing, so the top-level key can still supply the
    // interval.
    if (!v || is_blank(*v)) v = find(cfg, "interval_minutes");
    if (!v) return 0;
    const std::optional<double> n = to_number(*v);
    // An unreadable interval ends as 0, which the row loop treats as no spacing between auctions.
    return whole_int(n).value_or(0);
}

QString local_timezone_name() {
    // Sources are tried from the most exact to the least: the system's zone id, then the
    // abbreviation in force now. The last two only keep the name from being empty.
    const QByteArray iana = QTimeZone::systemTimeZoneId();
    if (!iana.isEmpty()) return QString::fromLatin1(iana);
    const QString abbrev = QDateTime::currentDateTime().timeZoneAbbreviation();
    if (!abbrev.isEmpty()) return abbrev;
    const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
    if (!ids.isEmpty()) return QString::fromLatin1(ids.first());
    return "UTC";
}

// ---- rows ------------------------------------------------------------------------------------------

QString builtin_description_template() {
    return QStringLiteral(
        "<h1 style=\"color:#0F6D80;margin:0 0 12px 0;\">{{Title}}</h1>{{description}}"
        "<h2 style=\"color:#0F6D80;margin:16px 0 8px 0;\">Pictures</h2>{{image1}}");
}

namespace {

// Takes the first run of digits, so "x 42 y" gives "42"; a code without digits comes back trimmed
// but otherwise unchanged.
QString condition_id_of(const QString& code) {
    static const QRegularExpression digits(R"(\d+)", QRegularExpression::UseUnicodePropertiesOption);
    const QString c = code.trimmed();
    const QRegularExpressionMatch m = digits.match(c);
    return m.hasMatch() ? m.captured(0) : c;
}

int whole_or(const Record& cfg, const char* key, int def) {
    const Record* v = find(cfg, key);
    if (!v || v->is_null()) return def;
    const std::optional<double> n = to_number(*v);
    return whole_int(n).value_or(def);
}

// A missing number becomes null rather than 0, so a row without a price differs from one priced at
// zero.
Record optional_number(const std::optional<double>& v) { return v ? Record(*v) : Record(); }

}  // namespace

Record build_listing_rows(const PhotoGroups& groups, const QString& upload_site, const api::ServerConfig& scfg,
                          const std::map<QString, QString>& addresses) {
    // Works on a copy, so the values read from it stay the same for all rows of the batch. Only
    // the auction interval is read again inside the loop.
    Record cfg = *settings::shared().cfg;
    if (!cfg.is_object()) cfg = Record::object();
    const RuleContext ctx(cfg);

    QString tmpl = first_text(cfg, {"description_html"});
    if (tmpl.isEmpty()) tmpl = builtin_description_template();
    QString listing_type = first_text(cfg, {"listing_type"});
    if (listing_type.isEmpty()) listing_type = "fixedprice";
    // Any type that begins with "auction", in whatever case, counts as an auction; everything else
    // becomes a fixed-price row.
    const bool auction = listing_type.toLower().startsWith("auction");
    QString duration = first_text(cfg, {"auction_duration"});
    if (duration.isEmpty()) duration = "GTC";
    const double vat = number(cfg, "vat_percent").value_or(0.0);
    const int default_qty = whole_or(cfg, "quantity_value", 1);
    const QString condition_id = condition_id_of(text_at(cfg, "condition_code"));
    const QString condition_description = text_at(cfg, "condition_description");
    const QString payment = text_at(cfg, "payment_profile");
    const QString shipping = text_at(cfg, "shipping_profile");
    const QString returns = text_at(cfg, "return_profile");
    const QString site_code = text_at(cfg, "site");
    const QString location = text_at(cfg, "location");
    const QString postal_code = text_at(cfg, "postal_code");
    // Empty or unreadable text gives no start, and the loop then derives each row's time from the
    // clock.
    const std::optional<QDateTime> start = _parse_schedule_start(text_at(object_at(cfg, "schedule"), "start_datetime"));
    const QString timezone = local_timezone_name();

    Record rows = Record::array();
    int i = 0;
    for (const PhotoGroup& group : groups) {
        const QString folder = group.paths.isEmpty() ? QString() : QFileInfo(group.paths.first()).absolutePath();
        // A failure here ends the whole build, and the rows already made are not returned.
        const GroupTitle t = compose_group_title(group, folder, ctx, false);

        QStringList urls;
        for (const QString& p : group.paths) {
            // An empty address counts as missing. The order of the group's paths carries over to
            // the picture tags and both address fields.
            auto it = addresses.find(p);
            if (it != addresses.end() && !it->second.isEmpty()) urls.append(it->second);
        }

        // Specifics: the category's aspects on the upload site complete them.
        const QString category_id = to_text(t.rule.value("category_id", Record())).trimmed();
        QStringList aspect_names;
        if (!category_id.isEmpty()) {
            // Aspects are looked up for the upload site, not for the "site" setting, which only
            // fills site_code.
            for (const AspectRecord& a : _fetch_taxonomy_aspects(scfg, upload_site, category_id)) aspect_names.append(a.name);
        }
        Record aspects = derive_item_specifics(t.rule, t.codes, cfg, aspect_names);
        if (!aspects.is_object()) aspects = Record::object();
        const SpecificsFields spec = specifics_fields(aspects);

        // Description: folder text and title go in literally, then pictures.
        QString folder_description;
        if (is_switch_on(t.rule.value("description_enabled", Record()))) {
            folder_description = to_text(t.rule.value("description_html", Record())).trimmed();
        }
        // The order matters: each call works on the previous result, so title and picture tags
        // inside the folder's text are filled in too.
        QString description = utils::replace_description_tags(tmpl, folder_description);
        description = utils::replace_title_tags(description, t.final_title);
        description = utils::replace_image_tags(description, urls);

        QDateTime when = start ? *start : QDateTime::currentDateTime();
        if (!start) {
            // Seconds are dropped before the half hour is added: 14:07:52 becomes 14:37.
            when.setTime(QTime(when.time().hour(), when.time().minute()));
            when = when.addSecs(30 * 60);
        }
        if (auction) {
            const int interval = _get_interval_minutes_from_config();
            // With an interval of 10, the third group (i = 2) starts 20 minutes after the base
            // time. The cast widens the product to 64 bits before multiplying. Fixed-price rows
            // get no spacing.
            if (interval != 0) when = when.addSecs(static_cast<qint64>(interval) * 60 * i);
        }

        const utils::PriceTail tail = utils::_parse_tail_price_qty(t.raw_title);
        // Auctions keep a quantity of 1. Fixed-price rows take the number from the title, else
        // quantity_value, else 1.
        int quantity = 1;
        if (!auction) {
            const std::optional<int> q = utils::_parse_quantity_from_title(t.raw_title);
            quantity = q ? *q : default_qty;
        }
        Record price, bin;
        // With 5 and 20 in the title, an auction gets price 5 and buy-it-now 20, while a
        // fixed-price row gets 20 alone. With only 5, both get price 5 and no buy-it-now price.
        if (auction) {
            price = optional_number(tail.price);
            bin = optional_number(tail.second_price);
        } else {
            price = optional_number(tail.second_price ? tail.second_price : tail.price);
        }

        QString custom_label;
        // Codes are joined without a separator: ab1 and c2 give "AB1C2".
        for (const QString& c : t.codes) custom_label += c.toUpper();

        Record url_list = Record::array();
        for (const QString& u : urls) url_list.push_back(u.toStdString());

        Record row = Record::object();
        row["title"] = _xml_escape_amp(t.final_title).toStdString();
        row["description_html"] = description.toStdString();
        row["format"] = auction ? "Auction" : "Fixed price";
        row["duration"] = duration.toStdString();
        row["quantity"] = quantity;
        row["vat_percent"] = vat;
        row["condition_id"] = condition_id.toStdString();
        row["condition_description"] = condition_description.toStdString();
        row["payment_profile"] = payment.toStdString();
        row["shipping_profile"] = shipping.toStdString();
        row["return_profile"] = returns.toStdString();
        row["picture_urls"] = url_list;
        row["picture_urls_str"] = urls.join('|').toStdString();
        row["schedule_time"] = when.toString("yyyy-MM-ddTHH:mm").toStdString();
        row["timezone"] = timezone.toStdString();
        // Carries the values as derived; the escaped form goes into item_specifics below.
        row["aspects"] = aspects;
        row["site_code"] = site_code.toStdString();
        row["item_specifics"] = spec.item_specifics;
        row["item_specifics_pairs"] = spec.pairs;
        row["category_id"] = category_id.toStdString();
        row["category_display"] = category_id.toStdString();
        row["store_category_id"] = to_text(t.rule.value("store_category_id", Record())).trimmed().toStdString();
        row["location"] = location.toStdString();
        row["postal_code"] = postal_code.toStdString();
        row["price"] = price;
        row["buy_it_now_price"] = bin;
        row["custom_label"] = custom_label.toStdString();
        row["row_schema_version"] = 2;
        // Names the first scanned picture even when it has no hosted address and is absent from
        // picture_urls.
        row["_first_image_basename"] =
            group.paths.isEmpty() ? std::string() : QFileInfo(group.paths.first()).fileName().toStdString();
        rows.push_back(std::move(row));
        ++i;
    }
    return rows;
}

}  // namespace qv::logic
