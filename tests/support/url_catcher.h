#pragma once
// Addresses handed to the desktop (a browser, a file manager, a picture
// viewer) caught for a test instead of opened.

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <vector>

namespace qv::test {

// Catches http, https and file addresses for its lifetime.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() {
        for (const char* s : {"http", "https", "file"}) QDesktopServices::setUrlHandler(s, this, "open");
    }
    ~UrlCatcher() override {
        for (const char* s : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(s);
    }
    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

}  // namespace qv::test
