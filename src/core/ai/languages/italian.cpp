// Italian (not claimed: its words only tell that a note is written in it): the words sellers write in notes (see note_languages.h for the roles).
#include "ai/note_languages.h"

namespace qv::ai {

const NoteLanguage& italian_note_words() {
    static const NoteLanguage table{"it", false, {
        // price label
        {"price", "label", "prezzo"},
        {"price", "label", "il prezzo"},
        {"price", "label", "prezzo finale"},
        // price tail
        {"price", "tail", "trattabile"},
        {"price", "tail", "non trattabile"},
        // quantity label
        {"quantity", "label", "quantità"},
        {"quantity", "label", "disponibili"},
        // condition label
        {"condition", "label", "condizioni"},
        {"condition", "label", "stato"},
        // condition value
        {"condition", "value", "nuovo", "New"},
        {"condition", "value", "nuova", "New"},
        {"condition", "value", "mai usato", "New"},
        {"condition", "value", "mai usata", "New"},
        {"condition", "value", "sigillato", "New"},
        {"condition", "value", "come nuovo", "Like New"},
        {"condition", "value", "come nuova", "Like New"},
        {"condition", "value", "usato", "Used"},
        {"condition", "value", "usata", "Used"},
        {"condition", "value", "ottime condizioni", "Used"},
        {"condition", "value", "buone condizioni", "Used"},
        {"condition", "value", "ottimo stato", "Used"},
        {"condition", "value", "rotto", "For parts or not working"},
        {"condition", "value", "non funziona", "For parts or not working"},
        {"condition", "value", "per pezzi di ricambio", "For parts or not working"},
        // any shipping
        {"any", "shipping", "spedizione"},
        {"any", "shipping", "spedizioni"},
        {"any", "shipping", "spese di spedizione"},
        {"any", "shipping", "spedisco"},
        {"any", "shipping", "corriere"},
        {"any", "shipping", "spedizione gratuita"},
        {"any", "shipping", "posta"},
        // any other_price
        {"any", "other_price", "pagato"},
        {"any", "other_price", "pagata"},
        {"any", "other_price", "costato"},
        {"any", "other_price", "prezzo nuovo"},
        {"any", "other_price", "prezzo originale"},
        {"any", "other_price", "prezzo di listino"},
        {"any", "other_price", "in negozio", "shop"},
        {"any", "other_price", "negozio", "shop"},
        {"any", "other_price", "listino"},
        {"any", "other_price", "prima"},
        {"any", "other_price", "cauzione"},
        {"any", "other_price", "sconto"},
        {"any", "other_price", "da", "from"},
        // any other_after
        {"any", "other_after", "pagato"},
        {"any", "other_after", "pagata"},
        {"any", "other_after", "sconto"},
        {"any", "other_after", "di sconto"},
        // any pickup
        {"any", "pickup", "ritiro a mano"},
        {"any", "pickup", "ritiro in"},
        {"any", "pickup", "consegna a mano"},
        // any negation
        {"any", "negation", "non"},
        {"any", "negation", "senza"},
        {"any", "negation", "mai"},
        {"any", "negation", "nessun"},
        {"any", "negation", "nessuna"},
        {"any", "negation", "niente"},
        {"any", "negation", "nulla"},
        // any or
        {"any", "or", "o"},
        {"any", "or", "oppure"},
        // any placeholder
        {"any", "placeholder", "sconosciuto"},
        {"any", "placeholder", "sconosciuta"},
        {"any", "placeholder", "non so"},
        // any pointer_verb
        {"any", "pointer_verb", "vedi"},
        {"any", "pointer_verb", "vedere"},
        {"any", "pointer_verb", "guarda"},
        {"any", "pointer_verb", "guardare"},
        // any pointer_target
        {"any", "pointer_target", "foto"},
        {"any", "pointer_target", "immagine"},
        {"any", "pointer_target", "immagini"},
        {"any", "pointer_target", "etichetta"},
        {"any", "pointer_target", "descrizione"},
        {"any", "pointer_target", "annuncio"},
        // any pointer_filler
        {"any", "pointer_filler", "la"},
        {"any", "pointer_filler", "le"},
        {"any", "pointer_filler", "il"},
        {"any", "pointer_filler", "lo"},
        {"any", "pointer_filler", "in"},
        {"any", "pointer_filler", "nella"},
        {"any", "pointer_filler", "nelle"},
        {"any", "pointer_filler", "sulla"},
        {"any", "pointer_filler", "sull"},
        {"any", "pointer_filler", "di"},
        {"any", "pointer_filler", "della"},
        {"any", "pointer_filler", "mie"},
        // any article
        {"any", "article", "il"},
        {"any", "article", "lo"},
        {"any", "article", "la"},
        {"any", "article", "i"},
        {"any", "article", "gli"},
        {"any", "article", "le"},
        {"any", "article", "un"},
        {"any", "article", "uno"},
        {"any", "article", "una"},
        // brand name
        {"brand", "name", "marca"},
        // colour name
        {"colour", "name", "colore"},
        // material name
        {"material", "name", "materiale"},
        {"material", "name", "tessuto"},
        // size name
        {"size", "name", "taglia"},
        {"size", "name", "misura"},
        {"size", "name", "numero"},
        // country of origin name
        {"country of origin", "name", "paese d'origine"},
        {"country of origin", "name", "prodotto in"},
        {"country of origin", "name", "fatto in"},
        // type name
        {"type", "name", "tipo"},
        // style name
        {"style", "name", "stile"},
        // condition name
        {"condition", "name", "condizioni"},
        // gender name
        {"gender", "name", "genere"},
        {"gender", "name", "sesso"},
        // any word
        {"any", "word", "con"},
        {"any", "word", "per"},
        {"any", "word", "di"},
        {"any", "word", "della"},
        {"any", "word", "dello"},
        {"any", "word", "degli"},
        {"any", "word", "delle"},
        {"any", "word", "il"},
        {"any", "word", "è"},
        {"any", "word", "e"},
        {"any", "word", "vendo"},
        {"any", "word", "si vende"},
        {"any", "word", "anche"},
        {"any", "word", "solo"},
        {"any", "word", "poco"},
        {"any", "word", "molto"},
        {"any", "word", "uso"},
        {"any", "word", "scarpe"},
        {"any", "word", "giacca"},
        {"any", "word", "borsa"},
        {"any", "word", "scatola"},
        {"any", "word", "originale"},
        {"any", "word", "perfetto"},
        {"any", "word", "perfetta"},
        {"any", "word", "funziona"},
        {"any", "word", "bene"},
        {"any", "word", "anni"},
        {"any", "word", "ancora"},
        {"any", "word", "ottimo"},
        {"any", "word", "ottima"},
        // quantity unit
        {"quantity", "unit", "pezzi"},
    }};
    return table;
}

}  // namespace qv::ai
