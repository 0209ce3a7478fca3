// Spanish (not claimed: its words only tell that a note is written in it): the words sellers write in notes (see note_languages.h for the roles).
#include "ai/note_languages.h"

namespace qv::ai {

// Returns the Spanish vocabulary, a constant table that is set up once and shared by its callers.
// Control does nothing more than pass through the initialisation and hand back the reference; the
// substance is in the rows, which give a phrase its field, its role and sometimes an English
// result. Different wordings meet in that result, as a estrenar, sin usar and precintado all give
// New. Because the role is stored with the phrase, the same word can serve as a price clue in one
// row and as something else in another.
const NoteLanguage& spanish_note_words() {
    using enum NoteRole;
    // Spelling variants need rows of their own: envío and envio are both listed, so the data
    // itself does not rely on accents being dropped. Phrases can override their parts: sin is a
    // negation but sin usar gives New, and no funciona gives For parts or not working although
    // funciona is only a plain word. The fourth string belongs to the exact row, so en tienda and
    // tienda carry shop while precio en tienda carries none. Pagado and descuento are listed as
    // both other price and other after, whereas pagué and costó are other price only.
    static const NoteLanguage table{"es", false, {
        // price label
        {"price", Label, "precio"},
        {"price", Label, "el precio"},
        {"price", Label, "precio final"},
        // price tail
        {"price", Tail, "negociable"},
        {"price", Tail, "no negociable"},
        // quantity label
        {"quantity", Label, "cantidad"},
        {"quantity", Label, "disponibles"},
        // condition label
        {"condition", Label, "estado"},
        // condition value
        {"condition", Value, "nuevo", "New"},
        {"condition", Value, "nueva", "New"},
        {"condition", Value, "a estrenar", "New"},
        {"condition", Value, "sin usar", "New"},
        {"condition", Value, "nunca usado", "New"},
        {"condition", Value, "precintado", "New"},
        {"condition", Value, "como nuevo", "Like New"},
        {"condition", Value, "como nueva", "Like New"},
        {"condition", Value, "usado", "Used"},
        {"condition", Value, "usada", "Used"},
        {"condition", Value, "buen estado", "Used"},
        {"condition", Value, "muy buen estado", "Used"},
        {"condition", Value, "de segunda mano", "Used"},
        {"condition", Value, "roto", "For parts or not working"},
        {"condition", Value, "no funciona", "For parts or not working"},
        {"condition", Value, "para piezas", "For parts or not working"},
        // any shipping
        {"any", Shipping, "envío"},
        {"any", Shipping, "envio"},
        {"any", Shipping, "gastos de envío"},
        {"any", Shipping, "envío gratis"},
        {"any", Shipping, "por correo"},
        {"any", Shipping, "correos"},
        {"any", Shipping, "mensajería"},
        // any other_price
        {"any", OtherPrice, "pagado"},
        {"any", OtherPrice, "pagué"},
        {"any", OtherPrice, "costó"},
        {"any", OtherPrice, "precio nuevo"},
        {"any", OtherPrice, "precio original"},
        {"any", OtherPrice, "precio de tienda"},
        {"any", OtherPrice, "en tienda", "shop"},
        {"any", OtherPrice, "tienda", "shop"},
        {"any", OtherPrice, "precio en tienda"},
        {"any", OtherPrice, "antes"},
        {"any", OtherPrice, "fianza"},
        {"any", OtherPrice, "descuento"},
        {"any", OtherPrice, "desde", "from"},
        // any other_after
        {"any", OtherAfter, "pagado"},
        {"any", OtherAfter, "descuento"},
        {"any", OtherAfter, "de descuento"},
        // any pickup
        {"any", Pickup, "recogida en mano"},
        {"any", Pickup, "recoger en"},
        // any negation
        {"any", Negation, "no"},
        {"any", Negation, "sin"},
        {"any", Negation, "nunca"},
        {"any", Negation, "ningún"},
        {"any", Negation, "ninguna"},
        {"any", Negation, "nada"},
        // any or
        {"any", Or, "o"},
        // any placeholder
        {"any", Placeholder, "desconocido"},
        {"any", Placeholder, "desconocida"},
        {"any", Placeholder, "no sé"},
        // any pointer_verb
        {"any", PointerVerb, "ver"},
        {"any", PointerVerb, "mirar"},
        {"any", PointerVerb, "véase"},
        {"any", PointerVerb, "consultar"},
        // any pointer_target
        {"any", PointerTarget, "foto"},
        {"any", PointerTarget, "fotos"},
        {"any", PointerTarget, "imagen"},
        {"any", PointerTarget, "imágenes"},
        {"any", PointerTarget, "etiqueta"},
        {"any", PointerTarget, "descripción"},
        {"any", PointerTarget, "anuncio"},
        // any pointer_filler
        {"any", PointerFiller, "la"},
        {"any", PointerFiller, "las"},
        {"any", PointerFiller, "el"},
        {"any", PointerFiller, "los"},
        {"any", PointerFiller, "en"},
        {"any", PointerFiller, "de"},
        {"any", PointerFiller, "del"},
        {"any", PointerFiller, "mis"},
        // any article
        {"any", Article, "el"},
        {"any", Article, "la"},
        {"any", Article, "los"},
        {"any", Article, "las"},
        {"any", Article, "un"},
        {"any", Article, "una"},
        // brand name
        {"brand", Name, "marca"},
        // colour name
        {"colour", Name, "color"},
        // material name
        {"material", Name, "material"},
        {"material", Name, "tejido"},
        // size name
        {"size", Name, "talla"},
        {"size", Name, "tamaño"},
        {"size", Name, "número"},
        // country of origin name
        {"country of origin", Name, "país de origen"},
        {"country of origin", Name, "fabricado en"},
        {"country of origin", Name, "hecho en"},
        // type name
        {"type", Name, "tipo"},
        // style name
        {"style", Name, "estilo"},
        // condition name
        {"condition", Name, "estado"},
        // gender name
        {"gender", Name, "género"},
        {"gender", Name, "sexo"},
        // any word
        {"any", Word, "con"},
        {"any", Word, "por"},
        {"any", Word, "para"},
        {"any", Word, "muy"},
        {"any", Word, "del"},
        {"any", Word, "y"},
        {"any", Word, "es"},
        {"any", Word, "está"},
        {"any", Word, "tiene"},
        {"any", Word, "vendo"},
        {"any", Word, "se vende"},
        {"any", Word, "lo"},
        {"any", Word, "pero"},
        {"any", Word, "también"},
        {"any", Word, "solo"},
        {"any", Word, "poco"},
        {"any", Word, "uso"},
        {"any", Word, "zapatillas"},
        {"any", Word, "chaqueta"},
        {"any", Word, "camiseta"},
        {"any", Word, "pantalón"},
        {"any", Word, "bolso"},
        {"any", Word, "caja"},
        {"any", Word, "original"},
        {"any", Word, "perfecto"},
        {"any", Word, "perfectas"},
        {"any", Word, "perfecta"},
        {"any", Word, "funciona"},
        {"any", Word, "bien"},
        {"any", Word, "años"},
        // quantity unit
        {"quantity", Unit, "unidades"},
    }};
    // The object lives until static objects are destroyed at program exit, so ordinary callers can
    // keep the reference as long as they like. Code that runs during that shutdown, such as the
    // destructor of another static object, should not count on the table still being there. The
    // rows describe Spanish use only: o means or in this table, but in the Portuguese one it is an
    // article and a pointer filler. Mixing rows from both without keeping track of their table
    // would lose that difference.
    return table;
}

}  // namespace qv::ai
