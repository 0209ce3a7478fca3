#pragma once
// For benchmarks that run windows against the stand-in server: offscreen
// windows over a fresh settings folder, the stand-in started on a free port,
// the settings file written as given, and every client signed in.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <memory>
#include <string>

#include "base/record.h"
#include "devserver.h"
#include "server/http_client.h"

namespace qv::bench {

// Offscreen windows (unless a platform was chosen) and `folder` as the
// settings home, with no server chosen by the environment. Call before the
// QApplication exists.
inline void use_settings_home(const QString& folder) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", folder.toLocal8Bit());
    for (const char* k : {"TAVR_SERVER_URL", "TAVR_SERVER", "TAVR_ENV", "TAVR_TIMEOUT"}) qunsetenv(k);
}

// The stand-in on a free port, serving in the background until it is destroyed.
inline std::unique_ptr<devserver::Server> start_stand_in() {
    devserver::Options opts;
    opts.port = 0;
    opts.env = "test";
    auto server = std::make_unique<devserver::Server>(opts);
    server->start();
    return server;
}

// config.json of that home, as given.
inline void write_settings(const QString& folder, const QByteArray& json) {
    QDir().mkpath(folder + "/tavrenor");
    QFile cfg(folder + "/tavrenor/config.json");
    cfg.open(QIODevice::WriteOnly);
    cfg.write(json);
}

// A POST of `body` to one of the stand-in's control routes.
inline void post_control(const std::string& base_url, const std::string& path, const Record& body) {
    api::HttpClient http;
    http.send(api::HttpRequest::post_json(base_url + path, body, 10000));
}

// Every client token of the stand-in, old and new, signed in as `user`.
inline void sign_in(const std::string& base_url, const std::string& user) {
    post_control(base_url, "/__stub/signin", Record{{"user", user}});
}

}  // namespace qv::bench
