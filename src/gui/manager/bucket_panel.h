#pragma once
// The bucket panel under the two sides: the heading "ITEMS TO REVIEW", the
// options bar of the mode, the host frame of the bucket table and the footer
// with its three cards (listing actions, the AI action, status feedback).
// It also keeps the Single items rules the table asks per row: the Status
// and Desc badges, the category filter and "Select all".
//
// The footer widgets that other parts write (the create button, the revise
// banner, the schedule line, the feedback card) are kept on the bucket
// (w.bucket()._revise_mode_lbl ...), where those parts look for them.

#include <QString>
#include <QStringList>

#include "base/record.h"
#include "gui/manager/manager_part.h"

class QCheckBox;
class QWidget;

namespace qv::gui {

class BucketPanel : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // Builds the panel into the window's bottom area and, through the bucket,
    // the first table (which also fills the preview).
    void _build_draft_table(QWidget* parent);

    // ---- Single items rows -------------------------------------------------------------
    // The Status column's label of one item.
    QString _single_item_overall_status(const Record& item) const;
    // A label with its coloured circle; kind "status" or "desc".
    QString _table_badge_text(const QString& label, const QString& kind = QStringLiteral("status")) const;
    // "All categories" and the bucket's category labels, each once.
    QStringList _single_item_category_filter_choices() const;
    // At every table refresh in Single items: new choices, an obsolete choice reset.
    void _sync_single_item_category_filter();
    // Whether the item's row is shown under the category filter.
    bool _single_item_matches_filter(const Record& item) const;
    // "Select all": every visible row selected, or none.
    void _toggle_select_all_visible_draft_items();

    QCheckBox* chk_ml_specs = nullptr;        // Multi-variations
    QCheckBox* chk_show_all_specs = nullptr;  // Collections
    QCheckBox* chk_select_all = nullptr;      // Single items
};

}  // namespace qv::gui
