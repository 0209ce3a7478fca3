/*
 * Builds what the bucket table displays as plain data: the columns of a layout, the rows in
 * drawing order and the text of each cell. bucket_columns lists the columns for a ColumnChoice,
 * and bucket_fit turns that list into widths and a count of columns to keep in view. Rows pass
 * through draw_row one by one and then through in_draw_order together, which relies on the title
 * and id draw_row filled in. bucket_cell_text picks its text by the column's spec_key or id, so an
 * id added to bucket_columns needs a branch there too.
 */
#include "manager/bucket_rows.h"

#include <QSet>
#include <algorithm>
#include <cmath>

#include "base/site_code.h"
#include "base/url_cache.h"
#include "manager/preview_model.h"
#include "manager/aspect_schema.h"
#include "titlecodes/local_names.h"

namespace qv::manager {

using logic::_norm_ws;

// single_mode counts only while mode is "listings"; every other mode string, an empty one
// included, gives Variation.
Layout bucket_layout(const QString& mode, bool single_mode) {
    if (mode == u"listings") return single_mode ? Layout::SingleItems : Layout::Collections;
    return Layout::Variation;
}

namespace {

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignCenter;

BucketColumn col(const char* id, const char* heading, int width, int min_width, Qt::Alignment align = kLeft) {
    return BucketColumn{QString::fromLatin1(id), QString::fromUtf8(heading), width, min_width, align, {}};
}

bool has_c_prefix(const QString& key) { return key.startsWith(QStringLiteral("c:"), Qt::CaseInsensitive); }

// The entry's key ("sp0") becomes the column id and its value ("C:Brand") the spec_key. Blank
// values are skipped, so each column made here has a non-empty spec_key, which is how
// bucket_cell_text tells it from a fixed column.
void add_spec_columns(std::vector<BucketColumn>& out, const ColumnChoice& choice) {
    if (!choice.spec_columns.is_object()) return;
    for (auto it = choice.spec_columns.begin(); it != choice.spec_columns.end(); ++it) {
        // required_keys is searched for this trimmed key with its prefix, so a required aspect
        // must be listed as "C:Brand", not "Brand", to get its mark.
        const QString key = to_text(*it).trimmed();
        if (key.isEmpty()) continue;
        BucketColumn c{QString::fromStdString(it.key()),
                       spec_column_heading(key, choice.required_keys.contains(key), choice.layout),
                       140,
                       90,
                       kLeft,
                       key};
        out.push_back(std::move(c));
    }
}

// An absent or blank quantity counts as one. A whole number loses its fraction, so 3.0 shows as
// "3"; 2.5, or a value whole_part returns nothing for, falls through to to_text.
QString qty_text(const Record* q) {
    if (!q || is_blank(*q)) return QStringLiteral("1");
    if (q->is_number()) {
        const double v = q->get<double>();
        // Infinity equals its own truncation, so without the isfinite test it would reach
        // whole_part.
        if (std::isfinite(v) && v == std::trunc(v))
            if (const std::optional<long long> whole = whole_part(v)) return QString::number(*whole);
    }
    return to_text(*q);
}

// Numbers get two decimals: 5 becomes "5.00" and 12.5 becomes "12.50". An integer 0 leaves the
// cell empty, while a float 0.0 shows "0.00".
QString price_text(const Record* p) {
    if (!p || p->is_null()) return {};
    if (p->is_number_integer() || p->is_number_unsigned()) {
        if (p->get<double>() == 0.0) return {};
        return QString::number(p->get<double>(), 'f', 2);
    }
    if (p->is_number_float()) return QString::number(p->get<double>(), 'f', 2);
    return to_text(*p);
}

QString specific_value(const Record* specifics, const QString& key) {
    if (!specifics || !specifics->is_object()) return {};
    // The lookup uses the full key, prefix included; only the heading drops it. The temporary
    // string lives until the end of this statement, so its pointer holds during find but must not
    // be kept.
    const Record* v = find(*specifics, to_std(key).c_str());
    return v ? to_text(*v) : QString();
}

}  // namespace

QString spec_column_heading(const QString& key, bool required, Layout layout) {
    const QString name = has_c_prefix(key) ? key.mid(2) : key;
    if (!required) return name;
    return (layout == Layout::Collections ? QStringLiteral("★ ") : QStringLiteral("* ")) + name;
}

std::vector<BucketColumn> bucket_columns(const ColumnChoice& choice) {
    std::vector<BucketColumn> out;
    switch (choice.layout) {
        case Layout::SingleItems:
            out = {col("title", "Title", 240, 180),
                   col("sku", "SKU", 160, 110),
                   col("status", "Status", 170, 140),
                   col("price", "Price", 80, 70, kRight),
                   col("qty", "Qty", 60, 52, kCentre),
                   col("condition", "Condition", 130, 110),
                   col("images", "#Img", 60, 55, kCentre),
                   col("desc", "Desc", 70, 60, kCentre),
                   col("profile", "Profile", 190, 150),
                   col("settings", "Listing settings", 190, 150),
                   col("category", "Category", 240, 180),
                   col("storecat", "Store cat", 180, 140),
                   col("specifics", "Specifics", 95, 90, kCentre)};
            break;
        case Layout::Collections:
            out = {col("title", "Title", 330, 200),       col("sku", "SKU", 140, 110),
                   col("qty", "Qty", 52, 52, kCentre),     col("price", "Price", 70, 70, kRight),
                   col("condition", "Condition", 120, 100), col("images", "#Img", 55, 55, kCentre),
                   col("desc", "Desc", 70, 60, kCentre)};
            add_spec_columns(out, choice);
            break;
        case Layout::Variation: {
            out = {col("title", "Title", 210, 150),       col("sku", "SKU", 140, 110),
                   col("qty", "Qty", 52, 52, kCentre),     col("price", "Price", 70, 70, kRight),
                   col("condition", "Condition", 120, 100), col("images", "#Img", 55, 55, kCentre),
                   col("desc", "Desc", 70, 60, kCentre)};
            // Collected before Attr 1 is added, because that column's width depends on whether
            // specifics follow: 160 when it stands alone, 130 beside Attr 2 or a specifics column.
            std::vector<BucketColumn> specs;
            if (choice.show_ml_specs) add_spec_columns(specs, choice);
            const bool narrow = choice.use_attr2 || !specs.empty();
            out.push_back(col("a1", "Attr 1", narrow ? 130 : 160, 110));
            if (choice.use_attr2) out.push_back(col("a2", "Attr 2", 130, 110));
            out.insert(out.end(), specs.begin(), specs.end());
            break;
        }
    }
    return out;
}

// in_view ends as the position, counted from 1, of the last checked column. In Collections #Img is
// sixth, so in_view is 6 and Desc and the specifics columns lie beyond it; with none of the four
// present it stays 0.
BucketFit bucket_fit(const std::vector<BucketColumn>& columns) {
    static const QStringList checked = {"price", "qty", "condition", "images"};
    BucketFit fit;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const BucketColumn& c = columns[i];
        fit.columns.push_back({c.width, c.min_width, 0, c.id == u"title"});
        if (checked.contains(c.id)) fit.in_view = i + 1;
    }
    return fit;
}

DrawRow draw_row(const ItemView& item, Layout layout) {
    DrawRow row;
    row.item = item;
    // A null item gives a row with empty fields, which in_draw_order drops.
    if (!item) return row;
    const bool variation = layout == Layout::Variation;
    const QString title = _norm_ws(text_at(*item, "clean_title"));
    row.id = draft_key(*item);
    // The fallback id keeps the title's own case, unlike the sort title. A variation row without a
    // key stays unnamed until in_draw_order numbers it.
    if (row.id.isEmpty() && !variation) row.id = title;
    row.title = variation ? title : title.toLower();
    return row;
}

std::vector<DrawRow> in_draw_order(std::vector<DrawRow> rows, Layout layout, const ItemView& main,
                                   const QString& auto_prefix) {
    // Done before rest is taken, since erasing could invalidate that iterator.
    std::erase_if(rows, [](const DrawRow& r) { return !r.item; });
    auto rest = rows.begin();
    if (layout == Layout::Variation && main) {
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const DrawRow& r) { return r.item == main; });
        if (found != rows.end()) {
            // Brings the main row to the front and keeps the others in order: A, B, main, C
            // becomes main, A, B, C. rest then starts behind it, so the sort leaves it in place;
            // when the main item has no row, rest stays at the start and all rows are sorted.
            std::rotate(rows.begin(), found, found + 1);
            ++rest;
        }
        // Only its first row is the main row; any other row of the same item is no row.
        rows.erase(std::remove_if(rest, rows.end(), [&](const DrawRow& r) { return r.item == main; }), rows.end());
    }
    std::stable_sort(rest, rows.end(), [](const DrawRow& a, const DrawRow& b) { return a.title < b.title; });
    // Ids are settled after the sort, so the numbers run down the table and the topmost of several
    // equal ids keeps its own: "X", "X", "" with the prefix "r" become "X", "r1", "r2".
    QSet<QString> used;
    used.reserve(static_cast<qsizetype>(rows.size()));
    int automatic = 0;
    for (DrawRow& r : rows) {
        if (r.id.isEmpty() || used.contains(r.id)) r.id = auto_prefix + QString::number(++automatic);
        used.insert(r.id);
    }
    return rows;
}

int distinct_picture_count(const Record& item, const QString& cache_root) {
    return static_cast<int>(item_pictures(item, cache_root).size());
}

QString bucket_cell_text(const Record& item, const BucketColumn& column, const CellContext& ctx, bool is_main) {
    const QString& id = column.id;
    const bool variation = ctx.layout == Layout::Variation;
    // Serves the Title column and, when a1 is blank, Attr 1 as well. An imported variation row
    // other than the main one gets an empty text, so both of its cells can be empty.
    const auto shown_title = [&] {
        if (variation && !is_main && trimmed_text_at(item, "source") == u"import") return QString();
        QString t = _norm_ws(text_at(item, "clean_title"));
        return t.isEmpty() ? _norm_ws(text_at(item, "key")) : t;
    };
    // In the variation layout every row shows the parent's specifics, not its own; a null
    // parent_specifics leaves these cells empty.
    if (!column.spec_key.isEmpty()) {
        const Record* specifics = variation ? ctx.parent_specifics : find(item, "specifics");
        return _norm_ws(specific_value(specifics, column.spec_key));
    }
    if (id == u"title") return shown_title();
    if (id == u"sku") return _norm_ws(first_text(item, {"sku", "custom_label", "key"}));
    // Without the parent_only case a main row that has no quantity would read "1", the default of
    // qty_text.
    if (id == u"qty") return (variation && is_main && ctx.parent_only) ? QStringLiteral("-") : _norm_ws(qty_text(find(item, "qty")));
    if (id == u"price")
        return (variation && is_main && ctx.parent_only) ? QStringLiteral("-") : _norm_ws(price_text(find(item, "price")));
    if (id == u"condition") return _norm_ws(first_text(item, {"condition_label", "condition_id"}));
    if (id == u"images") return QString::number(distinct_picture_count(item, ctx.cache_root));
    // Calling an empty std::function throws, so a context that leaves the callback unset gets a
    // blank cell instead.
    if (id == u"desc") return ctx.desc_status ? _norm_ws(ctx.desc_status(item)) : QString();
    if (id == u"status") return ctx.overall_status ? _norm_ws(ctx.overall_status(item)) : QString();
    if (id == u"profile") {
        const QString t = _norm_ws(text_at(item, "profile_label"));
        return t.isEmpty() ? QStringLiteral("-") : t;
    }
    if (id == u"settings") {
        const QString t = _norm_ws(text_at(item, "listing_settings_profile_label"));
        return t.isEmpty() ? QStringLiteral("-") : t;
    }
    if (id == u"category") {
        // The id decides, not the name: an item with only a category_display is still reported as
        // missing its category.
        if (trimmed_text_at(item, "category_id").isEmpty())
            return QStringLiteral("MISSING category for ") + site_key_or_nl(ctx.site);
        const QString t = category_text(trimmed_text_at(item, "category_id"), _norm_ws(text_at(item, "category_display")));
        return t.isEmpty() ? QStringLiteral("No category") : t;
    }
    if (id == u"storecat") {
        const QString t = _norm_ws(first_text(item, {"store_category_name", "store_category_id"}));
        return t.isEmpty() ? QStringLiteral("-") : t;
    }
    if (id == u"specifics") {
        // Stands in when the context has no aspects. It is static and const like the pointed-to
        // cache, so the conditional below refers to one of the two without building a temporary.
        static const AspectsCache none;
        const int n = _single_item_specifics_count(item, ctx.aspects ? *ctx.aspects : none, ctx.site);
        return n > 0 ? QStringLiteral("%1 set").arg(n) : QStringLiteral("Open");
    }
    if (id == u"a1") {
        const QString t = _norm_ws(text_at(item, "a1"));
        return t.isEmpty() ? shown_title() : t;
    }
    if (id == u"a2") return _norm_ws(text_at(item, "a2"));
    // A column id without a branch above yields an empty cell, not an error.
    return {};
}

}  // namespace qv::manager
