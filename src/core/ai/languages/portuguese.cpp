// Portuguese (not claimed: its words only tell that a note is written in it): the words sellers write in notes (see note_languages.h for the roles).
#include "ai/note_languages.h"

namespace qv::ai {

const NoteLanguage& portuguese_note_words() {
    static const NoteLanguage table{"pt", false, {
        // price label
        {"price", "label", "preço"},
        {"price", "label", "o preço"},
        {"price", "label", "preço final"},
        // price tail
        {"price", "tail", "negociável"},
        {"price", "tail", "não negociável"},
        // quantity label
        {"quantity", "label", "quantidade"},
        {"quantity", "label", "disponíveis"},
        // condition label
        {"condition", "label", "estado"},
        // condition value
        {"condition", "value", "novo", "New"},
        {"condition", "value", "nova", "New"},
        {"condition", "value", "nunca usado", "New"},
        {"condition", "value", "nunca usada", "New"},
        {"condition", "value", "selado", "New"},
        {"condition", "value", "como novo", "Like New"},
        {"condition", "value", "como nova", "Like New"},
        {"condition", "value", "usado", "Used"},
        {"condition", "value", "usada", "Used"},
        {"condition", "value", "bom estado", "Used"},
        {"condition", "value", "muito bom estado", "Used"},
        {"condition", "value", "em bom estado", "Used"},
        {"condition", "value", "avariado", "For parts or not working"},
        {"condition", "value", "não funciona", "For parts or not working"},
        {"condition", "value", "para peças", "For parts or not working"},
        // any shipping
        {"any", "shipping", "portes"},
        {"any", "shipping", "portes de envio"},
        {"any", "shipping", "portes grátis"},
        {"any", "shipping", "envio"},
        {"any", "shipping", "envio grátis"},
        {"any", "shipping", "correio"},
        {"any", "shipping", "ctt"},
        {"any", "shipping", "enviar"},
        {"any", "shipping", "envio por correio"},
        // any other_price
        {"any", "other_price", "paguei"},
        {"any", "other_price", "pago"},
        {"any", "other_price", "custou"},
        {"any", "other_price", "preço novo"},
        {"any", "other_price", "preço original"},
        {"any", "other_price", "preço de loja"},
        {"any", "other_price", "na loja", "shop"},
        {"any", "other_price", "loja", "shop"},
        {"any", "other_price", "antes"},
        {"any", "other_price", "caução"},
        {"any", "other_price", "desconto"},
        {"any", "other_price", "desde", "from"},
        // any other_after
        {"any", "other_after", "paguei"},
        {"any", "other_after", "desconto"},
        {"any", "other_after", "de desconto"},
        // any pickup
        {"any", "pickup", "entrega em mão"},
        {"any", "pickup", "recolha em"},
        // any negation
        {"any", "negation", "não"},
        {"any", "negation", "sem"},
        {"any", "negation", "nunca"},
        {"any", "negation", "nenhum"},
        {"any", "negation", "nenhuma"},
        {"any", "negation", "nada"},
        // any or
        {"any", "or", "ou"},
        // any placeholder
        {"any", "placeholder", "desconhecido"},
        {"any", "placeholder", "desconhecida"},
        {"any", "placeholder", "não sei"},
        // any pointer_verb
        {"any", "pointer_verb", "ver"},
        {"any", "pointer_verb", "veja"},
        {"any", "pointer_verb", "consultar"},
        // any pointer_target
        {"any", "pointer_target", "foto"},
        {"any", "pointer_target", "fotos"},
        {"any", "pointer_target", "fotografia"},
        {"any", "pointer_target", "fotografias"},
        {"any", "pointer_target", "imagem"},
        {"any", "pointer_target", "imagens"},
        {"any", "pointer_target", "etiqueta"},
        {"any", "pointer_target", "descrição"},
        {"any", "pointer_target", "anúncio"},
        // any pointer_filler
        {"any", "pointer_filler", "a"},
        {"any", "pointer_filler", "as"},
        {"any", "pointer_filler", "o"},
        {"any", "pointer_filler", "os"},
        {"any", "pointer_filler", "na"},
        {"any", "pointer_filler", "nas"},
        {"any", "pointer_filler", "no"},
        {"any", "pointer_filler", "nos"},
        {"any", "pointer_filler", "em"},
        {"any", "pointer_filler", "de"},
        {"any", "pointer_filler", "da"},
        {"any", "pointer_filler", "do"},
        // any article
        {"any", "article", "o"},
        {"any", "article", "a"},
        {"any", "article", "os"},
        {"any", "article", "as"},
        {"any", "article", "um"},
        {"any", "article", "uma"},
        // brand name
        {"brand", "name", "marca"},
        // colour name
        {"colour", "name", "cor"},
        // material name
        {"material", "name", "material"},
        {"material", "name", "tecido"},
        // size name
        {"size", "name", "tamanho"},
        {"size", "name", "número"},
        // country of origin name
        {"country of origin", "name", "país de origem"},
        {"country of origin", "name", "fabricado em"},
        {"country of origin", "name", "feito em"},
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
        {"any", "word", "com"},
        {"any", "word", "sem"},
        {"any", "word", "para"},
        {"any", "word", "por"},
        {"any", "word", "muito"},
        {"any", "word", "do"},
        {"any", "word", "da"},
        {"any", "word", "dos"},
        {"any", "word", "das"},
        {"any", "word", "e"},
        {"any", "word", "é"},
        {"any", "word", "está"},
        {"any", "word", "tem"},
        {"any", "word", "vendo"},
        {"any", "word", "vende-se"},
        {"any", "word", "também"},
        {"any", "word", "só"},
        {"any", "word", "pouco"},
        {"any", "word", "uso"},
        {"any", "word", "sapatilhas"},
        {"any", "word", "casaco"},
        {"any", "word", "mala"},
        {"any", "word", "caixa"},
        {"any", "word", "original"},
        {"any", "word", "perfeito"},
        {"any", "word", "perfeita"},
        {"any", "word", "funciona"},
        {"any", "word", "bem"},
        {"any", "word", "anos"},
        {"any", "word", "ainda"},
        // quantity unit
        {"quantity", "unit", "unidades"},
    }};
    return table;
}

}  // namespace qv::ai
