/*
 * Uploads a batch's pictures one after another on a background worker and turns each step into a
 * message for the progress display. start_uploader creates the shared run; the worker fills its
 * queue, checks the stop flag between pictures and marks the run finished once its last message is
 * queued. The consumer pops messages and hands them to UploadProgress::apply until that returns
 * false. Server answers are searched for a hosted address whatever their shape, and exceptions
 * that end the batch become texts for the seller.
 */
#include "classic/uploader.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <thread>

#include "base/async.h"
#include "base/picture_file.h"
#include "settings/config.h"

namespace qv::logic {

// ---- messages ---------------------------------------------------------------------

UploadMessage UploadMessage::start_item(const QString& name, int count) {
    // Fields a kind does not use keep the struct's defaults, here and in the factories below, so
    // an unset url is empty and auth is false.
    UploadMessage m;
    m.kind = "start_item";
    m.name = name;
    m.count = count;
    return m;
}

UploadMessage UploadMessage::file_begins(int index, const QString& file) {
    UploadMessage m;
    m.kind = "file";
    m.index = index;
    m.file = file;
    return m;
}

UploadMessage UploadMessage::done_file(int index, const QString& file, const QString& path, const QString& url) {
    UploadMessage m;
    m.kind = "done_file";
    m.index = index;
    m.file = file;
    m.path = path;
    m.url = url;
    return m;
}

UploadMessage UploadMessage::done_overall(int count) {
    UploadMessage m;
    m.kind = "done_overall";
    m.count = count;
    return m;
}

UploadMessage UploadMessage::progress(int count, const QString& path) {
    UploadMessage m;
    m.kind = "progress";
    m.count = count;
    m.path = path;
    return m;
}

UploadMessage UploadMessage::error(const QString& text, bool auth) {
    UploadMessage m;
    m.kind = "error";
    m.text = text;
    m.auth = auth;
    return m;
}

UploadMessage UploadMessage::all_done() {
    UploadMessage m;
    m.kind = "all_done";
    return m;
}

// ---- queue and shared run ---------------------------------------------------------------

void UploadQueue::push(UploadMessage m) {
    {
        // The inner scope releases the lock before the notify, so the woken consumer does not run
        // straight into a held mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(std::move(m));
    }
    m_cv.notify_one();
}

std::optional<UploadMessage> UploadQueue::wait_pop(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers spurious wake-ups and a message pushed before the wait began; in the
    // latter case the call returns at once. A timeout of zero makes it a plain poll.
    if (!m_cv.wait_for(lock, timeout, [this] { return !m_items.empty(); })) return std::nullopt;
    UploadMessage m = std::move(m_items.front());
    m_items.pop_front();
    return m;
}

// Looks past messages still waiting, so a loop that has stopped draining can still learn why the
// worker ended. It does not block for new messages, and the others keep their order.
std::optional<UploadMessage> UploadQueue::take_error() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->kind == "error") {
            UploadMessage m = std::move(*it);
            m_items.erase(it);
            return m;
        }
    }
    return std::nullopt;
}

// Only a snapshot: the worker may push as soon as the lock is released.
bool UploadQueue::empty() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items.empty();
}

void UploadRun::mark_finished() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag is never reset, so a wait that starts after the worker's end returns
        // immediately.
        m_finished = true;
    }
    m_cv.notify_all();
}

// False means the time ran out while the worker was still busy.
bool UploadRun::wait_finished(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [this] { return m_finished; });
}

bool UploadRun::finished() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

// ---- failures -------------------------------------------------------------------------

namespace {

const char* const kSignInText = "Please log in to eBay before uploading.";

QString number_text(const std::optional<double>& v) {
    if (!v) return "?";
    const double d = *v;
    // Whole numbers are printed as integers because QString::number would show 1000000.0 as
    // "1e+06". The finite test and the bound come before the cast, which is undefined for values
    // outside the integer's range. A missing value gives "?".
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(static_cast<long long>(d));
    return QString::number(d);
}

}  // namespace

UploadError upload_error_from(std::exception_ptr e) {
    try {
        // Rethrowing lets the catch clauses sort the exception by type. A null pointer must not be
        // rethrown, so it falls through to the general text.
        if (e) std::rethrow_exception(e);
        return {"Upload failed", false};
    } catch (const api::RateLimitError& err) {
        return {_format_eps_quota_msg(err), false};
    } catch (const api::ServerError& err) {
        // A refused sign-in gets the fixed request to log in instead of the server's own wording.
        if (err.is_auth()) return {kSignInText, true};
        return {QString::fromStdString(err.what()), false};
    } catch (const std::exception& err) {
        const QString text = QString::fromStdString(err.what());
        return {text.isEmpty() ? QString("Upload failed") : text, false};
    } catch (...) {
        return {"Upload failed", false};
    }
}

QString _format_eps_quota_msg(const api::RateLimitError& e) {
    QString text = QString("EPS image upload limit reached: %1 / %2 this month.")
                       .arg(number_text(e.used), number_text(e.limit));
    if (e.resets_at && !e.resets_at->empty()) {
        QString raw = QString::fromStdString(*e.resets_at);
        // A time that neither ISO form can read is shown to the seller as it came.
        QString reset_str = raw;
        QDateTime when = QDateTime::fromString(raw.trimmed(), Qt::ISODateWithMs);
        if (!when.isValid()) when = QDateTime::fromString(raw.trimmed(), Qt::ISODate);
        // The fixed English locale keeps the month name in the language of the sentence, whatever
        // the system's language.
        if (when.isValid()) {
            // The day of the value's own offset, not the seller's local day.
            reset_str = QLocale(QLocale::English, QLocale::UnitedKingdom).toString(when.date(), "dd MMMM yyyy");
        }
        text += QString("\n\nQuota resets on %1.").arg(reset_str);
    }
    return text;
}

bool _mark_disconnected_if_auth_error(const UploadError& err) {
    if (!err.auth) return false;
    // The result depends on the error alone: when the settings cannot be written the exception is
    // swallowed and the caller still gets true, so it can show the signed-out status.
    try {
        settings::update([](Record& cfg) { cfg["login_connected"] = false; });
    } catch (...) {
    }
    return true;
}

// ---- hosted addresses ---------------------------------------------------------------------

QString _first_url_from_text(const QString& s) {
    // The lazy part stops at the first picture ending, and the optional query is then taken whole,
    // so "a.JPG?set=1" keeps both. Quotes and angle brackets end an address, which lets one be cut
    // cleanly out of JSON or XML text.
    static const QRegularExpression strict(
        R"((?:https?)://[^\s"'<>]+?\.(?:jpg|jpeg|png|gif|webp)(?:\?[^\s"'<>]*)?)",
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression loose(R"((?:https?)://[^\s"'<>]+)",
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::UseUnicodePropertiesOption);
    if (s.isEmpty()) return {};
    // The strict pattern searches the whole text before the loose one is tried, so a picture
    // address near the end wins over an ordinary link near the start.
    QRegularExpressionMatch m = strict.match(s);
    if (m.hasMatch()) return m.captured(0);
    m = loose.match(s);
    if (m.hasMatch()) return m.captured(0);
    return {};
}

namespace {

QString first_from_value(const Record& v);

// Takes a string or the strings of a list. An object under a preferred key gives nothing here and
// is reached by the general walk in first_from_value.
QString first_from_named(const Record& v) {
    if (v.is_string()) return _first_url_from_text(QString::fromStdString(v.get<std::string>()));
    if (v.is_array()) {
        for (const Record& el : v) {
            if (!el.is_string()) continue;
            QString u = _first_url_from_text(QString::fromStdString(el.get<std::string>()));
            if (!u.isEmpty()) return u;
        }
    }
    return {};
}

QString first_from_value(const Record& v) {
    if (v.is_object()) {
        // The order of the keys is the order of preference, and the spelling must match exactly. A
        // key whose value holds no address does not end the search.
        for (const char* key : {"image_url", "url", "href", "FullURL", "PictureURL"}) {
            auto it = v.find(key);
            if (it == v.end()) continue;
            QString u = first_from_named(*it);
            if (!u.isEmpty()) return u;
        }
        // Visits every value, the preferred keys included, and descends into each: in
        // {"image_url": {"href": ...}} the address is found only by this second pass. The
        // preference for named keys applies again at each level.
        for (const auto& [k, inner] : v.items()) {
            (void)k;
            QString u = first_from_value(inner);
            if (!u.isEmpty()) return u;
        }
        return {};
    }
    if (v.is_array()) {
        for (const Record& el : v) {
            QString u = first_from_value(el);
            if (!u.isEmpty()) return u;
        }
        return {};
    }
    if (v.is_string()) return _first_url_from_text(QString::fromStdString(v.get<std::string>()));
    return {};
}

}  // namespace

QString _extract_url_from_eps_response(const Record& res) {
    // Any exception counts as "no address", which the worker reports like a failed picture.
    try {
        return first_from_value(res);
    } catch (...) {
        return {};
    }
}

QString _extract_url_from_eps_bytes(const std::string& bytes) {
    // Undecodable bytes are dropped rather than replaced, so an address that
    // straddles them is not broken by a replacement character.
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    text.remove(QChar(0xFFFD));
    return _first_url_from_text(text);
}

// ---- the worker ------------------------------------------------------------------------------

void _uploader_thread(const QString& site, const PhotoGroups& items, UploadQueue& q, std::atomic<bool>& stop_event) {
    // The outer try covers what the handlers below do not, such as an unreadable connection
    // record, so the progress loop is still told about the end.
    try {
        const api::ServerConfig cfg = api::ServerConfig::from_config();
        api::Headers headers;
        try {
            const Record account = api::detect_account_site(cfg);
            const QString user = first_text(account, {"username"});
            if (!user.isEmpty()) headers.emplace_back("X-Ebay-User", user.toStdString());
        } catch (...) {
            // Without the account the uploads still go out, only unnamed.
        }
        api::HttpClient conn;
        const Record site_value(site.toStdString());
        // Counts across all groups and is not reset per group, because done_overall is measured
        // against the whole batch.
        int ended = 0;
        for (const PhotoGroup& group : items) {
            if (stop_event.load()) break;
            // Has to precede the group's pictures: apply takes the group size from it to work out
            // their percentages.
            q.push(UploadMessage::start_item(group.main_name, static_cast<int>(group.paths.size())));
            for (int i = 0; i < group.paths.size(); ++i) {
                if (stop_event.load()) break;
                const QString& path = group.paths[i];
                const QString file = QFileInfo(path).fileName();
                q.push(UploadMessage::file_begins(i, file));
                QString url;
                // A file that is not a picture (whatever its name) never goes
                // out: it would become a broken listing picture and cost quota.
                // It ends without an address and is named among the failures.
                if (utils::reads_as_picture(path)) {
                    try {
                        const Record res = api::upload_image_via_server_fast(cfg, conn, headers,
                                                                              QFile::encodeName(path).toStdString(),
                                                                              site_value);
                        url = _extract_url_from_eps_response(res);
                    } catch (const api::RateLimitError& e) {
                        // The return skips done_file and all_done, so the error is the last
                        // message. It is queued before the flag is set: whoever sees the flag set
                        // here can already find the reason in the queue.
                        q.push(UploadMessage::error(_format_eps_quota_msg(e)));
                        stop_event.store(true);
                        return;
                    } catch (const api::ServerError& e) {
                        // Without a sign-in every further picture is refused too.
                        if (e.is_auth()) {
                            // Only the refused sign-in ends the batch here; other server errors
                            // leave url empty and go on to done_file.
                            q.push(UploadMessage::error(kSignInText, true));
                            stop_event.store(true);
                            return;
                        }
                    } catch (...) {
                        // One picture that fails leaves a gap in its listing; the
                        // seller is asked about it before the rows are built.
                    }
                }
                // Reached for sent, failed and skipped pictures alike, so the overall count
                // arrives at the total even when some have no address.
                q.push(UploadMessage::done_file(i, file, path, url));
                ++ended;
                q.push(UploadMessage::done_overall(ended));
            }
        }
        // Also sent after the stop flag was set from outside, so it tells that the worker ended,
        // not that every picture went out.
        q.push(UploadMessage::all_done());
    } catch (...) {
        const UploadError err = upload_error_from(std::current_exception());
        q.push(UploadMessage::error(err.text, err.auth));
    }
}

std::shared_ptr<UploadRun> start_uploader(const QString& site, const PhotoGroups& items) {
    auto run = std::make_shared<UploadRun>();
    // Captures copies of the site and the groups, so the caller's objects may go away; the shared
    // pointer keeps queue and flag alive until the worker is through.
    start_on(long_work_pool(), [run, site, items] {
        _uploader_thread(site, items, run->queue, run->stop);
        // Comes after the body has returned, so once the run is finished no further message will
        // be queued.
        run->mark_finished();
    });
    return run;
}

// ---- the loop's state ------------------------------------------------------------------------

UploadProgress::UploadProgress(int total) : m_total(total) {}

// Messages must be applied in the order they were queued, since done_file relies on the group size
// left by start_item.
bool UploadProgress::apply(const UploadMessage& m) {
    if (m.kind == "start_item") {
        m_current_label = QString("%1  (%2 images)").arg(m.name, QString::number(m.count));
        m_group_size = m.count;
    } else if (m.kind == "file") {
        m_current_label = QString("Uploading: %1").arg(m.file);
    } else if (m.kind == "done_file") {
        // The index starts at 0, hence the +1: index 1 in a group of 4 gives 50. The division
        // rounds down, and max guards against a group size of zero.
        m_current = (m.index + 1) * 100 / std::max(1, m_group_size);
        m_percent = QString("%1%").arg(m_current);
        // Addresses are keyed by the full path, so a picture sent twice keeps the later address,
        // while each failure is listed separately.
        if (!m.url.isEmpty()) m_addresses[m.path] = m.url;
        else m_failed.append(m.path);
    } else if (m.kind == "done_overall" || m.kind == "progress") {
        m_overall = m.count;
        // Replaces the percentage of the group set by done_file just before: 7 of 40 pictures show
        // as 17%. A total of zero is treated as 1.
        m_percent = QString("%1%").arg(m.count * 100 / std::max(1, m_total));
    } else if (m.kind == "error") {
        m_error = UploadError{m.text.isEmpty() ? QString("Upload failed") : m.text, m.auth};
        // m_all_done stays false here, which is how a caller tells a failed run from one that ran
        // through.
        return false;
    } else if (m.kind == "all_done") {
        m_all_done = true;
        return false;
    }
    // A message of an unknown kind changes nothing and keeps the loop going.
    return true;
}

}  // namespace qv::logic
