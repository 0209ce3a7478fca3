// Italian (not claimed: its words only tell that a note is written in it): the words sellers write in notes (see note_languages.h for the roles).
#include "ai/note_languages.h"

namespace qv::ai {

// Supplies the Italian vocabulary as one read-only table, built no later than the first call and
// then handed out by reference. A row ties a lower-case word or phrase to a field such as price or
// condition, or to any when it is not bound to one field, and to the role it plays there. Some
// rows carry a fourth string, a normalised English result, so nuova and sigillato both lead to
// New. The function takes no input and does no matching; the rows are plain data for code that
// reads them by field and role.
const NoteLanguage& italian_note_words() {
    using enum NoteRole;
    // The same text may stand under several roles, and such rows are not duplicates to merge: il
    // is a pointer filler, an article and a plain word, and pagato is both other price and other
    // after. Longer phrases also contain shorter ones with another meaning. Come nuovo gives Like
    // New where nuovo alone gives New, prezzo nuovo is listed as another price and not as a
    // condition, and mai is a negation although mai usato gives New. Taking the short row first
    // would change the result, so keep the long rows when adding short ones.
    static const NoteLanguage table{"it", false, {
        // price label
        {"price", Label, "prezzo"},
        {"price", Label, "il prezzo"},
        {"price", Label, "prezzo finale"},
        // price tail
        {"price", Tail, "trattabile"},
        {"price", Tail, "non trattabile"},
        // quantity label
        {"quantity", Label, "quantità"},
        {"quantity", Label, "disponibili"},
        // condition label
        {"condition", Label, "condizioni"},
        {"condition", Label, "stato"},
        // condition value
        {"condition", Value, "nuovo", "New"},
        {"condition", Value, "nuova", "New"},
        {"condition", Value, "mai usato", "New"},
        {"condition", Value, "mai usata", "New"},
        {"condition", Value, "sigillato", "New"},
        {"condition", Value, "come nuovo", "Like New"},
        {"condition", Value, "come nuova", "Like New"},
        {"condition", Value, "usato", "Used"},
        {"condition", Value, "usata", "Used"},
        {"condition", Value, "ottime condizioni", "Used"},
        {"condition", Value, "buone condizioni", "Used"},
        {"condition", Value, "ottimo stato", "Used"},
        {"condition", Value, "rotto", "For parts or not working"},
        {"condition", Value, "non funziona", "For parts or not working"},
        {"condition", Value, "per pezzi di ricambio", "For parts or not working"},
        // any shipping
        {"any", Shipping, "spedizione"},
        {"any", Shipping, "spedizioni"},
        {"any", Shipping, "spese di spedizione"},
        {"any", Shipping, "spedisco"},
        {"any", Shipping, "corriere"},
        {"any", Shipping, "spedizione gratuita"},
        {"any", Shipping, "posta"},
        // any other_price
        {"any", OtherPrice, "pagato"},
        {"any", OtherPrice, "pagata"},
        {"any", OtherPrice, "costato"},
        {"any", OtherPrice, "prezzo nuovo"},
        {"any", OtherPrice, "prezzo originale"},
        {"any", OtherPrice, "prezzo di listino"},
        {"any", OtherPrice, "in negozio", "shop"},
        {"any", OtherPrice, "negozio", "shop"},
        {"any", OtherPrice, "listino"},
        {"any", OtherPrice, "prima"},
        {"any", OtherPrice, "cauzione"},
        {"any", OtherPrice, "sconto"},
        {"any", OtherPrice, "da", "from"},
        // any other_after
        {"any", OtherAfter, "pagato"},
        {"any", OtherAfter, "pagata"},
        {"any", OtherAfter, "sconto"},
        {"any", OtherAfter, "di sconto"},
        // any pickup
        {"any", Pickup, "ritiro a mano"},
        {"any", Pickup, "ritiro in"},
        {"any", Pickup, "consegna a mano"},
        // any negation
        {"any", Negation, "non"},
        {"any", Negation, "senza"},
        {"any", Negation, "mai"},
        {"any", Negation, "nessun"},
        {"any", Negation, "nessuna"},
        {"any", Negation, "niente"},
        {"any", Negation, "nulla"},
        // any or
        {"any", Or, "o"},
        {"any", Or, "oppure"},
        // any placeholder
        {"any", Placeholder, "sconosciuto"},
        {"any", Placeholder, "sconosciuta"},
        {"any", Placeholder, "non so"},
        // any pointer_verb
        {"any", PointerVerb, "vedi"},
        {"any", PointerVerb, "vedere"},
        {"any", PointerVerb, "guarda"},
        {"any", PointerVerb, "guardare"},
        // any pointer_target
        {"any", PointerTarget, "foto"},
        {"any", PointerTarget, "immagine"},
        {"any", PointerTarget, "immagini"},
        {"any", PointerTarget, "etichetta"},
        {"any", PointerTarget, "descrizione"},
        {"any", PointerTarget, "annuncio"},
        // any pointer_filler
        {"any", PointerFiller, "la"},
        {"any", PointerFiller, "le"},
        {"any", PointerFiller, "il"},
        {"any", PointerFiller, "lo"},
        {"any", PointerFiller, "in"},
        {"any", PointerFiller, "nella"},
        {"any", PointerFiller, "nelle"},
        {"any", PointerFiller, "sulla"},
        {"any", PointerFiller, "sull"},
        {"any", PointerFiller, "di"},
        {"any", PointerFiller, "della"},
        {"any", PointerFiller, "mie"},
        // any article
        {"any", Article, "il"},
        {"any", Article, "lo"},
        {"any", Article, "la"},
        {"any", Article, "i"},
        {"any", Article, "gli"},
        {"any", Article, "le"},
        {"any", Article, "un"},
        {"any", Article, "uno"},
        {"any", Article, "una"},
        // brand name
        {"brand", Name, "marca"},
        // colour name
        {"colour", Name, "colore"},
        // material name
        {"material", Name, "materiale"},
        {"material", Name, "tessuto"},
        // size name
        {"size", Name, "taglia"},
        {"size", Name, "misura"},
        {"size", Name, "numero"},
        // country of origin name
        {"country of origin", Name, "paese d'origine"},
        {"country of origin", Name, "prodotto in"},
        {"country of origin", Name, "fatto in"},
        // type name
        {"type", Name, "tipo"},
        // style name
        {"style", Name, "stile"},
        // condition name
        {"condition", Name, "condizioni"},
        // gender name
        {"gender", Name, "genere"},
        {"gender", Name, "sesso"},
        // any word
        {"any", Word, "con"},
        {"any", Word, "per"},
        {"any", Word, "di"},
        {"any", Word, "della"},
        {"any", Word, "dello"},
        {"any", Word, "degli"},
        {"any", Word, "delle"},
        {"any", Word, "il"},
        {"any", Word, "è"},
        {"any", Word, "e"},
        {"any", Word, "vendo"},
        {"any", Word, "si vende"},
        {"any", Word, "anche"},
        {"any", Word, "solo"},
        {"any", Word, "poco"},
        {"any", Word, "molto"},
        {"any", Word, "uso"},
        {"any", Word, "scarpe"},
        {"any", Word, "giacca"},
        {"any", Word, "borsa"},
        {"any", Word, "scatola"},
        {"any", Word, "originale"},
        {"any", Word, "perfetto"},
        {"any", Word, "perfetta"},
        {"any", Word, "funziona"},
        {"any", Word, "bene"},
        {"any", Word, "anni"},
        {"any", Word, "ancora"},
        {"any", Word, "ottimo"},
        {"any", Word, "ottima"},
        // quantity unit
        {"quantity", Unit, "pezzi"},
    }};
    // The reference stays valid after the return because table is static; with an ordinary local
    // it would dangle as soon as the function ended. Repeated calls yield the same object, so a
    // caller can hold on to the reference instead of copying the vocabulary, and const keeps it
    // from altering rows that other callers read. Two threads may make the first call together:
    // C++ lets one of them initialise the table while the other waits, so neither sees it half
    // filled. No lock is needed here for that reason.
    return table;
}

}  // namespace qv::ai
