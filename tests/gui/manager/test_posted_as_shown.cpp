// What a row shows is what the stand-in receives for it, and what the seller
// accepted stays, in the windows as a seller uses them: the category of a
// Collections row after Bulk Review and the Item Assistant or after a draft
// from another mode, a title Bulk Review applied in Single items, the values
// of a draft written without the cell editor's marks, and the listing's
// specifics saved into the profile in Multi-variations.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

#include "ai/bulk_review_rules.h"
#include "gui/ai/item_assistant.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/imports_part.h"
#include "manager/cell_edits.h"
#include "manager/profile_store.h"
#include "posted_as_shown.h"
#include "support/bucket_write.h"
#include "support/other_copy.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::PostedAsShown;

// Collections: whatever category an item holds besides, its row shows the
// window's category row, and that is the category posted.
TEST_F(PostedAsShown, CollectionsPostsTheCategoryItsRowsShow) {
    struct Case {
        const char* name;
        std::function<void(ManageListingsWindow&)> take;
        const char* shown;
    };
    const Case cases[] = {
        {"Bulk Review gave each item the category, then the Item Assistant chose another",
         [this](ManageListingsWindow& w) {
             bulk_review_apply(w);
             w.ai()._open_desc_popup(w.st._draft_items.find("b"));
             QPointer<ItemAssistant> popup = qobject_cast<ItemAssistant*>(w.ai().item_assistant());
             ASSERT_TRUE(popup);
             popup->_apply_category_choice("100102", "Heren > Truien en vesten");
             // The choice is written with Apply & close.
             popup->_apply();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, test::kWait));
             test::settle();
         },
         "100102"},
        {"a draft whose header names another category than its item",
         [this](ManageListingsWindow& w) {
             BoxAnswerer boxes;
             w.imports().load_draft_from(draft_file(
                 "header.json",
                 {{"site", "NL"},
                  {"category_id", "100203"},
                  {"category_display", "100203 - Dames > Truien en vesten"},
                  {"items",
                   {{{"key", "b"}, {"source", "local"}, {"clean_title", "Blauwe trui"}, {"price", 15},
                     {"images", {photos.filePath("b.jpg").toStdString()}}, {"category_id", "100102"},
                     {"category_display", "100102 - Heren > Truien en vesten"}}}}}));
         },
         "100203"},
        {"a draft saved in Single items loaded into Collections",
         [this](ManageListingsWindow& w) {
             BoxAnswerer boxes;
             w.imports().load_draft_from(draft_file(
                 "single.json",
                 {{"site", "NL"},
                  {"items",
                   {{{"key", "b"}, {"source", "local"}, {"clean_title", "Blauwe trui"}, {"price", 15},
                     {"images", {photos.filePath("b.jpg").toStdString()}}, {"profile_id", "truien"},
                     {"category_id", "100102"}, {"category_site", "NL"},
                     {"category_display", "100102 - Heren > Truien en vesten"}}}}}));
         },
         "100101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = open_on("listings");
        ManageListingsWindow& w = *opened->w;
        add_photo(w, "b", 1);
        c.take(w);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.st.draft_category_id.get() == c.shown; }, test::kWait))
            << "shown: " << w.st.draft_category_id.get().toStdString();
        const Record rows = publish(w);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["category_id"], c.shown) << "posted";
    }
}

// Single items, a profile without fixed values: the title Bulk Review
// applied is the seller's, and the redraw Apply makes itself (which applies
// the row's profile again) keeps it, as it keeps a typed one.
TEST_F(PostedAsShown, ATitleBulkReviewAppliedIsKeptAndPosted) {
    const auto opened = open_on("single");
    ManageListingsWindow& w = *opened->w;
    add_photo(w, "b", 1);
    ASSERT_EQ(field(w, "b", "clean_title"), "b");
    bulk_review_apply(w, [](BulkReviewAssistant& p) {
        // Only the title: no specific goes in, so the row still has none.
        for (auto it = p.rows[0].prep_checked.begin(); it != p.rows[0].prep_checked.end(); ++it) it.value() = false;
        p.rows[0].review_title_value = "Blauwe winterjas";
        p.rows[0].review_title_checked = true;
    });
    w.bucket()._refresh_draft_tree();
    test::settle();
    EXPECT_EQ(field(w, "b", "clean_title"), "Blauwe winterjas");
    const Record rows = publish(w);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["title"], "Blauwe winterjas");
    EXPECT_EQ(field(w, "b", "clean_title"), "Blauwe winterjas");
}

// A Single items draft row written without the cell editor's locks keeps
// its saved title and condition: no profile application overwrites them,
// they are posted, and the just-loaded draft is no unsaved work.
TEST_F(PostedAsShown, ALoadedDraftKeepsItsValues) {
    const auto opened = open_on("single");
    ManageListingsWindow& w = *opened->w;
    photo("b.jpg", 3);
    BoxAnswerer boxes;
    w.imports().load_draft_from(draft_file(
        "older.json", {{"site", "NL"},
                       {"items",
                        {{{"key", "b"}, {"source", "local"}, {"clean_title", "Nieuwe jas"}, {"condition_id", "1000"},
                          {"condition_label", "New"}, {"price", 15}, {"images", {photos.filePath("b.jpg").toStdString()}},
                          {"profile_id", "jassen"}, {"category_id", "100101"}, {"category_site", "NL"}}}}}));
    // Whatever waits for the category's condition options has had them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.category_data().condition_options("NL", "100101").has_value(); }, test::kWait));
    w.bucket()._refresh_draft_tree();
    test::settle(200);
    EXPECT_EQ(field(w, "b", "clean_title"), "Nieuwe jas");
    EXPECT_EQ(field(w, "b", "condition_id"), "1000");
    EXPECT_FALSE(w.imports().bucket_unsaved()) << "the draft as loaded: closing asks nothing";
    const Record rows = publish(w);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["title"], "Nieuwe jas");
    EXPECT_EQ(rows[0]["condition_id"], "1000");
}

// Multi-variations: "Save item specifics?" Yes writes the seller's change of
// the listing's specifics over the profile as it is stored, so a value
// another running copy added and the profile's values that are no aspects of
// the listing's category stay.
TEST_F(PostedAsShown, SavingTheListingsSpecificsKeepsWhatTheProfileHoldsBesides) {
    Record cfg = settings.read_config();
    cfg["profiles"][0]["map_aspect_values"] = {{"Merk", "Zara"}, {"Framemaat", "54"}};
    settings.write_config(cfg);
    const auto opened = open_on("varistack");
    ManageListingsWindow& w = *opened->w;
    add_photo(w, "b", 1);
    // The listing's specifics, once the category's aspects are known: the
    // frame size is no aspect of a jacket.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.st._parent_specifics == Record{{"C:Merk", "Zara"}}; }, test::kWait))
        << w.st._parent_specifics.dump();
    w.cells().edits().commit(w.st._draft_main_key, "C:Merk", "Nike", {});
    ASSERT_TRUE(w.st._parent_specifics_dirty);
    ASSERT_TRUE(test::other_copy_sets("/profiles/0/map_aspect_values/Kleur", "Rood"));
    test::settle(100);

    BoxAnswerer boxes({{"Save item specifics?", QMessageBox::Yes}});
    QComboBox* box = w.findChild<QComboBox*>("qvProfileCombo");
    ASSERT_NE(box, nullptr);
    {
        const QSignalBlocker block(box);
        box->setCurrentIndex(box->findText("Truien"));
    }
    w.profiles()._on_profile_combo_change();
    test::settle();
    ASSERT_FALSE(boxes.seen.empty());
    EXPECT_EQ(boxes.seen[0].title, "Save item specifics?");
    const Record stored = manager::_get_profile_by_id(settings.read_config(), "jassen");
    EXPECT_EQ(stored["map_aspect_values"], (Record{{"Merk", "Nike"}, {"Framemaat", "54"}, {"Kleur", "Rood"}}));
}


namespace {

// A specific of a posted row, by its aspect name with or without "C:".
std::string posted_specific(const Record& row, const std::string& name) {
    const Record aspects = row.value("aspects", Record::object());
    for (auto it = aspects.begin(); it != aspects.end(); ++it) {
        QString key = QString::fromStdString(it.key());
        if (key.startsWith("C:", Qt::CaseInsensitive)) key = key.mid(2);
        if (key.compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) return to_std_text(it.value());
    }
    return {};
}

// The seller double-clicks the cell (scrolled into view), types `text` and
// presses Return, with the keyboard only, wherever the focus then is. False
// (and a failure) when no editor took the keys.
bool type_into_cell(ManageListingsWindow& w, const QString& key, const QString& column_ref, const QString& text) {
    const BucketModel* model = w.bucket().model();
    QString column;
    for (const auto& c : model->columns())
        if (c.id == column_ref || (!c.spec_key.isEmpty() && c.spec_key == column_ref)) column = c.id;
    if (column.isEmpty()) {
        ADD_FAILURE() << "no column for " << column_ref.toStdString();
        return false;
    }
    w.bucket().select_row(key);
    test::settle();
    w.bucket().tree_draft->scrollTo(model->index(model->row_of(key), model->column_of(column)));
    test::settle();
    const QRect cell = w.bucket().cell_rect(key, column);
    QTest::mouseDClick(w.bucket().tree_draft->viewport(), Qt::LeftButton, {}, cell.center());
    const auto open_here = [&] { return w.st._cell_editor && w.st._cell_editor_info && w.st._cell_editor_info->second == column; };
    if (!QTest::qWaitFor(open_here, test::kWait)) {
        ADD_FAILURE() << "no editor opened on the cell";
        return false;
    }
    if (qobject_cast<QComboBox*>(w.st._cell_editor.data())) {
        // Its list opens by itself, and the editor stays open with it.
        const bool listed = QTest::qWaitFor([&] {
            auto* combo = qobject_cast<QComboBox*>(w.st._cell_editor.data());
            return combo && combo->view()->isVisible();
        }, test::kWait);
        if (!listed || !open_here()) {
            ADD_FAILURE() << "the editor closed as its list opened";
            return false;
        }
    }
    QTest::keyClicks(QApplication::focusWidget(), text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    test::settle();
    EXPECT_FALSE(w.st._cell_editor) << "Return commits";
    return true;
}

}  // namespace

// A value the profile put in a cell is the seller's to type over, in every
// mode and every cell the profile fills: the typed value stays through the
// next application of the profile and is what the stand-in receives.
TEST_F(PostedAsShown, ATypedValueGoesOverTheProfilesAndIsPosted) {
    struct Case {
        const char* mode;
        const char* column;  // a column id, or "C:<aspect>"
        const char* typed;
        const char* posted_key;  // "title", "condition_id" or an aspect name
        const char* posted;
    };
    const Case cases[] = {
        {"varistack", "C:Merk", "Nike", "Merk", "Nike"},
        {"listings", "C:Merk", "Nike", "Merk", "Nike"},
        {"single", "condition", "New", "condition_id", "1000"},
        {"listings", "condition", "New", "condition_id", "1000"},
        {"single", "title", "Mijn eigen jas", "title", "Mijn eigen jas"},
        {"listings", "title", "Mijn eigen jas", "title", "Mijn eigen jas"},
    };
    Record cfg = settings.read_config();
    cfg["profiles"][0]["map_aspect_values"] = {{"Merk", "Zara"}};
    cfg["profiles"][0]["title_text"] = "Vintage";
    settings.write_config(cfg);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.column << " '" << c.typed << "'");
        const auto opened = open_on(c.mode);
        ManageListingsWindow& w = *opened->w;
        w.resize(1300, 800);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        add_photo(w, "b", 1);
        const bool variation = std::string(c.mode) == "varistack";
        if (variation) {
            w.st._show_ml_specs.set(true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.st._parent_specifics.value("C:Merk", "") == "Zara"; }, test::kWait))
                << w.st._parent_specifics.dump();
        } else if (std::string(c.column) == "C:Merk") {
            ASSERT_TRUE(QTest::qWaitFor([&] { return field(w, "b", "specifics").value("C:Merk", "") == "Zara"; }, test::kWait));
        }
        if (!variation)
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !trimmed_text_at(*w.st._draft_items.find("b"), "condition_id").isEmpty(); }, test::kWait));
        w.bucket()._rebuild_draft_tree();
        test::settle();
        if (!type_into_cell(w, "b", c.column, QString::fromUtf8(c.typed))) continue;

        // The profile applied again, as a redraw, a late answer or another choice applies it.
        w.profiles()._apply_profile_to_draft_items(test::saved_elsewhere(w.cells().door()));
        w.bucket()._refresh_draft_tree();
        test::settle();
        const Record rows = publish(w);
        ASSERT_EQ(rows.size(), 1u);
        const std::string key = c.posted_key;
        if (key == "title" || key == "condition_id") EXPECT_EQ(to_std_text(rows[0].value(key, Record())), c.posted);
        else EXPECT_EQ(posted_specific(rows[0], key), c.posted);
    }
}

namespace {

// What an assistant's Apply changes and undo must give back, as the row holds it.
struct RowState {
    Record title, price, qty, condition_id, specifics, description;
    bool operator==(const RowState&) const = default;
};
RowState row_state(const Record& item) {
    return {item.value("clean_title", Record()), item.value("price", Record()), item.value("qty", Record()),
            item.value("condition_id", Record()), item.value("specifics", Record()),
            item.value("description_override", Record())};
}
std::ostream& operator<<(std::ostream& os, const RowState& s) {
    return os << "title " << s.title.dump() << ", price " << s.price.dump() << ", qty " << s.qty.dump() << ", condition "
              << s.condition_id.dump() << ", specifics " << s.specifics.dump() << ", description "
              << s.description.dump();
}

// The price the stand-in received for the row: the row's own, or in a
// variation listing its one variation's.
double posted_price(const Record& row) {
    if (const Record* v = find(row, "variations"); v && v->is_array() && !v->empty())
        return to_number((*v)[0].value("price", Record())).value_or(-1);
    return to_number(row.value("price", Record())).value_or(-1);
}

}  // namespace

// Price typed 20 over the 15 the photo had; an assistant applies title
// "Assistent jas" and price 30. Ctrl+Z gives back exactly the row before the
// Apply (the typed 20, the title it had), and that is what is posted;
// Ctrl+Y gives the applied row again. Both assistants, in every mode.
TEST_F(PostedAsShown, CtrlZAfterAnAssistantsApplyGivesBackTheRowBeforeIt) {
    for (const char* mode : {"single", "listings", "varistack"}) {
        for (const bool bulk : {false, true}) {
            SCOPED_TRACE(testing::Message() << mode << (bulk ? ", Bulk Review" : ", Item Assistant"));
            const auto opened = open_on(mode);
            ManageListingsWindow& w = *opened->w;
            add_photo(w, "b", 1);
            const manager::ItemView item = w.st._draft_items.find("b");
            ASSERT_TRUE(item);
            if (std::string(mode) == "varistack") (*test::writable(item))["category_id"] = "100101";  // the review's category
            ASSERT_TRUE(w.cells().edits().commit("b", "price", "20", {}));
            w.bucket()._refresh_draft_tree();
            test::settle();
            const RowState before = row_state(*item);
            ASSERT_EQ(to_number(before.price), 20.0);

            if (bulk) {
                bulk_review_apply(w, [](BulkReviewAssistant& p) {
                    ai::BulkRow& row = p.rows[0];
                    for (auto it = row.prep_checked.begin(); it != row.prep_checked.end(); ++it) it.value() = false;
                    row.prep_values["price::Price"] = "30";
                    row.prep_checked["price::Price"] = true;
                    row.review_title_value = "Assistent jas";
                    row.review_title_checked = true;
                    row.review_desc_checked = false;
                });
            } else {
                (*test::writable(item))["ai_result"] = {{"title_suggestion", "Assistent jas"}, {"title_confidence", 0.95}};
                w.ai()._open_desc_popup(item);
                QPointer<ItemAssistant> popup = qobject_cast<ItemAssistant*>(w.ai().item_assistant());
                ASSERT_TRUE(popup);
                for (const auto& r : popup->spec_rows()) {
                    r.check->setChecked(r.kind == "title" || r.kind == "price");
                    if (r.kind == "price") qobject_cast<QLineEdit*>(r.editor)->setText("30");
                    if (r.kind == "title") qobject_cast<QLineEdit*>(r.editor)->setText("Assistent jas");
                }
                popup->_apply();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, test::kWait));
                test::settle();
            }
            ASSERT_FALSE(HasFatalFailure());
            const RowState applied = row_state(*item);
            ASSERT_EQ(applied.title, "Assistent jas");
            ASSERT_EQ(to_number(applied.price), 30.0);

            // The seller's keys on the bucket table.
            QTest::keyClick(w.bucket().tree_draft, Qt::Key_Z, Qt::ControlModifier);
            test::settle();
            EXPECT_EQ(row_state(*item), before) << "Ctrl+Z gives back the row before the Apply";
            const Record rows = publish(w);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(posted_price(rows[0]), 20.0) << "the typed price is posted";
            if (std::string(mode) != "varistack") EXPECT_EQ(rows[0]["title"], before.title);

            QTest::keyClick(w.bucket().tree_draft, Qt::Key_Y, Qt::ControlModifier);
            test::settle();
            EXPECT_EQ(row_state(*item), applied) << "Ctrl+Y gives the applied row";
            QTest::keyClick(w.bucket().tree_draft, Qt::Key_Z, Qt::ControlModifier);
            QTest::keyClick(w.bucket().tree_draft, Qt::Key_Z, Qt::ControlModifier);
            test::settle();
            EXPECT_EQ(to_number(item->value("price", Record())), 15.0) << "and the price before the typed one";
        }
    }
}
