#pragma once
// What the bucket table shows: its columns in each of the three layouts, the
// order of the rows and the text of every cell. The table itself only draws
// these; the rules live here so they are tested without a window.

#include <QString>
#include <QStringList>
#include <Qt>
#include <functional>
#include <vector>

#include "base/record.h"
#include "manager/aspect_schema.h"
#include "manager/draft_items.h"
#include "manager/layout_rules.h"

namespace qv::manager {

// The three layouts of the bucket table, one per mode of the window.
enum class Layout { SingleItems, Collections, Variation };
Layout bucket_layout(const QString& mode, bool single_mode);

struct BucketColumn {
    QString id;        // "title", "sku", ..., or "sp<n>" for a specifics column
    QString heading;
    int width = 0;
    int min_width = 0;
    Qt::Alignment align = Qt::AlignLeft;
    QString spec_key;  // "C:<aspect>" of a specifics column, else empty
};

struct ColumnChoice {
    Layout layout = Layout::Collections;
    Record spec_columns = Record::object();  // "sp0" -> "C:<aspect>", in display order
    QStringList required_keys;
    bool show_ml_specs = false;  // "Item specifics" (variation layout)
    bool use_attr2 = false;      // "Use attribute 2" (variation layout)
};
std::vector<BucketColumn> bucket_columns(const ColumnChoice& choice);
// How the columns follow the table's width: the title grows, and the columns
// a seller checks before publishing (Price, Qty, Condition, #Img) and all
// before them stay in view while their minimums fit.
struct BucketFit {
    std::vector<FitColumn> columns;
    int in_view = 0;
};
BucketFit bucket_fit(const std::vector<BucketColumn>& columns);
// A specifics column's heading: the key without "C:", with "★ " (Collections)
// or "* " (variation) in front for a required aspect.
QString spec_column_heading(const QString& key, bool required, Layout layout);

// One row of the table as it is drawn: its item, the title it sorts by and
// the id it is named by.
struct DrawRow {
    ItemView item;
    QString title;  // the whitespace-normalised clean title; lower case outside the variation layout
    QString id;     // the item's key; outside the variation layout else its title
};
// What the table reads of an item to draw it (one item at a time, so a large
// bucket can be read in turns).
DrawRow draw_row(const ItemView& item, Layout layout);
// The rows in the order the table draws them: the listings layouts by title
// ignoring case; the variation layout the main item first, then the rest by
// title with case counting. Equal titles keep their bucket order. Each row's
// id is then made unique: an empty id, or one a row above has, becomes
// `auto_prefix` + a running number.
std::vector<DrawRow> in_draw_order(std::vector<DrawRow> rows, Layout layout, const ItemView& main,
                                   const QString& auto_prefix);

struct CellContext {
    Layout layout = Layout::Collections;
    bool parent_only = false;                  // the main row shows "-" in Qty and Price
    const Record* parent_specifics = nullptr;  // the variation layout's specifics columns
    QString site;                              // the window's site code
    const AspectsCache* aspects = nullptr;     // for the Specifics count
    QString cache_root;                        // the picture cache folder (#Img)
    std::function<QString(const Record&)> desc_status;     // the Desc column
    std::function<QString(const Record&)> overall_status;  // the Status column (Single items)
};
// The text of one cell, whitespace-normalised.
QString bucket_cell_text(const Record& item, const BucketColumn& column, const CellContext& ctx, bool is_main);

// The number of pictures of an item (item_pictures): its local files by full
// path and its addresses by their picture-cache file, so a picture and its
// downloaded copy count once while two photos of one name in two folders
// count twice; the preview shows and publishing sends the same pictures.
int distinct_picture_count(const Record& item, const QString& cache_root);

}  // namespace qv::manager
