#pragma once
// Shared test fixtures: a throw-away settings folder and the devserver
// started in-process on a free port.

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

#include "base/record.h"

namespace qv::test {

// The repository's root folder, for fixture files kept beside the tests
// (__FILE__ is relative under ccache, so it cannot find them).
QString source_dir();
// source_dir() + "/" + rel.
QString source_path(const QString& rel);

// Points XDG_CONFIG_HOME (and XDG_CACHE_HOME below it) at a fresh folder and
// clears the TAVR_* variables for the life of the object; everything is
// restored afterwards.
class TempSettings {
public:
    TempSettings();
    ~TempSettings();
    QString root() const { return m_dir.path(); }           // XDG_CONFIG_HOME
    QString cache_root() const { return root() + "/cache"; }  // XDG_CACHE_HOME
    QString config_dir() const { return root() + "/tavrenor"; }
    QString config_file() const { return config_dir() + "/config.json"; }
    // Writes config.json as given (creating the folder).
    void write_config(const Record& cfg) const;
    void write_config_text(const std::string& text) const;
    Record read_config() const;  // null when missing or not JSON
    std::string read_config_text() const;

private:
    QTemporaryDir m_dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved_env;
};

// Sets (or with nullopt removes) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Runs `read` on a thread of its own; true when it ended within 20 s. A read
// still waiting then (a plain open of a FIFO no one writes to waits for a
// writer for good) is let go by opening `fifo` for writing and closing it
// again, as often as it takes, so the test ends either way.
bool ends_without_a_writer(const QString& fifo, const std::function<void()>& read);

// What stands at a path, never followed: 'f' a file, 'd' a folder, 'p' a
// FIFO, 'l' a link, '?' anything else, '-' nothing.
char kind_at(const QString& path);
// Writes `bytes` to a file, replacing what it held (a test fails when it cannot).
void write_bytes(const QString& path, const QByteArray& bytes);

// Whether this test may play a second user of the computer: it runs as root
// and a child of it can become "nobody" (65534) and hand files to it.
bool can_play_another_user();

// A small disk of its own (tmpfs) for the tests of a full disk, unmounted
// again at the end. mounted() is false where the system does not let the
// test mount one (not run as root): such a test skips.
class SmallDisk {
public:
    // With `inodes`, it holds no more than that many files and folders (its
    // own root among them).
    explicit SmallDisk(qint64 bytes = 256 * 1024, int inodes = 0);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    // Takes what is left of it with one file, "filler".
    void fill() const;
    // Mounts it again read-only.
    void make_read_only() const;
    // Takes every file and folder it has left with empty files "filler-<n>".
    void use_up_inodes() const;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// One devserver per test program, reset before each test that asks for it.
class DevServer {
public:
    static DevServer& shared();
    std::string base_url() const;
    int port() const;
    // https://127.0.0.1:<port>: the same routes over https, as listing pictures
    // are named; TAVR_CA_FILE names its certificate once the server runs.
    std::string pictures_base_url() const;
    // Its certificate and key: a test's own https server (LocalHttpServer)
    // with them is trusted the same way.
    std::string ca_file() const;
    std::string key_file() const;

    // Control API under /__stub/ (the app never calls it).
    Record control(const std::string& method, const std::string& path, const Record& body = Record());
    void reset();
    // Signs in every client token seen so far (and the next ones) as `user`.
    void sign_in(const std::string& user);
    void sign_out();
    // A fault on `path` for the next `count` requests: kind is one of
    // "404_unless_slash", "404", "429", "500", "delay", "malformed_json", "close",
    // with extra fields as the fault needs (status, body, headers, delay_ms).
    void fault(const std::string& path, const std::string& kind, int count = 1, Record extra = Record::object());
    // Answers held by a "hold" fault: how many wait now, and letting them go
    // (`count` of them, the longest held first; all with a negative count).
    int held();
    void release_held(int count = -1);
    Record journal();  // list of {method, path, query, headers, status}
    Record journal_for(const std::string& path);
    Record drafts();   // stored draft batches
    // Stops serving, waiting for the requests being answered (done for the
    // shared one once every test has run).
    void stop();

private:
    DevServer();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A test with its own settings folder whose server.base_url names the shared
// devserver, freshly reset.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    TempSettings settings;
    DevServer& server() { return DevServer::shared(); }
};

}  // namespace qv::test
