#pragma once
// The rules of the "From eBay" tab: the online row made from a listing
// record, the status, search and variations filters, the column sort and the
// paging, all over the synced list in memory. The list is indexed once when
// it changes (lower-case texts, sort orders), so a keystroke over 20,000
// listings costs one pass over the index.

#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/record.h"
#include "manager/listings_cache.h"

namespace qv::manager {

// The site an online row shows when its record names none: the "Listings
// from:" choice unless it is "All", else the window's site, else "NL".
QString online_fallback_site(const QString& source_choice, const QString& window_site);

// The record kept for a table row, which becomes a draft item when the row
// is added to the bucket: source "ebay", item_id and key, clean_title, qty,
// price, thumb_url, images_url, images, a1, a2, has_variations, site,
// item_specifics, sku.
Record online_row(const Record& listing, const QString& fallback_site);

// The texts of a record the table shows, whitespace-normalised.
struct OnlineCells {
    QString title, site, var, status, format, price, end_time;
};
OnlineCells online_cells(const Record& listing, const QString& fallback_site);

// The fields of a record as the table shows them, whitespace-normalised:
// title (Title), status (Status), format (ListingType). The status filter,
// the search and the sort read them through these too, so a listing the
// table shows is found by what it shows.
QString listing_title(const Record& listing);
QString listing_status(const Record& listing);
QString listing_format(const Record& listing);

// The thumbnail address of a record (thumb_url, gallery_url, GalleryURL).
QString listing_thumb_url(const Record& listing);
// The item id of a record (item_id, ItemID, id), trimmed.
QString listing_item_id(const Record& listing);
// The same as UTF-8 text, without a round trip through QString for the
// usual id (printable ASCII under item_id): a sync reads it for every
// listing of every page, and of the list it replaces.
std::string listing_item_id_text(const Record& listing);

// The table's columns, as the sort names them.
extern const QStringList kOnlineColumns;  // title, site, var, status, format, price, end_time

// The variations choice ("All", "Variations only", "No variations").
bool passes_variations(const Record& listing, const QString& choice);

// The status the table shows, and the status filter reads, for a listing a
// sync kept in a list stored not complete without being able to check it:
// the server no longer lists it, and no answer showed it ended. Such a
// listing is never shown as "Active" (or whatever its record said last).
inline constexpr const char* kNotCheckedStatus = "Not checked";

struct OnlineFilter {
    QString status;      // "All", "Ended", "Active" ...
    QString query;       // searched in title and SKU
    QString variations;  // "All", "Variations only", "No variations"
};

struct OnlinePage {
    std::vector<Listing> records;  // the page shown, in order
    int page = 1;
    int total_pages = 1;
    int total_entries = 0;
};

// The pages of a filtered list: the count (at least 1), and a page clamped into it.
int page_count(int entries, int per_page);

// The synced list with what filtering and sorting need, built once per list.
class ListingIndex {
public:
    // The list the index stands for. A list that only grew at its end keeps
    // the entries it had.
    void assign(ListingsPtr items);
    const ListingsPtr& items() const { return m_items; }
    // How many of `items` the index has already: all it holds when `items`
    // only grew at the end of its list, else none.
    size_t known_of(const Listings& items) const;
    // Makes the order of a column ahead of its first use (a list loaded in
    // the background arrives with the order it is shown in).
    void prepare_order(const QString& col, bool desc) { (void)order(col, desc); }
    // The listings of the list that its cache keeps unchecked (as the cache
    // names them): they show, are filtered and sorted as kNotCheckedStatus.
    // True when that changed what the index holds.
    bool set_not_checked(NotCheckedPtr which);
    const NotCheckedPtr& not_checked() const { return m_not_checked; }
    bool is_not_checked(const Record& listing) const;
    // The status a listing shows: its own, or kNotCheckedStatus.
    QString shown_status(const Record& listing) const;

    // Filtered and sorted (descending with `desc`; equal keys keep the list's
    // order), one page of it. `page` is clamped; `per_page` at least 1.
    OnlinePage view(const OnlineFilter& filter, const QString& sort_col, bool desc, int page, int per_page);

private:
    struct Entry {
        QString search;  // title and SKU in lower case
        QString status;  // lower case
        bool has_var = false;
    };
    // The list's order for a column and direction, with the keys it was made
    // from; a list that grows by a page has its new records merged in.
    struct Order {
        std::vector<int> idx;
        std::vector<QString> text;  // text columns
        std::vector<double> amount;  // the price column
    };
    const std::vector<int>& order(const QString& col, bool desc);
    void extend(Order& o, const QString& col, bool desc, size_t from) const;

    QString status_of(const Record& listing) const { return shown_status(listing).toLower(); }

    ListingsPtr m_items = no_listings();
    std::vector<Entry> m_entries;
    NotCheckedPtr m_not_checked = none_unchecked();
    std::unordered_set<std::string> m_not_checked_ids;
    std::map<std::pair<QString, bool>, Order> m_orders;
};

// The sort key texts of a column in lower case: the text the column shows
// (without the fallback site of a record that names none); "var" sorts by
// has_variations.
QString sort_text(const Record& listing, const QString& col);
// The price sort key: the amount the price text means (0 when it has none).
double price_key(const Record& listing);

// "https://<domain>/itm/<id>": an id of digits as it is, anything else
// percent-encoded so it stays one path segment.
QString item_page_url(const QString& domain, const QString& item_id);

}  // namespace qv::manager
