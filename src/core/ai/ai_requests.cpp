/*
 * Builds the contents of AI requests from item records and posts them, repeating a request while
 * the server answers 429. A caller picks an item's pictures, reduces its aspects to one of three
 * schema shapes and turns a request struct into form fields or a JSON body. The posting function
 * encodes that, sends it through the caller's pool and waits between attempts in short slices, so
 * a cancel flag is noticed quickly. A final answer that is a failure can then be turned into a
 * short text. No state is kept between calls.
 */
#include "ai/ai_requests.h"

#include <QFile>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "ai/ai_text.h"
#include "base/json_file.h"
#include "base/picture_file.h"
#include "manager/sites.h"
#include "server/server_client.h"

namespace qv::ai {

namespace {


// The text of one aspect value: a record's value, localizedValue or text.
QString value_text(const Record& v) {
    // An object yields its first usable text among these keys; null and arrays yield an empty
    // string, which allowed_values drops.
    if (v.is_object()) return first_text(v, {"value", "localizedValue", "text"});
    if (v.is_null() || v.is_array()) return {};
    return to_text(v).trimmed();
}

// Always returns an array: a missing or non-array "values" gives an empty one, and blank entries
// are left out while order and repeats are kept.
Record allowed_values(const Record& aspect) {
    Record out = Record::array();
    const Record values = aspect.value("values", Record());
    if (!values.is_array()) return out;
    for (const Record& v : values) {
        const QString t = value_text(v);
        if (!t.isEmpty()) out.push_back(to_std(t));
    }
    return out;
}

}  // namespace

// ---- posting ------------------------------------------------------------------------

int _retry_after_seconds(const api::HttpResponse& answer, int default_s) {
    // Later sources override earlier ones: the default, then the header, then the body. A header
    // that is not a number leaves the default standing.
    double wait = default_s;
    const std::string header = answer.header("Retry-After");
    if (!header.empty()) {
        if (auto n = to_number(Record(header))) wait = std::trunc(*n);
    }
    const Record body = answer.json();
    if (body.is_object()) {
        // The first key that is present and not null ends the search, even when its value is a
        // boolean or not numeric; the wait found so far then stays.
        for (const char* k : {"retry_after", "retryAfter", "wait_seconds", "waitSeconds"}) {
            const Record* v = find(body, k);
            if (!v || v->is_null()) continue;
            if (!v->is_boolean()) {
                if (auto n = to_number(*v)) wait = std::trunc(*n);
            }
            break;
        }
    }
    // Keeps the wait between 1 second and 2 minutes: a header of "7.9" gives 7, a body value of 0
    // gives 1, and 300 gives 120.
    return static_cast<int>(std::clamp(wait, 1.0, 120.0));
}

// Returns true when the whole time passed and false when cancelled. Zero or negative seconds skip
// the loop and only report the cancel flag.
bool cancellable_sleep(double seconds, const std::atomic<bool>* cancel) {
    using clock = std::chrono::steady_clock;
    // The cast is needed because a duration counted in double does not convert implicitly to the
    // clock's own duration type.
    const auto until = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
    while (clock::now() < until) {
        if (cancel && cancel->load()) return false;
        const clock::duration left = until - clock::now();
        // Sleeping at most 50 ms at a time bounds how long a cancel goes unnoticed.
        std::this_thread::sleep_for(std::min<clock::duration>(left, std::chrono::milliseconds(50)));
    }
    // Looks once more, so a cancel set during the last slice still counts.
    return !(cancel && cancel->load());
}

// The request is built once and sent again unchanged on each attempt. The caller gets the last
// answer whatever its status, so it must check that itself.
api::HttpResponse _post_ai_with_retry(api::HttpPool& pool, const AiCall& call, const std::atomic<bool>* cancel,
                                      const Sleeper& sleep) {
    api::HttpRequest req;
    req.method = "POST";
    req.url = call.url;
    req.headers = call.headers;
    api::add_client_identity(req);
    // Seconds become whole milliseconds, with 1 as the floor, so a tiny or negative time-out is
    // never passed on as 0 or less.
    req.timeout_ms = std::max(1L, static_cast<long>(call.timeout_s * 1000));
    // Only one kind of content is sent: parts win over JSON, and JSON wins over form fields.
    if (!call.parts.empty()) {
        req.parts = call.parts;
    } else if (call.json) {
        req.body = compact_json_text(*call.json);
        req.content_type = "application/json";
    } else {
        std::string body;
        for (const auto& [k, v] : call.form) {
            if (!body.empty()) body += '&';
            body += api::url_encode(k) + '=' + api::url_encode(v);
        }
        req.body = body;
        req.content_type = "application/x-www-form-urlencoded";
    }

    const int attempts = std::max(1, call.max_attempts);
    for (int attempt = 1;; ++attempt) {
        api::HttpResponse r = pool.send(req);
        // Only 429 is repeated; any other status returns at once. With max_attempts 3, the first
        // two 429 answers lead to a wait and the third is returned.
        if (r.status != 429 || attempt >= attempts) return r;
        const int wait = _retry_after_seconds(r);
        if (call.on_retry) call.on_retry(attempt, attempts, wait, r);
        // The address only: the request's headers carry the client token.
        std::fprintf(stderr, "[ai] %s answered 429; waiting %d s before attempt %d of %d\n", call.url.c_str(), wait,
                     attempt + 1, attempts);
        const bool slept = sleep ? sleep(wait, cancel) : cancellable_sleep(wait, cancel);
        // A cancelled wait hands back the 429 answer already received, not a separate cancel
        // result.
        if (!slept) return r;
    }
}

// Tries the body's "detail", then the raw body, then the status number, so an empty body still
// gives some text. The result is cut to 120 characters.
QString ai_failure_text(const api::HttpResponse& answer) {
    if (answer.status == 429) return QString("Rate limited. Try again in about %1s.").arg(_retry_after_seconds(answer));
    QString text;
    const Record body = answer.json();
    if (body.is_object()) text = first_text(body, {"detail"});
    if (text.isEmpty()) text = QString::fromStdString(answer.body).trimmed();
    if (text.isEmpty()) text = QString::number(answer.status);
    return first_chars(text, 120);
}

QString ai_failure_detail(const api::HttpResponse& answer) {
    const Record body = answer.json();
    // Unlike ai_failure_text, a JSON object without "detail" gives an empty string here, not the
    // raw JSON.
    const QString text = body.is_object() ? trimmed_text_at(body, "detail") : QString::fromStdString(answer.body).trimmed();
    return first_chars(text, 180);
}

// ---- request contents ---------------------------------------------------------------

PictureSelection _select_ai_pictures(const Record& item) {
    PictureSelection sel;
    if (!item.is_object()) return sel;
    for (const Record& u : item.value("images_url", Record::array())) {
        // Only accepted addresses count towards the six, so blank or non-http entries do not use
        // up a place.
        if (sel.urls.size() >= 6) break;
        const QString url = u.is_string() ? QString::fromStdString(u.get<std::string>()).trimmed() : QString();
        if (!url.isEmpty() && api::is_http_url(to_std(url))) sel.urls << url;
    }
    // One usable address is enough to leave the local files out: the selection holds addresses or
    // files, never both.
    if (!sel.urls.isEmpty()) return sel;
    // Local paths come from draft items and draft files: only files that
    // really are pictures are read and sent.
    for (const Record& p : item.value("images", Record::array())) {
        if (sel.files.size() >= 6) break;
        const QString path = p.is_string() ? QString::fromStdString(p.get<std::string>()) : QString();
        if (utils::is_local_picture_file(path)) sel.files << path;
    }
    return sel;
}

Record _image_data_urls(const QStringList& files) {
    Record out = Record::array();
    for (const QString& path : files) {
        QFile f(path);
        // A file that cannot be opened is skipped, so the result may be shorter than the list and
        // positions need not match.
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = f.readAll();
        // readAll has no failure result of its own; this check keeps a partly read picture from
        // being sent.
        if (f.error() != QFileDevice::NoError) continue;
        out.push_back("data:image/jpeg;base64," + bytes.toBase64().toStdString());
    }
    return out;
}

namespace {

// One record per aspect with a name, in their order.
template <class Make>
Record per_named_aspect(const Record& aspects, Make make) {
    // Shared by the three schema functions below: entries that are not objects or have a blank
    // name are dropped, and anything but an array gives an empty array.
    Record out = Record::array();
    if (!aspects.is_array()) return out;
    for (const Record& a : aspects) {
        if (!a.is_object()) continue;
        const QString name = trimmed_text_at(a, "name");
        if (!name.isEmpty()) out.push_back(make(to_std(name), a));
    }
    return out;
}

}  // namespace

Record aspects_schema(const Record& aspects) {
    return per_named_aspect(aspects, [](const std::string& name, const Record& a) {
        return Record{{"name", name}, {"allowed_values", allowed_values(a)}};
    });
}

Record item_specifics_schema(const Record& aspects) {
    return per_named_aspect(aspects, [](const std::string& name, const Record& a) {
        return Record{{"name", name},
                      {"importance", is_flag_set(a.value("required", Record())) ? "required" : "optional"},
                      {"allowed_values", allowed_values(a)}};
    });
}

Record description_aspects(const Record& aspects) {
    return per_named_aspect(aspects, [](const std::string& name, const Record& a) {
        return Record{{"name", name}, {"values", allowed_values(a)}, {"required", is_flag_set(a.value("required", Record()))}};
    });
}

Record ai_current_values(const Record& item, bool qty_null_when_one) {
    // The first key with a non-null value decides. Text such as "3" becomes a number, but {"qty":
    // "abc", "quantity": 3} gives null, because the search does not go on to "quantity".
    auto stored_number = [&](std::initializer_list<const char*> keys) -> Record {
        for (const char* k : keys) {
            const Record* v = find(item, k);
            if (!v || v->is_null()) continue;
            if (v->is_number()) return *v;
            if (auto n = to_number(*v)) return *n;
            return Record();
        }
        return Record();
    };
    Record qty = stored_number({"qty", "quantity"});
    // When the caller asks for it, a quantity of 1 is reported as null; the small tolerance covers
    // values stored as fractions.
    if (qty_null_when_one && qty.is_number() && std::fabs(qty.get<double>() - 1.0) < 1e-9) qty = Record();
    const Record specifics = object_at(item, "specifics");
    return {{"qty", qty},
            {"price", stored_number({"price"})},
            {"specifics", specifics},
            {"condition_id", to_std(trimmed_text_at(item, "condition_id"))},
            {"condition_label", to_std(trimmed_text_at(item, "condition_label"))}};
}

api::Params analyze_images_form(const AnalyzeImagesRequest& r) {
    Record urls = Record::array();
    for (const QString& u : r.pictures.urls) urls.push_back(to_std(u));
    // Local files are read and encoded here only when there are no addresses, so at least one of
    // the two picture fields is an empty array.
    const Record inline_pictures = r.pictures.urls.isEmpty() ? _image_data_urls(r.pictures.files) : Record::array();
    api::Params form{{"image_urls", compact_json_text(urls)}, {"image_b64", compact_json_text(inline_pictures)}, {"title_hint", to_std(r.title_hint)}};
    // Optional fields are left out entirely when unset, whereas a set but empty one is still sent.
    if (r.category_hint) form.emplace_back("category_hint", to_std(*r.category_hint));
    if (r.aspects_schema) form.emplace_back("aspects_schema", compact_json_text(*r.aspects_schema));
    form.emplace_back("target_site", to_std(manager::site_or_nl(r.target_site)));
    form.emplace_back("condition_options",
                      compact_json_text(r.condition_options.is_array() ? r.condition_options : Record::array()));
    if (r.user_instruction) form.emplace_back("user_instruction", to_std(*r.user_instruction));
    return form;
}

Record analyze_description_body(const AnalyzeDescriptionRequest& r) {
    // Every key is present each time; aspects and condition_options fall back to an empty array
    // when they hold anything else.
    return {{"title", to_std(r.title)},
            {"description", to_std(r.description)},
            {"category_id", to_std(r.category_id)},
            {"category_name", to_std(r.category_name)},
            {"aspects", r.aspects.is_array() ? r.aspects : Record::array()},
            {"target_site", to_std(manager::site_or_nl(r.target_site))},
            {"target_language", to_std(r.target_language)},
            {"current_values", r.current_values},
            {"condition_options", r.condition_options.is_array() ? r.condition_options : Record::array()},
            {"user_instruction", to_std(r.user_instruction)}};
}

}  // namespace qv::ai
