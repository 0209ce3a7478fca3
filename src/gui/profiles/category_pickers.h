#pragma once
// The two pickers every window uses to choose a category: the eBay category
// search picker and the seller's store-category tree. Both return their
// modal window at once; `on_pick` gets the chosen {id, name, path} at most
// once, just before the window closes, and closing without a choice calls
// nothing. Callers that need to know when a picker is gone watch destroyed().

#include <QString>
#include <functional>
#include <optional>

#include "profiles/category_search.h"

class QWidget;

namespace qv::gui {

using CategoryPickCallback = std::function<void(const logic::CategoryPick&)>;

// "Search eBay categories" for `site`. With a non-empty `seed_query` the entry
// holds it and a search runs 60 ms after the window is built.
// `show_variations` is accepted for callers' sake: the Variations column is
// always shown and filled.
QWidget* _popup_category_picker(QWidget* parent, const QString& site, CategoryPickCallback on_pick,
                                const std::optional<QString>& seed_query = std::nullopt,
                                bool show_variations = false);

// "Pick store category (Tree)" for `site` (any case, "NL" when empty).
QWidget* _popup_store_picker(QWidget* parent, const QString& site, CategoryPickCallback on_pick);

}  // namespace qv::gui
