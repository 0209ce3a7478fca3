#pragma once
// The category aspects of the listings manager and its draft category.
//
// Every part that validates or offers item specifics looks a category's
// aspects up here: the window's aspects cache first (a locked map, filled by
// background work too), then the settings' taxonomy cache; fetching from the
// server only where a caller asks for it. The draft category is the one
// chosen with the builder panel's "Select..." button (and by imports, profile
// selection and the AI category choice): after each choice the variations
// check (Multi-variations), the aspects, the summary line and the specifics
// columns follow in the background. Only the answer for the category chosen
// last is shown; an earlier, slower answer is dropped.

#include <QPointer>
#include <QString>

#include "base/record.h"
#include "gui/manager/manager_part.h"

class QWidget;

namespace qv::gui {

class DraftCategory : public ManagerPart {
public:
    using ManagerPart::ManagerPart;

    // Stores a server reply under "<SITE>:<category>" and returns the blob.
    Record _store_aspects_cache(const QString& key, const Record& reply);
    // GET /web/aspects on the caller's thread (any thread); [] on any failure.
    // `site` defaults to the window's site.
    Record _fetch_category_aspects_sync(const QString& category_id, const QString& site = {}, double timeout_s = 6);
    // The cached records of a category (window cache, else the settings'
    // taxonomy cache); never fetches.
    Record _category_aspects_from_cache(const QString& category_id, const QString& site = {});
    // The Specifics column's count for an item (its category for the window's site).
    int _single_item_specifics_count(const Record& item) const;

    // "Select..." of the builder panel: the category search picker.
    void _pick_category_for_draft();
    // After draft_category_id was set: variations check, aspects, summary and
    // the specifics columns, in the background.
    void _after_category_selected(const QString& category_id, bool skip_variations_check = false);

    // How many category choices were made; an answer carries the number of its choice.
    int generation() const { return m_generation; }

private:
    int m_generation = 0;
    QPointer<QWidget> m_picker;
};

}  // namespace qv::gui
