#include "gui/manager/builder_panel.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "gui/base/dialog_compact.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/preview_card.h"
#include "manager/thumbs.h"

namespace qv::gui {

void BuilderPanel::_build_draft_builder(QWidget* parent) {
    auto* lay = new QVBoxLayout(parent);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    if (!st._single_mode) {
        auto* header = new QWidget(parent);
        auto* hl = new QHBoxLayout(header);
        hl->setContentsMargins(10, 10, 10, 10);
        const QImage logo = manager::_make_pil_thumb(ManageListingsWindow::_rp("logo2.png"), QSize(20, 20));
        if (!logo.isNull()) {
            auto* icon = new QLabel(header);
            icon->setPixmap(QPixmap::fromImage(logo));
            hl->addWidget(icon);
        }
        auto* title = new QLabel(st._mode == u"varistack" ? "Draft Builder" : "Review & preview", header);
        set_style(title, "H1.TLabel");
        hl->addWidget(title);
        hl->addStretch(1);
        lay->addWidget(header);
    }

    // The preview area: the preview card and the media card, 3 : 2.
    preview_area = new QWidget(parent);
    preview_area->setObjectName("qvPreviewArea");
    auto* grid = new QGridLayout(preview_area);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(10);
    auto* info_host = new QWidget(preview_area);
    auto* media_host = new QWidget(preview_area);
    grid->addWidget(info_host, 0, 0);
    grid->addWidget(media_host, 0, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    w.card()._build_preview_cards(info_host, media_host);
    if (st._mode == u"listings" && !st._single_mode) {
        auto* specs = new QPlainTextEdit(preview_area);
        specs->setObjectName("qvSpecPreview");
        specs->setAccessibleName("Item specifics");
        specs->setReadOnly(true);
        specs->setLineWrapMode(QPlainTextEdit::NoWrap);
        specs->setPlainText("Item specifics will appear here.");
        specs->setStyleSheet(QString("background: %1; color: %2; border: 0px;").arg(SURFACE_ELEV, TEXT));
        specs->setFixedHeight(specs->fontMetrics().lineSpacing() * 4 + 12);
        specs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->addWidget(specs, 1, 0, 1, 2);
        grid->setRowMinimumHeight(1, 0);
        grid->setVerticalSpacing(12);
        st._spec_preview_text = specs;
    }
    lay->addWidget(preview_area);
    lay->addStretch(1);
}

}  // namespace qv::gui
