/*
 * Reads loosely shaped listing records into table texts and draft rows, and filters, sorts and
 * pages a whole list of them in memory. The free functions are stateless field readers;
 * ListingIndex uses them to make one entry per record and caches an order of positions per column
 * and direction. A list is assigned first, then each view walks a cached order, drops what the
 * filter rejects and cuts out one page. Entries and orders refer to records by position, so they
 * must change together with the list. The index has no lock and a view may add an order, so
 * concurrent calls need outside locking.
 */
#include "manager/online_rows.h"

#include <QUrl>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/site_code.h"
#include "base/price.h"
#include "titlecodes/local_names.h"

namespace qv::manager {

using logic::_norm_ws;

// ListingIndex::extend makes text keys for the names listed here other than "price". A column
// missing from this list gets no keys and leaves the records in list order.
const QStringList kOnlineColumns = {QStringLiteral("title"),  QStringLiteral("site"),  QStringLiteral("var"),
                                    QStringLiteral("status"), QStringLiteral("format"), QStringLiteral("price"),
                                    QStringLiteral("end_time")};

// A choice of " all " counts as no choice, since it is trimmed and compared without case, and the
// window's site is used; "DE" would win over that site.
QString online_fallback_site(const QString& source_choice, const QString& window_site) {
    const QString source = source_choice.trimmed();
    const bool all = source.isEmpty() || source.compare(QLatin1String("All"), Qt::CaseInsensitive) == 0;
    return site_or_nl(all ? window_site : source);
}

QString listing_item_id(const Record& listing) { return first_text(listing, {"item_id", "ItemID", "id"}); }

// Ids are compared as exact text in is_not_checked, so both ways through here must agree for a
// record. The direct return takes only ids that trimming cannot change: "123" goes straight out,
// while " 123", an empty text or a non-string value takes the longer way, which also tries the
// other field names.
std::string listing_item_id_text(const Record& listing) {
    if (const Record* v = find(listing, "item_id"); v && v->is_string()) {
        // Printable ASCII with no blank at either end reads the same either way.
        const std::string& id = v->get_ref<const std::string&>();
        const auto plain = [](unsigned char c) { return c > 0x20 && c < 0x7f; };
        if (!id.empty() && plain(static_cast<unsigned char>(id.front())) && plain(static_cast<unsigned char>(id.back())) &&
            std::all_of(id.begin(), id.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; }))
            return id;
    }
    return listing_item_id(listing).toStdString();
}

QString listing_title(const Record& listing) { return _norm_ws(first_text(listing, {"title", "Title"})); }
QString listing_status(const Record& listing) { return _norm_ws(first_text(listing, {"status", "Status"})); }
QString listing_format(const Record& listing) { return _norm_ws(first_text(listing, {"format", "ListingType"})); }

QString listing_thumb_url(const Record& listing) {
    return _norm_ws(first_text(listing, {"thumb_url", "gallery_url", "GalleryURL"}));
}

namespace {

// The fallback is upper-cased as well, so "de" shows as "DE" whether it came from the record or
// from the caller.
QString row_site(const Record& listing, const QString& fallback_site) {
    QString site = _norm_ws(first_text(listing, {"site", "Site"}));
    if (site.isEmpty()) site = fallback_site;
    return _norm_ws(site).toUpper();
}

// A missing, blank or unreadable quantity counts as 1. A zero becomes 1 when the status is sold,
// unsold or ended, so such a listing still gives one item; with status "Active" it stays 0.
long long row_quantity(const Record& listing) {
    long long qty = 1;
    const Record* q = find(listing, "quantity");
    if (q && !is_blank(*q)) {
        const std::optional<double> v = to_number(*q);
        qty = v ? whole_part(*v).value_or(1) : 1;
    }
    if (qty == 0) {
        const QString status = listing_status(listing).toLower();
        if (status == QLatin1String("unsold") || status == QLatin1String("sold") || status == QLatin1String("ended"))
            qty = 1;
    }
    return qty;
}

}  // namespace

// Fields get a fixed type whatever the record holds: a price that cannot be read becomes 0.0, and
// item_specifics that is not an object becomes an empty one. The id fills both item_id and key,
// and the title both clean_title and a1.
Record online_row(const Record& listing, const QString& fallback_site) {
    const QString id = listing_item_id(listing);
    const QString title = listing_title(listing);
    Record row = Record::object();
    row["source"] = "ebay";
    row["item_id"] = id.toStdString();
    row["key"] = id.toStdString();
    row["clean_title"] = title.toStdString();
    row["qty"] = row_quantity(listing);
    row["price"] = read_price(text_at(listing, "price")).value_or(0.0);
    row["thumb_url"] = listing_thumb_url(listing).toStdString();
    row["images_url"] = Record::array();
    row["images"] = Record::array();
    row["a1"] = title.toStdString();
    row["a2"] = "";
    const Record* var = find(listing, "has_variations");
    row["has_variations"] = var && is_truthy(*var);
    row["site"] = row_site(listing, fallback_site).toStdString();
    const Record* specifics = find(listing, "item_specifics");
    row["item_specifics"] = specifics && specifics->is_object() ? *specifics : Record::object();
    row["sku"] = trimmed_text_at(listing, "sku").toStdString();
    return row;
}

// The price stays the record's own text here, while online_row and the sort use the amount read
// from it. The status is also the record's own, without the unchecked marking that shown_status
// adds.
OnlineCells online_cells(const Record& listing, const QString& fallback_site) {
    OnlineCells c;
    c.title = listing_title(listing);
    c.site = row_site(listing, fallback_site);
    const Record* var = find(listing, "has_variations");
    c.var = var && is_truthy(*var) ? QString::fromUtf8("✓") : QString::fromUtf8("–");
    c.status = listing_status(listing);
    c.format = listing_format(listing);
    c.price = _norm_ws(text_at(listing, "price"));
    c.end_time = _norm_ws(text_at(listing, "end_time"));
    return c;
}

// A choice other than the two exact texts lets the record through. ListingIndex::view makes the
// same test on its stored has_var flag, so a change to the choices has to be made in both.
bool passes_variations(const Record& listing, const QString& choice) {
    const Record* var = find(listing, "has_variations");
    const bool has = var && is_truthy(*var);
    if (choice == QLatin1String("Variations only")) return has;
    if (choice == QLatin1String("No variations")) return !has;
    return true;
}

// Rounds up: 101 entries at 50 a page give (101 + 49) / 50 = 3. No entries still give 1, which
// keeps the range view() clamps into valid.
int page_count(int entries, int per_page) {
    per_page = std::max(1, per_page);
    return std::max(1, (entries + per_page - 1) / per_page);
}

// Columns without a case of their own, such as "end_time", are read under the column's name and
// compared as text. The index does not use the status case: it takes status_of, so that unchecked
// listings sort by what they show.
QString sort_text(const Record& listing, const QString& col) {
    if (col == QLatin1String("var")) {
        const Record* var = find(listing, "has_variations");
        return var && is_truthy(*var) ? QStringLiteral("1") : QStringLiteral("0");
    }
    if (col == QLatin1String("title")) return listing_title(listing).toLower();
    if (col == QLatin1String("status")) return listing_status(listing).toLower();
    if (col == QLatin1String("format")) return listing_format(listing).toLower();
    if (col == QLatin1String("site")) return _norm_ws(first_text(listing, {"site", "Site"})).toLower();
    const std::string key = col.toStdString();
    return text_at(listing, key.c_str()).toLower();
}

double price_key(const Record& listing) { return read_price(text_at(listing, "price")).value_or(0.0); }

// Growth is judged by the first and last known records alone: with three known, positions 0 and 2
// must still match. The records between them are not compared, so a caller must not swap one there
// and expect it to be read again. A list of equal size can also count as grown, with nothing to
// add.
size_t ListingIndex::known_of(const Listings& now) const {
    const Listings& before = *m_items;
    const bool grew = !before.empty() && now.size() >= before.size() && now.front() == before.front() &&
                      now[before.size() - 1] == before.back();
    return grew ? before.size() : 0;
}

void ListingIndex::assign(ListingsPtr items) {
    if (!items) items = no_listings();
    // A list that only grew at its end (the next page of a sync) keeps the
    // entries made so far.
    const size_t old_size = known_of(*items);
    const bool grew = old_size > 0;
    // Cached orders hold positions in the old list and mean nothing for a different one, so they
    // go together with the entries.
    if (!grew) {
        m_entries.clear();
        m_orders.clear();
    }
    // The comparison in known_of needed the old list, so the swap comes after it; extend() below
    // needs the new one.
    m_items = std::move(items);
    m_entries.reserve(m_items->size());
    // Begins after the kept entries: with 100 known and 150 now, only positions 100 to 149 are
    // read.
    for (size_t i = m_entries.size(); i < m_items->size(); ++i) {
        const Record& r = *(*m_items)[i];
        Entry e;
        // The line break keeps a query from matching across the two texts: title "red" with SKU
        // "dog" is not found by "reddog".
        e.search = listing_title(r).toLower() + u'\n' + text_at(r, "sku").toLower();
        e.status = status_of(r);
        const Record* var = find(r, "has_variations");
        e.has_var = var && is_truthy(*var);
        m_entries.push_back(std::move(e));
    }
    // Every cached order has to take in the new records, or a view sorted by that column would
    // leave them out.
    if (grew && m_items->size() > old_size)
        for (auto& [key, o] : m_orders) extend(o, key.first, key.second, old_size);
}

// Appends the keys of the records from `from` on and merges their positions into the order; with
// `from` 0 and an empty Order it builds the whole order. Keys are looked up by list position, so
// one must be pushed for each record, in list order, before anything is compared.
void ListingIndex::extend(Order& o, const QString& col, bool desc, size_t from) const {
    const Listings& items = *m_items;
    const bool by_amount = col == QLatin1String("price");
    const bool by_text = !by_amount && kOnlineColumns.contains(col);
    std::vector<int> fresh;
    for (size_t i = from; i < items.size(); ++i) {
        fresh.push_back(static_cast<int>(i));
        if (by_amount) o.amount.push_back(price_key(*items[i]));
        else if (col == QLatin1String("status")) o.text.push_back(status_of(*items[i]));
        else if (by_text) o.text.push_back(sort_text(*items[i], col));
    }
    // Descending swaps the comparison instead of reversing the result, so equal keys keep list
    // order: prices 5, 9, 5 give positions 1, 0, 2. A column without keys compares as all equal.
    auto less = [&](int a, int b) {
        if (by_amount) return desc ? o.amount[a] > o.amount[b] : o.amount[a] < o.amount[b];
        if (by_text) return desc ? o.text[a] > o.text[b] : o.text[a] < o.text[b];
        return false;
    };
    // New records sorted among themselves, then merged: on equal keys the
    // earlier records come first, as a stable sort of the whole list gives.
    std::stable_sort(fresh.begin(), fresh.end(), less);
    std::vector<int> merged;
    merged.reserve(o.idx.size() + fresh.size());
    std::merge(o.idx.begin(), o.idx.end(), fresh.begin(), fresh.end(), std::back_inserter(merged), less);
    o.idx = std::move(merged);
}

bool ListingIndex::set_not_checked(NotCheckedPtr which) {
    if (!which) which = none_unchecked();
    // The same pointer, or two empty lists, changes no status, so the entries and orders can stay.
    if (which == m_not_checked || (which->empty() && m_not_checked->empty())) return false;
    m_not_checked = std::move(which);
    m_not_checked_ids.clear();
    for (const NotChecked& n : *m_not_checked) m_not_checked_ids.insert(n.id);
    // The id set must be refilled before this loop, because status_of looks ids up in it.
    for (size_t i = 0; i < m_entries.size(); ++i) m_entries[i].status = status_of(*(*m_items)[i]);
    // Only the status keys depend on the unchecked ids; both directions are dropped and made again
    // on next use, while other columns keep their orders.
    m_orders.erase(std::make_pair(QStringLiteral("status"), false));
    m_orders.erase(std::make_pair(QStringLiteral("status"), true));
    return true;
}

// The test for an empty set comes first so that no id text is built per listing when nothing is
// unchecked.
bool ListingIndex::is_not_checked(const Record& listing) const {
    return !m_not_checked_ids.empty() && m_not_checked_ids.count(listing_item_id_text(listing)) > 0;
}

QString ListingIndex::shown_status(const Record& listing) const {
    return is_not_checked(listing) ? QString::fromLatin1(kNotCheckedStatus) : listing_status(listing);
}

// The reference stays valid while orders of other columns are added, as std::map does not move its
// elements. It ends when assign() or set_not_checked() drops that order, and its contents change
// when the list grows.
const std::vector<int>& ListingIndex::order(const QString& col, bool desc) {
    const auto key = std::make_pair(col, desc);
    auto it = m_orders.find(key);
    if (it != m_orders.end()) return it->second.idx;
    // Sorting the whole list once per column and direction, then filtering
    // in that order, gives what filtering first and sorting stably gives.
    Order o;
    extend(o, col, desc, 0);
    return m_orders.emplace(key, std::move(o)).first->second.idx;
}

OnlinePage ListingIndex::view(const OnlineFilter& filter, const QString& sort_col, bool desc, int page,
                              int per_page) {
    per_page = std::max(1, per_page);
    const QString status = filter.status.trimmed().toLower();
    const bool any_status = status.isEmpty() || status == QLatin1String("all");
    const bool ended = status == QLatin1String("ended");
    const QString query = filter.query.trimmed().toLower();
    const bool only_var = filter.variations == QLatin1String("Variations only");
    const bool no_var = filter.variations == QLatin1String("No variations");

    // Collects every match and not just one page, because the totals and the clamping of the page
    // need the full count.
    std::vector<int> kept;
    kept.reserve(m_entries.size());
    for (int i : order(sort_col, desc)) {
        const Entry& e = m_entries[static_cast<size_t>(i)];
        if (!any_status) {
            // "Ended" stands for the two statuses sold and unsold; other choices must equal the
            // entry's lower-case status exactly.
            if (ended ? (e.status != QLatin1String("sold") && e.status != QLatin1String("unsold")) : e.status != status)
                continue;
        }
        if (!query.isEmpty() && !e.search.contains(query)) continue;
        if ((only_var && !e.has_var) || (no_var && e.has_var)) continue;
        kept.push_back(i);
    }
    OnlinePage out;
    out.total_entries = static_cast<int>(kept.size());
    out.total_pages = page_count(out.total_entries, per_page);
    // With 120 matches at 50 a page there are 3 pages: page 9 becomes 3, starts at 100 and holds
    // the last 20. Without matches the page is 1 and has no records.
    out.page = std::clamp(page, 1, out.total_pages);
    const size_t from = static_cast<size_t>(out.page - 1) * static_cast<size_t>(per_page);
    for (size_t k = from; k < kept.size() && k < from + static_cast<size_t>(per_page); ++k)
        out.records.push_back((*m_items)[static_cast<size_t>(kept[k])]);
    return out;
}

QString item_page_url(const QString& domain, const QString& item_id) {
    const QString id = item_id.trimmed();
    // all_of is true for an empty text, hence the separate test, and isDigit also accepts digits
    // of other scripts, hence the ASCII limit.
    const bool digits = !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
    // A slash is encoded too, so "12/3" becomes "12%2F3".
    const QString segment = digits ? id : QString::fromLatin1(QUrl::toPercentEncoding(id));
    return QStringLiteral("https://") + domain + QStringLiteral("/itm/") + segment;
}

}  // namespace qv::manager
