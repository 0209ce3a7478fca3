#pragma once
// Bringing listings and files into the bucket: importing an online listing
// for reuse or revision, draft files and inkFrog CSV exports.
//
// Built now: the REVISE MODE banner. The imports and the draft files say
// plainly that they are not available yet.

#include "gui/manager/manager_part.h"

namespace qv::gui {

class ImportsPart : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // Online listings (the online tab's context menu and buttons).
    void _import_selected_multilisting();
    void _import_selected_single_listing();
    void _revise_selected_listing();

    // Shows "REVISE MODE — …" while items are marked for revision, else hides it.
    void _update_revise_mode_indicator();

    // "Import draft / CSV" and "Save draft".
    void _load_draft();
    void _save_draft();
};

}  // namespace qv::gui
