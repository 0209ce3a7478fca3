// Draft batches: the client stores them, the seller reviews the last one in
// the browser on the web editor page.
#include <cstdio>

#include "draft_checks.h"
#include "router.h"

namespace qv::devserver {

namespace {

std::string shown_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    if (v.is_number_float()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", v.get<double>());
        return buf;
    }
    return v.dump();
}

// The keys are alternatives in order of preference. A key that is present but null or blank falls
// through to the next one: {"quantity": " ", "qty": 3} gives "3" for the keys quantity, qty. A
// number 0 gives "0", which counts as text and is shown.
std::string first_text(const Json& row, std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
        if (!row.contains(k)) continue;
        std::string t = trim(shown_text(row[k]));
        if (!t.empty()) return t;
    }
    return {};
}

// Only http(s) addresses become pictures; anything else the client sent is
// shown as text, never as markup.
std::string thumbnails(const Json& row, std::initializer_list<const char*> keys) {
    // The first key holding a non-empty array wins; lists under later keys are not merged in, even
    // if none of its entries gives any output.
    for (const char* k : keys) {
        if (!row.contains(k) || !row[k].is_array() || row[k].empty()) continue;
        std::string out;
        for (const auto& u : row[k]) {
            const std::string url = shown_text(u);
            if (is_http(url)) out += "<img class=\"thumb\" loading=\"lazy\" alt=\"\" src=\"" + html_escape(url) + "\">";
            else if (!url.empty()) out += "<span class=\"meta\">" + html_escape(url) + "</span> ";
        }
        return out;
    }
    return {};
}

// Returns finished markup with names and values already escaped, so the caller must not escape it
// again. {"Size": 42} gives "Size: 42"; a value that is no object is shown as its plain text.
std::string specifics_text(const Json& specifics) {
    if (!specifics.is_object()) return html_escape(shown_text(specifics));
    std::string out;
    for (auto it = specifics.begin(); it != specifics.end(); ++it) {
        if (!out.empty()) out += ", ";
        out += html_escape(it.key()) + ": " + html_escape(shown_text(it.value()));
    }
    return out;
}

std::string variations_table(const Json& variations) {
    std::string out = "<table><tr><th>SKU</th><th>Specifics</th><th>Quantity</th><th>Price</th><th>Pictures</th></tr>";
    for (const auto& v : variations) {
        // value() throws on anything but an object, so other entries are dropped before it is
        // called.
        if (!v.is_object()) continue;
        out += "<tr><td>" + html_escape(first_text(v, {"sku"})) + "</td><td>" +
               specifics_text(v.value("specifics", Json::object())) + "</td><td>" +
               html_escape(first_text(v, {"quantity", "qty"})) + "</td><td>" +
               html_escape(first_text(v, {"start_price", "price"})) + "</td><td>" +
               thumbnails(v, {"picture_urls", "pictures", "images"}) + "</td></tr>";
    }
    return out + "</table>";
}

std::string rows_table(const Json& rows) {
    std::string out = "<table class=\"rows\"><tr><th>#</th><th>Title</th><th>Price</th><th>Quantity</th>"
                      "<th>Category</th><th>Pictures</th></tr>";
    int n = 0;
    for (const auto& row : rows) {
        // Counted before the skip below, so the number shown is the row's place in the batch: with
        // a bare 5 as the second of three entries, the table shows 1 and 3.
        ++n;
        if (!row.is_object()) continue;
        const bool has_variations = row.contains("variations") && row["variations"].is_array();
        const std::string item_id = first_text(row, {"item_id"});
        // Single rows say revise explicitly; a variation row only by its item id.
        const bool revise = (row.value("revise", false) == true || has_variations) && !item_id.empty();
        std::string title = html_escape(first_text(row, {"title"}));
        // The title was escaped above; the badge is markup and has to be added after that.
        if (revise) title += " <span class=\"badge\">Revise " + html_escape(item_id) + "</span>";
        out += "<tr><td>" + std::to_string(n) + "</td><td>" + title + "</td><td>" +
               html_escape(first_text(row, {"price", "buy_it_now_price"})) + "</td><td>" +
               html_escape(first_text(row, {"quantity"})) + "</td><td>" +
               html_escape(first_text(row, {"category_display", "catDisplay", "category_id", "categoryId"})) +
               "</td><td>" + thumbnails(row, {"picture_urls", "pictureUrls"}) + "</td></tr>";
        // The variations go in a table row of their own: one empty cell under "#" and one spanning
        // the other five columns. A column added to the header changes that span too.
        if (has_variations)
            out += "<tr><td></td><td colspan=\"5\">" + variations_table(row["variations"]) + "</td></tr>";
    }
    return out + "</table>";
}

// What the draft store found wrong in the batch, as a list under the rows.
std::string findings_list(const Json& findings) {
    if (findings.empty()) return "<p class=\"meta\">Checks: every row has the fields the editor needs.</p>";
    std::string out = "<div class=\"note\"><strong>Problems found</strong><ul>";
    for (const auto& f : findings) {
        // A finding without a row number gets 0 and is listed under "Batch"; numbers from 1 up are
        // shown as "Row n".
        const int row = f.value("row", 0);
        out += "<li>" + (row > 0 ? "Row " + std::to_string(row) : std::string("Batch")) + " · " +
               html_escape(f.value("field", "")) + ": " + html_escape(f.value("problem", "")) + "</li>";
    }
    return out + "</ul></div>";
}

bool lenient_env(const std::string& env) {
    const std::string e = to_lower(env);
    return e == "dev" || e == "test";
}

}  // namespace

void add_draft_routes(Router& r) {
    r.post("/web/draft/upload", Access::SignedIn, [](Ctx& c) {
        // With exceptions turned off, malformed text yields a discarded value, which is no object,
        // so it gets the same 400 as valid JSON of another kind, such as a list.
        Json body = Json::parse(c.req.body, nullptr, false);
        if (!body.is_object()) {
            c.json(400, {{"detail", "The draft batch must be a JSON object."}});
            return;
        }
        if (!body.contains("rows") || !body["rows"].is_array()) {
            c.json(422, {{"detail", "rows must be a list"}});
            return;
        }
        // This has to run before the body is moved into the batch below. Findings do not stop the
        // upload: the batch is stored and they go back with the 200 answer.
        const Json findings = check_draft_batch(body);
        Batch b;
        {
            // Taking the number and appending happen under one lock, so batches stand in the list
            // in the order of their numbers, and the searches from the back below meet the newest
            // first.
            std::lock_guard<std::mutex> lock(c.state.mu);
            char id[24];
            // A counter of 7 gives "b-000007". Six digits is a minimum width, not a limit, and the
            // buffer also holds the longest 64-bit number.
            std::snprintf(id, sizeof id, "b-%06ld", c.state.next_batch++);
            b = Batch{id, c.account->username, iso_utc(std::time(nullptr)), std::move(body)};
            c.state.batches.push_back(b);
        }
        // b is a copy separate from the one in the list, so the file is written without holding
        // the mutex.
        save_batch_file(c.opts.data_dir, b);
        c.json(200, {{"ok", true}, {"batch_id", b.id}, {"rows", b.body["rows"].size()}, {"findings", findings}});
    });

    // The last stored batch (or ?batch=<id>) with what the checks find wrong in it.
    r.control("GET", "/__stub/drafts/checks", [](Ctx& c) {
        // An empty parameter matches the first batch met from the back, the newest one.
        const std::string wanted = c.param("batch");
        std::optional<Batch> batch;
        {
            std::lock_guard<std::mutex> lock(c.state.mu);
            for (auto it = c.state.batches.rbegin(); it != c.state.batches.rend(); ++it) {
                if (wanted.empty() || it->id == wanted) {
                    // Copied out so that the checks and the answer work on it after the lock is
                    // released.
                    batch = *it;
                    break;
                }
            }
        }
        if (!batch) {
            c.json(404, {{"detail", "no such batch"}});
            return;
        }
        // The findings are worked out anew for each request; the batch itself holds only the body
        // that was sent.
        c.json(200, {{"batch_id", batch->id},
                     {"rows", batch->body.value("rows", Json::array())},
                     {"findings", check_draft_batch(batch->body)}});
    });

    // The address names no batch: the browser's account (from the sign-in
    // page) picks its own last batch. Without one, dev and test show the last
    // batch of anyone so a developer need not sign in through the browser.
    r.get("/web/editor", Access::Open, [](Ctx& c) {
        const std::string user = browser_user(c);
        std::optional<Batch> batch;
        {
            std::lock_guard<std::mutex> lock(c.state.mu);
            for (auto it = c.state.batches.rbegin(); it != c.state.batches.rend(); ++it) {
                // With an account, only its own batches match, in dev and test too. Without one,
                // the condition is the same for each batch: either the newest is taken or none is.
                if (user.empty() ? lenient_env(c.opts.env) : it->user == user) {
                    batch = *it;
                    break;
                }
            }
        }
        const std::string view = c.param("view");
        const bool guide = c.param("guide") == "1";
        std::string body = "<h1>Draft batch</h1><p class=\"meta\">View: " +
                           html_escape(view.empty() ? "default" : view) + " · Guide: " + (guide ? "on" : "off") +
                           "</p>";
        if (guide)
            body += "<div class=\"note\">Your first batch: check every row below, its pictures, price and "
                    "category, before you publish.</div>";
        if (!batch) {
            // The request to sign in appears only where signing in would matter; in dev and test,
            // no batch here means that none is stored at all.
            body += user.empty() && !lenient_env(c.opts.env)
                        ? "<p>Sign in with eBay first: this browser has no account yet.</p>"
                        : "<p>No draft batch yet.</p>";
            c.html(200, html_page("Draft batch", body));
            return;
        }
        const Json rows = batch->body.value("rows", Json::array());
        // The account, batch and site texts are escaped one by one, while findings_list and
        // rows_table return markup that goes in as it is.
        body += "<p class=\"meta\">Account: " + html_escape(batch->user) + " · Batch " + html_escape(batch->id) +
                " · stored " + html_escape(batch->time) + " · Site " +
                html_escape(shown_text(batch->body.value("site", Json()))) + " · Currency " +
                html_escape(shown_text(batch->body.value("currency", Json()))) + " · " + std::to_string(rows.size()) +
                " row(s)</p>" + findings_list(check_draft_batch(batch->body)) + rows_table(rows);
        c.html(200, html_page("Draft batch " + batch->id, body));
    });
}

}  // namespace qv::devserver
