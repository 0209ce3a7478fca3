#pragma once
// The category aspects of the listings manager and its draft category.
//
// A category's aspects are the window's category data (category_data()):
// its cache first, then the settings' taxonomy cache; fetching from the
// server only where a caller asks for it. The draft category is the one
// chosen with the builder panel's "Select category" button (and by imports, profile
// selection and the AI category choice): after each choice the variations
// check (Multi-variations), the aspects, the summary line and the specifics
// columns follow in the background. Only the answer for the category chosen
// last is shown; an earlier, slower answer is dropped.

#include <QPointer>
#include <QString>

#include "base/record.h"
#include "gui/manager/manager_part.h"
#include "manager/category_data.h"

class QWidget;

namespace qv::logic {
struct CategoryPick;
}

namespace qv::gui {

class DraftCategory : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    explicit DraftCategory(ManageListingsWindow& window);

    // The cached records of a category (window cache, else the settings'
    // taxonomy cache); never fetches.
    Record _category_aspects_from_cache(const QString& category_id, const QString& site = {});
    // The Specifics column's count for an item (its category for the window's site).
    int _single_item_specifics_count(const Record& item) const;

    // "Select category" of the builder panel: the category search picker.
    void _pick_category_for_draft();
    // After draft_category_id was set: variations check, aspects, summary and
    // the specifics columns, in the background.
    void _after_category_selected(const QString& category_id, bool skip_variations_check = false);
    // A draft category chosen elsewhere (the Item Assistant): the id and the
    // text where given, then followed as above without the variations check.
    void _take_category_choice(const QString& id, const QString& display);

    // How many category choices were made; an answer carries the number of its choice.
    int generation() const { return m_generation; }

private:
    // A pick of the picker opened on `picked_for`, taken within the door's step.
    void take_pick(const logic::CategoryPick& pick, const QString& picked_for);
    int m_generation = 0;
    QPointer<QWidget> m_picker;
    // The draft category's aspects: an answer for a category chosen before is not shown.
    manager::CategoryDataService::Asker m_aspects;
};

}  // namespace qv::gui
