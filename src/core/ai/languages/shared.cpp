// Signs and words every language shares: the words sellers write in notes (see note_languages.h for the roles).
#include "ai/note_languages.h"

namespace qv::ai {

const NoteLanguage& shared_note_words() {
    static const NoteLanguage table{"*", true, {
        // quantity unit
        {"quantity", "unit", "x"},
        // any joiner
        {"any", "joiner", "&"},
        {"any", "joiner", "+"},
        {"any", "joiner", "-"},
        {"any", "joiner", "/"},
        {"any", "joiner", "|"},
        // any currency
        {"any", "currency", "eur"},
        {"any", "currency", "euro"},
        {"any", "currency", "euros"},
        {"any", "currency", "euro's"},
        // any abbreviation
        {"any", "abbreviation", "max"},
        {"any", "abbreviation", "min"},
        {"any", "abbreviation", "vs"},
        {"any", "abbreviation", "etc"},
        {"any", "abbreviation", "org"},
        {"any", "abbreviation", "orig"},
        // any measure
        {"any", "measure", "mm"},
        {"any", "measure", "cm"},
        {"any", "measure", "m"},
        {"any", "measure", "km"},
        {"any", "measure", "g"},
        {"any", "measure", "kg"},
        {"any", "measure", "mg"},
        {"any", "measure", "ml"},
        {"any", "measure", "cl"},
        {"any", "measure", "dl"},
        {"any", "measure", "l"},
        {"any", "measure", "w"},
        {"any", "measure", "kw"},
        {"any", "measure", "v"},
        {"any", "measure", "mah"},
        {"any", "measure", "gb"},
        {"any", "measure", "tb"},
        {"any", "measure", "mb"},
        {"any", "measure", "hz"},
        {"any", "measure", "mp"},
        {"any", "measure", "inch"},
    }};
    return table;
}

}  // namespace qv::ai
