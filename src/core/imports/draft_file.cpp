/*
 * Turns a bucket of items into a JSON draft file and back, and words what the user is told about
 * it. Saving runs from draft_header_json through write_draft_file, which streams the items, holds
 * them to the limits the reader has, and replaces the old file only at the end. Loading runs from
 * read_draft_file through read_draft_object to check_draft_items, which repairs entries and counts
 * each repair in an ItemFixes. header_for_load and apply_description_template then fit the result
 * to the target site, and draft_load_report puts the counts into words. The reader's checks stand
 * twice, in read_draft_object and draft_text_refusal, and have to change together.
 */
#include "imports/draft_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "base/json_file.h"
#include "base/json_reader.h"
#include "base/local_file.h"
#include "base/price.h"
#include "base/picture_file.h"
#include "imports/outside_input.h"
#include "manager/sites.h"
#include "profiles/profiles.h"

namespace qv::imports {

namespace {

// Empty means "no key": check_draft_items then gives the item one, and make_keys_unique passes
// over it.
QString item_key(const Record& item) { return first_text(item, {"key"}); }

// The item with `key` as its first field, the rest in their order.
Record with_key_first(const Record& item, const QString& key) {
    // Built anew instead of assigned in place, because a key added to an existing object need not
    // come first. The loop skips an old "key" so that it cannot overwrite the new one.
    Record out = Record::object();
    out["key"] = to_std(key);
    for (auto it = item.begin(); it != item.end(); ++it)
        if (it.key() != "key") out[it.key()] = it.value();
    return out;
}

// Keeps the list entries `keep` accepts; returns how many were dropped.
// A value that is not a list becomes an empty list (counted when not blank).
template <class Keep>
int filter_list(Record& item, const char* key, Keep keep) {
    // Entries are tested trimmed but kept as they were written. An entry that is not a string
    // counts as dropped: ["a.jpg", 7] with "a.jpg" accepted becomes ["a.jpg"] and returns 1. A
    // missing field stays missing, and a list with nothing dropped is left untouched.
    auto it = item.find(key);
    if (it == item.end()) return 0;
    if (!it->is_array()) {
        const int dropped = is_blank(*it) ? 0 : 1;
        *it = Record::array();
        return dropped;
    }
    Record kept = Record::array();
    int dropped = 0;
    for (const Record& v : *it) {
        if (v.is_string() && keep(QString::fromStdString(v.get<std::string>()).trimmed())) kept.push_back(v);
        else ++dropped;
    }
    if (dropped) *it = std::move(kept);
    return dropped;
}

// What an entry of `images` is, read from a file someone else may have written.
enum class PictureEntry { Kept, Missing, NotPicture, NotWeb };

// The order of the tests decides the result. Web addresses are taken first, so the scheme test
// turns away only other schemes, and what is left is looked up as a local path. Existence is asked
// before the kind of file, so that a photo that cannot be found now is told apart from a file that
// is no picture; check_draft_items keeps the first and drops the second.
PictureEntry picture_entry(const QString& path) {
    if (is_web_address(path)) return PictureEntry::Kept;
    if (has_address_scheme(path)) return PictureEntry::NotWeb;
    if (path.isEmpty()) return PictureEntry::NotPicture;
    if (!QFileInfo::exists(path)) return PictureEntry::Missing;
    return utils::is_local_picture_file(path) ? PictureEntry::Kept : PictureEntry::NotPicture;
}

// Text from a file as a message shows it: at most `max` characters (the last
// three "..." when cut), line breaks and tabs as blanks and other control
// characters as "\uFFFD", so a cell of a megabyte or a line read in the wrong
// encoding neither holds up the window that lays the message out nor hides
// what follows it.
QString shown_text(QStringView text, qsizetype max = 60) {
    // The loop stops at the first character past `max`, so the work does not grow with the length
    // of the text. With max 60 and 61 characters, `out` holds 60 when the cut comes, loses 3 and
    // gains the dots: 57 + 3 = 60.
    QString out;
    qsizetype chars = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (++chars > max) {
            // Cut to leave room for the dots, never inside a surrogate pair.
            qsizetype keep = out.size();
            // Steps back three characters, not three code units: a low surrogate at the end takes
            // its high half with it.
            for (int k = 0; k < 3 && keep > 0; ++k) keep -= out[keep - 1].isLowSurrogate() && keep > 1 ? 2 : 1;
            out.truncate(keep);
            return out + QStringLiteral("...");
        }
        const QChar c = text[i];
        // A surrogate pair is copied whole and counts as one character. A surrogate without its
        // partner falls through to the last branch and is copied as it stands.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (c == u'\n' || c == u'\r' || c == u'\t') {
            out += u' ';
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            out += QChar(0xFFFD);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Missing pictures count here too, although their entries stay in the items: the user is still to
// be told of them.
bool ItemFixes::any() const {
    return not_records || keys_given || keys_made_unique || pictures_dropped || addresses_dropped || pictures_missing;
}

// ---- writing -------------------------------------------------------------------

namespace {

// The file's object with an empty `items` in its place.
Record draft_header_json(const DraftFile& f) {
    // The order of these assignments is the order of the fields in the file. draft_file_json,
    // write_draft_file and draft_digest all start from this object, so a field added here reaches
    // the saved file and the digest alike; read_draft_object needs its own line to read it back.
    Record out = Record::object();
    out["site"] = to_std(f.site);
    out["title"] = to_std(f.title.trimmed());
    out["category_id"] = to_std(f.category_id.trimmed());
    out["category_display"] = to_std(f.category_display.trimmed());
    out["profile_id"] = to_std(f.profile_id.trimmed());
    out["attr1"] = to_std(f.attr1.trimmed());
    out["attr2_enabled"] = f.attr2_enabled;
    out["attr2"] = to_std(f.attr2.trimmed());
    out["main_key"] = to_std(f.main_key);
    // Holds the place of the list among the fields. write_draft_file recognises this name and
    // streams the items there, while the other two callers assign over it.
    out["items"] = Record::array();
    out["parent_specifics"] = f.parent_specifics.is_object() ? f.parent_specifics : Record::object();
    out["description_template"] = to_std(f.description_template);
    return out;
}

// A value's file text as it stands `levels` levels down in the file: every
// line after its first indented that much more (a JSON text holds no line
// break inside a string).
std::string file_text_at(const Record& value, int levels) {
    // The first line gets no indent because the caller has already written what stands before it:
    // the field name, or the blanks in front of an item. With levels 2, every line break is
    // followed by four more blanks.
    std::string text = json_file_text(value);
    const std::string more(static_cast<std::size_t>(2 * levels), ' ');
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        out += c;
        if (c == '\n') out += more;
    }
    return out;
}

// Why the draft reader would refuse a text, or "" when it would read it: the
// same checks as read_draft_file, without building its items.
QString draft_text_refusal(std::string_view text) {
    // Steers the parser: at the top level only `items` is gone into, and each of its entries is
    // counted and then skipped. The number of items therefore has to be taken from this counter,
    // not from the parsed list.
    struct Shape {
        std::size_t items = 0;
        JsonTake on_key(int depth, const std::string& key) const {
            return depth == 1 && key == "items" ? JsonTake::Keep : JsonTake::Skip;
        }
        JsonTake on_entry(int depth) {
            if (depth == 2) ++items;
            return JsonTake::Skip;
        }
    } shape;
    JsonRefusal refusal;
    // The size of the file is not looked at here; write_draft_file hands that limit to
    // read_before_replacing beside this function.
    const Record top = parse_outside_json_with(text, kMaxFileDepth, shape, &refusal);
    if (top.is_discarded())
        return refusal.too_deep ? QString::fromStdString(refusal.why) : QStringLiteral("not valid JSON");
    if (!top.is_object()) return QStringLiteral("its top level is not a JSON object");
    // A missing or null `items` is accepted, just as read_draft_object accepts it and loads an
    // empty draft.
    const Record* items = find(top, "items");
    if (items && !items->is_null() && !items->is_array()) return QStringLiteral("its \"items\" is not a list");
    if (shape.items > kMaxDraftItems) return QStringLiteral("it holds %1 items").arg(shape.items);
    return {};
}

// Ends both refusal texts. `per_draft` is the fixed item limit in one and the number of items that
// fitted in the other.
QString split_advice(std::size_t per_draft) {
    return QStringLiteral("\n\nSave the bucket in parts of at most %1 items: remove the items past that from the "
                          "bucket, save, bring them back with Ctrl+Z, then remove the items you saved and save the "
                          "rest as another draft.")
        .arg(per_draft);
}

}  // namespace

// Builds the whole draft in memory, with a copy of the items. Anything but a list leaves the empty
// `items` of the header in place.
Record draft_file_json(const DraftFile& f) {
    Record out = draft_header_json(f);
    if (f.items.is_array()) out["items"] = f.items;
    return out;
}

// Hashes the header fields with the hex of `items_digest` standing in for the list, so a change to
// the title alone needs no new pass over the items. Two digests can be compared only if their
// `items_digest` was made the same way. The text hashed is the compact dump, so this is not the
// hash of the saved file.
QByteArray draft_digest(const DraftFile& f, const QByteArray& items_digest) {
    Record out = draft_header_json(f);
    out["items"] = items_digest.toHex().toStdString();
    const std::string text = out.dump();
    return QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha256);
}

QString draft_too_many_items_text(std::size_t items) {
    return QStringLiteral("The draft was not saved: it holds %1 items, and a draft of more than %2 items cannot be "
                          "loaded again.")
               .arg(items)
               .arg(kMaxDraftItems) +
           split_advice(kMaxDraftItems);
}

// If not even the first item fitted, `fitting_items` is 0; raising it to 1 keeps the advice from
// reading "at most 0 items".
QString draft_too_large_text(std::size_t fitting_items) {
    return QStringLiteral("The draft was not saved: it would be %1, and a larger draft cannot be loaded again.")
               .arg(size_limit_text(kMaxDraftFileBytes)) +
           split_advice(std::max<std::size_t>(fitting_items, 1));
}

// Checks that need no file come first, then the new text is written in full, then the file already
// there is examined, and only the commit puts the new one in its place. Returning before the
// commit therefore leaves the old draft as it was. `error` is set on failure and `set_aside` on
// success; either may be null.
bool write_draft_file(const QString& path, const DraftFile& f, QString* error, SetAside* set_aside) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // The file system's refusal, in the seller's words: "the disk is full".
    auto refused = [&fail](const QString& why) { return fail(QStringLiteral("The draft was not saved: %1.").arg(why)); };
    const QString too_deep = QStringLiteral("Its data is %1.").arg(QString::fromStdString(nesting_refusal(kMaxFileDepth)));
    // What read_draft_file refuses is never written: the seller would hear
    // "Saved." for a bucket that cannot be opened again.
    const std::size_t count = f.items.is_array() ? f.items.size() : 0;
    // Known before a byte is written, so it is refused without opening a file.
    if (count > kMaxDraftItems) return fail(draft_too_many_items_text(count));
    // A folder of the seller's is never moved to make room for a draft.
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        return fail(QStringLiteral("The draft was not saved: %1 is a folder.").arg(QDir::toNativeSeparators(path)));

    // Written item by item, in the text json_file_text gives the whole file:
    // no copy of a large bucket and no second text of it in memory, and a
    // draft that outgrows its reader's limit is given up as soon as it does.
    PiecewiseFile file(path);
    if (!file.open()) return refused(file.error());
    std::string pending = "{\n";  // goes to the file a megabyte at a time
    bool over = false;
    // Returns false for two reasons, and `over` tells them apart: the limit was passed, or the
    // disk refused a write. The limit is tested against the bytes written plus those still
    // pending, before they go out, so no more than the limit reaches the file.
    const auto add = [&](const std::string& text) {
        pending += text;
        if (file.written() + static_cast<qint64>(pending.size()) > kMaxDraftFileBytes) {
            over = true;
            return false;
        }
        if (pending.size() < (std::size_t(1) << 20)) return true;
        const bool ok = file.write(pending);
        pending.clear();
        return ok;
    };
    // Raised only after `add` has taken an item whole. If the 301st item passes the limit, this
    // stays at 300, and that is the number the advice names.
    std::size_t items_in = 0;  // items wholly within the limit
    const Record head = draft_header_json(f);
    bool ok = true;
    for (auto it = head.begin(); ok && it != head.end(); ++it) {
        // Each field after the first brings the comma of the one before it, so none is left
        // dangling after the last. The names are put in quotes without escaping, which holds
        // because draft_header_json uses plain ones.
        const std::string member = std::string(it == head.begin() ? "" : ",\n") + "  \"" + it.key() + "\": ";
        if (it.key() != "items") {
            const std::string value = file_text_at(it.value(), 1);
            // The value is measured by itself but stands one level down in the file's object,
            // hence the limit less one. Items stand two levels down, inside the object and the
            // list, hence less two below.
            if (json_nesting_exceeds(value, kMaxFileDepth - 1)) return fail(too_deep);
            ok = add(member + value);
        } else if (count == 0) {
            ok = add(member + "[]");
        } else {
            ok = add(member + "[\n");
            for (auto item = f.items.begin(); ok && item != f.items.end(); ++item) {
                const std::string text = file_text_at(*item, 2);
                if (json_nesting_exceeds(text, kMaxFileDepth - 2)) return fail(too_deep);
                // `items_in` is also the index of this item, since it has gone up once for each
                // one before it. With a count of 3, items 0 and 1 get a comma and item 2 does not,
                // as 2 + 1 is not below 3.
                ok = add("    " + text + (items_in + 1 < count ? ",\n" : "\n"));
                if (ok) ++items_in;
            }
            ok = ok && add("  ]");
        }
    }
    ok = ok && add("\n}");
    // Has to come before the test of `ok`: passing the limit also makes `ok` false, and
    // file.error() would then be asked about a failure that was not the file's.
    if (over) return fail(draft_too_large_text(items_in));
    // Writes what is left in `pending`, which `add` sends out only once it reaches a megabyte; a
    // small draft is written here entirely.
    if (!ok || !file.write(pending)) return refused(file.error());
    // A file the seller chose to replace that is no draft this program can
    // read (damaged, too large, a folder) is kept, not written over: it gets
    // its new name in the step that puts the draft in its place. One whose
    // read could not be made may be a good draft: it stays.
    KeptRead there = read_before_replacing(path, kMaxDraftFileBytes, draft_text_refusal, "drafts");
    if (!there.unread.isEmpty())
        return fail(QStringLiteral("The draft was not saved: the file that is there could not be read (%1), so it was "
                                   "not replaced.")
                        .arg(there.unread));
    // The commit is given the record of the set-aside file, so it is handed on to the caller only
    // after the commit has succeeded.
    if (!file.commit(&there.aside)) return refused(file.error());
    if (set_aside) *set_aside = std::move(there.aside);
    return true;
}

bool draft_replaced_something(const SetAside& aside) { return !aside.kept_as.isEmpty() || !aside.link_to.isEmpty(); }

// Meant for an `aside` that draft_replaced_something accepts. With no `kept_as`, what was replaced
// was a link, and nothing is said about an unreadable draft.
QString draft_set_aside_text(const SetAside& aside) {
    if (aside.kept_as.isEmpty())
        return QStringLiteral("The draft was saved in a file of its own in place of what was there.\n\n") +
               replaced_text(aside);
    return QStringLiteral("The file that was there could not be read as a draft (%1), so it was not written over.\n\n")
               .arg(aside.why) +
           replaced_text(aside);
}

// ---- item checks ------------------------------------------------------------------

int make_keys_unique(Record& items) {
    // The first holder of a key keeps it, and later ones get the lowest free suffix. For A, A,
    // A-2, A the second becomes A-3, because A-2 belongs to the third, and the fourth becomes A-4;
    // 2 is returned. Items without a key are left alone, so keys have to be given out before this
    // runs.
    if (!items.is_array()) return 0;
    std::vector<QString> keys;
    keys.reserve(items.size());
    // One slot per item, empty for an entry that is not an object, so that the index into `keys`
    // is also the index into `items`.
    for (const Record& item : items) keys.push_back(item.is_object() ? item_key(item) : QString());
    // Holds every key of the list before any renaming, so a new key cannot take one that an item
    // further down already has.
    const QSet<QString> own(keys.begin(), keys.end());
    QSet<QString> seen;
    seen.reserve(static_cast<qsizetype>(keys.size()));
    // The next suffix to try per key: every one below it is taken for good,
    // so a file of 20,000 items under one key is not read in quadratic time.
    QHash<QString, int> next_suffix;
    int renamed = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const QString& key = keys[i];
        if (key.isEmpty()) continue;
        if (!seen.contains(key)) {
            seen.insert(key);
            continue;
        }
        // A key seen for the first time starts at 0 in the hash and is raised to 2, the first
        // holder counting as number one. The reference lets n++ below store the next number to
        // try.
        int& n = next_suffix[key];
        if (n == 0) n = 2;
        QString candidate;
        do {
            candidate = key + u'-' + QString::number(n++);
        } while (seen.contains(candidate) || own.contains(candidate));
        items[i]["key"] = to_std(candidate);
        seen.insert(candidate);
        ++renamed;
    }
    return renamed;
}

// Takes the entries out of `items` one by one and puts back the repaired list, so afterwards it is
// always a list of objects. A value that was no list becomes an empty one with no fix counted.
ItemFixes check_draft_items(Record& items) {
    ItemFixes fixes;
    if (!items.is_array()) {
        items = Record::array();
        return fixes;
    }
    Record kept = Record::array();
    kept.get_ref<Record::array_t&>().reserve(items.size());
    for (Record& entry : items) {
        if (!entry.is_object()) {
            ++fixes.not_records;
            continue;
        }
        if (item_key(entry).isEmpty()) {
            QString key = first_text(entry, {"item_id"});
            // Numbered by the place among the items kept so far, not in the file: after one kept
            // item and one skipped entry, the next gets "item-2". The number may clash with a key
            // in the file, as may an `item_id`; make_keys_unique settles that at the end.
            if (key.isEmpty()) key = QStringLiteral("item-%1").arg(kept.size() + 1);
            entry = with_key_first(entry, key);
            ++fixes.keys_given;
        }
        int not_web = 0;
        const int dropped = filter_list(entry, "images", [&](const QString& p) {
            switch (picture_entry(p)) {
                case PictureEntry::Kept: return true;
                // Counted, yet kept: the file may be found again later, and dropping the path
                // would lose it at the next save.
                case PictureEntry::Missing: ++fixes.pictures_missing; return true;
                case PictureEntry::NotWeb: ++not_web; return false;
                case PictureEntry::NotPicture: break;
            }
            return false;
        });
        // filter_list returns one total, so the addresses are taken out of it again. With 3
        // entries dropped, 2 of them for their scheme, pictures_dropped grows by 1 and
        // addresses_dropped by 2.
        fixes.pictures_dropped += dropped - not_web;
        fixes.addresses_dropped += not_web;
        fixes.addresses_dropped += filter_list(entry, "images_url", [](const QString& u) { return is_web_address(u); });
        // An address that is not a web address is emptied, not removed, so the field stays; a
        // value that is no text at all is treated the same way.
        auto thumb = entry.find("thumb_url");
        if (thumb != entry.end() && !is_blank(*thumb) &&
            !(thumb->is_string() && is_web_address(QString::fromStdString(thumb->get<std::string>())))) {
            *thumb = "";
            ++fixes.addresses_dropped;
        }
        kept.push_back(std::move(entry));
    }
    // Has to follow the loop, because keys given in it take part in the comparison.
    fixes.keys_made_unique = make_keys_unique(kept);
    items = std::move(kept);
    return fixes;
}

// ---- reading ---------------------------------------------------------------------

DraftRead read_draft_object(Record top) {
    // Takes the object by value so that a large list of items can be moved out instead of copied.
    // `ok` is set only at the very end; each earlier return leaves a text in `error`.
    DraftRead r;
    if (!top.is_object()) {
        r.error = QStringLiteral("The file does not hold a draft: its top level is not a JSON object.");
        return r;
    }
    // Asked with contains first, because [] on an object that can be changed would add a null
    // `items`.
    Record* items = top.contains("items") ? &top["items"] : nullptr;
    if (items && !items->is_null() && !items->is_array()) {
        r.error = QStringLiteral("The file does not hold a draft: its \"items\" is not a list.");
        return r;
    }
    if (items && items->is_array() && items->size() > kMaxDraftItems) {
        r.error = QStringLiteral("The draft holds %1 items; at most %2 can be loaded.")
                      .arg(static_cast<qulonglong>(items->size()))
                      .arg(static_cast<qulonglong>(kMaxDraftItems));
        return r;
    }
    DraftFile& f = r.file;
    f.site = first_text(top, {"site"});
    f.title = first_text(top, {"title"});
    f.category_id = first_text(top, {"category_id"});
    f.category_display = first_text(top, {"category_display"});
    f.profile_id = first_text(top, {"profile_id"});
    f.attr1 = first_text(top, {"attr1"});
    f.attr2_enabled = is_truthy(top.value("attr2_enabled", Record()));
    f.attr2 = first_text(top, {"attr2"});
    f.main_key = first_text(top, {"main_key"});
    // The list is moved out of `top` here, so `items` must not be used after this line. The file
    // always ends up with a list, empty when the field was missing or null.
    f.items = items && items->is_array() ? std::move(*items) : Record::array();
    f.parent_specifics = object_at(top, "parent_specifics");
    f.description_template = first_text(top, {"description_template"});
    f.source = first_text(top, {"_source"});
    // The repairs run on each load, whoever wrote the file, so the code after this can rely on
    // objects with unique keys.
    r.fixes = check_draft_items(f.items);
    r.ok = true;
    return r;
}

DraftRead read_draft_file(const QString& path) {
    DraftRead r;
    // read_json_file puts its reason straight into r.error, which is why a discarded result can be
    // returned without more words.
    Record top = read_json_file(path, kMaxDraftFileBytes, &r.error);
    if (top.is_discarded()) return r;
    return read_draft_object(std::move(top));
}

// ---- loading on a target site -------------------------------------------------------

bool draft_site_differs(const QString& file_site, const QString& target_site) {
    // A draft without a site that site_key knows never counts as different, so no question is
    // asked about it. An unknown target is taken as NL: a file for DE then differs, and one for NL
    // does not.
    const QString file = manager::site_key(file_site);
    if (file.isEmpty()) return false;
    QString target = manager::site_key(target_site);
    if (target.isEmpty()) target = QStringLiteral("NL");
    return file != target;
}

QString draft_site_question(const QString& file_site, const QString& target_site) {
    const QString target = manager::site_or_nl(target_site);
    return QStringLiteral("This draft was made for eBay %1, but you are currently set to eBay %2.\n\nLoad anyway?")
        .arg(file_site.trimmed().toUpper(), target);
}

DraftHeader header_for_load(const DraftFile& f, const QString& target_site) {
    // The main key has to name an item that is there. If the file says "B" but holds only A and C,
    // the first key, "A", is used; with no items it stays empty.
    DraftHeader h;
    QString first_key;
    bool main_found = false;
    for (const Record& item : f.items) {
        const QString key = item_key(item);
        if (first_key.isEmpty()) first_key = key;
        if (!f.main_key.isEmpty() && key == f.main_key) main_found = true;
    }
    h.main_key = main_found ? f.main_key : first_key;
    h.title = f.title.trimmed();
    h.title_user_set = !h.title.isEmpty();
    // Category numbers belong to one site, so on another site both category fields stay empty for
    // the user to choose again. The other fields are carried over either way.
    if (!draft_site_differs(f.site, target_site)) {
        h.category_id = f.category_id.trimmed();
        h.category_display = f.category_display.trimmed();
    }
    h.attr1 = f.attr1.trimmed();
    h.attr2_enabled = f.attr2_enabled;
    h.attr2 = f.attr2.trimmed();
    h.parent_specifics = f.parent_specifics.is_object() ? f.parent_specifics : Record::object();
    return h;
}

bool apply_description_template(Record& items, const QString& main_key, const QString& description_template) {
    // Returns true only when a description was written. The first item with the main key decides:
    // if it has a description of its own, nothing changes. The template is trimmed for the test
    // but stored as it is.
    if (description_template.trimmed().isEmpty() || !items.is_array()) return false;
    for (Record& item : items) {
        if (!item.is_object() || to_text(item.value("key", Record())) != main_key) continue;
        if (!trimmed_text_at(item, "description_override").isEmpty()) return false;
        item["description_override"] = to_std(description_template);
        return true;
    }
    return false;
}

QString _draft_description_template(const Record* main_item, const QString& selected_profile_id, const Record& cfg) {
    // The main item's own description wins. The chosen profile's comes next, but only when its
    // `description_enabled` is truthy; otherwise the result is empty.
    if (main_item && main_item->is_object()) {
        const QString own = trimmed_text_at(*main_item, "description_override");
        if (!own.isEmpty()) return own;
    }
    if (selected_profile_id.trimmed().isEmpty()) return {};
    const auto profile = logic::find_record_by_id(logic::read_profile_records(cfg), selected_profile_id);
    if (!profile || !is_truthy(profile->value("description_enabled", Record()))) return {};
    return trimmed_text_at(*profile, "description_html");
}

// ---- the report ----------------------------------------------------------------------

QString replace_bucket_question(int count) {
    return QStringLiteral("The bucket holds %1 item(s). They are replaced by the items you load and cannot be "
                          "brought back.\n\nReplace the bucket?")
        .arg(count);
}

QString unclosed_quote_question(const CsvNotes& notes) {
    return QStringLiteral("This CSV file has a quote that is never closed, at line %1: everything after it would be "
                          "read as one field.\n\n%2 row(s) were read before that line.\n\nLoad those rows and leave "
                          "the rest of the file out?")
        .arg(QString::number(notes.unclosed_quote_line), QString::number(notes.rows_before_unclosed_quote));
}

QString unclosed_quote_nothing_read(const CsvNotes& notes) {
    return QStringLiteral("This CSV file has a quote that is never closed, at line %1, and no row with a title was "
                          "read before it.\n\nClose the quote in the file and import it again.")
        .arg(notes.unclosed_quote_line);
}

namespace {

// Gives any other separator as the character itself in quotes, so the sentence around it still
// reads.
QString separator_words(char16_t sep) {
    return sep == u',' ? QStringLiteral("commas")
           : sep == u';' ? QStringLiteral("semicolons")
           : sep == u'\t' ? QStringLiteral("tabs")
                          : u'"' + QString(QChar(sep)) + u'"';
}

// The rows left out for their shape, the first few named by their line.
QString misfits_text(const CsvNotes& notes) {
    QString text = QStringLiteral("Left out %1 row(s) whose fields do not fit the %2 column(s) of the first line, "
                                  "read with %3 between them:")
                       .arg(QString::number(notes.misfits), QString::number(notes.header_columns_named),
                            separator_words(notes.separator));
    for (const CsvMisfit& m : notes.first_misfits) {
        QString why;
        switch (m.why) {
            case CsvMisfit::Why::MoreFields:
                why = QStringLiteral("%1 fields").arg(m.fields);
                break;
            case CsvMisfit::Why::OtherSeparator:
                why = QStringLiteral("written with %1 between its fields").arg(separator_words(m.separator));
                break;
            case CsvMisfit::Why::NotText:
                why = QStringLiteral("holds NUL characters, which no text has");
                break;
        }
        // All three texts go in with one call to arg. The start of the row comes from the file and
        // may itself hold "%3"; in a chain of calls, a later one would fill that in.
        text += QStringLiteral("\n  - line %1 (\"%2\"): %3").arg(QString::number(m.line), shown_text(m.start, 40), why);
    }
    // The list names only the first rows while the count covers all: 12 misfits with 5 named adds
    // "(+7 more)".
    if (notes.misfits > static_cast<int>(notes.first_misfits.size()))
        text += QStringLiteral("\n  (+%1 more)").arg(notes.misfits - static_cast<int>(notes.first_misfits.size()));
    return text;
}

}  // namespace

// Gives the first reason that applies, so the order matters: an empty file, then rows of the wrong
// shape, then missing titles. The separator of the first line is looked at only when there is no
// title column.
QString no_usable_rows_text(const CsvNotes& notes) {
    QString text = QStringLiteral("No usable rows found in this CSV file.");
    if (notes.no_header) return text + QStringLiteral("\n\nThe file is empty.");
    if (notes.misfits) return text + QStringLiteral("\n\n") + misfits_text(notes);
    if (notes.no_titled_row) return text + QStringLiteral("\n\nNo row has a title in its \"Title\" column.");
    if (!notes.no_title_column) return text;
    switch (notes.header_separator) {
        // No separator was found, so the whole first line is the first column. value(0) gives an
        // empty text if there is none, where an index would be out of range.
        case 0: {
            return text + QStringLiteral("\n\nIts first line names no \"Title\" column and has no comma, semicolon or "
                                         "tab between columns: \"%1\".")
                              .arg(shown_text(notes.header_columns.value(0)));
        }
        case u'|':
            return text + QStringLiteral("\n\nIts first line puts \"|\" between the columns; columns are read when "
                                         "commas, semicolons or tabs separate them.");
        default: {
            const QString between = separator_words(notes.header_separator);
            QStringList names;
            for (const QString& name : notes.header_columns) {
                // Names at most eight columns: a file with ten shows eight and then "...", which
                // keeps the message short.
                if (names.size() == 8) {
                    names << QStringLiteral("...");
                    break;
                }
                names << u'"' + shown_text(QStringView(name).trimmed()) + u'"';
            }
            return text + QStringLiteral("\n\nIts first line names no \"Title\" column. Read with %1 between the "
                                         "columns, it names %2.")
                              .arg(between, names.join(QStringLiteral(", ")));
        }
    }
}

// Mentions only counts that are not zero. `csv` is null when there are no CSV notes to report, and
// the text then ends after the item fixes.
QString draft_load_report(int loaded, const ItemFixes& fixes, const CsvNotes* csv, bool varistack_mode) {
    QString text = QStringLiteral("Loaded %1 item(s).").arg(loaded);
    if (fixes.not_records) text += QStringLiteral("\nSkipped %1 entry(ies) that are not items.").arg(fixes.not_records);
    if (fixes.keys_given) text += QStringLiteral("\nGave %1 item(s) without a key a key of their own.").arg(fixes.keys_given);
    if (fixes.keys_made_unique)
        text += QStringLiteral("\n%1 item(s) had a key (SKU) already used by another item and got \"-2\", \"-3\", … added.")
                    .arg(fixes.keys_made_unique);
    if (fixes.pictures_dropped)
        text += QStringLiteral("\nDropped %1 local picture path(s) that are not picture files.").arg(fixes.pictures_dropped);
    if (fixes.addresses_dropped)
        text += QStringLiteral("\nDropped %1 picture address(es) that are not http or https.").arg(fixes.addresses_dropped);
    if (fixes.pictures_missing)
        text += QStringLiteral("\n%1 local photo(s) are missing (not found on this computer right now). They stay with "
                               "their items; publishing leaves them out until they can be found again.")
                    .arg(fixes.pictures_missing);
    if (!csv) return text;
    if (csv->unclosed_quote_line)
        text += QStringLiteral("\nThe file was read up to line %1, where a quote is never closed; the rest was left "
                               "out.")
                    .arg(csv->unclosed_quote_line);
    if (csv->misfits) text += u'\n' + misfits_text(*csv);
    // The example price is read again here to show which number came out of it. Format 'g' with 12
    // digits drops trailing zeros, so 1.50 is shown as 1.5.
    if (csv->ambiguous_prices)
        text += QStringLiteral("\n%1 price(s) could be read two ways, such as \"%2\", read as %3: in an export a lone "
                               "\".\" is the decimal point and a lone \",\" a thousands mark. Check these prices "
                               "before publishing.")
                    .arg(QString::number(csv->ambiguous_prices), shown_text(csv->ambiguous_price_example),
                         QString::number(read_written_price(csv->ambiguous_price_example).value_or(0), 'g', 12));
    if (csv->unreadable_prices)
        text += QStringLiteral("\n%1 price(s) could not be read, such as \"%2\": those items were loaded without "
                               "that price. Set them before publishing.")
                    .arg(QString::number(csv->unreadable_prices), shown_text(csv->unreadable_price_example));
    // These cells are held to kMaxAnswerDepth, not to the kMaxFileDepth of a draft, so the
    // sentence has to name that limit.
    if (csv->specifics_too_deep)
        text += QStringLiteral("\nLeft out %1 \"Specifics JSON\" cell(s) %2: the item specifics in them were not "
                               "read.")
                    .arg(QString::number(csv->specifics_too_deep), QString::fromStdString(nesting_refusal(kMaxAnswerDepth)));
    // In this mode `loaded` is the size of the cluster that was taken. The return comes before the
    // list of clusters, whose closing words say that all rows were imported, which does not hold
    // here.
    if (varistack_mode) {
        if (csv->left_out > 0) {
            text += QStringLiteral("\n\nThis MultiListing was built from a variation cluster of %1 rows.\n"
                                   "%2 other row(s) in the CSV were not part of this cluster and have been skipped.\n\n"
                                   "To import the rest as separate items, open Single Items mode and import the same CSV again.")
                        .arg(loaded)
                        .arg(csv->left_out);
        }
        return text;
    }
    if (csv->clusters.empty()) return text;
    QStringList lines;
    // Lists at most three clusters and sums up the others: with five, the line after them reads
    // "(+2 more)".
    for (std::size_t i = 0; i < csv->clusters.size() && i < 3; ++i) {
        const CsvCluster& c = csv->clusters[i];
        const QString title = c.title.isEmpty() ? QStringLiteral("?") : shown_text(c.title);
        lines << QStringLiteral("  - %1 (%2 variations)").arg(title, QString::number(c.size));
    }
    text += QStringLiteral("\n\nDetected variation cluster(s) in this CSV:\n") + lines.join(u'\n');
    if (csv->clusters.size() > 3) text += QStringLiteral("\n  (+%1 more)").arg(csv->clusters.size() - 3);
    text += QStringLiteral("\n\nAll rows have been imported as separate items so nothing is lost. To import a cluster "
                           "as one MultiListing, open Varistack mode and import the same CSV — the largest cluster "
                           "will be loaded as a multi-variation draft.");
    return text;
}

}  // namespace qv::imports
