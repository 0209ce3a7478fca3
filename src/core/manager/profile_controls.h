#pragma once
// The rules behind the manager's profile controls, without windows: the
// labels of the profile combobox, the target site switch and what it does
// to Single items rows, the category row's summary, a category chosen for a
// profile, a profile or category given to one row, the quick-choice dialog's
// list and placement, and the background load of a category's data.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "base/record.h"
#include "manager/draft_items.h"
#include "manager/profile_store.h"
#include "profiles/condition_options.h"

namespace qv::manager {

// ---- profile labels ------------------------------------------------------------------
// label -> id for every profile with an id, sorted without case: the name (or
// the id when it has none); a name met again (without case, in stored
// order) gets " [2]", " [3]", ... In Single items `no_profile_label` -> ""
// comes first.
Record profile_label_map(const std::vector<Record>& profiles, bool single_mode, const QString& no_profile_label);

// ---- the target site ---------------------------------------------------------------------
// What a switch of the target site did to the Single items rows.
struct SiteRemap {
    bool changed = false;
    QStringList missing;   // profiles without a category for the site (first form of each name)
    QStringList prefetch;  // categories whose data the rows now need
};
// Every row gets the category and store category of `site`: a row without a
// profile loses both; a row whose profile is gone is left alone; a row with
// a profile takes the profile's category for the site (else "MISSING
// category for <site>") and its store category.
SiteRemap remap_single_items_for_site(const DraftItems& items, const Record& cfg, const QString& site);
// What a Single items row keeps of a site it leaves (`site`): the profile
// it has, and of each of its site's values (the category with its text and
// site, the store category) whether the seller set it there: what differs
// from what that profile gives for the site in `cfg` (the settings as saved
// now), or anything the row holds without a profile. What the profile gave
// is kept only as the form the row showed it in, with what the profile
// gave then; nothing of a row whose profile is no longer stored.
Record kept_for_site(const Record& item, const Record& cfg, const QString& site);
// The row back on `site`: its category and store category for the site
// (remap_single_items_for_site, the profile as saved now), then, when it
// still has the profile it had there (`kept`, kept_for_site), what the
// seller set there, and a value its profile gave in the form the row showed
// it while the profile still gives that value.
SiteRemap back_to_site(Record& item, const Record& kept, const Record& cfg, const QString& site);
// "No <site> category in profile(s): a, b, c..." (three names at most); "" for none.
QString missing_categories_notice(const QString& site, const QStringList& names);
// "MISSING category for <site>".
QString missing_category_display(const QString& site);

// ---- the category row ------------------------------------------------------------------
// The summary of aspects already cached: "Required: " with the required
// names, else "Item specifics: " with all names (ten at most, " ..." after);
// "" without aspects.
QString cached_aspects_summary(const Record& records);

// ---- a category chosen for a profile ---------------------------------------------------
// The id of a category pick (`id`, else `categoryId`), trimmed.
QString category_pick_id(const Record& pick);
// Its text: path, else name, else the id.
QString category_pick_text(const Record& pick);
// The profile with the pick as its category on `site` (category_ids entry,
// the older single category and its site).
Record profile_with_category(const Record& profile, const Record& pick, const QString& site);
// Whether the profile may be offered a name: none yet, or a "New profile" one.
bool offers_profile_name(const Record& profile);

// ---- Single items rows ---------------------------------------------------------------------
// A row given a profile: the profile's id and label, its listing settings
// when it links some (else the row's stay), the store category and the
// category the profile gives an empty row (the draft category when it has
// none for the site), specifics and overrides emptied. The profile rule is
// applied afterwards by the caller. A row kept_from_profiles() keeps its
// specifics, and its category unless the profile has one for the site.
void give_row_profile(Record& item, const Record& profile, const Record& cfg, const SingleRowContext& ctx);
// A row given a listing-settings profile (`sid` "" for none) and the store
// category resolved again from its own profile (`profile`, {} for none).
void give_row_listing_settings(Record& item, const QString& sid, const Record& profile, const Record& cfg,
                               const SingleRowContext& ctx);
// A row losing its profile; with clear_specifics its specifics too.
void clear_row_profile(Record& item, bool clear_specifics);

struct RowCategoryChange {
    bool revalidate_condition = false;  // the row had another category before
    bool profile_dropped = false;       // its profile names another category for the site
};
// A row given a category picked in Single items.
RowCategoryChange give_row_category(Record& item, const QString& id, const QString& text, const QString& site,
                                    const Record& row_profile);
// A row's condition as checking it against its category's options found it:
// kept as the option writes it, else (no option holds it) emptied and unlocked.
void take_checked_condition(Record& item, const logic::ConditionChoice& choice);

// ---- the quick-choice dialog -----------------------------------------------------------------
using Choice = std::pair<QString, QString>;  // (id, label)
// The entries whose label holds the trimmed filter (any case; all for an empty one).
std::vector<Choice> filter_choices(const std::vector<Choice>& entries, const QString& filter);
// A line of the list: "✓ " before the current entry, two blanks before the others.
QString choice_line(const Choice& entry, const QString& current_id);
// What the edit button edits: the selected entry, else the current one, else
// the first of the whole list; nothing for an empty list.
std::optional<Choice> edit_choice(const std::vector<Choice>& entries, const std::optional<Choice>& selected,
                                  const QString& current_id);
inline constexpr int QUICK_CHOICE_WIDTH = 430;
inline constexpr int QUICK_CHOICE_HEIGHT = 420;
// The dialog's top left: near the anchor but kept on the screen (8 pixels
// from the left, top and right edges, 40 from the bottom); without an anchor
// centred over `parent`, at least 8 pixels from the left and top. A screen
// of size 0 counts as 1400 x 900.
QPoint quick_choice_position(const std::optional<QPoint>& anchor, QSize screen, const QRect& parent);

}  // namespace qv::manager
