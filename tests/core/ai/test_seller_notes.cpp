// Seller notes as sellers in the Netherlands, Belgium, Germany, France, the
// UK and the US write them, with the values they expect written (the table
// in data/seller_notes.json). Every row goes through both assistants' apply
// paths with the default ticks, once for a category that offers Like New
// and once for one that does not. A value written where the seller expects
// another, or none, fails; a plain value not written is only counted.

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

Record condition_options(bool like_new) {
    Record o = Record::array({{{"id", "1000"}, {"label", "New"}}});
    if (like_new) o.push_back({{"id", "2750"}, {"label", "Like New"}});
    o.push_back({{"id", "3000"}, {"label", "Used"}});
    o.push_back({{"id", "7000"}, {"label", "For parts or not working"}});
    return o;
}

// The aspects of the row's site and language.
Record site_aspects(const std::string& site, const std::string& lang) {
    if (site == "NL" || (site == "BE" && lang != "be-fr"))
        return Record::array({aspect("Merk"), aspect("Materiaal", {"Leer", "Kunstleer", "Katoen", "Wol", "Polyester", "Su\u00E8de"}),
                              aspect("Kleur", {"Zwart", "Wit", "Blauw", "Rood", "Bruin", "Groen", "Grijs"})});
    if (site == "BE" || site == "FR")
        return Record::array({aspect("Marque"), aspect("Mati\u00E8re", {"Cuir", "Simili cuir", "Coton", "Laine", "Polyester", "Daim"}),
                              aspect("Couleur", {"Noir", "Blanc", "Bleu", "Rouge", "Marron", "Vert", "Gris"})});
    if (site == "DE")
        return Record::array({aspect("Marke"), aspect("Material", {"Leder", "Kunstleder", "Baumwolle", "Wolle", "Polyester", "Wildleder"}),
                              aspect("Farbe", {"Schwarz", "Wei\u00DF", "Blau", "Rot", "Braun", "Gr\u00FCn", "Grau"})});
    const char* grey = site == "US" ? "Gray" : "Grey";
    return Record::array({aspect("Brand"), aspect("Material", {"Leather", "Faux Leather", "Cotton", "Wool", "Polyester", "Suede"}),
                          aspect(site == "US" ? "Color" : "Colour", {"Black", "White", "Blue", "Red", "Brown", "Green", grey})});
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
    int missed = 0;  // of those, not written on some path
    QStringList missed_values;
};

// Checks one written item against the row: a wrong value fails, a plain
// value not written is a miss (returned in `missed`).
void check_item(const Record& got, const Record& expect, bool like_new, const Record& aspects, QSet<QString>& missed) {
    auto amount = [&](const char* field, const char* key, double before) {
        const Record& want = expect[field];
        const auto have = number_at(got, key);
        const bool unchanged = have && std::fabs(*have - before) < 0.005;
        if (want.is_null()) {
            EXPECT_TRUE(unchanged) << field << " written: " << (have ? *have : -1.0);
            return;
        }
        const double w = want.get<double>();
        if (have && std::fabs(*have - w) < 0.005) return;
        if (unchanged) {
            missed.insert(field);
            return;
        }
        ADD_FAILURE() << field << " written as " << (have ? *have : -1.0) << ", the seller expects " << w;
    };
    amount("price", "price", kItemPrice);
    amount("quantity", "qty", kItemQty);

    const QString id = qv::trimmed_text_at(got, "condition_id");
    if (expect["condition"].is_null()) {
        EXPECT_TRUE(id.isEmpty()) << "condition written: " << id.toStdString();
    } else if (id.isEmpty()) {
        missed.insert("condition");
    } else {
        EXPECT_TRUE(accepted_ids(expect["condition"], like_new).contains(id))
            << "condition written: " << id.toStdString() << ", the seller expects " << expect["condition"].dump();
    }

    const Record specifics = got.value("specifics", Record::object());
    const Record& want = expect["specifics"];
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
            missed.insert(QString::fromStdString(name));
        } else {
            EXPECT_EQ(have.toStdString(), w.toStdString()) << name;
        }
    }
}

// Runs every row of a table; returns the misses.
Tally run_table(const char* rel) {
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
        const Record& expect = row["expect"];
        const Record aspects = site_aspects(row["site"].get<std::string>(), row["lang"].get<std::string>());
        Record item = {{"key", "k"}, {"price", kItemPrice}, {"qty", kItemQty}, {"category_id", "57988"}};
        if (row["ai"].is_object()) item["ai_result"] = ai_result(row["ai"], note);

        QSet<QString> missed;
        for (const bool like_new : {true, false}) {
            SCOPED_TRACE(like_new ? "with Like New" : "without Like New");
            const Record options = condition_options(like_new);
            const QString text = QString::fromStdString(note);
            {
                SCOPED_TRACE("Item Assistant");
                check_item(qv::test::through_item_assistant(item, text, aspects, options), expect, like_new, aspects, missed);
            }
            {
                SCOPED_TRACE("Bulk Review");
                check_item(qv::test::through_bulk_review(item, text, aspects, options), expect, like_new, aspects, missed);
            }
        }
        tally.plain += (expect["price"].is_null() ? 0 : 1) + (expect["quantity"].is_null() ? 0 : 1) +
                       (expect["condition"].is_null() ? 0 : 1) + static_cast<int>(expect["specifics"].size());
        tally.missed += static_cast<int>(missed.size());
        for (const QString& field : missed)
            tally.missed_values << QString::fromStdString(note).replace('\n', "\\n") + "  [" + field + "]";
    }
    std::printf("%s: no fact where plain: %d of %d\n", rel, tally.missed, tally.plain);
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
