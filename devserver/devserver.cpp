#include "devserver.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "guard.h"
#include "router.h"
#include "sample_dir.h"
#include "state.h"
#include "tls_cert.h"

namespace fs = std::filesystem;

namespace qv::devserver {

namespace {

// Temporary data folders still in use; the test fixture's server is never
// destroyed, so the folders are also removed when the process ends.
std::mutex g_temp_mu;
std::set<std::string>* g_temp_dirs = nullptr;

void remove_temp_dirs_at_exit() {
    std::lock_guard<std::mutex> lock(g_temp_mu);
    if (!g_temp_dirs) return;
    std::error_code ec;
    for (const auto& d : *g_temp_dirs) fs::remove_all(d, ec);
    g_temp_dirs->clear();
}

std::string make_temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "quorvex-devserver-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a devserver data folder");
    std::lock_guard<std::mutex> lock(g_temp_mu);
    if (!g_temp_dirs) {
        g_temp_dirs = new std::set<std::string>();
        std::atexit(remove_temp_dirs_at_exit);
    }
    g_temp_dirs->insert(pattern);
    return pattern;
}

void forget_temp_dir(const std::string& dir) {
    {
        std::lock_guard<std::mutex> lock(g_temp_mu);
        if (g_temp_dirs) g_temp_dirs->erase(dir);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

struct Server::Impl {
    Options opts;
    SampleData data;
    State state;
    httplib::Server srv;
    std::unique_ptr<Router> router;
    std::thread th;
    int port = 0;
    bool own_data_dir = false;
    // The https listener: the same routes, for the pictures.
    TlsFiles tls_files;
    std::unique_ptr<httplib::SSLServer> tls;
    std::unique_ptr<Router> tls_router;
    std::thread tls_th;
    int tls_port = 0;
};

namespace {

// `port` names the listener's own port once bound (the control API refuses
// requests from other origins).
void set_up(httplib::Server& srv, const std::string& host, const std::function<int()>& port) {
    // Each open connection holds a thread: handlers that sleep (the delay
    // fault), slow clients and idle keep-alive connections must not hold up
    // the rest, and a silent client is let go soon.
    srv.new_task_queue = [] { return new ElasticPool(512); };
    srv.set_read_timeout(3);
    srv.set_keep_alive_timeout(2);
    // The uploaders keep one connection for a whole batch.
    srv.set_keep_alive_max_count(100000);
    srv.set_pre_routing_handler([host, port](const httplib::Request& req, httplib::Response& res) {
        return refuse_before_routing(req, res, host, port()) ? httplib::Server::HandlerResponse::Handled
                                                             : httplib::Server::HandlerResponse::Unhandled;
    });
    srv.set_payload_max_length(64u << 20);
    // Headers and body go out in two writes; without this each answer waits
    // for the client's delayed acknowledgement.
    srv.set_tcp_nodelay(true);
}

void add_all_routes(Router& r) {
    add_web_routes(r);
    add_auth_routes(r);
    add_taxonomy_routes(r);
    add_media_routes(r);
    add_draft_routes(r);
    add_ai_routes(r);
    add_listing_routes(r);
    add_stub_routes(r);
    add_listing_details_routes(r);
    r.add_fallbacks();
}

}  // namespace

Server::Server(Options opts) : d(std::make_unique<Impl>()) { d->opts = std::move(opts); }

Server::~Server() {
    stop();
    if (d->own_data_dir) forget_temp_dir(d->opts.data_dir);
}

int Server::start() {
    d->data = SampleData::load(d->opts.sample_dir.empty() ? default_sample_dir() : d->opts.sample_dir);
    if (d->opts.data_dir.empty()) {
        d->opts.data_dir = make_temp_dir();
        d->own_data_dir = true;
    }
    std::error_code ec;
    fs::create_directories(pictures_dir(d->opts.data_dir), ec);
    fs::create_directories(batches_dir(d->opts.data_dir), ec);
    if (ec) throw std::runtime_error("cannot create the devserver data folder " + d->opts.data_dir);
    load_batch_files(d->opts.data_dir, d->state);

    d->tls_files = ensure_tls_files(d->opts.data_dir);
    d->tls = std::make_unique<httplib::SSLServer>(d->tls_files.cert.c_str(), d->tls_files.key.c_str());
    if (!d->tls->is_valid()) throw std::runtime_error("cannot set up the devserver's https listener");
    set_up(d->srv, d->opts.host, [this] { return d->port; });
    set_up(*d->tls, d->opts.host, [this] { return d->tls_port; });

    d->router = std::make_unique<Router>(d->srv, d->state, d->data, d->opts, [this] { return base_url(); });
    d->router->set_pictures_base([this] { return pictures_base_url(); });
    add_all_routes(*d->router);
    d->tls_router = std::make_unique<Router>(*d->tls, d->state, d->data, d->opts, [this] { return pictures_base_url(); });
    add_all_routes(*d->tls_router);

    d->port = d->opts.port == 0 ? d->srv.bind_to_any_port(d->opts.host)
                                : (d->srv.bind_to_port(d->opts.host, d->opts.port) ? d->opts.port : -1);
    if (d->port <= 0) throw std::runtime_error("cannot bind the devserver port");
    widen_listen_queue(d->port);
    const int want_tls = d->opts.tls_port >= 0 ? d->opts.tls_port : (d->opts.port == 0 ? 0 : d->port + 1);
    d->tls_port = want_tls == 0 ? d->tls->bind_to_any_port(d->opts.host)
                                : (d->tls->bind_to_port(d->opts.host, want_tls) ? want_tls : -1);
    // The port after the http one is only a habit: when it is taken, any
    // free port serves (the picture addresses name it).
    if (d->tls_port <= 0 && d->opts.tls_port < 0) d->tls_port = d->tls->bind_to_any_port(d->opts.host);
    if (d->tls_port <= 0) throw std::runtime_error("cannot bind the devserver's https port");
    widen_listen_queue(d->tls_port);
    d->th = std::thread([this] { d->srv.listen_after_bind(); });
    d->tls_th = std::thread([this] { d->tls->listen_after_bind(); });
    // httplib 0.11 has no way to wait for the loop; a stop() before it runs would be lost.
    while (!d->srv.is_running() || !d->tls->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return d->port;
}

int Server::run() {
    if (!d->th.joinable()) start();
    if (d->th.joinable()) d->th.join();
    return 0;
}

void Server::stop() {
    if (d->tls && d->tls->is_running()) d->tls->stop();
    if (d->tls_th.joinable() && d->tls_th.get_id() != std::this_thread::get_id()) d->tls_th.join();
    if (d->srv.is_running()) d->srv.stop();
    if (d->th.joinable() && d->th.get_id() != std::this_thread::get_id()) d->th.join();
}

int Server::port() const { return d->port; }
std::string Server::base_url() const { return "http://127.0.0.1:" + std::to_string(d->port); }
int Server::tls_port() const { return d->tls_port; }
std::string Server::pictures_base_url() const { return "https://127.0.0.1:" + std::to_string(d->tls_port); }
std::string Server::ca_file() const { return d->tls_files.cert; }
std::string Server::key_file() const { return d->tls_files.key; }

}  // namespace qv::devserver
