#pragma once
// The rules behind the item-specifics editor window: which targets its tree
// shows and which one it opens on, when a change of the settings file asks
// for a new tree, what each row of the aspects table says, and the edits
// (bulk set and clear, code maps and their copies, writing a target back).

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/record.h"
#include "specifics/aspects_cache.h"
#include "specifics/specifics_model.h"

namespace qv::specifics {

// ---- the target tree ------------------------------------------------------------
// The path parts of a folder mapping's node; nothing when the tree does not
// show it (no folder, or neither a category id nor a profile link).
std::optional<QStringList> tree_parts(const Record& mapping);
// The node text of a profile: its name, else profile_name, else the id.
QString profile_node_text(const Record& profile, const QString& id);

// The index of the target a caller asks for among `targets` (in tree order):
// the first whose key is the folder's key or ends with "/" and it, else the
// first whose ebay_category_id is the category id, else the last; -1 without
// targets.
int preselected_index(const std::vector<Record>& targets, const std::optional<QString>& folder,
                      const std::optional<QString>& category_id);

// One sorted entry per folder mapping and profile: key, category id, site.
// It changes only when a change of the settings file moves a target.
QStringList _calc_mappings_sig(const Record& cfg);

// ---- the aspects table ------------------------------------------------------------
enum class RowTag { None, TitleCoded, ImportedExtra };

struct AspectRow {
    QString aspect;
    QString value;
    QString source;
    RowTag tag = RowTag::None;
};

// One row per aspect of the category, then the fixed values of names that are
// not aspects of the category.
std::vector<AspectRow> aspect_rows(const std::vector<Aspect>& aspects, const EffectiveMapping& eff);

// "[A] or [B] · default=x · value=y": the codes of an aspect, not the values they select.
QString _format_titlecoded_value(const QString& aspect, const Record& mapping);
// The codes of a stored code-map entry in any of its forms, for the tooltip.
QStringList _code_tokens_from_raw(const Record& raw);
// "Title code: [A] or [B]", "Value: x", with " (inherited)" when it comes from the link.
QString tooltip_text(const QString& aspect, const EffectiveMapping& eff);
// The value box's text for an aspect of the shown target: its own fixed value,
// empty when the target has codes for it or the value is not an allowed one.
QString editor_text(const QString& aspect, const Record& shown, const Aspect* record);

// ---- targets chosen for a change ------------------------------------------------
// A change over several targets acts on the targets chosen when it was asked
// for (a dialog opened), not on what the tree shows when it lands; one that
// was deleted meanwhile (another window, another copy) is skipped, and the
// seller is told which.
struct ChosenTarget {
    QString key;   // target_key
    QString name;  // as the tree showed it: a profile's name, a mapping's folder
};
ChosenTarget chosen_target(const Record& target);
// The names of the chosen targets `cfg` no longer holds, in the order chosen.
QStringList chosen_targets_gone(const Record& cfg, const std::vector<ChosenTarget>& chosen);
// What the seller reads when chosen targets were deleted before a change
// landed ("" when none were). `what` names the change ("The value").
QString gone_targets_notice(const QString& what, const QStringList& gone);

// ---- edits ----------------------------------------------------------------------
// Sets (or with clear_only removes) the fixed value of `aspect` on every
// folder mapping and profile of `cfg` whose key is in `bulk` and which passes
// the bulk-edit test. A profile with an active site also gets the new values
// in that site's snapshot, which the listings manager reads over its own
// maps. Returns whether anything changed.
bool apply_value_to_targets(Record& cfg, const QSet<QString>& bulk, const QString& aspect, const QString& value,
                            bool clear_only, const std::optional<QString>& active_site, const AspectsCache& cache);

// Removes the target's own fixed values of the given names; true when one was there.
bool clear_own_values(Record& target, const QStringList& names);

// Stores the aspect's code-map entry of the target in its normal form (an
// empty map when it has none), as the code editor does on opening.
void normalize_codes_in_place(Record& target, const QString& aspect);

// Gives every other bulk target of `cfg` that passes the bulk-edit test the
// edited target's code map of `aspect`. An empty map copies nothing, so the
// codes copied earlier stay. Returns whether anything changed.
bool copy_codes_to_targets(Record& cfg, const QString& edited_key, const QSet<QString>& bulk, const QString& aspect,
                           const std::optional<QString>& active_site, const AspectsCache& cache);

// The active site's entry of a profile's `item_specifics_by_site`, rewritten
// from the profile's non-empty maps; removed when all three are empty, so
// the listings manager, which reads the entry over the profile's own maps,
// never fills a value the profile no longer has.
void write_site_snapshot(Record& profile, const QString& site);

// One change of a target as the settings file holds it: gets the stored
// record (a profile as stored, not wrapped) and says whether it changed it.
using TargetChange = std::function<bool(Record& stored)>;

enum class PersistResult { Stored, Unchanged, NoProfileId, FolderGone, ProfileGone };
// Writes a change of a target back into `cfg`, which the caller has just read
// under the settings lock: only what `change` changes, on the record the file
// holds now, never a copy the window took earlier. The target is found by its
// key (a profile by id, a folder mapping by folder). A changed profile with
// an active site gets that site's snapshot rewritten from its maps. A target
// deleted meanwhile is not brought back from the window's copy: a folder
// mapping that is gone gives FolderGone, a profile that is gone ProfileGone,
// and `cfg` stays as it was.
PersistResult persist_target(Record& cfg, const Record& target, const std::optional<QString>& active_site,
                             const TargetChange& change);

// A target after a change was written: as the file holds it now (a profile
// wrapped for the editor), and whether the change changed anything.
struct PersistedTarget {
    Record target;
    bool changed = false;
};

// ---- the code map dialog -------------------------------------------------------------
// The code in its stored form (trimmed, upper case) when it is one or two
// letters of any alphabet.
std::optional<QString> validate_code(const QString& typed);
// The aspect's codes and values, ordered by the upper-case code.
std::vector<std::pair<QString, QString>> code_rows(const Record& target, const QString& aspect);
// Sets one code of the aspect's code map (maps created when missing).
void set_code(Record& target, const QString& aspect, const QString& code, const QString& value);
// Removes one code; false when the map did not hold it.
bool delete_code(Record& target, const QString& aspect, const QString& code);

}  // namespace qv::specifics
