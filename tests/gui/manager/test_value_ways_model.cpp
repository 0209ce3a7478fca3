// The model check of the ways a value reaches a row, in every mode, against
// what the stand-in receives after each step.

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <cstring>

#include "support/bucket_write.h"
#include "ai/bulk_review_rules.h"
#include "ai/fact_merge.h"
#include "ai/assistant_writes.h"
#include "ai/item_assistant.h"
#include "gui/ai/item_assistant.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/imports_part.h"
#include "gui/manager/settings_follower.h"
#include "gui/profiles/category_mapping.h"
#include "manager/cell_edits.h"
#include "manager/row_category.h"
#include "opened_window.h"
#include "posted_as_shown.h"
#include "support/other_copy.h"
#include "support/print_qt.h"
#include "titlecodes/local_names.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::PostedAsShown;
using qv::test::kProfiles;
using qv::test::kWait;

namespace {

// What the seller accepted on a row, field by field.
struct Accepted {
    std::optional<Record> title, condition_id, price, qty;
    std::map<std::string, std::string> specifics;  // "C:<aspect>" -> value
};

// A specifics map by aspect: each name without "C:", in lower case (a row
// read from a CSV export keeps the plain names; a posted row has "C:" keys).
std::map<std::string, std::string> by_aspect(const Record& specifics) {
    std::map<std::string, std::string> out;
    if (!specifics.is_object()) return out;
    for (auto it = specifics.begin(); it != specifics.end(); ++it) {
        QString name = QString::fromStdString(it.key()).trimmed();
        if (name.startsWith("c:", Qt::CaseInsensitive)) name = name.mid(2).trimmed();
        out[name.toLower().toStdString()] = to_std_text(it.value());
    }
    return out;
}

// A specific of a map, by its "C:" key.
std::string specific_of(const Record& specifics, const std::string& key) {
    const auto all = by_aspect(specifics);
    const auto it = all.find(QString::fromStdString(key.substr(2)).toLower().toStdString());
    return it == all.end() ? std::string() : it->second;
}

}  // namespace

// Random sequences, in each mode, of the ways a value reaches a row: typed
// in a cell, accepted in the Item Assistant or in Bulk Review (each one step
// of undo), Ctrl+Z and Ctrl+Y between them, a category
// chosen in the Item Assistant, a draft saved and loaded back, a draft from
// another mode (its items holding categories of their own), the profile
// edited in the Profiles window or in another running copy, a listing taken
// in for revision, a CSV export read. After every step the profile is applied
// again and the rows are published to the stand-in: every value the seller
// accepted is still on its row, and each posted row is what its row showed
// at the press (its category by the one rule, title, price, quantity,
// condition, specifics).
TEST_F(PostedAsShown, EveryWayAValueReachesARowModelCheck) {
    constexpr int kSteps = 12;
    const char* const categories[][2] = {{"100101", "Heren > Jassen"}, {"100102", "Heren > Truien en vesten"}};
    std::set<std::string> ways;  // the ways the sequences took, over all of them
    for (const char* mode : {"single", "listings", "varistack"}) {
        for (const unsigned seed : {3u, 17u}) {
            SCOPED_TRACE(testing::Message() << mode << ", seed " << seed);
            test::write_settings_over(settings, Record::parse(kProfiles));
            std::mt19937 rng(seed * 31u + unsigned(std::strlen(mode)));
            auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
            const bool single = std::string(mode) == "single";
            const bool variation = std::string(mode) == "varistack";
            const auto opened = open_on(mode);
            ManageListingsWindow& w = *opened->w;
            add_photo(w, "a", 1);
            add_photo(w, "b", 2);
            if (variation) {
                w.st.draft_title.set("Winterjas");
                w.st.var_attr1_name.set("Kleur");
                w.cells().edits().commit("a", "a1", "Blauw", {});
                w.cells().edits().commit("b", "a1", "Zwart", {});
            }
            std::map<std::string, Accepted> model;
            std::map<std::string, std::string> parent_accepted;  // Multi-variations: the listing's specifics
            QStringList steps;
            int n = 0;
            bool revised = false, csv_read = false;
            CategoryMapperWindow* pw = nullptr;

            auto item_of = [&](const QString& key) { return w.st._draft_items.find(key); };
            auto shown_category = [&](const Record& item) {
                return manager::shown_category(item, w.category_data().scope().bucket()).id;
            };
            auto aspects_of = [&](const QString& category) {
                return w.category_data().aspects(w.st._site_code, category).value_or(Record::array());
            };
            // The fields an assistant writes: each then stays on the row.
            auto accept = [&](const QString& key, const Record& wrote) {
                Accepted& a = model[key.toStdString()];
                if (wrote.contains("clean_title")) a.title = wrote["clean_title"];
                if (wrote.contains("price")) a.price = wrote["price"];
                if (wrote.contains("qty")) a.qty = wrote["qty"];
                if (wrote.contains("condition_id")) a.condition_id = wrote["condition_id"];
                if (wrote.contains("C:Merk")) a.specifics["C:Merk"] = to_std_text(wrote["C:Merk"]);
            };
            // What the seller had accepted before each step still in the
            // window's history, by the step's number: undo gives it back,
            // redo the state after.
            struct Held {
                std::map<std::string, Accepted> model;
                std::map<std::string, std::string> parent;
                QString what;  // the step's name
            };
            std::vector<std::pair<std::uint64_t, Held>> held_undo, held_redo;
            auto top_of = [](const std::vector<manager::UndoBatch>& stack) -> std::uint64_t {
                return stack.empty() ? 0 : stack.back().step;
            };
            // The step, then whatever it set going in the window settled.
            auto step = [&](const QString& name, const std::function<void()>& act) {
                steps << name;
                BoxAnswerer boxes;
                const Held before{model, parent_accepted, name};
                const std::uint64_t top_before = top_of(w.st.steps.undo());
                act();
                w.follower().follow_now();
                network_pool()->waitForDone();
                QThreadPool::globalInstance()->waitForDone();
                test::settle(100);
                // The model follows the history: steps it dropped, and the one this pushed.
                std::erase_if(held_undo, [&](const auto& h) {
                    return std::none_of(w.st.steps.undo().begin(), w.st.steps.undo().end(),
                                        [&](const manager::UndoBatch& b) { return b.step == h.first; });
                });
                if (w.st.steps.redo().empty()) held_redo.clear();
                const std::uint64_t top = top_of(w.st.steps.undo());
                if (top != top_before && top != 0 &&
                    (held_undo.empty() || held_undo.back().first != top))
                    held_undo.emplace_back(top, before);
            };
            // Ctrl+Z or Ctrl+Y on the bucket table: the accepted values of
            // the step before (or after) are what the rows hold again.
            auto move = [&](bool back) {
                auto& from = back ? held_undo : held_redo;
                auto& to = back ? held_redo : held_undo;
                const std::uint64_t id = top_of(back ? w.st.steps.undo() : w.st.steps.redo());
                steps << (back ? "Ctrl+Z" : "Ctrl+Y");
                {
                    BoxAnswerer boxes;
                    QTest::keyClick(w.bucket().tree_draft, back ? Qt::Key_Z : Qt::Key_Y, Qt::ControlModifier);
                    w.follower().follow_now();
                    network_pool()->waitForDone();
                    QThreadPool::globalInstance()->waitForDone();
                    test::settle(100);
                }
                if (id == 0) return;
                EXPECT_EQ(top_of(back ? w.st.steps.redo() : w.st.steps.undo()), id) << "one step moved";
                if (from.empty() || from.back().first != id) {
                    // A step the model did not see pushed: what it holds is not the seller's.
                    from.clear();
                    to.clear();
                    return;
                }
                const QString what = from.back().second.what;
                if (back && (what.startsWith("the Item Assistant") || what.startsWith("Bulk Review")))
                    ways.insert("undo of an assistant's Apply");
                to.emplace_back(id, Held{model, parent_accepted, what});
                model = from.back().second.model;
                parent_accepted = from.back().second.parent;
                from.pop_back();
            };

            auto check = [&] {
                SCOPED_TRACE(steps.join(" / ").toStdString());
                // The profile applied again, as a redraw, a late answer or
                // another profile choice applies it.
                w.profiles()._apply_profile_to_draft_items(test::saved_elsewhere(w.cells().door()));
                w.bucket()._refresh_draft_tree();
                test::settle();
                for (const auto& [key, a] : model) {
                    const manager::ItemView item = item_of(QString::fromStdString(key));
                    if (!item) continue;
                    SCOPED_TRACE(key);
                    if (a.title) EXPECT_EQ(item->value("clean_title", Record()), *a.title) << "an accepted title";
                    if (a.price) EXPECT_EQ(to_number(item->value("price", Record())), to_number(*a.price));
                    if (a.qty) EXPECT_EQ(to_number(item->value("qty", Record())), to_number(*a.qty));
                    if (a.condition_id) EXPECT_EQ(item->value("condition_id", Record()), *a.condition_id);
                    for (const auto& [k, v] : a.specifics)
                        EXPECT_EQ(specific_of(object_at(*item, "specifics"), k), v) << "an accepted " << k;
                }
                for (const auto& [k, v] : parent_accepted)
                    EXPECT_EQ(specific_of(w.st._parent_specifics, k), v) << "the listing's " << k;

                // What the rows show at the press.
                std::vector<Record> shown;
                for (const manager::ItemView& item : w.st._draft_items)
                    if (!logic::_norm_ws(text_at(*item, "clean_title")).isEmpty()) shown.push_back(*item);
                const QString header = w.st.draft_category_id.get().trimmed();
                QStringList categories_shown;
                for (const Record& item : shown) categories_shown << shown_category(item);
                const Record rows = publish(w);
                if (variation) {
                    ASSERT_EQ(rows.size(), 1u);
                    EXPECT_EQ(text_at(rows[0], "category_id"), header);
                    for (const auto& [k, v] : parent_accepted) EXPECT_EQ(specific_of(rows[0]["aspects"], k), v);
                    return;
                }
                ASSERT_EQ(rows.size(), shown.size());
                for (size_t i = 0; i < shown.size(); ++i) {
                    const Record& item = shown[i];
                    const Record& row = rows[i];
                    SCOPED_TRACE(manager::draft_key(item).toStdString());
                    EXPECT_EQ(text_at(row, "category_id"), categories_shown[int(i)]) << "the category the row shows";
                    EXPECT_EQ(text_at(row, "title"), logic::_norm_ws(text_at(item, "clean_title")));
                    EXPECT_EQ(to_number(row.value("price", Record())), to_number(item.value("price", Record())));
                    EXPECT_EQ(to_number(row.value("quantity", Record())), to_number(item.value("qty", Record(1))));
                    if (const QString id = trimmed_text_at(item, "condition_id"); !id.isEmpty())
                        EXPECT_EQ(text_at(row, "condition_id"), id);
                    const auto specifics = by_aspect(object_at(item, "specifics"));
                    const Record posted = row.value("aspects", Record::object());
                    for (const auto& [name, value] : by_aspect(posted)) {
                        const auto on_row = specifics.find(name);
                        EXPECT_EQ(on_row == specifics.end() ? std::string() : on_row->second, value)
                            << "posted " << name << " the row does not show";
                    }
                    for (const auto& [k, v] : model[manager::draft_key(item).toStdString()].specifics)
                        EXPECT_EQ(specific_of(posted, k), v) << "an accepted " << k;
                }
            };

            // A listing is revised once, and a CSV export (which replaces the
            // local photos' rows) read once in the second half; neither is a
            // way of Multi-variations.
            // The seller's own values and the profile's changes come most
            // often; a draft load, which makes every value the seller's, less.
            // Ctrl+Z and Ctrl+Y come between them, as a seller takes back an Apply.
            const int weights[] = {3, 3, 3, 1, 1, 2, 2, 1, 1, 1, 1, 3, 1};
            auto next_way = [&](int s) {
                for (;;) {
                    int r = pick(23), way = 0;
                    while (r >= weights[way]) r -= weights[way++];
                    if (way == 7 && (variation || revised)) continue;
                    if (way == 8 && (variation || csv_read || s < kSteps / 2)) continue;
                    return way;
                }
            };
            const char* const way_names[] = {"typed",    "Item Assistant", "Bulk Review", "category chosen",
                                             "draft",    "profile edited", "profile edited", "revise",
                                             "CSV",      "publish", "draft from another mode", "undo", "redo"};
            for (int s = 0; s < kSteps && !HasFailure(); ++s) {
                const QStringList keys = manager::snapshot_keys(w.st._draft_items);
                if (keys.isEmpty()) break;
                const QString key = keys[pick(int(keys.size()))];
                const manager::ItemView item = item_of(key);
                const std::string k = key.toStdString();
                ++n;
                const int way = next_way(s);
                ways.insert(way_names[way]);
                switch (way) {
                case 0: {  // typed in a cell
                    std::vector<char> offered{'t', 'p', 'q'};
                    if (!single) offered.push_back('m');
                    const char what = offered[size_t(pick(int(offered.size())))];
                    const char* merk = n % 2 ? "Nike" : "Adidas";
                    if (what == 't') {
                        const QString title = QStringLiteral("Getypt %1").arg(n);
                        step("typed title on " + key, [&] { w.cells().edits().commit(key, "title", title, {}); });
                        model[k].title = title.toStdString();
                    } else if (what == 'p') {
                        step("typed price on " + key, [&] { w.cells().edits().commit(key, "price", QString("%1,50").arg(10 + n), {}); });
                        model[k].price = 10 + n + 0.5;
                    } else if (what == 'q') {
                        step("typed quantity on " + key, [&] { w.cells().edits().commit(key, "qty", QString::number(n), {}); });
                        model[k].qty = n;
                    } else if (variation) {
                        step(QString("typed the listing's Merk %1").arg(merk),
                             [&] { w.cells().edits().commit(w.st._draft_main_key, "C:Merk", merk, {}); });
                        parent_accepted["C:Merk"] = merk;
                    } else {
                        step(QString("typed Merk %1 on %2").arg(merk, key), [&] { w.cells().edits().commit(key, "C:Merk", merk, {}); });
                        model[k].specifics["C:Merk"] = merk;
                    }
                    break;
                }
                case 1: {  // accepted in the Item Assistant
                    ai::ApplyInput in;
                    in.aspects = aspects_of(shown_category(*item));
                    in.condition_options = w.category_data()._get_active_condition_options(item);
                    Record wrote = Record::object();
                    if (pick(2)) {
                        in.rows.push_back({"Title", "title", true, QStringLiteral("Assistent %1").arg(n)});
                        wrote["clean_title"] = in.rows.back().value.toStdString();
                    }
                    if (pick(2)) {
                        in.rows.push_back({"Condition", "condition", true, pick(2) ? "New" : "Used"});
                        if (in.condition_options) wrote["condition_id"] = in.rows.back().value == u"New" ? "1000" : "3000";
                    }
                    if (pick(2)) {
                        in.rows.push_back({"Price", "price", true, QString("%1,25").arg(20 + n)});
                        wrote["price"] = 20 + n + 0.25;
                    }
                    if (pick(2)) {
                        in.rows.push_back({"Quantity", "quantity", true, QString::number(n + 1)});
                        wrote["qty"] = n + 1;
                    }
                    if (pick(2)) {
                        in.rows.push_back({"Merk", "specific", true, "Zara"});
                        if (!in.aspects.empty()) wrote["C:Merk"] = "Zara";
                    }
                    step("the Item Assistant applied " + QString::fromStdString(wrote.dump()) + " on " + key, [&] {
                        ASSERT_TRUE(ai::apply_item_assistant(*item, in).error.isEmpty());
                        // As its Apply & close writes: one step of the bucket's history.
                        manager::BucketDoor& door = w.cells().door();
                        door.take(door.opening(manager::PressedRows::of({{key, item}})),
                                  ai::AssistantWrites::item_assistant({}, std::nullopt, in));
                        w.bucket()._refresh_draft_tree();
                    });
                    accept(key, wrote);
                    break;
                }
                case 2: {  // accepted in Bulk Review
                    ai::ReviewApplyRow row;
                    row.key = key;
                    row.cat_cid = shown_category(*item);
                    row.row_takes_category = manager::row_has_own_category(*item, w.category_data().scope().bucket());
                    row.title_value = QStringLiteral("Beoordeeld %1").arg(n);
                    row.title_checked = pick(2);
                    const std::optional<Record> aspects = w.category_data().aspects(w.st._site_code, row.cat_cid);
                    const std::optional<Record> options = w.category_data()._get_active_condition_options(item);
                    Record wrote = Record::object();
                    if (row.title_checked) wrote["clean_title"] = row.title_value.toStdString();
                    auto field = [&](const char* name, const char* type, const QString& value) {
                        const std::string fk = ai::_bulk_prep_key(type, name).toStdString();
                        row.prep_rows.push_back({{"key", fk}, {"field", name}, {"ftype", type}});
                        row.prep_values[fk] = value.toStdString();
                        row.prep_checked[fk] = true;
                    };
                    // The review fields are written only with the category's aspects known.
                    const bool fields = aspects.has_value();
                    if (pick(2)) {
                        field("Price", "price", QString("%1,75").arg(30 + n));
                        if (fields) wrote["price"] = 30 + n + 0.75;
                    }
                    if (pick(2)) {
                        field("Condition", "condition", "Used");
                        if (fields && options) wrote["condition_id"] = "3000";
                    }
                    if (pick(2)) {
                        field("Merk", "specific", "Adidas");
                        if (fields) wrote["C:Merk"] = "Adidas";
                    }
                    step("Bulk Review applied " + QString::fromStdString(wrote.dump()) + " on " + key, [&] {
                        manager::BucketDoor& door = w.cells().door();
                        door.take(door.opening(manager::PressedRows::of({{key, item}})),
                                  ai::AssistantWrites::reviewed_row(row, aspects, options, "seo"));
                        w.bucket()._refresh_draft_tree();
                    });
                    accept(key, wrote);
                    break;
                }
                case 3: {  // a category chosen in the Item Assistant
                    const auto& c = categories[pick(2)];
                    step(QString("the Item Assistant chose %1 for %2").arg(c[0], key), [&] {
                        w.ai()._open_desc_popup(item);
                        QPointer<ItemAssistant> popup = qobject_cast<ItemAssistant*>(w.ai().item_assistant());
                        ASSERT_TRUE(popup);
                        popup->_apply_category_choice(c[0], c[1]);
                        popup->close();
                    });
                    break;
                }
                case 4: {  // a draft saved and loaded back
                    const QString path = drafts.filePath(QStringLiteral("d%1.json").arg(s));
                    step("a draft saved and loaded back", [&] {
                        ASSERT_TRUE(w.imports().save_draft_to(path));
                        w.imports().load_draft_from(path);
                    });
                    break;
                }
                case 5:
                case 6: {  // the profile edited here or in another running copy
                    const bool here = pick(2) == 0;
                    Record changed;
                    QString what;
                    switch (pick(4)) {
                    case 0: changed = {{"title_text", "T" + std::to_string(n)}}; what = "title text"; break;
                    case 1: changed = {{"condition_code", n % 2 ? "1000" : "3000"}}; what = "condition"; break;
                    case 2: changed = {{"map_aspect_values", {{"Merk", n % 2 ? "Zara" : "Adidas"}}}}; what = "specifics"; break;
                    default: {
                        const auto& c = categories[pick(2)];
                        changed = {{"category_ids", {{"NL", {{"id", c[0]}, {"name", c[1]}, {"path", c[1]}}}}}};
                        what = "category";
                    }
                    }
                    ways.insert(here ? "profile edited here" : "profile edited in another copy");
                    step(QString("the profile's %1 saved %2").arg(what, here ? "here" : "in another copy"), [&] {
                        if (here) {
                            if (!pw) pw = dynamic_cast<CategoryMapperWindow*>(open_category_mapping_window(&opened->opener));
                            ASSERT_TRUE(pw);
                            ASSERT_TRUE(pw->_update_profile_in_cfg("jassen", changed, Record::object()));
                        } else {
                            for (auto it = changed.begin(); it != changed.end(); ++it)
                                ASSERT_TRUE(test::other_copy_sets(("/profiles/0/" + it.key()).c_str(), it.value()));
                        }
                    });
                    break;
                }
                case 7: {  // a listing taken in for revision
                    revised = true;
                    step("a listing taken in for revision", [&] {
                        test::select_online_row(w, {{"item_id", "110000000004"}, {"site", "NL"}});
                        w.imports()._revise_selected_listing();
                        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.imports().fetching_listing(); }, kWait));
                    });
                    break;
                }
                case 8: {  // a CSV export read: every row is the export's
                    csv_read = true;
                    const QString path = drafts.filePath("export.csv");
                    QFile f(path);
                    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                    f.write("Title,SKU,Quantity,Price,Category ID,Category Name,Condition ID,Condition Name,C:Merk\n"
                            "Wollen jas,J1,2,19.50,100101,Jassen,3000,Used,Zara\n"
                            "Gebreide trui,T1,1,12.50,100102,Truien,1000,New,Nike\n");
                    f.close();
                    step("a CSV export read", [&] { w.imports().load_draft_from(path); });
                    model.clear();
                    break;
                }
                case 10: {  // a draft written in another mode: its items hold categories of their own
                    Record items = manager::draft_items_as_records(w.st._draft_items);
                    Record top{{"site", "NL"}};
                    for (size_t i = 0; i < items.size(); ++i) {
                        if (single) {
                            for (const char* f : {"category_id", "category_display", "category_site", "profile_id"})
                                items[i].erase(f);
                            continue;
                        }
                        const auto& c = categories[i % 2];
                        items[i]["category_id"] = c[0];
                        items[i]["category_display"] = std::string(c[0]) + " - " + c[1];
                        items[i]["category_site"] = "NL";
                    }
                    if (single) top["category_id"] = "100102";
                    if (variation) top["category_id"] = w.st.draft_category_id.get().trimmed().toStdString();
                    top["attr1"] = w.st.var_attr1_name.get().toStdString();
                    top["title"] = w.st.draft_title.get().toStdString();
                    top["main_key"] = w.st._draft_main_key.toStdString();
                    top["items"] = items;
                    top["parent_specifics"] = w.st._parent_specifics;
                    const QString path = drafts.filePath(QStringLiteral("other%1.json").arg(s));
                    QFile f(path);
                    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                    f.write(QByteArray::fromStdString(top.dump(2)));
                    f.close();
                    step("a draft written in another mode loaded", [&] { w.imports().load_draft_from(path); });
                    break;
                }
                case 11:
                case 12:
                    move(way == 11);
                    break;
                default:
                    steps << "nothing but a publish";
                }
                if (HasFatalFailure()) break;
                check();
            }
            delete pw;
        }
    }
    // The sequences went every way.
    for (const char* way : {"typed", "Item Assistant", "Bulk Review", "category chosen", "draft",
                            "draft from another mode", "profile edited here", "profile edited in another copy",
                            "revise", "CSV", "undo", "redo", "undo of an assistant's Apply"})
        EXPECT_TRUE(ways.count(way)) << way;
}
