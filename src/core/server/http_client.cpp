#include "server/http_client.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/sockios.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "base/async.h"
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

using Clock = std::chrono::steady_clock;
using Phase = TransportError::Phase;

// What one transfer keeps while it runs. The callbacks below run inside
// curl_multi_perform on the thread that watches the transfer.
struct Transfer {
    CURL* handle = nullptr;
    std::vector<long>* sockets = nullptr;  // the client's open sockets
    std::string* body = nullptr;
    std::multimap<std::string, std::string>* headers = nullptr;
    std::size_t cap = kMaxAnswerBytes;
    std::size_t header_bytes = 0;
    bool too_large = false;
    bool headers_too_large = false;
    // Status lines so far: each answer of a redirect chain (and each interim
    // answer) begins with one.
    int answers = 0;
    // Body bytes of the current answer; a redirect's body never reaches us.
    std::size_t answer_body_bytes = 0;

    // Where the current exchange of the chain stands. A redirect starts a
    // new exchange: a connection of its own (or one kept), its request, its
    // answer.
    Phase phase = Phase::Connect;
    bool phase_moved = false;      // a callback moved it; the watch starts its silence clock again
    int status = 0;                // of the answer whose headers come
    long port_mark = 0;            // CURLINFO_LOCAL_PORT when this exchange began to connect
    curl_off_t answer_mark = 0;    // CURLINFO_STARTTRANSFER_TIME_T when its request went out

    // The headers of the whole exchange share one time, from the first byte
    // of the first answer until the final answer's headers are whole:
    // interim answers, every redirect on the way (its body, the next
    // address's connection, request and wait) and the final headers. Time
    // spent sending a request body (an upload sent again after a 307, or
    // still going out after a "100 Continue") is left out: the least speed
    // watches that.
    std::optional<Clock::time_point> headers_began;
    std::optional<Clock::time_point> headers_whole;
    Clock::duration sending{};
    int interims = 0;              // interim answers (1xx) whose headers were whole
    int redirects = 0;             // redirects whose headers were whole
    std::string interim_line;      // the last interim's status line, e.g. "102 Processing"

    void enter(Phase p) {
        phase = p;
        phase_moved = true;
    }
    // The first byte of an answer: its headers begin.
    void begin_headers() {
        if (phase == Phase::Headers) return;
        enter(Phase::Headers);
        if (!headers_began) headers_began = Clock::now();
    }
    // A redirect's answer names where to go: libcurl follows a Location
    // that is not empty (on every 3xx status).
    bool redirects_to() const {
        const auto [from, to] = headers->equal_range("location");
        return std::any_of(from, to, [](const auto& h) { return !h.second.empty(); });
    }
    // An answer's blank line: what comes next depends on what the answer was.
    void end_headers() {
        if (status >= 100 && status < 200) {
            ++interims;
            enter(Phase::Interim);
        } else if (status >= 300 && status < 400 && redirects_to()) {
            // libcurl follows it, after reading its body (to keep the connection).
            ++redirects;
            enter(Phase::RedirectBody);
        } else {
            headers_whole = Clock::now();
            enter(Phase::Body);
        }
    }
    Clock::duration headers_so_far(Clock::time_point now) const {
        if (!headers_began) return {};
        return headers_whole.value_or(now) - *headers_began - sending;
    }
    bool headers_pending() const { return headers_began && !headers_whole; }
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
    // A new status line (after an interim answer or a redirect) starts a
    // fresh header set.
    if (line.rfind("HTTP/", 0) == 0) {
        out->clear();
        ++t->answers;
        t->answer_body_bytes = 0;
        t->begin_headers();
        // Its first byte is no sign of a further answer (after an interim one).
        curl_easy_getinfo(t->handle, CURLINFO_STARTTRANSFER_TIME_T, &t->answer_mark);
        const std::size_t space = line.find(' ');
        t->status = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
        if (t->status >= 100 && t->status < 200) {
            // Told to the seller: printable characters only, and short.
            t->interim_line.clear();
            for (std::size_t i = space + 1; i < line.size() && t->interim_line.size() < 40; ++i) {
                const unsigned char ch = static_cast<unsigned char>(line[i]);
                if (ch == '\r' || ch == '\n') break;
                t->interim_line += ch >= 0x20 && ch < 0x7f ? static_cast<char>(ch) : '?';
            }
        }
        return size * n;
    }
    if (line == "\r\n" || line == "\n") {
        t->end_headers();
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

// A socket for a new connection of the chain: the exchange connects.
int on_socket(void* clientp, curl_socket_t fd, curlsocktype purpose) {
    auto* t = static_cast<Transfer*>(clientp);
    if (t && t->sockets) t->sockets->push_back(static_cast<long>(fd));
    if (t && purpose == CURLSOCKTYPE_IPCXN && t->phase != Phase::Connect) {
        t->enter(Phase::Connect);
        curl_easy_getinfo(t->handle, CURLINFO_LOCAL_PORT, &t->port_mark);
    }
    return CURL_SOCKOPT_OK;
}

// libcurl closes a socket of the client (a connection it gives up, or the
// client's end): it is no longer one of the client's.
int on_close_socket(void* clientp, curl_socket_t fd) {
    if (auto* open = static_cast<std::vector<long>*>(clientp)) {
        open->erase(std::remove(open->begin(), open->end(), static_cast<long>(fd)), open->end());
    }
    return ::close(fd);
}

int port_of(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return -1;
}

// The socket of the connection the request uses: libcurl names its ports,
// not the socket itself while the transfer runs. -1 when none is known.
long active_socket(CURL* c, std::vector<long>& open) {
    long local = 0, peer = 0;
    curl_easy_getinfo(c, CURLINFO_LOCAL_PORT, &local);
    curl_easy_getinfo(c, CURLINFO_PRIMARY_PORT, &peer);
    if (local <= 0) return -1;
    long found = -1;
    // A socket libcurl closed without telling is no longer ours.
    open.erase(std::remove_if(open.begin(), open.end(),
                              [&](long fd) {
                                  sockaddr_storage mine{}, theirs{};
                                  socklen_t mine_len = sizeof mine, theirs_len = sizeof theirs;
                                  const int s = static_cast<int>(fd);
                                  if (::getsockname(s, reinterpret_cast<sockaddr*>(&mine), &mine_len) != 0) {
                                      return errno == EBADF || errno == ENOTSOCK;
                                  }
                                  if (found < 0 && port_of(mine) == local &&
                                      ::getpeername(s, reinterpret_cast<sockaddr*>(&theirs), &theirs_len) == 0 &&
                                      port_of(theirs) == peer) {
                                      found = fd;
                                  }
                                  return false;
                              }),
               open.end());
    return found;
}

// Bytes the system still holds for the server on that socket: not yet sent,
// or sent and not yet taken (acknowledged) by the server. 0 where the system
// does not tell.
curl_off_t bytes_not_taken(long fd) {
    if (fd < 0) return 0;
    int held = 0;
#if defined(__linux__)
    if (::ioctl(static_cast<int>(fd), SIOCOUTQ, &held) != 0) return 0;
#elif defined(SO_NWRITE)
    socklen_t len = sizeof held;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_NWRITE, &held, &len) != 0) return 0;
#endif
    return std::max(0, held);
}

// The connection stands (TLS included), new or kept: the request goes out.
int on_connected(void* clientp, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(clientp);
    if (t) {
        t->enter(Phase::Send);
        curl_easy_getinfo(t->handle, CURLINFO_STARTTRANSFER_TIME_T, &t->answer_mark);
    }
    return CURL_PREREQFUNC_OK;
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
    if (m_curl) {
        // Each connection keeps the closing call it was opened with, until
        // the client ends.
        curl_easy_setopt(static_cast<CURL*>(m_curl), CURLOPT_CLOSESOCKETFUNCTION, on_close_socket);
        curl_easy_setopt(static_cast<CURL*>(m_curl), CURLOPT_CLOSESOCKETDATA, &m_sockets);
    }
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
enum class Cut { None, Silence, Speed, HeaderTime, Deadline, Stopped };

struct Watch {
    const std::atomic<bool>* stop = nullptr;
    std::optional<Clock::time_point> deadline;
    long stall_ms = 0;
    long connect_ms = 0;
    long header_ms = 0;
    long low_speed_bytes_per_s = 0;
    long low_speed_time_s = 0;
};

// Runs one transfer on the client's own multi handle, which keeps the
// connection for the next request. Waiting in short slices lets each limit
// be judged within a fraction of the time-out: libcurl's overall limit would
// cut off a large upload that is still moving.
//
// Each step has its bound. Connecting (the name, the connection, the TLS
// handshake) is libcurl's connect time-out; the extra margin here only
// guards against a connection we failed to notice. Once connected, no step
// may stay silent for the time-out. The headers, which a server sends at
// once when it has its answer, must be whole within their own time, counted
// from the first byte of the first answer: header lines that trickle, or an
// interim answer now and then, never fall silent, and the least speed below
// is no guard while no body flows. Every redirect on the way counts in that
// time (its body, the next connection and the next wait too), so a chain of
// steps each within its own bound still ends.
//
// The least speed is watched here too, not by libcurl's own low-speed
// option: that one also counts the server's thinking time as slowness (after
// the upload, after the headers, after a first piece of the answer), and
// would end an AI request that is only waiting for its answer. Here only
// bytes that flow are measured: the request body while it is sent, and the
// body of the answer (or of a redirect, which libcurl reads and drops) once
// it has begun. Headers begin nothing (a server may send them at once and
// think afterwards), and each answer of a redirect starts afresh. A silence
// of a quarter window or more while bytes flow is the server thinking too:
// the silence is the stall limit's, and the window starts again when bytes
// come. A server that sends a byte now and then is
// still no thinker for ever: once such pauses add up to the time-out, they
// count as slowness.
CURLcode run_transfer(CURLM* m, CURL* c, Transfer& t, const Watch& w, Cut& cut) {
    using clock = Clock;
    using ms = std::chrono::milliseconds;
    if (curl_multi_add_handle(m, c) != CURLM_OK) return CURLE_FAILED_INIT;
    const auto started = clock::now();
    auto last_move = started;
    auto last_tick = started;
    curl_off_t last_total = -1;
    const int slice_ms = static_cast<int>(std::clamp(std::min(w.stall_ms, w.header_ms) / 4, 10L, 250L));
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
    bool done = false;
    for (;;) {
        // Stopped by its caller or the program's end, or out of its time in
        // all: heard within a slice.
        if ((w.stop && w.stop->load()) || process_ending()) {
            cut = Cut::Stopped;
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (w.deadline && clock::now() >= *w.deadline) {
            cut = Cut::Deadline;
            rc = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        int running = 0;
        if (curl_multi_perform(m, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) {
                rc = msg->data.result;
                done = true;
            }
        }
        if (done) break;
        if (running == 0) {
            // Over without a result: never taken for a whole answer.
            rc = CURLE_GOT_NOTHING;
            break;
        }

        const auto now = clock::now();
        curl_off_t down = 0, up = 0, up_length = -1, answer_began = 0;
        long header_bytes = 0;
        curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &down);
        curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &up);
        curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &up_length);
        curl_easy_getinfo(c, CURLINFO_HEADER_SIZE, &header_bytes);
        curl_easy_getinfo(c, CURLINFO_STARTTRANSFER_TIME_T, &answer_began);
        // A request body is sent once the server has taken it: libcurl's count
        // tells what the system took over, and on a slow uplink megabytes of
        // it may still wait in the system's queue when libcurl is done. The
        // wait for the answer begins when that queue is empty too.
        curl_off_t not_taken = 0;
        if (up_length > 0 && t.sockets && (t.phase == Phase::Send || t.phase == Phase::Interim)) {
            not_taken = std::min(up, bytes_not_taken(active_socket(c, *t.sockets)));
        }
        const curl_off_t sent = up - not_taken;
        const bool uploading = up_length > 0 && (up < up_length || not_taken > 0);
        // An interim answer ("100 Continue") may come while the request body
        // still goes out; until it is sent, that is the step the request is in.
        if (t.phase == Phase::Interim && uploading) t.enter(Phase::Send);
        if (t.phase == Phase::Send) {
            if (uploading) {
                // libcurl may take the first byte sent for the start of the transfer.
                t.answer_mark = answer_began;
            } else {
                t.enter(Phase::Wait);
            }
        }
        if (uploading && t.headers_pending()) t.sending += now - last_tick;
        last_tick = now;
        // The first byte of an answer, before a whole status line has come.
        if (t.phase == Phase::Wait && answer_began != t.answer_mark) {
            t.answer_mark = answer_began;
            t.begin_headers();
        }
        const curl_off_t total = down + sent + header_bytes;
        if (total != last_total || t.phase_moved) {
            if (last_total >= 0) last_move = now;
            last_total = total;
            t.phase_moved = false;
        }
        const long allowed = t.phase == Phase::Connect ? w.connect_ms + w.stall_ms : w.stall_ms;
        if (std::chrono::duration_cast<ms>(now - last_move).count() >= allowed) {
            cut = Cut::Silence;
            rc = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        if (t.headers_pending() && t.headers_so_far(now) >= ms(w.header_ms)) {
            cut = Cut::HeaderTime;
            rc = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        if (watch_speed) {
            if (t.answers != answers_seen) {
                answers_seen = t.answers;
                flow.clear();
                last_flowed = -1;
            }
            const bool sending = sent > 0 && (up_length < 0 || uploading);
            // A redirect's body is dropped by libcurl, yet counted.
            const bool answering = (t.phase == Phase::Body || t.phase == Phase::RedirectBody) &&
                                   (t.answer_body_bytes > 0 || down > 0);
            const curl_off_t flowed = sent + down;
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
        int wait_ms = slice_ms;
        if (w.deadline)
            wait_ms = static_cast<int>(std::clamp<long long>(
                std::chrono::duration_cast<ms>(*w.deadline - now).count() + 1, 1, slice_ms));
        curl_multi_poll(m, nullptr, 0, wait_ms, nullptr);
    }
    curl_multi_remove_handle(m, c);
    return rc;
}

// Connecting failed or ran out of time: was it the TLS handshake? The
// connection of this exchange stood and its address is https. libcurl names
// a connection's local port once it stands, before the handshake (its
// connect time only after it).
Phase connect_phase(CURL* c, const Transfer& t) {
    long port = 0;
    curl_easy_getinfo(c, CURLINFO_LOCAL_PORT, &port);
    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    const bool https = effective && lower(std::string(effective).substr(0, 8)) == "https://";
    return https && port > 0 && port != t.port_mark ? Phase::Tls : Phase::Connect;
}

std::string plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the headers' time was spent on besides the final answer's headers:
// interim answers, redirects, and the step a cut found the request in.
std::string headers_detail(Phase phase, const Transfer& t) {
    std::vector<std::string> parts;
    if (t.redirects > 0) parts.push_back(plural(t.redirects, "redirect", "redirects"));
    if (t.interims > 0) {
        const std::string last = t.interim_line.empty() ? "" : "\"" + t.interim_line + "\"";
        parts.push_back(plural(t.interims, "interim answer", "interim answers"));
        if (!last.empty()) parts.back() += (t.interims == 1 ? " " : ", the last ") + last;
    }
    if (parts.empty()) return {};
    // The address named is the one the chain had reached.
    const bool moved_on = t.redirects > 0;
    switch (phase) {
        case Phase::Interim: parts.push_back("no final answer"); break;
        case Phase::RedirectBody: parts.push_back("the body of a redirect still coming"); break;
        case Phase::Connect: parts.push_back("connecting to it"); break;
        case Phase::Tls: parts.push_back("its TLS handshake"); break;
        case Phase::Send: parts.push_back(moved_on ? "sending the request to it" : "sending the request"); break;
        case Phase::Wait:
            parts.push_back(moved_on ? "waiting for its answer" : "waiting for the final answer");
            break;
        case Phase::Headers:
        case Phase::Body: break;
    }
    std::string out = " (";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    return out + ")";
}

// The address a request had reached when it ended, which its error names:
// the one asked for, or after redirects the one they led to. A redirect's
// query is left out, as the query of the address asked for is: it may carry
// a signature or the seller's data.
std::string address_reached(CURL* c, const HttpRequest& req) {
    long redirects = 0;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    if (redirects <= 0 || !effective || !*effective) return req.url;
    const std::string reached = effective;
    return reached.substr(0, reached.find_first_of("?#"));
}

// The error of a request our watch or libcurl's connect time-out cut off,
// in words that say which step was too slow and where.
TransportError cut_error(Cut cut, Phase phase, const Transfer& t, const HttpRequest& req, const std::string& url,
                         const Watch& w) {
    using Limit = TransportError::Limit;
    const int code = CURLE_OPERATION_TIMEDOUT;
    if (cut == Cut::Stopped)
        return TransportError(CURLE_ABORTED_BY_CALLBACK, "The request to " + url + " was stopped.", Limit::Stopped,
                              phase);
    if (cut == Cut::Deadline)
        return TransportError(code, "The exchange with " + url + " was not over in the time it was given; it was stopped.",
                              Limit::Deadline, phase);
    if (cut == Cut::Speed) {
        const std::string least = "less than " +
                                  kilobytes_or_megabytes(static_cast<std::size_t>(req.low_speed_bytes_per_s)) +
                                  " a second over " + std::to_string(req.low_speed_time_s) + " s; it was stopped.";
        if (phase == Phase::RedirectBody) {
            return TransportError(code, "The body of a redirect from " + url + " came too slowly: " + least,
                                  Limit::Speed, phase);
        }
        return TransportError(code, "The transfer with " + url + " was too slow: " + least, Limit::Speed, phase);
    }
    if (cut == Cut::HeaderTime) {
        return TransportError(code,
                              "The answer's headers from " + url + " came too slowly: not whole within " +
                                  seconds_text(w.header_ms) + headers_detail(phase, t) + "; it was stopped.",
                              Limit::HeaderTime, phase);
    }
    const std::string stall = seconds_text(w.stall_ms);
    switch (phase) {
        case Phase::Connect:
            return TransportError(code, "No connection to " + url + " within " + seconds_text(w.connect_ms) +
                                            " (timed out).", Limit::None, phase);
        case Phase::Tls:
            return TransportError(code, "No secure connection to " + url + ": the TLS handshake was not done within " +
                                            seconds_text(w.connect_ms) + " (timed out).", Limit::None, phase);
        case Phase::Send:
            return TransportError(code, "Sending to " + url + " stalled: nothing went out for " + stall +
                                            " (timed out).", Limit::Silence, phase);
        case Phase::Wait:
            return TransportError(code, "No answer from " + url + " for " + stall + " (timed out).", Limit::Silence,
                                  phase);
        case Phase::Interim:
            return TransportError(code, "No answer from " + url + " for " + stall + " after an interim one" +
                                            (t.interim_line.empty() ? "" : " (\"" + t.interim_line + "\")") +
                                            " (timed out).", Limit::Silence, phase);
        case Phase::Headers:
            return TransportError(code, "The answer's headers from " + url + " stopped: nothing came for " + stall +
                                            " (timed out).", Limit::Silence, phase);
        case Phase::RedirectBody:
            return TransportError(code, "The body of a redirect from " + url + " stalled: nothing came for " + stall +
                                            " (timed out).", Limit::Silence, phase);
        case Phase::Body:
            break;
    }
    return TransportError(code, "The answer from " + url + " stalled: nothing came for " + stall + " (timed out).",
                          Limit::Silence, phase);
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
    transfer.handle = c;
    transfer.sockets = &m_sockets;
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
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, req.accept_encoding.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, on_socket);
    curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, on_connected);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &transfer);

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
    watch.stop = req.stop;
    watch.deadline = req.deadline;
    watch.stall_ms = stall_ms;
    watch.connect_ms = connect_ms;
    watch.header_ms = connect_ms + stall_ms;
    watch.low_speed_bytes_per_s = req.low_speed_bytes_per_s;
    watch.low_speed_time_s = req.low_speed_time_s;
    Cut cut = Cut::None;
    // The port of the handle's last connection, which this request may keep.
    curl_easy_getinfo(c, CURLINFO_LOCAL_PORT, &transfer.port_mark);
    CURLcode rc = run_transfer(m, c, transfer, watch, cut);
    const Phase phase = transfer.phase == Phase::Connect ? connect_phase(c, transfer) : transfer.phase;
    const std::string where = address_reached(c, req);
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
    curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, nullptr);
    curl_slist_free_all(hdrs);
    if (mime) curl_mime_free(mime);

    using Limit = TransportError::Limit;
    std::string header_refusal = libcurl_header_refusal(rc, errbuf, !resp.body.empty());
    if (transfer.headers_too_large) header_refusal = "are larger than " + kilobytes_or_megabytes(kMaxHeaderBytes);
    if (!header_refusal.empty()) {
        throw TransportError(CURLE_FILESIZE_EXCEEDED,
                             "The answer's headers from " + where + " " + header_refusal + "; it was not read.",
                             Limit::HeaderSize, Phase::Headers);
    }
    if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        throw TransportError(CURLE_FILESIZE_EXCEEDED,
                             "The answer from " + where + " is larger than " + megabytes(transfer.cap) +
                                 "; it was not read.",
                             Limit::AnswerSize, phase);
    }
    // Our watch cut it, or libcurl's connect time-out did.
    if (cut != Cut::None || (rc == CURLE_OPERATION_TIMEDOUT && (phase == Phase::Connect || phase == Phase::Tls))) {
        throw cut_error(cut, phase, transfer, req, where, watch);
    }
    if (rc != CURLE_OK) {
        std::string what = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        throw TransportError(rc, what, Limit::None, phase);
    }
    // libcurl takes a connection closed inside the headers for an answer
    // without a body; it is half an answer, never an empty success.
    if (phase != Phase::Body && phase != Phase::RedirectBody) {
        throw TransportError(CURLE_PARTIAL_FILE,
                             "The answer from " + where + " ended before its headers were whole; it was not read.",
                             Limit::None, phase);
    }
    return resp;
}

}  // namespace qv::api
