#include "server/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace qv::api {

namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

size_t on_body(char* ptr, size_t size, size_t n, void* userdata) {
    static_cast<std::string*>(userdata)->append(ptr, size * n);
    return size * n;
}

size_t on_header(char* ptr, size_t size, size_t n, void* userdata) {
    auto* out = static_cast<std::multimap<std::string, std::string>*>(userdata);
    std::string line(ptr, size * n);
    // A new status line (after a 100 Continue) starts a fresh header set.
    if (line.rfind("HTTP/", 0) == 0) {
        out->clear();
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

// One certificate file trusted besides the system's authorities: TAVR_CA_FILE
// (the local stand-in's own), read at the first https request. Verification
// itself stays as strict as ever.
const std::string& extra_ca_file() {
    static const std::string file = [] {
        const char* v = std::getenv("TAVR_CA_FILE");
        return std::string(v ? v : "");
    }();
    return file;
}

}  // namespace

bool TransportError::timed_out() const { return curl_code == CURLE_OPERATION_TIMEDOUT; }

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
    r.body = json.dump(-1, ' ', false, Record::error_handler_t::replace);
    r.content_type = "application/json";
    r.timeout_ms = timeout_ms;
    return r;
}

std::string HttpResponse::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

Record HttpResponse::json() const {
    return Record::parse(body, nullptr, false);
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

HttpClient::HttpClient() {
    global_init();
    m_curl = curl_easy_init();
}

HttpClient::~HttpClient() {
    if (m_curl) curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

HttpResponse HttpClient::send(const HttpRequest& req) {
    if (!is_http_url(req.url)) {
        throw TransportError(CURLE_UNSUPPORTED_PROTOCOL, "Only http and https addresses are allowed: " + req.url);
    }
    CURL* c = static_cast<CURL*>(m_curl);
    if (!c) throw TransportError(CURLE_FAILED_INIT, "HTTP client could not start");

    HttpResponse resp;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    const std::string url = with_query(req.url, req.query);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (lower(url.substr(0, 8)) == "https://") {
        // The file replaces libcurl's bundle only; the system's certificate
        // folder (CAPATH) is still searched.
        if (const std::string& ca = extra_ca_file(); !ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    }
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max(1L, req.timeout_ms));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     std::max(1L, req.connect_timeout_ms > 0 ? req.connect_timeout_ms : req.timeout_ms));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &resp.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &resp.headers);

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

    CURLcode rc = curl_easy_perform(c);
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

    if (rc != CURLE_OK) {
        std::string what = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
        throw TransportError(rc, what);
    }
    return resp;
}

}  // namespace qv::api
