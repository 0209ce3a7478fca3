#include "manager/details_answer.h"

#include <QRegularExpression>
#include <QSet>
#include <string>
#include <vector>

#include "base/json_file.h"
#include "base/json_reader.h"
#include "base/site_code.h"

namespace qv::manager {

namespace {

// The most of a server's text a reason carries.
constexpr int kMostReasonChars = 300;

// What a reader places in an answer that says it has no such listing: its
// own `ok` and `error`, and the listing it is about. Anything else beside
// `ok` false (`detail`, `message`, `status`, `errors` ...) is a word the
// reader cannot place: such an answer is a failure, not an end.
const char* const kNotFoundMembers[] = {"ok", "error", "item_id", "ItemID", "site", "Site"};
// Members of a found listing's answer that tell a failure all the same (a
// listing's own fields never carry them; its `status` is its state).
const char* const kFailureMembers[] = {"error", "errors", "detail", "message"};
// Every member a judgement reads; a sync reads only these of an answer.
const char* const kJudgedMembers[] = {"ok", "error", "errors", "detail", "message", "status",
                                      "item_id", "ItemID", "site", "Site"};

bool is_one_of(const std::string& key, const auto& keys) {
    for (const char* k : keys)
        if (key == k) return true;
    return false;
}

QString cut(QString text) {
    text = text.trimmed();
    if (text.size() > kMostReasonChars) text = text.left(kMostReasonChars - 1) + QChar(0x2026);
    return text;
}

// The text a member tells, empty when it tells nothing (missing, null,
// false, blank): a record its message, detail, error or msg, a list its
// members' texts, anything else its own text.
QString told(const Record& v) {
    if (v.is_null() || (v.is_boolean() && !v.get<bool>()) || is_blank(v)) return {};
    if (v.is_string()) return cut(to_text(v));
    if (v.is_object()) {
        const QString t = first_text(v, {"message", "detail", "error", "msg"});
        if (!t.isEmpty()) return cut(t);
    }
    if (v.is_array()) {
        QStringList parts;
        for (const Record& m : v)
            if (const QString t = told(m); !t.isEmpty()) parts << t;
        if (!parts.isEmpty()) return cut(parts.join(QStringLiteral("; ")));
    }
    return cut(QString::fromStdString(v.dump(-1, ' ', false, Record::error_handler_t::replace)));
}

// The answer's own `ok`: a boolean, or the texts and numbers servers write
// one as; nothing for any other value.
std::optional<bool> stated_ok(const Record& doc) {
    const Record* ok = find(doc, "ok");
    if (!ok) return std::nullopt;
    if (ok->is_boolean()) return ok->get<bool>();
    if (ok->is_number_integer() || ok->is_number_unsigned()) {
        const auto n = whole_part(*ok);
        if (n == 0 || n == 1) return *n == 1;
        return std::nullopt;
    }
    if (ok->is_string()) {
        const QString t = to_text(*ok).trimmed().toLower();
        if (t == u"true") return true;
        if (t == u"false") return false;
    }
    return std::nullopt;
}

DetailsAnswer failed(const QString& why, std::optional<bool> ok = std::nullopt) {
    DetailsAnswer a;
    a.kind = DetailsAnswer::Kind::Failed;
    a.reason = why;
    a.ok = ok;
    return a;
}
// A failure the server told in words of its own.
DetailsAnswer failed_in_words(const QString& words, std::optional<bool> ok = std::nullopt) {
    DetailsAnswer a = failed(words, ok);
    a.servers_words = true;
    return a;
}

// Whether the site the answer names is one of those asked (either names
// the same site, or the texts are the same); true when nothing was asked.
bool same_site(const QString& named, const DetailsAsked& asked) {
    bool any = false;
    for (const QString& sent : {asked.site, asked.own_site}) {
        if (sent.trimmed().isEmpty()) continue;
        any = true;
        const std::optional<QString> a = site_named(named), b = site_named(sent);
        if (a && b ? *a == *b : named.trimmed().compare(sent.trimmed(), Qt::CaseInsensitive) == 0) return true;
    }
    return !any;
}

// What a read answer says, judged in one way for every caller. `passed_over`:
// the reading left members out (a sync reads only the judging ones).
DetailsAnswer judge(const DetailsAsked& asked, const Record& doc, bool passed_over = false) {
    const std::optional<bool> ok = stated_ok(doc);
    // An answer about another listing or another site says nothing of this one.
    for (const char* k : {"item_id", "ItemID"}) {
        const QString id = trimmed_text_at(doc, k);
        if (!id.isEmpty() && id != asked.item_id.trimmed())
            return failed(QStringLiteral("The server answered about listing %1, not %2.").arg(id, asked.item_id.trimmed()),
                          ok);
    }
    for (const char* k : {"site", "Site"}) {
        const Record* s = find(doc, k);
        if (!s || is_blank(*s)) continue;
        const QString named = to_text(*s).trimmed();
        if (!same_site(named, asked)) {
            const QString sent = asked.site.trimmed().isEmpty() ? asked.own_site.trimmed() : asked.site.trimmed();
            return failed(QStringLiteral("The server answered about the listing on eBay %1, not eBay %2.")
                              .arg(cut(named), sent.toUpper()),
                          ok);
        }
    }
    const Record* error = find(doc, "error");
    const QString error_text = error ? told(*error) : QString();
    if (!ok) {
        if (!error_text.isEmpty()) return failed_in_words(error_text, ok);
        for (const char* k : kFailureMembers)
            if (const Record* v = find(doc, k); v && !told(*v).isEmpty()) return failed_in_words(told(*v), ok);
        if (doc.empty() && !passed_over) return failed(QStringLiteral("The server's answer was empty."));
        return failed(QStringLiteral("The server's answer does not say whether it found the listing."));
    }
    if (*ok) {
        for (const char* k : kFailureMembers)
            if (const Record* v = find(doc, k); v && !told(*v).isEmpty()) return failed_in_words(told(*v), ok);
        DetailsAnswer a;
        a.kind = DetailsAnswer::Kind::Found;
        a.ok = ok;
        return a;
    }
    // `ok` false: an end only where nothing beside it reads as a failure.
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (is_one_of(it.key(), kNotFoundMembers)) continue;
        if (const QString t = told(it.value()); !t.isEmpty())
            return failed_in_words(QStringLiteral("%1: %2").arg(QString::fromStdString(it.key()), t), ok);
    }
    DetailsAnswer a;
    a.kind = DetailsAnswer::Kind::NotFound;
    a.ok = ok;
    a.reason = error_text;
    a.confirmed = error_text.isEmpty();
    return a;
}

// Keeps the judged members of an answer and reads past the rest, however
// much of the listing it carries; notes whether it passed over any member.
struct JudgedOnly {
    bool passed_over = false;
    JsonTake on_key(int depth, const std::string& key) {
        if (depth != 1 || is_one_of(key, kJudgedMembers)) return JsonTake::Keep;
        passed_over = true;
        return JsonTake::Skip;
    }
    JsonTake on_entry(int) { return JsonTake::Keep; }
};

}  // namespace

std::optional<QString> site_named(const QString& text) {
    static const QSet<QString> codes{QStringLiteral("AT"), QStringLiteral("AU"), QStringLiteral("BE"),
                                     QStringLiteral("CA"), QStringLiteral("CH"), QStringLiteral("DE"),
                                     QStringLiteral("ES"), QStringLiteral("FR"), QStringLiteral("GB"),
                                     QStringLiteral("IE"), QStringLiteral("IT"), QStringLiteral("NL"),
                                     QStringLiteral("PL"), QStringLiteral("UK"), QStringLiteral("US")};
    static const QRegularExpression non_letters(QStringLiteral("[^A-Z]+"));
    std::optional<QString> found;
    for (const QString& word : text.trimmed().toUpper().split(non_letters, Qt::SkipEmptyParts)) {
        if (!codes.contains(word)) continue;
        const QString code = site_key(word);
        if (found && *found != code) return std::nullopt;
        found = code;
    }
    return found;
}

DetailsAnswer details_not_answered(const QString& why) {
    return failed(why.trimmed().isEmpty() ? QStringLiteral("The server did not answer.") : cut(why));
}

DetailsAnswer read_listing_details(const DetailsAsked& asked, long status, std::string_view body, bool whole) {
    if (status >= 400) {
        // The server's words: the text of an error body, or what its JSON says.
        QString text = cut(QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())));
        const Record doc = parse_outside_json(body, kMaxAnswerDepth);
        if (doc.is_object())
            for (const char* k : {"error", "detail", "message", "errors"})
                if (const Record* v = find(doc, k); v && !told(*v).isEmpty()) {
                    text = told(*v);
                    break;
                }
        // Its own `ok` still tells that the route is there (a 404 for one listing).
        const std::optional<bool> ok = doc.is_object() ? stated_ok(doc) : std::nullopt;
        if (text.isEmpty()) return failed(QStringLiteral("The server answered %1.").arg(status), ok);
        return failed_in_words(text, ok);
    }
    if (status < 200 || status >= 300) return failed(QStringLiteral("The server answered %1.").arg(status));
    if (QByteArrayView(body.data(), static_cast<qsizetype>(body.size())).trimmed().isEmpty())
        return failed(QStringLiteral("The server's answer was empty."));
    JsonRefusal refusal;
    if (whole) {
        Record doc = parse_outside_json(body, kMaxAnswerDepth, &refusal);
        if (!doc.is_object()) return failed(QStringLiteral("The server's answer could not be read."));
        DetailsAnswer a = judge(asked, doc);
        if (a.found()) a.details = std::move(doc);
        return a;
    }
    JudgedOnly hooks;
    const Record doc = parse_outside_json_with(body, kMaxAnswerDepth, hooks, &refusal);
    if (!doc.is_object()) return failed(QStringLiteral("The server's answer could not be read."));
    DetailsAnswer a = judge(asked, doc, hooks.passed_over);
    // Members passed over matter only beside `ok` false: read whole then (such an answer is short).
    if (a.not_found() && hooks.passed_over) {
        const Record all = parse_outside_json(body, kMaxAnswerDepth);
        return all.is_object() ? judge(asked, all) : failed(QStringLiteral("The server's answer could not be read."));
    }
    return a;
}

}  // namespace qv::manager
