// The statement forms: what a clause must look like to state a price, a
// quantity or a condition, in every language sellers write in, and what it
// reads when it only mentions one.

#include <gtest/gtest.h>

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <map>
#include <optional>
#include <random>

#include "ai/fact_rules.h"
#include "ai/statements.h"

using namespace qv::ai;

namespace {

const char* tier_name(Tier t) {
    switch (t) {
        case Tier::Explicit: return "explicit";
        case Tier::Direct: return "direct";
        case Tier::Suggestion: return "suggestion";
        case Tier::None: break;
    }
    return "";
}

}  // namespace

// Each row: a note, the price, quantity and condition it states ("" for
// none) and the tier of what it states ("explicit" for a "name: value"
// line, "direct" for a statement form).
TEST(StatementForms, ReadWhatEachLanguageStates) {
    struct Case { const char* lang; const char* note; const char* price; const char* qty; const char* condition; const char* tier; };
    const Case cases[] = {
        // labelled lines: explicit
        {"nl", "Staat: nieuw\nVraagprijs: \u20AC 25", "25.00", "", "New", "explicit"},
        {"nl", "Prijs: 25 euro\nAantal: 2", "25.00", "2", "", "explicit"},
        {"nl", "prijs = 12,50", "12.50", "", "", "explicit"},
        {"nl", "Prijs - 30", "30.00", "", "", "explicit"},
        {"nl", "Conditie: gebruikt", "", "", "Used", "explicit"},
        {"nl", "Staat: zo goed als nieuw", "", "", "Like New", "explicit"},
        {"nl", "Staat: goed", "", "", "Used", "explicit"},
        {"nl", "Beschikbaar: 3", "", "3", "", "explicit"},
        {"en", "Condition: New\nPrice: 25 euro", "25.00", "", "New", "explicit"},
        {"en", "Price: $ 7.99", "7.99", "", "", "explicit"},
        {"en", "Quantity: 4", "", "4", "", "explicit"},
        {"en", "Qty: 2", "", "2", "", "explicit"},
        {"en", "Condition: like new", "", "", "Like New", "explicit"},
        {"en", "Condition: good", "", "", "Used", "explicit"},
        {"en", "available: 1 149 EUR", "149.00", "1", "", ""},
        {"de", "Preis: 25 \u20AC", "25.00", "", "", "explicit"},
        {"de", "Zustand: sehr gut", "", "", "Used", "explicit"},
        {"de", "Zustand: neuwertig", "", "", "Like New", "explicit"},
        {"de", "Anzahl: 2", "", "2", "", "explicit"},
        {"de", "VB: 40", "40.00", "", "", "explicit"},
        {"fr", "Prix : 25 \u20AC", "25.00", "", "", "explicit"},
        {"fr", "\u00C9tat : tr\u00E8s bon \u00E9tat", "", "", "Used", "explicit"},
        {"fr", "Etat: comme neuf", "", "", "Like New", "explicit"},
        {"fr", "\u00C9tat : neuf", "", "", "New", "explicit"},
        {"fr", "Quantit\u00E9 : 3", "", "3", "", "explicit"},
        // statement forms: direct
        {"nl", "\u20AC 25", "25.00", "", "", "direct"},
        {"nl", "25 euro", "25.00", "", "", "direct"},
        {"nl", "vraagprijs 12,50", "12.50", "", "", "direct"},
        {"nl", "prijs 1.250", "1250.00", "", "", "direct"},
        {"nl", "prijs \u20AC 1 250", "1250.00", "", "", "direct"},
        {"nl", "Te koop voor 25 euro", "25.00", "", "", "direct"},
        {"nl", "nu voor \u20AC 19,95", "19.95", "", "", "direct"},
        {"nl", "mag weg voor 10 euro", "10.00", "", "", "direct"},
        {"nl", "\u20AC 25,- (bieden mag)", "25.00", "", "", "direct"},
        {"nl", "25 euro vast", "25.00", "", "", "direct"},
        {"nl", "\u20AC 40 incl. verzending", "40.00", "", "", "direct"},
        {"nl", "35 euro excl verzendkosten", "35.00", "", "", "direct"},
        {"nl", "nieuwprijs 89 euro, ik wil er 25 euro voor hebben", "25.00", "", "", "direct"},
        {"nl", "2 beschikbaar", "", "2", "", "direct"},
        {"nl", "nog 3 stuks op voorraad", "", "3", "", "direct"},
        {"nl", "aantal 2 250 euro", "250.00", "2", "", "direct"},
        {"nl", "nieuw", "", "", "New", "direct"},
        {"nl", "Nieuw in doos, nooit gebruikt", "", "", "New", "direct"},
        {"nl", "zo goed als nieuw", "", "", "Like New", "direct"},
        {"nl", "z.g.a.n.", "", "", "Like New", "direct"},
        {"nl", "bijna nieuw", "", "", "Like New", "direct"},
        {"nl", "Als nieuw, nooit gebruikt", "", "", "Like New", "direct"},
        {"nl", "in goede staat", "", "", "Used", "direct"},
        {"nl", "2x gedragen", "", "", "Used", "direct"},
        {"nl", "gebruikt, met lichte gebruikssporen", "", "", "Used", "direct"},
        {"nl", "kapot, voor onderdelen", "", "", "For parts or not working", "direct"},
        {"nl", "werkt niet", "", "", "For parts or not working", "direct"},
        {"nl", "geen doos en als nieuw", "", "", "Like New", "direct"},
        {"nl", "niet nieuw, wel gebruikt", "", "", "Used", "direct"},
        {"nl", "Nieuw - 25 euro", "25.00", "", "New", "direct"},
        {"en", "\u00A340 ono", "40.00", "", "", "direct"},
        {"en", "\u00A325 o.n.o.", "25.00", "", "", "direct"},
        {"en", "$30 obo", "30.00", "", "", "direct"},
        {"en", "Asking \u00A325", "25.00", "", "", "direct"},
        {"en", "asking price is 30", "30.00", "", "", "direct"},
        {"en", "original price \u20AC89, asking \u20AC25", "25.00", "", "", "direct"},
        {"en", "RRP \u00A3120, selling for \u00A340", "40.00", "", "", "direct"},
        {"en", "was \u00A330, now \u00A322.50", "22.50", "", "", "direct"},
        {"en", "\u00A312 each", "12.00", "", "", "direct"},
        {"en", "\u00A320 plus postage", "20.00", "", "", "direct"},
        {"en", "\u20AC25 + \u20AC5 shipping", "25.00", "", "", "direct"},
        {"en", "\u00A325 + P&P \u00A33.50", "25.00", "", "", "direct"},
        {"fr", "18 \u20AC + 5 \u20AC de port", "18.00", "", "", "direct"},
        {"en", "3 available", "", "3", "", "direct"},
        {"en", "2 in stock", "", "2", "", "direct"},
        {"en", "brand new", "", "", "New", "direct"},
        {"en", "Brand new, never used", "", "", "New", "direct"},
        {"en", "new in box", "", "", "New", "direct"},
        {"en", "nearly new", "", "", "Like New", "direct"},
        {"en", "as good as new", "", "", "Like New", "direct"},
        {"en", "used, like new", "", "", "Like New", "direct"},
        {"en", "pre-owned", "", "", "Used", "direct"},
        {"en", "in good condition", "", "", "Used", "direct"},
        {"en", "Scratches: none\nUsed, works fine", "", "", "Used", "direct"},
        {"en", "it is broken", "", "", "For parts or not working", "direct"},
        {"en", "spares or repairs", "", "", "For parts or not working", "direct"},
        {"en", "brand new free shipping", "", "", "New", "direct"},
        {"en", "wasn\u2019t used", "", "", "New", "direct"},
        {"en", "not new but used twice", "", "", "Used", "direct"},
        {"de", "25 \u20AC VB", "25.00", "", "", "direct"},
        {"de", "VB 40 \u20AC", "40.00", "", "", "direct"},
        {"de", "Festpreis 30 Euro", "30.00", "", "", "direct"},
        {"de", "Neupreis 120 \u20AC, jetzt 45 \u20AC", "45.00", "", "", "direct"},
        {"de", "Preis 1\u202F250 \u20AC", "1250.00", "", "", "direct"},
        {"de", "2 St\u00FCck verf\u00FCgbar", "", "2", "", "direct"},
        {"de", "neu", "", "", "New", "direct"},
        {"de", "neu in OVP", "", "", "New", "direct"},
        {"de", "wie neu", "", "", "Like New", "direct"},
        {"de", "fast neu", "", "", "Like New", "direct"},
        {"de", "gebraucht, gut erhalten", "", "", "Used", "direct"},
        {"de", "einmal getragen", "", "", "Used", "direct"},
        {"de", "defekt, f\u00FCr Bastler", "", "", "For parts or not working", "direct"},
        {"fr", "25 \u20AC", "25.00", "", "", "direct"},
        {"fr", "30 euros \u00E0 d\u00E9battre", "30.00", "", "", "direct"},
        {"fr", "prix neuf 80 \u20AC, je le vends 30 \u20AC", "30.00", "", "", "direct"},
        {"fr", "2 disponibles", "", "2", "", "direct"},
        {"fr", "neuf avec \u00E9tiquette", "", "", "New", "direct"},
        {"fr", "comme neuf", "", "", "Like New", "direct"},
        {"fr", "\u00E9tat neuf", "", "", "Like New", "direct"},
        {"fr", "en bon \u00E9tat", "", "", "Used", "direct"},
        {"fr", "tres bon etat", "", "", "Used", "direct"},
        {"fr", "hors service", "", "", "For parts or not working", "direct"},
        // a lone amount with cents, money written with a dash, a new (lowered) price
        {"nl", "12,50", "12.50", "", "", "direct"},
        {"nl", "z.g.a.n. 15,-", "15.00", "", "Like New", "direct"},
        {"nl", "Nieuwe prijs: \u20AC 30!", "30.00", "", "", "explicit"},
        {"en", "NEW PRICE \u00A330", "30.00", "", "", "direct"},
        // other prices and remarks around the price state nothing themselves
        {"en", "Was \u00A360 now \u00A335", "35.00", "", "", "direct"},
        {"nl", "van \u20AC30 voor \u20AC25", "25.00", "", "", "direct"},
        {"nl", "vr.pr. 35,- ophalen in Utrecht", "35.00", "", "", "direct"},
        {"de", "Gr\u00F6\u00DFe 38 20 \u20AC", "20.00", "", "", "direct"},
        {"en", "BNWT size 12", "", "", "New", "direct"},
        {"nl", "Twee stoelen, samen \u20AC 80", "80.00", "", "", "direct"},
        {"en", "Set of 4 dining chairs, \u00A3120 the lot", "120.00", "", "", "direct"},
        {"fr", "Pay\u00E9 200 \u20AC, je le laisse \u00E0 90 \u20AC", "90.00", "", "", "direct"},
        {"nl", "Doos beschadigd, product zelf is nieuw", "", "", "New", "direct"},
        {"en", "Have 2 available, $15 each", "15.00", "2", "", "direct"},
        // a number after a bracket, a picture or other punctuation
        {"nl", "Jas (maat M),25 euro", "25.00", "", "", "direct"},
        {"nl", "\U0001F381,12 EUR", "12.00", "", "", "direct"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + ": " + c.note);
        const NoteStatements s = read_note_statements(QString::fromUtf8(c.note));
        EXPECT_EQ(s.price.value.toStdString(), c.price);
        EXPECT_EQ(s.quantity.value.toStdString(), c.qty);
        EXPECT_EQ(s.condition.value.toStdString(), c.condition);
        for (const Reading* r : {&s.price, &s.quantity, &s.condition})
            if (!r->value.isEmpty() && *c.tier) EXPECT_STREQ(tier_name(r->tier), c.tier);
    }
}

// Prose that names an amount, a number or a condition word without stating
// the listing's value: nothing is stated.
TEST(StatementForms, ProseStatesNothing) {
    struct Case { const char* lang; const char* note; };
    const Case cases[] = {
        // a past, other or shop price
        {"en", "Bought for \u00A380"},
        {"en", "Originally \u00A380"},
        {"en", "worth \u00A380"},
        {"en", "paid $120 last year"},
        {"en", "RRP \u00A3120"},
        {"en", "shipping \u00A35"},
        {"nl", "kostte nieuw \u20AC 80"},
        {"nl", "nieuwprijs \u20AC 89,95"},
        {"nl", "Gekocht voor 80 euro"},
        {"nl", "verzendkosten 4,50 euro"},
        {"nl", "Verzenden kan voor \u20AC 6,95"},
        {"nl", "tas voor \u20AC15 gekocht"},
        {"nl", "nieuw 80 euro"},
        {"en", "\u00A380 new"},
        {"nl", "De doos is nieuw, de printer zelf is gebruikt"},
        {"nl", "Verzending mogelijk via bpost (\u20AC 7)"},
        {"nl", "Nieuw? Zeker niet"},
        {"en", "$10 each, 3 for $25"},
        {"nl", "4 stuks in verpakking"},
        // an amount tied to shipping by the words before it is its cost
        {"nl", "Verzending is \u20AC5"},
        {"nl", "Verzenden voor \u20AC 5"},
        {"nl", "Verzending mogelijk \u20AC 5"},
        {"en", "Postage is \u00A35"},
        {"de", "Versand f\u00FCr 5 \u20AC"},
        {"fr", "Envoi possible pour 5 \u20AC"},
        // a price for all beside a price per piece is a price list
        {"de", "Lampe - je 10 \u20AC, zusammen 25 \u20AC"},
        {"fr", "neuf mais utilis\u00E9"},
        {"de", "Neupreis 120 \u20AC"},
        {"de", "NP 80 \u20AC"},
        {"de", "Gekauft f\u00FCr 80 \u20AC"},
        {"de", "Versandkosten 5,99 \u20AC"},
        {"fr", "prix neuf 60 \u20AC"},
        {"fr", "achet\u00E9 80 \u20AC"},
        {"fr", "frais de port 4 \u20AC"},
        // a choice or a range is no single price
        {"en", "\u00A310 each or 3 for \u00A325"},
        {"nl", "20 tot 25 euro"},
        {"nl", "\u20AC 25 of \u20AC 30"},
        {"nl", "prijs 25 euro, prijs 30 euro"},
        {"de", "20-25 \u20AC"},
        // amounts without a currency or a price word
        {"nl", "maat 38.5"},
        {"nl", "kleur rood 3,95 of 4,50"},
        {"nl", "prijs -5"},
        {"nl", "\u20AC 0"},
        {"nl", "123456 euro"},
        // a count is no quantity for sale
        {"nl", "set van 6 stuks"},
        {"nl", "2 stuks"},
        {"en", "set of 4"},
        {"en", "3 for \u00A325"},
        {"nl", "voorraad 2,5"},
        // a condition word that qualifies a part, or a phrase in prose
        {"en", "new battery fitted"},
        {"en", "with new screen protector"},
        {"nl", "nieuwe accu"},
        {"de", "neue Batterie"},
        {"nl", "al jaren niet gebruikt"},
        {"en", "not used for a while"},
        {"en", "nothing broken, works fine"},
        {"nl", "niks kapot, werkt prima"},
        {"en", "isn\u2019t broken"},
        {"en", "broken in, comfortable"},
        {"en", "defect-free"},
        {"de", "nicht kaputt"},
        {"en", "new, used twice"},
        {"en", "the screen is broken"},
        {"en", "broken zipper"},
        {"nl", "mooie jas"},
        {"en", "renewed look"},
        {"en", "newspaper print"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + ": " + c.note);
        const NoteStatements s = read_note_statements(QString::fromUtf8(c.note));
        EXPECT_EQ(s.price.value.toStdString(), "");
        EXPECT_EQ(s.quantity.value.toStdString(), "");
        EXPECT_EQ(s.condition.value.toStdString(), "");
    }
}

// Amounts in other roles, ranges, price lists and words about parts, with
// an item named before them or not: none states a price or a condition.
TEST(StatementForms, TrapsStateNothingWhateverStandsBeforeThem) {
    const char* prices[] = {
        "Bought for \u20AC80",
        "Bought for \u00A380",
        "Bought for $80",
        "Paid \u20AC80",
        "Paid \u00A380",
        "Paid $80",
        "Originally \u20AC80",
        "Originally \u00A380",
        "Originally $80",
        "Worth \u20AC80",
        "Worth \u00A380",
        "Worth $80",
        "RRP \u20AC80",
        "RRP \u00A380",
        "RRP $80",
        "Retail \u20AC80",
        "Retail \u00A380",
        "Retail $80",
        "Was \u20AC80",
        "Was \u00A380",
        "Was $80",
        "Nieuwprijs \u20AC80",
        "Nieuwprijs \u00A380",
        "Nieuwprijs $80",
        "Kostte nieuw \u20AC80",
        "Kostte nieuw \u00A380",
        "Kostte nieuw $80",
        "Gekocht voor \u20AC80",
        "Gekocht voor \u00A380",
        "Gekocht voor $80",
        "Betaald \u20AC80",
        "Betaald \u00A380",
        "Betaald $80",
        "Winkelwaarde \u20AC80",
        "Winkelwaarde \u00A380",
        "Winkelwaarde $80",
        "Neupreis \u20AC80",
        "Neupreis \u00A380",
        "Neupreis $80",
        "NP \u20AC80",
        "NP \u00A380",
        "NP $80",
        "UVP \u20AC80",
        "UVP \u00A380",
        "UVP $80",
        "Gekauft f\u00FCr \u20AC80",
        "Gekauft f\u00FCr \u00A380",
        "Gekauft f\u00FCr $80",
        "Prix neuf \u20AC80",
        "Prix neuf \u00A380",
        "Prix neuf $80",
        "Achet\u00E9 \u20AC80",
        "Achet\u00E9 \u00A380",
        "Achet\u00E9 $80",
        "Valeur \u20AC80",
        "Valeur \u00A380",
        "Valeur $80",
        "Shipping \u20AC5",
        "Shipping \u00A35",
        "Shipping $5",
        "Verzendkosten \u20AC5",
        "Verzendkosten \u00A35",
        "Verzendkosten $5",
        "Frais de port \u20AC5",
        "Frais de port \u00A35",
        "Frais de port $5",
        "\u20AC5 postage",
        "\u00A35 postage",
        "$5 postage",
        "Postage is \u20AC5",
        "Postage is \u00A35",
        "Postage is $5",
        "Verzenden voor \u20AC5",
        "Verzenden voor \u00A35",
        "Verzenden voor $5",
        "Versand f\u00FCr 5 \u20AC",
        "Envoi possible pour 5 \u20AC",
        "Deposit \u20AC50",
        "Deposit \u00A350",
        "Deposit $50",
        "Borg \u20AC50",
        "Borg \u00A350",
        "Borg $50",
        "\u20AC10 off",
        "\u00A310 off",
        "$10 off",
        "\u20AC10 korting",
        "\u00A310 korting",
        "$10 korting",
        "from \u20AC20",
        "from \u00A320",
        "from $20",
        "vanaf \u20AC20",
        "vanaf \u00A320",
        "vanaf $20",
        "ab \u20AC20",
        "ab \u00A320",
        "ab $20",
        "\u00E0 partir de \u20AC20",
        "\u00E0 partir de \u00A320",
        "\u00E0 partir de $20",
        "20 tot 25 euro",
        "\u20AC20 to \u20AC25",
        "\u00A320 to \u00A325",
        "$20 to $25",
        "between \u20AC20 and \u20AC25",
        "between \u00A320 and \u00A325",
        "between $20 and $25",
        "zwischen 20 und 25 \u20AC",
        "entre 20 et 25 \u20AC",
        "\u20AC10 each or 3 for \u20AC25",
        "\u00A310 each or 3 for \u00A325",
        "$10 each or 3 for $25",
        "\u20AC10 per stuk, 3 voor \u20AC25",
        "\u00A310 per stuk, 3 voor \u00A325",
        "$10 per stuk, 3 voor $25",
        "je 10 \u20AC, zusammen 25 \u20AC",
        "10 \u20AC pi\u00E8ce ou 25 \u20AC les 3",
        "Bieden vanaf \u20AC20",
        "Bieden vanaf \u00A320",
        "Bieden vanaf $20",
        "Offers over \u20AC20",
        "Offers over \u00A320",
        "Offers over $20",
        "Startprijs \u20AC20",
        "Startprijs \u00A320",
        "Startprijs $20",
        "Nieuw \u20AC80",
        "Nieuw \u00A380",
        "Nieuw $80",
        "\u20AC80 new",
        "\u00A380 new",
        "$80 new",
        "Price new \u20AC80",
        "Price new \u00A380",
        "Price new $80",
        "Original price \u20AC80",
        "Original price \u00A380",
        "Original price $80",
        "Prijs nieuw \u20AC80",
        "Prijs nieuw \u00A380",
        "Prijs nieuw $80",
        "Preis neu 80 \u20AC",
        "cost me \u20AC80",
        "cost me \u00A380",
        "cost me $80",
        "Sells for \u20AC80 on Amazon",
        "Sells for \u00A380 on Amazon",
        "Sells for $80 on Amazon",
        "Ships for \u20AC5",
        "Ships for \u00A35",
        "Ships for $5",
        "In de winkel \u20AC80",
        "In de winkel \u00A380",
        "In de winkel $80",
        "Normally \u20AC80",
        "Normally \u00A380",
        "Normally $80",
        "\u20AC25 per month",
        "\u00A325 per month",
        "$25 per month",
        "Prijs per meter \u20AC5",
        "Prijs per meter \u00A35",
        "Prijs per meter $5",
        "Max \u20AC20",
        "Max \u00A320",
        "Max $20",
        "Up to \u20AC20",
        "Up to \u00A320",
        "Up to $20",
        "Statt 150 \u20AC",
        "Au lieu de 150 \u20AC",
        "Instead of \u20AC150",
        "Instead of \u00A3150",
        "Instead of $150",
        "Gift card \u20AC50",
        "Gift card \u00A350",
        "Gift card $50",
        "Save \u20AC10",
        "Save \u00A310",
        "Save $10",
        "10% korting",
        "Voor \u20AC80 gekocht",
        "Voor \u00A380 gekocht",
        "Voor $80 gekocht",
        "Winkelpr. \u20AC80",
        "Winkelpr. \u00A380",
        "Winkelpr. $80",
        "Orig. \u20AC80",
        "Orig. \u00A380",
        "Orig. $80"
    };
    const char* conditions[] = {
        "new battery fitted",
        "nieuwe accu",
        "neue Batterie",
        "batterie neuve",
        "with new screen",
        "met nieuwe rits",
        "new tyres",
        "nicht neu",
        "pas neuf",
        "not new",
        "niet nieuw",
        "al jaren niet gebruikt",
        "not used for a while",
        "lange nicht benutzt",
        "screen is new",
        "de accu is nieuw",
        "der Akku ist neu",
        "battery: new",
        "Akku: neu",
        "doos is nieuw",
        "the box is brand new",
        "nieuw? nee",
        "not like new",
        "niet als nieuw",
        "broken zipper",
        "kapotte rits",
        "screen broken",
        "not broken",
        "niet kapot",
        "nicht kaputt",
        "pas cass\u00E9",
        "never broken"
    };
    for (const char* prefix : {"", "Mooie jas, ", "Jacket\n", "Lamp - "}) {
        for (const char* trap : prices) {
            const QString note = QString::fromUtf8(prefix) + QString::fromUtf8(trap);
            SCOPED_TRACE(note.toStdString());
            EXPECT_EQ(read_note_statements(note).price.value.toStdString(), "");
        }
        for (const char* trap : conditions) {
            const QString note = QString::fromUtf8(prefix) + QString::fromUtf8(trap);
            SCOPED_TRACE(note.toStdString());
            EXPECT_EQ(read_note_statements(note).condition.value.toStdString(), "");
        }
    }
}

// What prose mentions is a suggestion: a like-new phrase is never New, a
// word that qualifies a part or stands under a negation says nothing.
TEST(StatementForms, MentionedConditions) {
    struct Case { const char* note; const char* mentioned; };
    const Case cases[] = {
        {"nearly new jacket for sale", "Like New"},
        {"jas is zo goed als nieuw hoor", "Like New"},
        {"new battery fitted", ""},
        {"nieuwe accu erin gezet", ""},
        {"al jaren niet gebruikt", ""},
        {"not used for a while", ""},
        {"the screen is broken", "For parts or not working"},
        {"broken zipper", ""},
        {"nothing broken, works fine", ""},
        {"my daughter wore it once, good condition overall", "Used"},
        {"geen doos en als nieuw", "Like New"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const NoteStatements s = read_note_statements(QString::fromUtf8(c.note));
        EXPECT_EQ(s.condition_mentioned.toStdString(), c.mentioned);
    }
}

// Options stated in a clause of their own, and named in prose: a look-alike
// or a denied option is none.
TEST(StatementForms, OptionsStatedAndMentioned) {
    const std::vector<std::vector<QStringList>> aliases = {
        {{"Leer", "leer"}, {"Kunstleer", "kunstleer"}, {"Katoen", "katoen"}},
        {{"Cuir", "cuir"}, {"Simili cuir", "simili cuir"}, {"Coton", "coton"}},
        {{"Leather", "leather"}, {"Faux Leather", "faux leather"}, {"Cotton", "cotton"}},
        {{"Zwart", "zwart"}, {"Wit", "wit"}},
    };
    const StatementReader reader(aliases);
    struct Case { const char* note; std::vector<int> stated; std::vector<std::vector<int>> mentioned; };
    const Case cases[] = {
        {"100% katoen", {2, -1, -1, -1}, {{2}, {}, {}, {}}},
        {"Echt leer, zwart", {0, -1, -1, 0}, {{0}, {}, {}, {0}}},
        {"kunstleer, geen echt leer", {1, -1, -1, -1}, {{1}, {}, {}, {}}},
        {"simili cuir", {-1, 1, -1, -1}, {{}, {1}, {}, {}}},
        {"sac pas en cuir", {-1, -1, -1, -1}, {{}, {}, {}, {}}},
        {"leather look jacket", {-1, -1, -1, -1}, {{}, {}, {}, {}}},
        {"faux leather jacket", {-1, -1, -1, -1}, {{}, {}, {1}, {}}},
        {"genuine leather", {-1, -1, 0, -1}, {{}, {}, {0}, {}}},
        {"veste en cuir v\u00E9ritable", {-1, -1, -1, -1}, {{}, {0}, {}, {}}},
        {"zwart/wit", {-1, -1, -1, -1}, {{}, {}, {}, {0, 1}}},
        {"geen leer maar katoen", {2, -1, -1, -1}, {{2}, {}, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const NoteStatements s = reader.read(QString::fromUtf8(c.note));
        EXPECT_EQ(s.options, c.stated);
        EXPECT_EQ(s.mentioned, c.mentioned);
    }
}

// A statement stands only where the whole note agrees with it: nothing else
// reads as another value of its field, or as a past, a correction, a denial
// or a doubt of it, in its clause, the next one or a bracket after it. Each
// row: a note, the price, quantity and condition it states ("" for none).
TEST(StatementForms, TheWholeNoteAgreesWithAStatement) {
    struct Case { const char* note; const char* price; const char* qty; const char* condition; };
    const Case cases[] = {
        // a condition word beside a purchase or an earlier price is the item as it was
        {"\u00A335, was \u00A360 new", "35.00", "", ""},
        {"NP 80\u20AC neu, jetzt 30\u20AC", "30.00", "", ""},
        {"nieuw gekocht, nooit gebruikt", "", "", "New"},
        {"neu gekauft, 2x getragen", "", "", "Used"},
        {"achet\u00E9 neuf, port\u00E9 une fois", "", "", "Used"},
        {"nieuw (gekocht in 2021)", "", "", ""},
        {"Nieuw in doos, gekocht voor \u20AC 80, nu \u20AC 45", "45.00", "", "New"},
        // another amount, count or condition anywhere in the note
        {"Prijs \u20AC 25. \u20AC 20 bij ophalen", "", "", ""},
        {"\u20AC 40 (nu \u20AC 30)", "", "", ""},
        {"\u20AC 25 (was \u20AC 40)", "25.00", "", ""},
        {"\u20AC 25 (nieuw \u20AC 80)", "25.00", "", ""},
        {"Prijs \u20AC 25. Verzenden via PostNL, \u20AC 6,95", "25.00", "", ""},
        {"3 beschikbaar (nog 1 over)", "", "", ""},
        {"2 available, only 1 left in blue", "", "", ""},
        {"Aantal: 1. Afmeting 40 x 60 cm", "", "1", ""},
        {"Qty 3 $12.50 ea", "12.50", "3", ""},
        {"nieuw (1x gedragen)", "", "", ""},
        {"Nieuw. Wel wat gebruikssporen", "", "", ""},
        {"Neu, aber defekt", "", "", "For parts or not working"},
        {"Gebruikt, maar ziet er nog nieuw uit", "", "", "Used"},
        {"Used, looks brand new", "", "", "Used"},
        {"als nieuw, nooit gebruikt", "", "", "Like New"},
        // a number a replacing word opens without a currency may be a count
        {"prijs 30 euro, nu nog 2", "", "", ""},
        {"Nu nog 2", "", "", ""},
        {"\u00A330 each. now only 2", "", "", ""},
        {"Preis 20 \u20AC, jetzt nur noch 2", "", "", ""},
        {"prix 30 \u20AC, maintenant 2", "", "", ""},
        {"Prijs: 40\nnu 35", "35.00", "", ""},
        {"Nu: 25", "25.00", "", ""},
        {"Preis 40 \u20AC, jetzt 30 \u20AC", "30.00", "", ""},
        // a correction replaces the value before it, or takes it back
        {"prijs 25 euro, nee 30 euro", "30.00", "", ""},
        {"prijs 25 euro nee 30 euro", "30.00", "", ""},
        {"Prijs 25 euro, nee wacht, 30 euro", "30.00", "", ""},
        {"Prijs 25 euro, nee toch maar niet", "", "", ""},
        {"nieuw, nee gebruikt", "", "", "Used"},
        {"Nieuw? Nee, gebruikt", "", "", "Used"},
        {"3 beschikbaar, nee 2 beschikbaar", "", "2", ""},
        {"Aantal: 3, nee 2", "", "2", ""},
        {"also der Preis ist \u00E4h 45 Euro, ich meine 42", "42.00", "", ""},
        {"price \u00A325, no wait, \u00A330", "30.00", "", ""},
        {"new, sorry I mean used", "", "", "Used"},
        {"Used, no box", "", "", "Used"},
        {"\u00A320, no offers", "20.00", "", ""},
        {"neu, ich meine gebraucht", "", "", "Used"},
        {"Preis 25 \u20AC, nein 30 \u20AC", "30.00", "", ""},
        {"neuf, non, d'occasion", "", "", "Used"},
        {"prix 25 \u20AC, pardon 30 \u20AC", "30.00", "", ""},
        {"Neuf, non fumeur", "", "", "New"},
        // a doubt right after it, or in a bracket
        {"Preis 25\u20AC zzgl. Versand 4,99\u20AC (Hermes)", "25.00", "", ""},
        {"pas 30\u20AC mais 25\u20AC, dernier prix", "25.00", "", ""},
        {"Preis 30\u20AC, wegen Umzug jetzt nur noch 22\u20AC", "22.00", "", ""},
        {"Preis 15\u20AC, jetzt nur noch 2 da", "15.00", "", ""},
        {"verzenden \u20AC 5, nee \u20AC 6, prijs \u20AC 20", "20.00", "", ""},
        {"euc, worn maybe 3 times", "", "", "Used"},
        {"\u20AC 25, denk ik", "", "", ""},
        {"nieuw (denk ik)", "", "", ""},
        {"Neu, glaube ich", "", "", ""},
        {"\u20AC 25 (vast)", "25.00", "", ""},
        {"Nieuw (met doos)", "", "", "New"},
        // numbers as they are written
        {"$.99", "0.99", "", ""},
        {"prijs \u20AC.95", "0.95", "", ""},
        {"24.12. abholen", "", "", ""},
        {"12.03. gekauft, 40\u20AC VB", "40.00", "", ""},
        {"Preis 12,50.", "12.50", "", ""},
        {"Preis 12.10.", "12.10", "", ""},
        {"42 \u20AC 35", "42.35", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const NoteStatements s = read_note_statements(QString::fromUtf8(c.note));
        EXPECT_EQ(s.price.stated() ? s.price.value.toStdString() : "", c.price);
        EXPECT_EQ(s.quantity.stated() ? s.quantity.value.toStdString() : "", c.qty);
        EXPECT_EQ(s.condition.stated() ? s.condition.value.toStdString() : "", c.condition);
    }
}

// The same for an aspect's options: a correction puts its own in place, a
// denial or a doubt after one, another option anywhere, and a number with
// a fraction sign that no option holds leave none.
TEST(StatementForms, TheWholeNoteAgreesWithAnOption) {
    const std::vector<std::vector<QStringList>> aliases = {
        {{"Leer", "leer"}, {"Katoen", "katoen"}, {"Leather", "leather"}},
        {{"Zwart", "zwart"}, {"Blauw", "blauw"}, {"Black", "black"}, {"Blue", "blue"}},
        {{"40"}, {"41"}, {"40 2/3"}, {"38\u00BD"}},
    };
    const StatementReader reader(aliases);
    struct Case { const char* note; std::vector<int> stated; };
    const Case cases[] = {
        {"leer, nep", {-1, -1, -1}},
        {"Leer (imitatie)", {-1, -1, -1}},
        {"leather. not real", {-1, -1, -1}},
        {"leather, genuine", {2, -1, -1}},
        {"Leer, denk ik", {-1, -1, -1}},
        {"zwart, nep leer", {-1, 0, -1}},
        {"zwart, nee blauw", {-1, 1, -1}},
        {"black, I mean blue", {-1, 3, -1}},
        {"zwart. Ook in blauw", {-1, -1, -1}},
        {"Zwart (of blauw)", {-1, -1, -1}},
        {"40", {-1, -1, 0}},
        {"40, no 41", {-1, -1, 1}},
        {"40\u2154", {-1, -1, 2}},
        {"40 \u2154", {-1, -1, 2}},
        {"40 2/3", {-1, -1, 2}},
        {"38\u00BD", {-1, -1, 3}},
        {"41\u00BD", {-1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const NoteStatements s = reader.read(QString::fromUtf8(c.note));
        std::vector<int> sure = s.options;
        // An option stated beside another the note names is only shown.
        for (size_t a = 0; a < sure.size(); ++a)
            for (int m : s.mentioned[a])
                if (m != sure[a]) sure[a] = -1;
        EXPECT_EQ(sure, c.stated);
    }
}

// Notes made of random clauses in Dutch and in English (prices, shipping
// costs, conditions, counts, corrections, doubts and prose) are read as a
// model of the rule reads them: a correction takes back what the clause
// before it states of the field its own value is of, and puts its own value
// in place (an amount after shipping stays shipping's; "3 available, no wait
// broken" keeps the count),
// a doubt takes back what the clause before it states, two values of a field
// state none, and a condition stands only where no condition word the note
// keeps says another.
TEST(StatementForms, RandomNotesAgreeWithAModelOfTheRule) {
    enum Kind { Price, Shipping, Condition, Count, Correction, CorrectCondition, Doubt, Prose };
    struct Words { const char* price; const char* shipping; const char* count; const char* correct; const char* doubt;
                   const char* prose; const char* conditions[4]; };
    const Words languages[] = {
        {"prijs \u20AC %1", "verzenden \u20AC %1", "%1 beschikbaar", "nee", "denk ik", "mooie jas",
         {"nieuw", "gebruikt", "zo goed als nieuw", "kapot"}},
        {"price \u00A3%1", "postage \u00A3%1", "%1 available", "no wait", "I think", "lovely jacket",
         {"new", "used", "like new", "broken"}},
    };
    const char* kLabels[] = {"New", "Used", "Like New", "For parts or not working"};
    struct Clause { Kind kind; int n; };
    std::mt19937 random(20261216);
    for (int round = 0; round < 600; ++round) {
        const Words& w = languages[round % 2];
        std::vector<Clause> clauses(1 + random() % 5);
        QStringList parts;
        for (Clause& c : clauses) {
            c.kind = static_cast<Kind>(random() % 8);
            c.n = c.kind == Condition || c.kind == CorrectCondition ? static_cast<int>(random() % 4) : 2 + static_cast<int>(random() % 4);
            const QString n = QString::number(c.n);
            switch (c.kind) {
                case Price: parts << QString::fromUtf8(w.price).arg(n); break;
                case Shipping: parts << QString::fromUtf8(w.shipping).arg(n); break;
                case Condition: parts << QString::fromUtf8(w.conditions[c.n]); break;
                case Count: parts << QString::fromUtf8(w.count).arg(n); break;
                case Correction: parts << QString::fromUtf8(w.correct) + u' ' + QString::fromUtf8(w.price).arg(n).section(u' ', 1); break;
                case CorrectCondition: parts << QString::fromUtf8(w.correct) + u' ' + QString::fromUtf8(w.conditions[c.n]); break;
                case Doubt: parts << QString::fromUtf8(w.doubt); break;
                case Prose: parts << QString::fromUtf8(w.prose); break;
            }
        }
        const QString note = parts.join(QStringLiteral(", "));
        SCOPED_TRACE(note.toStdString());

        // The model: what each clause states, and which condition words stay.
        struct Said { std::optional<int> price, count, condition; bool replaces = false; bool kept = true; bool named = true; };
        std::vector<Said> said(clauses.size());
        for (size_t i = 0; i < clauses.size(); ++i) {
            const Clause& c = clauses[i];
            Said& s = said[i];
            s.named = c.kind == Condition || c.kind == CorrectCondition;
            if (c.kind == Price) s.price = c.n;
            if (c.kind == Count) s.count = c.n;
            if (c.kind == Condition) s.condition = c.n;
            if (c.kind == Correction || c.kind == CorrectCondition) {
                s.replaces = true;
                if (c.kind == CorrectCondition) s.condition = c.n;
                else if (i == 0 || clauses[i - 1].kind != Shipping) s.price = c.n;
                if (i > 0) {
                    Said& before = said[i - 1];
                    if (c.kind == CorrectCondition) {
                        before.condition.reset();
                        before.named = false;
                    } else {
                        before.price.reset();
                    }
                }
                // What the correction replaces is no longer named.
                if (c.kind == CorrectCondition)
                    for (size_t k = 0; k < i; ++k) if (said[k].condition || clauses[k].kind == Condition) said[k].named = false;
            }
            if (c.kind == Doubt && i > 0) said[i - 1].kept = false;
        }
        auto one = [&](auto field) -> std::optional<int> {
            std::optional<int> current;
            bool clash = false;
            for (const Said& s : said) {
                const std::optional<int> v = field(s);
                if (!s.kept || !v) continue;
                if (current && *v == *current) continue;
                if (current && !s.replaces) { clash = true; continue; }
                current = v;
                clash = false;
            }
            return clash ? std::nullopt : current;
        };
        const std::optional<int> price = one([](const Said& s) { return s.price; });
        const std::optional<int> count = one([](const Said& s) { return s.count; });
        // The condition: those after the last correction combine; every
        // condition word still named must agree.
        size_t from = 0;
        for (size_t i = 0; i < said.size(); ++i)
            if (said[i].kept && said[i].condition && said[i].replaces) from = i;
        QSet<QString> stated, named;
        for (size_t i = from; i < said.size(); ++i)
            if (said[i].kept && said[i].condition) stated.insert(kLabels[*said[i].condition]);
        for (size_t i = 0; i < said.size(); ++i)
            if (said[i].named) named.insert(kLabels[clauses[i].n]);
        // Broken wins over the rest, like new over new and used; new and
        // used together say nothing.
        auto combined = [](const QSet<QString>& labels) -> QString {
            for (const char* first : {"For parts or not working", "Like New"})
                if (labels.contains(first)) return first;
            return labels.size() == 1 ? *labels.begin() : QString();
        };
        QString condition = combined(stated);
        if (!condition.isEmpty()) {
            QSet<QString> all = named + QSet<QString>{condition};
            if (condition == "New" || condition == "Used") all.remove("Like New");
            if (combined(all) != condition) condition.clear();
        }

        const NoteStatements s = read_note_statements(note);
        EXPECT_EQ(s.price.stated() ? s.price.value.toStdString() : "", price ? std::to_string(*price) + ".00" : "");
        EXPECT_EQ(s.quantity.stated() ? s.quantity.value.toStdString() : "", count ? std::to_string(*count) : "");
        EXPECT_EQ(s.condition.stated() ? s.condition.value.toStdString() : "", condition.toStdString());
    }
}

// What a clause or a bracket says of the value before it, in each language.
TEST(StatementForms, WhatFollowsAValueSaysOfIt) {
    struct Case { const char* text; int corrects; const char* corrected; bool denies, qualifies, past; };
    const Case cases[] = {
        {"nee 30 euro", 2, "30 euro", false, false, false},
        {"no wait, \u00A330", 2, "\u00A330", false, false, false},
        {"no 43", 1, "43", false, false, false},
        {"ich meine gebraucht", 2, "gebraucht", false, false, false},
        {"pardon", 2, "", false, false, false},
        {"non, d'occasion", 1, "d'occasion", false, false, false},
        {"nep", 0, "", true, false, false},
        {"nep leer", 0, "", true, false, false},
        {"not real", 0, "", true, false, false},
        {"it's fake", 0, "", true, false, false},
        {"kein echtes", 0, "", true, false, false},
        {"pas du vrai", 0, "", true, false, false},
        {"c'est une contrefa\u00E7on", 0, "", true, false, false},
        {"fake fur collar", 0, "", true, false, false},
        {"denk ik", 0, "", false, true, false},
        {"I think", 0, "", false, true, false},
        {"vielleicht", 0, "", false, true, false},
        {"peut-\u00EAtre", 0, "", false, true, false},
        {"gekocht in 2021", 0, "", false, false, true},
        {"was \u00A360", 0, "", false, false, true},
        {"was washed once", 0, "", false, false, false},
        {"vintage", 0, "", false, false, false},
        {"met doos", 0, "", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Doubt d = doubt_in(QString::fromUtf8(c.text));
        EXPECT_EQ(d.corrects, c.corrects);
        EXPECT_EQ(d.corrected.toStdString(), c.corrected);
        EXPECT_EQ(d.denies, c.denies);
        EXPECT_EQ(d.qualifies, c.qualifies);
        EXPECT_EQ(d.past, c.past);
    }
}

// A hedge beside a value leaves it unsure wherever it stands (right after
// it, opening a bracket after it, opening the next clause, a condition of a
// condition before it): an approximation any value but a price, a
// look-alike an option, an alternative an option or a condition, a
// condition of a condition "For parts or not working" ("without" only
// after words that deny the item works). What it leaves unsure is told, so
// an AI's same value is only shown.
TEST(StatementForms, AHedgeBesideAValueLeavesItUnsure) {
    const std::vector<std::vector<QStringList>> aliases = {
        {{"Leer", "leer"}, {"Leather", "leather"}, {"Leder", "leder"}, {"Cuir", "cuir"}},
        {{"Zwart", "zwart"}, {"Black", "black"}, {"Rot", "rot"}, {"Noir", "noir"}},
    };
    const StatementReader reader(aliases);
    struct Case { const char* note; const char* condition; std::vector<int> options; const char* hedged_condition;
                  std::vector<int> hedged_options; };
    const Case cases[] = {
        {"nieuw (bijna)", "", {-1, -1}, "New", {-1, -1}},
        {"Nieuw, bijna", "", {-1, -1}, "New", {-1, -1}},
        {"New. Well, almost", "", {-1, -1}, "New", {-1, -1}},
        {"neu (fast)", "", {-1, -1}, "New", {-1, -1}},
        {"Neuf, presque", "", {-1, -1}, "New", {-1, -1}},
        {"Nieuw, bijna nooit gebruikt", "", {-1, -1}, "New", {-1, -1}},
        {"bijna nieuw", "Like New", {-1, -1}, "", {-1, -1}},
        {"Nieuw, 25 euro", "New", {-1, -1}, "", {-1, -1}},
        {"doesn't work without the charger", "", {-1, -1}, "For parts or not working", {-1, -1}},
        {"werkt niet, alleen met oplader", "", {-1, -1}, "For parts or not working", {-1, -1}},
        {"Sans chargeur, ne fonctionne pas", "", {-1, -1}, "For parts or not working", {-1, -1}},
        {"kapot, zonder doos", "For parts or not working", {-1, -1}, "", {-1, -1}},
        {"defekt, ohne Netzteil", "For parts or not working", {-1, -1}, "", {-1, -1}},
        {"leather (look)", "", {-1, -1}, "", {1, -1}},
        {"Leder (Optik)", "", {-1, -1}, "", {2, -1}},
        {"cuir, effet", "", {-1, -1}, "", {3, -1}},
        {"leather (look at the photos)", "", {1, -1}, "", {-1, -1}},
        {"zwart (eerder donkerblauw)", "", {-1, -1}, "", {-1, 0}},
        {"rot, eher orange", "", {-1, -1}, "", {-1, 2}},
        {"black more like navy", "", {-1, -1}, "", {-1, 1}},
        {"zwart leer", "", {0, 0}, "", {-1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const NoteStatements s = reader.read(QString::fromUtf8(c.note));
        EXPECT_EQ(s.condition.stated() ? s.condition.value.toStdString() : "", c.condition);
        EXPECT_EQ(s.options, c.options);
        EXPECT_EQ(s.conditions_hedged.isEmpty() ? "" : s.conditions_hedged.values().front().toStdString(), c.hedged_condition);
        std::vector<int> hedged;
        for (const QSet<int>& h : s.options_hedged) hedged.push_back(h.isEmpty() ? -1 : *h.begin());
        EXPECT_EQ(hedged, c.hedged_options);
    }
    // A price with an approximation beside it is still the figure asked.
    for (const char* note : {"£30 (roughly)", "30 € (circa)", "around £30", "Preis ca. 30 €"})
        EXPECT_EQ(read_note_statements(QString::fromUtf8(note)).price.value.toStdString(), "30.00") << note;
    // A value the note names with a hedge beside it, as an AI or the photos
    // give it.
    const QStringList values{"Nike", "Leather", "Black", "Zara"};
    struct Named { const char* note; QSet<QString> hedged; };
    const Named named[] = {
        {"Nike style trainers", {"Nike"}},
        {"Nike (Stil) Turnschuhe", {"Nike"}},
        {"Zara (similar), black", {"Zara"}},
        {"faux leather, black (more like navy)", {"Leather", "Black"}},
        {"similar to Zara", {"Zara"}},
        {"white or black", {"Black"}},
        {"Nike trainers, black", {}},
        {"Nike, almost new", {}},
        {"leather (look at the photos)", {}},
    };
    for (const auto& n : named) EXPECT_EQ(hedged_in_note(QString::fromUtf8(n.note), values), n.hedged) << n.note;
}

// A currency sign glued to the number after it belongs to that number, and
// a number after "now" without a currency is the price where it takes the
// place of another price, not where a stated price in a currency stands
// before it (it may be a count).
TEST(StatementForms, ACurrencySignsNumberAndALaterPriceMarkedNow) {
    struct Case { const char* note; const char* price; std::optional<double> mentioned; };
    const Case cases[] = {
        {"1965 €12", "", 12.0},
        {"1965 £12", "", 12.0},
        {"12 € 50", "12.50", std::nullopt},
        {"12€50", "12.50", std::nullopt},
        {"12 euro 50", "12.50", std::nullopt},
        {"was 40 nu 30", "30.00", std::nullopt},
        {"nieuwprijs 100 nu 40", "40.00", std::nullopt},
        {"avant 60€ maintenant 45", "45.00", std::nullopt},
        {"war 50 jetzt 35", "35.00", std::nullopt},
        {"Bought in 2020 for £80, now £35", "35.00", std::nullopt},
        {"Bought in 2020 for £80", "", std::nullopt},
        {"prijs 30 euro, nu nog 2", "", 30.0},
        {"prix 30 €, maintenant 2", "", 30.0},
        {"was 40 nu nog 2", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const QString note = QString::fromUtf8(c.note);
        const NoteStatements s = read_note_statements(note);
        EXPECT_EQ(s.price.stated() ? s.price.value.toStdString() : "", c.price);
        if (!s.price.stated()) EXPECT_EQ(note_price_mention(note), c.mentioned);
    }
}

// A price, a count or a size that is a number is stated only where the
// note gives no other value of its field after it, whatever words stand
// between; the later one is kept to suggest, and the earlier one is taken
// back where the later reads as its replacement (a word of the field marks
// it, or it is near it). Numbers with a role of their own (a unit, a
// measure, shipping, a purchase, a name's number, a range) are no other value.
TEST(StatementForms, AValueGivenAgainAfterItIsNone) {
    const std::vector<std::vector<QStringList>> aliases = {{{"41"}, {"42"}, {"43"}}};
    const StatementReader reader(aliases);
    // The price stated, the later price and the earlier it takes back ("" when
    // it takes back none); the same for the count; the size stated and the later size.
    struct Case { const char* note; const char* price; const char* later; const char* taken_back;
                  const char* qty; const char* later_qty; int size; int later_size; };
    const Case cases[] = {
        {"Prijs 30 euro, bedoel 25", "", "25.00", "30.00", "", "", -1, -1},
        {"Prijs 30 euro bedoel 25", "", "25.00", "30.00", "", "", -1, -1},
        {"Prijs 30 euro, sorry, ik bedoel 25", "", "25.00", "30.00", "", "", -1, -1},
        {"Vraagprijs 40, sorry bedoel 35", "", "35.00", "40.00", "", "", -1, -1},
        {"Prijs 30 euro, oeps, maak er 25 van", "", "25.00", "30.00", "", "", -1, -1},
        {"Price \u00A330, sorry I meant 25", "", "25.00", "30.00", "", "", -1, -1},
        {"asking 40 bucks, sorry, I mean 35", "", "35.00", "40.00", "", "", -1, -1},
        {"Preis 30 \u20AC, meinte 25", "", "25.00", "30.00", "", "", -1, -1},
        {"Preis 12,50\nf\u00FCr 3,50", "", "3.50", "12.50", "", "", -1, -1},
        {"prijs 0, kost 12; \u20AC 0,00 en \u20AC 7", "", "7.00", "12.00", "", "", -1, -1},
        {"Prix 30 \u20AC, d\u00E9sol\u00E9 je voulais dire 25", "", "25.00", "30.00", "", "", -1, -1},
        {"3 available, sorry meant 2", "", "", "", "", "2", -1, -1},
        {"Aantal 3, sorry 2", "", "", "", "", "2", -1, -1},
        {"Maat 42, excuseer, 't is 43", "", "", "", "", "", -1, 2},
        {"42, sorry bedoel 43", "", "", "", "", "", -1, 2},
        {"Vraagprijs 50 euro. Ehm, laat maar, 42", "", "42.00", "50.00", "", "", -1, -1},
        // a number of another field after the later value settles which is suggested
        {"Prijs 30 euro, sorry, ik bedoel 25. Maat 42, excuseer, 't is 43", "", "25.00", "30.00", "", "", -1, 2},
        // numbers with a role of their own, or of another field: a count's
        // word in their clause, a negation, an age, another cost, and a
        // number near the one of another field before it
        {"10\u20AC pi\u00E8ce, il n'en reste plus que 2", "10.00", "", "", "", "", -1, -1},
        {"\u00A330. Oops, 3 available not 2", "30.00", "", "", "", "", -1, -1},
        {"Prijs 30 euro, 3 beschikbaar en niet 2", "30.00", "", "", "", "", -1, -1},
        {"\u00A330, fits age 7", "30.00", "", "", "", "", -1, -1},
        {"prijs is 20 euro, die 0,85 betaalkosten zijn voor jou", "20.00", "", "", "", "", -1, -1},
        {"Preis 20 \u20AC, 0,85 \u20AC Servicegeb\u00FChr", "20.00", "", "", "", "", -1, -1},
        {"Price \u00A330. Size 42, also fits 43.", "30.00", "", "", "", "", -1, 2},
        {"Prijs 30 euro, maat 42 of 43", "30.00", "", "", "", "", -1, 2},
        {"\u00A330, 3 left. Sorry, 4", "30.00", "", "", "", "4", -1, -1},
        {"Aantal 3, maat 42, sorry 43", "", "", "", "3", "", -1, 2},
        // a number after a price may still be a count or a size given again
        {"Aantal 3. Prijs 30 euro, sorry 25", "", "25.00", "30.00", "", "25", -1, -1},
        {"Maat 42, prijs 50 euro, sorry 43", "", "43.00", "50.00", "", "", -1, 2},
        // a number far from the one before it is no value given again of its
        // field, and so a rival of every field
        {"Aantal 3, prijs 30 euro, sorry 25 stuks", "30.00", "", "", "", "25", -1, -1},
        {"Preis 30 \u20AC, 3 St\u00FCck, sorry 25", "", "25.00", "30.00", "", "25", -1, -1},
        {"Prijs 30 euro, nee 25", "25.00", "", "", "", "", -1, -1},
        {"Prijs 30 euro. 30 euro vast", "30.00", "", "", "", "", -1, -1},
        {"Prijs 25 euro, verzending 6,95", "25.00", "", "", "", "", -1, -1},
        {"Prijs \u20AC 25, \u20AC 5 voor de verzending", "25.00", "", "", "", "", -1, -1},
        {"Price $25. Shipping via USPS, $5", "25.00", "", "", "", "", -1, -1},
        {"Prijs 30 euro, gekocht in 2019", "30.00", "", "", "", "", -1, -1},
        {"Prijs 30 euro, 2 jaar oud", "30.00", "", "", "", "", -1, -1},
        {"\u00A330, 2 left", "30.00", "", "", "2", "", -1, -1},
        {"\u00A330. Nike Air Max 90", "30.00", "", "", "", "", -1, -1},
        {"\u00A330, iPhone 12", "30.00", "", "", "", "", -1, -1},
        {"Preis 30 \u20AC, Baujahr 2015", "30.00", "", "", "", "", -1, -1},
        {"Prijs 25 euro, ophalen in 3512 Utrecht", "25.00", "", "", "", "", -1, -1},
        {"Prijs 25 euro, bellen na 18:00 op 06-12345678", "25.00", "", "", "", "", -1, -1},
        {"Aantal: 1. Afmeting 40 x 60 cm", "", "", "", "1", "", -1, -1},
        {"Maat 42, binnenzool 27 cm", "", "", "", "", "", -1, -1},
        {"42, 30 euro", "30.00", "", "", "", "", 1, -1},
        {"Between \u00A310 and \u00A315", "", "", "", "", "", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const NoteStatements s = reader.read(QString::fromUtf8(c.note));
        EXPECT_EQ(s.price.stated() ? s.price.value.toStdString() : "", c.price);
        EXPECT_EQ(s.price_twice.later.toStdString(), c.later);
        EXPECT_EQ(s.price_twice.replaces ? s.price_twice.earlier.toStdString() : "", c.taken_back);
        EXPECT_EQ(s.quantity.stated() ? s.quantity.value.toStdString() : "", c.qty);
        EXPECT_EQ(s.quantity_twice.later.toStdString(), c.later_qty);
        EXPECT_EQ(s.options[0], c.size);
        EXPECT_EQ(s.options_twice[0].second, c.later_size);
    }
}

// Words between a stated value and a later one never keep the first: a
// price, a count and a size followed by any number of clauses that say
// nothing of a value ("sorry", "my bad", "Tippfehler") and a clause that
// ends in a number, in every claimed language; the same notes with a unit
// after the number ("2 jaar", "27 cm") state the value.
TEST(StatementForms, WhateverWordsStandBetweenALaterValueTakesTheFirst) {
    const std::vector<std::vector<QStringList>> aliases = {{{"41"}, {"42"}, {"43"}, {"27"}}};
    const StatementReader reader(aliases);
    struct Language { const char* price; const char* count; const char* size; std::vector<const char*> between;
                      std::vector<const char*> before_number; const char* unit; };
    const Language languages[] = {
        {"Prijs 30 euro", "Aantal 3", "Maat 42", {"sorry", "oeps", "foutje", "excuseer"}, {"bedoel", "'t is", "moet", "dus"}, "jaar"},
        {"Price \u00A330", "Qty 3", "Size 42", {"sorry", "my bad", "oops", "typo"}, {"meant", "it's", "make that", "should be"}, "cm"},
        {"Preis 30 \u20AC", "Anzahl 3", "Gr\u00F6\u00DFe 42", {"sorry", "Tippfehler", "Moment"}, {"meinte", "soll", "also"}, "Jahre"},
        {"Prix 30 \u20AC", "Quantit\u00E9 3", "Pointure 42", {"d\u00E9sol\u00E9", "erreur", "zut"}, {"c'est", "plut\u00F4t", "donc"}, "cm"},
    };
    std::mt19937 random(20261217);
    for (int round = 0; round < 400; ++round) {
        const Language& l = languages[round % 4];
        const int field = static_cast<int>(random() % 3);
        QStringList parts{QString::fromUtf8(field == 0 ? l.price : field == 1 ? l.count : l.size)};
        const int between = static_cast<int>(random() % 3);
        for (int k = 0; k < between; ++k) parts << QString::fromUtf8(l.between[random() % l.between.size()]);
        const QString later = field == 0 ? "25" : field == 1 ? "2" : "43";
        const bool unit = random() % 4 == 0;
        QString last = QString::fromUtf8(l.before_number[random() % l.before_number.size()]) + u' ' + (unit ? "27" : later);
        if (unit) last += u' ' + QString::fromUtf8(l.unit);
        // The later value in the same clause, the next one, or after clauses between.
        const bool same = between == 0 && random() % 2 == 0;
        const QString note = same ? parts.join(", ") + u' ' + last : (parts << last).join(", ");
        SCOPED_TRACE(note.toStdString());
        const NoteStatements s = reader.read(note);
        // With a unit the number is none of the field's (what the words
        // between take back is theirs to say); without, the first is none.
        if (field == 0) {
            if (!unit) EXPECT_FALSE(s.price.stated());
            EXPECT_EQ(s.price_twice.later.toStdString(), unit ? "" : "25.00");
        } else if (field == 1) {
            if (!unit) EXPECT_FALSE(s.quantity.stated());
            EXPECT_EQ(s.quantity_twice.later.toStdString(), unit ? "" : "2");
        } else {
            if (!unit) EXPECT_EQ(s.options[0], -1);
            EXPECT_EQ(s.options_twice[0].second, unit ? -1 : 2);
        }
    }
}

// What the seller wants in exchange, looks for or compares the item with
// is none of the item's values: no statement, no mention; its options are
// named as wanted, and the note's clauses leave it out.
TEST(StatementForms, WhatTheSellerWantsIsNotTheItems) {
    const std::vector<std::vector<QStringList>> aliases = {{{"41"}, {"42"}}, {{"Zwart", "zwart", "black"}, {"Rood", "rood", "red"}}};
    const StatementReader reader(aliases);
    struct Case { const char* note; std::vector<int> stated; std::vector<int> mentioned_colour; std::vector<int> wanted; const char* clauses; };
    const Case cases[] = {
        {"Ruilen tegen maat 42? Ik heb 41", {-1, -1}, {}, {1}, "Ruilen tegen|Ik heb 41"},
        {"Looking to trade for size 42", {-1, -1}, {}, {1}, "Looking to trade for"},
        {"Maat 42 gezocht, ik heb 41", {-1, -1}, {}, {1}, "gezocht|ik heb 41"},
        {"Suche Gr\u00F6\u00DFe 42", {-1, -1}, {}, {1}, "Suche"},
        {"Taille 41, plus petit que du 42", {-1, -1}, {}, {1}, "Taille 41|plus petit que"},
        {"41, ruilen tegen 42", {0, -1}, {}, {1}, "41|ruilen tegen"},
        {"Ruilen tegen zwart, deze is rood", {-1, -1}, {1}, {}, "Ruilen tegen|deze is rood"},
        {"Would swap for a black one", {-1, -1}, {}, {}, "Would swap for"},
        {"Te ruil, maat 42", {-1, -1}, {}, {}, "Te ruil|maat 42"},
        {"Ruil mijn 41 tegen een 42", {-1, -1}, {}, {1}, "Ruil mijn 41 tegen"},
        {"Swap my 41 for a 42", {-1, -1}, {}, {1}, "Swap my 41 for"},
        {"Tausche meine 41 gegen 42", {-1, -1}, {}, {1}, "Tausche meine 41 gegen"},
        {"J'\u00E9change ma 41 contre une 42", {-1, -1}, {}, {1}, "J'\u00E9change ma 41 contre"},
        {"Will swap or sell for \u00A330", {-1, -1}, {}, {}, "Will swap or sell for \u00A330"},
        {"Voor 30 euro, maat 42", {-1, -1}, {}, {}, "Voor 30 euro|maat 42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const NoteStatements s = reader.read(QString::fromUtf8(c.note));
        EXPECT_EQ(s.options, c.stated);
        EXPECT_EQ(s.mentioned[1], c.mentioned_colour);
        QList<int> wanted = s.options_wanted[0].values();
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(std::vector<int>(wanted.begin(), wanted.end()), c.wanted);
        EXPECT_EQ(s.clauses.join(u'|').toStdString(), c.clauses);
    }
    EXPECT_TRUE(reader.read("Would swap for a black one").options_wanted[1].contains(0));
}

// Each language's table is data: each entry is well formed, of a role the
// readers know, and none is listed twice.
TEST(StatementForms, EachLanguagesTableIsWellFormed) {
    const QSet<QString> conditions{"New", "Like New", "Used", "For parts or not working", "Seller refurbished"};
    // The values a role's entries may carry ("" for none); an option alias
    // carries its option's key. The roles themselves are a type.
    using enum NoteRole;
    const std::map<NoteRole, QSet<QString>> values{
        {Value, conditions},           {Label, {"", "within"}},
        {LabelValue, conditions},      {Looks, conditions},
        {Replaces, {"", "yields"}},    {OtherPrice, {"", "near", "shop", "from"}},
        {RangeTo, {"", "between_numbers"}}, {ExtraAfter, {"", "possible"}},
        {ExtraHead, {"", "adds"}},     {Correction, {"", "weak"}},
        {Alternative, {"", "opening"}}, {Proviso, {"", "denied"}},
        {Opener, {"", "speaker"}},     {Wanted, {"", "after", "verb", "for"}}};
    QSet<QString> codes;
    int claimed = 0;
    for (const NoteLanguage* lang : note_languages()) {
        SCOPED_TRACE(lang->code);
        EXPECT_FALSE(codes.contains(lang->code)) << "two tables of one language";
        codes.insert(lang->code);
        claimed += lang->claimed ? 1 : 0;
        QSet<QString> seen;
        for (const NoteWord& w : lang->words) {
            const QString value = QString::fromUtf8(w.value);
            const QString key =
                QString("%1|%2|%3|%4").arg(w.field, QString::number(static_cast<int>(w.role)), QString::fromUtf8(w.text), value);
            SCOPED_TRACE(key.toStdString());
            EXPECT_FALSE(QString::fromUtf8(w.text).trimmed().isEmpty());
            EXPECT_EQ(QString::fromUtf8(w.text), QString::fromUtf8(w.text).trimmed());
            EXPECT_FALSE(seen.contains(key)) << "listed twice";
            seen.insert(key);
            if (w.role == OptionAlias) {
                EXPECT_FALSE(value.isEmpty());
            } else {
                const auto allowed = values.find(w.role);
                EXPECT_TRUE(allowed == values.end() ? value.isEmpty() : allowed->second.contains(value));
            }
        }
    }
    EXPECT_EQ(claimed, 5) << "the shared table and Dutch, English, German and French";
    EXPECT_EQ(aspect_family_labels("Merk"), aspect_family_labels("Marque"));
    EXPECT_TRUE(aspect_family_labels("Farbe").contains("kleur"));
    EXPECT_TRUE(aspect_family_labels("Waist Size").isEmpty());
}

TEST(StatementForms, ClausesEndAtLinesCommasAndSentences) {
    EXPECT_EQ(note_clauses(QString::fromUtf8("Mooie jas. Prijs \u20AC 12,50, maat M\nNieuw (nooit gedragen)")),
              (QStringList{"Mooie jas", QString::fromUtf8("Prijs \u20AC 12,50"), "maat M", "Nieuw (nooit gedragen)"}));
    EXPECT_EQ(note_clauses("ca. 25 euro; z.g.a.n."), (QStringList{"ca. 25 euro", "z.g.a.n."}));
    // A line that ends in ":" goes on on the next line.
    EXPECT_EQ(note_clauses("Prijs:\n\u20AC 25\nNieuw"), (QStringList{QString::fromUtf8("Prijs:\n\u20AC 25"), "Nieuw"}));
    EXPECT_EQ(read_note_statements(QString::fromUtf8("Prijs:\n\u20AC 25")).price.value, "25.00");
}

// A note is read in the claimed languages whose own words it holds, all of
// them when it holds none; one whose words are those of a language that is
// not claimed states nothing.
TEST(StatementForms, ANoteIsReadInItsOwnLanguages) {
    const auto& languages = note_languages();
    auto bit = [&](const char* code) {
        for (size_t i = 0; i < languages.size(); ++i)
            if (QLatin1String(languages[i]->code) == QLatin1String(code)) return LanguageSet(1) << i;
        return LanguageSet(0);
    };
    const NoteWords& words = note_words();
    auto read_in = [&](const char* note) {
        QStringList w;
        for (const QString& part : QString::fromUtf8(note).split(QRegularExpression(QStringLiteral("[^\\p{L}']+")), Qt::SkipEmptyParts))
            w << fold_note_word(part);
        return words.reading_languages(w);
    };
    struct Case { const char* note; LanguageSet langs; };
    const Case cases[] = {
        {"Prijs: 25 euro, verzending kan", bit("*") | bit("nl")},
        {"Price: \u00A325, postage extra", bit("*") | bit("en")},
        {"Preis: 25 \u20AC, Versand m\u00F6glich", bit("*") | bit("de")},
        {"Prix : 25 \u20AC, envoi possible", bit("*") | bit("fr")},
        {"Merk: Nike, size 42", bit("*") | bit("nl") | bit("en")},
        {"\u20AC 25", words.claimed()},
        {"Jacke, da zu klein, 25 \u20AC", words.claimed()},
        {"Env\u00EDo por correos, 5\u20AC", 0},
        {"Spedizione con corriere, 8 euro", 0},
        {"Wysy\u0142ka kurierem, 15 z\u0142", 0},
        {"Portes de envio, 5\u20AC", 0},
        {"Frakt tillkommer, bra skick", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(read_in(c.note), c.langs);
    }
    // What a note in a language not claimed says is not read as a statement.
    EXPECT_FALSE(read_note_statements(QString::fromUtf8("Precio: 25\u20AC, env\u00EDo por correos")).claimed);
    EXPECT_EQ(read_note_statements(QString::fromUtf8("Precio: 25\u20AC, env\u00EDo por correos")).price.value, "");
}
