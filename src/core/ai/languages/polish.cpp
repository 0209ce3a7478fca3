// Polish (not claimed: its words only tell that a note is written in it): the words sellers write in notes (see note_languages.h for the roles).
#include "ai/note_languages.h"

namespace qv::ai {

const NoteLanguage& polish_note_words() {
    static const NoteLanguage table{"pl", false, {
        // price label
        {"price", "label", "cena"},
        {"price", "label", "cena do negocjacji"},
        // price tail
        {"price", "tail", "do negocjacji"},
        {"price", "tail", "do uzgodnienia"},
        // quantity label
        {"quantity", "label", "ilość"},
        {"quantity", "label", "dostępne"},
        // condition label
        {"condition", "label", "stan"},
        // condition value
        {"condition", "value", "nowy", "New"},
        {"condition", "value", "nowa", "New"},
        {"condition", "value", "nowe", "New"},
        {"condition", "value", "nieużywany", "New"},
        {"condition", "value", "nieużywana", "New"},
        {"condition", "value", "jak nowy", "Like New"},
        {"condition", "value", "jak nowa", "Like New"},
        {"condition", "value", "używany", "Used"},
        {"condition", "value", "używana", "Used"},
        {"condition", "value", "używane", "Used"},
        {"condition", "value", "stan bardzo dobry", "Used"},
        {"condition", "value", "stan dobry", "Used"},
        {"condition", "value", "uszkodzony", "For parts or not working"},
        {"condition", "value", "nie działa", "For parts or not working"},
        {"condition", "value", "na części", "For parts or not working"},
        // any shipping
        {"any", "shipping", "wysyłka"},
        {"any", "shipping", "przesyłka"},
        {"any", "shipping", "wysyłam"},
        {"any", "shipping", "kurier"},
        {"any", "shipping", "kurierem"},
        {"any", "shipping", "paczkomat"},
        {"any", "shipping", "koszt wysyłki"},
        {"any", "shipping", "wysyłka gratis"},
        // any other_price
        {"any", "other_price", "zapłaciłem"},
        {"any", "other_price", "zapłaciłam"},
        {"any", "other_price", "kupiony za"},
        {"any", "other_price", "kupiona za"},
        {"any", "other_price", "cena nowego"},
        {"any", "other_price", "cena w sklepie"},
        {"any", "other_price", "w sklepie", "shop"},
        {"any", "other_price", "sklep", "shop"},
        {"any", "other_price", "kaucja"},
        {"any", "other_price", "rabat"},
        {"any", "other_price", "od", "from"},
        // any other_after
        {"any", "other_after", "zapłaciłem"},
        {"any", "other_after", "zapłaciłam"},
        {"any", "other_after", "rabatu"},
        // any pickup
        {"any", "pickup", "odbiór osobisty"},
        {"any", "pickup", "odbiór w"},
        // any negation
        {"any", "negation", "nie"},
        {"any", "negation", "bez"},
        {"any", "negation", "nigdy"},
        {"any", "negation", "żaden"},
        {"any", "negation", "żadna"},
        {"any", "negation", "nic"},
        // any or
        {"any", "or", "lub"},
        {"any", "or", "albo"},
        // any placeholder
        {"any", "placeholder", "nieznany"},
        {"any", "placeholder", "nieznana"},
        {"any", "placeholder", "nie wiem"},
        // any pointer_verb
        {"any", "pointer_verb", "zobacz"},
        {"any", "pointer_verb", "patrz"},
        {"any", "pointer_verb", "sprawdź"},
        // any pointer_target
        {"any", "pointer_target", "zdjęcie"},
        {"any", "pointer_target", "zdjęcia"},
        {"any", "pointer_target", "zdjęciu"},
        {"any", "pointer_target", "zdjęciach"},
        {"any", "pointer_target", "metka"},
        {"any", "pointer_target", "metce"},
        {"any", "pointer_target", "etykieta"},
        {"any", "pointer_target", "etykiecie"},
        {"any", "pointer_target", "opis"},
        {"any", "pointer_target", "opisie"},
        {"any", "pointer_target", "ogłoszenie"},
        // any pointer_filler
        {"any", "pointer_filler", "na"},
        {"any", "pointer_filler", "w"},
        {"any", "pointer_filler", "we"},
        {"any", "pointer_filler", "moje"},
        // brand name
        {"brand", "name", "marka"},
        // colour name
        {"colour", "name", "kolor"},
        // material name
        {"material", "name", "materiał"},
        {"material", "name", "tkanina"},
        // size name
        {"size", "name", "rozmiar"},
        // country of origin name
        {"country of origin", "name", "kraj pochodzenia"},
        {"country of origin", "name", "wyprodukowano w"},
        // type name
        {"type", "name", "typ"},
        {"type", "name", "rodzaj"},
        // style name
        {"style", "name", "styl"},
        // condition name
        {"condition", "name", "stan"},
        // gender name
        {"gender", "name", "płeć"},
        // any word
        {"any", "word", "sprzedam"},
        {"any", "word", "z"},
        {"any", "word", "i"},
        {"any", "word", "w"},
        {"any", "word", "na"},
        {"any", "word", "jest"},
        {"any", "word", "się"},
        {"any", "word", "do"},
        {"any", "word", "oraz"},
        {"any", "word", "tylko"},
        {"any", "word", "bardzo"},
        {"any", "word", "dobry"},
        {"any", "word", "dobrym"},
        {"any", "word", "stanie"},
        {"any", "word", "pudełko"},
        {"any", "word", "pudełkiem"},
        {"any", "word", "metką"},
        {"any", "word", "oryginalne"},
        {"any", "word", "oryginalny"},
        {"any", "word", "buty"},
        {"any", "word", "kurtka"},
        {"any", "word", "torebka"},
        {"any", "word", "działa"},
        {"any", "word", "lat"},
        {"any", "word", "zł"},
        {"any", "word", "złotych"},
        {"any", "word", "polecam"},
        {"any", "word", "możliwa"},
        // quantity unit
        {"quantity", "unit", "sztuk"},
        {"quantity", "unit", "szt"},
    }};
    return table;
}

}  // namespace qv::ai
