#pragma once
// Rules of the builder and bucket panels: the Status and Desc badges of the
// Single items table, the category filter over the bucket, the quick profile
// chooser's list and what a pick writes.

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "base/record.h"
#include "manager/draft_items.h"

namespace qv::manager {

inline constexpr const char* ALL_CATEGORIES = "All categories";

// "Missing category" without a category id; else from the description status
// ("Reviewed", "AI draft" -> "AI analyzed", "Custom" -> "Ready"); else
// "AI analyzed" with image facts or an AI result; else "Not started".
QString _single_item_overall_status(const Record& item);

// The label after a coloured circle ("🟢 Ready"); "" for a blank label.
// kind "desc" picks the Desc column's circles, anything else the Status ones.
QString _table_badge_text(const QString& label, const QString& kind = QStringLiteral("status"));

// An item's category as the filter names it: category_display, else
// category_id, whitespace-normalised; "No category" without either.
QString single_item_category_label(const Record& item);

// "All categories", then each item's label in bucket order, each label once
// (later spellings that differ only in case are left out).
QStringList _single_item_category_filter_choices(const ItemViews& items);
// The same choices gathered one item at a time (a large bucket read in turns).
class CategoryFilterChoices {
public:
    void add(const Record& item);
    const QStringList& choices() const { return m_choices; }

private:
    QStringList m_choices{QString::fromUtf8(ALL_CATEGORIES)};
    QSet<QString> m_seen;
};

// The filter choice after the choices changed: the current one when it is
// among them (its listed spelling, compared ignoring case), else
// "All categories". A blank choice counts as "All categories".
QString synced_category_filter(const QString& current, const QStringList& choices);

// Whether an item's row is shown: always outside Single items and for a blank
// or "All categories" choice; else when its label equals the choice ignoring
// case (the choices are listed once per spelling, so every spelling must match).
bool _single_item_matches_filter(const Record& item, const QString& choice, bool single_mode);

// The bucket's count beside its heading: "20 items", "1 item", "No items";
// "3 of 20 items" while the category filter hides some.
QString bucket_count_text(int shown, int total);

// The quick chooser's (id, label) pairs: in Single items first ("",
// no_profile_label); then every combobox label with an id, sorted ignoring
// case, with its id trimmed.
using QuickChoice = std::pair<QString, QString>;
std::vector<QuickChoice> quick_profile_choices(const Record& label_to_id, bool single_mode,
                                               const QString& no_profile_label);

// What a pick writes into the profile combobox: in Single items an empty id
// is no_profile_label; else the label trimmed; nothing when both are empty.
std::optional<QString> quick_pick_choice(const QString& id, const QString& label, bool single_mode,
                                         const QString& no_profile_label);

}  // namespace qv::manager
