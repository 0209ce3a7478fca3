#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "server/http_client.h"
#include "devserver.h"

namespace qv::test {

namespace {

// Copies the value at once, since a later setenv may invalidate getenv's pointer; nullopt means
// unset, which differs from set but empty.
std::optional<std::string> get_env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void put_env(const std::string& name, const std::optional<std::string>& v) {
    if (v) ::setenv(name.c_str(), v->c_str(), 1);
    else ::unsetenv(name.c_str());
}

const char* kCleared[] = {"TAVR_SERVER_URL", "TAVR_SERVER", "TAVR_ENV", "TAVR_TIMEOUT"};

}  // namespace

QString source_dir() { return QStringLiteral(QV_SOURCE_DIR); }
QString source_path(const QString& rel) { return source_dir() + "/" + rel; }

// Saves the old values before changing any, so the destructor can put back what was there and
// remove what was not. The kCleared variables are unset so that the shell that starts the tests
// cannot steer them.
TempSettings::TempSettings() {
    m_saved_env.emplace_back("XDG_CONFIG_HOME", get_env("XDG_CONFIG_HOME"));
    m_saved_env.emplace_back("XDG_CACHE_HOME", get_env("XDG_CACHE_HOME"));
    for (const char* n : kCleared) m_saved_env.emplace_back(n, get_env(n));
    ::setenv("XDG_CONFIG_HOME", m_dir.path().toStdString().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache_root().toStdString().c_str(), 1);
    for (const char* n : kCleared) ::unsetenv(n);
}

TempSettings::~TempSettings() {
    for (const auto& [k, v] : m_saved_env) put_env(k, v);
}

void TempSettings::write_config_text(const std::string& text) const {
    QDir().mkpath(config_dir());
    QFile f(config_file());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.data(), static_cast<qint64>(text.size()));
}

void TempSettings::write_config(const Record& cfg) const { write_config_text(cfg.dump(2)); }

std::string TempSettings::read_config_text() const {
    QFile f(config_file());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// A missing, empty or malformed file gives a default Record instead of an exception.
Record TempSettings::read_config() const {
    std::string t = read_config_text();
    Record j = Record::parse(t, nullptr, false);
    return j.is_discarded() ? Record() : j;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name), m_old(get_env(name)) {
    put_env(m_name, value);
}
ScopedEnv::~ScopedEnv() { put_env(m_name, m_old); }

struct DevServer::Impl {
    std::unique_ptr<devserver::Server> server;
};

DevServer::DevServer() : d(std::make_unique<Impl>()) {
    devserver::Options o;
    o.port = 0;
    o.env = "test";
    d->server = std::make_unique<devserver::Server>(o);
    d->server->start();
    // The program trusts the stand-in's own certificate for its https pictures.
    ::setenv("TAVR_CA_FILE", d->server->ca_file().c_str(), 1);
}

namespace {

DevServer* g_shared_server = nullptr;

// The shared stand-in stops once every test has run, before the program's
// statics go: a request a test left in flight is answered (or cut off) while
// everything its handler reads still exists.
class StopSharedServerAtEnd : public ::testing::Environment {
public:
    void TearDown() override {
        if (g_shared_server) g_shared_server->stop();
    }
};

// Initialised before main, so the environment is registered before the tests start; googletest
// then owns the object and deletes it.
[[maybe_unused]] const auto* const g_stop_at_end = ::testing::AddGlobalTestEnvironment(new StopSharedServerAtEnd);

}  // namespace

DevServer& DevServer::shared() {
    // Both pointers are set in one step, so TearDown finds a server once one was made;
    // g_shared_server stays null in programs that never ask for one.
    static DevServer* s = g_shared_server = new DevServer();  // lives until the test program ends
    return *s;
}

void DevServer::stop() { d->server->stop(); }

std::string DevServer::base_url() const { return d->server->base_url(); }
std::string DevServer::pictures_base_url() const { return d->server->pictures_base_url(); }
int DevServer::port() const { return d->server->port(); }
std::string DevServer::ca_file() const { return d->server->ca_file(); }
std::string DevServer::key_file() const { return d->server->key_file(); }

// A null body sends a request without content. An error status throws, so a test does not go on
// with a server in the wrong state; an answer that is not JSON gives a default Record.
Record DevServer::control(const std::string& method, const std::string& path, const Record& body) {
    api::HttpClient http;
    api::HttpRequest req;
    req.method = method;
    req.url = base_url() + path;
    if (!body.is_null()) {
        req.body = body.dump();
        req.content_type = "application/json";
    }
    req.timeout_ms = 10000;
    api::HttpResponse r = http.send(req);
    if (!r.ok()) throw std::runtime_error("devserver control " + path + " answered " + std::to_string(r.status));
    Record j = r.json();
    return j.is_discarded() ? Record() : j;
}

void DevServer::reset() { control("POST", "/__stub/reset", Record::object()); }
void DevServer::sign_in(const std::string& user) { control("POST", "/__stub/signin", Record{{"user", user}}); }
void DevServer::sign_out() { control("POST", "/__stub/signout", Record::object()); }

void DevServer::fault(const std::string& path, const std::string& kind, int count, Record extra) {
    // Taken first, so that path, kind and count win over fields of the same name in extra.
    Record body = extra.is_object() ? extra : Record::object();
    body["path"] = path;
    body["kind"] = kind;
    body["count"] = count;
    control("POST", "/__stub/faults", body);
}

int DevServer::held() { return control("GET", "/__stub/holds").value("waiting", 0); }

void DevServer::release_held(int count) {
    control("POST", "/__stub/release", count < 0 ? Record::object() : Record{{"count", count}});
}

Record DevServer::journal() { return control("GET", "/__stub/journal"); }

// Also finds the path with a slash added: "/a" matches "/a" and "/a/", but "/a/" does not match
// "/a".
Record DevServer::journal_for(const std::string& path) {
    Record out = Record::array();
    for (const auto& e : journal()) {
        std::string p = e.value("path", "");
        if (p == path || p == path + "/") out.push_back(e);
    }
    return out;
}

Record DevServer::drafts() { return control("GET", "/__stub/drafts"); }

void ServerTest::SetUp() {
    server().reset();
    settings.write_config(Record{{"server", {{"base_url", server().base_url()}, {"timeout_seconds", 10}}}});
}

// Being root is not enough: in a container user 65534 may not be mapped. So the rights are tried
// out once per program: give a file away, then change user in a child.
bool can_play_another_user() {
    static const bool can = [] {
        if (::geteuid() != 0) return false;
        QTemporaryDir dir;
        const QByteArray probe = QFile::encodeName(dir.filePath("probe"));
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        ::close(fd);
        if (::chown(probe.constData(), 65534, 65534) != 0) return false;
        const pid_t pid = ::fork();
        // Groups and group ID go first, since after setuid the child has no right to change them.
        // _exit skips the exit handlers inherited from the parent.
        if (pid == 0) ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 ? 0 : 1);
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return can;
}

// Mounts only as root; otherwise m_mounted is false and the directory is an ordinary one. Check
// that before fill() or use_up_inodes(), which would then write to the real disk until it is full.
SmallDisk::SmallDisk(qint64 bytes, int inodes) {
    QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (inodes > 0) options += ",nr_inodes=" + QByteArray::number(inodes);
    m_mounted = ::geteuid() == 0 &&
                ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallDisk::~SmallDisk() {
    // Runs before m_dir is destroyed, so its directory is no longer a mount point by then;
    // MNT_DETACH works even while a file on the disk is open.
    if (m_mounted) ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

void SmallDisk::fill() const {
    const int fd = ::open(QFile::encodeName(m_dir.path() + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray block(4096, 'x');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    // The last pages a page at a time, then byte by byte: nothing is left.
    while (::write(fd, "x", 1) > 0) {
    }
    ::close(fd);
}

// O_EXCL makes each successful open a new file, which takes an inode; ENOSPC is the expected end,
// and another error fails the test.
void SmallDisk::use_up_inodes() const {
    for (int n = 0;; ++n) {
        const QByteArray name = QFile::encodeName(m_dir.path()) + "/filler-" + QByteArray::number(n);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            ASSERT_EQ(errno, ENOSPC);
            return;
        }
        ::close(fd);
    }
}

void SmallDisk::make_read_only() const {
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
}

// lstat does not follow links, so a dangling link is 'l' and not '-'. Any lstat error gives '-';
// sockets and devices give '?'.
char kind_at(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return '-';
    if (S_ISREG(st.st_mode)) return 'f';
    if (S_ISDIR(st.st_mode)) return 'd';
    if (S_ISFIFO(st.st_mode)) return 'p';
    return S_ISLNK(st.st_mode) ? 'l' : '?';
}

// A failed ASSERT leaves only this helper; the calling test runs on unless it checks for that.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Opening a FIFO for reading normally blocks until a writer comes, so the read gets its own thread
// and passes only if it is through within 20 s with no writer. It must not throw: that would end
// the program.
bool ends_without_a_writer(const QString& fifo, const std::function<void()>& read) {
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread reader([&] {
        read();
        ended.set_value();
    });
    const bool in_time = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Each open for reading waits anew: a writer comes and goes until the read is through.
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // O_NONBLOCK makes the open fail at once when no reader waits, instead of blocking here.
        // Opening and closing gives a stuck reader an end of file, so join() can return.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    reader.join();
    return in_time;
}

}  // namespace qv::test
