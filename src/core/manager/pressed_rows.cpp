#include "manager/pressed_rows.h"
#include "base/not_applied.h"

#include <QSet>

#include "titlecodes/local_names.h"

namespace qv::manager {

QString PressedRows::title_of(const RowItem& r) {
    QString title;
    if (r.item) {
        title = logic::_norm_ws(text_at(*r.item, "clean_title"));
        if (title.isEmpty()) title = draft_key(*r.item);
    }
    return title.isEmpty() ? r.row : title;
}

QString PressedRows::title_now(const ItemPin& item, const QString& row, const QString& taken) {
    // The row as the list last showed it: a record undo still keeps has the
    // title it had when it left, which a later rename may have changed since
    // the press.
    if (const ItemView alive = item.lock()) return title_of({row, alive});
    return taken;
}

PressedRows::Taken PressedRows::taken(const RowItem& r) {
    Taken t;
    t.row = r.row;
    t.item = r.item;
    t.title = title_of(r);
    return t;
}

PressedRows PressedRows::around(const RowItem& pressed, const RowItems& selected) {
    bool among = false;
    for (const RowItem& r : selected)
        if (r.item && r.item == pressed.item) among = true;
    PressedRows out = among ? of(selected) : of({pressed});
    out.m_pressed = pressed.row;
    return out;
}

PressedRows PressedRows::of(const RowItems& rows) {
    PressedRows out;
    QSet<const Record*> seen;
    for (const RowItem& r : rows)
        if (r.item && !seen.contains(r.item.get())) {
            seen.insert(r.item.get());
            out.m_rows.push_back(taken(r));
        }
    if (!out.m_rows.empty()) out.m_pressed = out.m_rows.front().row;
    return out;
}

PressedRows PressedRows::holding_listing(const ItemViews& bucket, const QString& item_id) {
    RowItems rows;
    const QString wanted = item_id.trimmed();
    if (wanted.isEmpty()) return {};
    for (const ItemView& item : bucket)
        if (item && trimmed_text_at(*item, "item_id") == wanted) rows.push_back({draft_key(*item), item});
    return of(rows);
}

PressedRows::Now PressedRows::now_in(const DraftList& bucket) const {
    Now now;
    for (const Taken& t : m_rows) {
        // The very item that was pressed on, while the bucket holds it; a
        // newcomer under its key is another row the seller never chose.
        if (const ItemView item = bucket.holding(t.item)) now.rows.push_back({t.row, item});
        else now.left << title_now(t.item, t.row, t.title);
    }
    return now;
}

QString left_rows_notice(const QString& what, const QStringList& left) {
    return not_applied_notice(what, left, QStringLiteral("the row left the bucket meanwhile"),
                              QStringLiteral("rows that left the bucket meanwhile"));
}

QString changed_rows_notice(const QString& what, const QStringList& rows) {
    return not_applied_notice(what, rows, QStringLiteral("its photos, description or category changed meanwhile"),
                              QStringLiteral("rows whose photos, description or category changed meanwhile"));
}

}  // namespace qv::manager
