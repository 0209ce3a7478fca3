// Signs and words every language shares: the words sellers write in notes (see note_languages.h for the roles).
#include "ai/note_languages.h"

namespace qv::ai {

// Provides the signs, euro spellings, abbreviations and units that are not tied to one language,
// as a single constant table returned by reference.
const NoteLanguage& shared_note_words() {
    using enum NoteRole;
    // The code is * instead of a language tag, and the flag is true where the four language tables
    // pass false. Spellings can still collide: w is a measure here but a filler and plain word in
    // Polish.
    static const NoteLanguage table{"*", true, {
        // quantity unit
        {"quantity", Unit, "x"},
        // any joiner
        {"any", Joiner, "&"},
        {"any", Joiner, "+"},
        {"any", Joiner, "-"},
        {"any", Joiner, "/"},
        {"any", Joiner, "|"},
        // any currency
        {"any", Currency, "eur"},
        {"any", Currency, "euro"},
        {"any", Currency, "euros"},
        {"any", Currency, "euro's"},
        // any abbreviation
        {"any", Abbreviation, "max"},
        {"any", Abbreviation, "min"},
        {"any", Abbreviation, "vs"},
        {"any", Abbreviation, "etc"},
        {"any", Abbreviation, "org"},
        {"any", Abbreviation, "orig"},
        // any measure
        {"any", Measure, "mm"},
        {"any", Measure, "cm"},
        {"any", Measure, "m"},
        {"any", Measure, "km"},
        {"any", Measure, "g"},
        {"any", Measure, "kg"},
        {"any", Measure, "mg"},
        {"any", Measure, "ml"},
        {"any", Measure, "cl"},
        {"any", Measure, "dl"},
        {"any", Measure, "l"},
        {"any", Measure, "w"},
        {"any", Measure, "kw"},
        {"any", Measure, "v"},
        {"any", Measure, "mah"},
        {"any", Measure, "gb"},
        {"any", Measure, "tb"},
        {"any", Measure, "mb"},
        {"any", Measure, "hz"},
        {"any", Measure, "mp"},
        {"any", Measure, "inch"},
    }};
    // Static storage keeps this reference valid for later use, so it can be read beside a language
    // table without copying.
    return table;
}

}  // namespace qv::ai
