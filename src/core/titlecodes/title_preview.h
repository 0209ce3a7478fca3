#pragma once
// The live preview of the title-coding guide: what a coded photo title the
// seller types becomes (final title, prices, quantity, extra-image number,
// codes and the item specifics they select).
//
// The preview reads a grammar of its own, narrower than the batch reader's:
//   "Ring [UK.2][S]995b"  ->  title "Ring", codes UK S, quantity 2,
//                             start price 9.95, 2nd image in the set
// It reads the same per-user settings file every other window edits, and
// never writes it. Nothing here keeps state or throws on any input.

#include <QString>
#include <QStringList>
#include <optional>

#include "base/record.h"

namespace qv::logic {

// ---- settings --------------------------------------------------------------

// The per-user settings object as stored; an empty object when the file is
// missing, unreadable or not a JSON object.
Record _load_config();
// Modification time of the settings file in seconds; 0.0 when it is missing.
double _get_config_mtime();

// The known title codes of code_mappings: upper-case, each once, longest
// first. Empty when any entry is not a record.
QStringList _known_title_code_keys(const Record& cfg);
// The same, read from the settings file at the moment of the call.
QStringList _known_title_code_keys();

// ---- parse -----------------------------------------------------------------

// A segment split greedily into the known codes (longest first at each
// place); the rest from a place where none begins is one code.
QStringList _split_segment_to_known_codes(const QString& segment, const QStringList& known);

// Cents as money text: "995" -> "9.95", "5" -> "0.05", "0" -> "0.00";
// nothing for an absent or empty text or one that is not a whole number.
std::optional<QString> _money_from_int(const std::optional<QString>& digits);

struct PreviewParse {
    QString base_title;
    QStringList codes;  // upper-case, each once, longest first
    std::optional<int> qty;
    std::optional<QString> start_price;
    std::optional<QString> bin_price;
    std::optional<int> variant_index;  // 2..26
};

// The typed title read with the listing type ("Fixed" or "Auction"); the
// known codes come fresh from the settings file.
PreviewParse _parse_title(const QString& typed, const QString& listing_type);
// The same with the known codes given (longest first).
PreviewParse _parse_title(const QString& typed, const QString& listing_type, const QStringList& known);

// ---- composition -----------------------------------------------------------

struct PreviewContext {
    Record code_maps = Record::object();   // upper-case code -> its code_mappings entry
    Record folder_map = Record::object();  // one folder mapping, or {}
};

// Global title codes only.
PreviewContext _context_basic(const Record& cfg);
// Global title codes and the folder mapping of `folder` (backslashes read as
// slashes), else the first folder mapping, else none.
PreviewContext _context_adv(const Record& cfg, const std::optional<QString>& folder);

// Codes the maps do not know split into their known letters: with M and E
// in reach, ME becomes M, E; a code in reach always stays whole.
QStringList _expand_codes(const QStringList& codes, const Record& code_maps, const Record& folder_map);

struct PreviewResult {
    QString final_title;
    std::optional<int> qty;
    std::optional<QString> start_price;
    std::optional<QString> bin_price;
    std::optional<int> variant_index;
    Record fixed_specs = Record::object();  // aspect -> value, the folder's fixed values
    Record coded_specs = Record::object();  // aspect -> value chosen by a code
    QStringList codes;                      // the expanded codes
    Record folder = Record::object();       // the folder mapping used
};

PreviewResult _apply_title_logic(const PreviewParse& parsed, const PreviewContext& ctx);

// ---- what the guide shows --------------------------------------------------

// "2nd", "3rd", "4th", "11th", "21st", "22nd", "23rd" ...
QString english_ordinal(int n);

// The five rows of a preview band; "—" where there is nothing to show.
struct PreviewBand {
    QString title, qty, start, bin, variant;
};
PreviewBand preview_band(const PreviewResult& result);
// The text box under a band: the applied codes, then the item specifics.
QString preview_details(const PreviewResult& result);

// The folder choices of the guide: the `folder` of every folder mapping, in
// order; "(no folders configured)" alone when there are none.
QStringList guide_folders(const Record& cfg);
inline constexpr const char* NO_FOLDERS = "(no folders configured)";
// The folder mapping whose `folder` is exactly `folder`, else the first one;
// nothing when there are none.
std::optional<Record> guide_current_map(const Record& cfg, const QString& folder);
// The category and store texts of a folder mapping (name, else id, else "").
QString guide_category_text(const Record& folder_map);
QString guide_store_text(const Record& folder_map);

}  // namespace qv::logic
