// Swedish (not claimed: its words only tell that a note is written in it): the words sellers write in notes (see note_languages.h for the roles).
#include "ai/note_languages.h"

namespace qv::ai {

// Supplies the Swedish vocabulary as constant data and does no matching itself. A row pairs a
// field, or "any", with the role a word or phrase plays there, and some rows add the value it
// stands for, so "begagnat" under condition yields "Used". The negation reader masks words with
// the claimed languages, so "inte" or "eller" listed here has no effect there unless a claimed
// language has the same word. The field labels in the note fact reader are gathered without that
// mask, so a label row can matter where a negation row does not.
const NoteLanguage& swedish_note_words() {
    using enum NoteRole;
    // Built once, on the first call, and C++ makes that initialisation safe when several threads
    // arrive together. Rows may overlap, and the role decides what a match means: "skick" is both
    // a label and a name of the condition, and "betalade" and "rabatt" stand under OtherPrice and
    // OtherAfter alike, so a change to one such word usually concerns two rows. Phrases also
    // contain shorter rows with another meaning: "som ny" gives "Like New" while its part "ny"
    // gives "New", and "fungerar inte" gives "For parts or not working" while "fungerar" alone is
    // a plain Word and "inte" a Negation. Inflected forms such as "ny", "nytt" and "nya" are rows
    // of their own and must keep the same value.
    static const NoteLanguage table{"sv", false, {
        // price label
        {"price", Label, "pris"},
        {"price", Label, "priset"},
        {"price", Label, "utgångspris"},
        // price tail
        {"price", Tail, "eller bud"},
        {"price", Tail, "bud"},
        {"price", Tail, "fast pris"},
        // quantity label
        {"quantity", Label, "antal"},
        // condition label
        {"condition", Label, "skick"},
        // condition value
        {"condition", Value, "ny", "New"},
        {"condition", Value, "nytt", "New"},
        {"condition", Value, "nya", "New"},
        {"condition", Value, "oanvänd", "New"},
        {"condition", Value, "oanvänt", "New"},
        {"condition", Value, "som ny", "Like New"},
        {"condition", Value, "som nytt", "Like New"},
        {"condition", Value, "begagnad", "Used"},
        {"condition", Value, "begagnat", "Used"},
        {"condition", Value, "bra skick", "Used"},
        {"condition", Value, "mycket bra skick", "Used"},
        {"condition", Value, "fint skick", "Used"},
        {"condition", Value, "trasig", "For parts or not working"},
        {"condition", Value, "fungerar inte", "For parts or not working"},
        {"condition", Value, "reservdelar", "For parts or not working"},
        // any shipping
        {"any", Shipping, "frakt"},
        {"any", Shipping, "fraktkostnad"},
        {"any", Shipping, "frakt tillkommer"},
        {"any", Shipping, "skickas"},
        {"any", Shipping, "postnord"},
        {"any", Shipping, "porto"},
        {"any", Shipping, "fri frakt"},
        // any other_price
        {"any", OtherPrice, "nypris"},
        {"any", OtherPrice, "köpt för"},
        {"any", OtherPrice, "köptes för"},
        {"any", OtherPrice, "betalade"},
        {"any", OtherPrice, "ordinarie pris"},
        {"any", OtherPrice, "i butik", "shop"},
        {"any", OtherPrice, "butik", "shop"},
        {"any", OtherPrice, "tidigare"},
        {"any", OtherPrice, "pant"},
        {"any", OtherPrice, "rabatt"},
        {"any", OtherPrice, "från", "from"},
        // any other_after
        {"any", OtherAfter, "betalade"},
        {"any", OtherAfter, "rabatt"},
        // any pickup
        {"any", Pickup, "hämtas i"},
        {"any", Pickup, "kan hämtas"},
        {"any", Pickup, "upphämtning"},
        // any negation
        {"any", Negation, "inte"},
        {"any", Negation, "ej"},
        {"any", Negation, "utan"},
        {"any", Negation, "aldrig"},
        {"any", Negation, "ingen"},
        {"any", Negation, "inget"},
        {"any", Negation, "inga"},
        // any or
        {"any", Or, "eller"},
        // any placeholder
        {"any", Placeholder, "okänt"},
        {"any", Placeholder, "okänd"},
        {"any", Placeholder, "vet ej"},
        // any pointer_verb
        {"any", PointerVerb, "se"},
        {"any", PointerVerb, "kolla"},
        {"any", PointerVerb, "titta"},
        // any pointer_target
        {"any", PointerTarget, "bild"},
        {"any", PointerTarget, "bilder"},
        {"any", PointerTarget, "bilderna"},
        {"any", PointerTarget, "foto"},
        {"any", PointerTarget, "etikett"},
        {"any", PointerTarget, "etiketten"},
        {"any", PointerTarget, "lapp"},
        {"any", PointerTarget, "lappen"},
        {"any", PointerTarget, "beskrivning"},
        {"any", PointerTarget, "annons"},
        {"any", PointerTarget, "annonsen"},
        // any pointer_filler
        {"any", PointerFiller, "på"},
        {"any", PointerFiller, "i"},
        {"any", PointerFiller, "min"},
        {"any", PointerFiller, "mina"},
        // brand name
        {"brand", Name, "märke"},
        // colour name
        {"colour", Name, "färg"},
        // material name
        {"material", Name, "material"},
        {"material", Name, "tyg"},
        // size name
        {"size", Name, "storlek"},
        {"size", Name, "strl"},
        // country of origin name
        {"country of origin", Name, "ursprungsland"},
        {"country of origin", Name, "tillverkad i"},
        // type name
        {"type", Name, "typ"},
        // style name
        {"style", Name, "stil"},
        // condition name
        {"condition", Name, "skick"},
        // gender name
        {"gender", Name, "kön"},
        // any word
        {"any", Word, "och"},
        {"any", Word, "med"},
        {"any", Word, "är"},
        {"any", Word, "säljes"},
        {"any", Word, "säljer"},
        {"any", Word, "mycket"},
        {"any", Word, "bra"},
        {"any", Word, "fint"},
        {"any", Word, "kartong"},
        {"any", Word, "originalkartong"},
        {"any", Word, "lappar"},
        {"any", Word, "fungerar"},
        {"any", Word, "år"},
        {"any", Word, "kronor"},
        {"any", Word, "kr"},
        {"any", Word, "jacka"},
        {"any", Word, "skor"},
        {"any", Word, "väska"},
        {"any", Word, "helt"},
        {"any", Word, "också"},
        {"any", Word, "bara"},
        {"any", Word, "lite"},
        {"any", Word, "använd"},
        {"any", Word, "använda"},
        {"any", Word, "swish"},
        {"any", Word, "hämtas"},
        // quantity unit
        {"quantity", Unit, "st"},
        {"quantity", Unit, "styck"},
    }};
    // The reference stays valid after the call because the table has static storage, and repeated
    // calls return the same object. With a plain local here it would dangle as soon as the
    // function returned.
    return table;
}

}  // namespace qv::ai
