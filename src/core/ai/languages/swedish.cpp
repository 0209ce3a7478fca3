// Swedish (not claimed: its words only tell that a note is written in it): the words sellers write in notes (see note_languages.h for the roles).
#include "ai/note_languages.h"

namespace qv::ai {

const NoteLanguage& swedish_note_words() {
    static const NoteLanguage table{"sv", false, {
        // price label
        {"price", "label", "pris"},
        {"price", "label", "priset"},
        {"price", "label", "utgångspris"},
        // price tail
        {"price", "tail", "eller bud"},
        {"price", "tail", "bud"},
        {"price", "tail", "fast pris"},
        // quantity label
        {"quantity", "label", "antal"},
        // condition label
        {"condition", "label", "skick"},
        // condition value
        {"condition", "value", "ny", "New"},
        {"condition", "value", "nytt", "New"},
        {"condition", "value", "nya", "New"},
        {"condition", "value", "oanvänd", "New"},
        {"condition", "value", "oanvänt", "New"},
        {"condition", "value", "som ny", "Like New"},
        {"condition", "value", "som nytt", "Like New"},
        {"condition", "value", "begagnad", "Used"},
        {"condition", "value", "begagnat", "Used"},
        {"condition", "value", "bra skick", "Used"},
        {"condition", "value", "mycket bra skick", "Used"},
        {"condition", "value", "fint skick", "Used"},
        {"condition", "value", "trasig", "For parts or not working"},
        {"condition", "value", "fungerar inte", "For parts or not working"},
        {"condition", "value", "reservdelar", "For parts or not working"},
        // any shipping
        {"any", "shipping", "frakt"},
        {"any", "shipping", "fraktkostnad"},
        {"any", "shipping", "frakt tillkommer"},
        {"any", "shipping", "skickas"},
        {"any", "shipping", "postnord"},
        {"any", "shipping", "porto"},
        {"any", "shipping", "fri frakt"},
        // any other_price
        {"any", "other_price", "nypris"},
        {"any", "other_price", "köpt för"},
        {"any", "other_price", "köptes för"},
        {"any", "other_price", "betalade"},
        {"any", "other_price", "ordinarie pris"},
        {"any", "other_price", "i butik", "shop"},
        {"any", "other_price", "butik", "shop"},
        {"any", "other_price", "tidigare"},
        {"any", "other_price", "pant"},
        {"any", "other_price", "rabatt"},
        {"any", "other_price", "från", "from"},
        // any other_after
        {"any", "other_after", "betalade"},
        {"any", "other_after", "rabatt"},
        // any pickup
        {"any", "pickup", "hämtas i"},
        {"any", "pickup", "kan hämtas"},
        {"any", "pickup", "upphämtning"},
        // any negation
        {"any", "negation", "inte"},
        {"any", "negation", "ej"},
        {"any", "negation", "utan"},
        {"any", "negation", "aldrig"},
        {"any", "negation", "ingen"},
        {"any", "negation", "inget"},
        {"any", "negation", "inga"},
        // any or
        {"any", "or", "eller"},
        // any placeholder
        {"any", "placeholder", "okänt"},
        {"any", "placeholder", "okänd"},
        {"any", "placeholder", "vet ej"},
        // any pointer_verb
        {"any", "pointer_verb", "se"},
        {"any", "pointer_verb", "kolla"},
        {"any", "pointer_verb", "titta"},
        // any pointer_target
        {"any", "pointer_target", "bild"},
        {"any", "pointer_target", "bilder"},
        {"any", "pointer_target", "bilderna"},
        {"any", "pointer_target", "foto"},
        {"any", "pointer_target", "etikett"},
        {"any", "pointer_target", "etiketten"},
        {"any", "pointer_target", "lapp"},
        {"any", "pointer_target", "lappen"},
        {"any", "pointer_target", "beskrivning"},
        {"any", "pointer_target", "annons"},
        {"any", "pointer_target", "annonsen"},
        // any pointer_filler
        {"any", "pointer_filler", "på"},
        {"any", "pointer_filler", "i"},
        {"any", "pointer_filler", "min"},
        {"any", "pointer_filler", "mina"},
        // brand name
        {"brand", "name", "märke"},
        // colour name
        {"colour", "name", "färg"},
        // material name
        {"material", "name", "material"},
        {"material", "name", "tyg"},
        // size name
        {"size", "name", "storlek"},
        {"size", "name", "strl"},
        // country of origin name
        {"country of origin", "name", "ursprungsland"},
        {"country of origin", "name", "tillverkad i"},
        // type name
        {"type", "name", "typ"},
        // style name
        {"style", "name", "stil"},
        // condition name
        {"condition", "name", "skick"},
        // gender name
        {"gender", "name", "kön"},
        // any word
        {"any", "word", "och"},
        {"any", "word", "med"},
        {"any", "word", "är"},
        {"any", "word", "säljes"},
        {"any", "word", "säljer"},
        {"any", "word", "mycket"},
        {"any", "word", "bra"},
        {"any", "word", "fint"},
        {"any", "word", "kartong"},
        {"any", "word", "originalkartong"},
        {"any", "word", "lappar"},
        {"any", "word", "fungerar"},
        {"any", "word", "år"},
        {"any", "word", "kronor"},
        {"any", "word", "kr"},
        {"any", "word", "jacka"},
        {"any", "word", "skor"},
        {"any", "word", "väska"},
        {"any", "word", "helt"},
        {"any", "word", "också"},
        {"any", "word", "bara"},
        {"any", "word", "lite"},
        {"any", "word", "använd"},
        {"any", "word", "använda"},
        {"any", "word", "swish"},
        {"any", "word", "hämtas"},
        // quantity unit
        {"quantity", "unit", "st"},
        {"quantity", "unit", "styck"},
    }};
    return table;
}

}  // namespace qv::ai
