#pragma once
// The picture uploader of a batch: one background worker sends every picture
// to the server's picture endpoint through one reused connection and reports
// through a queue of upload messages; the UI thread drains the queue while it
// keeps the progress window alive. A shared stop flag ends the worker.
//
// The worker always ends with "error" or "all_done", whatever fails, so the
// progress loop can never wait forever.

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/server_client.h"
#include "classic/folder_handler.h"
#include "base/record.h"

namespace qv::logic {

// One message from an uploader worker to the progress loop.
//   "start_item"   name (main name or SKU), count (pictures of the group)
//   "file"         index (in its group, from 0), file (file name)
//   "done_file"    index, file, path, url (empty when that picture failed)
//   "done_overall" count (pictures ended so far in the whole batch)
//   "progress"     count, path (the variation builder's worker)
//   "error"        text for the seller; auth when the server refused the sign-in
//   "all_done"     nothing
struct UploadMessage {
    std::string kind;
    QString name;
    int count = 0;
    int index = 0;
    QString file;
    QString path;
    QString url;
    QString text;
    bool auth = false;

    static UploadMessage start_item(const QString& name, int count);
    static UploadMessage file_begins(int index, const QString& file);
    static UploadMessage done_file(int index, const QString& file, const QString& path, const QString& url);
    static UploadMessage done_overall(int count);
    static UploadMessage progress(int count, const QString& path);
    static UploadMessage error(const QString& text, bool auth = false);
    static UploadMessage all_done();
};

// One producer, one consumer.
class UploadQueue {
public:
    void push(UploadMessage m);
    // The next message, waiting at most `timeout`; nothing when none came.
    std::optional<UploadMessage> wait_pop(std::chrono::milliseconds timeout);
    // Removes and returns the first waiting "error" message, if any.
    std::optional<UploadMessage> take_error();
    bool empty() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<UploadMessage> m_items;
};

// What a worker and its progress loop share. Held by a shared_ptr on both
// sides, so a loop that stopped waiting leaves nothing dangling.
struct UploadRun {
    UploadQueue queue;
    std::atomic<bool> stop{false};

    // The worker marks its end; the loop waits for it (at most `timeout`).
    void mark_finished();
    bool wait_finished(std::chrono::milliseconds timeout);
    bool finished() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_finished = false;
};

// A failure as the seller sees it: the text, and whether the server refused
// the sign-in (HTTP 401/403).
struct UploadError {
    QString text;
    bool auth = false;
};

// The seller's text for an exception thrown by an upload: the quota text for a
// RateLimitError, the server's text for a ServerError (auth for 401/403), the
// message of anything else.
UploadError upload_error_from(std::exception_ptr e);

// The worker's body (runs on the calling thread): reads its own connection
// record, asks the server once for the signed-in account (its user name goes
// out as X-Ebay-User), then uploads every picture of `items` in order through
// one connection. A quota refusal sends "error" and sets the stop flag; a
// 401/403 ends the batch the same way; any other failure of one picture leaves
// that picture without an address and the batch goes on.
void _uploader_thread(const QString& site, const PhotoGroups& items, UploadQueue& q, std::atomic<bool>& stop_event);

// Starts _uploader_thread on a background thread that does not keep the
// process alive, and returns what the loop shares with it.
std::shared_ptr<UploadRun> start_uploader(const QString& site, const PhotoGroups& items);

// The first usable hosted address in an answer of any shape ("" when none):
// image_url, url, href, FullURL, PictureURL first, then every other value.
QString _extract_url_from_eps_response(const Record& res);
// The same for a raw answer body (undecodable bytes dropped).
QString _extract_url_from_eps_bytes(const std::string& bytes);
// The first picture address in a text (strict pattern), else the first
// address at all (loose pattern), else "".
QString _first_url_from_text(const QString& s);

// "EPS image upload limit reached: {used} / {limit} this month." and, when the
// refusal says when, "\n\nQuota resets on 05 March 2026."
QString _format_eps_quota_msg(const api::RateLimitError& e);

// A failure that came from a refused sign-in marks the account signed out in
// the settings (login_connected false). Returns true when it did; the caller
// then shows the signed-out status on the start window. Never throws.
bool _mark_disconnected_if_auth_error(const UploadError& err);

// The state the progress window shows, driven by the batch worker's messages.
class UploadProgress {
public:
    explicit UploadProgress(int total);

    // Applies one message. Returns false for a message that ends the loop
    // ("error" or "all_done").
    bool apply(const UploadMessage& m);

    int total() const { return m_total; }
    int overall_max() const { return m_total > 1 ? m_total : 1; }
    int overall_value() const { return m_overall; }
    QString current_label() const { return m_current_label; }
    int current_value() const { return m_current; }
    QString percent_text() const { return m_percent; }
    const std::map<QString, QString>& addresses() const { return m_addresses; }
    // Pictures whose upload ended without an address, in the order they ended.
    const QStringList& failed_paths() const { return m_failed; }
    const std::optional<UploadError>& error() const { return m_error; }
    bool all_done() const { return m_all_done; }

private:
    int m_total = 0;
    int m_group_size = 1;
    int m_overall = 0;
    int m_current = 0;
    QString m_current_label;
    QString m_percent = "0%";
    std::map<QString, QString> m_addresses;
    QStringList m_failed;
    std::optional<UploadError> m_error;
    bool m_all_done = false;
};

}  // namespace qv::logic
