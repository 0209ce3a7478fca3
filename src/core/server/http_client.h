#pragma once
// The one HTTP client of the program, on libcurl. A client object keeps its
// connection between requests, so a caller that sends many requests (the
// picture uploaders) keeps one object for the whole batch.
//
// Every request speaks http or https only, redirects included, so an address
// from a listing or a draft file can never read a local file or reach another
// protocol. Answers are read up to a size limit (after decompression), and
// every step of a request has a bound of its own: connecting (the TLS
// handshake included), each silence, the headers as a whole (interim answers
// and every redirect on the way included, a redirect's body too), and the
// bodies, whose bytes must flow at a least speed. The time-out limits
// connecting and each silence, not the whole exchange: a large picture on a
// slow line goes on as long as bytes flow. A server that sends a byte every
// second, or a "102 Processing" every second, never falls silent, yet would
// hold a request for ever; a server that stops to think is not slow.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/record.h"

namespace qv::api {

using Params = std::vector<std::pair<std::string, std::string>>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// No answer is kept whole beyond this size: a broken or hostile server (or an
// address in a listing) must not make the program read gigabytes.
constexpr std::size_t kMaxAnswerBytes = std::size_t(32) << 20;
// Full-size pictures may be larger than any other answer.
constexpr std::size_t kMaxPictureBytes = std::size_t(64) << 20;

// The request never got a whole answer: refused, reset, timed out, bad
// address, a scheme other than http(s), or an answer over one of its limits.
class TransportError : public std::runtime_error {
public:
    // Which of the request's limits ended it, when one did.
    enum class Limit {
        None,           // no limit: the connection or the address failed
        Silence,        // connected, then nothing for the time-out
        Speed,          // bytes came, but below the least speed
        AnswerSize,     // the body over max_answer_bytes
        HeaderSize,     // the headers over their own limit
        HeaderTime,     // the headers came, but not whole within their time
        Deadline,       // the whole exchange was not over by the request's deadline
        Stopped,        // the work it belongs to was stopped, or the program ends
    };
    // The step the request had reached when it ended; the error's text names it.
    enum class Phase {
        Connect,  // looking the name up and connecting
        Tls,      // connected, the TLS handshake not finished
        Send,     // sending the request and its body
        Wait,     // the request sent, no byte of the answer yet
        Interim,  // an interim answer (1xx) came, the next one has not begun
        Headers,  // the status line and headers of an answer (a redirect's or an interim one's too)
        RedirectBody,  // the body of a redirect on the way, read and dropped
        Body,     // the body of the answer
    };
    TransportError(int curl_code, const std::string& what, Limit limit = Limit::None, Phase phase = Phase::Connect)
        : std::runtime_error(what), curl_code(curl_code), limit(limit), phase(phase) {}
    int curl_code;
    Limit limit;
    Phase phase;
    // A time-out of any kind: no connection in time, silence, headers too slow,
    // or too slow a transfer.
    bool timed_out() const;
    bool too_slow() const { return limit == Limit::Speed; }
    // The body or the headers were over their limit.
    bool too_large() const;
    // The server was reached but its answer broke a limit: the text says
    // which, and it is no connection failure.
    bool answer_refused() const { return limit != Limit::None && limit != Limit::Stopped; }
    // Ended because its work was stopped (or the program ends), not by the server.
    bool stopped() const { return limit == Limit::Stopped; }
    // The server took the connection (and its handshake): what ended the
    // request came after, so the text names that step, never a failure to
    // connect.
    bool server_reached() const { return answer_refused() || (phase != Phase::Connect && phase != Phase::Tls); }
};

struct MimePart {
    std::string name;
    std::string filename;      // non-empty: sent as a file part
    std::string file_path;     // read from disk when set
    std::string data;          // the bytes otherwise
    std::string content_type;  // empty: libcurl's choice
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Params query;
    Headers headers;
    std::optional<std::string> body;  // sent as is, with content_type
    std::string content_type;
    std::vector<MimePart> parts;      // multipart/form-data when not empty
    // The time-out: the longest wait for a connection, and the longest time
    // without a byte sent or received once connected. A byte counts as sent
    // once the server has taken it, not when the system took it over to
    // send: on a slow uplink the last megabytes of a picture may still be
    // leaving long after, and the wait for the answer begins only then. The
    // headers of the
    // answer must be whole within the connect time-out and the time-out added
    // up, counted from the first byte of the first answer: interim answers,
    // each redirect on the way (its headers, its body, the next address's
    // connection and wait) and the final headers share that one time, while
    // the time taken to send a request body is left out. A server that sends
    // a header line, or an interim answer, now and then never falls silent,
    // yet its body never begins.
    long timeout_ms = 60000;
    long connect_timeout_ms = 0;      // 0: timeout_ms
    // The least speed: while the request body is being sent or the body of
    // the answer (or of a redirect on the way) comes, fewer than
    // low_speed_bytes_per_s bytes a second, averaged over low_speed_time_s
    // seconds, end the request. The server's thinking time is limited by the
    // time-out alone: before the body of each answer (headers and redirects
    // included), and a pause of a quarter window or more once it flows, as
    // long as such pauses add up to no more than the time-out. 0 turns it
    // off.
    long low_speed_bytes_per_s = 1024;
    long low_speed_time_s = 30;
    std::size_t max_answer_bytes = kMaxAnswerBytes;  // after decompression
    // The encodings offered for the answer, as an Accept-Encoding header
    // ("gzip, deflate"); empty: every one this build can unpack.
    std::string accept_encoding;
    // The request ends, within a fraction of a second, once this is set (the
    // work it belongs to was stopped) and once the program ends.
    const std::atomic<bool>* stop = nullptr;
    // The whole exchange ends by then, however its bytes flow; none: only
    // the limits above.
    std::optional<std::chrono::steady_clock::time_point> deadline;

    static HttpRequest get(std::string url, Params query = {}, long timeout_ms = 60000);
    static HttpRequest post_json(std::string url, const Record& json, long timeout_ms = 60000);
};

struct HttpResponse {
    long status = 0;
    std::string body;
    std::string url;                                 // the address that answered
    std::multimap<std::string, std::string> headers;  // names in lower case

    bool ok() const { return status >= 200 && status < 300; }
    // The first header of that name (any case), or "".
    std::string header(const std::string& name) const;
    // The body parsed as JSON (parse_outside_json); a discarded value
    // (is_discarded()) when it is not JSON or nests deeper than kMaxAnswerDepth.
    Record json() const;
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Throws TransportError when no whole answer came; any status is an answer.
    HttpResponse send(const HttpRequest& req);

    // New connections the last request opened (0 when it reused one).
    long last_new_connections() const { return m_last_connects; }

private:
    friend class HttpPool;
    // A client whose name look-ups and TLS sessions live in a pool's share.
    explicit HttpClient(void* share);

    void* m_curl = nullptr;   // CURL*, one transfer at a time
    void* m_multi = nullptr;  // CURLM*, drives it and keeps its connection
    long m_last_connects = 0;
    // The sockets of the connections libcurl holds open for this client: the
    // one a request uses tells how much of its body has really left.
    std::vector<long> m_sockets;
};

// Sets libcurl up once for the process; every client does it itself.
void init_http();

// Percent-encodes a query value (RFC 3986 unreserved characters kept).
std::string url_encode(const std::string& s, const std::string& keep = "");
std::string with_query(const std::string& url, const Params& query);
// Only http:// and https:// addresses are used anywhere in the client.
bool is_http_url(const std::string& url);

}  // namespace qv::api
