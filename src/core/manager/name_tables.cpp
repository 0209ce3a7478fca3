/*
 * Holds fixed lookup tables as function-local statics: each is built on the first call to its
 * function, once even when threads race for it, and handed out by const reference afterwards. The
 * translation tables are written grouped by English name and turned into one entry per foreign
 * word; the column names are a plain set. Nothing here folds case, so a caller has to lower-case a
 * name before looking it up.
 */
#include "manager/name_tables.h"

#include <initializer_list>
#include <utility>

namespace qv::manager {

namespace {

using Group = std::pair<const char*, std::initializer_list<const char*>>;

// Inverts the groups: {"Colour", {"kleur", "farbe", "couleur"}} becomes three entries that lead to
// "Colour". Insert overwrites, so a foreign word listed under two English names would silently
// keep the later one. Both sides are decoded as UTF-8, which the accented keys need in order to
// match.
QHash<QString, QString> by_english(std::initializer_list<Group> groups) {
    QHash<QString, QString> table;
    for (const auto& [english, keys] : groups)
        for (const char* key : keys) table.insert(QString::fromUtf8(key), QString::fromUtf8(english));
    return table;
}

}  // namespace

// The English names are not keys themselves: "colour" finds nothing. A miss therefore means either
// an unknown name or one that is English already, and the caller has to keep the name it had.
const QHash<QString, QString>& ASPECT_NAME_EN() {
    static const QHash<QString, QString> table = by_english({
        {"Country of Origin", {"land van herkomst", "ursprungsland", "pays d'origine", "paese di origine",
                               "país de origen"}},
        {"Country/Region of Manufacture", {"land/regio van vervaardiging", "herstellungsland", "land/region",
                                           "pays de fabrication"}},
        {"Material", {"materiaal", "matière", "materiale"}},
        {"Theme", {"thema", "onderwerp", "thème"}},
        {"Decade", {"decennium", "jahrzehnt", "décennie"}},
        {"Era", {"tijdperk", "epoche", "époque"}},
        {"Colour", {"kleur", "farbe", "couleur"}},
        {"Type", {"soort", "typ"}},
        {"Organisation", {"organisatie"}},
        {"Sub-Theme", {"subthema", "unterthema", "sous-thème"}},
        {"Condition", {"conditie"}},
    });
    return table;
}

// A few keys, such as "china" and "japan", equal their English name in lower case, while "france"
// or "germany" are absent. A miss does not show that a text is no country.
const QHash<QString, QString>& COUNTRY_NAMES_EN() {
    static const QHash<QString, QString> table = by_english({
        {"Netherlands", {"nederland", "niederlande", "pays-bas"}},
        {"Germany", {"duitsland", "allemagne"}},
        {"United Kingdom", {"groot-brittannië", "engeland", "vereinigtes königreich", "royaume-uni"}},
        {"France", {"frankrijk", "frankreich"}},
        {"Belgium", {"belgië", "belgien", "belgique"}},
        {"Austria", {"oostenrijk", "österreich", "autriche"}},
        {"Switzerland", {"zwitserland", "schweiz", "suisse"}},
        {"Italy", {"italië", "italien", "italie"}},
        {"Spain", {"spanje", "spanien", "espagne"}},
        {"United States", {"verenigde staten", "vereinigte staaten", "états-unis"}},
        {"Australia", {"australië", "australien", "australie"}},
        {"Norway", {"noorwegen", "norwegen", "norvège"}},
        {"Sweden", {"zweden", "schweden", "suède"}},
        {"Denmark", {"denemarken", "dänemark", "danemark"}},
        {"Finland", {"finland", "finnland", "finlande"}},
        {"Ireland", {"ierland", "irland", "irlande"}},
        {"Greece", {"griekenland", "griechenland", "grèce"}},
        {"Hungary", {"hongarije", "ungarn", "hongrie"}},
        {"Russia", {"rusland", "russland", "russie"}},
        {"China", {"china"}},
        {"Japan", {"japan"}},
        {"Brazil", {"brazilië"}},
        {"Argentina", {"argentinië"}},
        {"Canada", {"kanada"}},
    });
    return table;
}

// Matches whole names, so spelling and spacing count: "conditiondescription" is written as one
// word and "condition name" as two, and "sku" does not cover "custom label (sku)". Each variant
// needs its own entry.
const QSet<QString>& INKFROG_RESERVED_COLS() {
    static const QSet<QString> cols{
        "ean", "mpn", "sku", "upc", "isbn", "brand", "price", "title", "action", "format", "images", "siteid",
        "status", "country", "currency", "duration", "location", "quantity", "subtitle", "listing id",
        "parent sku", "pictureurl", "sale price", "category id", "description", "marketplace", "postal code",
        "condition id", "ebay item id", "relationship", "category name", "schedule time", "shipping cost",
        "storecategory", "condition name", "specifics json", "storecategory2", "category source",
        "variation group", "returns accepted", "shipping service", "dispatch time max", "best offer enabled",
        "custom label (sku)", "inkfrog listing id", "product identifier", "return profile name",
        "conditiondescription", "payment profile name", "relationship details", "shipping profile name",
        "description image urls", "product identifier type",
    };
    return cols;
}

}  // namespace qv::manager
