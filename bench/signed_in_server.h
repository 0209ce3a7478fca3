#pragma once
// What the window benchmarks share: a stand-in server on a free port and a
// settings folder signed in as seller_one against it, so windows open as
// they do for a signed-in seller. use_settings_of() before the application
// object is made; the server after it.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "devserver.h"
#include "server/http_client.h"

namespace qv::bench {

class SignedInServer {
public:
    explicit SignedInServer(const QTemporaryDir& home) : server(options()) {
        server.start();
        QDir().mkpath(home.path() + "/tavrenor");
        QFile cfg(home.path() + "/tavrenor/config.json");
        cfg.open(QIODevice::WriteOnly);
        cfg.write(QString(R"({"server": {"base_url": "%1", "timeout_seconds": 10, "ebay_user": "seller_one"},
                             "login_connected": true, "_active_username": "seller_one", "site": "NL"})")
                      .arg(QString::fromStdString(server.base_url()))
                      .toUtf8());
        cfg.close();
        // Every client token, old and new, signed in.
        control("/__stub/signin", Record{{"user", "seller_one"}});
    }
    ~SignedInServer() { server.stop(); }

    // Points the settings at the folder; call before the QApplication is made.
    static void use_settings_of(const QTemporaryDir& dir) {
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        for (const char* k : {"TAVR_SERVER_URL", "TAVR_SERVER", "TAVR_ENV", "TAVR_TIMEOUT"}) qunsetenv(k);
    }
    void control(const std::string& path, const Record& body) {
        api::HttpClient http;
        http.send(api::HttpRequest::post_json(server.base_url() + path, body, 10000));
    }

    devserver::Server server;

private:
    static devserver::Options options() {
        devserver::Options opts;
        opts.port = 0;
        opts.env = "test";
        return opts;
    }
};

}  // namespace qv::bench
