#pragma once
// From the batch pipeline's rows for the staging folder back to the draft
// items: which hosted addresses belong to which item.
//
// A row is found by the base name of its first photo ("bn:"), which is the
// first file staged for the item. When the seller renamed files during the
// pipeline's title check, its code label ("sku:") or its title ("t:") may
// still find it, but only when exactly one row carries that key and exactly
// one item of the bucket asks for it; a row gives its pictures to one item at
// most, and only items whose pictures were staged take pictures from rows.

#include <QHash>
#include <QString>
#include <QStringList>

#include "base/record.h"
#include "publish/hosted_pictures.h"
#include "publish/staging.h"

namespace qv::publish {

// Item key -> hosted addresses, for the staged items the rows map back to.
using MappedPictures = QHash<QString, QStringList>;

// `rows`: the pipeline's rows (rows without picture_urls are ignored);
// `items`: the bucket's draft item records; `stage`: what was staged.
MappedPictures map_rows_to_items(const Record& rows, const Record& items, const StageResult& stage);

// Each staged photo with the address its item's row carries at the same
// place, known by `prints` (photo as the item names it -> its fingerprint
// when it was staged). An item whose row carries another number of pictures
// than were staged gives none: which address belongs to which photo cannot
// be told, so the row worker sends its photos itself.
HostedPictures hosted_staged_photos(const MappedPictures& mapped, const StageResult& stage,
                                    const QHash<QString, QString>& prints);

// The item's "sku:" key: its sku, else custom_label, else key (trimmed).
QString item_sku_key(const Record& item);
// The item's title as publishing reads it: clean_title, blanks collapsed.
QString item_title(const Record& item);

}  // namespace qv::publish
