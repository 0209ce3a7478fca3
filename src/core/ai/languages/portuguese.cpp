// Portuguese (not claimed: its words only tell that a note is written in it): the words sellers write in notes (see note_languages.h for the roles).
#include "ai/note_languages.h"

namespace qv::ai {

// Holds the Portuguese vocabulary in a function-local constant and gives out a reference to it.
// The rows fall into two kinds: those bound to a field, such as price, quantity or condition, and
// those marked any, which cover things like shipping, pickup, negation and common words. A fourth
// string, where present, replaces the Portuguese text with a fixed English value, so avariado and
// para peças both end as For parts or not working. Nothing is computed per call, and the code that
// reads the rows decides how the roles combine.
const NoteLanguage& portuguese_note_words() {
    using enum NoteRole;
    // Several short words have more than one role on purpose of use: o, a, os and as are pointer
    // fillers and articles, do and da are fillers and plain words, and sem is both a negation and
    // a plain word. Removing one row leaves the other role in place, so check both when editing.
    // In the other price group, na loja and loja carry shop and desde carries from, while paguei
    // and antes carry no fourth string. Estado is a label and a name, yet bom estado and muito bom
    // estado are values that give Used.
    static const NoteLanguage table{"pt", false, {
        // price label
        {"price", Label, "preço"},
        {"price", Label, "o preço"},
        {"price", Label, "preço final"},
        // price tail
        {"price", Tail, "negociável"},
        {"price", Tail, "não negociável"},
        // quantity label
        {"quantity", Label, "quantidade"},
        {"quantity", Label, "disponíveis"},
        // condition label
        {"condition", Label, "estado"},
        // condition value
        {"condition", Value, "novo", "New"},
        {"condition", Value, "nova", "New"},
        {"condition", Value, "nunca usado", "New"},
        {"condition", Value, "nunca usada", "New"},
        {"condition", Value, "selado", "New"},
        {"condition", Value, "como novo", "Like New"},
        {"condition", Value, "como nova", "Like New"},
        {"condition", Value, "usado", "Used"},
        {"condition", Value, "usada", "Used"},
        {"condition", Value, "bom estado", "Used"},
        {"condition", Value, "muito bom estado", "Used"},
        {"condition", Value, "em bom estado", "Used"},
        {"condition", Value, "avariado", "For parts or not working"},
        {"condition", Value, "não funciona", "For parts or not working"},
        {"condition", Value, "para peças", "For parts or not working"},
        // any shipping
        {"any", Shipping, "portes"},
        {"any", Shipping, "portes de envio"},
        {"any", Shipping, "portes grátis"},
        {"any", Shipping, "envio"},
        {"any", Shipping, "envio grátis"},
        {"any", Shipping, "correio"},
        {"any", Shipping, "ctt"},
        {"any", Shipping, "enviar"},
        {"any", Shipping, "envio por correio"},
        // any other_price
        {"any", OtherPrice, "paguei"},
        {"any", OtherPrice, "pago"},
        {"any", OtherPrice, "custou"},
        {"any", OtherPrice, "preço novo"},
        {"any", OtherPrice, "preço original"},
        {"any", OtherPrice, "preço de loja"},
        {"any", OtherPrice, "na loja", "shop"},
        {"any", OtherPrice, "loja", "shop"},
        {"any", OtherPrice, "antes"},
        {"any", OtherPrice, "caução"},
        {"any", OtherPrice, "desconto"},
        {"any", OtherPrice, "desde", "from"},
        // any other_after
        {"any", OtherAfter, "paguei"},
        {"any", OtherAfter, "desconto"},
        {"any", OtherAfter, "de desconto"},
        // any pickup
        {"any", Pickup, "entrega em mão"},
        {"any", Pickup, "recolha em"},
        // any negation
        {"any", Negation, "não"},
        {"any", Negation, "sem"},
        {"any", Negation, "nunca"},
        {"any", Negation, "nenhum"},
        {"any", Negation, "nenhuma"},
        {"any", Negation, "nada"},
        // any or
        {"any", Or, "ou"},
        // any placeholder
        {"any", Placeholder, "desconhecido"},
        {"any", Placeholder, "desconhecida"},
        {"any", Placeholder, "não sei"},
        // any pointer_verb
        {"any", PointerVerb, "ver"},
        {"any", PointerVerb, "veja"},
        {"any", PointerVerb, "consultar"},
        // any pointer_target
        {"any", PointerTarget, "foto"},
        {"any", PointerTarget, "fotos"},
        {"any", PointerTarget, "fotografia"},
        {"any", PointerTarget, "fotografias"},
        {"any", PointerTarget, "imagem"},
        {"any", PointerTarget, "imagens"},
        {"any", PointerTarget, "etiqueta"},
        {"any", PointerTarget, "descrição"},
        {"any", PointerTarget, "anúncio"},
        // any pointer_filler
        {"any", PointerFiller, "a"},
        {"any", PointerFiller, "as"},
        {"any", PointerFiller, "o"},
        {"any", PointerFiller, "os"},
        {"any", PointerFiller, "na"},
        {"any", PointerFiller, "nas"},
        {"any", PointerFiller, "no"},
        {"any", PointerFiller, "nos"},
        {"any", PointerFiller, "em"},
        {"any", PointerFiller, "de"},
        {"any", PointerFiller, "da"},
        {"any", PointerFiller, "do"},
        // any article
        {"any", Article, "o"},
        {"any", Article, "a"},
        {"any", Article, "os"},
        {"any", Article, "as"},
        {"any", Article, "um"},
        {"any", Article, "uma"},
        // brand name
        {"brand", Name, "marca"},
        // colour name
        {"colour", Name, "cor"},
        // material name
        {"material", Name, "material"},
        {"material", Name, "tecido"},
        // size name
        {"size", Name, "tamanho"},
        {"size", Name, "número"},
        // country of origin name
        {"country of origin", Name, "país de origem"},
        {"country of origin", Name, "fabricado em"},
        {"country of origin", Name, "feito em"},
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
        {"any", Word, "com"},
        {"any", Word, "sem"},
        {"any", Word, "para"},
        {"any", Word, "por"},
        {"any", Word, "muito"},
        {"any", Word, "do"},
        {"any", Word, "da"},
        {"any", Word, "dos"},
        {"any", Word, "das"},
        {"any", Word, "e"},
        {"any", Word, "é"},
        {"any", Word, "está"},
        {"any", Word, "tem"},
        {"any", Word, "vendo"},
        {"any", Word, "vende-se"},
        {"any", Word, "também"},
        {"any", Word, "só"},
        {"any", Word, "pouco"},
        {"any", Word, "uso"},
        {"any", Word, "sapatilhas"},
        {"any", Word, "casaco"},
        {"any", Word, "mala"},
        {"any", Word, "caixa"},
        {"any", Word, "original"},
        {"any", Word, "perfeito"},
        {"any", Word, "perfeita"},
        {"any", Word, "funciona"},
        {"any", Word, "bem"},
        {"any", Word, "anos"},
        {"any", Word, "ainda"},
        // quantity unit
        {"quantity", Unit, "unidades"},
    }};
    // Initialisation is finished before this line is reached. If building the table throws, for
    // instance because memory runs out, the exception leaves the function, the static stays
    // uninitialised and the next call tries again, so a half-built table is never returned. One
    // hit in the result does not settle the language: usado and estado are spelled the same in the
    // Spanish table. A word may even change role between the two, as no is a pointer filler here
    // but a negation in Spanish, so rows must be read together with the table they came from.
    return table;
}

}  // namespace qv::ai
