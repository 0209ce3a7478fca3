#include "gui/manager/ai_part.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <cstdio>

#include "gui/ai/item_assistant.h"
#include "ai/bulk_review_rules.h"
#include "gui/ai/bulk_review.h"
#include "gui/base/dialog_compact.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/quick_scan.h"
#include "manager/item_texts.h"
#include "manager/pressed_rows.h"
#include "settings/config.h"

namespace qv::gui {

// ---- the switch ------------------------------------------------------------------------------

// The switch is read from the window's settings snapshot, which every write
// of the window leaves as the file was saved: reading it reads no file.
bool AiPart::_item_assistant_ai_enabled() { return manager::ai_switch_on(*st._cfg.get()); }

void AiPart::_set_item_assistant_ai_enabled(bool enabled) {
    // A failed save leaves the snapshot, and so the toggles, as the file still is.
    if (!w.write_settings([enabled](Record& cfg) { cfg[manager::AI_SWITCH_KEY] = enabled; }))
        std::fprintf(stderr, "[manager] the AI switch was not saved\n");
    _refresh_item_assistant_ai_toggles();
}

bool AiPart::_toggle_item_assistant_ai(QWidget*) {
    _set_item_assistant_ai_enabled(!_item_assistant_ai_enabled());
    return _item_assistant_ai_enabled();
}

bool AiPart::_ensure_item_assistant_ai_enabled(QWidget* parent, const QString& action_label) {
    if (_item_assistant_ai_enabled()) return true;
    const auto answer = QMessageBox::question(
        parent ? parent : &w, "Item Assistant disabled",
        "Item Assistant AI is currently turned off.\n\n" + action_label + " uses AI. Do you want to turn it on now?",
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return false;
    _set_item_assistant_ai_enabled(true);
    return true;
}

void AiPart::_register_item_assistant_ai_toggle(QAbstractButton* button) {
    if (!button) return;
    bool known = false;
    for (const auto& b : st._item_ai_toggle_widgets) known = known || b == button;
    if (!known) st._item_ai_toggle_widgets.append(button);
    _refresh_item_assistant_ai_toggles();
}

void AiPart::_refresh_item_assistant_ai_toggles(std::optional<bool> state) {
    const bool on = state ? *state : _item_assistant_ai_enabled();
    const QString sheet =
        // As high as the other controls (22 px), though its text is small.
        on ? QString("QAbstractButton { background: %1; color: #1F2A32; border: 0px; padding: 2px 10px;"
                     " min-height: 18px; font-family: \"Segoe UI Semibold\"; font-size: 8pt; }")
                 .arg(ACCENT)
           : QString("QAbstractButton { background: %1; color: %2; border: 0px; padding: 2px 10px;"
                     " min-height: 18px; font-family: \"Segoe UI Semibold\"; font-size: 8pt; }")
                 .arg(SURFACE_HI, MUTED);
    QList<QPointer<QAbstractButton>> alive;
    for (const auto& b : st._item_ai_toggle_widgets) {
        if (!b) continue;  // a closed popup's button drops out here
        b->setText(on ? "AI ON" : "AI OFF");
        b->setStyleSheet(sheet);
        b->setCursor(Qt::PointingHandCursor);
        alive.append(b);
    }
    st._item_ai_toggle_widgets = alive;
}

// ---- descriptions ------------------------------------------------------------------------------

QString AiPart::_desc_status_for(const Record& item) const { return manager::_desc_status_for(item); }

void AiPart::_clear_item_desc(const manager::ItemView& item) {
    if (!item) return;
    // A step the seller takes in the bucket: Ctrl+Z gives the description back.
    const manager::Landed landed = w.cells().door().take(
        manager::PressedRows::of({{manager::draft_key(*item), item}}), manager::RowChanges::clear_description());
    if (landed.changed > 0) w.bucket()._refresh_draft_tree();
}

// ---- the assistants ----------------------------------------------------------------------------

void AiPart::_describe_selected_item() {
    const QStringList keys = w.bucket().selected_keys();
    if (keys.isEmpty()) {
        QMessageBox::information(&w, "Item Assistant", "Select an item in the bucket first.");
        return;
    }
    if (const auto item = st._draft_items.find(keys.first())) _open_desc_popup(item);
}

void AiPart::_describe_quick_start() {
    const QStringList keys = w.bucket().selected_keys();
    if (keys.isEmpty()) return;
    if (const auto item = st._draft_items.find(keys.first())) _open_desc_popup(item, true);
}

void AiPart::_open_desc_popup(const manager::ItemView& item, bool autostart) {
    if (m_item_assistant && m_item_assistant->isVisible()) {
        m_item_assistant->raise();
        m_item_assistant->activateWindow();
        return;
    }
    if (!item) return;
    auto* popup = new ItemAssistant(w, w.category_data(), item, autostart);
    m_item_assistant = popup;
    popup->show();
}

void AiPart::_bulk_analyze_images() { start_quick_scan(w); }

void AiPart::_bulk_apply_ai_values() {
    // The rows chosen at the press, before the AI switch may ask its question:
    // the assistant opens on them, whatever the bucket did while it asked.
    const manager::RowItems selected = w.bucket().selected_rows();
    if (!_ensure_item_assistant_ai_enabled(&w, "Open Bulk Review Assistant")) return;
    const ai::BulkEntry entry = ai::choose_bulk_items(st._draft_items, selected, st._single_mode);
    if (!entry.left.isEmpty())
        w.bucket().show_status(manager::left_rows_notice(QStringLiteral("The Bulk Review Assistant"), entry.left));
    if (!entry.box_text.isEmpty()) {
        QMessageBox::information(&w, "Bulk Review Assistant", entry.box_text);
        return;
    }
    if (entry.items.empty()) return;  // every chosen row left: the status line says so
    _open_bulk_apply_popup(entry.items);
}

QWidget* AiPart::_open_bulk_apply_popup(const manager::ItemViews& items) {
    auto* popup = new BulkReviewAssistant(w, w.category_data(), st._draft_items, items);
    popup->show();
    return popup;
}

}  // namespace qv::gui
