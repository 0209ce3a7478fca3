/*
 * Turns Record values into JSON text and files, and reads such text and files back with a reason
 * for each refusal. Writing goes from json_file_text through PiecewiseFile, whose calls run
 * open(), write(), then commit(); its descriptor and temporary name are the state that tells
 * cancel() what is left to clean up. Reading goes through a bracket count, then a SAX parse that
 * feeds JsonBuilder, which keeps a stack of the containers still open. The kept-file readers share
 * read_kept, which sorts a read into missing, unread, refused or taken. top_level_member_span
 * stands apart: it finds one member by scanning bytes.
 */
#include "base/json_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/local_file.h"

namespace qv {

namespace {

std::string one_line(const Record& value) { return value.dump(-1, ' ', false, Record::error_handler_t::replace); }

// True when a list or record with something in it stands `levels` or more
// levels down: only then does json_file_text differ from Record::dump(2).
bool nests_past(const Record& value, int levels) {
    // An empty list or object is a leaf here, whatever its level. Counting `levels` down also
    // bounds the recursion, however deep the value goes.
    if (!value.is_structured() || value.empty()) return false;
    if (levels == 0) return true;
    for (const Record& v : value)
        if (nests_past(v, levels - 1)) return true;
    return false;
}

// Record::dump(2) down to kIndentedLevels, one line below; the recursion
// stops at that level.
void put_indented(std::string& out, const Record& value, int level) {
    // The outermost value is level 0, so a filled container at level 16 is the first one handed to
    // one_line whole.
    if (!value.is_structured() || value.empty() || level >= kIndentedLevels) {
        out += one_line(value);
        return;
    }
    // Members stand one step further in than their brackets: at level 0 they get 2 blanks and the
    // closing bracket none; at level 1 they get 4 and the bracket 2.
    const std::string inner(static_cast<std::size_t>(2 * (level + 1)), ' ');
    out += value.is_object() ? "{\n" : "[\n";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        out += inner;
        if (value.is_object()) {
            // The key is dumped as a string value of its own, which gives it its quotes and
            // escapes.
            out += one_line(Record(it.key()));
            out += ": ";
        }
        put_indented(out, it.value(), level + 1);
    }
    out += '\n';
    out.append(static_cast<std::size_t>(2 * level), ' ');
    out += value.is_object() ? '}' : ']';
}

}  // namespace

std::string json_file_text(const Record& value) {
    if (!nests_past(value, kIndentedLevels)) return value.dump(2, ' ', false, Record::error_handler_t::replace);
    std::string out;
    put_indented(out, value, 0);
    return out;
}

std::string compact_json_text(const Record& value) { return one_line(value); }

bool write_json_file(const QString& path, const Record& value, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const std::string text = json_file_text(value);
    // The check runs on the finished text before the file is opened, so a refusal creates neither
    // a folder nor a temporary file.
    if (json_nesting_exceeds(text, kMaxFileDepth))
        return fail(QStringLiteral("Its data is %1.").arg(QString::fromStdString(nesting_refusal(kMaxFileDepth))));
    PiecewiseFile f(path);
    // The chain stops at the first step that fails, and error() then holds that step's reason.
    // Leaving the function destroys `f`, which drops a temporary file not yet committed.
    if (!f.open() || !f.write(text) || !f.commit()) return fail(f.error());
    return true;
}

PiecewiseFile::PiecewiseFile(const QString& path) : m_path(path) {}

// After a successful commit() both the descriptor and the temporary name are cleared, so this does
// nothing; at an earlier point it closes and deletes the temporary file.
PiecewiseFile::~PiecewiseFile() { cancel(); }

bool PiecewiseFile::fail(const QString& why) {
    m_error = why;
    cancel();
    return false;
}

namespace {

// Reads errno as it stands now, so it must be called straight after the failing call, before a
// close or an unlink can change it.
QString errno_text() { return write_failure_text({errno, std::generic_category()}); }

}  // namespace

bool PiecewiseFile::open() {
    const QString folder = QFileInfo(m_path).absolutePath();
    std::error_code made;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), made);
    // The second test covers a path where no error was reported and yet no folder stands.
    if (made || !QFileInfo(folder).isDir()) {
        return fail(QStringLiteral("its folder %1 could not be made (%2)")
                        .arg(QDir::toNativeSeparators(folder),
                             made ? write_failure_text(made) : QStringLiteral("a file stands in its way")));
    }
    m_temp = temp_name_beside(m_path);
    // O_EXCL makes the open fail when the name is already taken, so an existing file is never
    // written into. The umask narrows 0666, and O_CLOEXEC keeps the descriptor out of programs
    // started by exec.
    m_fd = ::open(QFile::encodeName(m_temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        const QString why = errno_text();
        // Nothing was created, so the name is forgotten before fail() calls cancel(); otherwise
        // cancel() would unlink a file of that name belonging to someone else.
        m_temp.clear();
        return fail(why);
    }
    // A file it replaces keeps its permissions; what a link leads to lends none.
    struct stat st {};
    // lstat looks at the link itself, so S_ISREG is false for one. fchmod sets the mode exactly,
    // without the umask; if it fails, the write goes on with the mode the file was created with.
    if (::lstat(QFile::encodeName(m_path).constData(), &st) == 0 && S_ISREG(st.st_mode))
        (void)::fchmod(m_fd, st.st_mode & 07777);
    return true;
}

bool PiecewiseFile::write(std::string_view piece) {
    if (m_fd < 0) return false;
    // write() may take only part of the bytes, so the loop goes on from `done`. A call interrupted
    // by a signal before it wrote anything is simply repeated.
    for (std::size_t done = 0; done < piece.size();) {
        const ssize_t n = ::write(m_fd, piece.data() + done, piece.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno_text());
        done += static_cast<std::size_t>(n);
    }
    // Counted only once the whole piece is out; a piece that failed halfway adds nothing.
    m_written += static_cast<qint64>(piece.size());
    return true;
}

bool PiecewiseFile::commit(SetAside* over) {
    if (m_fd < 0) return false;
    // The descriptor leaves m_fd before it is closed, so the cancel() inside fail() cannot close
    // the same number again after the system has given it to another file.
    const int fd = std::exchange(m_fd, -1);
    const bool synced = ::fsync(fd) == 0;
    // The reason is taken before close() runs, as that may overwrite errno. When both calls fail,
    // the fsync reason is the one reported.
    const QString why = synced ? QString() : errno_text();
    if (::close(fd) != 0 && synced) return fail(errno_text());
    if (!synced) return fail(why);
    // The rename comes only after the data is flushed and closed. On failure m_temp is still set,
    // so fail() deletes the temporary file.
    if (const std::error_code ec = put_in_place(m_temp, m_path, over, "files")) return fail(write_failure_text(ec));
    // The temporary name is no longer this object's to delete; left set, the destructor would try
    // to unlink it.
    m_temp.clear();
    return true;
}

void PiecewiseFile::cancel() {
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    // Both members are emptied as they are used, so a second cancel() has no effect.
    if (!m_temp.isEmpty()) ::unlink(QFile::encodeName(std::exchange(m_temp, QString())).constData());
}

namespace {

constexpr std::size_t kNowhere = std::string_view::npos;

std::size_t past_blanks(std::string_view t, std::size_t i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\t')) ++i;
    return i;
}

// `i` at an opening quote: past the closing one.
std::size_t past_string(std::string_view t, std::size_t i) {
    // A backslash takes the next byte with it, so an escaped quote does not end the string: for
    // "a\"b" starting at 0 the result is 6. A text that ends inside the string gives kNowhere.
    for (++i; i < t.size(); ++i) {
        if (t[i] == '\\') ++i;
        else if (t[i] == '"') return i + 1;
    }
    return kNowhere;
}

// `i` at the first byte of a value nested `depth` deep: past its last byte.
std::size_t past_value(std::string_view t, std::size_t i, int depth, int limit) {
    if (i >= t.size()) return kNowhere;
    if (t[i] == '"') return past_string(t, i);
    if (t[i] != '{' && t[i] != '[') {
        // A number or word runs up to a comma, a closing bracket or a blank and is not checked
        // further. If one of these comes at once, `i` is returned unmoved, which the caller takes
        // as no value.
        while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ' ' && t[i] != '\n' &&
               t[i] != '\r' && t[i] != '\t')
            ++i;
        return i;
    }
    // Counts the brackets opened since the value began. Both kinds share the count, so a
    // mismatched pair is not noticed.
    int open = 0;
    for (; i < t.size(); ++i) {
        const char ch = t[i];
        if (ch == '"') {
            i = past_string(t, i);
            if (i == kNowhere) return kNowhere;
            // past_string gives the place after the closing quote; the loop's own ++i would skip
            // that byte, which may be a bracket.
            --i;
        } else if (ch == '{' || ch == '[') {
            // With `depth` 1 and `limit` 64, a value may open 63 containers inside one another;
            // the 64th gives 1 + 64 = 65 and is refused.
            if (depth + ++open > limit) return kNowhere;
        } else if (ch == '}' || ch == ']') {
            if (--open == 0) return i + 1;
        }
    }
    return kNowhere;
}

}  // namespace

// Walks the members in order, stepping over each value until the name matches. For {"a":1} and key
// a, the name starts at 1 and ends before 4, the value begins at 5, and the span is 5 to 6.
std::optional<TextSpan> top_level_member_span(std::string_view text, std::string_view key, int limit) {
    std::size_t i = past_blanks(text, 0);
    if (i >= text.size() || text[i] != '{') return std::nullopt;
    for (i = past_blanks(text, i + 1); i < text.size() && text[i] == '"';) {
        const std::size_t name_end = past_string(text, i);
        if (name_end == kNowhere) return std::nullopt;
        // `name_end` lies past the closing quote, so taking 2 off the length leaves out both
        // quotes. The bytes are compared raw, without decoding escapes.
        const std::string_view name = text.substr(i + 1, name_end - i - 2);
        i = past_blanks(text, name_end);
        if (i >= text.size() || text[i] != ':') return std::nullopt;
        const std::size_t begin = past_blanks(text, i + 1);
        const std::size_t end = past_value(text, begin, 1, limit);
        if (end == kNowhere || end == begin) return std::nullopt;
        // The scan ends at the first member of this name; nothing after its value is looked at.
        if (name == key) return TextSpan{begin, end};
        i = past_blanks(text, end);
        // A closing bracket here means the last member was passed without a match.
        if (i >= text.size() || text[i] != ',') return std::nullopt;
        i = past_blanks(text, i + 1);
    }
    return std::nullopt;
}

// A single loop without recursion, so the text's own depth cannot exhaust the stack. It stops at
// the first bracket past the limit: [[1]] with limit 1 is refused at the second bracket.
bool json_nesting_exceeds(std::string_view text, int limit) {
    int depth = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char ch = text[i];
        if (ch == '"') {
            // Skip the string: a backslash takes the character after it along.
            for (++i; i < n && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
        } else if (ch == '[' || ch == '{') {
            // Closing brackets count only while something is open, so stray ones at the start
            // cannot push `depth` below zero and make room for deeper nesting.
            if (++depth > limit) return true;
        } else if ((ch == ']' || ch == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::string nesting_refusal(int limit) { return "nested deeper than " + std::to_string(limit) + " levels"; }

Record parse_outside_json(std::string_view text, int limit, JsonRefusal* refusal) {
    if (json_nesting_exceeds(text, limit)) {
        if (refusal) *refusal = {true, nesting_refusal(limit)};
        return Record(Record::value_t::discarded);
    }
    Record out;
    JsonBuilder builder(out);
    // The builder writes straight into `out`, which may be half filled when the parse fails; a
    // discarded value is returned in its place.
    if (!Record::sax_parse(text.data(), text.data() + text.size(), &builder)) {
        if (refusal) *refusal = {false, builder.error()};
        return Record(Record::value_t::discarded);
    }
    if (refusal) *refusal = {};
    return out;
}

Record read_json_file(const QString& path, qint64 max_bytes, QString* error, bool* missing) {
    const QString name = QFileInfo(path).fileName();
    auto refuse = [&](const QString& why) {
        if (error) *error = why;
        return Record(Record::value_t::discarded);
    };
    if (missing) *missing = false;
    QByteArray bytes;
    if (const std::error_code ec = read_regular_file(path, max_bytes, bytes)) {
        if (missing) *missing = ec == std::errc::no_such_file_or_directory;
        if (ec == FileRefusal::not_a_file) return refuse(QStringLiteral("%1 is not a regular file.").arg(name));
        if (ec == FileRefusal::too_large) return refuse(QStringLiteral("%1 is %2.").arg(name, size_limit_text(max_bytes)));
        return refuse(QStringLiteral("%1: %2").arg(name, QString::fromStdString(ec.message())));
    }
    JsonRefusal refusal;
    Record value = parse_outside_json(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                      kMaxFileDepth, &refusal);
    if (!value.is_discarded()) {
        if (error) error->clear();
        return value;
    }
    if (refusal.too_deep) return refuse(QStringLiteral("%1 is %2.").arg(name, QString::fromStdString(refusal.why)));
    QString why = QString::fromStdString(refusal.why);
    // The library's messages start with a bracketed tag such as [json.exception.parse_error.101];
    // the words after it are kept for the message.
    const qsizetype bracket = why.indexOf(u"] ");
    if (why.startsWith(u'[') && bracket > 0) why = why.mid(bracket + 2);
    return refuse(QStringLiteral("%1 is not valid JSON (%2).").arg(name, why));
}

namespace {

QString parse_refusal(const JsonRefusal& refusal) {
    return refusal.too_deep ? QString::fromStdString(refusal.why) : QStringLiteral("not valid JSON");
}

QString shape_refusal(const Record& value, JsonShape shape) {
    if (shape == JsonShape::Object && !value.is_object()) return QStringLiteral("not a JSON object");
    if (shape == JsonShape::List && !value.is_array()) return QStringLiteral("not a JSON list");
    return {};
}

}  // namespace

namespace {

// Reads what stands at `path` for a reader that later writes it: `accept`
// gives why the text is refused (empty when it is taken).
KeptRead read_kept(const QString& path, qint64 max_bytes, const char* tag,
                   const std::function<QString(const QByteArray&, Record&)>& accept) {
    KeptRead out;
    QByteArray bytes;
    QString why;
    if (const std::error_code ec = read_regular_file(path, max_bytes, bytes)) {
        if (ec == std::errc::no_such_file_or_directory) {
            out.missing = true;
            return out;
        }
        why = file_refusal_text(ec, max_bytes);
        // Only a file judged unacceptable goes on to be set aside. Another read error says nothing
        // about the content, so it returns as unread with `aside` left empty.
        if (!file_refused(ec)) {
            out.unread = why;
            std::fprintf(stderr, "[%s] %s could not be read (%s); it stays as it is\n", tag, qPrintable(path),
                         qPrintable(why));
            return out;
        }
    } else {
        Record value;
        why = accept(bytes, value);
        if (why.isEmpty()) {
            out.value = std::move(value);
            return out;
        }
    }
    // Reached by a refused file and by text that `accept` turned down. `why` is not empty for the
    // latter, which is what makes refused() true.
    out.aside = {path, why, {}, link_target(path)};
    return out;
}

}  // namespace

KeptRead read_json_kept(const QString& path, qint64 max_bytes, JsonShape shape, const char* tag) {
    return read_kept(path, max_bytes, tag, [shape](const QByteArray& bytes, Record& value) {
        JsonRefusal refusal;
        value = parse_outside_json(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                   kMaxFileDepth, &refusal);
        return value.is_discarded() ? parse_refusal(refusal) : shape_refusal(value, shape);
    });
}

TextCheck json_text_check(JsonShape shape) {
    // The shape is captured by value because the returned check outlives this call.
    return [shape](std::string_view text) {
        JsonRefusal refusal;
        const Record value = parse_outside_json(text, kMaxFileDepth, &refusal);
        return value.is_discarded() ? parse_refusal(refusal) : shape_refusal(value, shape);
    };
}

KeptRead read_before_replacing(const QString& path, qint64 max_bytes, const TextCheck& check, const char* tag) {
    return read_kept(path, max_bytes, tag, [&check](const QByteArray& bytes, Record& value) {
        // The text is checked but not handed over: a null value is not a discarded one, so read()
        // still becomes true. An empty `check` accepts any content.
        value = Record();
        return check ? check(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))) : QString();
    });
}

// ---- the builder -------------------------------------------------------------------

bool JsonBuilder::number_float(number_float_t v, const string_t& text) {
    // The lexer hands an integer past 64 bits over as a float.
    if (text.find_first_of(".eE") == string_t::npos) return put(Record(text));
    // 1.5 and 1e3 arrive here as floats, while 18446744073709551616, one past the largest unsigned
    // 64-bit number, was kept as text above.
    return put(Record(v));
}

bool JsonBuilder::start_object(std::size_t) {
    // place() runs before the push, so the new object is stored in the container around it and not
    // in itself. Growing m_open moves each entry's member buffer without moving the members, so
    // the stored addresses stay good.
    m_open.push_back({place(Record::object()), {}, nullptr});
    return true;
}

bool JsonBuilder::start_array(std::size_t) {
    m_open.push_back({place(Record::array()), {}, nullptr});
    return true;
}

bool JsonBuilder::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    m_error = e.what();
    return false;
}

bool JsonBuilder::close() {
    Open& top = m_open.back();
    // A list was filled in place and needs nothing more. An object's members move over now;
    // emplace_back looks for no repeated key, which place() has already dealt with.
    if (top.value->is_object()) {
        // Sized once, so no member is copied when the object grows.
        auto& fields = top.value->get_ref<Record::object_t&>();
        fields.reserve(top.members.size());
        for (auto& [key, value] : top.members) fields.emplace_back(std::move(key), std::move(value));
    }
    m_open.pop_back();
    return true;
}

// Stores a finished value or an empty container where it belongs and returns its address, which
// start_object and start_array keep while they fill it.
Record* JsonBuilder::place(Record&& v) {
    if (m_open.empty()) {
        m_root = std::move(v);
        return &m_root;
    }
    Open& top = m_open.back();
    if (top.value->is_array()) {
        auto& list = top.value->get_ref<Record::array_t&>();
        list.push_back(std::move(v));
        return &list.back();
    }
    auto& members = top.members;
    // Hashed before m_key is moved into the members below, as the key is gone from there
    // afterwards.
    const std::size_t hash = std::hash<std::string>{}(m_key);
    if (Record* same = find_key(top, hash)) {
        *same = std::move(v);
        return same;
    }
    members.emplace_back(std::move(m_key), std::move(v));
    if (top.keys) {
        top.keys->emplace(hash, members.size() - 1);
    } else if (members.size() > kScannedKeys) {
        // The 33rd distinct key builds the index over all 33 members, the new one included; later
        // keys add one entry each.
        top.keys = std::make_unique<std::unordered_multimap<std::size_t, std::size_t>>();
        for (std::size_t i = 0; i < members.size(); ++i)
            top.keys->emplace(std::hash<std::string>{}(members[i].first), i);
    }
    return &members.back().second;
}

// Looks for m_key among the members: by comparing them in turn while there is no index, through
// the hash once there is one.
Record* JsonBuilder::find_key(Open& top, std::size_t hash) {
    auto& members = top.members;
    if (!top.keys) {
        for (auto& m : members)
            if (m.first == m_key) return &m.second;
        return nullptr;
    }
    // Different keys can share a hash, so each candidate's text is compared too. The index holds
    // positions, not addresses, because the member vector moves its entries when it grows.
    auto [from, to] = top.keys->equal_range(hash);
    for (auto it = from; it != to; ++it)
        if (members[it->second].first == m_key) return &members[it->second].second;
    return nullptr;
}

}  // namespace qv
