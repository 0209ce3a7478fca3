#pragma once
// Small texts the bucket shows about its items: the Desc column, the
// REVISE MODE banner and the AI switch they share; and how the window's texts
// are shortened for a narrow place.

#include <QString>
#include <functional>
#include <optional>

#include "base/record.h"
#include "manager/draft_items.h"

namespace qv::manager {

// A text shortened for a narrow place: whitespace-normalised, and when longer
// than `max` characters its first max - 1, trailing blanks removed, and "…".
QString _preview_trim_text(const QString& text, int max);

// A one-line status text shortened to `room` as `width` measures it, never in
// the middle of a word: whole when it fits; otherwise what follows " — " goes
// first ("450 listings cached locally …"), then words from the end
// ("450 listings cached …"); only a first word too wide for the room loses
// letters. What is kept ends in " …" ("…" after a cut word).
QString elide_at_words(const QString& text, int room, const std::function<int(const QString&)>& width);

// "No desc" for a blank description_override; else by description_source:
// "ai" -> "AI draft", "mixed" -> "Reviewed", anything else (also none) -> "Custom".
QString _desc_status_for(const Record& item);

// An item with a true _revise_marked, and how many of the items have one.
bool revise_marked(const Record& item);
int revise_marked_count(const ItemViews& items);
// "REVISE MODE — 3 listing(s) to revise" in the listings modes, "REVISE MODE —
// variation listing to revise" in the variation mode; nothing for no item.
std::optional<QString> revise_banner_text(int marked, bool listings_mode);

// The settings key of the AI switch; missing means on, any stored value
// counts by its truth.
inline constexpr const char* AI_SWITCH_KEY = "item_assistant_ai_enabled";
bool ai_switch_on(const Record& cfg);

}  // namespace qv::manager
