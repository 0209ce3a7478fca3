#include "ai/statements.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "ai/fact_rules.h"
#include "ai/negation.h"
#include "base/price.h"

namespace qv::ai {

namespace {

// ---- the list of statement forms ------------------------------------------------------------
// Roles:
//   label        a field's name in "name: value" (price, quantity and condition labels also
//                state their value without the separator: "prijs 25", "aantal 2", "staat goed")
//   head         words before the value: "voor £25", "nog 2 beschikbaar", "is nieuw", "100% katoen"
//   tail         words after the value: "25 € VB", "2 beschikbaar", "cuir véritable"
//   each         a price per piece, before or after it: "€ 7,50 per stuk", "je 10 €"
//   bundle       a price for all the pieces, before or after it: "samen € 80", "£120 the lot"
//   asking       words that open an asking price even after prose: "... vraagprijs 45 euro"
//   unit         a quantity's unit before its tail: "2 stuks beschikbaar"
//   value        a condition phrase and the condition it states
//   label_value  a condition word that states one only after a condition label: "Zustand: gut"
//   extra_head, extra, extra_after, remark
//                remarks that state nothing: "met doos", "incl. verzending", "livraison offerte"
//   shipping     shipping and its cost, which is no price: "+ P&P £3.50", "5 € de port"
//   other_price  another price, which is no asking price: "was £60", "nieuwprijs € 189"
//   pickup       where to pick it up: "ophalen in Utrecht"
//   compatible   what the item fits: "compatible with", "passend für" (no brand of its own)
//   joiner       joins statements in one clause: "nieuw en ongebruikt", "Nieuw - 25 euro"
//   currency     currency words ("25 euro")
//   abbreviation a word whose full stop ends no clause ("ca. 25", "incl. verzending")
//   clause_break a word that starts a new clause ("not new but used twice")
//   lookalike_before, lookalike_after
//                words that make an option's name mean something else ("faux leather",
//                "leather look"): such a mention suggests no option
const StatementForm kForms[] = {
    // -- price ------------------------------------------------------------------------------
    {"nl", "price", "label", "prijs", ""},
    {"nl", "price", "label", "de prijs", ""},
    {"nl", "price", "label", "vraagprijs", ""},
    {"nl", "price", "label", "verkoopprijs", ""},
    {"nl", "price", "label", "vaste prijs", ""},
    {"nl", "price", "label", "kost", ""},
    {"en", "price", "label", "price", ""},
    {"en", "price", "label", "the price", ""},
    {"en", "price", "label", "asking price", ""},
    {"en", "price", "label", "asking", ""},
    {"en", "price", "label", "sale price", ""},
    {"en", "price", "label", "selling price", ""},
    {"en", "price", "label", "costs", ""},
    {"de", "price", "label", "preis", ""},
    {"de", "price", "label", "der preis", ""},
    {"de", "price", "label", "verkaufspreis", ""},
    {"de", "price", "label", "festpreis", ""},
    {"de", "price", "label", "preisvorstellung", ""},
    {"de", "price", "label", "vb", ""},
    {"de", "price", "label", "vhb", ""},
    {"de", "price", "label", "kostet", ""},
    {"fr", "price", "label", "prix", ""},
    {"fr", "price", "label", "le prix", ""},
    {"fr", "price", "label", "prix de vente", ""},
    {"fr", "price", "label", "prix demandé", ""},
    {"fr", "price", "label", "tarif", ""},
    {"fr", "price", "label", "coûte", ""},
    {"nl", "price", "label", "vr.pr.", ""},
    {"nl", "price", "label", "vrpr", ""},
    {"nl", "price", "label", "nieuwe prijs", ""},
    {"nl", "price", "label", "prijs per stuk", ""},
    {"nl", "price", "label", "stukprijs", ""},
    {"nl", "price", "label", "ik vraag", ""},
    {"en", "price", "label", "new price", ""},
    {"en", "price", "label", "price each", ""},
    {"en", "price", "label", "price per item", ""},
    {"en", "price", "label", "reduced to", ""},
    {"en", "price", "label", "i'm asking", ""},
    {"en", "price", "label", "i am asking", ""},
    {"de", "price", "label", "neuer preis", ""},
    {"de", "price", "label", "preis pro stück", ""},
    {"de", "price", "label", "stückpreis", ""},
    {"fr", "price", "label", "nouveau prix", ""},
    {"fr", "price", "label", "prix ferme", ""},
    {"fr", "price", "label", "prix unitaire", ""},
    {"fr", "price", "label", "prix à l'unité", ""},
    {"fr", "price", "label", "je le vends", ""},
    {"fr", "price", "label", "je la vends", ""},
    {"fr", "price", "label", "je le laisse à", ""},
    {"fr", "price", "label", "je la laisse à", ""},
    {"fr", "price", "label", "laissé à", ""},
    {"nl", "price", "label", "het kost", ""},
    {"nl", "price", "label", "dit kost", ""},
    {"en", "price", "label", "it costs", ""},
    {"nl", "price", "head", "voor", ""},
    {"nl", "price", "head", "te koop voor", ""},
    {"nl", "price", "head", "nu", ""},
    {"nl", "price", "head", "nu voor", ""},
    {"nl", "price", "head", "slechts", ""},
    {"nl", "price", "head", "maar", ""},
    {"nl", "price", "head", "weg voor", ""},
    {"nl", "price", "head", "mag weg voor", ""},
    {"nl", "price", "head", "ik wil er", ""},
    {"nl", "price", "head", "is", ""},
    {"nl", "price", "head", "ca", ""},
    {"nl", "price", "head", "circa", ""},
    {"nl", "price", "head", "ongeveer", ""},
    {"nl", "price", "head", "rond", ""},
    {"en", "price", "head", "for", ""},
    {"en", "price", "head", "for sale for", ""},
    {"en", "price", "head", "for sale at", ""},
    {"en", "price", "head", "selling for", ""},
    {"en", "price", "head", "selling at", ""},
    {"en", "price", "head", "yours for", ""},
    {"en", "price", "head", "now", ""},
    {"en", "price", "head", "only", ""},
    {"en", "price", "head", "just", ""},
    {"en", "price", "head", "asking for", ""},
    {"en", "price", "head", "about", ""},
    {"en", "price", "head", "around", ""},
    {"en", "price", "head", "approx", ""},
    {"de", "price", "head", "für", ""},
    {"de", "price", "head", "zu verkaufen für", ""},
    {"de", "price", "head", "verkaufe für", ""},
    {"de", "price", "head", "nur", ""},
    {"de", "price", "head", "jetzt", ""},
    {"de", "price", "head", "nur noch", ""},
    {"de", "price", "head", "ist", ""},
    {"de", "price", "head", "etwa", ""},
    {"de", "price", "head", "ungefähr", ""},
    {"fr", "price", "head", "pour", ""},
    {"fr", "price", "head", "à", ""},
    {"fr", "price", "head", "à vendre", ""},
    {"fr", "price", "head", "à vendre pour", ""},
    {"fr", "price", "head", "je vends", ""},
    {"fr", "price", "head", "seulement", ""},
    {"fr", "price", "head", "est", ""},
    {"fr", "price", "head", "environ", ""},
    {"nl", "price", "bundle", "samen", ""},
    {"nl", "price", "bundle", "samen voor", ""},
    {"nl", "price", "head", "voor maar", ""},
    {"en", "price", "bundle", "together", ""},
    {"en", "price", "head", "looking for", ""},
    {"en", "price", "bundle", "all for", ""},
    {"de", "price", "bundle", "zusammen", ""},
    {"de", "price", "bundle", "zusammen für", ""},
    {"fr", "price", "bundle", "ensemble", ""},
    {"fr", "price", "bundle", "le tout pour", ""},
    {"nl", "price", "asking", "vraagprijs", ""},
    {"nl", "price", "asking", "ik vraag", ""},
    {"en", "price", "asking", "asking", ""},
    {"en", "price", "asking", "asking price", ""},
    {"en", "price", "asking", "i'm asking", ""},
    {"en", "price", "asking", "looking for", ""},
    {"de", "price", "asking", "preisvorstellung", ""},
    {"de", "price", "asking", "verkaufspreis", ""},
    {"fr", "price", "asking", "prix demandé", ""},
    {"fr", "price", "asking", "je le vends", ""},
    {"fr", "price", "asking", "je la vends", ""},
    {"nl", "price", "tail", "vast", ""},
    {"nl", "price", "tail", "vaste prijs", ""},
    {"nl", "price", "tail", "of bieden", ""},
    {"nl", "price", "tail", "bieden", ""},
    {"nl", "price", "tail", "of best bod", ""},
    {"nl", "price", "tail", "t.e.a.b.", ""},
    {"nl", "price", "tail", "onderhandelbaar", ""},
    {"nl", "price", "each", "per stuk", ""},
    {"nl", "price", "each", "p.st.", ""},
    {"nl", "price", "each", "per paar", ""},
    {"nl", "price", "tail", "ervoor", ""},
    {"nl", "price", "tail", "voor hebben", ""},
    {"en", "price", "tail", "ono", ""},
    {"en", "price", "tail", "o.n.o.", ""},
    {"en", "price", "tail", "ovno", ""},
    {"en", "price", "tail", "obo", ""},
    {"en", "price", "tail", "o.b.o.", ""},
    {"en", "price", "tail", "or nearest offer", ""},
    {"en", "price", "tail", "or near offer", ""},
    {"en", "price", "tail", "or best offer", ""},
    {"en", "price", "tail", "or offers", ""},
    {"en", "price", "tail", "firm", ""},
    {"en", "price", "tail", "fixed", ""},
    {"en", "price", "tail", "fixed price", ""},
    {"en", "price", "tail", "negotiable", ""},
    {"en", "price", "tail", "no offers", ""},
    {"en", "price", "each", "each", ""},
    {"en", "price", "each", "apiece", ""},
    {"en", "price", "each", "per item", ""},
    {"en", "price", "tail", "shipped", ""},
    {"en", "price", "tail", "delivered", ""},
    {"de", "price", "tail", "vb", ""},
    {"de", "price", "tail", "vhb", ""},
    {"de", "price", "tail", "verhandlungsbasis", ""},
    {"de", "price", "tail", "festpreis", ""},
    {"de", "price", "tail", "fp", ""},
    {"de", "price", "tail", "fest", ""},
    {"de", "price", "tail", "verhandelbar", ""},
    {"de", "price", "each", "pro stück", ""},
    {"de", "price", "each", "das stück", ""},
    {"fr", "price", "tail", "à débattre", ""},
    {"fr", "price", "tail", "à discuter", ""},
    {"fr", "price", "tail", "négociable", ""},
    {"fr", "price", "tail", "ferme", ""},
    {"fr", "price", "tail", "prix ferme", ""},
    {"fr", "price", "tail", "non négociable", ""},
    {"nl", "price", "bundle", "voor alles", ""},
    {"nl", "price", "bundle", "voor beide", ""},
    {"nl", "price", "bundle", "voor allebei", ""},
    {"nl", "price", "tail", "en hij is van jou", ""},
    {"nl", "price", "tail", "en ze is van jou", ""},
    {"nl", "price", "tail", "en het is van jou", ""},
    {"en", "price", "bundle", "for all", ""},
    {"en", "price", "bundle", "for both", ""},
    {"en", "price", "bundle", "for the pair", ""},
    {"en", "price", "bundle", "for the lot", ""},
    {"en", "price", "bundle", "the lot", ""},
    {"en", "price", "bundle", "the pair", ""},
    {"en", "price", "bundle", "for the set", ""},
    {"en", "price", "tail", "takes it", ""},
    {"en", "price", "tail", "and it's yours", ""},
    {"de", "price", "bundle", "für alle", ""},
    {"de", "price", "bundle", "für beide", ""},
    {"de", "price", "bundle", "für das set", ""},
    {"fr", "price", "bundle", "le lot", ""},
    {"fr", "price", "bundle", "les deux", ""},
    {"fr", "price", "bundle", "pour le tout", ""},
    {"fr", "price", "bundle", "pour les deux", ""},
    {"nl", "price", "tail", "of hoogste bod", ""},
    {"nl", "price", "tail", "of een bod", ""},
    {"en", "price", "tail", "or best offers", ""},
    {"fr", "price", "each", "la pièce", ""},
    {"fr", "price", "each", "pièce", ""},
    {"fr", "price", "each", "l'unité", ""},
    {"fr", "price", "each", "chacun", ""},
    {"fr", "price", "each", "chacune", ""},
    {"nl", "price", "each", "elk", ""},
    {"en", "price", "each", "ea", ""},
    {"de", "price", "each", "je", ""},
    {"de", "price", "each", "pro stk", ""},

    // -- quantity ---------------------------------------------------------------------------
    {"nl", "quantity", "label", "aantal", ""},
    {"nl", "quantity", "label", "aantal stuks", ""},
    {"nl", "quantity", "label", "hoeveelheid", ""},
    {"nl", "quantity", "label", "voorraad", ""},
    {"nl", "quantity", "label", "op voorraad", ""},
    {"nl", "quantity", "label", "beschikbaar", ""},
    {"en", "quantity", "label", "quantity", ""},
    {"en", "quantity", "label", "quantity available", ""},
    {"en", "quantity", "label", "qty", ""},
    {"en", "quantity", "label", "stock", ""},
    {"en", "quantity", "label", "in stock", ""},
    {"en", "quantity", "label", "available", ""},
    {"de", "quantity", "label", "anzahl", ""},
    {"de", "quantity", "label", "menge", ""},
    {"de", "quantity", "label", "stückzahl", ""},
    {"de", "quantity", "label", "verfügbar", ""},
    {"de", "quantity", "label", "bestand", ""},
    {"fr", "quantity", "label", "quantité", ""},
    {"fr", "quantity", "label", "quantité disponible", ""},
    {"fr", "quantity", "label", "nombre", ""},
    {"fr", "quantity", "label", "disponible", ""},
    {"fr", "quantity", "label", "en stock", ""},
    {"nl", "quantity", "head", "nog", ""},
    {"en", "quantity", "head", "still", ""},
    {"de", "quantity", "head", "noch", ""},
    {"fr", "quantity", "head", "encore", ""},
    {"nl", "quantity", "head", "heb er", ""},
    {"nl", "quantity", "head", "heb er nog", ""},
    {"nl", "quantity", "head", "ik heb er", ""},
    {"nl", "quantity", "head", "ik heb er nog", ""},
    {"nl", "quantity", "head", "er zijn nog", ""},
    {"en", "quantity", "head", "have", ""},
    {"en", "quantity", "head", "i have", ""},
    {"en", "quantity", "head", "we have", ""},
    {"de", "quantity", "head", "habe", ""},
    {"de", "quantity", "head", "ich habe", ""},
    {"fr", "quantity", "head", "disponible en", ""},
    {"fr", "quantity", "head", "j'en ai", ""},
    {"fr", "quantity", "head", "il en reste", ""},
    {"nl", "quantity", "unit", "stuks", ""},
    {"nl", "quantity", "unit", "stuk", ""},
    {"nl", "quantity", "unit", "st", ""},
    {"en", "quantity", "unit", "pieces", ""},
    {"en", "quantity", "unit", "pcs", ""},
    {"en", "quantity", "unit", "items", ""},
    {"en", "quantity", "unit", "units", ""},
    {"*", "quantity", "unit", "x", ""},
    {"de", "quantity", "unit", "stück", ""},
    {"de", "quantity", "unit", "stk", ""},
    {"fr", "quantity", "unit", "pièces", ""},
    {"fr", "quantity", "unit", "unités", ""},
    {"nl", "quantity", "unit", "paar", ""},
    {"en", "quantity", "unit", "pair", ""},
    {"en", "quantity", "unit", "pairs", ""},
    {"en", "quantity", "unit", "sets", ""},
    {"fr", "quantity", "unit", "paires", ""},
    {"nl", "quantity", "tail", "beschikbaar", ""},
    {"nl", "quantity", "tail", "op voorraad", ""},
    {"nl", "quantity", "tail", "voorradig", ""},
    {"nl", "quantity", "tail", "te koop", ""},
    {"en", "quantity", "tail", "available", ""},
    {"en", "quantity", "tail", "in stock", ""},
    {"en", "quantity", "tail", "left", ""},
    {"en", "quantity", "tail", "for sale", ""},
    {"de", "quantity", "tail", "verfügbar", ""},
    {"de", "quantity", "tail", "vorhanden", ""},
    {"de", "quantity", "tail", "auf lager", ""},
    {"de", "quantity", "tail", "vorrätig", ""},
    {"fr", "quantity", "tail", "disponible", ""},
    {"fr", "quantity", "tail", "disponibles", ""},
    {"fr", "quantity", "tail", "en stock", ""},
    {"nl", "quantity", "tail", "exemplaren", ""},
    {"nl", "quantity", "tail", "exemplaren beschikbaar", ""},
    {"en", "quantity", "tail", "copies", ""},
    {"en", "quantity", "tail", "copies available", ""},
    {"de", "quantity", "tail", "exemplare", ""},
    {"de", "quantity", "tail", "exemplare verfügbar", ""},
    {"fr", "quantity", "tail", "exemplaires", ""},
    {"fr", "quantity", "tail", "dispo", ""},
    {"fr", "quantity", "tail", "dispos", ""},

    // -- condition --------------------------------------------------------------------------
    {"nl", "condition", "label", "staat", ""},
    {"nl", "condition", "label", "conditie", ""},
    {"nl", "condition", "label", "toestand", ""},
    {"en", "condition", "label", "condition", ""},
    {"en", "condition", "label", "item condition", ""},
    {"de", "condition", "label", "zustand", ""},
    {"fr", "condition", "label", "état", ""},
    {"fr", "condition", "label", "état général", ""},
    {"nl", "condition", "head", "is", ""},
    {"nl", "condition", "head", "het is", ""},
    {"nl", "condition", "head", "dit is", ""},
    {"nl", "condition", "head", "nog", ""},
    {"nl", "condition", "head", "nog steeds", ""},
    {"nl", "condition", "head", "helemaal", ""},
    {"nl", "condition", "head", "echt", ""},
    {"nl", "condition", "head", "wel", ""},
    {"nl", "condition", "head", "artikel", ""},
    {"en", "condition", "head", "it is", ""},
    {"en", "condition", "head", "it's", ""},
    {"en", "condition", "head", "this is", ""},
    {"en", "condition", "head", "item is", ""},
    {"en", "condition", "head", "still", ""},
    {"en", "condition", "head", "totally", ""},
    {"en", "condition", "head", "completely", ""},
    {"en", "condition", "head", "absolutely", ""},
    {"en", "condition", "head", "really", ""},
    {"en", "condition", "head", "fully", ""},
    {"en", "condition", "head", "professionally", ""},
    {"de", "condition", "head", "ist", ""},
    {"de", "condition", "head", "es ist", ""},
    {"de", "condition", "head", "artikel ist", ""},
    {"de", "condition", "head", "noch", ""},
    {"de", "condition", "head", "komplett", ""},
    {"de", "condition", "head", "völlig", ""},
    {"de", "condition", "head", "absolut", ""},
    {"fr", "condition", "head", "est", ""},
    {"fr", "condition", "head", "c'est", ""},
    {"fr", "condition", "head", "article", ""},
    {"fr", "condition", "head", "encore", ""},
    {"fr", "condition", "head", "toujours", ""},
    {"fr", "condition", "head", "complètement", ""},
    {"fr", "condition", "head", "totalement", ""},
    {"nl", "condition", "head", "product", ""},
    {"nl", "condition", "head", "het product", ""},
    {"nl", "condition", "head", "zelf", ""},
    {"nl", "condition", "head", "voor de rest", ""},
    {"nl", "condition", "head", "verder", ""},
    {"nl", "condition", "head", "amper", ""},
    {"nl", "condition", "head", "nauwelijks", ""},
    {"nl", "condition", "head", "weinig", ""},
    {"nl", "condition", "head", "zelden", ""},
    {"en", "condition", "head", "item", ""},
    {"en", "condition", "head", "the item", ""},
    {"en", "condition", "head", "product", ""},
    {"en", "condition", "head", "itself", ""},
    {"en", "condition", "head", "otherwise", ""},
    {"en", "condition", "head", "rarely", ""},
    {"de", "condition", "head", "artikel", ""},
    {"de", "condition", "head", "produkt", ""},
    {"de", "condition", "head", "selbst", ""},
    {"de", "condition", "head", "ansonsten", ""},
    {"de", "condition", "head", "sonst", ""},
    {"fr", "condition", "head", "produit", ""},
    {"fr", "condition", "head", "le produit", ""},
    {"fr", "condition", "head", "l'article", ""},
    {"fr", "condition", "head", "pour le reste", ""},
    {"fr", "condition", "head", "sinon", ""},
    {"fr", "condition", "head", "vendu", ""},
    {"fr", "condition", "head", "vendue", ""},
    // new
    {"nl", "condition", "value", "nieuw", "New"},
    {"nl", "condition", "value", "gloednieuw", "New"},
    {"nl", "condition", "value", "splinternieuw", "New"},
    {"nl", "condition", "value", "spiksplinternieuw", "New"},
    {"nl", "condition", "value", "nieuw in doos", "New"},
    {"nl", "condition", "value", "nieuw in verpakking", "New"},
    {"nl", "condition", "value", "nieuw in de verpakking", "New"},
    {"nl", "condition", "value", "nieuw in originele verpakking", "New"},
    {"nl", "condition", "value", "nieuw met label", "New"},
    {"nl", "condition", "value", "nieuw met labels", "New"},
    {"nl", "condition", "value", "nieuw met kaartje", "New"},
    {"nl", "condition", "value", "nieuw met kaartjes", "New"},
    {"nl", "condition", "value", "nieuw met prijskaartje", "New"},
    {"nl", "condition", "value", "ongebruikt", "New"},
    {"nl", "condition", "value", "nooit gebruikt", "New"},
    {"nl", "condition", "value", "niet gebruikt", "New"},
    {"nl", "condition", "value", "nooit gedragen", "New"},
    {"nl", "condition", "value", "ongedragen", "New"},
    {"nl", "condition", "value", "geseald", "New"},
    {"nl", "condition", "value", "verzegeld", "New"},
    {"nl", "condition", "value", "ongeopend", "New"},
    {"nl", "condition", "value", "nog in verpakking", "New"},
    {"nl", "condition", "value", "nog in de verpakking", "New"},
    {"nl", "condition", "value", "nog in folie", "New"},
    {"en", "condition", "value", "new", "New"},
    {"en", "condition", "value", "brand new", "New"},
    {"en", "condition", "value", "new in box", "New"},
    {"en", "condition", "value", "brand new in box", "New"},
    {"en", "condition", "value", "new with box", "New"},
    {"en", "condition", "value", "new in packaging", "New"},
    {"en", "condition", "value", "new with tags", "New"},
    {"en", "condition", "value", "new without tags", "New"},
    {"en", "condition", "value", "bnib", "New"},
    {"en", "condition", "value", "nib", "New"},
    {"en", "condition", "value", "bnwt", "New"},
    {"en", "condition", "value", "nwt", "New"},
    {"en", "condition", "value", "bnwot", "New"},
    {"en", "condition", "value", "nwot", "New"},
    {"en", "condition", "value", "sealed", "New"},
    {"en", "condition", "value", "factory sealed", "New"},
    {"en", "condition", "value", "unopened", "New"},
    {"en", "condition", "value", "unused", "New"},
    {"en", "condition", "value", "never used", "New"},
    {"en", "condition", "value", "never been used", "New"},
    {"en", "condition", "value", "has never been used", "New"},
    {"en", "condition", "value", "not used", "New"},
    {"en", "condition", "value", "wasn't used", "New"},
    {"en", "condition", "value", "never worn", "New"},
    {"en", "condition", "value", "unworn", "New"},
    {"de", "condition", "value", "neu", "New"},
    {"de", "condition", "value", "brandneu", "New"},
    {"de", "condition", "value", "nagelneu", "New"},
    {"de", "condition", "value", "neu in ovp", "New"},
    {"de", "condition", "value", "neu ovp", "New"},
    {"de", "condition", "value", "ovp", "New"},
    {"de", "condition", "value", "originalverpackt", "New"},
    {"de", "condition", "value", "neu mit etikett", "New"},
    {"de", "condition", "value", "neu mit etiketten", "New"},
    {"de", "condition", "value", "ungeöffnet", "New"},
    {"de", "condition", "value", "versiegelt", "New"},
    {"de", "condition", "value", "unbenutzt", "New"},
    {"de", "condition", "value", "ungebraucht", "New"},
    {"de", "condition", "value", "ungetragen", "New"},
    {"de", "condition", "value", "nie benutzt", "New"},
    {"de", "condition", "value", "nie getragen", "New"},
    {"de", "condition", "value", "noch nie benutzt", "New"},
    {"de", "condition", "value", "noch nie getragen", "New"},
    {"fr", "condition", "value", "neuf", "New"},
    {"fr", "condition", "value", "neuve", "New"},
    {"fr", "condition", "value", "tout neuf", "New"},
    {"fr", "condition", "value", "toute neuve", "New"},
    {"fr", "condition", "value", "flambant neuf", "New"},
    {"fr", "condition", "value", "neuf avec étiquette", "New"},
    {"fr", "condition", "value", "neuf avec étiquettes", "New"},
    {"fr", "condition", "value", "neuf sous blister", "New"},
    {"fr", "condition", "value", "neuf dans sa boîte", "New"},
    {"fr", "condition", "value", "neuf en boîte", "New"},
    {"fr", "condition", "value", "neuf sous emballage", "New"},
    {"fr", "condition", "value", "jamais porté", "New"},
    {"fr", "condition", "value", "jamais portée", "New"},
    {"fr", "condition", "value", "jamais utilisé", "New"},
    {"fr", "condition", "value", "jamais servi", "New"},
    {"fr", "condition", "value", "sous blister", "New"},
    {"fr", "condition", "value", "scellé", "New"},
    {"nl", "condition", "value", "nog in de doos", "New"},
    {"nl", "condition", "value", "nog in doos", "New"},
    {"nl", "condition", "value", "label hangt er nog aan", "New"},
    {"nl", "condition", "value", "met label nog aan", "New"},
    {"en", "condition", "value", "still in box", "New"},
    {"en", "condition", "value", "still in the box", "New"},
    {"en", "condition", "value", "tags still on", "New"},
    {"en", "condition", "value", "with tags still on", "New"},
    {"en", "condition", "value", "still in shrink wrap", "New"},
    {"en", "condition", "value", "still sealed", "New"},
    {"de", "condition", "value", "noch in ovp", "New"},
    {"de", "condition", "value", "etikett noch dran", "New"},
    {"fr", "condition", "value", "jamais servie", "New"},
    {"fr", "condition", "value", "jamais utilisée", "New"},
    {"fr", "condition", "value", "encore sous blister", "New"},
    {"fr", "condition", "value", "étiquette encore attachée", "New"},
    // like new
    {"nl", "condition", "value", "als nieuw", "Like New"},
    {"nl", "condition", "value", "zo goed als nieuw", "Like New"},
    {"nl", "condition", "value", "z.g.a.n.", "Like New"},
    {"nl", "condition", "value", "zgan", "Like New"},
    {"nl", "condition", "value", "bijna nieuw", "Like New"},
    {"nl", "condition", "value", "nagenoeg nieuw", "Like New"},
    {"nl", "condition", "value", "vrijwel nieuw", "Like New"},
    {"nl", "condition", "value", "nieuwstaat", "Like New"},
    {"nl", "condition", "value", "in nieuwstaat", "Like New"},
    {"en", "condition", "value", "like new", "Like New"},
    {"en", "condition", "value", "as new", "Like New"},
    {"en", "condition", "value", "nearly new", "Like New"},
    {"en", "condition", "value", "almost new", "Like New"},
    {"en", "condition", "value", "good as new", "Like New"},
    {"en", "condition", "value", "as good as new", "Like New"},
    {"en", "condition", "value", "practically new", "Like New"},
    {"en", "condition", "value", "mint condition", "Like New"},
    {"en", "condition", "value", "in mint condition", "Like New"},
    {"en", "condition", "value", "like new condition", "Like New"},
    {"en", "condition", "value", "in like new condition", "Like New"},
    {"en", "condition", "value", "as new condition", "Like New"},
    {"en", "condition", "value", "in as new condition", "Like New"},
    {"en", "condition", "value", "new condition", "New"},
    {"en", "condition", "value", "in new condition", "New"},
    {"en", "condition", "value", "brand new condition", "New"},
    {"en", "condition", "value", "new other", "New"},
    {"en", "condition", "value", "used - like new", "Like New"},
    {"de", "condition", "value", "wie neu", "Like New"},
    {"de", "condition", "value", "fast neu", "Like New"},
    {"de", "condition", "value", "so gut wie neu", "Like New"},
    {"de", "condition", "value", "quasi neu", "Like New"},
    {"de", "condition", "value", "neuwertig", "Like New"},
    {"de", "condition", "value", "neuwertiger zustand", "Like New"},
    {"de", "condition", "value", "in neuwertigem zustand", "Like New"},
    {"de", "condition", "value", "im neuwertigen zustand", "Like New"},
    {"de", "condition", "value", "neuzustand", "Like New"},
    {"de", "condition", "value", "im neuzustand", "Like New"},
    {"fr", "condition", "value", "comme neuf", "Like New"},
    {"fr", "condition", "value", "comme neuve", "Like New"},
    {"fr", "condition", "value", "état neuf", "Like New"},
    {"fr", "condition", "value", "à l'état neuf", "Like New"},
    {"fr", "condition", "value", "en état neuf", "Like New"},
    {"fr", "condition", "value", "quasi neuf", "Like New"},
    {"fr", "condition", "value", "quasi neuve", "Like New"},
    {"fr", "condition", "value", "presque neuf", "Like New"},
    {"fr", "condition", "value", "presque neuve", "Like New"},
    {"nl", "condition", "value", "praktisch nieuw", "Like New"},
    {"de", "condition", "value", "nahezu neu", "Like New"},
    {"de", "condition", "value", "fast wie neu", "Like New"},
    // used
    {"nl", "condition", "value", "gebruikt", "Used"},
    {"nl", "condition", "value", "tweedehands", "Used"},
    {"nl", "condition", "value", "2e hands", "Used"},
    {"nl", "condition", "value", "gedragen", "Used"},
    {"nl", "condition", "value", "licht gebruikt", "Used"},
    {"nl", "condition", "value", "weinig gebruikt", "Used"},
    {"nl", "condition", "value", "nauwelijks gebruikt", "Used"},
    {"nl", "condition", "value", "enkele keren gebruikt", "Used"},
    {"nl", "condition", "value", "paar keer gebruikt", "Used"},
    {"nl", "condition", "value", "een paar keer gebruikt", "Used"},
    {"nl", "condition", "value", "een keer gebruikt", "Used"},
    {"nl", "condition", "value", "één keer gebruikt", "Used"},
    {"nl", "condition", "value", "# keer gebruikt", "Used"},
    {"nl", "condition", "value", "# x gebruikt", "Used"},
    {"nl", "condition", "value", "weinig gedragen", "Used"},
    {"nl", "condition", "value", "nauwelijks gedragen", "Used"},
    {"nl", "condition", "value", "paar keer gedragen", "Used"},
    {"nl", "condition", "value", "een paar keer gedragen", "Used"},
    {"nl", "condition", "value", "een keer gedragen", "Used"},
    {"nl", "condition", "value", "één keer gedragen", "Used"},
    {"nl", "condition", "value", "# keer gedragen", "Used"},
    {"nl", "condition", "value", "# x gedragen", "Used"},
    {"nl", "condition", "value", "goede staat", "Used"},
    {"nl", "condition", "value", "in goede staat", "Used"},
    {"nl", "condition", "value", "zeer goede staat", "Used"},
    {"nl", "condition", "value", "in zeer goede staat", "Used"},
    {"nl", "condition", "value", "prima staat", "Used"},
    {"nl", "condition", "value", "in prima staat", "Used"},
    {"nl", "condition", "value", "nette staat", "Used"},
    {"nl", "condition", "value", "in nette staat", "Used"},
    {"nl", "condition", "value", "redelijke staat", "Used"},
    {"nl", "condition", "value", "in redelijke staat", "Used"},
    {"nl", "condition", "value", "uitstekende staat", "Used"},
    {"nl", "condition", "value", "in uitstekende staat", "Used"},
    {"nl", "condition", "value", "goede conditie", "Used"},
    {"nl", "condition", "value", "in goede conditie", "Used"},
    {"nl", "condition", "value", "gebruikssporen", "Used"},
    {"nl", "condition", "value", "lichte gebruikssporen", "Used"},
    {"nl", "condition", "value", "met gebruikssporen", "Used"},
    {"nl", "condition", "value", "met lichte gebruikssporen", "Used"},
    {"nl", "condition", "value", "gebruikerssporen", "Used"},
    {"nl", "condition", "value", "lichte gebruikerssporen", "Used"},
    {"en", "condition", "value", "used", "Used"},
    {"en", "condition", "value", "pre-owned", "Used"},
    {"en", "condition", "value", "preowned", "Used"},
    {"en", "condition", "value", "second hand", "Used"},
    {"en", "condition", "value", "secondhand", "Used"},
    {"en", "condition", "value", "worn", "Used"},
    {"en", "condition", "value", "used once", "Used"},
    {"en", "condition", "value", "used twice", "Used"},
    {"en", "condition", "value", "used a few times", "Used"},
    {"en", "condition", "value", "used # times", "Used"},
    {"en", "condition", "value", "worn once", "Used"},
    {"en", "condition", "value", "worn twice", "Used"},
    {"en", "condition", "value", "worn a few times", "Used"},
    {"en", "condition", "value", "worn # times", "Used"},
    {"en", "condition", "value", "lightly used", "Used"},
    {"en", "condition", "value", "gently used", "Used"},
    {"en", "condition", "value", "barely used", "Used"},
    {"en", "condition", "value", "hardly used", "Used"},
    {"en", "condition", "value", "lightly worn", "Used"},
    {"en", "condition", "value", "gently worn", "Used"},
    {"en", "condition", "value", "barely worn", "Used"},
    {"en", "condition", "value", "hardly worn", "Used"},
    {"en", "condition", "value", "good condition", "Used"},
    {"en", "condition", "value", "in good condition", "Used"},
    {"en", "condition", "value", "very good condition", "Used"},
    {"en", "condition", "value", "in very good condition", "Used"},
    {"en", "condition", "value", "great condition", "Used"},
    {"en", "condition", "value", "in great condition", "Used"},
    {"en", "condition", "value", "excellent condition", "Used"},
    {"en", "condition", "value", "in excellent condition", "Used"},
    {"en", "condition", "value", "fair condition", "Used"},
    {"en", "condition", "value", "in fair condition", "Used"},
    {"en", "condition", "value", "good used condition", "Used"},
    {"en", "condition", "value", "in good used condition", "Used"},
    {"en", "condition", "value", "used condition", "Used"},
    {"en", "condition", "value", "signs of wear", "Used"},
    {"en", "condition", "value", "light signs of wear", "Used"},
    {"en", "condition", "value", "some signs of wear", "Used"},
    {"en", "condition", "value", "minor signs of wear", "Used"},
    {"en", "condition", "value", "with signs of wear", "Used"},
    {"en", "condition", "value", "some wear", "Used"},
    {"en", "condition", "value", "light wear", "Used"},
    {"de", "condition", "value", "gebraucht", "Used"},
    {"de", "condition", "value", "getragen", "Used"},
    {"de", "condition", "value", "gut erhalten", "Used"},
    {"de", "condition", "value", "sehr gut erhalten", "Used"},
    {"de", "condition", "value", "guter zustand", "Used"},
    {"de", "condition", "value", "in gutem zustand", "Used"},
    {"de", "condition", "value", "sehr guter zustand", "Used"},
    {"de", "condition", "value", "in sehr gutem zustand", "Used"},
    {"de", "condition", "value", "gebrauchter zustand", "Used"},
    {"de", "condition", "value", "gepflegter zustand", "Used"},
    {"de", "condition", "value", "gebrauchsspuren", "Used"},
    {"de", "condition", "value", "leichte gebrauchsspuren", "Used"},
    {"de", "condition", "value", "mit gebrauchsspuren", "Used"},
    {"de", "condition", "value", "mit leichten gebrauchsspuren", "Used"},
    {"de", "condition", "value", "einmal getragen", "Used"},
    {"de", "condition", "value", "einmal benutzt", "Used"},
    {"de", "condition", "value", "# mal getragen", "Used"},
    {"de", "condition", "value", "# mal benutzt", "Used"},
    {"de", "condition", "value", "wenig getragen", "Used"},
    {"de", "condition", "value", "kaum getragen", "Used"},
    {"de", "condition", "value", "selten getragen", "Used"},
    {"de", "condition", "value", "wenig benutzt", "Used"},
    {"de", "condition", "value", "kaum benutzt", "Used"},
    {"fr", "condition", "value", "occasion", "Used"},
    {"fr", "condition", "value", "d'occasion", "Used"},
    {"fr", "condition", "value", "bon état", "Used"},
    {"fr", "condition", "value", "en bon état", "Used"},
    {"fr", "condition", "value", "très bon état", "Used"},
    {"fr", "condition", "value", "en très bon état", "Used"},
    {"fr", "condition", "value", "bon état général", "Used"},
    {"fr", "condition", "value", "très bon état général", "Used"},
    {"fr", "condition", "value", "en bon état général", "Used"},
    {"fr", "condition", "value", "état correct", "Used"},
    {"fr", "condition", "value", "en état correct", "Used"},
    {"fr", "condition", "value", "état moyen", "Used"},
    {"fr", "condition", "value", "usagé", "Used"},
    {"fr", "condition", "value", "utilisé", "Used"},
    {"fr", "condition", "value", "utilisée", "Used"},
    {"fr", "condition", "value", "porté", "Used"},
    {"fr", "condition", "value", "portée", "Used"},
    {"fr", "condition", "value", "porté une fois", "Used"},
    {"fr", "condition", "value", "portée une fois", "Used"},
    {"fr", "condition", "value", "peu porté", "Used"},
    {"fr", "condition", "value", "peu portée", "Used"},
    {"fr", "condition", "value", "très peu porté", "Used"},
    {"fr", "condition", "value", "peu servi", "Used"},
    {"fr", "condition", "value", "peu utilisé", "Used"},
    {"fr", "condition", "value", "traces d'usure", "Used"},
    {"fr", "condition", "value", "légères traces d'usure", "Used"},
    {"fr", "condition", "value", "quelques traces d'usure", "Used"},
    {"fr", "condition", "value", "avec traces d'usure", "Used"},
    {"nl", "condition", "value", "een jaar gebruikt", "Used"},
    {"nl", "condition", "value", "half jaar gebruikt", "Used"},
    {"nl", "condition", "value", "een half jaar gebruikt", "Used"},
    {"nl", "condition", "value", "# jaar gebruikt", "Used"},
    {"nl", "condition", "value", "# maanden gebruikt", "Used"},
    {"nl", "condition", "value", "amper gebruikt", "Used"},
    {"nl", "condition", "value", "in goeie staat", "Used"},
    {"nl", "condition", "value", "goeie staat", "Used"},
    {"en", "condition", "value", "used - good", "Used"},
    {"en", "condition", "value", "used - very good", "Used"},
    {"en", "condition", "value", "used - acceptable", "Used"},
    {"en", "condition", "value", "pre-owned - good", "Used"},
    {"en", "condition", "value", "vgc", "Used"},
    {"en", "condition", "value", "guc", "Used"},
    {"en", "condition", "value", "euc", "Used"},
    {"en", "condition", "value", "vguc", "Used"},
    {"en", "condition", "value", "used for # years", "Used"},
    {"en", "condition", "value", "used for a year", "Used"},
    {"en", "condition", "value", "worn a handful of times", "Used"},
    {"de", "condition", "value", "# jahre alt", "Used"},
    {"de", "condition", "value", "# x benutzt", "Used"},
    {"de", "condition", "value", "# x getragen", "Used"},
    {"fr", "condition", "value", "tbe", "Used"},
    {"fr", "condition", "value", "servi une fois", "Used"},
    {"fr", "condition", "value", "servi deux fois", "Used"},
    {"fr", "condition", "value", "servi # fois", "Used"},
    {"fr", "condition", "value", "utilisé # fois", "Used"},
    {"fr", "condition", "value", "utilisé une fois", "Used"},
    {"fr", "condition", "value", "porté # fois", "Used"},
    {"fr", "condition", "value", "porté deux fois", "Used"},
    {"fr", "condition", "value", "de seconde main", "Used"},
    {"fr", "condition", "value", "seconde main", "Used"},
    // for parts
    {"nl", "condition", "value", "kapot", "For parts or not working"},
    {"nl", "condition", "value", "defect", "For parts or not working"},
    {"nl", "condition", "value", "is stuk", "For parts or not working"},
    {"nl", "condition", "value", "werkt niet", "For parts or not working"},
    {"nl", "condition", "value", "werkt niet meer", "For parts or not working"},
    {"nl", "condition", "value", "niet werkend", "For parts or not working"},
    {"nl", "condition", "value", "voor onderdelen", "For parts or not working"},
    {"nl", "condition", "value", "voor de onderdelen", "For parts or not working"},
    {"nl", "condition", "value", "voor onderdelen of reparatie", "For parts or not working"},
    {"nl", "condition", "value", "als onderdelen", "For parts or not working"},
    {"en", "condition", "value", "for parts", "For parts or not working"},
    {"en", "condition", "value", "for parts or not working", "For parts or not working"},
    {"en", "condition", "value", "for spares", "For parts or not working"},
    {"en", "condition", "value", "spares or repairs", "For parts or not working"},
    {"en", "condition", "value", "spares or repair", "For parts or not working"},
    {"en", "condition", "value", "spares/repairs", "For parts or not working"},
    {"en", "condition", "value", "for repair", "For parts or not working"},
    {"en", "condition", "value", "for parts only", "For parts or not working"},
    {"en", "condition", "value", "spares only", "For parts or not working"},
    {"en", "condition", "value", "not working", "For parts or not working"},
    {"en", "condition", "value", "doesn't work", "For parts or not working"},
    {"en", "condition", "value", "does not work", "For parts or not working"},
    {"en", "condition", "value", "faulty", "For parts or not working"},
    {"en", "condition", "value", "broken", "For parts or not working"},
    {"en", "condition", "value", "defective", "For parts or not working"},
    {"de", "condition", "value", "defekt", "For parts or not working"},
    {"de", "condition", "value", "kaputt", "For parts or not working"},
    {"de", "condition", "value", "für bastler", "For parts or not working"},
    {"de", "condition", "value", "bastlerware", "For parts or not working"},
    {"de", "condition", "value", "als bastlerware", "For parts or not working"},
    {"de", "condition", "value", "funktioniert nicht", "For parts or not working"},
    {"de", "condition", "value", "nicht funktionsfähig", "For parts or not working"},
    {"de", "condition", "value", "für ersatzteile", "For parts or not working"},
    {"de", "condition", "value", "als ersatzteilspender", "For parts or not working"},
    {"fr", "condition", "value", "hors service", "For parts or not working"},
    {"fr", "condition", "value", "hs", "For parts or not working"},
    {"fr", "condition", "value", "en panne", "For parts or not working"},
    {"fr", "condition", "value", "ne fonctionne pas", "For parts or not working"},
    {"fr", "condition", "value", "ne fonctionne plus", "For parts or not working"},
    {"fr", "condition", "value", "ne marche pas", "For parts or not working"},
    {"fr", "condition", "value", "pour pièces", "For parts or not working"},
    {"fr", "condition", "value", "pour pièces détachées", "For parts or not working"},
    {"fr", "condition", "value", "défectueux", "For parts or not working"},
    {"fr", "condition", "value", "défectueuse", "For parts or not working"},
    {"fr", "condition", "value", "cassé", "For parts or not working"},
    {"fr", "condition", "value", "cassée", "For parts or not working"},
    {"nl", "condition", "value", "gaat niet meer aan", "For parts or not working"},
    {"nl", "condition", "value", "gaat niet aan", "For parts or not working"},
    {"en", "condition", "value", "won't turn on", "For parts or not working"},
    {"en", "condition", "value", "doesn't turn on", "For parts or not working"},
    {"en", "condition", "value", "does not turn on", "For parts or not working"},
    {"en", "condition", "value", "doesn't power on", "For parts or not working"},
    {"en", "condition", "value", "does not power on", "For parts or not working"},
    {"de", "condition", "value", "ersatzteilspender", "For parts or not working"},
    {"de", "condition", "value", "springt nicht an", "For parts or not working"},
    {"de", "condition", "value", "springt nicht mehr an", "For parts or not working"},
    {"de", "condition", "value", "geht nicht an", "For parts or not working"},
    {"de", "condition", "value", "geht nicht mehr an", "For parts or not working"},
    {"fr", "condition", "value", "ne s'allume plus", "For parts or not working"},
    {"fr", "condition", "value", "ne s'allume pas", "For parts or not working"},
    // refurbished
    {"nl", "condition", "value", "gereviseerd", "Seller refurbished"},
    {"en", "condition", "value", "refurbished", "Seller refurbished"},
    {"en", "condition", "value", "seller refurbished", "Seller refurbished"},
    {"en", "condition", "value", "reconditioned", "Seller refurbished"},
    {"de", "condition", "value", "generalüberholt", "Seller refurbished"},
    {"fr", "condition", "value", "reconditionné", "Seller refurbished"},
    {"fr", "condition", "value", "remis à neuf", "Seller refurbished"},
    // words that state a condition only after its label
    {"nl", "condition", "label_value", "goed", "Used"},
    {"nl", "condition", "label_value", "zeer goed", "Used"},
    {"nl", "condition", "label_value", "prima", "Used"},
    {"nl", "condition", "label_value", "netjes", "Used"},
    {"nl", "condition", "label_value", "redelijk", "Used"},
    {"nl", "condition", "label_value", "uitstekend", "Used"},
    {"en", "condition", "label_value", "good", "Used"},
    {"en", "condition", "label_value", "very good", "Used"},
    {"en", "condition", "label_value", "great", "Used"},
    {"en", "condition", "label_value", "excellent", "Used"},
    {"en", "condition", "label_value", "fair", "Used"},
    {"en", "condition", "label_value", "poor", "Used"},
    {"en", "condition", "label_value", "acceptable", "Used"},
    {"nl", "condition", "label_value", "matig", "Used"},
    {"nl", "condition", "label_value", "acceptabel", "Used"},
    {"de", "condition", "label_value", "akzeptabel", "Used"},
    {"fr", "condition", "label_value", "acceptable", "Used"},
    {"de", "condition", "label_value", "gut", "Used"},
    {"de", "condition", "label_value", "sehr gut", "Used"},
    {"de", "condition", "label_value", "gepflegt", "Used"},
    {"fr", "condition", "label_value", "bon", "Used"},
    {"fr", "condition", "label_value", "très bon", "Used"},
    {"fr", "condition", "label_value", "correct", "Used"},
    {"fr", "condition", "label_value", "moyen", "Used"},

    // -- aspect options ---------------------------------------------------------------------
    {"nl", "option", "head", "100%", ""},
    {"nl", "option", "head", "echt", ""},
    {"nl", "option", "head", "echte", ""},
    {"nl", "option", "head", "puur", ""},
    {"nl", "option", "head", "van", ""},
    {"nl", "option", "head", "in", ""},
    {"nl", "option", "head", "is", ""},
    {"nl", "option", "head", "het is", ""},
    {"en", "option", "head", "real", ""},
    {"en", "option", "head", "genuine", ""},
    {"en", "option", "head", "pure", ""},
    {"en", "option", "head", "made of", ""},
    {"en", "option", "head", "it's", ""},
    {"en", "option", "head", "it is", ""},
    {"de", "option", "head", "echtes", ""},
    {"de", "option", "head", "reine", ""},
    {"de", "option", "head", "reines", ""},
    {"de", "option", "head", "aus", ""},
    {"de", "option", "head", "ist", ""},
    {"fr", "option", "head", "pur", ""},
    {"fr", "option", "head", "en", ""},
    {"fr", "option", "head", "c'est", ""},
    {"fr", "option", "head", "il est", ""},
    {"fr", "option", "head", "elle est", ""},
    {"de", "option", "head", "es ist", ""},
    {"en", "option", "head", "100% genuine", ""},
    {"fr", "option", "tail", "véritable", ""},
    {"nl", "option", "tail", "echt", ""},

    // -- aspect labels in every language ----------------------------------------------------
    {"nl", "brand", "label", "merk", ""},
    {"en", "brand", "label", "brand", ""},
    {"de", "brand", "label", "marke", ""},
    {"de", "brand", "label", "hersteller", ""},
    {"fr", "brand", "label", "marque", ""},
    {"nl", "colour", "label", "kleur", ""},
    {"en", "colour", "label", "colour", ""},
    {"en", "colour", "label", "color", ""},
    {"de", "colour", "label", "farbe", ""},
    {"fr", "colour", "label", "couleur", ""},
    {"nl", "material", "label", "materiaal", ""},
    {"nl", "material", "label", "stof", ""},
    {"en", "material", "label", "material", ""},
    {"en", "material", "label", "fabric", ""},
    {"de", "material", "label", "stoff", ""},
    {"fr", "material", "label", "matière", ""},
    {"fr", "material", "label", "tissu", ""},
    {"nl", "size", "label", "maat", ""},
    {"en", "size", "label", "size", ""},
    {"de", "size", "label", "größe", ""},
    {"fr", "size", "label", "taille", ""},
    {"fr", "size", "label", "pointure", ""},
    {"en", "size", "label", "shoe size", ""},

    // -- remarks that state nothing ---------------------------------------------------------
    {"nl", "any", "extra_head", "met", ""},
    {"nl", "any", "extra_head", "zonder", ""},
    {"nl", "any", "extra_head", "geen", ""},
    {"nl", "any", "extra_head", "incl", ""},
    {"nl", "any", "extra_head", "inclusief", ""},
    {"nl", "any", "extra_head", "excl", ""},
    {"nl", "any", "extra_head", "exclusief", ""},
    {"nl", "any", "extra_head", "gratis", ""},
    {"nl", "any", "extra_head", "in", ""},
    {"nl", "any", "extra_head", "originele", ""},
    {"nl", "any", "extra_head", "in de", ""},
    {"nl", "any", "extra_head", "met de", ""},
    {"nl", "any", "extra_head", "zonder de", ""},
    {"en", "any", "extra_head", "with", ""},
    {"en", "any", "extra_head", "without", ""},
    {"en", "any", "extra_head", "no", ""},
    {"en", "any", "extra_head", "inc", ""},
    {"en", "any", "extra_head", "including", ""},
    {"en", "any", "extra_head", "ex", ""},
    {"en", "any", "extra_head", "excluding", ""},
    {"en", "any", "extra_head", "plus", ""},
    {"en", "any", "extra_head", "+", ""},
    {"en", "any", "extra_head", "free", ""},
    {"en", "any", "extra_head", "original", ""},
    {"en", "any", "extra_head", "in the", ""},
    {"en", "any", "extra_head", "with the", ""},
    {"en", "any", "extra_head", "without the", ""},
    {"de", "any", "extra_head", "mit", ""},
    {"de", "any", "extra_head", "ohne", ""},
    {"de", "any", "extra_head", "inkl", ""},
    {"de", "any", "extra_head", "inklusive", ""},
    {"de", "any", "extra_head", "exkl", ""},
    {"de", "any", "extra_head", "zzgl", ""},
    {"de", "any", "extra_head", "kostenloser", ""},
    {"de", "any", "extra_head", "kostenlos", ""},
    {"de", "any", "extra_head", "originale", ""},
    {"fr", "any", "extra_head", "avec", ""},
    {"fr", "any", "extra_head", "sans", ""},
    {"fr", "any", "extra_head", "y compris", ""},
    {"fr", "any", "extra_head", "hors", ""},
    {"fr", "any", "extra_head", "dans sa", ""},
    {"fr", "any", "extra_head", "avec sa", ""},
    {"fr", "any", "extra_head", "sans sa", ""},
    {"de", "any", "extra_head", "keine", ""},
    {"fr", "any", "extra_head", "pas de", ""},
    {"fr", "any", "extra_head", "aucune", ""},
    {"nl", "any", "extra", "doos", ""},
    {"nl", "any", "extra", "doosje", ""},
    {"nl", "any", "extra", "verpakking", ""},
    {"nl", "any", "extra", "label", ""},
    {"nl", "any", "extra", "labels", ""},
    {"nl", "any", "extra", "kaartje", ""},
    {"nl", "any", "extra", "kaartjes", ""},
    {"nl", "any", "extra", "bon", ""},
    {"nl", "any", "extra", "bonnetje", ""},
    {"nl", "any", "extra", "kassabon", ""},
    {"nl", "any", "extra", "handleiding", ""},
    {"nl", "any", "extra", "oplader", ""},
    {"nl", "any", "extra", "garantie", ""},
    {"en", "any", "extra", "box", ""},
    {"en", "any", "extra", "tags", ""},
    {"en", "any", "extra", "tag", ""},
    {"en", "any", "extra", "packaging", ""},
    {"en", "any", "extra", "receipt", ""},
    {"en", "any", "extra", "manual", ""},
    {"en", "any", "extra", "charger", ""},
    {"en", "any", "extra", "cable", ""},
    {"en", "any", "extra", "accessories", ""},
    {"en", "any", "extra", "warranty", ""},
    {"de", "any", "extra", "ovp", ""},
    {"de", "any", "extra", "karton", ""},
    {"de", "any", "extra", "verpackung", ""},
    {"de", "any", "extra", "etikett", ""},
    {"de", "any", "extra", "etiketten", ""},
    {"de", "any", "extra", "rechnung", ""},
    {"de", "any", "extra", "kassenbon", ""},
    {"de", "any", "extra", "anleitung", ""},
    {"de", "any", "extra", "zubehör", ""},
    {"de", "any", "extra", "ladekabel", ""},
    {"fr", "any", "extra", "boîte", ""},
    {"fr", "any", "extra", "étiquette", ""},
    {"fr", "any", "extra", "étiquettes", ""},
    {"fr", "any", "extra", "emballage", ""},
    {"fr", "any", "extra", "facture", ""},
    {"fr", "any", "extra", "notice", ""},
    {"fr", "any", "extra", "chargeur", ""},
    {"nl", "any", "extra", "krassen", ""},
    {"nl", "any", "extra", "krasjes", ""},
    {"nl", "any", "extra", "vlekken", ""},
    {"nl", "any", "extra", "scheuren", ""},
    {"nl", "any", "extra", "beschadigingen", ""},
    {"en", "any", "extra", "scratches", ""},
    {"en", "any", "extra", "stains", ""},
    {"en", "any", "extra", "marks", ""},
    {"en", "any", "extra", "damage", ""},
    {"en", "any", "extra", "tears", ""},
    {"en", "any", "extra", "holes", ""},
    {"de", "any", "extra", "kratzer", ""},
    {"de", "any", "extra", "flecken", ""},
    {"de", "any", "extra", "beschädigungen", ""},
    {"de", "any", "extra", "löcher", ""},
    {"fr", "any", "extra", "rayures", ""},
    {"fr", "any", "extra", "taches", ""},
    {"fr", "any", "extra", "trous", ""},
    {"nl", "any", "shipping", "verzending", ""},
    {"nl", "any", "shipping", "verzendkosten", ""},
    {"nl", "any", "shipping", "verzenden", ""},
    {"nl", "any", "shipping", "porto", ""},
    {"nl", "any", "shipping", "portokosten", ""},
    {"nl", "any", "shipping", "p.p.", ""},
    {"nl", "any", "shipping", "bezorging", ""},
    {"nl", "any", "shipping", "bezorgkosten", ""},
    {"en", "any", "shipping", "shipping", ""},
    {"en", "any", "shipping", "postage", ""},
    {"en", "any", "shipping", "p&p", ""},
    {"en", "any", "shipping", "postage and packing", ""},
    {"en", "any", "shipping", "delivery", ""},
    {"de", "any", "shipping", "versand", ""},
    {"de", "any", "shipping", "versandkosten", ""},
    {"de", "any", "shipping", "porto", ""},
    {"fr", "any", "shipping", "livraison", ""},
    {"fr", "any", "shipping", "frais de port", ""},
    {"fr", "any", "shipping", "port", ""},
    {"fr", "any", "shipping", "de port", ""},
    {"fr", "any", "shipping", "frais d'envoi", ""},
    {"fr", "any", "shipping", "envoi", ""},
    {"nl", "any", "extra_after", "gratis", ""},
    {"nl", "any", "extra_after", "inbegrepen", ""},
    {"nl", "any", "extra_after", "inclusief", ""},
    {"nl", "any", "extra_after", "mogelijk", ""},
    {"nl", "any", "extra_after", "aanwezig", ""},
    {"en", "any", "extra_after", "free", ""},
    {"en", "any", "extra_after", "included", ""},
    {"en", "any", "extra_after", "possible", ""},
    {"de", "any", "extra_after", "inklusive", ""},
    {"de", "any", "extra_after", "kostenlos", ""},
    {"de", "any", "extra_after", "möglich", ""},
    {"de", "any", "extra_after", "dabei", ""},
    {"fr", "any", "extra_after", "offert", ""},
    {"fr", "any", "extra_after", "offerte", ""},
    {"fr", "any", "extra_after", "gratuit", ""},
    {"fr", "any", "extra_after", "gratuite", ""},
    {"fr", "any", "extra_after", "inclus", ""},
    {"fr", "any", "extra_after", "incluse", ""},
    {"fr", "any", "extra_after", "compris", ""},
    {"fr", "any", "extra_after", "possible", ""},
    {"fr", "any", "extra_after", "d'origine", ""},
    {"nl", "any", "remark", "ophalen of verzenden", ""},
    {"nl", "any", "remark", "zie foto's", ""},
    {"en", "any", "remark", "see photos", ""},
    {"en", "any", "remark", "see pictures", ""},
    {"de", "any", "remark", "siehe fotos", ""},
    {"de", "any", "remark", "siehe bilder", ""},
    {"fr", "any", "remark", "remise en main propre", ""},
    {"fr", "any", "remark", "voir photos", ""},
    {"nl", "any", "remark", "voor de liefhebber", ""},
    {"nl", "any", "remark", "voor de handige klusser", ""},
    {"nl", "any", "remark", "rookvrij huis", ""},
    {"nl", "any", "remark", "uit rookvrij huis", ""},
    {"nl", "any", "remark", "bieden mag", ""},
    {"nl", "any", "remark", "bieden", ""},
    {"en", "any", "remark", "smoke free home", ""},
    {"en", "any", "remark", "from a smoke free home", ""},
    {"en", "any", "remark", "pet free home", ""},
    {"en", "any", "remark", "offers welcome", ""},
    {"de", "any", "remark", "nichtraucherhaushalt", ""},
    {"de", "any", "remark", "aus nichtraucherhaushalt", ""},
    {"fr", "any", "remark", "non fumeur", ""},
    {"fr", "any", "remark", "faire offre", ""},
    {"nl", "any", "pickup", "ophalen", ""},
    {"nl", "any", "pickup", "alleen ophalen", ""},
    {"en", "any", "pickup", "pick up only", ""},
    {"de", "any", "pickup", "nur abholung", ""},
    {"nl", "any", "pickup", "afhalen", ""},
    {"nl", "any", "pickup", "af te halen", ""},
    {"nl", "any", "pickup", "op te halen", ""},
    {"en", "any", "pickup", "collection", ""},
    {"en", "any", "pickup", "collection only", ""},
    {"en", "any", "pickup", "pick up", ""},
    {"en", "any", "pickup", "pickup", ""},
    {"de", "any", "pickup", "abholung", ""},
    {"de", "any", "pickup", "abholen", ""},
    {"de", "any", "pickup", "selbstabholung", ""},
    {"fr", "any", "pickup", "à retirer", ""},
    {"fr", "any", "pickup", "retrait", ""},
    {"fr", "any", "pickup", "à venir chercher", ""},
    {"nl", "any", "other_price", "was", ""},
    {"nl", "any", "other_price", "eerst", ""},
    {"nl", "any", "other_price", "voorheen", ""},
    {"nl", "any", "other_price", "van", ""},
    {"nl", "any", "other_price", "nieuwprijs", ""},
    {"nl", "any", "other_price", "winkelprijs", ""},
    {"nl", "any", "other_price", "kostte nieuw", ""},
    {"nl", "any", "other_price", "gekocht voor", ""},
    {"nl", "any", "other_price", "betaald", ""},
    {"nl", "any", "other_price", "waarde", ""},
    {"nl", "any", "other_price", "winkelwaarde", ""},
    {"en", "any", "other_price", "rrp", ""},
    {"en", "any", "other_price", "msrp", ""},
    {"en", "any", "other_price", "retail", ""},
    {"en", "any", "other_price", "retails for", ""},
    {"en", "any", "other_price", "originally", ""},
    {"en", "any", "other_price", "paid", ""},
    {"en", "any", "other_price", "bought for", ""},
    {"en", "any", "other_price", "worth", ""},
    {"en", "any", "other_price", "instead of", ""},
    {"de", "any", "other_price", "uvp", ""},
    {"de", "any", "other_price", "np", ""},
    {"de", "any", "other_price", "neupreis", ""},
    {"de", "any", "other_price", "statt", ""},
    {"de", "any", "other_price", "vorher", ""},
    {"de", "any", "other_price", "gekauft für", ""},
    {"de", "any", "other_price", "wert", ""},
    {"fr", "any", "other_price", "prix neuf", ""},
    {"fr", "any", "other_price", "au lieu de", ""},
    {"fr", "any", "other_price", "valeur", ""},
    {"fr", "any", "other_price", "payé", ""},
    {"fr", "any", "other_price", "acheté", ""},

    // -- joiners, currency words, abbreviations, clause breaks ------------------------------
    {"nl", "any", "joiner", "en", ""},
    {"en", "any", "joiner", "and", ""},
    {"de", "any", "joiner", "und", ""},
    {"fr", "any", "joiner", "et", ""},
    {"*", "any", "joiner", "&", ""},
    {"*", "any", "joiner", "+", ""},
    {"*", "any", "joiner", "-", ""},
    {"*", "any", "joiner", "/", ""},
    {"*", "any", "joiner", "|", ""},
    {"*", "any", "currency", "eur", ""},
    {"*", "any", "currency", "euro", ""},
    {"*", "any", "currency", "euros", ""},
    {"*", "any", "currency", "euro's", ""},
    {"en", "any", "currency", "gbp", ""},
    {"en", "any", "currency", "pound", ""},
    {"en", "any", "currency", "pounds", ""},
    {"en", "any", "currency", "quid", ""},
    {"en", "any", "currency", "usd", ""},
    {"en", "any", "currency", "dollar", ""},
    {"en", "any", "currency", "dollars", ""},
    {"en", "any", "currency", "bucks", ""},
    {"*", "any", "abbreviation", "ca", ""},
    {"*", "any", "abbreviation", "incl", ""},
    {"*", "any", "abbreviation", "excl", ""},
    {"*", "any", "abbreviation", "inkl", ""},
    {"*", "any", "abbreviation", "exkl", ""},
    {"*", "any", "abbreviation", "zzgl", ""},
    {"*", "any", "abbreviation", "inc", ""},
    {"*", "any", "abbreviation", "ex", ""},
    {"*", "any", "abbreviation", "approx", ""},
    {"*", "any", "abbreviation", "appr", ""},
    {"*", "any", "abbreviation", "ong", ""},
    {"*", "any", "abbreviation", "env", ""},
    {"*", "any", "abbreviation", "nr", ""},
    {"*", "any", "abbreviation", "no", ""},
    {"*", "any", "abbreviation", "st", ""},
    {"*", "any", "abbreviation", "stk", ""},
    {"*", "any", "abbreviation", "max", ""},
    {"*", "any", "abbreviation", "min", ""},
    {"*", "any", "abbreviation", "vs", ""},
    {"*", "any", "abbreviation", "bzw", ""},
    {"*", "any", "abbreviation", "evtl", ""},
    {"*", "any", "abbreviation", "ggf", ""},
    {"*", "any", "abbreviation", "bijv", ""},
    {"*", "any", "abbreviation", "bv", ""},
    {"*", "any", "abbreviation", "etc", ""},
    {"*", "any", "abbreviation", "gr", ""},
    {"*", "any", "abbreviation", "art", ""},
    {"*", "any", "abbreviation", "ref", ""},
    {"*", "any", "abbreviation", "orig", ""},
    {"*", "any", "abbreviation", "org", ""},
    {"*", "any", "abbreviation", "ret", ""},
    {"*", "any", "abbreviation", "est", ""},
    {"*", "any", "abbreviation", "prev", ""},
    {"*", "any", "abbreviation", "vr", ""},
    {"*", "any", "abbreviation", "pr", ""},
    {"*", "any", "abbreviation", "np", ""},
    {"*", "any", "abbreviation", "uvp", ""},
    {"en", "any", "clause_break", "but", ""},
    {"en", "any", "clause_break", "however", ""},
    {"nl", "any", "clause_break", "maar", ""},
    {"nl", "any", "clause_break", "echter", ""},
    {"de", "any", "clause_break", "aber", ""},
    {"de", "any", "clause_break", "jedoch", ""},
    {"de", "any", "clause_break", "doch", ""},
    {"fr", "any", "clause_break", "mais", ""},
    {"fr", "any", "clause_break", "cependant", ""},
    {"nl", "any", "compatible", "geschikt voor", ""},
    {"nl", "any", "compatible", "passend op", ""},
    {"nl", "any", "compatible", "past op", ""},
    {"nl", "any", "compatible", "compatibel met", ""},
    {"nl", "any", "compatible", "voor", ""},
    {"en", "any", "compatible", "compatible with", ""},
    {"en", "any", "compatible", "fits", ""},
    {"en", "any", "compatible", "for", ""},
    {"en", "any", "compatible", "suitable for", ""},
    {"en", "any", "compatible", "works with", ""},
    {"de", "any", "compatible", "passend für", ""},
    {"de", "any", "compatible", "kompatibel mit", ""},
    {"de", "any", "compatible", "für", ""},
    {"de", "any", "compatible", "geeignet für", ""},
    {"fr", "any", "compatible", "compatible avec", ""},
    {"fr", "any", "compatible", "compatible", ""},
    {"fr", "any", "compatible", "pour", ""},
    {"fr", "any", "compatible", "adapté à", ""},

    // -- words that make an option's name a look-alike ---------------------------------------
    {"en", "option", "lookalike_before", "faux", ""},
    {"en", "option", "lookalike_before", "imitation", ""},
    {"en", "option", "lookalike_before", "fake", ""},
    {"en", "option", "lookalike_before", "synthetic", ""},
    {"en", "option", "lookalike_before", "vegan", ""},
    {"en", "option", "lookalike_before", "pu", ""},
    {"en", "option", "lookalike_before", "eco", ""},
    {"nl", "option", "lookalike_before", "imitatie", ""},
    {"nl", "option", "lookalike_before", "nep", ""},
    {"nl", "option", "lookalike_before", "kunst", ""},
    {"nl", "option", "lookalike_before", "synthetisch", ""},
    {"nl", "option", "lookalike_before", "synthetische", ""},
    {"de", "option", "lookalike_before", "veganes", ""},
    {"de", "option", "lookalike_before", "öko", ""},
    {"fr", "option", "lookalike_before", "simili", ""},
    {"fr", "option", "lookalike_before", "façon", ""},
    {"fr", "option", "lookalike_before", "aspect", ""},
    {"fr", "option", "lookalike_before", "effet", ""},
    {"en", "option", "lookalike_after", "look", ""},
    {"en", "option", "lookalike_after", "effect", ""},
    {"en", "option", "lookalike_after", "style", ""},
    {"en", "option", "lookalike_after", "like", ""},
    {"nl", "option", "lookalike_after", "stijl", ""},
    {"de", "option", "lookalike_after", "optik", ""},
    {"de", "option", "lookalike_after", "imitat", ""},
    {"fr", "option", "lookalike_after", "synthétique", ""},
    {"fr", "option", "lookalike_after", "végétal", ""},
    {"fr", "option", "lookalike_after", "effet", ""},
};

// ---- tokens ------------------------------------------------------------------------------------

struct Token {
    enum Kind : quint8 { Word, Number, Currency, Symbol, Break };
    Kind kind = Word;
    QString text;             // a word in lower case without accents; a number as written; a symbol
    bool gap_before = false;  // a number one blank after another number
    bool aside = false;       // inside brackets
    bool money = false;       // a number written as money: "25,-", "1.250,--"
    int id = -1;              // the word's number in the forms' vocabulary, -1 for none
    qsizetype start = 0;      // where it stands in the note
    qsizetype end = 0;
};

bool is_digit(QChar c) { return c.isDigit() && c.digitValue() >= 0; }
bool is_apostrophe(QChar c) {
    return c == u'\'' || c == u'\u2019' || c == u'\u2018' || c == u'\u02BC' || c == u'`' || c == u'\u00B4';
}
bool is_line_break(QChar c) { return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029' || c == u'\v' || c == u'\f'; }
// Marks that end a clause wherever they stand (a comma inside a number belongs to it).
bool ends_clause_mark(QChar c) {
    static const QString kMarks = QStringLiteral(";!?()[]{},\u2022\u00B7\u25CF\u25AA\u2023");
    return is_line_break(c) || kMarks.contains(c);
}
// Marks between digits that belong to the number: "12,50", "1.250", "1'250", "١٢٫٥٠".
bool number_mark(QChar c) {
    return c == u'.' || c == u',' || c == u'\'' || c == u'\u2019' || c == u'\u066B' || c == u'\u066C';
}

// Lower case, accents taken off, apostrophes made plain: "État" -> "etat",
// "d’occasion" -> "d'occasion". Sellers type French and German with and
// without their accents.
QString fold_word(const QString& w) {
    QString low = w.toLower();
    bool ascii = true;
    for (QChar& c : low) {
        if (is_apostrophe(c)) c = u'\'';
        if (c.unicode() > 0x7F) ascii = false;
    }
    if (ascii) return low;
    const QString d = low.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing) out += c;
    return out;
}

struct WordSets {
    QSet<QString> currency;
    QSet<QString> abbreviations;
    QSet<QString> clause_breaks;
};

// The note as tokens. Clause ends become Break tokens; characters that state
// nothing (quotes, stars, pictures) are left out.
std::vector<Token> tokenize(const QString& t, const WordSets& words) {
    std::vector<Token> out;
    const qsizetype n = t.size();
    // A clause that ends in ":" goes on after the break: "Merk:" on one line
    // and "Nike" on the next are one statement.
    // `mark`: "(" for a bracket, which ends a clause but no line of text.
    auto push_break = [&](const QString& mark = QString()) {
        if (out.empty() || out.back().kind == Token::Break) return;
        if (out.back().kind == Token::Symbol && out.back().text == u":") return;
        out.push_back({Token::Break, mark, false, false, false, -1, 0, 0});
    };
    int depth = 0;  // brackets open
    auto push = [&](Token::Kind kind, const QString& text, qsizetype s, qsizetype e) {
        Token tok{kind, text, false, depth > 0, false, -1, s, e};
        if (kind == Token::Number && !out.empty() && out.back().kind == Token::Number && s - out.back().end == 1 &&
            t[s - 1].isSpace())
            tok.gap_before = true;
        out.push_back(std::move(tok));
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = t[i];
        if (ends_clause_mark(c)) {
            // A question states nothing: "Nieuw? Nee, gebruikt".
            if (c == u'?')
                for (auto it = out.rbegin(); it != out.rend() && it->kind != Token::Break; ++it) it->aside = true;
            const bool bracket = QStringLiteral("()[]{}").contains(c);
            push_break(bracket ? QStringLiteral("(") : QString());
            if (c == u'(' || c == u'[' || c == u'{') ++depth;
            if ((c == u')' || c == u']' || c == u'}') && depth > 0) --depth;
            if (is_line_break(c)) depth = 0;
            ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        const bool prev_free = i == 0 || !t[i - 1].isLetterOrNumber();
        // A sign that touches its digits ("-5"); the minus sign "−" also with a blank ("− 5").
        const bool sign = (c == u'-' || c == u'\u2212') && prev_free &&
                          ((i + 1 < n && is_digit(t[i + 1])) ||
                           (c == u'\u2212' && i + 2 < n && t[i + 1].isSpace() && is_digit(t[i + 2])));
        // A lone leading full stop belongs to its number only at the start or after a blank (".5").
        const bool leading_dot = c == u'.' && i + 1 < n && is_digit(t[i + 1]) && (i == 0 || t[i - 1].isSpace());
        if (is_digit(c) || sign || leading_dot) {
            const qsizetype s = i;
            QString text;
            if (sign) {
                text += u'-';
                ++i;
                if (t[i].isSpace()) ++i;
            }
            if (leading_dot) {
                text += u'.';
                ++i;
            }
            while (i < n && is_digit(t[i])) text += t[i++];
            while (i + 1 < n && number_mark(t[i]) && is_digit(t[i + 1])) {
                text += t[i++];
                while (i < n && is_digit(t[i])) text += t[i++];
            }
            // "25,-", "25.-" and "25,--": the amount without cents, written as money.
            bool money = false;
            if (i + 1 < n && (t[i] == u',' || t[i] == u'.') && t[i + 1] == u'-' && (i + 2 >= n || !is_digit(t[i + 2]))) {
                i += 2;
                if (i < n && t[i] == u'-') ++i;
                money = true;
            }
            if (i < n && t[i].isLetter()) {
                qsizetype k = i;
                while (k < n && (t[k].isLetterOrNumber() || (is_apostrophe(t[k]) && k + 1 < n && t[k + 1].isLetter()))) ++k;
                const QString w = fold_word(t.mid(i, k - i));
                if (words.currency.contains(w)) {
                    push(Token::Number, text, s, i);
                    push(Token::Currency, w, i, k);
                } else if (w == u"x") {
                    push(Token::Number, text, s, i);
                    push(Token::Word, w, i, k);
                } else {
                    // Glued to a word: "25cm", "2e" (of "2e hands"), "mp3" is no amount.
                    push(Token::Word, fold_word(t.mid(s, k - s)), s, k);
                }
                i = k;
                continue;
            }
            push(Token::Number, text, s, i);
            out.back().money = money;
            continue;
        }
        if (c.isLetter()) {
            const qsizetype s = i;
            qsizetype k = i;
            while (k < n) {
                if (t[k].isLetterOrNumber()) {
                    ++k;
                } else if ((is_apostrophe(t[k]) || t[k] == u'.' || t[k] == u'&') && k + 1 < n && t[k + 1].isLetter()) {
                    ++k;
                } else {
                    break;
                }
            }
            const QString w = fold_word(t.mid(s, k - s));
            // The full stop of an abbreviation ("ca.", "z.g.a.n.") ends nothing.
            if (k < n && t[k] == u'.' && (words.abbreviations.contains(w) || w.contains(u'.') || w.size() == 1)) ++k;
            push(words.currency.contains(w) ? Token::Currency : Token::Word, w, s, k);
            i = k;
            continue;
        }
        if (c.category() == QChar::Symbol_Currency) {
            push(Token::Currency, QString(c), i, i + 1);
            ++i;
            continue;
        }
        if (c == u'-' && i > 0 && t[i - 1].isLetter() && i + 1 < n && t[i + 1].isLetter()) {
            ++i;  // "pre-owned", "Leder-Optik": two words
            continue;
        }
        if (c == u'.') {
            // A full stop closes a sentence at the end, or before a blank and
            // a capital, a digit or a currency: "Mooie jas. Prijs € 25". Before
            // a small letter it more likely ends an abbreviation ("orig. price").
            qsizetype k = i + 1;
            while (k < n && t[k].isSpace() && !is_line_break(t[k])) ++k;
            if (k >= n || is_line_break(t[k]) || (k > i + 1 && t[k].isUpper())) {
                push_break();
            } else if (k > i + 1 && (is_digit(t[k]) || t[k].category() == QChar::Symbol_Currency) && !out.empty() &&
                       out.back().kind != Token::Break) {
                // Before an amount it may end an abbreviation ("winkelpr. € 80"):
                // settle_stops decides once the words are known.
                out.push_back({Token::Break, QStringLiteral("."), false, false, false, -1, i, i + 1});
            }
            ++i;
            continue;
        }
        static const QString kSymbols = QStringLiteral(":=%&/+|-\u2013\u2014\u00D7");
        if (kSymbols.contains(c)) {
            QString sym(c);
            if (c == u'\u2013' || c == u'\u2014') sym = QStringLiteral("-");
            if (c == u'\u00D7') {
                push(Token::Word, QStringLiteral("x"), i, i + 1);
            } else {
                push(Token::Symbol, sym, i, i + 1);
            }
            ++i;
            continue;
        }
        ++i;  // quotes, stars, pictures and the like
    }
    push_break();
    return out;
}

using Tokens = std::vector<Token>;
struct Span {
    const Token* begin;
    qsizetype size;
    const Token& operator[](qsizetype i) const { return begin[i]; }
};

// Every word the forms use, as a number: notes are matched number by number.
// Any number matches the id of "#".
constexpr int kNumberId = 0;
class Vocabulary {
public:
    explicit Vocabulary(int first = 1) : m_next(first) {}
    int find(const Token& t) const {
        if (t.kind == Token::Number) return kNumberId;
        if (t.kind == Token::Break) return -1;
        return m_ids.value(t.text, -1);
    }
    int add(const Token& t) {
        if (const int id = find(t); id >= 0 || t.kind == Token::Break) return id;
        m_ids.insert(t.text, m_next);
        return m_next++;
    }
    int size() const { return m_next; }

private:
    QHash<QString, int> m_ids;
    int m_next;
};

// A set of phrases found by their first word, longest first.
struct PhraseSet {
    struct Phrase {
        std::vector<int> ids;
        QString value;
        int aspect = -1;
        int option = -1;
    };
    std::vector<Phrase> phrases;
    std::vector<std::vector<int>> by_first;  // first word's id -> phrases

    void add(const Tokens& toks, Vocabulary& vocab, const QString& value, int aspect = -1, int option = -1) {
        std::vector<int> ids;
        for (const Token& t : toks)
            if (t.kind != Token::Break) ids.push_back(vocab.add(t));
        add_ids(std::move(ids), value, aspect, option);
    }
    void add_ids(std::vector<int> ids, const QString& value, int aspect = -1, int option = -1) {
        if (ids.empty() || std::any_of(ids.begin(), ids.end(), [](int id) { return id < 0; })) return;
        const int at = static_cast<int>(phrases.size());
        const auto first = static_cast<size_t>(ids.front());
        phrases.push_back({std::move(ids), value, aspect, option});
        if (by_first.size() <= first) by_first.resize(first + 1);
        auto& list = by_first[first];
        list.push_back(at);
        std::stable_sort(list.begin(), list.end(),
                         [this](int a, int b) { return phrases[a].ids.size() > phrases[b].ids.size(); });
    }
    // Calls f(phrase index, length) for each phrase found at i, longest
    // first, until f returns false.
    template <class F>
    void each(const Span& c, qsizetype i, F f) const {
        if (i >= c.size) return;
        const int first = c[i].id;
        if (first < 0 || static_cast<size_t>(first) >= by_first.size()) return;
        for (int p : by_first[static_cast<size_t>(first)]) {
            const std::vector<int>& ids = phrases[p].ids;
            const qsizetype len = static_cast<qsizetype>(ids.size());
            if (i + len > c.size) continue;
            bool ok = true;
            for (qsizetype k = 1; k < len && ok; ++k) ok = ids[k] == c[i + k].id;
            if (ok && !f(p, len)) return;
        }
    }
    // The longest phrase at i: its length (0 for none) and index.
    qsizetype longest(const Span& c, qsizetype i, int* which = nullptr) const {
        qsizetype best = 0;
        each(c, i, [&](int p, qsizetype len) {
            best = len;
            if (which) *which = p;
            return false;
        });
        return best;
    }
};

// The statement forms compiled once.
struct Lexicon {
    WordSets words;
    PhraseSet price_label, price_head, price_tail, price_each, price_bundle;
    PhraseSet price_asking;  // words that open an asking price anywhere in a clause
    PhraseSet qty_label, qty_head, qty_unit, qty_tail;
    PhraseSet cond_label, cond_head, cond_value, cond_label_value;
    PhraseSet option_head, option_tail;
    PhraseSet extra_head, extra, extra_after, remark, joiner, shipping, other_price, pickup, size_label;
    PhraseSet compatible;  // "compatible with", "fits", "passend für": what the item fits
    Vocabulary vocab;
    QSet<int> lookalike_before, lookalike_after;
    int known = 0;  // ids below it are words of the forms
    QHash<QString, QString> family_of;     // label -> family
    QHash<QString, QStringList> families;  // family -> labels

    // The tokens with their ids.
    void intern(Tokens& toks) const {
        for (Token& t : toks) t.id = vocab.find(t);
    }
    // A full stop before an amount ends a sentence after an amount or a word
    // of the forms ("Nieuw. € 25"), and may end an abbreviation after any
    // other word ("winkelpr. € 80"): there it ends nothing.
    void settle_stops(Tokens& toks) const {
        Tokens kept;
        kept.reserve(toks.size());
        for (Token& t : toks) {
            const bool stop = t.kind == Token::Break && t.text == u".";
            if (stop && !kept.empty() && kept.back().kind == Token::Word && (kept.back().id < 0 || kept.back().id >= known))
                continue;
            kept.push_back(std::move(t));
        }
        toks = std::move(kept);
    }

    Lexicon() {
        for (const StatementForm& f : kForms) {
            const QString role = QString::fromLatin1(f.role);
            const QString w = fold_word(QString::fromUtf8(f.text));
            if (role == u"currency") words.currency.insert(w);
            else if (role == u"abbreviation") words.abbreviations.insert(w);
            else if (role == u"clause_break") words.clause_breaks.insert(w);
        }
        for (const StatementForm& f : kForms) {
            const QString field = QString::fromLatin1(f.field);
            const QString role = QString::fromLatin1(f.role);
            const QString text = QString::fromUtf8(f.text);
            const QString value = QString::fromUtf8(f.value);
            // "#" stands for any number.
            const Tokens toks = tokenize(QString(text).replace(u'#', u'0'), words);
            if (role == u"lookalike_before" || role == u"lookalike_after") {
                for (const Token& t : toks)
                    if (t.kind != Token::Break) (role == u"lookalike_before" ? lookalike_before : lookalike_after).insert(vocab.add(t));
                continue;
            }
            if (field == u"brand" || field == u"colour" || field == u"material" || field == u"size") {
                const QString label = text.toLower();
                family_of.insert(label, field);
                families[field] << label;
                if (field == u"size") size_label.add(toks, vocab, {});
                continue;
            }
            for (const Token& t : toks) vocab.add(t);
            PhraseSet* set = target(field, role);
            if (!set) continue;
            // Shipping is also a remark of its own: "incl. verzending".
            if (set == &shipping) extra.add(toks, vocab, value);
            set->add(toks, vocab, value);
        }
        known = vocab.size();
    }

    PhraseSet* target(const QString& field, const QString& role) {
        if (field == u"price")
            return role == u"label" ? &price_label : role == u"head" ? &price_head : role == u"tail" ? &price_tail
                 : role == u"each"  ? &price_each  : role == u"bundle" ? &price_bundle : role == u"asking" ? &price_asking
                                                                                               : nullptr;
        if (field == u"quantity")
            return role == u"label" ? &qty_label : role == u"head" ? &qty_head : role == u"unit" ? &qty_unit
                 : role == u"tail"  ? &qty_tail  : nullptr;
        if (field == u"condition")
            return role == u"label" ? &cond_label : role == u"head" ? &cond_head : role == u"value" ? &cond_value
                 : role == u"label_value" ? &cond_label_value : nullptr;
        if (field == u"option") return role == u"head" ? &option_head : role == u"tail" ? &option_tail : nullptr;
        if (role == u"extra_head") return &extra_head;
        if (role == u"extra") return &extra;
        if (role == u"extra_after") return &extra_after;
        if (role == u"remark") return &remark;
        if (role == u"joiner") return &joiner;
        if (role == u"shipping") return &shipping;
        if (role == u"other_price") return &other_price;
        if (role == u"pickup") return &pickup;
        if (role == u"compatible") return &compatible;
        return nullptr;
    }
};

const Lexicon& lexicon() {
    static const Lexicon l;
    return l;
}

// ---- one clause ----------------------------------------------------------------------------

// NewWord: a condition stated by one word of new ("nieuw", "neu"), which
// right before or after an amount names the price when new ("nieuw 80 euro").
// Remark: words that state nothing; Shipping: a remark that names shipping
// ("verzending mogelijk"), after which an amount is its cost; OtherPrice: "was
// £60", "nieuwprijs 89"; Size: "maat 42".
enum class Piece : quint8 { None, Price, Quantity, Condition, NewWord, Other, Remark, Shipping, OtherPrice, Size };
constexpr int kPieces = 10;

struct Stated {
    Piece field = Piece::None;  // Price, Quantity, Condition or Other (an option)
    QString value;
    Tier tier = Tier::Direct;
    int aspect = -1;
    int option = -1;
    // A price per piece ("€ 7,50 per stuk", "je 10 €") or for all the pieces
    // ("samen € 80"): beside another offer it is part of a price list.
    bool listed = false;
};

struct Found {
    qsizetype end;
    Piece kind;
    Stated said;          // field None: a remark
    bool headed = false;  // a price after words of its own ("voor £25", "is €5")
};

bool is_symbol(const Token& t, const char16_t* any) {
    if (t.kind != Token::Symbol) return false;
    for (const char16_t* p = any; *p; ++p)
        if (t.text.front() == QChar(*p)) return true;
    return false;
}

// Whole number of one group, never joined to the next: the quantity a label claims.
std::optional<int> whole_count(const Token& t) {
    if (t.kind != Token::Number) return std::nullopt;
    const auto v = read_price(t.text);
    if (!v || *v < 0 || *v > 9999 || *v != std::floor(*v)) return std::nullopt;
    return static_cast<int>(*v);
}

// Digits only, `min` to `max` of them.
bool digit_group(const QString& s, int min, int max) {
    if (s.size() < min || s.size() > max) return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

class ClauseParser {
public:
    ClauseParser(const Lexicon& lex, const PhraseSet* options, Span c) : L(lex), m_options(options), t(c) {
        m_failed.assign(static_cast<size_t>((t.size + 1) * kPieces * 2), 0);
    }

    bool parse(std::vector<Stated>& said) { return step(0, Piece::None, true, said); }

private:
    const Lexicon& L;
    const PhraseSet* m_options;
    Span t;
    std::vector<quint8> m_failed;

    bool step(qsizetype i, Piece prev, bool at_start, std::vector<Stated>& said) {
        if (i == t.size) return true;
        const size_t key = static_cast<size_t>((i * kPieces + static_cast<int>(prev)) * 2 + (at_start ? 1 : 0));
        if (m_failed[key]) return false;
        bool ok = false;
        L.joiner.each(t, i, [&](int, qsizetype len) {
            ok = step(i + len, Piece::None, at_start, said);
            return !ok;
        });
        if (!ok) {
            std::vector<Found> found;
            pieces(i, at_start, prev == Piece::None, found);
            // The longest reading first: "€5 shipping" is a remark, not a
            // price and then a word.
            std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.end > b.end; });
            for (const Found& f : found) {
                // "nieuw 80 euro" may be the price when new, "€80 new" too: a
                // word of new and a price stand apart only with a joiner between.
                if ((prev == Piece::NewWord && f.kind == Piece::Price) ||
                    (prev == Piece::Price && f.kind == Piece::NewWord))
                    continue;
                // After a remark the words before an amount tie it to the
                // remark ("verzenden voor €5", "postage is £5"), and after
                // shipping any amount is its cost ("verzending mogelijk € 5").
                if (f.kind == Piece::Price && ((prev == Piece::Remark && f.headed) || prev == Piece::Shipping)) continue;
                const size_t mark = said.size();
                if (f.said.field != Piece::None) said.push_back(f.said);
                if (step(f.end, f.kind, false, said)) {
                    ok = true;
                    break;
                }
                said.resize(mark);
            }
        }
        if (!ok) m_failed[key] = 1;
        return ok;
    }

    qsizetype skip_heads(const PhraseSet& heads, qsizetype p) const {
        for (qsizetype len; (len = heads.longest(t, p)) > 0;) p += len;
        return p;
    }

    // Calls f(q) at p and after each head that follows: a value may itself
    // begin with a head's word ("is stuk").
    template <class F>
    void after_heads(const PhraseSet& heads, qsizetype p, F f) const {
        for (qsizetype len;; p += len) {
            f(p);
            if ((len = heads.longest(t, p)) == 0) return;
        }
    }

    bool separator_at(qsizetype p) const { return p < t.size && is_symbol(t[p], u":=-"); }

    // `fresh`: the piece opens its clause or follows a joiner. Only there
    // may a condition or an option have words before it ("is nieuw", "100%
    // katoen"): after another piece they would be about that one ("de doos
    // is nieuw").
    void pieces(qsizetype i, bool at_start, bool fresh, std::vector<Found>& out) const {
        condition(i, at_start, fresh, out);
        price(i, at_start, out);
        quantity(i, at_start, out);
        remark(i, out);
        option(i, fresh, out);
    }

    // ---- price ----
    // The amount at p: an optional currency, a number (blank-grouped
    // thousands joined: "1 250"), an optional currency.
    struct Amount {
        qsizetype end;
        double value;
    };
    std::optional<Amount> amount(qsizetype p, bool need_currency) const {
        bool currency = false;
        if (p < t.size && t[p].kind == Token::Currency) {
            currency = true;
            ++p;
        }
        if (p >= t.size || t[p].kind != Token::Number) return std::nullopt;
        QString text = t[p].text;
        currency = currency || t[p].money;
        ++p;
        if (digit_group(text, 1, 3)) {
            while (p < t.size && t[p].kind == Token::Number && t[p].gap_before) {
                const QString& g = t[p].text;
                const bool last = g.size() > 3 && (g[3] == u',' || g[3] == u'.') && digit_group(g.mid(4), 1, 2);
                if (!digit_group(g, 3, 3) && !(last && digit_group(g.left(3), 3, 3))) break;
                text += u' ' + g;
                ++p;
                if (last) break;
            }
        }
        if (p < t.size && t[p].kind == Token::Currency) {
            currency = true;
            ++p;
        }
        if (need_currency && !currency) return std::nullopt;
        const auto v = read_price(text);
        if (!v) return std::nullopt;
        const auto price = listing_price(*v);
        if (!price) return std::nullopt;
        return Amount{p, *price};
    }

    void price_from(qsizetype p, bool labelled, Tier tier, std::vector<Found>& out) const {
        after_heads(L.price_head, p, [&](qsizetype q) { price_at(q, labelled, q > p, tier, out); });
    }

    void price_at(qsizetype p, bool labelled, bool after_head, Tier tier, std::vector<Found>& out) const {
        if (after_head && separator_at(p) && t[p].text == u":") ++p;  // "Nu: € 25"
        // "elk 35 euro", "je 10 €", "samen € 80": a price per piece or for all.
        const qsizetype each = std::max(L.price_each.longest(t, p), L.price_bundle.longest(t, p));
        const auto a = amount(p + each, !labelled);
        if (!a) return;
        Stated said{Piece::Price, QString::number(a->value, 'f', 2), tier};
        said.listed = each > 0;
        const bool headed = after_head || each > 0;
        std::vector<Found> ends{{a->end, Piece::Price, said, headed}};
        for (qsizetype q = a->end;;) {
            const qsizetype tail = L.price_tail.longest(t, q);
            const qsizetype per = std::max(L.price_each.longest(t, q), L.price_bundle.longest(t, q));
            if (tail == 0 && per == 0) break;
            q += std::max(tail, per);
            said.listed = said.listed || per > tail;
            ends.push_back({q, Piece::Price, said, headed});
        }
        for (auto it = ends.rbegin(); it != ends.rend(); ++it) out.push_back(*it);
    }

    void price(qsizetype i, bool at_start, std::vector<Found>& out) const {
        // A clause that is only an amount with cents is a price: "12,50".
        if (i == 0 && t.size == 1 && t[0].kind == Token::Number) {
            static const QRegularExpression cents(QStringLiteral(R"(^\d{1,5}[.,]\d\d$)"));
            if (cents.match(t[0].text).hasMatch())
                if (const auto v = read_price(t[0].text); v && listing_price(*v))
                    out.push_back({1, Piece::Price, {Piece::Price, QString::number(*listing_price(*v), 'f', 2), Tier::Direct}});
        }
        L.price_label.each(t, i, [&](int, qsizetype len) {
            const qsizetype p = i + len;
            const bool sep = separator_at(p);
            price_from(sep ? p + 1 : p, true, sep && at_start ? Tier::Explicit : Tier::Direct, out);
            return true;
        });
        price_from(i, false, Tier::Direct, out);
    }

    // ---- quantity ----
    void quantity_from(qsizetype p, bool need_tail, Tier tier, std::vector<Found>& out) const {
        if (p >= t.size) return;
        const auto n = whole_count(t[p]);
        if (!n) return;
        const Stated said{Piece::Quantity, QString::number(*n), tier};
        ++p;
        std::vector<qsizetype> ends;
        if (!need_tail) ends.push_back(p);
        const qsizetype unit = L.qty_unit.longest(t, p);
        if (unit > 0 && !need_tail) ends.push_back(p + unit);
        for (qsizetype from : {p, p + unit}) {
            if (const qsizetype tail = L.qty_tail.longest(t, from); tail > 0) ends.push_back(from + tail);
        }
        std::sort(ends.begin(), ends.end(), std::greater<>());
        ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
        for (qsizetype e : ends) out.push_back({e, Piece::Quantity, said});
    }

    void quantity(qsizetype i, bool at_start, std::vector<Found>& out) const {
        L.qty_label.each(t, i, [&](int, qsizetype len) {
            qsizetype p = i + len;
            const bool sep = separator_at(p);
            if (sep) ++p;
            if (p < t.size && t[p].kind == Token::Word && (t[p].text == u"is" || t[p].text == u"ist")) ++p;
            quantity_from(p, false, sep && at_start ? Tier::Explicit : Tier::Direct, out);
            return true;
        });
        after_heads(L.qty_head, i, [&](qsizetype p) { quantity_from(p, true, Tier::Direct, out); });
    }

    // ---- condition ----
    void condition(qsizetype i, bool at_start, bool fresh, std::vector<Found>& out) const {
        auto value_at = [&](qsizetype from, bool labelled, Tier tier) {
            after_heads(L.cond_head, from, [&](qsizetype p) {
                if (p > from && !fresh && !labelled) return;
                auto take = [&](const PhraseSet& set) {
                    set.each(t, p, [&](int phrase, qsizetype len) {
                        const QString& value = set.phrases[phrase].value;
                        const Piece kind = len == 1 && p == from && value == u"New" ? Piece::NewWord : Piece::Condition;
                        out.push_back({p + len, kind, {Piece::Condition, value, tier}});
                        return true;
                    });
                };
                take(L.cond_value);
                if (labelled) take(L.cond_label_value);
            });
        };
        // A phrase that begins with a label's word is read whole first: "état
        // neuf" is like new, "État : neuf" new.
        value_at(i, false, Tier::Direct);
        L.cond_label.each(t, i, [&](int, qsizetype len) {
            const qsizetype p = i + len;
            const bool sep = separator_at(p);
            value_at(sep ? p + 1 : p, true, sep && at_start ? Tier::Explicit : Tier::Direct);
            return true;
        });
    }

    // ---- an aspect's option ----
    void option(qsizetype i, bool fresh, std::vector<Found>& out) const {
        if (!m_options) return;
        after_heads(L.option_head, i, [&](qsizetype p) {
            if (p > i && !fresh) return;
            m_options->each(t, p, [&](int phrase, qsizetype len) {
                const auto& ph = m_options->phrases[phrase];
                Stated said{Piece::Other, ph.value, Tier::Direct, ph.aspect, ph.option};
                const qsizetype e = p + len;
                if (const qsizetype tail = L.option_tail.longest(t, e); tail > 0) out.push_back({e + tail, Piece::Other, said});
                out.push_back({e, Piece::Other, said});
                return true;
            });
        });
    }

    // ---- remarks that state nothing ----
    void remark(qsizetype i, std::vector<Found>& out) const {
        auto found = [&](qsizetype end, Piece kind) { out.push_back({end, kind, {}}); };
        L.remark.each(t, i, [&](int, qsizetype len) {
            found(i + len, Piece::Remark);
            return true;
        });
        // The cost of shipping is no price: "+ P&P £3.50", "verzending: € 6,95",
        // "5 € de port", "£3 postage".
        const qsizetype h = skip_heads(L.extra_head, i);
        L.shipping.each(t, h, [&](int, qsizetype len) {
            qsizetype q = h + len;
            if (separator_at(q)) ++q;
            if (const auto a = amount(q, true)) found(a->end, Piece::Remark);
            return true;
        });
        if (const auto a = amount(h, true)) {
            qsizetype q = a->end;
            if (q < t.size && t[q].kind == Token::Word && (t[q].text == u"for" || t[q].text == u"voor")) ++q;
            L.shipping.each(t, q, [&](int, qsizetype len) {
                found(q + len, Piece::Remark);
                return true;
            });
        }
        // Another price is no price: "was £60", "nieuwprijs € 189", "RRP £89.99".
        L.other_price.each(t, i, [&](int, qsizetype len) {
            qsizetype q = i + len;
            if (separator_at(q)) ++q;
            if (const auto a = amount(q, false)) found(a->end, Piece::OtherPrice);
            return true;
        });
        // Where to pick it up: "ophalen in Utrecht", "Abholung in 10115 Berlin".
        L.pickup.each(t, i, [&](int, qsizetype len) {
            const qsizetype q = i + len;
            found(q, Piece::Remark);
            static const QSet<QString> kAt{"in", "te", "bij", "at", "from", "near", "a", "sur", "en", "im", "bei"};
            if (q < t.size && t[q].kind == Token::Word && kAt.contains(t[q].text) && t.size - q <= 5) found(t.size, Piece::Remark);
            return true;
        });
        // A size where the category has none: "maat 40", "size 12", "pointure 39".
        L.size_label.each(t, i, [&](int, qsizetype len) {
            qsizetype q = i + len;
            if (separator_at(q)) ++q;
            if (q < t.size && (t[q].kind == Token::Number || t[q].kind == Token::Word)) found(q + 1, Piece::Size);
            return true;
        });
        // "met doos", "incl. verzending", "zonder originele doos", "livraison
        // offerte"; shipping alone ("£15 + P&P", "verzending mogelijk").
        const qsizetype p = h;
        L.extra.each(t, p, [&](int, qsizetype len) {
            const qsizetype e = p + len;
            const Piece kind = p == i && L.shipping.longest(t, p) == len ? Piece::Shipping : Piece::Remark;
            if (const qsizetype after = L.extra_after.longest(t, e); after > 0) found(e + after, kind);
            if (p > i || kind == Piece::Shipping) found(e, kind);
            return true;
        });
    }
};

// ---- what the clauses state together -------------------------------------------------------------

// One condition of several: parts wins (a broken item is sold for parts, new
// or not), then refurbished, then like new ("als nieuw, nooit gebruikt",
// "used, like new"); new and used at once say nothing.
QString combined_condition(const QSet<QString>& labels) {
    if (labels.isEmpty()) return {};
    for (const char* l : {"For parts or not working", "Seller refurbished", "Like New"})
        if (labels.contains(QString::fromLatin1(l))) return QString::fromLatin1(l);
    if (labels.contains("New") && labels.contains("Used")) return {};
    return *labels.begin();
}

// One value for a field: the explicit ones when there are any, else the
// direct ones; two different values say nothing.
Reading one_value(const std::vector<Stated>& said, Piece field) {
    for (Tier tier : {Tier::Explicit, Tier::Direct}) {
        QString value;
        bool any = false, clash = false;
        for (const Stated& s : said) {
            if (s.field != field || s.tier != tier) continue;
            if (any && s.value != value) clash = true;
            value = s.value;
            any = true;
        }
        if (any) return clash ? Reading{} : Reading{value, tier};
    }
    return {};
}

Reading one_condition(const std::vector<Stated>& said) {
    for (Tier tier : {Tier::Explicit, Tier::Direct}) {
        QSet<QString> labels;
        for (const Stated& s : said)
            if (s.field == Piece::Condition && s.tier == tier) labels.insert(s.value);
        if (labels.isEmpty()) continue;
        const QString v = combined_condition(labels);
        return v.isEmpty() ? Reading{} : Reading{v, tier};
    }
    return {};
}

// The clauses of a token list: split at breaks and at the words that start a new clause.
std::vector<Span> clauses_of(const Tokens& toks, const WordSets& words) {
    std::vector<Span> out;
    qsizetype start = 0;
    const qsizetype n = static_cast<qsizetype>(toks.size());
    for (qsizetype i = 0; i <= n; ++i) {
        const bool cut = i == n || toks[i].kind == Token::Break ||
                         (toks[i].kind == Token::Word && words.clause_breaks.contains(toks[i].text));
        if (!cut) continue;
        if (i > start) out.push_back({toks.data() + start, i - start});
        start = i + 1;
    }
    return out;
}

// The amounts a clause names with a currency, written with 2 decimals.
QStringList currency_amounts(const Span& c) {
    QStringList out;
    for (qsizetype k = 0; k < c.size; ++k) {
        if (c[k].kind != Token::Number) continue;
        const bool currency = (k > 0 && c[k - 1].kind == Token::Currency) || (k + 1 < c.size && c[k + 1].kind == Token::Currency);
        const auto v = currency ? read_price(c[k].text) : std::nullopt;
        if (v) out << QString::number(*v, 'f', 2);
    }
    return out;
}

QString joined(const Span& c, qsizetype from, qsizetype to) {
    QString s;
    for (qsizetype k = from; k < to; ++k) {
        if (k > from) s += u' ';
        s += c[k].text;
    }
    return s;
}

// A very long clause is prose, never a statement: it is not parsed.
constexpr qsizetype kMaxClauseTokens = 40;

// What the note's words mention outside statements: a condition and the
// options of each aspect. Only suggestions.
void mentions(const Lexicon& L, const std::vector<Span>& clauses, const PhraseSet& options, NoteStatements& out) {
    QSet<QString> labels;
    out.mentioned.assign(out.options.size(), {});
    for (const Span& c : clauses) {
        const QString text = joined(c, 0, c.size);
        for (qsizetype p = 0; p < c.size;) {
            int which = -1;
            const qsizetype len = L.cond_value.longest(c, p, &which);
            if (len == 0) {
                ++p;
                continue;
            }
            const auto& phrase = L.cond_value.phrases[which];
            // A phrase that is itself a denial ("not used", "niet gebruikt")
            // states its condition only as a whole clause: "al jaren niet
            // gebruikt" is no new item.
            const bool denial = is_negation_word(c[p].text);
            // A single condition word before a word of its own qualifies
            // that word: "new battery", "broken zipper" say nothing of the
            // item; before an amount it names a price ("nieuw € 80").
            const Token* next = p + 1 < c.size ? &c[p + 1] : nullptr;
            const bool qualifies = len == 1 && next &&
                                   ((next->kind == Token::Word && (next->id < 0 || next->id >= L.known)) ||
                                    next->kind == Token::Number || next->kind == Token::Currency);
            if (!denial && !qualifies && text_says(text, joined(c, p, p + len)) == Said::Yes) labels.insert(phrase.value);
            p += len;
        }
        if (options.phrases.empty()) continue;
        for (qsizetype p = 0; p < c.size;) {
            qsizetype len = 0;
            std::vector<int> hits;
            options.each(c, p, [&](int phrase, qsizetype l) {
                if (len && l < len) return false;  // only the longest phrases at p
                len = l;
                hits.push_back(phrase);
                return true;
            });
            if (len == 0) {
                ++p;
                continue;
            }
            // "faux leather", "leather look", "simili cuir" name no leather.
            const bool lookalike = (p > 0 && L.lookalike_before.contains(c[p - 1].id)) ||
                                   (p + len < c.size && L.lookalike_after.contains(c[p + len].id));
            if (!lookalike && text_says(text, joined(c, p, p + len)) == Said::Yes) {
                for (int h : hits) {
                    auto& list = out.mentioned[static_cast<size_t>(options.phrases[h].aspect)];
                    const int o = options.phrases[h].option;
                    if (std::find(list.begin(), list.end(), o) == list.end()) list.push_back(o);
                }
            }
            p += len;
        }
    }
    out.condition_mentioned = combined_condition(labels);
}

}  // namespace

// ---- public -----------------------------------------------------------------------------------

const std::vector<StatementForm>& statement_forms() {
    static const std::vector<StatementForm> forms(std::begin(kForms), std::end(kForms));
    return forms;
}

QStringList aspect_family_labels(const QString& aspect_name) {
    const Lexicon& L = lexicon();
    const auto it = L.family_of.find(aspect_name.trimmed().toLower());
    return it == L.family_of.end() ? QStringList() : L.families.value(*it);
}

namespace {

// The clauses of a note's tokens as the note writes them.
QStringList clause_texts(const QString& note, const Tokens& toks) {
    QStringList out;
    qsizetype first = -1, last = -1;
    for (const Token& t : toks) {
        // What a bracket adds stays with its clause: "Materiaal: leer (imitatie)".
        if (t.kind == Token::Break && t.text == u"(") continue;
        if (t.kind == Token::Break) {
            if (first >= 0) {
                const QString c = note.mid(first, last - first).trimmed();
                if (!c.isEmpty()) out << c;
            }
            first = -1;
            continue;
        }
        if (first < 0) first = t.start;
        last = t.end;
    }
    if (first >= 0) {
        const QString c = note.mid(first, last - first).trimmed();
        if (!c.isEmpty()) out << c;
    }
    return out;
}

}  // namespace

QStringList note_clauses(const QString& note) {
    const Lexicon& L = lexicon();
    Tokens toks = tokenize(note, L.words);
    L.intern(toks);
    L.settle_stops(toks);
    return clause_texts(note, toks);
}

QString clause_separated_text(const QString& note) { return note_clauses(note).join(QStringLiteral("; ")); }

bool names_what_it_fits(const QString& value) {
    const Lexicon& L = lexicon();
    Tokens toks = tokenize(value, L.words);
    L.intern(toks);
    return !toks.empty() && L.compatible.longest(Span{toks.data(), static_cast<qsizetype>(toks.size())}, 0) > 0;
}

struct StatementReader::Impl {
    PhraseSet options;
    size_t aspects = 0;
    Vocabulary words{lexicon().vocab.size()};  // option words the forms do not use

    Tokens tokens(const QString& note) const {
        const Lexicon& L = lexicon();
        Tokens toks = tokenize(note, L.words);
        L.intern(toks);
        L.settle_stops(toks);
        for (Token& t : toks)
            if (t.id < 0) t.id = words.find(t);
        return toks;
    }
};

StatementReader::StatementReader(const std::vector<std::vector<QStringList>>& option_aliases)
    : m(std::make_unique<Impl>()) {
    const Lexicon& L = lexicon();
    m->aspects = option_aliases.size();
    for (size_t a = 0; a < option_aliases.size(); ++a) {
        for (size_t o = 0; o < option_aliases[a].size(); ++o) {
            for (const QString& alias : option_aliases[a][o]) {
                const Tokens toks = tokenize(alias, L.words);
                if (std::any_of(toks.begin(), toks.end(), [](const Token& t) { return t.kind == Token::Currency; })) continue;
                std::vector<int> ids;
                for (const Token& t : toks) {
                    if (t.kind == Token::Break) continue;
                    const int id = L.vocab.find(t);
                    ids.push_back(id >= 0 ? id : m->words.add(t));
                }
                m->options.add_ids(std::move(ids), QString(), static_cast<int>(a), static_cast<int>(o));
            }
        }
    }
}

StatementReader::~StatementReader() = default;
StatementReader::StatementReader(StatementReader&&) noexcept = default;
StatementReader& StatementReader::operator=(StatementReader&&) noexcept = default;

NoteStatements StatementReader::read(const QString& note) const {
    const Lexicon& L = lexicon();
    NoteStatements out;
    out.options.assign(m->aspects, -1);
    const Tokens toks = m->tokens(note);
    std::vector<Stated> said;
    QSet<QString> other_amounts;  // amounts with a currency in clauses that state nothing
    const std::vector<Span> clauses = clauses_of(toks, L.words);
    for (const Span& c : clauses) {
        // What stands in brackets is an aside: "Verzending via bpost (€ 7)",
        // "Kast 1.250,- (nieuw 2.800,-)".
        if (c[0].aside) continue;
        const PhraseSet* options = m->options.phrases.empty() ? nullptr : &m->options;
        std::vector<Stated> mine;
        if (c.size <= kMaxClauseTokens && ClauseParser(L, options, c).parse(mine)) {
            said.insert(said.end(), mine.begin(), mine.end());
            continue;
        }
        // Prose, often a spoken note without a pause, may still end in an
        // asking price: "... nauwelijks gedragen vraagprijs 45 euro".
        qsizetype from = -1;
        for (qsizetype k = 1; k < c.size && from < 0; ++k) {
            if (L.price_asking.longest(c, k) == 0) continue;
            const Span rest{c.begin + k, c.size - k};
            if (rest.size <= kMaxClauseTokens && ClauseParser(L, options, rest).parse(mine)) from = k;
            else mine.clear();
        }
        if (from > 0) said.insert(said.end(), mine.begin(), mine.end());
        for (const QString& v : currency_amounts(Span{c.begin, from > 0 ? from : c.size})) other_amounts.insert(v);
    }
    out.price = one_value(said, Piece::Price);
    // A price per piece or for all beside another offer is a price list, no
    // single price: "$10 each, 3 for $25", "je 10 €, zusammen 25 €".
    const bool listed = std::any_of(said.begin(), said.end(), [](const Stated& s) { return s.field == Piece::Price && s.listed; });
    if (listed && std::any_of(other_amounts.begin(), other_amounts.end(), [&](const QString& v) { return v != out.price.value; }))
        out.price = {};
    out.quantity = one_value(said, Piece::Quantity);
    out.condition = one_condition(said);
    std::vector<bool> clash(m->aspects, false);
    for (const Stated& s : said) {
        if (s.field != Piece::Other || s.aspect < 0) continue;
        int& o = out.options[static_cast<size_t>(s.aspect)];
        if (o >= 0 && o != s.option) clash[static_cast<size_t>(s.aspect)] = true;
        o = s.option;
    }
    for (size_t a = 0; a < m->aspects; ++a)
        if (clash[a]) out.options[a] = -1;
    mentions(L, clauses, m->options, out);
    out.clauses = clause_texts(note, toks);
    return out;
}

NoteStatements read_note_statements(const QString& note) {
    static const StatementReader plain;
    return plain.read(note);
}

}  // namespace qv::ai
