/*
 * Derives the short texts and choices around the bucket from item records: status and badge
 * labels, the category filter, the quick profile list and the item count. The parts depend on
 * shared wording: _table_badge_text recognises the labels _single_item_overall_status returns, and
 * both the filter's choices and its row test go through single_item_category_label. The functions
 * work only on their arguments; CategoryFilterChoices alone gathers state, across its add calls.
 */
#include "manager/builder_rules.h"

#include <QSet>
#include <algorithm>

#include "manager/item_texts.h"
#include "titlecodes/local_names.h"

namespace qv::manager {

namespace {

bool holds_something(const Record& item, const char* key) {
    const Record* v = find(item, key);
    return v && !is_blank(*v);
}

}  // namespace

// The first match decides, so a missing category hides even a reviewed description. Image facts
// and AI results count only when the description status is none of the three named here.
QString _single_item_overall_status(const Record& item) {
    if (trimmed_text_at(item, "category_id").isEmpty()) return QStringLiteral("Missing category");
    const QString desc = _desc_status_for(item);
    if (desc == u"Reviewed") return QStringLiteral("Reviewed");
    if (desc == u"AI draft") return QStringLiteral("AI analyzed");
    if (desc == u"Custom") return QStringLiteral("Ready");
    if (holds_something(item, "image_facts") || holds_something(item, "ai_result")) return QStringLiteral("AI analyzed");
    return QStringLiteral("Not started");
}

// Labels are recognised by their lower-cased text, so a status reworded elsewhere must be reworded
// here too, or it drops to the white circle that "Not started" gets. The kind matters as well:
// "Custom" is orange for "desc" but white for the status column.
QString _table_badge_text(const QString& label, const QString& kind) {
    const QString text = logic::_norm_ws(label);
    if (text.isEmpty()) return {};
    const QString low = text.toLower();
    const char* circle = "⚪";
    if (kind == u"desc") {
        if (low == u"ai draft") circle = "🔵";
        else if (low == u"reviewed") circle = "🟢";
        else if (low == u"custom") circle = "🟠";
    } else {
        if (low == u"missing category") circle = "🔴";
        else if (low == u"ai analyzed") circle = "🔵";
        else if (low == u"ready" || low == u"reviewed") circle = "🟢";
    }
    return QString::fromUtf8(circle) + u' ' + text;
}

QString single_item_category_label(const Record& item) {
    QString label = logic::_norm_ws(text_at(item, "category_display"));
    if (label.isEmpty()) label = logic::_norm_ws(text_at(item, "category_id"));
    return label.isEmpty() ? QStringLiteral("No category") : label;
}

QStringList _single_item_category_filter_choices(const ItemViews& items) {
    CategoryFilterChoices choices;
    for (const ItemView& item : items)
        if (item) choices.add(*item);
    return choices.choices();
}

// m_seen holds lower-case labels and m_choices the first spelling met, so "Toys" followed by
// "TOYS" leaves only "Toys".
void CategoryFilterChoices::add(const Record& item) {
    const QString label = single_item_category_label(item);
    const QString low = label.toLower();
    if (m_seen.contains(low)) return;
    m_seen.insert(low);
    m_choices << label;
}

// With "Toys" listed, a current " toys " comes back as "Toys". A category that is no longer listed
// falls back to showing all.
QString synced_category_filter(const QString& current, const QStringList& choices) {
    const QString want = current.trimmed();
    if (want.isEmpty()) return QString::fromUtf8(ALL_CATEGORIES);
    for (const QString& choice : choices)
        if (choice.compare(want, Qt::CaseInsensitive) == 0) return choice;
    return QString::fromUtf8(ALL_CATEGORIES);
}

bool _single_item_matches_filter(const Record& item, const QString& choice, bool single_mode) {
    if (!single_mode) return true;
    const QString want = choice.trimmed();
    if (want.isEmpty() || want == QString::fromUtf8(ALL_CATEGORIES)) return true;
    // Uses the same label as the choices, so picking "No category" finds the items with neither a
    // name nor an id.
    return single_item_category_label(item).compare(want, Qt::CaseInsensitive) == 0;
}

std::vector<QuickChoice> quick_profile_choices(const Record& label_to_id, bool single_mode,
                                               const QString& no_profile_label) {
    std::vector<QuickChoice> sorted;
    if (label_to_id.is_object()) {
        for (auto it = label_to_id.begin(); it != label_to_id.end(); ++it) {
            const QString id = to_text(it.value()).trimmed();
            if (id.isEmpty()) continue;
            sorted.emplace_back(id, qs(it.key()));
        }
    }
    // Being stable, the sort leaves labels that differ only in case in the order the record gave
    // them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QuickChoice& a, const QuickChoice& b) {
        return a.second.compare(b.second, Qt::CaseInsensitive) < 0;
    });
    std::vector<QuickChoice> choices;
    // Added after the sort so that it heads the list whatever its label is.
    if (single_mode) choices.emplace_back(QString(), no_profile_label);
    choices.insert(choices.end(), sorted.begin(), sorted.end());
    return choices;
}

std::optional<QString> quick_pick_choice(const QString& id, const QString& label, bool single_mode,
                                         const QString& no_profile_label) {
    // Must come before the next test: in Single items a blank id with a blank label means no
    // profile, while elsewhere the same pair means nothing is written.
    if (single_mode && id.trimmed().isEmpty()) return no_profile_label;
    if (id.trimmed().isEmpty() && label.trimmed().isEmpty()) return std::nullopt;
    return label.trimmed();
}

// The noun follows the total, not the shown count: 0 of 1 gives "0 of 1 item". A shown count equal
// to or above the total gives the plain form.
QString bucket_count_text(int shown, int total) {
    if (total <= 0) return QStringLiteral("No items");
    const QString items = total == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(total);
    return shown < total ? QStringLiteral("%1 of %2").arg(shown).arg(items) : items;
}

}  // namespace qv::manager
