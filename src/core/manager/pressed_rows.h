#pragma once
// The rows an action acts on, taken when the seller pressed it.
//
// Many of the bucket's actions do not land at once: an import waits for the
// listing's details, a picker or a prompt waits for the seller's choice, a
// row menu waits for its entry, a cell editor for its commit. Meanwhile the
// table may be redrawn (a background answer, a profile selected, a filter),
// rows may be added, removed or sorted, and the seller may select other
// rows. The action still lands on the rows that were chosen at the press,
// and only there: they are taken here as the items themselves (weak, so a
// row that left the bucket is not kept alive) and looked up again when the
// action lands. A row that left the bucket meanwhile is skipped, never
// replaced by a newcomer that has its key now, and the seller is told.

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "base/record.h"
#include "manager/draft_items.h"

namespace qv::manager {

// One row of the bucket table as it was shown: its row id (the item's key,
// or an id of its own where two items share a key) and the item it showed.
struct RowItem {
    QString row;
    ItemView item;
};
using RowItems = std::vector<RowItem>;

class PressedRows {
public:
    PressedRows() = default;

    // The rule of the bucket's row actions: the selected rows when the
    // pressed row is among them (compared by the item it shows), else the
    // pressed row alone. `selected` in table order.
    static PressedRows around(const RowItem& pressed, const RowItems& selected);
    // Exactly these rows (an action on the selection as it stands).
    static PressedRows of(const RowItems& rows);
    // The bucket's items that hold the online listing `item_id`, in bucket order.
    static PressedRows holding_listing(const ItemViews& bucket, const QString& item_id);

    bool empty() const { return m_rows.empty(); }
    int size() const { return static_cast<int>(m_rows.size()); }
    // The row the action was pressed on (the first one when it was taken as a set).
    QString pressed_row() const { return m_pressed; }

    // Where the pressed rows stand now.
    struct Now {
        RowItems rows;      // those still in the bucket, in the order they were taken
        QStringList left;   // the titles of those that left the bucket meanwhile
        bool all_left() const { return rows.empty() && !left.isEmpty(); }
    };
    Now now_in(const DraftList& bucket) const;
    // A row as the seller knows it, for the notices: its title, else its key, else its row id.
    static QString title_of(const RowItem& row);
    // The same for an item pinned earlier, as it stands now (`taken`: as it
    // was known when pinned, for an item that is gone).
    static QString title_now(const ItemPin& item, const QString& row, const QString& taken);

private:
    struct Taken {
        QString row;
        ItemPin item;
        QString title;  // as the seller knows the row, for the notice
    };
    static Taken taken(const RowItem& r);
    std::vector<Taken> m_rows;
    QString m_pressed;
};

// What the seller reads when rows chosen for an action left the bucket before
// it landed ("" when none did). `what` names the action ("The category").
QString left_rows_notice(const QString& what, const QStringList& left);
// The same for rows a late answer did not reach because they hold other
// photos, another description or category than it was asked for.
QString changed_rows_notice(const QString& what, const QStringList& rows);

}  // namespace qv::manager
