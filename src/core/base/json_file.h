#pragma once
// JSON in and out of the process.
//
// Writing: the program's files are indented by two blanks (deeper levels on
// one line), UTF-8 with non-ASCII characters as they are, written to a
// temporary name beside the file and renamed over it (put_in_place), so a
// failed write never leaves half a file behind and a link at the path is
// replaced, never written through. write_json_file is for the seller's own
// files (draft files), which keep the usual permissions; files of the
// settings folder go through utils::write_file_atomic (settings/config.h),
// readable by the seller alone.
//
// Reading: every JSON text that comes from outside the process (a file, a
// server or AI answer, a CSV cell) goes through parse_outside_json, which
// refuses text nested too deep before it is parsed: parsing, copying and
// printing nested values all recurse, and a text of 100 KB can nest deep
// enough to end the program.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/local_file.h"
#include "base/record.h"

namespace qv {

// How deep a file the program reads may nest (settings, caches, draft files).
// Its own files need a dozen levels.
constexpr int kMaxFileDepth = 256;
// How deep a text received whole may nest (a server or AI answer, a CSV
// cell). Lower than a file's limit, so an answer kept inside the settings or
// a cache never makes that file too deep to read back.
constexpr int kMaxAnswerDepth = 64;

// Levels past this are written on one line: a file stays readable, and one
// nested deep does not grow by two blanks per level on every line.
constexpr int kIndentedLevels = 16;

// The text of a JSON file: indented by two blanks down to kIndentedLevels,
// UTF-8 as it is; a stray invalid byte in a text is replaced rather than
// failing the write.
std::string json_file_text(const Record& value);
// The same on one line without blanks, as request bodies and form fields carry it.
std::string compact_json_text(const Record& value);

// Writes `value` to `path`, creating the folder when missing. On failure
// returns false, leaves any earlier file as it was and, when `error` is
// given, says why (write_failure_text). A value nested deeper than
// kMaxFileDepth is not written: it could not be read back.
bool write_json_file(const QString& path, const Record& value, QString* error = nullptr);

// A file written piece by piece as write_json_file writes one whole: the
// folder made when missing, the pieces going to a temporary name beside the
// file (with the permissions of a regular file it replaces), flushed and put
// in its place by commit() (put_in_place, with `over` as there). An earlier
// file stays as it was until then, and for good after cancel() or a failure
// (error() says why, in words for the seller: write_failure_text).
class PiecewiseFile {
public:
    explicit PiecewiseFile(const QString& path);
    ~PiecewiseFile();
    PiecewiseFile(const PiecewiseFile&) = delete;
    PiecewiseFile& operator=(const PiecewiseFile&) = delete;
    bool open();
    bool write(std::string_view piece);
    bool commit(SetAside* over = nullptr);
    void cancel();
    qint64 written() const { return m_written; }
    const QString& error() const { return m_error; }

private:
    bool fail(const QString& why);
    QString m_path;
    QString m_temp;
    int m_fd = -1;
    QString m_error;
    qint64 m_written = 0;
};

// Where the value of the member `key` of a text's own object lies (from its
// first byte to past its last), found by a plain scan of the bytes without
// parsing anything: nothing when the text is no object that plainly holds
// that member, when the key is written with escapes, or when the value is
// not whole or nests deeper than `limit` counted from the text's top. Finding
// it says nothing of whether the value itself is valid JSON.
struct TextSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::optional<TextSpan> top_level_member_span(std::string_view text, std::string_view key, int limit);

// True when the brackets of `text` (outside strings) nest deeper than `limit`.
bool json_nesting_exceeds(std::string_view text, int limit);

// "nested deeper than 64 levels", for messages that name the file or request.
std::string nesting_refusal(int limit);

// Why parse_outside_json refused a text.
struct JsonRefusal {
    bool too_deep = false;  // nested deeper than the limit; else it is no JSON text
    std::string why;        // nesting_refusal(limit), or the parser's message
};

// Builds the value of a JSON text for Record::sax_parse as Record::parse
// does, except that an integer too long for 64 bits keeps its digits as text
// and an object of many keys is built in linear time (a repeated key keeps
// its first place and its last value, as there). An object's members are
// gathered while it is read and moved into it once it closes: an ordered
// object copies every value it holds each time it grows, which made reading
// a page of listings cost twice what it needs. It takes the place of
// nlohmann's own DOM builder in a reader that looks at the events on the
// way; such a reader checks the nesting first (json_nesting_exceeds).
class JsonBuilder final : public nlohmann::json_sax<Record> {
public:
    explicit JsonBuilder(Record& root, bool /*allow_exceptions*/ = false) : m_root(root) {}

    bool null() override { return put(Record()); }
    bool boolean(bool v) override { return put(Record(v)); }
    bool number_integer(number_integer_t v) override { return put(Record(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Record(v)); }
    bool number_float(number_float_t v, const string_t& text) override;
    bool string(string_t& v) override { return put(Record(std::move(v))); }
    bool binary(binary_t& v) override { return put(Record::binary(std::move(v))); }
    bool start_object(std::size_t elements) override;
    bool key(string_t& k) override {
        m_key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t elements) override;
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& e) override;

    // The parser's message when the text was no JSON.
    const std::string& error() const { return m_error; }

private:
    // Objects past this many keys find a repeated key through a hash of their keys.
    static constexpr std::size_t kScannedKeys = 32;
    // An object or list being built, by address: each is the last entry of
    // the one around it, which does not grow while it is open.
    struct Open {
        Record* value;
        std::vector<std::pair<std::string, Record>> members;  // an object's, until it closes
        std::unique_ptr<std::unordered_multimap<std::size_t, std::size_t>> keys;  // hash -> place in members
    };
    bool put(Record&& v) {
        place(std::move(v));
        return true;
    }
    bool close();
    Record* place(Record&& v);
    Record* find_key(Open& top, std::size_t hash);

    Record& m_root;
    std::vector<Open> m_open;
    std::string m_key;
    std::string m_error;
};

// Parses a JSON text from outside the process. Text nested deeper than
// `limit` is refused before it is parsed; text that is not JSON is refused as
// Record::parse refuses it. A refused text gives a discarded value
// (is_discarded()) and, when `refusal` is given, why. An integer too long for
// 64 bits (an item id, a barcode in the item specifics) keeps its digits as
// text instead of becoming a rounded float. An object's repeated key keeps
// its first place and its last value, as Record::parse does.
Record parse_outside_json(std::string_view text, int limit, JsonRefusal* refusal = nullptr);

// Reads a JSON file the program keeps (a cache, a file of the settings
// folder, a draft file): a regular file of at most `max_bytes` (read_regular_file),
// parsed by parse_outside_json with kMaxFileDepth. A discarded value when the
// file is missing or refused; `error` then says why, naming the file
// ("draft.json is larger than 50 MB."). `missing` tells a missing file apart.
Record read_json_file(const QString& path, qint64 max_bytes, QString* error = nullptr, bool* missing = nullptr);

// What a reader takes from a JSON file: any value, an object or a list.
enum class JsonShape { Any, Object, List };

// A read of a JSON file the program also writes.
struct KeptRead {
    Record value = Record(Record::value_t::discarded);  // discarded unless read
    bool missing = false;
    // A file that is there but its reader refused: why (aside.why), and the
    // link it is (aside.link_to). It stays where it is until the write that
    // replaces it keeps it aside in the same step (hand `aside` to that write).
    SetAside aside;
    // The read could not be made (no file descriptors left, no permission, an
    // I/O error): why. The file may be perfectly good: it stays, and nothing
    // may be written in its place.
    QString unread;
    bool read() const { return !value.is_discarded(); }
    bool refused() const { return !aside.why.isEmpty(); }
};

// Reads a JSON file the program later writes: a regular file of at most
// `max_bytes`, within kMaxFileDepth, holding the `shape` its reader takes. A
// file that is there but is none of that (not JSON, another shape, too
// large, a folder or a FIFO) is refused; one that could not be read is
// unread. Nothing is moved: `tag` names the reader on the console.
KeptRead read_json_kept(const QString& path, qint64 max_bytes, JsonShape shape, const char* tag);

// Why a file's text is not what its reader takes; empty when it is.
using TextCheck = std::function<QString(std::string_view text)>;

// For a writer about to replace a file it has not read: what stands at
// `path`, read within `max_bytes` and `check`ed, as read_json_kept reads. A
// file its reader would refuse comes back refused (its `aside` to be kept by
// the write), one that could not be read unread; read() when it reads, and
// `missing` (read() false) when there is nothing to read (also a link to
// nothing).
KeptRead read_before_replacing(const QString& path, qint64 max_bytes, const TextCheck& check, const char* tag);
// check for read_before_replacing: JSON within kMaxFileDepth of `shape`.
TextCheck json_text_check(JsonShape shape);

}  // namespace qv
