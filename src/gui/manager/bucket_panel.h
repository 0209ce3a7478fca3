#pragma once
// The bucket panel under the two sides: the heading "ITEMS TO REVIEW", the
// options bar of the mode, the host frame of the bucket table and the footer
// with its three cards (listing actions, the AI action, status feedback).
// In Single items its bar holds the category filter and "Select all".
//
// The footer widgets that other parts write (the create button, the revise
// banner, the schedule line, the feedback card) are kept on the bucket
// (w.bucket()._revise_mode_lbl ...), where those parts look for them.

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

    // ---- Single items ------------------------------------------------------------------
    // (The rows' badges and the category filter's rules are the bucket's: w.bucket().)
    // "Select all": every visible row selected, or none.
    void _toggle_select_all_visible_draft_items();

    QCheckBox* chk_ml_specs = nullptr;        // Multi-variations
    QCheckBox* chk_show_all_specs = nullptr;  // Collections
    QCheckBox* chk_select_all = nullptr;      // Single items
};

}  // namespace qv::gui
