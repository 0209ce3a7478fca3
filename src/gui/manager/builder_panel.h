#pragma once
// The draft builder panel on the SELECTED ITEM side: its header, the draft
// title, the profile and category rows, the preview area with the preview
// card and the media card, and in Multi-variations the variation schema.
// This version builds the header and the preview area.

#include "gui/manager/manager_part.h"

class QWidget;

namespace qv::gui {

class BuilderPanel : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // Builds the panel into the right side's inner frame.
    void _build_draft_builder(QWidget* parent);

    QWidget* preview_area = nullptr;
};

}  // namespace qv::gui
