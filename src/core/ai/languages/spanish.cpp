// Spanish (not claimed: its words only tell that a note is written in it): the words sellers write in notes (see note_languages.h for the roles).
#include "ai/note_languages.h"

namespace qv::ai {

const NoteLanguage& spanish_note_words() {
    static const NoteLanguage table{"es", false, {
        // price label
        {"price", "label", "precio"},
        {"price", "label", "el precio"},
        {"price", "label", "precio final"},
        // price tail
        {"price", "tail", "negociable"},
        {"price", "tail", "no negociable"},
        // quantity label
        {"quantity", "label", "cantidad"},
        {"quantity", "label", "disponibles"},
        // condition label
        {"condition", "label", "estado"},
        // condition value
        {"condition", "value", "nuevo", "New"},
        {"condition", "value", "nueva", "New"},
        {"condition", "value", "a estrenar", "New"},
        {"condition", "value", "sin usar", "New"},
        {"condition", "value", "nunca usado", "New"},
        {"condition", "value", "precintado", "New"},
        {"condition", "value", "como nuevo", "Like New"},
        {"condition", "value", "como nueva", "Like New"},
        {"condition", "value", "usado", "Used"},
        {"condition", "value", "usada", "Used"},
        {"condition", "value", "buen estado", "Used"},
        {"condition", "value", "muy buen estado", "Used"},
        {"condition", "value", "de segunda mano", "Used"},
        {"condition", "value", "roto", "For parts or not working"},
        {"condition", "value", "no funciona", "For parts or not working"},
        {"condition", "value", "para piezas", "For parts or not working"},
        // any shipping
        {"any", "shipping", "envío"},
        {"any", "shipping", "envio"},
        {"any", "shipping", "gastos de envío"},
        {"any", "shipping", "envío gratis"},
        {"any", "shipping", "por correo"},
        {"any", "shipping", "correos"},
        {"any", "shipping", "mensajería"},
        // any other_price
        {"any", "other_price", "pagado"},
        {"any", "other_price", "pagué"},
        {"any", "other_price", "costó"},
        {"any", "other_price", "precio nuevo"},
        {"any", "other_price", "precio original"},
        {"any", "other_price", "precio de tienda"},
        {"any", "other_price", "en tienda", "shop"},
        {"any", "other_price", "tienda", "shop"},
        {"any", "other_price", "precio en tienda"},
        {"any", "other_price", "antes"},
        {"any", "other_price", "fianza"},
        {"any", "other_price", "descuento"},
        {"any", "other_price", "desde", "from"},
        // any other_after
        {"any", "other_after", "pagado"},
        {"any", "other_after", "descuento"},
        {"any", "other_after", "de descuento"},
        // any pickup
        {"any", "pickup", "recogida en mano"},
        {"any", "pickup", "recoger en"},
        // any negation
        {"any", "negation", "no"},
        {"any", "negation", "sin"},
        {"any", "negation", "nunca"},
        {"any", "negation", "ningún"},
        {"any", "negation", "ninguna"},
        {"any", "negation", "nada"},
        // any or
        {"any", "or", "o"},
        // any placeholder
        {"any", "placeholder", "desconocido"},
        {"any", "placeholder", "desconocida"},
        {"any", "placeholder", "no sé"},
        // any pointer_verb
        {"any", "pointer_verb", "ver"},
        {"any", "pointer_verb", "mirar"},
        {"any", "pointer_verb", "véase"},
        {"any", "pointer_verb", "consultar"},
        // any pointer_target
        {"any", "pointer_target", "foto"},
        {"any", "pointer_target", "fotos"},
        {"any", "pointer_target", "imagen"},
        {"any", "pointer_target", "imágenes"},
        {"any", "pointer_target", "etiqueta"},
        {"any", "pointer_target", "descripción"},
        {"any", "pointer_target", "anuncio"},
        // any pointer_filler
        {"any", "pointer_filler", "la"},
        {"any", "pointer_filler", "las"},
        {"any", "pointer_filler", "el"},
        {"any", "pointer_filler", "los"},
        {"any", "pointer_filler", "en"},
        {"any", "pointer_filler", "de"},
        {"any", "pointer_filler", "del"},
        {"any", "pointer_filler", "mis"},
        // any article
        {"any", "article", "el"},
        {"any", "article", "la"},
        {"any", "article", "los"},
        {"any", "article", "las"},
        {"any", "article", "un"},
        {"any", "article", "una"},
        // brand name
        {"brand", "name", "marca"},
        // colour name
        {"colour", "name", "color"},
        // material name
        {"material", "name", "material"},
        {"material", "name", "tejido"},
        // size name
        {"size", "name", "talla"},
        {"size", "name", "tamaño"},
        {"size", "name", "número"},
        // country of origin name
        {"country of origin", "name", "país de origen"},
        {"country of origin", "name", "fabricado en"},
        {"country of origin", "name", "hecho en"},
        // type name
        {"type", "name", "tipo"},
        // style name
        {"style", "name", "estilo"},
        // condition name
        {"condition", "name", "estado"},
        // gender name
        {"gender", "name", "género"},
        {"gender", "name", "sexo"},
        // any word
        {"any", "word", "con"},
        {"any", "word", "por"},
        {"any", "word", "para"},
        {"any", "word", "muy"},
        {"any", "word", "del"},
        {"any", "word", "y"},
        {"any", "word", "es"},
        {"any", "word", "está"},
        {"any", "word", "tiene"},
        {"any", "word", "vendo"},
        {"any", "word", "se vende"},
        {"any", "word", "lo"},
        {"any", "word", "pero"},
        {"any", "word", "también"},
        {"any", "word", "solo"},
        {"any", "word", "poco"},
        {"any", "word", "uso"},
        {"any", "word", "zapatillas"},
        {"any", "word", "chaqueta"},
        {"any", "word", "camiseta"},
        {"any", "word", "pantalón"},
        {"any", "word", "bolso"},
        {"any", "word", "caja"},
        {"any", "word", "original"},
        {"any", "word", "perfecto"},
        {"any", "word", "perfectas"},
        {"any", "word", "perfecta"},
        {"any", "word", "funciona"},
        {"any", "word", "bien"},
        {"any", "word", "años"},
        // quantity unit
        {"quantity", "unit", "unidades"},
    }};
    return table;
}

}  // namespace qv::ai
