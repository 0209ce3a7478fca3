#pragma once
// The batch pipeline's row building: from photo groups, their folders' rules
// and the hosted picture addresses to listing rows (row_schema_version 2), the
// schema the server's draft upload and web editor receive. Also the module's
// limits, the category-aspect fetch with its process-wide cache, the
// ampersand escape and the collection of photo groups from a folder argument.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/server_client.h"
#include "classic/folder_handler.h"
#include "titlecodes/folder_rules.h"
#include "base/record.h"

namespace qv::logic {

// ---- limits -----------------------------------------------------------------
// The marketplace's title limit, in characters (code points).
inline constexpr int EBAY_TITLE_MAX_LEN = 80;
// Picture types the marketplace takes: .bmp .gif .jpg .png .tif .jpeg .tiff
const QStringList& ALLOWED_IMAGE_EXTS();
inline constexpr int MIN_IMAGE_LONGEST_SIDE = 500;
// Examples listed per kind of picture problem.
inline constexpr int MAX_PROBLEM_EXAMPLES = 5;

// ---- folder argument ----------------------------------------------------------
// The photo groups of a folder argument: an absolute folder, a folder relative
// to category_head_folder (else to the working directory), or
// "MULTI::<path>|<path>|..." (parts relative to the working directory).
// Never fails: what cannot be read contributes nothing.
PhotoGroups _collect_items(const QString& folder, bool include_subs);

// ---- category aspects -----------------------------------------------------------
struct AspectRecord {
    QString name;
    bool required = false;
    QStringList values;  // without repeats, sorted ignoring case
};
using AspectList = std::vector<AspectRecord>;

// Process-wide cache: "<site>:<category id>" -> the category's aspects. The
// fetch below guards it; clear it only while no batch is building rows.
std::map<std::string, AspectList>& ASPECT_CACHE();

// The aspects of a category on a site (sorted by name ignoring case), fetched
// once per process; an empty list on any failure (nothing is cached then).
AspectList _fetch_taxonomy_aspects(const api::ServerConfig& scfg, const QString& site, const QString& category_id);

// ---- texts --------------------------------------------------------------------
// Every "&" that does not begin a character reference becomes "&amp;".
QString _xml_escape_amp(const QString& value);
// Texts escaped as above; any other value comes back unchanged.
Record _xml_escape_amp(const Record& value);

// The two forms of an item specifics map ("C:<aspect>" -> value) a listing
// row carries beside it: `item_specifics` with every bare "&" of a value
// escaped, and `item_specifics_pairs`, one {name, value} per entry sorted by
// key ignoring case, the name without its "C:" prefix, the value as text.
struct SpecificsFields {
    Record item_specifics;
    Record pairs;
};
SpecificsFields specifics_fields(const Record& aspects);

// ---- title ----------------------------------------------------------------------
// The title steps of one photo group, with what they found on the way.
struct GroupTitle {
    QString raw_title;    // the main name, else the name of the first picture's folder
    QString code_block;   // the first bracket block with its brackets
    QString clean_title;
    QStringList codes;    // the code list: block codes, then new tail codes
    Record rule;          // the folder's rule
    QString final_title;  // composed; never shortened
};

// Runs the title steps for `group` with `folder_for_rules` (the pre-check
// passes the seller's source folder, the row building the scanned one) and
// the settings prepared in `ctx`. With `absorb_failures` each step's failure
// is replaced by its fallback (the pre-check); otherwise it propagates (the
// row building).
GroupTitle compose_group_title(const PhotoGroup& group, const QString& folder_for_rules, const RuleContext& ctx,
                               bool absorb_failures);

// ---- schedule ---------------------------------------------------------------------
// schedule.interval_minutes, else interval_minutes, else 0, from the settings
// file read again.
int _get_interval_minutes_from_config();
// The IANA name of the local time zone (else the platform's names, else "UTC").
QString local_timezone_name();

// ---- rows ---------------------------------------------------------------------------
// The built-in description template used when the settings hold none.
QString builtin_description_template();

// One listing row per photo group, in order. The settings are read afresh;
// `addresses` maps each picture path to its hosted address (pictures without
// one are left out of their row). A failure in the title, code or rule steps
// propagates.
Record build_listing_rows(const PhotoGroups& groups, const QString& upload_site, const api::ServerConfig& scfg,
                          const std::map<QString, QString>& addresses);

}  // namespace qv::logic
