#pragma once
// The local stand-in for the maker's server: every request the program sends,
// answered from sample data, with switchable faults and a request journal under
// /__stub/ for tests.

#include <memory>
#include <string>

namespace qv::devserver {

struct Options {
    int port = 7777;            // 0: any free port
    std::string data_dir;       // where pictures and batches are kept; empty: a fresh temp folder
    std::string env = "dev";    // what /healthz answers as "env"
    std::string sample_dir;     // the sample JSON files; empty: the ones beside the sources
    std::string host = "127.0.0.1";
    bool verbose = false;       // one line per request on stdout
    // The https listener for pictures: -1 is port + 1 (any free port when
    // port is 0), 0 any free port. Its certificate is kept in <data>/tls.
    int tls_port = -1;
};

class Server {
public:
    explicit Server(Options opts);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and starts serving on a background thread; returns the port.
    // Throws std::runtime_error when the port cannot be bound.
    int start();
    // Serves on the calling thread until stop() (the program's main).
    int run();
    void stop();

    int port() const;
    std::string base_url() const;  // http://127.0.0.1:<port>
    // The same routes over https; listing pictures are handed out with it.
    int tls_port() const;
    std::string pictures_base_url() const;  // https://127.0.0.1:<tls port>
    // The certificate a client trusts to reach pictures_base_url() (TAVR_CA_FILE).
    std::string ca_file() const;
    // Its private key, for a test's own https server under the same name.
    std::string key_file() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace qv::devserver
