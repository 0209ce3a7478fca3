// Polish (not claimed: its words only tell that a note is written in it): the words sellers write in notes (see note_languages.h for the roles).
#include "ai/note_languages.h"

namespace qv::ai {

// Builds the Polish vocabulary once and returns the same constant table on later calls. Rows pair
// a phrase with a field and a role, and the condition values add the English condition they stand
// for. Polish changes word endings by gender and case, so one idea often takes several rows: nowy,
// nowa and nowe all give New, and the photo is listed as zdjęcie, zdjęcia, zdjęciu and zdjęciach.
// An ending that has no row of its own is not covered by its siblings as far as this data goes.
const NoteLanguage& polish_note_words() {
    using enum NoteRole;
    // There are no article rows because Polish has no articles. Endings can decide the role: rabat
    // is listed as other price, rabatu as other after. Negation also sits inside longer phrases,
    // as nie działa gives For parts or not working while działa alone is a plain word and nie a
    // negation. W bardzo dobrym stanie is covered only by four plain words, so it yields no
    // condition from this table, unlike stan bardzo dobry, which gives Used. The amounts zł and
    // złotych are plain words too, not currency rows.
    static const NoteLanguage table{"pl", false, {
        // price label
        {"price", Label, "cena"},
        {"price", Label, "cena do negocjacji"},
        // price tail
        {"price", Tail, "do negocjacji"},
        {"price", Tail, "do uzgodnienia"},
        // quantity label
        {"quantity", Label, "ilość"},
        {"quantity", Label, "dostępne"},
        // condition label
        {"condition", Label, "stan"},
        // condition value
        {"condition", Value, "nowy", "New"},
        {"condition", Value, "nowa", "New"},
        {"condition", Value, "nowe", "New"},
        {"condition", Value, "nieużywany", "New"},
        {"condition", Value, "nieużywana", "New"},
        {"condition", Value, "jak nowy", "Like New"},
        {"condition", Value, "jak nowa", "Like New"},
        {"condition", Value, "używany", "Used"},
        {"condition", Value, "używana", "Used"},
        {"condition", Value, "używane", "Used"},
        {"condition", Value, "stan bardzo dobry", "Used"},
        {"condition", Value, "stan dobry", "Used"},
        {"condition", Value, "uszkodzony", "For parts or not working"},
        {"condition", Value, "nie działa", "For parts or not working"},
        {"condition", Value, "na części", "For parts or not working"},
        // any shipping
        {"any", Shipping, "wysyłka"},
        {"any", Shipping, "przesyłka"},
        {"any", Shipping, "wysyłam"},
        {"any", Shipping, "kurier"},
        {"any", Shipping, "kurierem"},
        {"any", Shipping, "paczkomat"},
        {"any", Shipping, "koszt wysyłki"},
        {"any", Shipping, "wysyłka gratis"},
        // any other_price
        {"any", OtherPrice, "zapłaciłem"},
        {"any", OtherPrice, "zapłaciłam"},
        {"any", OtherPrice, "kupiony za"},
        {"any", OtherPrice, "kupiona za"},
        {"any", OtherPrice, "cena nowego"},
        {"any", OtherPrice, "cena w sklepie"},
        {"any", OtherPrice, "w sklepie", "shop"},
        {"any", OtherPrice, "sklep", "shop"},
        {"any", OtherPrice, "kaucja"},
        {"any", OtherPrice, "rabat"},
        {"any", OtherPrice, "od", "from"},
        // any other_after
        {"any", OtherAfter, "zapłaciłem"},
        {"any", OtherAfter, "zapłaciłam"},
        {"any", OtherAfter, "rabatu"},
        // any pickup
        {"any", Pickup, "odbiór osobisty"},
        {"any", Pickup, "odbiór w"},
        // any negation
        {"any", Negation, "nie"},
        {"any", Negation, "bez"},
        {"any", Negation, "nigdy"},
        {"any", Negation, "żaden"},
        {"any", Negation, "żadna"},
        {"any", Negation, "nic"},
        // any or
        {"any", Or, "lub"},
        {"any", Or, "albo"},
        // any placeholder
        {"any", Placeholder, "nieznany"},
        {"any", Placeholder, "nieznana"},
        {"any", Placeholder, "nie wiem"},
        // any pointer_verb
        {"any", PointerVerb, "zobacz"},
        {"any", PointerVerb, "patrz"},
        {"any", PointerVerb, "sprawdź"},
        // any pointer_target
        {"any", PointerTarget, "zdjęcie"},
        {"any", PointerTarget, "zdjęcia"},
        {"any", PointerTarget, "zdjęciu"},
        {"any", PointerTarget, "zdjęciach"},
        {"any", PointerTarget, "metka"},
        {"any", PointerTarget, "metce"},
        {"any", PointerTarget, "etykieta"},
        {"any", PointerTarget, "etykiecie"},
        {"any", PointerTarget, "opis"},
        {"any", PointerTarget, "opisie"},
        {"any", PointerTarget, "ogłoszenie"},
        // any pointer_filler
        {"any", PointerFiller, "na"},
        {"any", PointerFiller, "w"},
        {"any", PointerFiller, "we"},
        {"any", PointerFiller, "moje"},
        // brand name
        {"brand", Name, "marka"},
        // colour name
        {"colour", Name, "kolor"},
        // material name
        {"material", Name, "materiał"},
        {"material", Name, "tkanina"},
        // size name
        {"size", Name, "rozmiar"},
        // country of origin name
        {"country of origin", Name, "kraj pochodzenia"},
        {"country of origin", Name, "wyprodukowano w"},
        // type name
        {"type", Name, "typ"},
        {"type", Name, "rodzaj"},
        // style name
        {"style", Name, "styl"},
        // condition name
        {"condition", Name, "stan"},
        // gender name
        {"gender", Name, "płeć"},
        // any word
        {"any", Word, "sprzedam"},
        {"any", Word, "z"},
        {"any", Word, "i"},
        {"any", Word, "w"},
        {"any", Word, "na"},
        {"any", Word, "jest"},
        {"any", Word, "się"},
        {"any", Word, "do"},
        {"any", Word, "oraz"},
        {"any", Word, "tylko"},
        {"any", Word, "bardzo"},
        {"any", Word, "dobry"},
        {"any", Word, "dobrym"},
        {"any", Word, "stanie"},
        {"any", Word, "pudełko"},
        {"any", Word, "pudełkiem"},
        {"any", Word, "metką"},
        {"any", Word, "oryginalne"},
        {"any", Word, "oryginalny"},
        {"any", Word, "buty"},
        {"any", Word, "kurtka"},
        {"any", Word, "torebka"},
        {"any", Word, "działa"},
        {"any", Word, "lat"},
        {"any", Word, "zł"},
        {"any", Word, "złotych"},
        {"any", Word, "polecam"},
        {"any", Word, "możliwa"},
        // quantity unit
        {"quantity", Unit, "sztuk"},
        {"quantity", Unit, "szt"},
    }};
    // Callers receive the table itself, not a copy, and its static storage keeps it alive beyond
    // this call. The literals hold letters such as ł, ż and ę, whose bytes follow from the
    // encoding the source is saved and compiled in. A note has to be in that same encoding for a
    // byte comparison to succeed, so saving this source in another encoding could stop płeć or
    // zdjęcie from matching while plain entries such as cena went on working.
    return table;
}

}  // namespace qv::ai
