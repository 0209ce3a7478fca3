#include "settings/config.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>
#include <utility>

#include "base/json_file.h"
#include "base/json_reader.h"
#include "base/local_file.h"
#include "base/lock_file.h"
#include "base/own_place.h"
#include "settings/settings_notice.h"
#include "settings/shared_settings.h"

namespace qv::utils {

const char* const DEFAULT_DESCRIPTION_HTML =
    "<span style=\"color:#6294df\"><h1><b>{{title}}</b></h1>\n"
    "    {{description}}\n"
    "    <h2>Pictures</h2>\n"
    "    {{image1}} {{image2}} {{image3}}\n"
    "    <br><br>\n"
    "    <span style=\"font-family:Arial; font-size:12px\">Thank you for shopping<br></span>";

const char* const PRODUCTION_SERVER_BASE = "https://api.quorvex.example";

namespace detail {

// A read that fails or finds half a file is tried again this often before the
// load gives up: a copy of the program that does not take the lock, or a
// backup tool, may hold the file for a moment.
constexpr int kReadAttempts = 4;
constexpr double kReadPause = 0.02;

std::error_code last_error() { return {errno, std::generic_category()}; }

// Why the latest save of the settings on this thread failed, for the window
// that tells it; each save starts it anew.
thread_local settings::SaveRefusal t_refusal;
void note_not_saved(settings::Refusal kind, const QString& why) { t_refusal = {kind, why}; }
void note_saved() { t_refusal = {}; }

// A failed write, in the seller's words and by what can be done about it.
void note_write_failure(const std::error_code& ec) {
    using settings::Refusal;
    Refusal kind = Refusal::Other;
    if (ec == std::errc::no_space_on_device || ec == std::error_code(EDQUOT, std::generic_category()))
        kind = Refusal::DiskFull;
    else if (ec == std::errc::file_too_large)  // a limit of the file's size: free space does not help
        kind = Refusal::TooLarge;
    else if (ec == std::errc::read_only_file_system)
        kind = Refusal::ReadOnly;
    else if (is_permission_refusal(ec))
        kind = Refusal::NoPermission;
    note_not_saved(kind, write_failure_text(ec));
}

void note_lock_refusal(const std::error_code& ec) {
    note_not_saved(settings_lock_refusal_kind(ec), settings_lock_refusal_text(ec));
}

// A settings file the save would have been built on could not be read.
void note_unread(const QString& why, const Loaded& l) { note_not_saved(settings::unread_kind(l), why); }

QString unread_text(const std::string& error) {
    return QStringLiteral("the settings file could not be read (%1)").arg(QString::fromStdString(error));
}

// A writer holding the settings lock without its lock file writes nothing.
std::error_code lock_refusal_of_writer() { return settings_mutex().file_lock_refusal(); }

std::error_code posix_write(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return last_error();
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto ec = last_error();
            ::close(fd);
            return ec;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        auto ec = last_error();
        ::close(fd);
        return ec;
    }
    if (::close(fd) != 0) return last_error();
    return {};
}

std::error_code posix_replace(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

std::error_code posix_read(const std::string& path, std::string& out) {
    out.clear();
    QByteArray bytes;
    if (std::error_code ec = read_regular_file(QFile::decodeName(path.c_str()), kMaxSettingsBytes, bytes)) return ec;
    out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return {};
}

void real_sleep(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// The file operations in force. A test may swap them while background work
// of the program still reads or writes settings: each use takes its own copy
// under the lock, so a swap never tears one in use.
std::mutex& ops_mu() {
    static std::mutex mu;
    return mu;
}
FileOps& ops_in_force() {
    static FileOps o = default_file_ops();
    return o;
}
FileOps ops() {
    std::lock_guard<std::mutex> lock(ops_mu());
    return ops_in_force();
}

long thread_ident() { return static_cast<long>(::syscall(SYS_gettid)); }

void normalise(Record& cfg) {
    auto it = cfg.find("image_upload_base_url");
    if (it != cfg.end() && it->is_string()) {
        std::string s = it->get<std::string>();
        if (!s.empty() && s.back() != '/') *it = s + "/";
    }
}

std::error_code read_bytes_held(const std::string& native, std::string& bytes);

// A settings text without one top-level key, as parse_outside_json reads it.
// The key's value (the aspects cache of older versions: most of a large
// file) is found by a plain scan of the bytes and never handed to the
// parser; a text where that scan does not find it plainly is read past by
// the parser instead, which also refuses what is no JSON in it.
Record parse_skipping(const std::string& text, const std::string& skip, JsonRefusal* refusal) {
    if (const std::optional<TextSpan> span = top_level_member_span(text, skip, kMaxFileDepth)) {
        std::string rest;
        rest.reserve(text.size() - (span->end - span->begin) + 4);
        rest.append(text, 0, span->begin).append("null").append(text, span->end, std::string::npos);
        Record parsed = parse_outside_json(rest, kMaxFileDepth, refusal);
        if (parsed.is_object()) parsed.erase(skip);
        return parsed;
    }
    struct Skipper {
        const std::string& skip;
        JsonTake on_key(int depth, const std::string& key) const {
            return depth == 1 && key == skip ? JsonTake::Skip : JsonTake::Keep;
        }
        JsonTake on_entry(int) const { return JsonTake::Keep; }
    } skipper{skip};
    return parse_outside_json_with(text, kMaxFileDepth, skipper, refusal);
}

// Reads and parses a settings file. Only "no such file" makes it missing; a
// file that cannot be read or holds half a JSON text is tried again for a
// moment. A JSON null counts as an empty object. The settings lock is held
// (shared) only while the bytes are read: a large file is parsed after it
// is let go, so a reader on one thread never makes another wait for its parse.
// A writer's read-modify-write holds the lock across all of it anyway.
// With `skip`, that top-level key is read past and never built.
// Parses the bytes of a settings file into `out` (Ok, or Broken with why);
// false when a read again may find them whole (half a file).
bool parse_settings(const std::string& bytes, const char* skip, Loaded& out) {
    JsonRefusal refusal;
    Record parsed = skip ? parse_skipping(bytes, skip, &refusal) : parse_outside_json(bytes, kMaxFileDepth, &refusal);
    if (parsed.is_discarded()) {
        out.state = LoadState::Broken;
        out.error = refusal.too_deep ? refusal.why : "not valid JSON";
        // Nesting that deep is no half-written file: no retry.
        return refusal.too_deep;
    }
    if (parsed.is_null()) parsed = Record::object();
    if (!parsed.is_object()) {
        // Whole JSON that is not an object is no half-written file: no retry.
        out.state = LoadState::Broken;
        out.error = "not a settings object";
        return true;
    }
    out.cfg = std::move(parsed);
    out.state = LoadState::Ok;
    out.error.clear();
    return true;
}

Loaded read_settings(const QString& path, const char* skip = nullptr) {
    const std::string native = QFile::encodeName(path).toStdString();
    Loaded out;
    // A run without a settings folder has no settings file.
    if (settings_folder_unavailable() && is_in_settings_folder(path)) return out;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        if (attempt > 0) ops().sleep(kReadPause);
        std::string bytes;
        const std::error_code ec = read_bytes_held(native, bytes);
        if (ec == std::errc::no_such_file_or_directory) {
            out.state = LoadState::Missing;
            out.error.clear();
            return out;
        }
        if (ec) {
            out.state = LoadState::Unreadable;
            out.too_large = ec == FileRefusal::too_large;
            out.refused = file_refused(ec);
            out.error = file_refusal_text(ec, kMaxSettingsBytes).toStdString();
            out.read_error = ec;
            // A folder, a FIFO or a huge file is no passing state of a save.
            if (out.refused) return out;
            continue;
        }
        out.read_error.clear();
        if (parse_settings(bytes, skip, out)) return out;
    }
    return out;
}

// An older settings file outside the settings folder (legacy_places), read
// through one judgement of the file and its way (read_own_file): one that
// another user could have written is not read; `found` says where and why.
Loaded read_older_place(const QString& path, Foreign& found) {
    Loaded out;
    QByteArray bytes;
    const std::error_code ec = read_own_file(path, kMaxSettingsBytes, bytes, &found);
    if (ec == std::errc::no_such_file_or_directory) return out;
    if (ec) {
        out.state = LoadState::Unreadable;
        out.refused = file_refused(ec);
        out.error = file_refusal_text(ec, kMaxSettingsBytes).toStdString();
        out.read_error = ec;
        return out;
    }
    parse_settings(std::string(bytes.constData(), static_cast<size_t>(bytes.size())), nullptr, out);
    return out;
}

// The last resort when every replace was refused: the settings file is
// written where it is. The space for the whole text is reserved first, so a
// full disk or a size limit refuses the write before a byte changes; a write
// that fails anyway puts the old text back.
std::error_code overwrite_in_place(const std::string& target, const std::string& text) {
    // Only a file of its own: never through a link, nor into a file that
    // has another name as well.
    int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return last_error();
    auto fail = [fd](std::error_code ec) {
        ::close(fd);
        return ec;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(last_error());
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return fail(std::make_error_code(std::errc::operation_not_permitted));
    std::string old;
    {
        char buf[16384];
        for (off_t at = 0;;) {
            ssize_t n = ::pread(fd, buf, sizeof buf, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(last_error());
            if (n == 0) break;
            old.append(buf, static_cast<size_t>(n));
            at += n;
        }
    }
    if (!text.empty()) {
        if (int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(text.size())); rc != 0) {
            // A refused reservation may still have grown the file; the text stays as it was.
            (void)::ftruncate(fd, static_cast<off_t>(old.size()));
            return fail({rc, std::generic_category()});
        }
    }
    auto put = [fd](const std::string& bytes) -> std::error_code {
        for (size_t done = 0; done < bytes.size();) {
            ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return last_error();
            done += static_cast<size_t>(n);
        }
        if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return last_error();
        if (::fsync(fd) != 0) return last_error();
        return {};
    };
    if (std::error_code ec = put(text)) {
        (void)put(old);
        return fail(ec);
    }
    if (::close(fd) != 0) return last_error();
    // Check what landed on disk before telling the caller it saved.
    std::string back;
    if (std::error_code ec = posix_read(target, back)) return ec;
    if (back != text) return std::make_error_code(std::errc::io_error);
    return {};
}

// The name of a temporary file beside `path`: process, thread and a random
// part, so no two writers ever share one.
std::string temp_beside(const QString& path) { return QFile::encodeName(temp_name_beside(path)).toStdString(); }

// Why a settings text cannot be saved, or "" when it can: one its reader
// would refuse (nested too deep, or over kMaxSettingsBytes) would leave the
// seller on default settings at the next start, so the file stays as it was.
std::string unreadable_when_saved(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(kMaxSettingsBytes))
        return "settings " + size_limit_text(kMaxSettingsBytes).toStdString();
    if (json_nesting_exceeds(text, kMaxFileDepth)) return "settings " + nesting_refusal(kMaxFileDepth);
    return {};
}

void say_not_saved(const QString& path, const Loaded& l) {
    std::fprintf(stderr, "[settings] %s could not be read (%s); the change was not saved\n", qPrintable(path),
                 l.error.c_str());
}

// For a save that has not read the settings file at `path` first: a file
// there its reader refuses is to be kept aside by the save's own step
// (over.why); one whose read could not be made stops the save (the reason
// comes back). Nothing is moved here.
std::optional<Loaded> settings_to_keep(const QString& path, SetAside& over) {
    over = SetAside{path, {}, {}, {}};
    Loaded l = read_settings(path);
    if (l.ok()) return std::nullopt;
    if (l.state == LoadState::Unreadable && !l.refused) {
        say_not_saved(path, l);
        return l;
    }
    over.why = QString::fromStdString(l.error);
    return std::nullopt;
}

// A temporary file of one of our saves whose process is gone, as a killed
// save leaves it: the merged store's "config.<pid>.<thread>.<n>.tmp" and the
// "<name>.tmp.<pid>.<thread>.<hex>" every other writer uses. A file of a
// running process (another copy of the program writing a cache) stays.
bool is_save_leftover(const QString& name) {
    static const QRegularExpression merged(R"(^config\.(\d+)\.\d+\.\d+\.tmp$)");
    static const QRegularExpression beside(R"(^.+\.tmp\.(\d+)\.\d+\.[0-9a-f]{32}$)");
    QRegularExpressionMatch m = merged.match(name);
    if (!m.hasMatch()) m = beside.match(name);
    if (!m.hasMatch()) return false;
    bool ok = false;
    const long long pid = m.captured(1).toLongLong(&ok);
    if (!ok) return false;
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return true;  // no process has that number
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A file's bytes as the JSON parser reads them, a megabyte at a time and no
// further than a limit: a file too large to be read whole at every start is
// read once without holding it in memory.
class FileBytes {
public:
    FileBytes(int fd, qint64 limit) : m_fd(fd), m_limit(limit), m_buf(std::size_t(1) << 20) {}

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = const char&;
        iterator() = default;
        explicit iterator(FileBytes* src) : m_src(src) {}
        reference operator*() const { return m_src->m_buf[m_src->m_at]; }
        iterator& operator++() {
            if (++m_src->m_at == m_src->m_len && !m_src->fill()) m_src = nullptr;
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const iterator& o) const { return m_src == o.m_src; }

    private:
        FileBytes* m_src = nullptr;
    };

    iterator begin() { return iterator(fill() ? this : nullptr); }
    iterator end() { return iterator(); }
    // The file went on past the limit (it grew while it was read).
    bool over_limit() const { return m_over; }

private:
    bool fill() {
        m_at = 0;
        m_len = 0;
        for (;;) {
            const ssize_t n = ::read(m_fd, m_buf.data(), m_buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            m_total += n;
            if (m_total > m_limit) {
                m_over = true;
                return false;
            }
            m_len = static_cast<std::size_t>(n);
            return true;
        }
    }
    int m_fd;
    qint64 m_limit;
    qint64 m_total = 0;
    std::vector<char> m_buf;
    std::size_t m_at = 0;
    std::size_t m_len = 0;
    bool m_over = false;
};

// Builds the settings of an older settings file as parse_outside_json would,
// except that each category of its top-level `taxonomy_cache` is built on
// its own and handed to `aspects` as soon as it is read (or read past, when
// there is no `aspects`). Text nested deeper than kMaxFileDepth is refused as
// it is met: the whole text is never there to be measured first.
class OlderSettingsReader final : public nlohmann::json_sax<Record> {
public:
    OlderSettingsReader(Record& settings, const LegacyAspects& aspects) : m_settings(settings), m_aspects(aspects) {}
    const std::string& error() const { return m_error.empty() ? m_settings.error() : m_error; }

    bool null() override { return scalar([&](JsonBuilder& b) { return b.null(); }); }
    bool boolean(bool v) override { return scalar([&](JsonBuilder& b) { return b.boolean(v); }); }
    bool number_integer(number_integer_t v) override {
        return scalar([&](JsonBuilder& b) { return b.number_integer(v); });
    }
    bool number_unsigned(number_unsigned_t v) override {
        return scalar([&](JsonBuilder& b) { return b.number_unsigned(v); });
    }
    bool number_float(number_float_t v, const string_t& s) override {
        return scalar([&](JsonBuilder& b) { return b.number_float(v, s); });
    }
    bool string(string_t& v) override { return scalar([&](JsonBuilder& b) { return b.string(v); }); }
    bool binary(binary_t& v) override { return scalar([&](JsonBuilder& b) { return b.binary(v); }); }
    bool start_object(std::size_t n) override { return open(true, n); }
    bool start_array(std::size_t n) override { return open(false, n); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        if (m_skipped > 0) return true;
        if (m_cache_depth > 0 && m_depth == m_cache_depth) {
            // A category of the cache: built on its own.
            m_entry_key = std::move(k);
            m_entry = Record();
            m_entry_builder = std::make_unique<JsonBuilder>(m_entry);
            return true;
        }
        if (m_depth == 1 && k == "taxonomy_cache") {
            m_cache_next = true;
            return true;
        }
        return target().key(k);
    }
    bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) override {
        return m_settings.parse_error(at, token, e);
    }

private:
    JsonBuilder& target() { return m_entry_builder ? *m_entry_builder : m_settings; }
    bool deeper() {
        if (++m_depth <= kMaxFileDepth) return true;
        m_error = nesting_refusal(kMaxFileDepth);
        return false;
    }
    template <class Forward>
    bool scalar(Forward forward) {
        if (m_skipped > 0) return true;
        if (m_cache_next) {  // a cache that is no object holds nothing to keep
            m_cache_next = false;
            return true;
        }
        if (!forward(target())) return false;
        hand_over_entry();
        return true;
    }
    bool open(bool object, std::size_t n) {
        if (!deeper()) return false;
        if (m_skipped > 0) {
            ++m_skipped;
            return true;
        }
        if (m_cache_next) {
            m_cache_next = false;
            if (object && m_aspects) m_cache_depth = m_depth;
            else m_skipped = 1;
            return true;
        }
        return object ? target().start_object(n) : target().start_array(n);
    }
    bool close() {
        --m_depth;
        if (m_skipped > 0) {
            --m_skipped;
            return true;
        }
        if (m_cache_depth > 0 && m_depth + 1 == m_cache_depth) {
            m_cache_depth = 0;
            return true;
        }
        if (!target().end_object()) return false;  // the builder closes either kind alike
        hand_over_entry();
        return true;
    }
    // Once a category's value is whole, it goes to the aspects cache.
    void hand_over_entry() {
        if (!m_entry_builder || m_depth != m_cache_depth) return;
        m_entry_builder.reset();
        m_aspects(m_entry_key, std::move(m_entry));
        m_entry = Record();
    }

    JsonBuilder m_settings;
    const LegacyAspects& m_aspects;
    std::unique_ptr<JsonBuilder> m_entry_builder;
    Record m_entry;
    std::string m_entry_key;
    std::string m_error;
    int m_depth = 0;
    int m_cache_depth = 0;  // while inside the cache: the depth of its members' values' container
    int m_skipped = 0;      // inside a value read past: the containers open in it
    bool m_cache_next = false;
};

// The settings of an older settings file too large to be read at every
// start (see read_settings_keeping).
Loaded read_older_settings(const QString& path, const LegacyAspects& aspects) {
    Loaded out;
    out.state = LoadState::Broken;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        out.state = LoadState::Unreadable;
        out.error = last_error().message();
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxOlderSettingsBytes) {
        ::close(fd);
        out.state = LoadState::Unreadable;
        out.error = "not a settings file that can be read once";
        return out;
    }
    Record settings;
    OlderSettingsReader reader(settings, aspects);
    FileBytes bytes(fd, kMaxOlderSettingsBytes);
    const bool parsed = Record::sax_parse(bytes.begin(), bytes.end(), &reader);
    ::close(fd);
    if (!parsed || bytes.over_limit()) {
        out.error = bytes.over_limit() ? "grew while it was read" : reader.error();
        return out;
    }
    if (settings.is_null()) settings = Record::object();
    if (!settings.is_object()) {
        out.error = "not a settings object";
        return out;
    }
    if (const std::string why = unreadable_when_saved(json_file_text(settings)); !why.empty()) {
        out.error = why;
        return out;
    }
    out.cfg = std::move(settings);
    out.state = LoadState::Ok;
    return out;
}

}  // namespace detail

using namespace detail;

FileOps default_file_ops() { return FileOps{posix_write, posix_replace, real_sleep, posix_read}; }
void set_file_ops(FileOps o) {
    std::lock_guard<std::mutex> lock(ops_mu());
    ops_in_force() = std::move(o);
}
void reset_file_ops() { set_file_ops(default_file_ops()); }

bool is_permission_refusal(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

QString config_path() { return user_config_dir() + "/config.json"; }

Record DEFAULTS() {
    Record d = Record::object();
    d["listing_type"] = "FixedPrice";
    d["condition"] = "1000-New";
    d["duration"] = "GTC";
    d["description_html"] = DEFAULT_DESCRIPTION_HTML;
    d["location"] = "";
    d["quantity"] = 1;
    d["quantity_source"] = "fixed";
    d["schedule_datetime"] = "";
    d["images_folder"] = "";
    d["server"] = Record{{"base_url", PRODUCTION_SERVER_BASE}};
    return d;
}

Record overlay(const Record& base, const Record& over) {
    Record out = base.is_object() ? base : Record::object();
    if (over.is_object()) {
        for (auto it = over.begin(); it != over.end(); ++it) out[it.key()] = it.value();
    }
    return out;
}

// ---- the settings lock ---------------------------------------------------------

namespace detail {

// A copy of the program holds the lock for one read-modify-write, a few
// milliseconds; waiting this long means it is held for good.
constexpr double kSettingsLockWait = 5.0;
std::atomic<double> g_lock_wait{kSettingsLockWait};

// The lock files a wait was given up on while that wait is still on (its
// thread still waits for the file), by device and inode: a hold on one of
// them does not wait again. The entry goes once the file is free.
struct GivenUp {
    std::mutex mu;
    std::set<std::pair<dev_t, ino_t>> files;
};
GivenUp& given_up() {
    static GivenUp& g = *new GivenUp;  // waits outlive the statics of an ending program
    return g;
}

// What a wait another program held past the bound gives.
std::error_code held_elsewhere() { return std::make_error_code(std::errc::operation_would_block); }

class NoFolderCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "settings folder"; }
    std::string message(int) const override { return "no settings folder in this run"; }
};

// What a writer's hold gives in a run without a settings folder.
std::error_code no_settings_folder() {
    static const NoFolderCategory category;
    return {1, category};
}

// One wait for a lock file, shared by the hold that waits and the thread
// that does the waiting.
struct LockWait {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool given_up = false;
    std::error_code ec;
};

// The thread of a wait: a plain blocking flock on `second` (a descriptor of
// the hold's open file of its own), so holds of running copies are served as
// they come. When the hold gave up on it meanwhile, the file is no longer
// marked once the lock is had.
void wait_in_turn(const std::shared_ptr<LockWait>& wait, int second, int op, std::pair<dev_t, ino_t> file) {
    int rc = 0;
    while ((rc = ::flock(second, op)) != 0 && errno == EINTR) {
    }
    const std::error_code ec = rc == 0 ? std::error_code() : last_error();
    bool forgotten = false;
    {
        std::lock_guard lock(wait->mu);
        wait->done = true;
        wait->ec = ec;
        forgotten = wait->given_up;
    }
    wait->cv.notify_all();
    if (forgotten) {
        GivenUp& g = given_up();
        std::lock_guard lock(g.mu);
        g.files.erase(file);
    }
    // The lock belongs to the open file: it stays while the hold's own
    // descriptor is open (it got it late), and goes with the last one.
    ::close(second);
}

// Takes the flock on `fd`, waiting at most settings_lock_wait(). The wait
// runs on a thread of its own (wait_in_turn); one given up on is left to
// it, and until it ends no other hold waits for that file.
std::error_code take_flock(int fd, bool exclusive) {
    const int op = exclusive ? LOCK_EX : LOCK_SH;
    for (;;) {
        if (::flock(fd, op | LOCK_NB) == 0) return {};
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return last_error();
        break;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_error();
    const std::pair<dev_t, ino_t> file{st.st_dev, st.st_ino};
    const QString shown = user_config_dir() + "/config.json.lock";
    {
        GivenUp& g = given_up();
        std::lock_guard lock(g.mu);
        if (g.files.count(file)) return held_elsewhere();
    }
    const int second = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (second < 0) return last_error();
    auto wait = std::make_shared<LockWait>();
    try {
        std::thread(wait_in_turn, wait, second, op, file).detach();
    } catch (const std::system_error& e) {
        // No thread to wait on: as a wait that ran out at once.
        ::close(second);
        std::fprintf(stderr, "[settings] no wait for %s could be made: %s\n", qPrintable(shown), e.what());
        return held_elsewhere();
    }
    std::unique_lock lock(wait->mu);
    if (wait->cv.wait_for(lock, std::chrono::duration<double>(g_lock_wait.load()), [&] { return wait->done; }))
        return wait->ec;
    wait->given_up = true;
    {
        GivenUp& g = given_up();
        std::lock_guard mark(g.mu);
        g.files.insert(file);
    }
    std::fprintf(stderr, "[settings] another program has held %s for %.0f s; going on without it\n", qPrintable(shown),
                 g_lock_wait.load());
    return held_elsewhere();
}

}  // namespace detail

double settings_lock_wait() { return detail::g_lock_wait.load(); }

void set_settings_lock_wait_for_tests(double seconds) {
    detail::g_lock_wait.store(seconds > 0 ? seconds : detail::kSettingsLockWait);
}

void SettingsMutex::enter(bool exclusive) {
    m_mutex.lock();
    if (m_depth == 0) m_owner.store(std::this_thread::get_id());
    const bool need_file = m_fd < 0;
    const bool upgrade = !need_file && exclusive && !m_exclusive;
    if (need_file) {
        // Readers of a folder that does not exist yet have nothing to wait for;
        // writers create it.
        const QString dir = exclusive ? ensure_user_config_dir() : user_config_dir();
        const QString path = dir + "/config.json.lock";
        // A run without a settings folder has no lock file either: a writer
        // writes nothing, and is told why.
        std::error_code ec =
            settings_folder_unavailable() ? detail::no_settings_folder() : open_lock_file(path, true, m_fd);
        // The lock file is only ever locked, never written: one of the
        // seller's own with another name as well (a backup tool that links
        // the files it keeps) locks as well as any, where no one else can
        // have given it that name: in a folder no one else can write in, nor
        // could when this process found it.
        if (ec == FileRefusal::other_names && settings_folder_private_as_found(dir))
            ec = open_lock_file(path, true, m_fd, true);
        if (ec && exclusive && !m_refusal) m_refusal = ec;
    }
    if (m_fd >= 0 && (need_file || upgrade)) {
        // Raising a shared hold to an exclusive one is not atomic; the only
        // place that does it (a load that copies a legacy file) reads again.
        // A reader that did not get it reads without, as when the file
        // cannot be used.
        const std::error_code ec = detail::take_flock(m_fd, exclusive);
        if (ec && exclusive && !m_refusal) m_refusal = ec;
        m_exclusive = m_exclusive || exclusive;
    }
    ++m_depth;
}

void SettingsMutex::leave() {
    if (--m_depth == 0) {
        if (m_fd >= 0) ::close(m_fd);  // closing lets go of the flock
        m_fd = -1;
        m_exclusive = false;
        m_refusal.clear();
        m_owner.store(std::thread::id());
    }
    m_mutex.unlock();
}

std::error_code SettingsMutex::file_lock_refusal() const {
    if (m_owner.load() != std::this_thread::get_id()) return {};
    return m_refusal;
}

QString settings_lock_refusal_text(const std::error_code& ec) {
    if (ec == detail::no_settings_folder()) return no_settings_folder_why();
    // The lock keeps two running copies of the program from each saving
    // over the other's change.
    const QString lock = QDir::toNativeSeparators(user_config_dir() + "/config.json.lock");
    if (ec == detail::held_elsewhere()) return QStringLiteral("another program holds the settings lock %1").arg(lock);
    return QStringLiteral("the settings lock file %1 cannot be used: %2").arg(lock, lock_refusal_text(ec));
}

settings::Refusal settings_lock_refusal_kind(const std::error_code& ec) {
    using settings::Refusal;
    if (!ec) return Refusal::None;
    if (ec == detail::held_elsewhere()) return Refusal::LockHeld;
    if (ec == detail::no_settings_folder()) return Refusal::NoFolder;
    if (ec.category() == file_refusal_category() || ec == std::errc::too_many_symbolic_link_levels ||
        ec == std::errc::is_a_directory || ec == std::errc::no_such_device_or_address)
        return Refusal::LockFile;
    // Lock file there or not, the disk refuses.
    if (ec == std::errc::read_only_file_system) return Refusal::ReadOnly;
    // Only making a lock file takes room: an inode, or one of the seller's share.
    if (ec == std::errc::no_space_on_device || ec == std::error_code(EDQUOT, std::generic_category()))
        return Refusal::DiskFull;
    // No access to a lock file that is there is the file's; with none there,
    // the folder does not let one be made.
    if (is_permission_refusal(ec))
        return anything_at(user_config_dir() + "/config.json.lock") ? Refusal::LockFile : Refusal::NoPermission;
    return Refusal::Other;
}

void SettingsMutex::lock() { enter(true); }
void SettingsMutex::unlock() { leave(); }
void SettingsMutex::lock_shared() { enter(false); }
void SettingsMutex::unlock_shared() { leave(); }

SettingsMutex& settings_mutex() {
    static SettingsMutex m;
    return m;
}

namespace detail {

std::error_code read_bytes_held(const std::string& native, std::string& bytes) {
    std::shared_lock hold(settings_mutex());
    return ops().read(native, bytes);
}

}  // namespace detail

namespace {

Record merged_over_defaults(const Record& stored) {
    Record cfg = overlay(DEFAULTS(), stored);
    normalise(cfg);
    return cfg;
}

// `file_read_fine`: the caller has just read the file under this same hold,
// so there is nothing broken to keep aside.
// A failed save, told to the window (last_save_refusal) and thrown.
[[noreturn]] void not_saved(const std::error_code& ec, const std::string& target, settings::Refusal kind,
                            const QString& why) {
    note_not_saved(kind, why);
    throw std::system_error(ec, "saving " + target + ": " + why.toStdString());
}
[[noreturn]] void write_failed(const std::error_code& ec, const std::string& target) {
    note_write_failure(ec);
    throw std::system_error(ec, "saving " + target + ": " + t_refusal.why.toStdString());
}

void save_config_locked(const Record& cfg, bool file_read_fine) {
    using settings::Refusal;
    const std::string target = QFile::encodeName(config_path()).toStdString();
    if (const std::error_code lock = lock_refusal_of_writer())
        not_saved(lock, target, settings_lock_refusal_kind(lock), settings_lock_refusal_text(lock));
    const Record merged = merged_over_defaults(cfg.is_null() ? Record::object() : cfg);
    const QString dir = ensure_user_config_dir();
    const std::string text = json_file_text(merged);
    if (const std::string why = unreadable_when_saved(text); !why.empty())
        not_saved(std::make_error_code(std::errc::invalid_argument), target, Refusal::TooLarge,
                  QString::fromStdString(why));
    SetAside over{config_path(), {}, {}, {}};
    if (!file_read_fine) {
        if (const std::optional<Loaded> unread = settings_to_keep(config_path(), over))
            not_saved(std::make_error_code(std::errc::io_error), target, settings::unread_kind(*unread),
                      unread_text(unread->error));
    }
    const FileOps o = ops();
    const std::string prefix = QFile::encodeName(dir).toStdString() + "/config." + std::to_string(::getpid()) + "." +
                               std::to_string(thread_ident()) + ".";
    for (int n = 0; n < 8; ++n) {
        const std::string tmp = prefix + std::to_string(n) + ".tmp";
        std::error_code ec = o.write(tmp, text);
        if (!ec) ec = put_in_place(QFile::decodeName(tmp.c_str()), config_path(), &over, "settings", o.replace);
        if (!ec) {
            settings::notice_saved();
            return;
        }
        ::unlink(tmp.c_str());
        if (!is_permission_refusal(ec)) write_failed(ec, target);
        o.sleep(0.03 * (n + 1));
    }
    // Eight refusals: write the file where it is, or tell the caller it was
    // not saved. A file that is to be kept is never written over.
    if (!over.why.isEmpty()) write_failed(std::make_error_code(std::errc::permission_denied), target);
    if (std::error_code ec = overwrite_in_place(target, text)) write_failed(ec, target);
    settings::notice_saved();
}

}  // namespace

// ---- merged store -----------------------------------------------------------------

Loaded load_config_checked() {
    ensure_user_config_dir();
    Loaded l = read_settings(config_path());
    l.cfg = merged_over_defaults(l.state == LoadState::Ok ? l.cfg : Record::object());
    return l;
}

Record load_config() { return load_config_checked().cfg; }

void save_config(const Record& cfg) {
    note_saved();
    std::lock_guard lock(settings_mutex());
    save_config_locked(cfg, false);
}

void update_merged(const std::function<void(Record&)>& fn) {
    note_saved();
    std::lock_guard lock(settings_mutex());
    Loaded l = load_config_checked();
    if (!l.ok()) {
        say_not_saved(config_path(), l);
        note_unread(unread_text(l.error), l);
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "reading " + config_path().toStdString() + ": " + l.error);
    }
    fn(l.cfg);
    save_config_locked(l.cfg, true);
}

Record read_stored(const QString& path, int* state) {
    const Loaded l = read_settings(path);
    if (state) {
        switch (l.state) {
            case LoadState::Missing: *state = 0; break;
            case LoadState::Ok: *state = 1; break;
            case LoadState::Broken: *state = 2; break;
            case LoadState::Unreadable: *state = 3; break;
        }
    }
    return l.state == LoadState::Ok ? l.cfg : Record::object();
}

std::error_code write_file_atomic(const QString& path, const std::string& bytes, SetAside* over) {
    const bool in_settings_folder =
        QFileInfo(path).absolutePath() == QFileInfo(user_config_dir() + "/config.json").absolutePath();
    if (const std::error_code lock = lock_refusal_of_writer(); lock && in_settings_folder) {
        std::fprintf(stderr, "[settings] %s not written: %s\n", qPrintable(path),
                     qPrintable(settings_lock_refusal_text(lock)));
        note_lock_refusal(lock);
        return lock;
    }
    const std::string tmp = temp_beside(path);
    const FileOps o = ops();
    std::error_code ec = o.write(tmp, bytes);
    if (!ec) ec = put_in_place(QFile::decodeName(tmp.c_str()), path, over, "settings", o.replace);
    if (ec) ::unlink(tmp.c_str());
    // A file of the settings folder that could not be written: why, for the window that tells it.
    if (ec && in_settings_folder) note_write_failure(ec);
    if (!ec && settings::is_settings_file(path)) settings::notice_saved();
    return ec;
}

SettingsRead read_settings_keeping(const QString& path, const LegacyAspects& aspects) {
    SettingsRead out;
    out.loaded = read_settings(path);
    if (out.loaded.ok()) return out;
    // A read that could not be made: the file may be perfectly good.
    if (out.loaded.state == LoadState::Unreadable && !out.loaded.refused) return out;
    out.aside = SetAside{path, QString::fromStdString(out.loaded.error), {}, link_target(path)};
    if (out.loaded.too_large) {
        Loaded older = read_older_settings(path, aspects);
        if (older.state == LoadState::Ok) {
            out.loaded = std::move(older);
            out.taken_out = true;
            return out;
        }
        std::fprintf(stderr, "[settings] no settings could be taken out of %s: %s\n", qPrintable(path),
                     older.error.c_str());
    }
    return out;
}

bool write_plain(const QString& path, const Record& obj, SetAside* over) {
    note_saved();
    const std::string text = json_file_text(obj);
    if (const std::string why = unreadable_when_saved(text); !why.empty()) {
        std::fprintf(stderr, "[settings] could not save %s: %s\n", qPrintable(path), why.c_str());
        note_not_saved(settings::Refusal::TooLarge, QString::fromStdString(why));
        return false;
    }
    SetAside found;
    if (const std::optional<Loaded> unread = settings_to_keep(path, found)) {
        note_not_saved(settings::unread_kind(*unread), QStringLiteral("%1 could not be read (%2)")
                                                           .arg(QDir::toNativeSeparators(path),
                                                                QString::fromStdString(unread->error)));
        return false;
    }
    const std::error_code ec = write_file_atomic(path, text, &found);
    // A refusal of the lock file was noted as such by the write.
    if (ec && ec != lock_refusal_of_writer() && !t_refusal.refused()) note_write_failure(ec);
    if (over) *over = found;
    return !ec;
}

// ---- start-up --------------------------------------------------------------------

QString StartupReport::notice() const {
    QStringList parts;
    for (const QString& part : {folder_notice(), file_notice(), lock_notice()})
        if (!part.isEmpty()) parts << part;
    return parts.join(QStringLiteral("\n\n"));
}

QString StartupReport::folder_notice() const {
    QString text = folder.notice();
    if (const QString moves = folder.moves_notice(); !moves.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + moves;
    return text;
}

QString StartupReport::lock_notice() const {
    if (lock_refusal.isEmpty()) return {};
    QString what = lock_refusal;
    what[0] = what[0].toUpper();
    what += QStringLiteral(".\n\n");
    const QString why_it_matters =
        QStringLiteral("the lock keeps two running copies of Quorvex from saving over each other's changes.");
    switch (lock_kind) {
        case settings::Refusal::LockFile:
            return what + QStringLiteral("Until it is removed, Quorvex cannot save any change to its settings: ") +
                   why_it_matters + QStringLiteral("\n\nRemove it; Quorvex makes a new lock file itself.");
        case settings::Refusal::LockHeld:
            return what + QStringLiteral("While it does, Quorvex cannot save any change to its settings: ") +
                   why_it_matters + QStringLiteral("\n\n") + settings::remedy(lock_kind);
        default:
            return what + QStringLiteral("Until that changes, Quorvex cannot save any change to its settings.\n\n") +
                   settings::remedy(lock_kind);
    }
}

QString StartupReport::file_notice() const {
    const SetAside over{config_path(), why, kept_as, link_to};
    if (taken_out) {
        return QString(
                   "Your settings file was too large to be read at every start: it still held the category data "
                   "of an older version. Your settings were taken out of it, and the category data moved to the "
                   "cache folder.\n\n") +
               replaced_text(over);
    }
    if (!kept_as.isEmpty()) {
        return QString("Your settings file could not be read (%1), so the program goes on with its default "
                       "settings.\n\n")
                   .arg(why) +
               replaced_text(over);
    }
    if (!unreadable.isEmpty()) {
        return QString(
                   "Your settings file cannot be read (%1), so changes to the settings cannot be saved "
                   "until it can:\n%2")
            .arg(unreadable, config_path());
    }
    if (!link_to.isEmpty()) {
        const QString to = QDir::toNativeSeparators(link_to);
        if (!why.isEmpty()) {
            return QString(
                       "Your settings file was a link to:\n%1\nwhere there is no file, so the program goes on with "
                       "its default settings. A file of its own took the link's place.")
                .arg(to);
        }
        return QString(
                   "Your settings file was a link to:\n%1\nYour settings are now kept in a file of their own in its "
                   "place; what the link leads to was not changed.")
            .arg(to);
    }
    return {};
}

int remove_save_leftovers(const QString& dir) {
    int removed = 0;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (is_save_leftover(name) && QFile::remove(dir + "/" + name)) ++removed;
    }
    return removed;
}

namespace {

// The step of settle_settings_file that replaces config.json, under the
// settings lock: an older file's settings taken out of it, or a link's.
StartupReport settle_locked(const LegacyAspects& aspects, SettingsRead& r) {
    StartupReport report;
    const QString path = config_path();
    r = read_settings_keeping(path, aspects);
    const Loaded& l = r.loaded;
    if (l.state == LoadState::Unreadable && !l.refused) {
        report.unreadable = QString::fromStdString(l.error);
        return report;
    }
    if (r.to_keep() && !r.taken_out) {
        report.why = r.aside.why;
        report.link_to = r.aside.link_to;
        return report;  // moved by the caller, once told
    }
    const QString link = r.taken_out ? r.aside.link_to : link_target(path);
    if (!r.taken_out && link.isEmpty()) return report;
    // A link in place of the settings file becomes a file of its own, with
    // the settings it led to (none when it led nowhere): every later save
    // replaces it anyway, and the seller hears it once, here.
    SetAside over = r.aside;
    const Record& settings = l.state == LoadState::Ok ? l.cfg : Record::object();
    if (const std::error_code ec = write_file_atomic(path, json_file_text(settings), &over)) {
        std::fprintf(stderr, "[settings] %s could not be written in place of %s: %s\n",
                     r.taken_out ? "the settings taken out of it" : "a file of its own", qPrintable(path),
                     ec.message().c_str());
        if (r.taken_out) report.unreadable = r.aside.why;
        return report;
    }
    report.link_to = over.link_to;
    report.kept_as = over.kept_as;
    report.taken_out = r.taken_out;
    if (r.taken_out) report.why = size_limit_text(kMaxSettingsBytes);
    else if (l.state == LoadState::Missing) report.why = QStringLiteral("there is no file where it leads");
    return report;
}

}  // namespace

StartupReport settle_settings_file(const LegacyAspects& aspects, const Tell& tell) {
    std::unique_lock lock(settings_mutex());
    SettingsRead r;
    StartupReport report = settle_locked(aspects, r);
    const auto told = [&] {
        if (lock.owns_lock()) lock.unlock();
        if (const QString notice = report.notice(); tell && !notice.isEmpty()) tell(notice);
        return report;
    };
    if (!r.to_keep() || r.taken_out) return told();
    // A file that holds no settings: kept aside, so that the program can go on
    // with its defaults and save them. With someone to tell, told first: a
    // program ended while the seller reads this still finds the file at the
    // next start, and tells again.
    report.kept_as = aside_name(config_path());
    if (tell) {
        lock.unlock();
        tell(report.notice());
        lock.lock();
        const Loaded again = read_settings(config_path());
        if (again.ok() || (again.state == LoadState::Unreadable && !again.refused)) {
            report.kept_as.clear();  // another copy of the program kept it meanwhile
            return report;
        }
    }
    const QString planned = report.kept_as;
    report.kept_as = set_file_aside(config_path(), report.why, "settings", planned);
    if (report.kept_as.isEmpty()) {
        report.unreadable = report.why;
        if (!tell) return report;
        lock.unlock();
        tell(report.notice());  // what was said does not hold: this does
        return report;
    }
    return report;
}

StartupReport settle_settings_in_place(const LegacyAspects& aspects) {
    std::lock_guard lock(settings_mutex());
    SettingsRead r;
    return settle_locked(aspects, r);
}

StartupReport prepare_settings_folder(const LegacyAspects& aspects, const Tell& tell) {
    // Before anything reads or changes it: the folder as it was found.
    FolderFinding folder = judge_settings_folder(tell);
    const QString dir = ensure_user_config_dir();
    std::error_code lock_error;
    {
        // Held exclusively, no settings save of another copy is under way.
        std::lock_guard lock(settings_mutex());
        lock_error = settings_mutex().file_lock_refusal();
        remove_save_leftovers(dir);
    }
    StartupReport report = settle_settings_file(aspects, tell);
    report.folder = std::move(folder);
    // A lock file that cannot be used refuses every save from the first on:
    // the seller hears it now, with what to do about what stands in the
    // way, not only at a change. A run without a settings folder was told
    // so with the folder's notice.
    if (lock_error && lock_error != detail::no_settings_folder()) {
        report.lock_refusal = settings_lock_refusal_text(lock_error);
        report.lock_kind = settings_lock_refusal_kind(lock_error);
        if (tell) tell(report.lock_notice());
    }
    return report;
}

}  // namespace qv::utils

namespace qv::settings {

using namespace qv::utils::detail;
using utils::config_path;
using utils::ensure_user_config_dir;
using utils::is_permission_refusal;
using utils::settings_mutex;

QString resource_root() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget("/proc/self/exe")).path();
}

QString older_settings_notice(const QString& path, const Foreign& found) {
    return QStringLiteral(
               "The older settings file\n%1\n%2, so Quorvex does not take it as your settings: nothing in it is "
               "read.\n\n%3")
        .arg(QDir::toNativeSeparators(path), found.phrase(path),
             found.remedy(QStringLiteral(
                 "If it is yours, make it and the folders on its way yours alone, then start Quorvex again.")));
}

std::vector<QString> legacy_places(Pair pair) {
    std::vector<QString> dirs;
    switch (pair) {
        case Pair::Compact:  // the program folder, the resource root, the working directory
        case Pair::ItemSpecifics:
            dirs = {QFileInfo(QFile::symLinkTarget("/proc/self/exe")).path(), resource_root(),
                    QDir::currentPath()};
            break;
        case Pair::TitleCoding:
            dirs = {resource_root(), QDir::currentPath()};
            break;
        case Pair::CategoryMapping:
            dirs = {QDir::currentPath()};
            break;
    }
    std::vector<QString> out;
    const QString own = QFileInfo(config_path()).absoluteFilePath();
    for (const QString& d : dirs) {
        QString p = QDir::cleanPath(QDir(d).absoluteFilePath("config.json"));
        if (p == own) continue;
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    }
    return out;
}

namespace {

// `file_read_fine`: the caller has just read the file under this same hold,
// so there is nothing broken to keep aside.
bool raw_save_locked(const Record& cfg, bool file_read_fine = false, SetAside* kept = nullptr) {
    const auto refuse = [](const std::string& target) {
        std::fprintf(stderr, "[settings] could not save %s: %s\n", target.c_str(), qPrintable(t_refusal.why));
        return false;
    };
    ensure_user_config_dir();
    const QString path = config_path();
    const std::string target = QFile::encodeName(path).toStdString();
    if (const std::error_code lock = utils::detail::lock_refusal_of_writer()) {
        note_lock_refusal(lock);
        return refuse(target);
    }
    const std::string tmp = temp_beside(path);
    const std::string text = json_file_text(cfg.is_null() ? Record::object() : cfg);
    if (const std::string why = unreadable_when_saved(text); !why.empty()) {
        note_not_saved(Refusal::TooLarge, QString::fromStdString(why));
        return refuse(target);
    }
    SetAside over{path, {}, {}, {}};
    if (!file_read_fine) {
        if (const std::optional<Loaded> unread = utils::detail::settings_to_keep(path, over)) {
            note_unread(unread_text(unread->error), *unread);
            return refuse(target);
        }
    }
    const utils::FileOps o = ops();
    bool saved = false;
    std::error_code ec;
    for (int attempt = 0; attempt < 5; ++attempt) {
        ec = o.write(tmp, text);
        if (!ec || !is_permission_refusal(ec)) break;
        if (attempt < 4) o.sleep(0.05);
    }
    if (!ec) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            ec = put_in_place(QFile::decodeName(tmp.c_str()), path, &over, "settings", o.replace);
            if (!ec || !is_permission_refusal(ec)) break;
            if (attempt < 4) o.sleep(0.05);
        }
        saved = !ec;
    }
    ::unlink(tmp.c_str());
    if (!saved) {
        note_write_failure(ec);
        return refuse(target);
    }
    keep_shared(path, cfg.is_null() ? Record::object() : cfg);
    notice_saved();
    if (kept) *kept = over;
    return true;
}

}  // namespace

Loaded load_checked(Pair pair, const char* skip) {
    const QString path = config_path();
    {
        Loaded l = read_settings(path, skip);
        if (l.state != LoadState::Missing) {
            if (l.state != LoadState::Ok) l.cfg = Record::object();
            return l;
        }
    }
    // No settings file: a legacy one may take its place. Under the exclusive
    // hold, and only when the file is still missing, so no other writer's
    // file is ever replaced by it.
    std::lock_guard lock(settings_mutex());
    Loaded l = read_settings(path, skip);
    if (l.state != LoadState::Missing) {
        if (l.state != LoadState::Ok) l.cfg = Record::object();
        return l;
    }
    for (const QString& legacy : legacy_places(pair)) {
        Foreign foreign;
        Loaded found = utils::detail::read_older_place(legacy, foreign);
        if (foreign.found()) {
            // Another user's settings would send the seller's work to their
            // server: never taken, and the seller hears where they lie.
            tell_finding(QStringLiteral("Settings"), older_settings_notice(legacy, foreign));
            continue;
        }
        if (found.state != LoadState::Ok) continue;
        l.cfg = std::move(found.cfg);
        if (pair != Pair::CategoryMapping) {  // the profiles window reads it in place, never copies
            if (raw_save_locked(l.cfg, true)) l.state = LoadState::Ok;
        }
        if (skip) l.cfg.erase(skip);
        return l;
    }
    return l;
}

Record load(Pair pair) { return load_checked(pair).cfg; }

Record load_skipping(const char* key, Pair pair) { return load_checked(pair, key).cfg; }

bool save(const Record& cfg, SetAside* over) {
    note_saved();
    std::lock_guard lock(settings_mutex());
    return raw_save_locked(cfg, false, over);
}

namespace {

Written update_locked(const QString* account, const std::function<void(Record&)>& fn, Pair pair, QString* live) {
    note_saved();
    std::lock_guard lock(settings_mutex());
    Loaded l = load_checked(pair);
    if (!l.ok()) {
        say_not_saved(config_path(), l);
        note_unread(unread_text(l.error), l);
        return Written::Failed;
    }
    if (account && account_of(l.cfg) != *account) {
        note_not_saved(Refusal::OtherAccount, other_account_why(account_label(l.cfg)));
        if (live) *live = account_label(l.cfg);
        std::fprintf(stderr, "[settings] a change for the account '%s' was not saved: the settings of '%s' are live\n",
                     qPrintable(*account), qPrintable(account_of(l.cfg)));
        return Written::OtherAccount;
    }
    const Record before = l.cfg;
    fn(l.cfg);
    if (l.cfg == before) return Written::Unchanged;
    return raw_save_locked(l.cfg, true) ? Written::Saved : Written::Failed;
}

}  // namespace

bool update(const std::function<void(Record&)>& fn, Pair pair) {
    return written_ok(update_locked(nullptr, fn, pair, nullptr));
}

QString account_of(const Record& cfg) { return trimmed_text_at(cfg, "_active_username"); }

QString account_label(const Record& cfg) {
    const QString user = trimmed_text_at(object_at(cfg, "server"), "ebay_user");
    return user.isEmpty() ? account_of(cfg) : user;
}

Written update_for(const QString& account, const std::function<void(Record&)>& fn, Pair pair, QString* live) {
    return update_locked(&account, fn, pair, live);
}

QString last_save_failure() { return utils::detail::t_refusal.why; }

SaveRefusal last_save_refusal() { return utils::detail::t_refusal; }

void note_refusal(const SaveRefusal& refusal) { utils::detail::t_refusal = refusal; }

QString other_account_why(const QString& live) {
    return QStringLiteral("the settings of %1 are in use now")
        .arg(live.isEmpty() ? QStringLiteral("no account") : "'" + live + "'");
}

QString remedy(Refusal kind) {
    const QString dir = QDir::toNativeSeparators(utils::user_config_dir());
    const QString lock = QDir::toNativeSeparators(utils::user_config_dir() + "/config.json.lock");
    switch (kind) {
        case Refusal::None: return {};
        case Refusal::OtherAccount:
            return QStringLiteral("Close this window and open it again to work on the settings in use now.");
        case Refusal::LockFile: return QStringLiteral("Remove %1 (Quorvex makes a new lock file itself).").arg(lock);
        case Refusal::LockHeld:
            return QStringLiteral(
                       "If another copy of Quorvex is running, close it; if none is, remove %1 (Quorvex makes a new "
                       "lock file itself).")
                .arg(lock);
        case Refusal::DiskFull: return QStringLiteral("Free some disk space.");
        case Refusal::ReadOnly: return QStringLiteral("Make the disk that holds %1 writable again.").arg(dir);
        case Refusal::NoPermission: return QStringLiteral("Make sure you may write in %1.").arg(dir);
        case Refusal::Unreadable:
            return QStringLiteral("Make sure you may read %1.").arg(QDir::toNativeSeparators(utils::config_path()));
        case Refusal::NotSettings:
            return QStringLiteral(
                "Quorvex saves nothing over a settings file it cannot read, so that what it holds is not lost. "
                "Close Quorvex and start it again: it keeps that file aside and tells you where.");
        case Refusal::TooLarge: return QStringLiteral("Remove settings you no longer use (profiles, templates).");
        case Refusal::NoFolder:
            return QStringLiteral("Set TMPDIR or XDG_CONFIG_HOME to a folder of your own, then start Quorvex again.");
        case Refusal::Other:
            return QStringLiteral("If it keeps happening, check the disk that holds %1.").arg(dir);
    }
    return {};
}

QString what_to_do(Refusal kind) {
    switch (kind) {
        case Refusal::None:
        case Refusal::OtherAccount:
        case Refusal::NotSettings:
        case Refusal::NoFolder: return remedy(kind);
        case Refusal::LockHeld: return remedy(kind) + QStringLiteral(" Then make the change again.");
        case Refusal::Other:
            return QStringLiteral("Try again in a moment; if it keeps failing, check the disk that holds %1.")
                .arg(QDir::toNativeSeparators(utils::user_config_dir()));
        default: {
            QString todo = remedy(kind);
            todo.chop(1);  // the full stop
            return todo + QStringLiteral(", then make the change again.");
        }
    }
}

Refusal unread_kind(const Loaded& l) {
    if (l.state == LoadState::Broken || l.refused) return Refusal::NotSettings;
    if (is_permission_refusal(l.read_error)) return Refusal::Unreadable;
    return Refusal::Other;
}

QString not_saved_message(const SaveRefusal& refusal) {
    return not_saved_text(QStringLiteral("Your change could not be written to the settings file, so it was not saved."),
                          refusal.why, refusal.kind);
}

QString not_saved_text(const QString& text, QString why) {
    if (why.isEmpty()) return text;
    why[0] = why[0].toUpper();
    return text + QStringLiteral("\n\n") + why + (why.endsWith(u'.') ? QString() : QStringLiteral("."));
}

QString not_saved_text(const QString& text, const QString& why, Refusal kind) {
    const QString told = not_saved_text(text, why);
    const QString todo = what_to_do(kind);
    return todo.isEmpty() || why.isEmpty() ? told : told + QStringLiteral("\n\n") + todo;
}

QString not_saved_text(const QString& text) {
    const SaveRefusal r = last_save_refusal();
    return not_saved_text(text, r.why, r.kind);
}

}  // namespace qv::settings
