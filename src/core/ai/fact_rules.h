#pragma once
// The rules that turn raw AI output and the seller's own notes into facts:
// a value for one field of a draft item with its source and an accuracy from
// 0 to 100 that decides whether the assistants show it, tick it or drop it.
//
// Fact:       {"value": text, "source": text, "accuracy": whole number}
// Fact map:   field or aspect name -> fact (an ordered record)
// Image fact: {"key", "value", "accuracy", "raw_value", "taxonomy_match",
//              "needs_review", "allowed_sample", ...the server's other keys}
//
// Every function here is pure and never throws: unreadable numbers count as
// 0 or nothing, unusable values give an empty text.

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "base/record.h"

namespace qv::ai {

// The most a price or a quantity may be, wherever an answer, a note or the
// seller sets one: anything above is a slip or a hostile answer, never what
// the seller means.
inline constexpr double kMaxPrice = 100000.0;
inline constexpr int kMaxQuantity = 100000;

// A confidence in any form as a whole percent: up to 1.0 a fraction, above it
// already a percent; halves go to the even neighbour; at most 100. Not a
// number, 0 or less gives 0.
int _ai_confidence_to_percent(const Record& raw);

// "voice", "text" or "ai" for an AI result; "" for an empty or missing one.
QString _ai_result_source_mode(const Record& result);

// The value as text, collapsed and lower-cased.
QString _fact_value_compare_key(const Record& value);

// A price a listing can carry: the amount rounded to cents, when that is
// above 0 and at most kMaxPrice (0.004 is no price: it would be written as 0).
std::optional<double> listing_price(double amount);

// The value cleaned for the field, or "" when the AI's answer is chatty or
// unusable. For "price" the first amount of the value as written and as the
// one price reader reads it ("12,50", "1.250", "1 250"), kept only when it is
// a listing_price ("−5" and "0.004" are none); for "qty" and "quantity" a
// whole number from 1 to kMaxQuantity. A number with an exponent ("1e308",
// "5e-7") is no amount.
QString _sanitize_ai_field_value(const QString& field, const Record& raw);

// True when a value sends the buyer elsewhere instead of giving one: a
// pointer to a label, a tag, the photos or the description in any wording
// of the language tables ("zie foto's", "see label", "siehe Etikett", "as
// pictured", "voir photos"). Such a value is no value of any field.
bool points_elsewhere(const QString& value);

// True when a value begins with a word of the language tables that opens a
// sentence ("ik", "we", "ich", "wir", "nous", "this").
bool opens_sentence(const QString& value);
// True when a value is a sentence of the seller's rather than a value:
// three words or more that open a sentence or hold the seller speaking of
// themselves ("wir haben sie geerbt", "weet ik niet", "I think it's Nike").
bool reads_as_sentence(const QString& value);

// The accuracy a photo fact of this field must reach (101: never from photos).
int _image_fact_min_accuracy(const QString& field);
// Gender and department read from photos are capped (74 unisex, 76 a plain
// gender word, 78 otherwise); other fields keep their accuracy.
int _cap_image_fact_confidence(const QString& field, const QString& value, int accuracy);
// The most image facts kept of one answer.
inline constexpr int kMaxImageFacts = 500;
// Raw image facts cleaned into image facts, one per key (compared without
// case; a later one replaces an earlier one only with a higher accuracy), at
// most kMaxImageFacts keys; `left_out` counts the facts of further keys.
Record _sanitize_image_facts(const Record& raw_facts, int* left_out = nullptr);

// The baseline percent of a condition value in its photo context.
int _condition_confidence_profile(const QString& value, bool boxed = false, bool damaged = false);
// (boxed, damaged) from texts about the photos; the words count as whole words.
std::pair<bool, bool> _image_condition_context_flags(const QStringList& texts);
// A photo condition's percent, raised to the profile for a boxed new-ish
// value and capped by it otherwise; 0 stays 0.
int _tune_image_condition_confidence(const QString& value, const Record& raw_confidence,
                                     const QStringList& context);
// The same with the context's flags read already (the value's own words still count).
int tune_condition_confidence(const QString& value, const Record& raw_confidence, bool context_boxed,
                              bool context_damaged);

// The seller's note inside an AI result ("" when none), each line collapsed.
QString _ai_note_text(const Record& result);
// The asking price a note states: a clause written as a statement of the
// price ("Prijs: € 25", "vraagprijs 12,50", "€ 25", "25 € VB", "£40 ono",
// "asking £25", "for £25"; statements.h), read by the one price reader
// ("1.250" and "1 250" are 1250). Two different stated prices give none.
// Nothing unless it is a listing_price.
std::optional<double> _parse_note_price_value(const QString& note);
// The amount a note's prose names as its price, when it states none: only a
// suggestion. An amount named as shipping or postage, a new, original, shop
// or recommended price, a price paid, an earlier price, a deposit or a
// discount is none ("verzendkosten 4,50 euro", "RRP £120", "bought for
// £80"); of several, the one marked as asked ("nu", "now", "for", "VB").
std::optional<double> note_price_mention(const QString& note);
// The same of a note already read: its clauses joined by "; " and whether
// it lists prices (statements.h).
std::optional<double> price_mention_in(const QString& clauses, bool price_list);
// Every amount the clauses (joined by "; ") name that may be the asking
// price: those no word marks as another amount (shipping, a price when new
// or paid, a deposit, a discount).
std::vector<double> note_price_candidates(const QString& clauses);
// The quantity a note states ("Aantal: 3", "qty 2", "2 beschikbaar", "3
// available"), read by the one amount reader ("aantal 1.000" is 1000,
// "aantal ٣" is 3): a whole number from 0 to 9999 ("voorraad 2,5" is none).
// The number a quantity word claims is never joined to the next one.
std::optional<int> _parse_note_quantity_value(const QString& note);
// A number after a quantity word anywhere in the prose: only a suggestion.
std::optional<int> note_quantity_mention(const QString& note);
// The same of a note's clauses joined by "; ".
std::optional<int> quantity_mention_in(const QString& clauses);
// A loose number: digits, ",", "." and "-" kept; "," is the decimal point
// when there is no ".".
std::optional<double> _as_floatish(const Record& value);
// The condition a note states ("Like New", "New", "Used" ...; statements.h),
// "" for none: "nieuw", "Staat: gebruikt", "zo goed als nieuw", "is kapot".
// A word in prose states nothing ("new battery fitted", "al jaren niet
// gebruikt", "nothing broken"); like-new phrases are never New; a note
// that states new and used at once states none.
QString _infer_condition_from_note_text(const QString& note);
// The accuracy floor a note gives to a condition suggestion (0: none): only
// a condition the note states, of the suggestion's group, lifts it.
int _note_condition_confidence_floor(const QString& note, const QString& suggestion);
// The floor an AI result's note gives to one field's value (0: none).
int _note_confidence_floor(const Record& result, const QString& field, const Record& value);
// The percent of a field the AI gave no confidence for.
int _ai_fallback_confidence_percent(const QString& field, const QString& value);
// The percent of one AI field: the stated confidence, the result's
// confidence map, else the fallback; never below the note's floor.
int _ai_confidence_percent_for_field(const Record& result, const QString& field, const Record& raw_confidence = nullptr,
                                     const Record& value = nullptr);
// The source label of an AI fact given the fact standing for the field
// (nullptr for none).
QString _resolved_ai_fact_source(const Record* existing, const Record& result, const QString& field,
                                 const Record& value);

// Share of the baseline's keywords found in the candidate (0.0 to 1.0).
double _title_keyword_overlap(const QString& candidate, const QString& baseline);

struct TitleChoice {
    QString title;
    int percent = 0;
    QString source;  // "image", "ai", "text", "voice", "merged" or ""
};
// The AI title or the photo title of a draft item, whichever holds up.
TitleChoice _choose_title_suggestion(const Record& item);
TitleChoice _choose_title_suggestion(const Record& item, const Record& result);

// The fixed guidance every AI instruction starts with.
QString _ai_reasoning_guidance();
// The `user_instruction` sent to the AI: the guidance, and the seller's
// instruction on the next line when it is not blank.
QString ai_user_instruction(const QString& seller_instruction);

// ---- what the seller accepts ----------------------------------------------------
// The one rule both assistants follow when the seller accepts a price or a
// quantity: read by the one price reader ("1.250" is 1250, "€ 12,50" is
// 12.5), and refused, with the same words in both windows, when it is no
// amount a listing can carry.
struct AcceptedAmount {
    std::optional<double> value;  // what may be written
    QString refusal;              // why it must not be written; "" when it may
};

// A listing_price. A text without a number gives neither a value nor a
// refusal: the price is left as it is; a number with an exponent is refused.
AcceptedAmount accept_price(const QString& text);
// A whole number from 0 to kMaxQuantity ("3 stuks" is 3; "2.7", "-7" and
// "1e19" are refused). A text without a number gives neither.
AcceptedAmount accept_quantity(const QString& text);

// True when a new price is the one the item has (to the cent): writing it
// would change nothing but the way it is stored.
bool same_amount(const std::optional<double>& current, double next);

// Condition word tests shared by the rules (on lower-case text).
bool is_newish_condition(const QString& lower_text);
bool is_used_condition(const QString& lower_text);

}  // namespace qv::ai
