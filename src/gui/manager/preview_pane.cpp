#include "gui/manager/preview_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/base/dialog_compact.h"
#include "gui/manager/manage_listings_window.h"

namespace qv::gui {

void PreviewPane::_build_preview_pane(QWidget* media_card) {
    auto* lay = qobject_cast<QVBoxLayout*>(media_card->layout());
    if (!lay) lay = new QVBoxLayout(media_card);
    lbl_big = new QLabel("No picture", media_card);
    lbl_big->setObjectName("qvPreviewBig");
    lbl_big->setAlignment(Qt::AlignCenter);
    lbl_big->setMinimumSize(220, 180);
    set_style(lbl_big, "Muted.TLabel");
    lay->addWidget(lbl_big, 1);
    thumb_strip = new QWidget(media_card);
    thumb_strip->setObjectName("qvThumbStrip");
    auto* strip = new QHBoxLayout(thumb_strip);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->addStretch(1);
    lay->addWidget(thumb_strip);
}

void PreviewPane::_refresh_preview() {}

}  // namespace qv::gui
