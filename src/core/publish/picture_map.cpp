/*
 * Pairs each staged item with one pipeline row and hands the row's picture addresses to that item.
 * Rows are first indexed by name, label and title, then items claim them in two passes: by first
 * file name, and after that by the weaker keys. A shared set of claimed rows keeps a row from
 * being given out twice. The resulting map is then read together with the same staging result, to
 * tie single photos to single addresses.
 */
#include "publish/picture_map.h"

#include <QSet>
#include <vector>

#include "titlecodes/local_names.h"

namespace qv::publish {

namespace {

// Blank entries are dropped here, so the count compared later with the staged photos is that of
// usable addresses: "a", " ", "b" counts as 2.
QStringList row_pictures(const Record& row) {
    QStringList out;
    const Record* urls = find(row, "picture_urls");
    if (!urls || !urls->is_array()) return out;
    for (const Record& u : *urls) {
        const QString t = to_text(u).trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

}  // namespace

QString item_sku_key(const Record& item) {
    QString s = trimmed_text_at(item, "sku");
    if (s.isEmpty()) s = trimmed_text_at(item, "custom_label");
    if (s.isEmpty()) s = trimmed_text_at(item, "key");
    return s;
}

QString item_title(const Record& item) { return logic::_norm_ws(text_at(item, "clean_title")); }

MappedPictures map_rows_to_items(const Record& rows, const Record& items, const StageResult& stage) {
    MappedPictures out;
    if (!rows.is_array()) return out;

    std::vector<QStringList> pictures;
    QHash<QString, int> by_name;                // "bn:" -> row (a later row replaces an earlier one)
    QHash<QString, QList<int>> by_fallback;     // "sku:" / "t:" -> rows carrying it
    for (const Record& row : rows) {
        const QStringList urls = row.is_object() ? row_pictures(row) : QStringList();
        if (urls.isEmpty()) continue;
        // An index into `pictures`, not into `rows`: if row 0 has no pictures, row 1 gets index 0.
        const int index = int(pictures.size());
        pictures.push_back(urls);
        const QString bn = trimmed_text_at(row, "_first_image_basename");
        if (!bn.isEmpty()) by_name.insert(QStringLiteral("bn:") + bn, index);
        QString sku = trimmed_text_at(row, "custom_label");
        if (sku.isEmpty()) sku = trimmed_text_at(row, "sku");
        if (!sku.isEmpty()) by_fallback[QStringLiteral("sku:") + sku] << index;
        const QString title = trimmed_text_at(row, "title");
        if (!title.isEmpty()) by_fallback[QStringLiteral("t:") + title] << index;
    }

    // How many items of the whole bucket would ask for each fallback key.
    QHash<QString, int> askers;
    // Items that were never staged count too. If a staged and an unstaged item share the title
    // "Lamp", "t:Lamp" has two askers and neither can get a row by it.
    if (items.is_array()) {
        for (const Record& item : items) {
            if (!item.is_object()) continue;
            const QString sku = item_sku_key(item);
            if (!sku.isEmpty()) ++askers[QStringLiteral("sku:") + sku];
            const QString title = item_title(item);
            if (!title.isEmpty()) ++askers[QStringLiteral("t:") + title];
        }
    }

    QSet<int> claimed;
    std::vector<const Record*> waiting;
    auto staged_of = [&](const Record& item) { return stage.find(trimmed_text_at(item, "key")); };
    if (items.is_array()) {
        for (const Record& item : items) {
            if (!item.is_object()) continue;
            const StagedItem* staged = staged_of(item);
            if (!staged || staged->key.isEmpty()) continue;
            auto hit = by_name.constFind(QStringLiteral("bn:") + staged->first_file);
            if (hit != by_name.constEnd() && !claimed.contains(*hit)) {
                claimed.insert(*hit);
                out.insert(staged->key, pictures[size_t(*hit)]);
            } else {
                // Held back until every item has tried its file name; otherwise an early item
                // could take by title a row that a later one matches exactly. The pointers stay
                // good because `items` is not changed during the call.
                waiting.push_back(&item);
            }
        }
    }
    for (const Record* item : waiting) {
        const QString key = trimmed_text_at(*item, "key");
        const QString sku = item_sku_key(*item);
        const QString title = item_title(*item);
        QStringList fallbacks;
        if (!sku.isEmpty()) fallbacks << QStringLiteral("sku:") + sku;
        if (!title.isEmpty()) fallbacks << QStringLiteral("t:") + title;
        for (const QString& fallback : fallbacks) {
            const QList<int> carrying = by_fallback.value(fallback);
            // The size test must come first, since first() needs a non-empty list. A row already
            // claimed by name still counts as carrying the key, so it keeps the key ambiguous.
            if (carrying.size() != 1 || askers.value(fallback) != 1 || claimed.contains(carrying.first())) continue;
            claimed.insert(carrying.first());
            out.insert(key, pictures[size_t(carrying.first())]);
            break;
        }
    }
    return out;
}

HostedPictures hosted_staged_photos(const MappedPictures& mapped, const StageResult& stage,
                                    const QHash<QString, QString>& prints) {
    HostedPictures out;
    for (const StagedItem& staged : stage.items) {
        const auto hit = mapped.constFind(staged.key);
        // Equal sizes also keep at(i) within range below.
        if (hit == mapped.constEnd() || hit->size() != staged.sources.size()) continue;
        for (qsizetype i = 0; i < staged.sources.size(); ++i) out.remember(prints.value(staged.sources[i]), hit->at(i));
    }
    return out;
}

}  // namespace qv::publish
