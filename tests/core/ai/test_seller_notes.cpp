// Seller notes as sellers in the Netherlands, Belgium, Germany, France, the
// UK and the US write them, and some in Spanish and Italian, languages the
// readers do not claim, with the values they expect written (the tables in
// data/). Every row goes through both assistants' apply paths with the
// default ticks: for a category that offers Like New and one that does not,
// with and without a size aspect whose options are numbers (EU sizes 36 to
// 46), and with and without an AI answer that gives a price of its own. A
// value written where the seller expects another, or none, fails; so does
// a value the note states plainly that is not written. A value the row
// lists under "prose" (only mentioned in the note's prose) and any value of
// a note in a language not claimed may stay unwritten: it is only counted.

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ai/answers.h"
#include "assistant_paths.h"
#include "base/price.h"
#include "manager/aspect_schema.h"
#include "note_records.h"
#include "support/fixtures.h"

using qv::Record;
using qv::test::aspect;

namespace {

constexpr double kItemPrice = 40.0;
constexpr int kItemQty = 1;
// The price of an AI answer beside the note, where the row's own answer has none.
constexpr double kAiPrice = 10.0;

Record condition_options(bool like_new) {
    Record o = Record::array({{{"id", "1000"}, {"label", "New"}}});
    if (like_new) o.push_back({{"id", "2750"}, {"label", "Like New"}});
    o.push_back({{"id", "3000"}, {"label", "Used"}});
    o.push_back({{"id", "7000"}, {"label", "For parts or not working"}});
    return o;
}

bool claimed_language(const std::string& lang) { return lang != "es" && lang != "it"; }

// The name of the size aspect of the row's site and language.
const char* size_aspect_name(const std::string& site, const std::string& lang) {
    if (site == "NL" || (site == "BE" && lang != "be-fr")) return "Maat";
    if (site == "BE" || site == "FR") return "Taille";
    if (site == "DE") return "Gr\u00F6\u00DFe";
    if (site == "ES") return "Talla";
    if (site == "IT") return "Taglia";
    return "Size";
}

// The aspects of the row's site and language; with `numeric`, a size
// aspect whose options are the EU sizes 36 to 46.
Record site_aspects(const std::string& site, const std::string& lang, bool numeric) {
    Record out;
    if (site == "NL" || (site == "BE" && lang != "be-fr"))
        out = Record::array({aspect("Merk"), aspect("Materiaal", {"Leer", "Kunstleer", "Katoen", "Wol", "Polyester", "Su\u00E8de"}),
                             aspect("Kleur", {"Zwart", "Wit", "Blauw", "Rood", "Bruin", "Groen", "Grijs"})});
    else if (site == "BE" || site == "FR")
        out = Record::array({aspect("Marque"), aspect("Mati\u00E8re", {"Cuir", "Simili cuir", "Coton", "Laine", "Polyester", "Daim"}),
                             aspect("Couleur", {"Noir", "Blanc", "Bleu", "Rouge", "Marron", "Vert", "Gris"})});
    else if (site == "DE")
        out = Record::array({aspect("Marke"), aspect("Material", {"Leder", "Kunstleder", "Baumwolle", "Wolle", "Polyester", "Wildleder"}),
                             aspect("Farbe", {"Schwarz", "Wei\u00DF", "Blau", "Rot", "Braun", "Gr\u00FCn", "Grau"})});
    else if (site == "ES")
        out = Record::array({aspect("Marca"), aspect("Material", {"Cuero", "Piel sint\u00E9tica", "Algod\u00F3n", "Lana", "Poli\u00E9ster", "Ante"}),
                             aspect("Color", {"Negro", "Blanco", "Azul", "Rojo", "Marr\u00F3n", "Verde", "Gris"})});
    else if (site == "IT")
        out = Record::array({aspect("Marca"), aspect("Materiale", {"Pelle", "Similpelle", "Cotone", "Lana", "Poliestere", "Camoscio"}),
                             aspect("Colore", {"Nero", "Bianco", "Blu", "Rosso", "Marrone", "Verde", "Grigio"})});
    else {
        const char* grey = site == "US" ? "Gray" : "Grey";
        out = Record::array({aspect("Brand"), aspect("Material", {"Leather", "Faux Leather", "Cotton", "Wool", "Polyester", "Suede"}),
                             aspect(site == "US" ? "Color" : "Colour", {"Black", "White", "Blue", "Red", "Brown", "Green", grey})});
    }
    if (numeric) {
        Record sizes = Record::array();
        for (int eu = 36; eu <= 46; ++eu) sizes.push_back(std::to_string(eu));
        out.push_back({{"name", size_aspect_name(site, lang)}, {"values", sizes}});
    }
    return out;
}

// The answer of an AI that is sure of every value it gives, as the
// assistants keep it after reading it.
Record ai_result(const Record& ai, const std::string& note) {
    Record answer = {{"note_text", note}, {"source_mode", "text"}};
    struct Field { const char* key; const char* value; const char* conf; };
    for (const Field f : {Field{"price", "price_suggestion", "price_confidence"},
                          Field{"quantity", "quantity_suggestion", "quantity_confidence"},
                          Field{"condition", "condition_suggestion", "condition_confidence"}}) {
        if (ai.contains(f.key) && !ai[f.key].is_null()) {
            answer[f.value] = ai[f.key];
            answer[f.conf] = 0.9;
        }
    }
    if (ai.contains("specifics") && ai["specifics"].is_object()) {
        answer["specifics"] = ai["specifics"];
        Record conf = Record::object();
        for (auto it = ai["specifics"].begin(); it != ai["specifics"].end(); ++it) conf[it.key()] = 0.9;
        answer["confidence"] = conf;
    }
    return qv::ai::_normalize_describe_item_result(answer);
}

// The condition ids a row accepts with these options: "Like New" is Used
// where the category has no Like New.
QSet<QString> accepted_ids(const Record& expected, bool like_new) {
    static const QHash<QString, QString> kIds{{"New", "1000"}, {"Like New", "2750"}, {"Used", "3000"},
                                              {"For parts or not working", "7000"}};
    QSet<QString> ids;
    const Record list = expected.is_array() ? expected : Record::array({expected});
    for (const Record& c : list) {
        QString label = QString::fromStdString(c.get<std::string>());
        if (label == "Like New" && !like_new) label = "Used";
        ids.insert(kIds.value(label));
    }
    return ids;
}

std::optional<double> number_at(const Record& item, const char* key) {
    const Record* v = qv::find(item, key);
    return v ? qv::read_price(*v) : std::nullopt;
}

struct Tally {
    int plain = 0;   // values the rows expect
    int missed = 0;  // of those, values in prose (or a language not claimed) not written on some path
    QStringList missed_values;
};

// What one run of a row expects beyond the row itself.
struct Expected {
    Record row;                // the row's "expect"
    double price_otherwise;    // the price written when the note states none
    QString size_aspect;       // the size aspect's name, "" without one
    QSet<QString> may_miss;    // values that may stay unwritten
    bool any_may_miss = false; // every value may stay unwritten: only counted
};

// Checks one written item against the row: a wrong value fails, and so
// does a plain value not written; a value that may stay unwritten is
// counted in `missed`.
void check_item(const Record& got, const Expected& e, bool like_new, const Record& aspects, QSet<QString>& missed) {
    const Record& expect = e.row;
    auto not_written = [&](const QString& field) {
        if (e.any_may_miss || e.may_miss.contains(field)) {
            missed.insert(field);
        } else {
            ADD_FAILURE() << field.toStdString() << ": the note states it plainly and it is not written";
        }
    };
    auto amount = [&](const char* field, const char* key, double before) {
        const Record& want = expect[field];
        const auto have = number_at(got, key);
        const bool unchanged = have && std::fabs(*have - before) < 0.005;
        if (want.is_null()) {
            EXPECT_TRUE(unchanged) << field << " written: " << (have ? *have : -1.0) << ", the seller expects " << before;
            return;
        }
        const double w = want.get<double>();
        if (have && std::fabs(*have - w) < 0.005) return;
        if (unchanged) {
            not_written(field);
            return;
        }
        ADD_FAILURE() << field << " written as " << (have ? *have : -1.0) << ", the seller expects " << w;
    };
    amount("price", "price", e.price_otherwise);
    amount("quantity", "qty", kItemQty);

    const QString id = qv::trimmed_text_at(got, "condition_id");
    if (expect["condition"].is_null()) {
        EXPECT_TRUE(id.isEmpty()) << "condition written: " << id.toStdString();
    } else if (id.isEmpty()) {
        not_written("condition");
    } else {
        EXPECT_TRUE(accepted_ids(expect["condition"], like_new).contains(id))
            << "condition written: " << id.toStdString() << ", the seller expects " << expect["condition"].dump();
    }

    const Record specifics = got.value("specifics", Record::object());
    Record want = expect["specifics"];
    if (!e.size_aspect.isEmpty() && expect.contains("size")) want[e.size_aspect.toStdString()] = expect["size"];
    for (const Record& a : aspects) {
        const std::string name = a["name"].get<std::string>();
        const std::string key = qv::manager::specifics_key(QString::fromStdString(name)).toStdString();
        const QString have = specifics.contains(key) ? QString::fromStdString(specifics[key].get<std::string>()) : QString();
        if (!want.contains(name)) {
            EXPECT_TRUE(have.isEmpty()) << name << " written: " << have.toStdString();
            continue;
        }
        const QString w = QString::fromStdString(want[name].get<std::string>());
        if (have.isEmpty()) {
            not_written(QString::fromStdString(name) == e.size_aspect ? QStringLiteral("size") : QString::fromStdString(name));
        } else {
            EXPECT_EQ(have.toStdString(), w.toStdString()) << name;
        }
    }
}

// Checks the item each path that ticks writes: the Item Assistant and the
// Bulk Review, in a category with and without Like New.
void check_every_path(const Record& item, const QString& note, const Record& aspects, const Expected& e, QSet<QString>& missed) {
    for (const bool like_new : {true, false}) {
        SCOPED_TRACE(like_new ? "with Like New" : "without Like New");
        const Record options = condition_options(like_new);
        {
            SCOPED_TRACE("Item Assistant");
            check_item(qv::test::through_item_assistant(item, note, aspects, options), e, like_new, aspects, missed);
        }
        {
            SCOPED_TRACE("Bulk Review");
            check_item(qv::test::through_bulk_review(item, note, aspects, options), e, like_new, aspects, missed);
        }
    }
}

// Runs every row of a table; returns the values that stayed unwritten where
// they may. `count_every_miss`: a plain value not written is counted, not a
// failure (a wrong value still fails).
Tally run_table(const char* rel, bool count_every_miss = false) {
    Tally tally;
    QFile file(qv::test::source_path(QString::fromLatin1(rel)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << rel;
    const Record rows = Record::parse(file.readAll().toStdString(), nullptr, false);
    EXPECT_TRUE(rows.is_array()) << rel;
    if (!rows.is_array()) return tally;
    int index = 0;
    for (const Record& row : rows) {
        const std::string note = row["note"].get<std::string>();
        SCOPED_TRACE("row " + std::to_string(index++) + ": " + note);
        const std::string site = row["site"].get<std::string>(), lang = row["lang"].get<std::string>();
        Expected e{row["expect"], kItemPrice, QString(), {}, count_every_miss};
        for (const Record& f : row.value("prose", Record::array())) e.may_miss.insert(QString::fromStdString(f.get<std::string>()));
        if (!claimed_language(lang)) e.may_miss += {"price", "quantity", "condition"};
        const bool own_ai_price = row["ai"].is_object() && row["ai"].contains("price");
        const QString text = QString::fromStdString(note);

        QSet<QString> missed;
        for (const bool with_ai_price : {false, true}) {
            if (with_ai_price && own_ai_price) continue;
            SCOPED_TRACE(with_ai_price ? "with an AI price" : "without an AI price of its own");
            Record item = {{"key", "k"}, {"price", kItemPrice}, {"qty", kItemQty}, {"category_id", "57988"}};
            Record ai = row["ai"].is_object() ? row["ai"] : Record();
            if (with_ai_price) {
                if (!ai.is_object()) ai = Record::object();
                ai["price"] = QString::number(kAiPrice, 'f', 2).toStdString();
            }
            if (ai.is_object()) item["ai_result"] = ai_result(ai, note);
            Expected run = e;
            run.price_otherwise = with_ai_price ? kAiPrice : kItemPrice;
            for (const bool numeric : {false, true}) {
                SCOPED_TRACE(numeric ? "with sizes 36 to 46" : "without number options");
                const Record aspects = site_aspects(site, lang, numeric);
                run.size_aspect = numeric ? QString::fromUtf8(size_aspect_name(site, lang)) : QString();
                check_every_path(item, text, aspects, run, missed);
            }
        }
        const Record& expect = row["expect"];
        tally.plain += (expect["price"].is_null() ? 0 : 1) + (expect["quantity"].is_null() ? 0 : 1) +
                       (expect["condition"].is_null() ? 0 : 1) + static_cast<int>(expect["specifics"].size()) +
                       (expect.contains("size") ? 1 : 0);
        tally.missed += static_cast<int>(missed.size());
        for (const QString& field : missed)
            tally.missed_values << QString::fromStdString(note).replace('\n', "\\n") + "  [" + field + "]";
    }
    std::printf("%s: values %s not written: %d of %d\n", rel, count_every_miss ? "the seller expects" : "only in prose",
                tally.missed, tally.plain);
    if (std::getenv("QV_SELLER_NOTES_MISSES"))
        for (const QString& m : tally.missed_values) std::printf("  missed: %s\n", m.toUtf8().constData());
    return tally;
}

}  // namespace

// The table written by sellers' standards, without looking at the readers.
TEST(SellerNotes, NoPathWritesAValueTheSellerDoesNotExpect) {
    const Tally tally = run_table("tests/core/ai/data/seller_notes.json");
    EXPECT_GE(tally.plain, 180);
}

// More notes of the same kinds, one rule's traps at a time: other prices,
// ranges and price lists, parts, like-new phrases, look-alikes, what an item
// fits, pointers to the photos, and statements against an AI's answer.
TEST(SellerNotes, MoreNotesOfTheSameKinds) { run_table("tests/core/ai/data/seller_notes_more.json"); }

// The classes of the faults found last: numbers that are options (a size,
// a count, a range, an amount's cents), an amount alone after a clause that
// names shipping or another price, an amount before a shipping word,
// labelled values with a bracket or a pointer, two statements of one field
// and where a clause ends, in every claimed language and in Spanish and
// Italian.
TEST(SellerNotes, EveryClassOfTheLastFaultsInEveryLanguage) { run_table("tests/core/ai/data/seller_notes_classes.json"); }

// A statement ticked only where the whole note agrees with it: a condition
// word beside a past or a purchase price, a count after a replacing word, a
// bracket, a correction or a denial after a value, two labelled values of
// one aspect, a sentence after a label, cents and dates, fraction signs,
// and another value of the field anywhere in the note; in every claimed
// language.
TEST(SellerNotes, AStatementTheWholeNoteAgreesWith) { run_table("tests/core/ai/data/seller_notes_agreement.json"); }

// A table of notes written by sellers' standards without looking at the
// readers, their tables or tests: phone-typed and spoken, prices first
// (shipping, fees, old and new prices, counts, per-piece and bundle prices,
// ranges, offers, dates, sizes). No path writes a value the seller does not
// expect; a value the note states that is not written is counted.
TEST(SellerNotes, ATableWrittenWithoutTheReaders) {
    const Tally tally = run_table("tests/core/ai/data/seller_notes_blind.json", true);
    EXPECT_GE(tally.plain, 300);
}

// A value is ticked only where nothing beside it takes it back, in the same
// clause, in a bracket after it or in the next clause: an approximation
// ("nieuw (bijna)", "neu, fast"), a condition of a condition ("doesn't work
// without the charger"), a look-alike ("Leder (Optik)", "Marke: Nike
// (Stil)") and an alternative offered ("zwart (eerder donkerblauw)") leave
// it at most a suggestion, an AI's same value too; a price stays the price
// the seller asks beside an approximation ("£30 (roughly)"). A currency
// sign glued to the number after it is that number's ("1965 €12"), and a
// later price marked now replaces an earlier or other one ("was 40 nu 30").
TEST(SellerNotes, NothingBesideATickedValueTakesItBack) { run_table("tests/core/ai/data/seller_notes_beside.json"); }

// A second table written by sellers' standards without looking at the
// readers, their tables or tests, hashed before it was run: approximations,
// conditions of conditions, look-alikes and alternatives beside a value,
// currency signs and later prices, in long and short, typed and spoken
// notes. No path writes a value the seller does not expect; a value the
// note states that is not written is counted.
TEST(SellerNotes, ASecondTableWrittenWithoutTheReaders) {
    const Tally tally = run_table("tests/core/ai/data/seller_notes_blind_2.json", true);
    EXPECT_GE(tally.plain, 300);
}

// A value is ticked only where the note gives no other value of its field
// after it, whatever words stand between, and only where it is the item's
// own: a price, a size or a count given again after a clause that takes it
// back ("Prijs 30 euro, sorry, ik bedoel 25", "Maat 42, excuseer, 't is
// 43", "3 available, sorry meant 2"), in the same clause, the next one and
// after a clause between; a second amount the reader does not see as a
// price ("Preis 12,50 / für 3,50"); a size wanted in exchange, looked for
// or compared with ("Ruilen tegen maat 42? Ik heb 41"); a look-alike word
// in a bracket ("Nike (type)", "Adidas (Art)"); a correction with a colour
// no option names ("zwart, meer donkerblauw eigenlijk"); "ca." in French;
// and the controls that must still tick (a price beside shipping, a size
// beside a measure, a price per piece, a year after a purchase). An
// answer's value that the note takes back or wants is only shown.
TEST(SellerNotes, AValueGivenAgainOrWantedIsNeverTicked) { run_table("tests/core/ai/data/seller_notes_twice.json"); }

// A value the note gives again is known by its field, whatever words stand
// between: an option or a free text given again after words that say
// nothing ("Brand: Nike, sorry, Adidas", "Kleur: zwart, sorry,
// donkerblauw"), after a correction or under the same name leaves the first
// unticked, an answer's same first value only shown; and a number whose
// clause gives it a field of its own (a size given again, an age, a count's
// word, a negation, another cost) is no second price ("Price £30. Size 42,
// also fits 43", "£30, fits age 7", "10€ pièce, il n'en reste plus que 2",
// "£30. Oops, 3 available not 2", "die 0,85 betaalkosten"). The controls:
// words that say nothing with no later value, several colours of the
// item's own, values of other fields after them, and a later amount with a
// currency, still a second price.
TEST(SellerNotes, AValueGivenAgainIsKnownByItsField) { run_table("tests/core/ai/data/seller_notes_field.json"); }

// A value is taken back wherever the words that say so stand: a correction
// after words that only lead in to it, in the same clause or the next
// ("Size 42 oh no 43", "Size 42, oh no 43", "Maat 42, ah nee 43", "Größe
// 42, ach nein 43", "Taille 42, ah, non, 43", "Price £30 ah no £25") and an
// apology inside a labelled value before a value of its own ("Brand: Nike
// sorry Adidas", "Merk: Nike, sorry Adidas", "Marque : Nike désolé Adidas"),
// also after other values between ("Brand: Nike. Colour: black. Sorry,
// Adidas", "Merk: Nike, maat 42, excuseer, Adidas"), and a negation before
// a name inside a labelled value ("Brand: Nike no Adidas", "Marque : Nike
// non Puma"): the first value is not ticked, an answer's first value is
// only shown. The controls: words that only lead in with no correction, an
// apology with a sentence of its own, a name of several words, a word of
// its own after a brand, a later option or size that is another aspect's
// (the brand stays), a size beside a later name, and a colour beside
// another field's value.
TEST(SellerNotes, AValueTakenBackAnywhereIsNeverTicked) { run_table("tests/core/ai/data/seller_notes_taken_back.json"); }

namespace {

// An AI answer that gives these values of the fields a note takes back
// ("price", "quantity", "condition", "size" or an aspect's name).
Record answer_with(const Record& taken_back, size_t which, const QString& size_aspect, const std::string& note) {
    Record ai = Record::object();
    for (auto it = taken_back.begin(); it != taken_back.end(); ++it) {
        const Record& value = it.value()[which];
        if (it.key() == "price" || it.key() == "quantity" || it.key() == "condition") {
            ai[it.key()] = value;
        } else if (it.key() == "size") {
            if (!size_aspect.isEmpty()) ai["specifics"][size_aspect.toStdString()] = value;
        } else {
            ai["specifics"][it.key()] = value;
        }
    }
    return ai_result(ai, note);
}

// Runs the table of corrected notes: each row without an AI answer, with
// one that gives other fields only (it fills its gaps from the note), and
// with one that gives the value taken back and one that gives the new
// value; in the row's category, else the site's with and without sizes. A
// field the note takes back keeps the item's own value on every path (a
// correction made in place may write its new value); every other field is
// written as the row expects.
void run_corrected_table(const char* rel) {
    QFile file(qv::test::source_path(QString::fromLatin1(rel)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << rel;
    const Record rows = Record::parse(file.readAll().toStdString(), nullptr, false);
    ASSERT_TRUE(rows.is_array()) << rel;
    int index = 0, unwritten = 0;
    for (const Record& row : rows) {
        const std::string note = row["note"].get<std::string>();
        SCOPED_TRACE("row " + std::to_string(index++) + ": " + note);
        const std::string site = row["site"].get<std::string>(), lang = row["lang"].get<std::string>();
        Expected e{row["expect"], kItemPrice, QString(), {}, false};
        for (const Record& f : row["prose"]) e.may_miss.insert(QString::fromStdString(f.get<std::string>()));
        const Record& taken_back = row["taken_back"];
        // A correction made in place ("prix 30 €, pardon 25 €") may write its
        // new value; the value it takes back never.
        if (row.value("in_place", false)) {
            for (auto it = taken_back.begin(); it != taken_back.end(); ++it) {
                const Record& later = it.value()[1];
                if (it.key() == "price" || it.key() == "quantity") e.row[it.key()] = std::stod(later.get<std::string>());
                else if (it.key() == "condition" || it.key() == "size") e.row[it.key()] = later;
                else e.row["specifics"][it.key()] = later;
                e.may_miss.insert(QString::fromStdString(it.key()));
            }
        }
        std::vector<Record> aspect_sets;
        if (row.contains("aspects")) {
            aspect_sets.push_back(row["aspects"]);
        } else {
            aspect_sets = {site_aspects(site, lang, false), site_aspects(site, lang, true)};
        }
        const QString text = QString::fromStdString(note);
        QSet<QString> missed;
        for (const Record& aspects : aspect_sets) {
            SCOPED_TRACE("aspects " + aspects.dump());
            e.size_aspect.clear();
            for (const Record& a : aspects)
                if (a["name"] == size_aspect_name(site, lang)) e.size_aspect = QString::fromUtf8(size_aspect_name(site, lang));
            // An answer that gives none of the fields still fills its gaps from the note.
            std::vector<std::pair<const char*, Record>> answers{{"without an AI answer", Record()},
                                                                {"with an AI answer of other fields", ai_result(Record::object(), note)}};
            if (!taken_back.empty()) {
                answers.emplace_back("with an AI answer of the value taken back", answer_with(taken_back, 0, e.size_aspect, note));
                answers.emplace_back("with an AI answer of the new value", answer_with(taken_back, 1, e.size_aspect, note));
            }
            for (const auto& [label, answer] : answers) {
                SCOPED_TRACE(label);
                Record item = {{"key", "k"}, {"price", kItemPrice}, {"qty", kItemQty}, {"category_id", "57988"}};
                if (answer.is_object()) item["ai_result"] = answer;
                check_every_path(item, text, aspects, e, missed);
            }
        }
        unwritten += static_cast<int>(missed.size());
    }
    std::printf("%s: values the rows allow to stay unwritten and are: %d\n", rel, unwritten);
}

}  // namespace

// Once anything in a note takes a value of a field back, no value of that
// field is ticked, an AI answer's neither, whatever the words and wherever
// they stand: correction and apology words after the new value ("£30, 35 I
// mean", "aantal: 3, sorry, 2, ik bedoel", "25 meine ich", "25 je voulais
// dire"), before it, or on both sides ("asking $40, my bad, 35, oops"); a
// new value the category knows or does not know (a size it does not offer,
// a colour no option names, a brand of free text or missing from its
// list); a second value given for the field. The other fields of the note
// are ticked as they are. A correction made in place ("Couleur : noir,
// pardon, blanc": a correction's words right before a value the category
// knows) may write its new value, as the earlier tables ask ("maat 42, nee
// 43"). Also the controls (an apology about something else) and a value
// lost to later words of another field ("prijs 12, 1965", "Price £25, fits
// 43", "Merk: Adidas, Samba, OG") or to a note without punctuation ("Kleur
// zwart maat 42 prijs 35 euro").
TEST(SellerNotes, AFieldTheNoteCorrectsIsNeverTicked) {
    run_corrected_table("tests/core/ai/data/seller_notes_corrected.json");
}
