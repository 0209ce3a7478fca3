#include "server/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "base/json_file.h"

namespace qv::api {

namespace {


std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Headers of one answer (redirects and interim answers included) beyond this
// are a broken or hostile server. Below libcurl's own limit (300 KB), so the
// refusal is always ours and told the same way.
constexpr std::size_t kMaxHeaderBytes = std::size_t(256) << 10;

// What one transfer keeps while it runs.
struct Transfer {
    std::string* body = nullptr;
    std::multimap<std::string, std::string>* headers = nullptr;
    std::size_t cap = kMaxAnswerBytes;
    std::size_t header_bytes = 0;
    bool too_large = false;
    bool headers_too_large = false;
    // Status lines so far: each answer of a redirect chain (and an interim
    // 100 Continue) begins with one.
    int answers = 0;
    // Body bytes of the current answer; a redirect's body never reaches us.
    std::size_t answer_body_bytes = 0;
};

size_t on_body(char* ptr, size_t size, size_t n, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    const size_t len = size * n;
    // libcurl hands over decompressed data piece by piece, so a small gzip
    // bomb stops here too, long before it fills memory.
    if (len > t->cap - std::min(t->cap, t->body->size())) {
        t->too_large = true;
        return 0;  // aborts the transfer
    }
    t->body->append(ptr, len);
    t->answer_body_bytes += len;
    return len;
}

size_t on_header(char* ptr, size_t size, size_t n, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    t->header_bytes += size * n;
    if (t->header_bytes > kMaxHeaderBytes) {
        t->headers_too_large = true;
        return 0;
    }
    auto* out = t->headers;
    std::string line(ptr, size * n);
    // A new status line (after a 100 Continue) starts a fresh header set.
    if (line.rfind("HTTP/", 0) == 0) {
        out->clear();
        ++t->answers;
        t->answer_body_bytes = 0;
        return size * n;
    }
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        auto trim = [](std::string& s) {
            while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
            size_t i = 0;
            while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
            s.erase(0, i);
        };
        trim(name);
        trim(value);
        out->emplace(name, value);
    }
    return size * n;
}

// The bundle a fresh handle trusts (CURLINFO_CAINFO of a handle tells its
// current setting, so it is read once from a handle of its own). Never
// destroyed: requests on worker threads may still run while the process ends.
const char* built_in_ca_file() {
    static const std::string* const file = []() -> const std::string* {
        CURL* fresh = curl_easy_init();
        if (!fresh) return nullptr;
        char* path = nullptr;
        curl_easy_getinfo(fresh, CURLINFO_CAINFO, &path);
        const std::string* kept = path ? new std::string(path) : nullptr;
        curl_easy_cleanup(fresh);
        return kept;
    }();
    return file ? file->c_str() : nullptr;
}

// One certificate file trusted besides the system's authorities: TAVR_CA_FILE
// (the local stand-in's own), read at each request, so a value set later
// counts and nothing is kept that the end of the process could take away
// under a request still running. Without it the handle goes back to the
// built-in bundle. Verification itself stays as strict as ever.
void trust_ca_file(CURL* c) {
    const char* file = std::getenv("TAVR_CA_FILE");
    if (!file || !*file) file = built_in_ca_file();
    // libcurl copies the text.
    curl_easy_setopt(c, CURLOPT_CAINFO, file);
}

}  // namespace

void init_http() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool TransportError::timed_out() const { return curl_code == CURLE_OPERATION_TIMEDOUT; }
bool TransportError::too_large() const { return curl_code == CURLE_FILESIZE_EXCEEDED; }

HttpRequest HttpRequest::get(std::string url, Params query, long timeout_ms) {
    HttpRequest r;
    r.url = std::move(url);
    r.query = std::move(query);
    r.timeout_ms = timeout_ms;
    return r;
}

HttpRequest HttpRequest::post_json(std::string url, const Record& json, long timeout_ms) {
    HttpRequest r;
    r.method = "POST";
    r.url = std::move(url);
    r.body = compact_json_text(json);
    r.content_type = "application/json";
    r.timeout_ms = timeout_ms;
    return r;
}

std::string HttpResponse::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

Record HttpResponse::json() const {
    JsonRefusal refusal;
    Record j = parse_outside_json(body, kMaxAnswerDepth, &refusal);
    if (refusal.too_deep) {
        // The address without its query, which may carry the seller's data.
        std::fprintf(stderr, "[http] the answer of %s was refused: %s\n", url.substr(0, url.find('?')).c_str(),
                     refusal.why.c_str());
    }
    return j;
}

std::string url_encode(const std::string& s, const std::string& keep) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ||
            keep.find(static_cast<char>(c)) != std::string::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string with_query(const std::string& url, const Params& query) {
    if (query.empty()) return url;
    std::string out = url;
    out += (url.find('?') == std::string::npos) ? '?' : '&';
    bool first = true;
    for (const auto& [k, v] : query) {
        if (!first) out += '&';
        first = false;
        out += url_encode(k) + "=" + url_encode(v);
    }
    return out;
}

bool is_http_url(const std::string& url) {
    std::string l = lower(url.substr(0, 8));
    return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

HttpClient::HttpClient() : HttpClient(nullptr) {}

HttpClient::HttpClient(void* share) {
    init_http();
    m_curl = curl_easy_init();
    m_multi = curl_multi_init();
    if (m_curl && share) curl_easy_setopt(static_cast<CURL*>(m_curl), CURLOPT_SHARE, static_cast<CURLSH*>(share));
}

HttpClient::~HttpClient() {
    if (m_curl) curl_easy_cleanup(static_cast<CURL*>(m_curl));
    if (m_multi) curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

namespace {

std::string megabytes(std::size_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

std::string kilobytes_or_megabytes(std::size_t bytes) {
    if (bytes >= (std::size_t(1) << 20)) return megabytes(bytes);
    if (bytes >= 1024) return std::to_string((bytes + 1023) >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

// What libcurl refuses in headers itself, before our own count sees them: a
// single line past 100 KB (told as running out of memory, while no byte of
// the body has come) and, should it count differently from us, more than
// 300 KB in all. The same refusal as ours, told the same way; "" when rc is
// none of them.
std::string libcurl_header_refusal(CURLcode rc, const char* errbuf, bool body_started) {
    if (rc == CURLE_RECV_ERROR && std::strstr(errbuf, "response headers") != nullptr) return "are larger than 300 KB";
    if (rc == CURLE_OUT_OF_MEMORY && !body_started) return "hold a line larger than 100 KB";
    return {};
}

std::string seconds_text(long ms) {
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms / 1000) + "." + std::to_string((ms % 1000) / 100) + " s";
}

// How a transfer was cut off by our own watch.
enum class Cut { None, NoConnection, Silence, Speed };

struct Watch {
    long stall_ms = 0;
    long connect_ms = 0;
    long low_speed_bytes_per_s = 0;
    long low_speed_time_s = 0;
};

// Runs one transfer on the client's own multi handle, which keeps the
// connection for the next request. Waiting in short slices lets the stall
// limit be judged within a fraction of the time-out: libcurl's overall limit
// would cut off a large upload that is still moving.
//
// The least speed is watched here too, not by libcurl's own low-speed
// option: that one also counts the server's thinking time as slowness (after
// the upload, after the headers, after a first piece of the answer), and
// would end an AI request that is only waiting for its answer. Here only
// bytes that flow are measured: the request body while it is sent, and the
// body of the answer once it has begun. Headers begin nothing (a server may
// send them at once and think afterwards), and each answer of a redirect
// starts afresh. A silence of a quarter window or more while bytes flow is
// the server thinking too: the silence is the stall limit's, and the window
// starts again when bytes come. A server that sends a byte now and then is
// still no thinker for ever: once such pauses add up to the time-out, they
// count as slowness.
CURLcode run_transfer(CURLM* m, CURL* c, const Transfer& t, const Watch& w, Cut& cut) {
    using clock = std::chrono::steady_clock;
    using ms = std::chrono::milliseconds;
    if (curl_multi_add_handle(m, c) != CURLM_OK) return CURLE_FAILED_INIT;
    const auto started = clock::now();
    auto last_move = started;
    bool connected = false;
    curl_off_t last_total = -1;
    const int slice_ms = static_cast<int>(std::clamp(w.stall_ms / 4, 10L, 250L));
    const bool watch_speed = w.low_speed_bytes_per_s > 0 && w.low_speed_time_s > 0;
    const clock::duration speed_window = std::chrono::seconds(std::max(1L, w.low_speed_time_s));
    const clock::duration thinking_pause = speed_window / 4;
    const clock::duration thinking_allowed = ms(w.stall_ms);
    // (when, bytes flowed so far) while bytes are meant to flow; the front is
    // the newest sample at least one window old.
    std::deque<std::pair<clock::time_point, curl_off_t>> flow;
    int answers_seen = t.answers;
    curl_off_t last_flowed = -1;      // body bytes at their last move; -1 while none flow
    clock::time_point last_flow_move = started;
    clock::duration thought{};        // pauses taken for thinking since bytes began to flow
    CURLcode rc = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(m, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) {
                rc = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;

        const auto now = clock::now();
        curl_off_t down = 0, up = 0, up_length = -1, pretransfer = 0;
        long header_bytes = 0;
        curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &down);
        curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &up);
        curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &up_length);
        curl_easy_getinfo(c, CURLINFO_HEADER_SIZE, &header_bytes);
        curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        const curl_off_t total = down + up + header_bytes;
        if (!connected && (pretransfer > 0 || total > 0)) {
            connected = true;
            last_move = now;
        }
        if (total != last_total) {
            if (last_total >= 0) last_move = now;
            last_total = total;
        }
        // Before the connection stands, libcurl's connect time-out rules; the
        // extra margin only guards against a connection we failed to notice.
        const long allowed = connected ? w.stall_ms : w.connect_ms + w.stall_ms;
        if (std::chrono::duration_cast<ms>(now - last_move).count() >= allowed) {
            cut = connected ? Cut::Silence : Cut::NoConnection;
            rc = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        if (watch_speed) {
            if (t.answers != answers_seen) {
                answers_seen = t.answers;
                flow.clear();
                last_flowed = -1;
            }
            const bool sending = up > 0 && (up_length < 0 || up < up_length);
            const bool answering = t.answer_body_bytes > 0;
            const curl_off_t flowed = up + down;
            if (!sending && !answering) {
                flow.clear();
                last_flowed = -1;
            } else if (last_flowed < 0) {
                last_flowed = flowed;
                last_flow_move = now;
            } else if (flowed != last_flowed) {
                const auto gap = now - last_flow_move;
                if (gap >= thinking_pause && thought + gap <= thinking_allowed) {
                    // The window starts again with the bytes that ended the pause.
                    thought += gap;
                    flow.clear();
                    flow.emplace_back(now, last_flowed);
                }
                last_flowed = flowed;
                last_flow_move = now;
            }
            const auto silent = now - last_flow_move;
            const bool thinking = silent >= thinking_pause && thought + silent <= thinking_allowed;
            if (last_flowed >= 0 && !thinking) {
                // A sample every tenth of a second is plenty for a window of seconds.
                if (flow.empty() || now - flow.back().first >= ms(100)) flow.emplace_back(now, flowed);
                while (flow.size() > 1 && now - flow[1].first >= speed_window) flow.pop_front();
                const auto span = now - flow.front().first;
                if (span >= speed_window) {
                    const double seconds = std::chrono::duration<double>(span).count();
                    if (static_cast<double>(flowed - flow.front().second) < w.low_speed_bytes_per_s * seconds) {
                        cut = Cut::Speed;
                        rc = CURLE_OPERATION_TIMEDOUT;
                        break;
                    }
                }
            }
        }
        curl_multi_poll(m, nullptr, 0, slice_ms, nullptr);
    }
    curl_multi_remove_handle(m, c);
    return rc;
}

}  // namespace

HttpResponse HttpClient::send(const HttpRequest& req) {
    m_last_connects = 0;
    if (!is_http_url(req.url)) {
        throw TransportError(CURLE_UNSUPPORTED_PROTOCOL, "Only http and https addresses are allowed: " + req.url);
    }
    CURL* c = static_cast<CURL*>(m_curl);
    CURLM* m = static_cast<CURLM*>(m_multi);
    if (!c || !m) throw TransportError(CURLE_FAILED_INIT, "HTTP client could not start");

    HttpResponse resp;
    Transfer transfer;
    transfer.body = &resp.body;
    transfer.headers = &resp.headers;
    transfer.cap = req.max_answer_bytes;
    const long stall_ms = std::max(1L, req.timeout_ms);
    const long connect_ms = std::max(1L, req.connect_timeout_ms > 0 ? req.connect_timeout_ms : req.timeout_ms);

    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    const std::string url = with_query(req.url, req.query);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Also for an http address: a redirect may lead to https. The file
    // replaces libcurl's bundle only; the system's certificate folder
    // (CAPATH) is still searched.
    trust_ca_file(c);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    // An announced length over the limit is refused before the body comes.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.cap));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);

    curl_slist* hdrs = nullptr;
    for (const auto& [k, v] : req.headers) hdrs = curl_slist_append(hdrs, (k + ": " + v).c_str());
    hdrs = curl_slist_append(hdrs, "Expect:");

    curl_mime* mime = nullptr;
    if (!req.parts.empty()) {
        mime = curl_mime_init(c);
        for (const auto& p : req.parts) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, p.name.c_str());
            if (!p.file_path.empty()) {
                curl_mime_filedata(part, p.file_path.c_str());
            } else {
                curl_mime_data(part, p.data.data(), p.data.size());
            }
            if (!p.filename.empty()) curl_mime_filename(part, p.filename.c_str());
            if (!p.content_type.empty()) curl_mime_type(part, p.content_type.c_str());
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
    } else if (req.body) {
        if (!req.content_type.empty()) {
            hdrs = curl_slist_append(hdrs, ("Content-Type: " + req.content_type).c_str());
        }
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
        curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, req.body->c_str());
    }
    if (req.method == "GET" && !req.body && req.parts.empty()) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "POST" && !req.body && req.parts.empty()) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, "");
    } else if (req.method != "POST") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, hdrs);

    Watch watch;
    watch.stall_ms = stall_ms;
    watch.connect_ms = connect_ms;
    watch.low_speed_bytes_per_s = req.low_speed_bytes_per_s;
    watch.low_speed_time_s = req.low_speed_time_s;
    Cut cut = Cut::None;
    CURLcode rc = run_transfer(m, c, transfer, watch, cut);
    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    resp.url = effective ? effective : url;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
    long connects = 0;
    curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &connects);
    m_last_connects = connects;

    // Leave the handle clean for the next request on this connection.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(hdrs);
    if (mime) curl_mime_free(mime);

    using Limit = TransportError::Limit;
    std::string header_refusal = libcurl_header_refusal(rc, errbuf, !resp.body.empty());
    if (transfer.headers_too_large) header_refusal = "are larger than " + kilobytes_or_megabytes(kMaxHeaderBytes);
    if (!header_refusal.empty()) {
        throw TransportError(CURLE_FILESIZE_EXCEEDED,
                             "The answer's headers from " + req.url + " " + header_refusal + "; it was not read.",
                             Limit::HeaderSize);
    }
    if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        throw TransportError(CURLE_FILESIZE_EXCEEDED,
                             "The answer from " + req.url + " is larger than " + megabytes(transfer.cap) +
                                 "; it was not read.",
                             Limit::AnswerSize);
    }
    if (cut == Cut::Speed) {
        throw TransportError(CURLE_OPERATION_TIMEDOUT,
                             "The transfer with " + req.url + " was too slow: less than " +
                                 kilobytes_or_megabytes(static_cast<std::size_t>(req.low_speed_bytes_per_s)) +
                                 " a second over " + std::to_string(req.low_speed_time_s) + " s; it was stopped.",
                             Limit::Speed);
    }
    if (cut == Cut::Silence) {
        throw TransportError(CURLE_OPERATION_TIMEDOUT,
                             "No answer from " + req.url + " for " + seconds_text(stall_ms) + " (timed out).",
                             Limit::Silence);
    }
    if (cut == Cut::NoConnection) {
        throw TransportError(CURLE_OPERATION_TIMEDOUT,
                             "No connection to " + req.url + " within " + seconds_text(connect_ms) + " (timed out).");
    }
    if (rc != CURLE_OK) {
        std::string what = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        throw TransportError(rc, what);
    }
    return resp;
}

}  // namespace qv::api
