#include "gui/manager/bucket_table.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/base/dialog_compact.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/manager_look.h"
#include "gui/manager/preview_pane.h"
#include "gui/manager/publish_part.h"

namespace qv::gui {

namespace {

// A footer card: a raised frame with a thin accent border and its title.
QFrame* footer_card(QWidget* parent, const QString& title, QVBoxLayout** body) {
    auto* card = new QFrame(parent);
    card->setObjectName("qvFooterCard");
    card->setStyleSheet(QString("QFrame#qvFooterCard { background: %1; border: 1px solid %2; }").arg(SURFACE_ELEV,
                                                                                                   UI_PANEL_ACCENT));
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(10, 8, 10, 8);
    lay->setSpacing(6);
    auto* head = new QLabel(title, card);
    head->setStyleSheet(
        QString("color: %1; font-family: \"Segoe UI Semibold\"; font-size: 10pt; font-weight: bold;").arg(UI_ACCENT_HI));
    lay->addWidget(head);
    *body = lay;
    return card;
}

QPushButton* button(QWidget* parent, const QString& text, const char* style) {
    auto* b = new QPushButton(text, parent);
    set_style(b, style);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

void BucketTable::_build_draft_table(QWidget* parent) {
    auto* lay = new QVBoxLayout(parent);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    auto* heading = new QLabel("ITEMS TO REVIEW", parent);
    set_style(heading, "Side.TLabel");
    lay->addWidget(heading);

    _draft_table_parent = new QWidget(parent);
    _draft_table_parent->setObjectName("qvDraftTableHost");
    auto* host = new QVBoxLayout(_draft_table_parent);
    host->setContentsMargins(10, 4, 10, 0);
    tree_draft = make_list_tree(_draft_table_parent, "qvTreeDraft", "Items to review", "List.Treeview");
    tree_draft->setSelectionMode(QAbstractItemView::ExtendedSelection);
    host->addWidget(tree_draft);
    lay->addWidget(_draft_table_parent, 1);

    // The footer: listing actions, the AI action, status feedback (1 : 1 : 2).
    auto* footer = new QWidget(parent);
    auto* fl = new QHBoxLayout(footer);
    fl->setContentsMargins(10, 10, 10, 6);
    fl->setSpacing(10);

    QVBoxLayout* actions = nullptr;
    QFrame* listing = footer_card(footer, "Listing actions", &actions);
    auto* line = new QHBoxLayout();
    create_button = button(listing, st._mode == u"varistack" ? "Create draft" : "Review batch", "Start.TButton");
    QObject::connect(create_button, &QPushButton::clicked, &w, [this] { w.publish()._create_draft(); });
    line->addWidget(create_button);
    auto* add_sel = button(listing, "Add selected", "Ghost.TButton");
    QObject::connect(add_sel, &QPushButton::clicked, &w, [this] { _add_selected_to_draft(); });
    auto* del = button(listing, "Delete", "Ghost.TButton");
    QObject::connect(del, &QPushButton::clicked, &w, [this] { _remove_selected_from_draft(); });
    auto* clear = button(listing, "Clear all", "Ghost.TButton");
    QObject::connect(clear, &QPushButton::clicked, &w, [this] { _clear_draft_all(); });
    line->addWidget(add_sel);
    line->addWidget(del);
    line->addWidget(clear);
    _revise_mode_lbl = new QLabel(listing);
    _revise_mode_lbl->setObjectName("qvReviseBanner");
    _revise_mode_lbl->hide();
    line->addSpacing(14);
    line->addWidget(_revise_mode_lbl);
    line->addStretch(1);
    actions->addLayout(line);

    auto* files = new QHBoxLayout();
    files->addStretch(1);
    auto* last = button(listing, QString::fromUtf8("📂 Open last batch (web)"), "Ghost.TButton");
    QObject::connect(last, &QPushButton::clicked, &w, [this] { w.publish()._open_last_web_batch(); });
    auto* save = button(listing, "Save draft", "Ghost.TButton");
    QObject::connect(save, &QPushButton::clicked, &w, [this] { w.imports()._save_draft(); });
    auto* load = button(listing, "Import draft / CSV", "Ghost.TButton");
    QObject::connect(load, &QPushButton::clicked, &w, [this] { w.imports()._load_draft(); });
    files->addWidget(last);
    files->addWidget(save);
    files->addWidget(load);
    actions->addLayout(files);

    if (st._single_mode) {
        w.publish()._drop_expired_schedule();
        auto* head = new QLabel("Schedule", listing);
        head->setStyleSheet(QString("color: %1; font-family: \"Segoe UI Semibold\"; font-size: 10pt; font-weight: bold;")
                                .arg(UI_ACCENT_HI));
        actions->addWidget(head);
        auto* row = new QHBoxLayout();
        _schedule_state_lbl = new QLabel(listing);
        _schedule_state_lbl->setObjectName("qvScheduleState");
        set_style(_schedule_state_lbl, "Muted.TLabel");
        _schedule_button = button(listing, QString(), "Ghost.TButton");
        _schedule_button->setObjectName("qvScheduleButton");
        QObject::connect(_schedule_button, &QPushButton::clicked, &w,
                         [this] { w.publish()._open_single_publish_schedule_dialog(); });
        row->addWidget(_schedule_state_lbl, 1);
        row->addWidget(_schedule_button);
        actions->addLayout(row);
        auto* next = new QLabel("Next: upload photos and review. Nothing is live yet.", listing);
        set_style(next, "Muted.TLabel");
        next->setWordWrap(true);
        next->setMaximumWidth(340);
        actions->addWidget(next);
        w.publish()._refresh_schedule_ui();
    }
    fl->addWidget(listing, 1);

    QVBoxLayout* ai_body = nullptr;
    QFrame* ai_card = footer_card(footer, "AI actions", &ai_body);
    _bulk_apply_btn = button(ai_card, QString::fromUtf8("🧠 Bulk Review Assistant (selection)"), "Accent.TButton");
    QObject::connect(_bulk_apply_btn, &QPushButton::clicked, &w, [this] { w.ai()._bulk_apply_ai_values(); });
    ai_body->addWidget(_bulk_apply_btn);
    ai_body->addStretch(1);
    fl->addWidget(ai_card, 1);

    QVBoxLayout* status_body = nullptr;
    QFrame* status = footer_card(footer, "Status / feedback", &status_body);
    _bulk_img_lbl = new QLabel(status);
    set_style(_bulk_img_lbl, "Muted.TLabel");
    status_body->addWidget(_bulk_img_lbl);
    _bulk_img_progress = new QProgressBar(status);
    _bulk_img_progress->setTextVisible(false);
    _bulk_img_progress->setFixedWidth(280);
    _bulk_img_progress->hide();
    status_body->addWidget(_bulk_img_progress);
    status_body->addStretch(1);
    fl->addWidget(status, 2);
    lay->addWidget(footer);
}

void BucketTable::_refresh_draft_tree() {
    st._draft_index = manager::rebuild_draft_index(st._draft_items);
    w.imports()._update_revise_mode_indicator();
    w.preview()._refresh_preview();
}

void BucketTable::_rebuild_draft_tree() { _refresh_draft_tree(); }

void BucketTable::_request_refresh_draft_tree() {
    if (_draft_refresh_pending) return;
    _draft_refresh_pending = true;
    QTimer::singleShot(0, &w, [this] {
        _draft_refresh_pending = false;
        _refresh_draft_tree();
    });
}

bool BucketTable::has_row(const QString& key) const {
    if (!tree_draft) return false;
    for (int i = 0; i < tree_draft->topLevelItemCount(); ++i)
        if (tree_draft->topLevelItem(i)->data(0, Qt::UserRole).toString() == key) return true;
    return false;
}

QStringList BucketTable::selected_keys() const {
    QStringList keys;
    if (!tree_draft) return keys;
    for (QTreeWidgetItem* item : tree_draft->selectedItems()) keys << item->data(0, Qt::UserRole).toString();
    return keys;
}

void BucketTable::select_row(const QString& key) {
    if (!tree_draft) return;
    for (int i = 0; i < tree_draft->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_draft->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toString() != key) continue;
        if (!item->isSelected()) {
            tree_draft->clearSelection();
            item->setSelected(true);
        }
        tree_draft->setCurrentItem(item);
        tree_draft->scrollToItem(item);
        tree_draft->setFocus();
        return;
    }
}

void BucketTable::_add_all_local_to_draft() {
    not_available_yet("Add to bucket", "Adding photo groups to the bucket");
}

void BucketTable::_add_selected_to_draft() { not_available_yet("Add selected", "Adding listings to the bucket"); }

void BucketTable::_on_add_ebay_clicked() { not_available_yet("Add", "Adding online listings to the bucket"); }

void BucketTable::_remove_selected_from_draft() {
    not_available_yet("Delete", "Removing items from the bucket");
}

void BucketTable::_clear_draft_all() { not_available_yet("Clear all", "Clearing the bucket"); }

}  // namespace qv::gui
