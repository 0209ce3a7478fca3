/*
 * Takes draft rows into a list and out of it, moves photos between them, and puts downloaded
 * pictures on the items they were fetched for. Adding first settles photos that another item
 * holds, then either merges into the item of the same key or prepares the row and appends it.
 * These calls change fields owned elsewhere, reached through references, and push undo entries in
 * the order of the changes when given a batch. Draft items pass the same photo checks on a scratch
 * bucket. Online pictures go from address list to normalised addresses to local files, passed
 * along as plain values and records.
 */
#include "manager/bucket.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <thread>

#include "base/price.h"
#include "manager/item_texts.h"
#include "manager/preview_model.h"
#include "server/http_pool.h"
#include "server/server_client.h"
#include "titlecodes/local_names.h"

namespace qv::manager {

using logic::_norm_ws;

namespace {

// A null pointer or anything but an array reads as an empty list, so the result of find() can be
// passed in unchecked.
QStringList text_list(const Record* v) {
    QStringList out;
    if (!v || !v->is_array()) return out;
    for (const Record& e : *v) out << to_text(e);
    return out;
}

Record to_record_list(const QStringList& list) {
    Record out = Record::array();
    for (const QString& s : list) out.push_back(to_std(s));
    return out;
}

}  // namespace

QString cut_title_tokens(const QString& title, const QStringList& tokens) {
    QString out = title;
    for (const QString& token : tokens) {
        const QString t = token.trimmed();
        // A blank token would leave a pattern that matches beside punctuation and eats the blanks
        // there: "a - b" would become "a -b".
        if (t.isEmpty()) continue;
        // A whole word: no letter, digit or underscore right before or after.
        const QRegularExpression word(
            QStringLiteral("(?<![\\w])") + QRegularExpression::escape(t) + QStringLiteral("(?![\\w])\\s*"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        // With the token "ab12", "Vase AB12 blue" becomes "Vase blue" and "Vase AB123" stays.
        // Look-arounds are used because a plain word boundary would miss a token that starts or
        // ends with a symbol, such as "(X)". The Unicode option makes letters like "ü" count as
        // part of a word, so "gr" is not cut out of "grün".
        out.remove(word);
    }
    return _norm_ws(out);
}

// The fields are references, so their owner must outlive the bucket.
Bucket::Bucket(BucketFields fields, bool variation_mode, bool single_mode)
    : f(fields), m_variation(variation_mode), m_single(single_mode) {}

// Null when no main key is set, and also when the key has no item in the list; callers must check.
ItemView Bucket::main_item() const { return f.main_key.isEmpty() ? nullptr : f.items.find(f.main_key); }

BucketHeader Bucket::header() const { return {f.main_key, f.draft_title.get(), f.parent_only.get()}; }

// Photos are compared by picture_path_key, but each is returned trimmed in the spelling it came
// in, so a caller can look it up in its own list. Two entries with the same key give one result,
// under the first spelling.
std::vector<std::pair<QString, ItemView>> Bucket::photos_held_elsewhere(const QStringList& photos,
                                                                        const ItemView& except) const {
    std::vector<std::pair<QString, ItemView>> out;
    QSet<QString> seen;
    for (const QString& p : photos) {
        const QString k = picture_path_key(p.trimmed());
        if (p.trimmed().isEmpty() || seen.contains(k)) continue;
        seen.insert(k);
        if (const ItemView item = f.items.photo_holder(k, except.get())) out.emplace_back(p.trimmed(), item);
    }
    return out;
}

// The key is worked out as add() does it, with item_id standing in for a blank key. A row without
// either has no item of its own, so every holder counts as elsewhere.
std::vector<std::pair<QString, ItemView>> Bucket::photos_held_elsewhere(const Record& row) const {
    QString key = trimmed_text_at(row, "key");
    if (key.isEmpty()) key = trimmed_text_at(row, "item_id");
    return photos_held_elsewhere(item_photos(row), key.isEmpty() ? nullptr : f.items.find(key));
}

// Works in two passes: the holders are collected first and rewritten afterwards, so the lookups
// are not disturbed by the changes. Passing a null `except` exempts no item.
void Bucket::take_photos_from_others(const QStringList& photos, const ItemView& except, UndoBatch* undo,
                                     const BucketWrite& key) {
    QSet<QString> gone;
    for (const QString& p : photos)
        if (!p.trimmed().isEmpty()) gone.insert(picture_path_key(p.trimmed()));
    if (gone.isEmpty()) return;
    // The holders, each once, in bucket order.
    ItemViews holders;
    // An item that holds several of the photos is met once per photo; remembering it by identity
    // gives it one rewrite and one undo entry.
    QSet<const Record*> met;
    for (const QString& k : gone)
        for (const ItemView& h : f.items.photo_holders(k, except.get()))
            if (!met.contains(h.get())) {
                met.insert(h.get());
                holders.push_back(h);
            }
    // The photo set has no defined order, so the holders are sorted by their place in the list;
    // the undo entries then come out the same on each run. A single holder needs no sorting.
    if (holders.size() > 1) {
        QHash<const Record*, int> place;
        for (const auto& [at, item] : f.items.places_of(met)) place.insert(item.get(), at);
        std::sort(holders.begin(), holders.end(),
                  [&](const ItemView& a, const ItemView& b) { return place.value(a.get()) < place.value(b.get()); });
    }
    const auto holds = [&](const QString& p) { return gone.contains(picture_path_key(p)); };
    for (const ItemView& view : holders) {
        const DraftItem holder = f.items.writable(view, key);
        if (!holder) continue;
        QStringList kept = item_photos(*holder);
        // Nothing was removed, so the item gets neither a write nor an undo entry.
        if (kept.removeIf(holds) == 0) continue;
        // The new photo list is worked out beforehand and the change is one function, so the
        // recorded and the unrecorded path do the same thing.
        const auto take = [&](Record& r) { r["images"] = to_record_list(kept); };
        if (undo) undo->push_back(record_item_change(holder, draft_key(*holder), QStringLiteral("images"), take));
        else take(*holder);
        // Must follow the write to images, since later clash checks ask the list who holds a
        // photo.
        f.items.photos_changed(holder);
    }
}

int Bucket::add_photos(const ItemView& view, const QStringList& paths, bool move_photos, UndoBatch* undo,
                       const BucketWrite& key) {
    // A view that the list does not give out for writing ends the call with 0 added, before any
    // other item loses a photo.
    const DraftItem item = f.items.writable(view, key);
    if (!item) return 0;
    QStringList wanted;
    // Paths are made absolute before the clash check. The check returns them in the same spelling,
    // and the removal below relies on that when it compares plain strings.
    for (const QString& p : paths)
        if (!p.trimmed().isEmpty()) wanted << QFileInfo(p.trimmed()).absoluteFilePath();
    QStringList clashing;
    for (const auto& [photo, holder] : photos_held_elsewhere(wanted, item)) clashing << photo;
    // The other items give up their photos before this one gets them, so a photo is not held twice
    // in between. Without moving, only the clashing paths drop out and the rest are still
    // appended.
    if (move_photos) take_photos_from_others(clashing, item, undo, key);
    else wanted.removeIf([&](const QString& p) { return clashing.contains(p); });
    int added = 0;
    // The count is set when the change runs and is read only after that.
    const auto append = [&](Record& r) { added = add_item_photos(r, wanted); };
    if (undo) undo->push_back(record_item_change(item, draft_key(*item), QStringLiteral("images"), append));
    else append(*item);
    f.items.photos_changed(item);
    return added;
}

// Default hooks mean that clashing photos move to the new row, no title codes are cut and no
// profile is applied; nothing is recorded for undo.
Bucket::AddResult Bucket::add(const DraftItem& row, const BucketWrite& key) { return add(row, AddHooks(), nullptr, key); }

// The row itself is written to only after the left-out and known-key cases have returned, so a
// refused row goes back to the caller as it came. A null row, one that is no object, or one
// without key and item_id gives Nothing.
Bucket::AddResult Bucket::add(const DraftItem& row, const AddHooks& hooks, UndoBatch* undo, const BucketWrite& write) {
    AddResult result;
    if (!row || !row->is_object()) return result;
    Record& r = *row;
    QString key = trimmed_text_at(r, "key");
    if (key.isEmpty()) key = trimmed_text_at(r, "item_id");
    if (key.isEmpty()) return result;
    const bool local = trimmed_text_at(r, "source").toLower() == u"local";
    const DraftItem known = f.items.writable(f.items.find(key), write);

    // A photo goes out in one listing only.
    if (!known || local) {
        // A local row is checked even when its key is known, because its photos would be merged
        // in. An online row of a known key changes nothing and needs no check. Photos the known
        // item already holds do not clash.
        QStringList clashing;
        for (const auto& [photo, holder] : photos_held_elsewhere(item_photos(r), known)) clashing << photo;
        if (!clashing.isEmpty()) {
            // One clashing photo is enough to keep the whole row out, together with its other
            // photos.
            if (!hooks.move_photos) {
                result.item = known;
                result.outcome = Added::LeftOut;
                return result;
            }
            // Happens before the row is merged or appended, so its undo entries precede those of
            // the row in the batch.
            take_photos_from_others(clashing, known, undo, write);
        }
    }

    // A key already there: a local group brings only its new photos.
    if (known) {
        result.item = known;
        result.outcome = Added::Known;
        if (!local) return result;
        QStringList merged = item_photos(*known);
        const QStringList before = merged;
        // New photos go behind the old ones and repeats are dropped: an item with a, b and a row
        // with b, c end as a, b, c. The set also catches a photo that the row lists twice.
        QSet<QString> held;
        for (const QString& p : merged) held.insert(picture_path_key(p));
        for (const QString& p : item_photos(r))
            if (!held.contains(picture_path_key(p))) {
                held.insert(picture_path_key(p));
                merged << p;
            }
        // When the row brought nothing new, the outcome stays Known and no undo entry is made.
        if (merged != before) {
            const auto merge = [&](Record& k) { k["images"] = to_record_list(merged); };
            if (undo) undo->push_back(record_item_change(known, key, QStringLiteral("images"), merge));
            else merge(*known);
            f.items.photos_changed(known);
            result.outcome = Added::PicturesMerged;
        }
        return result;
    }
    // Read before the main key, draft title and parent-only flag can change below, so that undoing
    // the first row of a variation listing can bring back the header without a main item.
    const BucketHeader header_before = header();

    QString title = first_text(r, {"clean_title"});
    if (title.isEmpty()) title = key;
    title = _norm_ws(title);
    r["key"] = to_std(key);
    r["clean_title"] = to_std(title);

    // Multi-variations: the title codes of a photo group are variation values,
    // not words of the title.
    if (m_variation && trimmed_text_at(r, "source").toLower() == u"local" && hooks.tokens) {
        // For "Vase RED" with the token "red", clean_title becomes "Vase". A title made up of
        // tokens alone would be cut to nothing and is kept whole; a throwing hook also leaves the
        // title uncut.
        try {
            const QString cut = cut_title_tokens(title, hooks.tokens(r));
            if (!cut.isEmpty()) {
                // a1 follows the cut only while it still equals the uncut title; a different a1 is
                // kept.
                if (_norm_ws(text_at(r, "a1")) == title) r["a1"] = to_std(cut);
                r["clean_title"] = to_std(cut);
            }
        } catch (...) {
        }
    }

    if (!m_variation && hooks.apply_profile) {
        try {
            hooks.apply_profile(row);
        } catch (const std::exception& e) {
            // The hook may have thrown halfway through, so whatever it had put into specifics is
            // dropped, and a clean_title it blanked is restored. The row is still added.
            r["specifics"] = Record::object();
            if (trimmed_text_at(r, "clean_title").isEmpty()) r["clean_title"] = to_std(title);
            result.profile_error = QString::fromUtf8(e.what());
            // An exception without text still needs a message, because a non-empty profile_error
            // is how the caller learns of the failure.
            if (result.profile_error.isEmpty()) result.profile_error = QStringLiteral("unknown failure");
        } catch (...) {
            r["specifics"] = Record::object();
            if (trimmed_text_at(r, "clean_title").isEmpty()) r["clean_title"] = to_std(title);
            result.profile_error = QStringLiteral("unknown failure");
        }
    }

    // Read after the profile hook, so values it set are the ones normalised here.
    const QString a1 = _norm_ws(text_at(r, "a1"));
    r["a1"] = to_std(a1.isEmpty() ? title : a1);
    r["a2"] = to_std(_norm_ws(text_at(r, "a2")));

    // The first row of a variation listing becomes the main item. Its title becomes the draft
    // title unless the seller has set one, and its price and quantity decide the parent-only flag.
    if (m_variation && f.main_key.isEmpty()) {
        f.main_key = key;
        if (!f.title_user_set) f.draft_title.set(_norm_ws(text_at(r, "clean_title")));
        auto_set_parent_only_for(r);
    }

    f.items.append(row, write);
    if (undo) {
        UndoEntry e;
        e.kind = UndoEntry::Kind::Rows;
        e.row_id = key;
        e.column = QStringLiteral("rows");
        // The row was appended just above, so its place is the last index: with three items before
        // it, size is 4 and the place 3. Making this entry before the append would record the
        // wrong place.
        e.rows.emplace_back(static_cast<int>(f.items.size()) - 1, row);
        e.present_after = true;
        e.header_before = header_before;
        e.header_after = header();
        undo->push_back(std::move(e));
    }
    result.item = row;
    result.outcome = Added::New;
    // The list of full pictures is requested by item_id, so a row without one is not marked for
    // fetching.
    result.fetch_pictures = text_at(r, "source") == u"ebay" && !trimmed_text_at(r, "item_id").isEmpty();
    return result;
}

int Bucket::remove(const QSet<const Record*>& which, UndoBatch* undo, const BucketWrite& key) {
    if (which.isEmpty()) return 0;
    // Looked up before the removal, because afterwards the main key may no longer lead to the
    // item.
    const ItemView main_before = main_item();
    UndoEntry e;
    if (undo) {
        e.kind = UndoEntry::Kind::Rows;
        e.column = QStringLiteral("rows");
        // The places must be read while the items are still in the list; they are what puts the
        // rows back in position.
        e.rows = f.items.places_of(which);
        e.present_after = false;
        e.header_before = header();
    }
    const int removed = f.items.remove(which, key);
    // The main role moves on when the main item was removed or the key led to no item. With A as
    // main before B and C, removing A makes B the main item, while removing C leaves A and the
    // draft title alone.
    if (m_variation && (f.main_key.isEmpty() || !main_before || which.contains(main_before.get()) ||
                        !f.items.find(f.main_key))) {
        const ItemView next = f.items.empty() ? nullptr : f.items.front();
        // An emptied bucket ends with a blank main key, so the next row added in variation mode
        // becomes the main item.
        f.main_key = next ? draft_key(*next) : QString();
        if (next && !f.title_user_set) f.draft_title.set(_norm_ws(text_at(*next, "clean_title")));
    }
    // Items that were not in the list leave nothing to undo, so the prepared entry is dropped when
    // the count is 0.
    if (undo && removed > 0) {
        e.header_after = header();
        undo->push_back(std::move(e));
    }
    return removed;
}

// A null item changes nothing. The parent-only flag is worked out anew in variation mode only.
void Bucket::set_main(const ItemView& item, const BucketWrite&) {
    if (!item) return;
    f.main_key = draft_key(*item);
    if (!f.title_user_set) f.draft_title.set(_norm_ws(text_at(*item, "clean_title")));
    auto_set_parent_only_for(*item);
}

// Only the list and the main key change here; the draft title and the parent-only flag keep their
// values. The key is not checked against the new list, so main_item() gives null if no item has
// it.
DraftList Bucket::replace(DraftList items, const QString& main_key, const BucketWrite& key) {
    DraftList was = f.items.exchange(std::move(items), key);
    f.main_key = main_key.trimmed();
    return was;
}

// A missing or blank value counts as 0. No price with quantity 1 sets the flag, price 12.50 with
// quantity 1 clears it, and so does price 0 with quantity 2. A price that cannot be read returns
// before the flag is touched.
void Bucket::auto_set_parent_only_for(const Record& item) {
    if (!m_variation) return;
    double price = 0;
    if (const Record* p = find(item, "price"); p && !is_blank(*p)) {
        const std::optional<double> read = read_price(*p);
        if (!read) return;
        price = *read;
    }
    double qty = 0;
    if (const Record* q = find(item, "qty"); q && !is_blank(*q)) {
        const std::optional<double> read = to_number(*q);
        if (!read) return;
        qty = *read;
    }
    f.parent_only.set(price == 0.0 && (qty == 0.0 || qty == 1.0));
}

// A caller can mark the row as main itself through row_tagged_main; otherwise its id must equal a
// non-blank main key, so a blank id never matches an unset key.
bool Bucket::is_main_qty_price_locked(const QString& row_id, const QString& column, bool row_tagged_main) const {
    if (!m_variation || !f.parent_only.get()) return false;
    if (column != u"qty" && column != u"price") return false;
    return row_tagged_main || (!f.main_key.isEmpty() && row_id == f.main_key);
}

namespace {

// "\"a.jpg\" is in \"Vase\"" for the first six, then how many more.
QString clash_lines(const std::vector<std::pair<QString, ItemView>>& clashes) {
    QStringList lines;
    // Eight clashes give six lines and then "…and 2 more".
    for (size_t i = 0; i < clashes.size() && i < 6; ++i) {
        const auto& [photo, holder] = clashes[i];
        QString name = holder ? first_text(*holder, {"clean_title", "key"}) : QString();
        // Both texts go in with one arg call, so a file name containing "%2" is not taken for a
        // place marker.
        lines << QStringLiteral("\"%1\" is in \"%2\"").arg(QFileInfo(photo).fileName(), _preview_trim_text(name, 40));
    }
    if (clashes.size() > 6) lines << QStringLiteral("…and %1 more").arg(clashes.size() - 6);
    return lines.join(u'\n');
}

}  // namespace

QString photo_clash_question(const std::vector<std::pair<QString, ItemView>>& clashes, bool rows) {
    const QString ask = rows ? QStringLiteral("Move these photos to the rows you are adding, or leave those rows out?")
                             : QStringLiteral("Move these photos to this item, or leave them out?");
    // The clash lines hold file names and titles, so they and the question are filled in together
    // for the same reason.
    return QStringLiteral("Photos already in the bucket:\n%1\n\nA photo goes out in one listing only. %2")
        .arg(clash_lines(clashes), ask);
}

QString draft_photo_clash_question(const std::vector<std::pair<QString, ItemView>>& clashes) {
    return QStringLiteral("Photos in more than one item of this draft:\n%1\n\nA photo goes out in one listing only. "
                          "Move these photos to the later rows, or leave those rows out?")
        .arg(clash_lines(clashes));
}

// Items are checked in order against the earlier ones and lose no photos here. With 1 holding a,
// and 2 and 3 both holding a and b, the result is a with item 1 and b with item 2; the repeats in
// item 3 are already named.
std::vector<std::pair<QString, ItemView>> draft_photo_clashes(const DraftItems& items, DraftList* taken_out) {
    std::vector<std::pair<QString, ItemView>> out;
    OwnBucketFields taken;
    const Bucket bucket(taken.fields(), false, false);
    QSet<QString> named;
    for (const DraftItem& item : items) {
        if (!item) continue;
        for (auto& clash : bucket.photos_held_elsewhere(item_photos(*item))) {
            const QString key = picture_path_key(clash.first);
            if (named.contains(key)) continue;
            named.insert(key);
            out.push_back(std::move(clash));
        }
        // Appended after its check, since the check exempts no item and would otherwise find the
        // item as the holder of its own photos.
        taken.items.append(item, BucketWrite{});
    }
    // A list of the draft's own items, not the bucket yet.
    if (taken_out) taken_out->exchange(std::move(taken.items), BucketWrite{});
    return out;
}

// Take 1 with a, 2 with a and b, 3 with b. When moving, 2 takes a and 3 takes b, and all three
// stay, item 1 without photos. When not moving, 2 stays out, and 3 is kept because b is then held
// by none of the items taken in.
DraftList settle_draft_photo_clashes(const ItemViews& items, bool move_photos) {
    OwnBucketFields taken;
    Bucket bucket(taken.fields(), false, false);
    for (const ItemView& item : items) {
        if (!item) continue;
        QStringList clashing;
        for (const auto& [photo, holder] : bucket.photos_held_elsewhere(item_photos(*item))) clashing << photo;
        if (!clashing.isEmpty()) {
            if (!move_photos) continue;
            bucket.take_photos_from_others(clashing, item, nullptr, BucketWrite{});
        }
        taken.items.append(item, BucketWrite{});
    }
    // A member of a local object is not moved on return by itself; without std::move the list
    // would be copied.
    return std::move(taken.items);
}

// ---- full-size pictures of online listings -----------------------------------------------

bool sends_picture_request(const Record& item) { return trimmed_text_at(item, "source").toLower() != u"import"; }

std::optional<QStringList> fetch_picture_list(api::HttpPool& http, const std::string& base, const QString& item_id,
                                              const QString& site, double timeout_s) {
    // The try also covers reading the answer as JSON, so a bad body and a failed request both end
    // as nothing.
    try {
        const api::HttpResponse r =
            api::window_get(http, base, "/web/listing_images", {{"item_id", to_std(item_id)}, {"site", to_std(site)}},
                            timeout_s);
        if (r.status >= 400) return std::nullopt;
        const Record json = r.json();
        const Record* images = json.is_object() ? find(json, "images") : nullptr;
        if (!images || !images->is_array()) return std::nullopt;
        // An empty array gives an empty list, not nothing; entries that are no strings are
        // skipped.
        QStringList out;
        for (const Record& u : *images)
            if (u.is_string()) out << to_text(u);
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void take_picture_list(Record& item, const std::optional<QStringList>& list) {
    // An empty list is treated like a failed request, so the item can still fall back on its
    // thumbnail.
    if (list && !list->isEmpty()) {
        item["images_url"] = to_record_list(*list);
        return;
    }
    const QString thumb = trimmed_text_at(item, "thumb_url");
    if (!thumb.isEmpty()) item["images_url"] = Record::array({to_std(thumb)});
}

QStringList normalize_remote_pictures(Record& item, const std::function<QString(const QString&)>& normalize) {
    QStringList out;
    for (const QString& u : text_list(find(item, "images_url"))) {
        if (u.trimmed().isEmpty()) continue;
        out << (normalize ? normalize(u.trimmed()) : u.trimmed());
    }
    // An item without images_url does not gain one. One with only blank addresses, or with
    // something other than an array, ends up with an empty list.
    if (find(item, "images_url") || !out.isEmpty()) item["images_url"] = to_record_list(out);
    return out;
}

// Runs on the calling thread and sleeps there between tries: at 600 ms an address that keeps
// failing costs 1.2 seconds in pauses. For a list of 30, total is 30 though only the first 24 are
// tried.
PictureDownloads download_remote_pictures(const QStringList& urls, const PictureDownloader& download, int pause_ms,
                                          const std::atomic<bool>* stop) {
    PictureDownloads got;
    got.total = static_cast<int>(urls.size());
    const auto stopped = [stop] { return stop && stop->load(); };
    for (const QString& url : urls.mid(0, 24)) {
        if (stopped()) break;
        QString file;
        // An empty result and a thrown std::exception both count as a failed try. The stop flag is
        // asked before each try, so no further download begins once it is set.
        for (int attempt = 0; attempt < 3 && file.isEmpty() && !stopped(); ++attempt) {
            if (attempt > 0 && pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            try {
                file = download ? download(url) : QString();
            } catch (const std::exception&) {
                file.clear();
            }
        }
        // An address cut short by the stop flag also lands here; those after it appear in no list.
        if (file.isEmpty()) {
            got.failed << url;
        } else {
            // files and fetched grow together, because the files are later matched to their
            // addresses by index.
            got.files << file;
            got.fetched << url;
        }
    }
    return got;
}

bool take_downloaded_pictures(Record& item, const PictureDownloads& got, const QString& cache_root) {
    std::vector<FetchedPicture> fetched;
    for (qsizetype i = 0; i < got.files.size() && i < got.fetched.size(); ++i)
        fetched.push_back({got.fetched[i], got.fetched[i], got.files[i]});
    return take_fetched_pictures(item, fetched, cache_root);
}

// The change is a function of the record it is given, because merge_pictures may run it on several
// kept states of the item; it must not rely on one particular state.
DraftItem land_picture_list(const DraftItem& item, const std::optional<QStringList>& list, const UndoStacks& history) {
    merge_pictures(item, history, [&](Record& r) { take_picture_list(r, list); });
    return item;
}

DraftItem land_downloaded_pictures(const DraftItem& item, const PictureDownloads& got, const QString& cache_root,
                                   const UndoStacks& history) {
    merge_pictures(item, history, [&](Record& r) { take_downloaded_pictures(r, got, cache_root); });
    return item;
}

QString picture_failure_log_line(const Record& item, const PictureDownloads& got) {
    QString id = trimmed_text_at(item, "item_id");
    if (id.isEmpty()) id = trimmed_text_at(item, "key");
    if (id.isEmpty()) id = QStringLiteral("?");
    // The counts are turned into text so that all four values go in at once; addresses often
    // contain sequences such as "%20", which must not be read as place markers.
    return QStringLiteral("item %1: %2/%3 image(s) failed to download after retry: %4")
        .arg(id, QString::number(got.failed.size()), QString::number(got.total), got.failed.join(QStringLiteral(", ")));
}

QString picture_failure_feedback(const Record& item, const PictureDownloads& got) {
    QString title = first_text(item, {"clean_title", "key"});
    if (title.isEmpty()) title = QStringLiteral("this item");
    // The title goes in last, so a "%1" or "%2" inside it is left as it stands.
    return QStringLiteral("Warning: %1/%2 image(s) failed to download for \"%3\" -- fewer images than expected may be "
                          "published.")
        .arg(got.failed.size())
        .arg(got.total)
        .arg(_preview_trim_text(title, 40));
}

}  // namespace qv::manager
