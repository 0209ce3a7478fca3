#pragma once
// AI help on the draft items: the AI switch and its toggle buttons, the
// Item Assistant, the quick image scan and the Bulk Review Assistant.
//
// Built now: the switch with its toggles and the question that offers to
// turn it on, the description status with its clearing, the quick image
// scan (quick_scan.h), the Item Assistant (gui/ai/item_assistant.h) and the
// Bulk Review Assistant (gui/ai/bulk_review.h).

#include <QPointer>
#include <QString>
#include <optional>

#include "base/record.h"
#include "gui/manager/manager_part.h"
#include "manager/draft_items.h"

class QAbstractButton;
class QWidget;

namespace qv::gui {

class AiPart : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // ---- the switch (settings key item_assistant_ai_enabled, missing = on) ---------------
    // As the window's settings snapshot has it (no file is read).
    bool _item_assistant_ai_enabled();
    // Saves the switch through the window's settings writer and repaints the toggles.
    void _set_item_assistant_ai_enabled(bool enabled);
    // Flips the switch and returns the state the settings file now holds.
    bool _toggle_item_assistant_ai(QWidget* parent = nullptr);
    // True when on; otherwise asks the seller and turns it on on yes.
    bool _ensure_item_assistant_ai_enabled(QWidget* parent = nullptr,
                                           const QString& action_label = QStringLiteral("This action"));
    // Registers a toggle button (once) and repaints every toggle.
    void _register_item_assistant_ai_toggle(QAbstractButton* button);
    // Repaints every toggle: with `on`, else with the switch as it is.
    void _refresh_item_assistant_ai_toggles(std::optional<bool> on = std::nullopt);

    // ---- descriptions ------------------------------------------------------------------------
    // The Desc column: "No desc", "AI draft", "Reviewed" or "Custom".
    QString _desc_status_for(const Record& item) const;
    // Empties the item's description (one undo step; nothing when it has
    // left the bucket) and redraws the bucket.
    void _clear_item_desc(const manager::ItemView& item);

    // ---- the assistants ------------------------------------------------------------------------
    void _describe_selected_item();
    // Ctrl+M: the Item Assistant for the first selected row, recording at once.
    void _describe_quick_start();
    // The Item Assistant for the item; with `autostart` a recording starts.
    // While one is open it is brought to the front instead: one window, one stream.
    void _open_desc_popup(const manager::ItemView& item, bool autostart = false);
    QWidget* item_assistant() const { return m_item_assistant; }
    // The quick image scan of the selected rows (quick_scan.h).
    void _bulk_analyze_images();
    void _bulk_apply_ai_values();
    // The Bulk Review Assistant over these items; returns once it is built.
    QWidget* _open_bulk_apply_popup(const manager::ItemViews& items);

private:
    QPointer<QWidget> m_item_assistant;
};

}  // namespace qv::gui
