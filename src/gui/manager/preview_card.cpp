#include "gui/manager/preview_card.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/base/dialog_compact.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/manager_look.h"
#include "gui/manager/preview_pane.h"

namespace qv::gui {

namespace {

QString header_text(const ManagerState& st) {
    if (st._single_mode) return QStringLiteral("SELECTED ITEM");
    return st._mode == u"listings" ? QStringLiteral("SELECTED LISTING") : QStringLiteral("REVIEW & PREVIEW");
}

QString empty_title(const ManagerState& st) {
    return st._mode == u"listings" ? QStringLiteral("Pick an item to review") : QStringLiteral("Select a listing to review");
}

}  // namespace

void PreviewCard::_build_preview_cards(QWidget* info_host, QWidget* media_host) {
    // The preview card: an accent strip across the top, the header, the title band.
    auto* info_lay = new QVBoxLayout(info_host);
    info_lay->setContentsMargins(0, 0, 0, 0);
    _preview_info_card = new QFrame(info_host);
    _preview_info_card->setObjectName("qvPreviewInfoCard");
    _preview_info_card->setStyleSheet(
        QString("QFrame#qvPreviewInfoCard { background: %1; border: 2px solid %2; border-top: 7px solid %2; }")
            .arg(SURFACE_HI, ACCENT));
    info_lay->addWidget(_preview_info_card);
    auto* card = new QVBoxLayout(_preview_info_card);
    card->setContentsMargins(12, 10, 12, 12);
    card->setSpacing(8);
    _preview_header_lbl = new QLabel(header_text(st), _preview_info_card);
    _preview_header_lbl->setStyleSheet(
        QString("color: %1; font-family: \"Segoe UI Semibold\"; font-size: 11pt; font-weight: bold;").arg(ACCENT));
    card->addWidget(_preview_header_lbl);
    auto* band = new QFrame(_preview_info_card);
    band->setObjectName("qvTitleBand");
    band->setStyleSheet(QString("QFrame#qvTitleBand { background: %1; border: 1px solid #3C97AC; }").arg(UI_CARD_TITLE));
    auto* band_lay = new QVBoxLayout(band);
    band_lay->setContentsMargins(10, 8, 10, 8);
    _preview_title_lbl = new QLabel(empty_title(st), band);
    _preview_title_lbl->setObjectName("qvPreviewTitle");
    _preview_title_lbl->setStyleSheet("color: #FFFFFF; font-family: \"Segoe UI Semibold\"; font-size: 18pt;");
    _preview_title_lbl->setWordWrap(true);
    _preview_title_lbl->setMaximumWidth(420);
    band_lay->addWidget(_preview_title_lbl);
    card->addWidget(band);
    card->addStretch(1);

    // The media card: the pictures, then the AI box.
    auto* media_lay = new QVBoxLayout(media_host);
    media_lay->setContentsMargins(0, 0, 0, 0);
    _preview_media_card = new QFrame(media_host);
    _preview_media_card->setObjectName("qvPreviewMediaCard");
    _preview_media_card->setStyleSheet(
        QString("QFrame#qvPreviewMediaCard { background: %1; border: 1px solid %2; }").arg(SURFACE_ELEV, UI_PANEL_ACCENT));
    media_lay->addWidget(_preview_media_card);
    auto* media = new QVBoxLayout(_preview_media_card);
    media->setContentsMargins(10, 10, 10, 10);
    media->setSpacing(8);
    w.preview()._build_preview_pane(_preview_media_card);

    auto* ai_box = new QFrame(_preview_media_card);
    ai_box->setObjectName("qvAiBox");
    ai_box->setStyleSheet(QString("QFrame#qvAiBox { background: #154D5C; border: 1px solid %1; }").arg(UI_PANEL_BORDER));
    auto* ai_lay = new QVBoxLayout(ai_box);
    ai_lay->setContentsMargins(8, 6, 8, 8);
    auto* head = new QHBoxLayout();
    auto* ai_title = new QLabel(QString::fromUtf8("🤖 AI assistant"), ai_box);
    ai_title->setStyleSheet(
        QString("color: %1; font-family: \"Segoe UI Semibold\"; font-size: 10pt; font-weight: bold;").arg(UI_ACCENT_HI));
    head->addWidget(ai_title, 1);
    _btn_item_ai_toggle = new QPushButton(ai_box);
    _btn_item_ai_toggle->setObjectName("qvAiToggle");
    _btn_item_ai_toggle->setAccessibleName("AI switch");
    QObject::connect(_btn_item_ai_toggle, &QPushButton::clicked, &w, [this] { w.ai()._toggle_item_assistant_ai(&w); });
    head->addWidget(_btn_item_ai_toggle);
    ai_lay->addLayout(head);
    auto* actions = new QHBoxLayout();
    _btn_describe = new QPushButton("Open Item Assistant", ai_box);
    set_style(_btn_describe, "Start.TButton");
    QObject::connect(_btn_describe, &QPushButton::clicked, &w, [this] { w.ai()._describe_selected_item(); });
    _preview_analyze_btn = new QPushButton("Quick image scan", ai_box);
    set_style(_preview_analyze_btn, "Ghost.TButton");
    _preview_analyze_btn->setEnabled(false);  // only while an item is previewed
    QObject::connect(_preview_analyze_btn, &QPushButton::clicked, &w, [this] { w.ai()._bulk_analyze_images(); });
    actions->addWidget(_btn_describe);
    actions->addSpacing(8);
    actions->addWidget(_preview_analyze_btn);
    actions->addStretch(1);
    ai_lay->addLayout(actions);
    media->addWidget(ai_box);
    w.ai()._register_item_assistant_ai_toggle(_btn_item_ai_toggle);
}

}  // namespace qv::gui
