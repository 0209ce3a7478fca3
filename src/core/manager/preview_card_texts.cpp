/*
 * Turns the focused item, the draft and the working profile into the finished strings and flags of
 * a preview card. A caller picks a layout from the mode and passes it on with the gathered values;
 * one branch then reads the item itself, the other mostly the draft and the selected profile. Chip
 * labels are built here as plain words, and the colour rule recognises them by those words, so a
 * reworded chip can change colour. Nothing is remembered between calls.
 */
#include "manager/preview_card_texts.h"

#include "manager/captions.h"
#include "manager/item_texts.h"
#include "manager/aspect_schema.h"
#include "manager/row_category.h"
#include "titlecodes/local_names.h"

namespace qv::manager {

namespace {

const char* const kUiAccent = "#6F8FC6";
const char* const kDash = "—";

QString or_dash(const QString& text) { return text.isEmpty() ? QString::fromUtf8(kDash) : text; }

}  // namespace

// Anything that is not an object, such as a list, counts as 0 instead of being walked.
int _count_filled_values(const Record& map) {
    if (!map.is_object()) return 0;
    int n = 0;
    for (const auto& [key, value] : map.items())
        if (!is_blank(value)) ++n;
    return n;
}

// The first matching rule wins, so the order decides. "No listing settings" holds both "no " and
// "set" and must reach the red test before the green one; "Ready to review" turns orange because
// "review" is tried before "ready". "No profile" is compared whole, ahead of the red test that
// would otherwise catch it.
ChipColors _preview_chip_colors(const QString& label) {
    const QString t = label.trimmed().toLower();
    // Parts match anywhere in the label, inside longer words too; the trailing space in "no "
    // keeps it from hitting words like "normal".
    const auto with = [&t](std::initializer_list<const char*> parts) {
        for (const char* p : parts)
            if (t.contains(QString::fromUtf8(p))) return true;
        return false;
    };
    QString bg = QStringLiteral("#5E7E93");
    if (t.isEmpty()) bg = QStringLiteral("#5E7E93");
    else if (t == u"no profile") bg = QStringLiteral("#D88B2E");
    else if (with({"missing", "no ", "not set", "not ready"})) bg = QStringLiteral("#D95C5C");
    else if (with({"review", "manual", "custom"})) bg = QStringLiteral("#D88B2E");
    else if (with({"ai", "draft", "busy"})) bg = QString::fromLatin1(kUiAccent);
    else if (with({"set", "ready", "selected"})) bg = QStringLiteral("#58A372");
    return {bg, QStringLiteral("#FFFFFF")};
}

// The single flag counts in "listings" mode alone; another mode gives Variations whatever the flag
// says.
CardLayout card_layout(const QString& mode, bool single_mode) {
    if (mode == u"listings") return single_mode ? CardLayout::Single : CardLayout::Collections;
    return CardLayout::Variations;
}

CardTexts preview_card_texts(const CardInput& in) {
    CardTexts out;
    const bool single = in.layout == CardLayout::Single;
    // An empty object stands in for an absent item, so the lookups below need no test of their
    // own. It is const like the optional's content, which lets the reference bind to either one
    // without a copy, and it must live as long as that reference.
    const Record none = Record::object();
    const Record& item = in.item ? *in.item : none;

    QString title = first_text(item, {"clean_title", "key"});
    out.title = _preview_trim_text(title, 80);
    if (out.title.isEmpty())
        out.title = in.layout == CardLayout::Variations ? QStringLiteral("Select a listing to review")
                                                        : QStringLiteral("Pick an item to review");
    // Worked out even with no item: the Single chips show it then as well, while the description
    // line switches to a prompt.
    const QString desc_status = _desc_status_for(item);
    if (single) {
        out.header = QStringLiteral("SELECTED ITEM");
        out.category = or_dash(_preview_trim_text(
            category_text(trimmed_text_at(item, "category_id"), text_at(item, "category_display")), 72));
        out.profile = or_dash(_preview_trim_text(text_at(item, "profile_label"), 52));
        out.settings = or_dash(_preview_trim_text(text_at(item, "listing_settings_profile_label"), 52));
        // A count of 0 reads "Open editor", as does a missing item whatever the count says.
        out.specifics = in.item && in.item_specifics_count > 0 ? QStringLiteral("%1 set").arg(in.item_specifics_count)
                                                               : QStringLiteral("Open editor");
        out.description = in.item ? desc_status : QStringLiteral("Pick an item to describe");
        // The second caption stays empty because the profile button is hidden in this layout; its
        // slot remains so that the others keep their positions.
        out.captions = {QStringLiteral("Find category"), QString(), QStringLiteral("Choose settings"),
                        QStringLiteral("Edit specifics")};
        out.profile_button_shown = false;
        out.item_buttons_enabled = in.item.has_value();
        out.chips = {trimmed_text_at(item, "category_id").isEmpty() ? QStringLiteral("Missing category")
                                                                    : QStringLiteral("Category set"),
                     trimmed_text_at(item, "listing_settings_profile_id").isEmpty()
                         ? QStringLiteral("No listing settings")
                         : QStringLiteral("Listing settings set"),
                     desc_status};
    } else {
        out.header = in.layout == CardLayout::Collections ? QStringLiteral("SELECTED LISTING")
                                                          : QStringLiteral("REVIEW & PREVIEW");
        // The category the rows are posted in (row_category.h): the draft's,
        // or a kept listing's own.
        const BucketCategory bucket{false, in.layout == CardLayout::Variations, in.draft_category_id,
                                    in.draft_category_display};
        // Without an item, or when the row has no category of its own, the draft's category is the
        // one shown and tested for the chip.
        const bool own = in.item && row_has_own_category(item, bucket);
        const QString category_id = own ? shown_category(item, bucket).id : in.draft_category_id.trimmed();
        out.category = or_dash(_preview_trim_text(
            own ? category_text(category_id, text_at(item, "category_display")) : in.draft_category_display, 72));
        out.profile = or_dash(_preview_trim_text(in.selected_profile_label, 52));
        out.settings = or_dash(_preview_trim_text(in.selected_profile_settings_label, 52));
        out.specifics = in.parent_specifics_filled > 0 ? QStringLiteral("%1 preset").arg(in.parent_specifics_filled)
                                                       : QStringLiteral("No specifics yet");
        out.description = in.item ? desc_status : QStringLiteral("Pick a row to describe");
        // The same actions as the builder's category, profile and specifics
        // buttons, under the same captions.
        out.captions = {QString::fromUtf8(SELECT_CATEGORY_CAPTION), QString::fromUtf8(EDIT_PROFILE_CAPTION),
                        QString::fromUtf8(EDIT_LISTING_SETTINGS_CAPTION), QString::fromUtf8(PROFILE_SPECIFICS_CAPTION)};
        out.profile_button_shown = true;
        out.item_buttons_enabled = true;
        // Chips test ids, not labels: a profile with an id but no label reads "Profile selected"
        // while its row shows a dash.
        out.chips = {category_id.isEmpty() ? QStringLiteral("Missing category") : QStringLiteral("Category set"),
                     in.selected_profile_id.trimmed().isEmpty() ? QStringLiteral("No profile")
                                                                : QStringLiteral("Profile selected"),
                     in.selected_profile_settings_id.trimmed().isEmpty() ? QStringLiteral("No listing settings")
                                                                         : QStringLiteral("Listing settings set"),
                     in.item ? desc_status : QStringLiteral("Ready to review")};
    }
    // Applies to both branches: the AI buttons need an item even where the other buttons stay on
    // without one.
    out.ai_buttons_enabled = in.item.has_value();
    return out;
}

std::array<QString, 4> _preview_profile_summary(const PresetInput& in) {
    if (!in.profile)
        return {QStringLiteral("No profile selected"), QString::fromUtf8("Profile category: —"),
                QStringLiteral("Profile specifics: 0 set"), QString::fromUtf8("Listing settings: —")};
    QString name = trimmed_text_at(*in.profile, "name");
    if (name.isEmpty()) name = QStringLiteral("Selected profile");
    // A count handed in wins even when it is 0; the profile's own map is counted only when none
    // was given.
    int count = in.specifics_count ? *in.specifics_count
                                   : _count_filled_values(object_at(*in.profile, "map_aspect_values"));
    return {name, QStringLiteral("Profile category: ") + or_dash(_preview_trim_text(in.category_display, 56)),
            QStringLiteral("Profile specifics: %1 set").arg(count),
            QStringLiteral("Listing settings: ") + or_dash(_preview_trim_text(in.settings_label, 56))};
}

}  // namespace qv::manager
