#pragma once
// What the preview card says about the item in focus, per layout: the header,
// the title, the four information rows, the description line, the captions
// and states of the row buttons, the status chips and their colours, and the
// profile preset lines.

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "base/record.h"
#include "manager/item_texts.h"  // _preview_trim_text

namespace qv::manager {

// Values of a map whose text is not blank.
int _count_filled_values(const Record& map);

// A chip's background and text colours for its label.
struct ChipColors {
    QString background;
    QString text;
};
ChipColors _preview_chip_colors(const QString& label);

enum class CardLayout { Variations, Collections, Single };
CardLayout card_layout(const QString& mode, bool single_mode);

// What the card is filled from; the window gathers it.
struct CardInput {
    CardLayout layout = CardLayout::Single;
    std::optional<Record> item;  // the item in focus
    // The layouts other than Single items describe the draft and the working profile.
    QString draft_category_id;
    QString draft_category_display;
    QString selected_profile_id;
    QString selected_profile_label;
    QString selected_profile_settings_id;     // listing_settings_profile_id of the selected profile
    QString selected_profile_settings_label;  // its name
    int parent_specifics_filled = 0;
    // Single items: the item's specifics count.
    int item_specifics_count = 0;
};

struct CardTexts {
    QString header;
    QString title;
    QString category;
    QString profile;
    QString settings;
    QString specifics;
    QString description;
    // Category, profile, listing settings, specifics.
    std::array<QString, 4> captions;
    bool profile_button_shown = true;
    bool item_buttons_enabled = true;  // category, listing settings and specifics (Single items)
    bool ai_buttons_enabled = false;   // "Open Item Assistant" and "Quick image scan"
    QStringList chips;
};

CardTexts preview_card_texts(const CardInput& in);

// The four lines of the profile preset box.
struct PresetInput {
    std::optional<Record> profile;   // none: no profile
    QString category_display;        // the profile's category as the card names it ("" when none)
    std::optional<int> specifics_count;  // filled values the profile gives (nothing: could not be worked out)
    QString settings_label;          // name of its listing settings ("" when it names none)
};
std::array<QString, 4> _preview_profile_summary(const PresetInput& in);

}  // namespace qv::manager
