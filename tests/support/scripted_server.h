#pragma once
// A loopback server on raw sockets that answers each request by a script of
// pieces and pauses, for the answers no HTTP library would give: headers that
// come a line at a time, a status line cut in two, a connection that is taken
// and never spoken on. It can also pass another server's bytes on slowly (a
// TLS server's handshake, for instance).
//
// Every pause and every hold ends when the server stops, so a client that
// never gives up cannot keep a test running past the server's end.

#include <string>
#include <vector>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace qv::test {

class ScriptedServer {
public:
    // `pause_ms`, then `bytes` (nothing when empty).
    struct Step {
        int pause_ms = 0;
        std::string bytes;
    };
    struct Script {
        std::vector<Step> steps;
        // After the last step: keep the connection open and silent until the
        // server stops (else close it, or read the next request when the
        // script's answer was whole and `keep_alive`).
        bool hold = false;
        bool keep_alive = false;
        // The request body (Content-Length) is read this many bytes at a
        // time, one piece per `read_pause_ms`; 0: at once. Such a script
        // gives every connection of the server a small receive window.
        int read_piece = 0;
        int read_pause_ms = 0;
        // Sent as soon as the request's headers are read, before its body is
        // (an interim answer such as "100 Continue").
        std::string before_body = "";
    };

    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // The answer to requests for `path` (without its query). Unknown paths get
    // a 404. Set before the requests come.
    void on(const std::string& path, Script script);
    // Every connection is taken and never spoken on: no request is read and
    // nothing is sent (a TLS handshake or a first byte that never comes).
    void take_and_say_nothing();
    // Every connection is passed on to 127.0.0.1:`port`; what that server
    // sends comes `piece` bytes at a time, one piece per `pause_ms`.
    void relay_slowly(int port, int piece, int pause_ms);
    // The scripts are spoken over TLS with this certificate and key (an
    // https:// url); set before the requests come.
    void speak_tls(const std::string& cert_file, const std::string& key_file);

    int port() const { return m_port; }
    std::string url(const std::string& path, const std::string& scheme = "http") const;
    // Requests read so far, by path.
    int requests(const std::string& path) const;
    // Ends every pause and hold and closes every connection.
    void stop();

    // Helpers for scripts.
    // A whole answer: status line, headers and body sent at once.
    static std::string answer(int status, const std::string& body, const std::vector<std::string>& headers = {});
    // `lines` header lines after the status line, one every `every_ms`; the
    // headers end after them (with the `last` headers and a blank line) only
    // when `finish`.
    static std::vector<Step> trickled_headers(const std::string& status_line, int lines, int every_ms, bool finish,
                                              const std::vector<std::string>& last = {});

private:
    void accept_loop();
    void serve(int fd);
    void serve_script(int fd);
    void serve_relay(int fd);
    // Waits `ms` unless the server stops first; false when it stopped.
    bool pause(int ms);

    int m_listen = -1;
    int m_port = 0;
    enum class Mode { Script, Silent, Relay } m_mode = Mode::Script;
    int m_relay_port = 0, m_relay_piece = 1, m_relay_pause_ms = 0;
    void* m_tls = nullptr;  // SSL_CTX* when the scripts are spoken over TLS
    std::map<std::string, Script> m_scripts;
    std::map<std::string, int> m_requests;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stopping = false;
    std::vector<int> m_open;  // connections, closed at stop
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

}  // namespace qv::test
