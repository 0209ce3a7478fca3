#include "devserver.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace qv::devserver {

struct Server::Impl {
    Options opts;
    httplib::Server srv;
    std::thread th;
    int port = 0;
};

Server::Server(Options opts) : d(std::make_unique<Impl>()) { d->opts = std::move(opts); }
Server::~Server() { stop(); }

int Server::start() {
    d->srv.Get("/healthz", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"ok\":true,\"env\":\"" + d->opts.env + "\"}", "application/json");
    });
    d->port = d->opts.port == 0 ? d->srv.bind_to_any_port(d->opts.host)
                                : (d->srv.bind_to_port(d->opts.host, d->opts.port) ? d->opts.port : -1);
    if (d->port <= 0) throw std::runtime_error("cannot bind the devserver port");
    d->th = std::thread([this] { d->srv.listen_after_bind(); });
    while (!d->srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return d->port;
}

int Server::run() {
    start();
    if (d->th.joinable()) d->th.join();
    return 0;
}

void Server::stop() {
    if (d->srv.is_running()) d->srv.stop();
    if (d->th.joinable()) d->th.join();
}

int Server::port() const { return d->port; }
std::string Server::base_url() const { return "http://127.0.0.1:" + std::to_string(d->port); }

}  // namespace qv::devserver
