// The Item Assistant against the stand-in server: the requests it sends and
// how it takes their answers, the category block, the dropdowns, Apply, and
// voice notes through the fake and failing microphones.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTextEdit>

#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <atomic>

#include "ai/answers.h"
#include "ai/fact_rules.h"
#include "base/async.h"
#include "gui/ai/item_assistant.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/manage_listings_window.h"
#include "manager/aspect_schema.h"
#include "manager/draft_items.h"
#include "support/big_ai_answer.h"
#include "support/bucket_write.h"
#include "support/fixtures.h"
#include "support/other_copy.h"
#include "support/gui_helpers.h"
#include "voice/audio_capture.h"

using namespace qv;
using namespace qv::gui;
using qv::test::BoxAnswerer;
using qv::test::settle;

namespace {

// Under the sanitizers with every core busy, reading the local category tree
// alone can take more than 20 s.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kAssistantWait = 60000;
#else
// Milliseconds, used as the upper bound of the waits below. QTest::qWaitFor returns as soon as its
// condition holds, so a large value costs time only when a case is about to fail.
constexpr int kAssistantWait = 20000;
#endif

// Shared ground for the cases: open_manager builds a manager window with one selected item,
// open_assistant opens the assistant on it, and the case then acts on popup and compares the item
// with what the window shows. The order is fixed, because open_assistant works through w. Settings
// a case needs from the start, such as set_ai, are made before both.
class ItemAssistantTest : public test::ServerTest {
protected:
    void SetUp() override {
        test::ServerTest::SetUp();
        server().sign_in("seller_one");
    }
    void TearDown() override {
        // A case that applied or closed has already emptied popup, hence the check. The manager
        // needs none: deleting the null pointer of an emptied QPointer does nothing.
        if (popup) popup->close();
        delete w.data();
        // Searches and fetches still under way finish before the server and settings go.
        network_pool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        settle();
    }

    // A Single items manager with one bucket item, selected.
    // The row's item, writable for a case's own setup.
    manager::DraftItem open_manager(Record extra = Record::object(), const QString& mode = "single") {
        // Adds the row the way the bucket does, then looks the item up again by its key. The
        // handle returned refers to the bucket's own item and not to a snapshot, so a case can
        // read from it later what Apply wrote, or change it behind the open window.
        opener.show();
        w = new ManageListingsWindow(&opener, mode, {}, true);
        w->st._profile_apply_warned = true;
        w->show();
        settle();
        Record row{{"source", "local"}, {"key", "k1"}, {"clean_title", "Heren jas wol blauw"}, {"qty", 1},
                   {"images", Record::array()}, {"images_url", Record::array()}};
        w->bucket()._add_rows_to_draft({row});
        const manager::DraftItem item = test::writable(w->st._draft_items.find("k1"));
        EXPECT_TRUE(item);
        // A function that returns a value cannot use ASSERT_TRUE, which returns without one. The
        // failure is therefore recorded with EXPECT_TRUE and the empty handle goes back before
        // anything dereferences it.
        if (!item) return item;
        (*item)["clean_title"] = "Heren jas wol blauw";
        // Laid over the item after it was added, so a key given in extra wins over the default: a
        // case passing its own clean_title replaces "Heren jas wol blauw", and one passing price
        // adds a field the row lacks.
        for (auto it = extra.begin(); it != extra.end(); ++it) (*item)[it.key()] = it.value();
        // Selected last, when the item has its final values, because the assistant is opened for
        // the selected item.
        w->bucket().select_row("k1");
        return item;
    }

    // With quick the assistant opens through the quick start, which begins recording by itself;
    // otherwise it opens for the selected item and the microphone stays off. Each call points
    // popup at the current window, so a case may close one assistant and open the next.
    ItemAssistant* open_assistant(bool quick = false) {
        if (quick) w->ai()._describe_quick_start();
        else w->ai()._describe_selected_item();
        popup = qobject_cast<ItemAssistant*>(w->ai().item_assistant());
        EXPECT_TRUE(popup);
        return popup;
    }

    // Asks the server for the AI requests it has seen and keeps the form fields of those sent to
    // path. The result is an empty array while none has arrived, so wait for one before indexing
    // it with [0].
    Record ai_requests(const std::string& path) {
        Record out = Record::array();
        for (const Record& r : server().control("GET", "/__stub/ai_requests"))
            if (r["path"] == path) out.push_back(r["fields"]);
        return out;
    }

    // True once at least n requests to path have arrived, false when the time runs out. More than
    // n passes too, so a case that must rule out a second request has to count them itself. Events
    // are processed during the wait, which lets the assistant go on working.
    bool wait_for_request(const std::string& path, std::size_t n = 1) {
        return QTest::qWaitFor([&] { return ai_requests(path).size() >= n; }, kAssistantWait);
    }

    // Reads the whole configuration, changes one key and writes it all back, so the other settings
    // stay as they were. With the switch off, Apply writes at once instead of sending a changed
    // note for analysis first.
    void set_ai(bool on) {
        Record cfg = settings.read_config();
        cfg["item_assistant_ai_enabled"] = on;
        settings.write_config(cfg);
    }

    QWidget opener;
    QPointer<ManageListingsWindow> w;
    // Becomes null when the window is destroyed. The cases use that as the sign that closing is
    // complete: they wait for !popup and only then read what reached the item.
    QPointer<ItemAssistant> popup;
};

// Builds one aspect in the form the category data stores, with numbered values: aspect("Maat", 4,
// true) is required and offers "Maat 0" to "Maat 3". With options 0 the list of values is empty.
Record aspect(const std::string& name, int options, bool required = false) {
    Record values = Record::array();
    for (int i = 0; i < options; ++i) values.push_back(name + " " + std::to_string(i));
    return {{"name", name}, {"required", required}, {"values", values}, {"selection_only", true}};
}

// Finds the first row with that field name, or null. The pointer leads into the vector passed in,
// so keep the vector in a variable when the row is used later. Passing popup->spec_rows() directly
// is fine only within the same full expression.
const ItemAssistant::ShownRow* row_named(const std::vector<ItemAssistant::ShownRow>& rows, const QString& field) {
    for (const auto& r : rows)
        if (r.field == field) return &r;
    return nullptr;
}

}  // namespace

// Follows one text analysis from the request's fields to the status line, the window's view of the
// item and the saved instruction. The item itself must stay untouched throughout, since nothing is
// applied here.
TEST_F(ItemAssistantTest, GenerateListingSendsTheRequestAndTakesTheAnswer) {
    const auto item = open_manager({{"category_id", "100101"}, {"category_display", "100101 - Jassen"}});
    // Stored before the assistant opens, so the aspects are known when the request is built and
    // the case needs no answer from the server about them. Maat comes first and is required, which
    // is what the checks on aspects[0] look for.
    w->category_data().store_aspects("NL", "100101",
                                  {{"aspects", Record::array({aspect("Maat", 4, true), aspect("Kleur", 5)})}});
    open_assistant();
    // The spaces at both ends are deliberate: the request must carry the trimmed text, and after
    // the answer the box shows the trimmed text too.
    popup->note_box()->setPlainText("  mooie jas, maat M ");
    popup->instruction_field()->setText("Kort houden");
    popup->_run_ai();
    ASSERT_TRUE(wait_for_request("/web/ai/analyze_description"));
    const Record sent = ai_requests("/web/ai/analyze_description")[0];
    EXPECT_EQ(sent["title"], "Heren jas wol blauw");
    EXPECT_EQ(sent["description"], "mooie jas, maat M");
    EXPECT_EQ(sent["category_id"], "100101");
    EXPECT_EQ(sent["category_name"], "100101 - Jassen");
    EXPECT_EQ(sent["target_site"], "NL");
    EXPECT_EQ(sent["aspects"][0]["name"], "Maat");
    EXPECT_EQ(sent["aspects"][0]["required"], true);
    // The instruction is sent as lines: the fixed guidance first and the seller's own words last.
    // Only these two ends are checked, so lines between them may change without breaking the case.
    const QStringList instruction = QString::fromStdString(sent["user_instruction"]).split('\n');
    EXPECT_EQ(instruction.first(), ai::_ai_reasoning_guidance());
    EXPECT_EQ(instruction.last(), "Kort houden");

    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->ai_status()->text().startsWith("Ready"); }, kAssistantWait));
    EXPECT_EQ(popup->ai_status()->text(), "Ready — polished, factual and SEO versions available");
    // The window's finding, written into the row with Apply & close and not before.
    const Record shown = popup->item_as_shown();
    EXPECT_EQ(shown["ai_result"]["source_mode"], "text");
    EXPECT_EQ(shown["ai_result"]["input_text"], "mooie jas, maat M");
    EXPECT_EQ(shown["description_source"], "ai");
    EXPECT_FALSE(item->contains("ai_result"));
    EXPECT_FALSE(item->contains("description_source"));
    EXPECT_EQ(popup->note_box()->toPlainText(), "mooie jas, maat M");
    // The answer belongs to the note as it now stands, so an Apply at this point would not start
    // another analysis.
    EXPECT_FALSE(popup->_needs_note_analysis());
    settle(100);
    test::shoot(popup, "item_assistant_text_result");
    // The instruction was saved with the window's settings.
    popup->close();
    settle();
    EXPECT_EQ(settings.read_config()["manage_listings"]["item_assistant_ai_prompt"], "Kort houden");
}

// In the "listings" mode the header holds a sentence where a category would stand. The case makes
// sure that this sentence does not travel to the server as a category name.
TEST_F(ItemAssistantTest, RequestsNeverSendTheHeaderPlaceholder) {
    open_manager(Record::object(), "listings");
    // Without the placeholder in place the empty fields checked below would prove nothing, so the
    // case stops here if its text ever changes.
    ASSERT_EQ(w->st.draft_category_display.get(), "No category selected.");
    open_assistant();
    popup->note_box()->setPlainText("jas");
    popup->_run_ai();
    ASSERT_TRUE(wait_for_request("/web/ai/analyze_description"));
    const Record sent = ai_requests("/web/ai/analyze_description")[0];
    EXPECT_EQ(sent["category_id"], "");
    EXPECT_EQ(sent["category_name"], "");
}

// An item with a picture is scanned on opening, without a click. The case then follows the finding
// from the request to the window, and into the item once Apply has run.
TEST_F(ItemAssistantTest, AutomaticImageScanAfterOpening) {
    const std::string url = server().base_url() + "/images/g/abc123-1/s-l500.jpg";
    const auto item = open_manager({{"images_url", Record::array({url})}});
    open_assistant();
    ASSERT_TRUE(wait_for_request("/web/ai/analyze-images"));
    const Record sent = ai_requests("/web/ai/analyze-images")[0];
    // The field holds the list as JSON text, not as an array, so it is parsed before comparing.
    // The pictures sent inline travel the same way, which is why none of them reads as the string
    // "[]".
    EXPECT_EQ(Record::parse(std::string(sent["image_urls"])), Record::array({url}));
    EXPECT_EQ(sent["image_b64"], "[]");
    EXPECT_EQ(sent["title_hint"], "Heren jas wol blauw");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return popup->img_status()->text().contains("facts extracted"); }, kAssistantWait));
    EXPECT_FALSE(popup->image_analysis_running());
    // Found for the window; the row takes it with Apply & close.
    EXPECT_TRUE(popup->item_as_shown().contains("analysis_id"));
    EXPECT_FALSE(item->contains("analysis_id"));
    popup->_apply();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, kAssistantWait));
    EXPECT_TRUE(item->contains("analysis_id"));
}

TEST_F(ItemAssistantTest, ErrorTextsOfTheTextAnalysis) {
    // kind, count and body describe the fault the server is told to give; expected is the complete
    // status line. Its second half tells the seller what Apply & close will do now, so it is part
    // of what is checked.
    struct Case { const char* kind; int count; Record body; const char* expected; };
    const Case cases[] = {
        {"429", 3, {{"detail", "slow"}, {"retry_after", 1}},
         "Error: Rate limited. Try again in about 1s. — Apply & close now applies the note as shown, without the text "
         "analysis."},
        {"500", 1, {{"detail", "Model crashed"}},
         "Error: Model crashed — Apply & close now applies the note as shown, without the text analysis."},
    };
    const auto item = open_manager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        server().fault("/web/ai/analyze_description", c.kind, c.count, {{"body", c.body}});
        open_assistant();
        popup->note_box()->setPlainText("jas");
        popup->_run_ai();
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->ai_status()->text().startsWith("Error:"); }, kAssistantWait));
        EXPECT_EQ(popup->ai_status()->text().toStdString(), c.expected);
        // A failed analysis must not leave a text result in the item. An ai_result without
        // source_mode would still pass.
        EXPECT_FALSE(item->contains("ai_result") && (*item)["ai_result"].contains("source_mode"));
        // Closed in each round, so the next case starts with a fresh window and cannot pass on the
        // error text of the one before.
        popup->close();
        settle();
    }
}

// While the window is open a result waits for Apply & close. Once the window has gone there is
// nothing left to apply it, so the late answer is written straight into the item.
TEST_F(ItemAssistantTest, AnswerAfterCloseStillReachesTheItem) {
    const auto item = open_manager({{"description_override", "eigen tekst"}});
    // The answer is held back 800 ms so that the close just after the request comes first. Without
    // the delay the answer could arrive in the open window and a different path would be tested.
    server().fault("/web/ai/analyze_description", "delay", 1, {{"delay_ms", 800}});
    open_assistant();
    // No note is typed: the box already holds the item's own description, and that is the text
    // analysed.
    popup->_run_ai();
    popup->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, kAssistantWait));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return item->contains("ai_result") && (*item)["ai_result"].contains("source_mode"); }, kAssistantWait));
    EXPECT_EQ((*item)["description_source"], "ai");
    EXPECT_EQ(w->ai()._desc_status_for(*item), "AI draft");
}

TEST_F(ItemAssistantTest, SuggestionsFromTheSearchToppedUpFromTheLocalTree) {
    open_manager({{"clean_title", "Heren jassen wol"}});
    open_assistant();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Count and visibility are awaited together, because the buttons come from two sources
            // and the frame may be filled before it is shown.
            return popup->suggestions_frame()->findChildren<QPushButton*>().size() == 6 &&
                   popup->suggestions_frame()->isVisible();
        },
        kAssistantWait));
    QStringList labels;
    for (auto* b : popup->suggestions_frame()->findChildren<QPushButton*>()) labels << b->text();
    // The same category can come from the search and from the tree. Six labels remaining after
    // duplicates are removed shows that topping up repeats none of them.
    labels.removeDuplicates();
    EXPECT_EQ(labels.size(), 6);
    // The tree is kept as a file in the settings folder, one for each site, here NL.
    EXPECT_TRUE(QFile::exists(settings.config_dir() + "/category_tree_NL.json"));

    // A click chooses the category and loads its aspects.
    popup->suggestions_frame()->findChildren<QPushButton*>().first()->click();
    EXPECT_TRUE(popup->cat_found()->text().startsWith("✔ "));
    EXPECT_FALSE(popup->suggestions_frame()->isVisible());
}

// The item starts in 100102 while the prediction names 100101, so each check can tell the stored
// category from the one chosen in the window. Further down, predictions that hold no usable id go
// through the same call.
TEST_F(ItemAssistantTest, ApplyCategoryResolvesThePredictionLikeEveryGuess) {
    const auto item = open_manager({{"category_id", "100102"},
                                    {"_predicted_category", "100101 - Jassen"},
                                    {"condition_label", "Nieuw"}});
    open_assistant();
    settle(300);
    popup->_apply_predicted_category_direct();
    // The id in front is checked against the category list or a search first;
    // the choice is the window's until Apply & close writes it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->item_as_shown()["category_id"] == "100101"; }, kAssistantWait));
    EXPECT_EQ(popup->item_as_shown()["_category_override"], "100101 - Jassen");
    // Still the old id: the choice shows in the window's copy but has not been written to the
    // item.
    EXPECT_EQ((*item)["category_id"], "100102");
    EXPECT_EQ(popup->cat_current()->text(), "Current: 100101 - Jassen");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return popup->specs_loading()->text().startsWith("Category item-specifics loaded"); }, kAssistantWait));
    EXPECT_EQ(popup->aspects().size(), 6u);

    // Leading digits are no id, and a stored id is never applied unchecked.
    struct Case { Record prediction; const char* never; };
    // never is the value a careless reading would take for the id: "1950s Jurken" must not give
    // 1950, nor "100% Wool Coats" 100. The third case supplies its bad id in the separate field.
    const Case cases[] = {
        {{{"_predicted_category", "1950s Jurken"}}, "1950"},
        {{{"_predicted_category", "100% Wool Coats"}}, "100"},
        {{{"_predicted_category", "Jassen"}, {"_predicted_category_id", "not-a-category"}}, "not-a-category"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prediction.dump());
        // Keeps an id from an earlier round out of this one. The prediction text needs no erasing,
        // as each case overwrites it.
        item->erase("_predicted_category_id");
        for (auto it = c.prediction.begin(); it != c.prediction.end(); ++it) (*item)[it.key()] = it.value();
        // Emptied first, so the wait below ends on this round's message and not on text left by
        // the previous one.
        popup->cat_found()->clear();
        popup->_apply_predicted_category_direct();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->cat_found()->text().isEmpty(); }, kAssistantWait));
        EXPECT_NE(popup->item_as_shown()["category_id"], c.never);
    }

    // Without a prediction: the box, and nothing changes.
    item->erase("_predicted_category");
    // Created before the call that raises the box, so that it is there to answer it; seen then
    // holds the text to compare.
    BoxAnswerer boxes;
    popup->_apply_predicted_category_direct();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, kAssistantWait));
    EXPECT_EQ(boxes.seen[0].text, "No category predicted yet — analyze images first.");
}

// A condition option belongs to one category. Between choosing a new category and receiving its
// options, the request must carry no options at all instead of those of the category just left.
TEST_F(ItemAssistantTest, AfterACategoryChangeTheOldConditionOptionsAreNeitherSentNorMapped) {
    const auto item = open_manager({{"category_id", "100102"}, {"condition_label", "Nieuw"}});
    open_assistant();
    // The first category's options are known.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server().journal_for("/web/conditions").empty(); }, kAssistantWait));
    settle(300);
    // Set after the first category's request, so the single delay falls on the next one. Its 4000
    // ms leave time for the text analysis to be sent while the new options are still on their way.
    server().fault("/web/conditions", "delay", 1, {{"delay_ms", 4000}});
    popup->_apply_category_choice("100101", "Jassen");
    popup->note_box()->setPlainText("jas");
    popup->_run_ai();
    ASSERT_TRUE(wait_for_request("/web/ai/analyze_description"));
    const Record sent = ai_requests("/web/ai/analyze_description")[0];
    EXPECT_EQ(sent["category_id"], "100101");
    EXPECT_TRUE(sent["condition_options"].empty()) << sent["condition_options"].dump();
}

TEST_F(ItemAssistantTest, ChoosingBWhileAStillLoadsIgnoresA) {
    // One delayed answer: it meets the request for A, made first, while B's comes back at normal
    // speed. B is therefore complete well before A's answer arrives.
    server().fault("/web/aspects", "delay", 1, {{"delay_ms", 1500}});
    open_manager();
    open_assistant();
    popup->_apply_category_choice("100101", "Jassen");
    popup->_refresh_popup_aspects_for_category("100101");
    popup->_apply_category_choice("100201", "Jurken");
    popup->_refresh_popup_aspects_for_category("100201");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return popup->specs_loading()->text().startsWith("Category item-specifics loaded"); }, kAssistantWait));
    auto names = [&] {
        QStringList out;
        for (const Record& a : popup->aspects()) out << QString::fromStdString(a["name"]);
        return out;
    };
    EXPECT_EQ(names(), (QStringList{"Merk", "Maat", "Kleur"}));
    // A's checks keep coming meanwhile; they end without touching the window.
    QTest::qWait(2500);
    EXPECT_EQ(names(), (QStringList{"Merk", "Maat", "Kleur"}));
}

TEST_F(ItemAssistantTest, ASlowCategoryIsAskedForOnceAndItsAspectsReachTheWindowsCache) {
    // The answer takes longer than the assistant waits before it would ask
    // itself: it waits for the request already out instead of sending another.
    server().fault("/web/aspects", "delay", 1, {{"delay_ms", 2500}});
    open_manager();
    open_assistant();
    // Forgets the requests made while the windows opened, so the count below covers only the
    // category chosen next.
    server().control("DELETE", "/__stub/journal");
    popup->_apply_category_choice("100101", "Jassen");
    popup->_refresh_popup_aspects_for_category("100101");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return popup->specs_loading()->text().startsWith("Category item-specifics loaded"); }, kAssistantWait));
    const Record asked = server().journal_for("/web/aspects");
    // Choosing the category and refreshing its aspects could each ask the server. Exactly one
    // entry shows that the second joined the request already under way.
    ASSERT_EQ(asked.size(), 1u) << asked.dump();
    EXPECT_EQ(asked[0]["query"]["category_id"], "100101");
    // The same answer must also be in the manager window's category data, so its aspects are there
    // without another request.
    EXPECT_EQ(popup->aspects().size(), w->category_data().aspects("NL", "100101")->size());
}

TEST_F(ItemAssistantTest, LongOptionListsAreCappedAndTypedTextComesFirst) {
    open_manager({{"category_id", "100101"}});
    w->category_data().store_aspects("NL", "100101",
                                  {{"aspects", Record::array({aspect("Kleur", 600)})}, {"_meta_complete", true}});
    open_assistant();
    const auto rows = popup->spec_rows();
    const auto* kleur = row_named(rows, "Kleur");
    ASSERT_TRUE(kleur);
    auto* box = qobject_cast<QComboBox*>(kleur->editor);
    ASSERT_TRUE(box);
    // 600 values are cut to 250, and the empty choice in front makes 251.
    EXPECT_EQ(box->count(), 251);
    EXPECT_EQ(box->itemText(0), "");
    box->lineEdit()->setFocus();
    // None of the options contains "zzz", so the list shrinks to the empty choice and the typed
    // text itself: two entries. A value outside the category's list can therefore still be chosen.
    QTest::keyClicks(box->lineEdit(), "zzz");
    EXPECT_EQ(box->itemText(0), "");
    EXPECT_EQ(box->itemText(1), "zzz");
    EXPECT_EQ(box->count(), 2);
}

// Goes through Apply with the AI off: a price read from the note, a hand edit on top of it, a
// refused value and at last a valid one. Only the last Apply may write and close.
TEST_F(ItemAssistantTest, ApplyWritesTheTickedRowsAndClosesOnce) {
    set_ai(false);
    const auto item = open_manager({{"price", 5}, {"specifics", {{"C:Merk", "Zara"}}}});
    open_assistant();
    popup->note_box()->setPlainText("Mooie jas. Prijs € 12,50");
    popup->_rebuild_facts_blocks();
    const auto rows = popup->spec_rows();
    const auto* price = row_named(rows, "Price");
    ASSERT_TRUE(price);
    // The note's "€ 12,50" has a decimal comma; the suggestion is shown with a point. A hand edit,
    // by contrast, stays as typed: "14,50" keeps its comma in the field and becomes the number
    // 14.5 when applied.
    EXPECT_EQ(price->value, "12.50");
    EXPECT_TRUE(price->ticked);

    // A hand edit survives a rebuild of the tables.
    auto* edit = qobject_cast<QLineEdit*>(price->editor);
    ASSERT_TRUE(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "14,50");
    popup->_rebuild_facts_blocks();
    EXPECT_EQ(row_named(popup->spec_rows(), "Price")->value, "14,50");

    // A price of 0 is refused and nothing is written.
    {
        BoxAnswerer boxes;
        // Fetched again after the rebuild instead of reusing edit, whose widget belongs to the
        // tables as they were before it.
        auto* again = qobject_cast<QLineEdit*>(row_named(popup->spec_rows(), "Price")->editor);
        again->setFocus();
        again->selectAll();
        QTest::keyClicks(again, "0");
        popup->_apply();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, kAssistantWait));
        EXPECT_EQ(boxes.seen[0].title, "Item Assistant");
        EXPECT_EQ((*item)["price"], 5);
        EXPECT_TRUE(popup);
        // Puts the valid price back, so that the Apply after this block has nothing left to
        // refuse.
        again->setFocus();
        again->selectAll();
        QTest::keyClicks(again, "14,50");
    }
    popup->_apply();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, kAssistantWait));
    EXPECT_DOUBLE_EQ((*item)["price"].get<double>(), 14.5);
    EXPECT_EQ((*item)["description_override"], "Mooie jas. Prijs € 12,50");
    EXPECT_EQ((*item)["description_source"], "manual");
    // The aspect the item already had comes through Apply unchanged: no row was edited for it and
    // none may drop it.
    EXPECT_EQ((*item)["specifics"], (Record{{"C:Merk", "Zara"}}));
}

TEST_F(ItemAssistantTest, ThresholdReticksRowsAndIsSaved) {
    set_ai(false);
    open_manager();
    open_assistant();
    // "aantal 3" states the quantity directly (88); "aantal: 3" would state
    // it explicitly (100) and stay ticked at every threshold.
    popup->note_box()->setPlainText("aantal 3");
    popup->_rebuild_facts_blocks();
    const auto rows = popup->spec_rows();
    const auto* qty = row_named(rows, "Quantity");
    ASSERT_TRUE(qty);
    ASSERT_TRUE(qty->ticked);
    // Unticked by hand so that the last step proves something. At 100 the row, rated 88, would be
    // off anyway; at 40 it must come back on, which shows that moving the slider decides anew and
    // overrides the hand tick.
    qty->check->setChecked(false);
    popup->threshold_slider()->setValue(100);
    EXPECT_FALSE(row_named(popup->spec_rows(), "Quantity")->ticked);
    popup->threshold_slider()->setValue(40);
    EXPECT_TRUE(row_named(popup->spec_rows(), "Quantity")->ticked);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const Record cfg = settings.read_config();
            // The setting is saved some time after the slider moves, so early rounds may find no
            // section or no key. Both are checked before reading, and the fallback 0 cannot be
            // mistaken for 40.
            return cfg.is_object() && cfg.contains("manage_listings") &&
                   cfg["manage_listings"].value("item_assistant_min_accuracy", 0) == 40;
        },
        kAssistantWait));
}

// Another running copy saves the assistant's two settings while this one is
// open: closing it unchanged leaves them, and the seller's change of one of
// them writes only that one.
TEST_F(ItemAssistantTest, OnlyTheSettingTheSellerChangedIsWrittenOverAnotherCopysSave) {
    set_ai(false);
    open_manager();
    open_assistant();
    // Saved while the assistant is open and still holds the older values. The arguments come in
    // threes: the word set, the path and the value as JSON, which is why the prompt carries its
    // own quotes and 90 has none.
    ASSERT_TRUE(test::other_copy({"set", "/manage_listings/item_assistant_min_accuracy", "90", "set",
                                  "/manage_listings/item_assistant_ai_prompt", R"("Kort houden")"}));
    const Record theirs = settings.read_config()["manage_listings"];
    popup->close();
    settle(300);
    EXPECT_EQ(settings.read_config()["manage_listings"], theirs);

    open_assistant();
    EXPECT_EQ(popup->threshold_slider()->value(), 90) << "opened again, it reads what was saved";
    // Saved after the assistant was opened again, so the open window still knows the earlier
    // prompt. Writing both settings on closing would put "Kort houden" back over "Uitgebreid".
    ASSERT_TRUE(test::other_copy_sets("/manage_listings/item_assistant_ai_prompt", "Uitgebreid"));
    popup->threshold_slider()->setValue(60);
    popup->close();
    settle(300);
    const Record saved = settings.read_config()["manage_listings"];
    EXPECT_EQ(saved["item_assistant_min_accuracy"], 60);
    EXPECT_EQ(saved["item_assistant_ai_prompt"], "Uitgebreid");
}

// ---- voice notes -----------------------------------------------------------------------------

TEST_F(ItemAssistantTest, CtrlMRecordsAndTheTranscriptReplacesTheNote) {
    auto log = std::make_shared<voice::FakeCaptureLog>();
    voice::ScopedCaptureFactory fake(voice::fake_capture_factory(
        {{voice::Block(1600, 100), voice::Block(1600, -100)}, true, std::chrono::milliseconds(20)}, log));
    open_manager({{"description_override", "getypt"}});
    open_assistant(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->is_recording(); }, kAssistantWait));
    EXPECT_EQ(popup->ai_status()->text(), "Recording...");
    // Ensures there is audio to send before the recording is stopped, and gives the size check
    // below its lower limit.
    ASSERT_TRUE(log->wait_for_blocks(3));
    // Ctrl+M again: the same window, no second stream.
    w->ai()._describe_quick_start();
    EXPECT_EQ(w->ai().item_assistant(), popup.data());
    EXPECT_EQ(log->opened(), 1);

    popup->mic_button()->click();
    EXPECT_FALSE(popup->is_recording());
    ASSERT_TRUE(wait_for_request("/web/ai/describe-item"));
    const Record sent = ai_requests("/web/ai/describe-item")[0];
    EXPECT_EQ(sent["audio"]["filename"], "recording.wav");
    EXPECT_EQ(sent["audio"]["content_type"], "audio/wav");
    // A WAV header of 44 bytes and at least three blocks of 1600 samples at 2 bytes each: 44 + 3 *
    // 3200 = 9644. More blocks may have arrived before the click, so this is a minimum and not an
    // exact size.
    EXPECT_GT(sent["audio"]["size"].get<int>(), 44 + 3 * 3200 - 1);
    EXPECT_EQ(sent["language"], "nl-NL");
    EXPECT_EQ(sent["target_site"], "NL");
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->ai_status()->text().startsWith("Ready"); }, kAssistantWait));
    EXPECT_EQ(popup->note_box()->toPlainText(), "gebruikt, maat M, prijs 12,50, twee stuks");
    // The recording's answer covers the transcript as well, so Apply would not send that text for
    // analysis again.
    EXPECT_FALSE(popup->_needs_note_analysis());
}

TEST_F(ItemAssistantTest, MicrophoneFailuresAndEmptyRecordings) {
    open_manager();
    {
        // Limited to this block, so the failing microphone is gone before the silent one below
        // takes its place.
        voice::ScopedCaptureFactory failing(voice::failing_capture_factory("no input device"));
        open_assistant();
        popup->_start_recording();
        EXPECT_FALSE(popup->is_recording());
        EXPECT_EQ(popup->ai_status()->text(), "Error: microphone: no input device");
        popup->close();
        settle();
    }
    // A microphone that opens but delivers no blocks: recording starts normally, and the lack of
    // audio is noticed only on stopping.
    voice::ScopedCaptureFactory silent(voice::fake_capture_factory({}));
    open_assistant();
    popup->_start_recording();
    ASSERT_TRUE(popup->is_recording());
    popup->_stop_recording();
    EXPECT_EQ(popup->ai_status()->text(), "No audio recorded.");
    // Leaves time for an upload that should not happen; checking at once could miss one that is
    // merely late.
    settle(200);
    EXPECT_TRUE(ai_requests("/web/ai/describe-item").empty());
}

TEST_F(ItemAssistantTest, ClosingWhileRecordingUploadsNothing) {
    auto log = std::make_shared<voice::FakeCaptureLog>();
    voice::ScopedCaptureFactory fake(
        voice::fake_capture_factory({{voice::Block(1600, 7)}, true, std::chrono::milliseconds(10)}, log));
    open_manager();
    open_assistant();
    popup->_start_recording();
    // Two blocks must be in hand before closing. With no audio at all nothing would be sent in any
    // case, and the check for no upload would prove nothing.
    ASSERT_TRUE(log->wait_for_blocks(2));
    popup->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, kAssistantWait));
    settle(300);
    // Closing the window must also close the microphone stream, and exactly once.
    EXPECT_EQ(log->closed(), 1);
    EXPECT_TRUE(ai_requests("/web/ai/describe-item").empty());
}

TEST_F(ItemAssistantTest, ApplyWithAiOnAnalysesAChangedNoteFirst) {
    const auto item = open_manager({{"qty", 1}});
    open_assistant();
    popup->note_box()->setPlainText("jas, aantal: 3");
    // Confirms the starting point: the typed note differs from what was analysed, so Apply has to
    // send it before it may write.
    ASSERT_TRUE(popup->_needs_note_analysis());
    popup->_apply();
    ASSERT_TRUE(wait_for_request("/web/ai/analyze_description"));
    // The answer is taken, then Apply runs again by itself and closes the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, kAssistantWait));
    EXPECT_EQ((*item)["description_override"], "jas, aantal: 3");
    // The quantity goes from 1 to 3, read from "aantal: 3" in the note.
    EXPECT_EQ((*item)["qty"], 3);
    EXPECT_EQ((*item)["ai_result"]["source_mode"], "text");
}

TEST_F(ItemAssistantTest, ApplyAfterAFailedAnalysisWritesTheNoteAsShown) {
    const auto item = open_manager({{"qty", 1}});
    // Covers more requests than the one expected, so a mistaken second analysis would fail as well
    // and show up in the count below instead of quietly succeeding.
    server().fault("/web/ai/analyze_description", "500", 5, {{"body", {{"detail", "Credits used up"}}}});
    open_assistant();
    popup->note_box()->setPlainText("jas, aantal: 3");
    popup->_apply();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->ai_status()->text().startsWith("Error:"); }, kAssistantWait));
    EXPECT_TRUE(popup->ai_status()->text().contains("without the text analysis"));
    EXPECT_TRUE(popup);
    popup->_apply();  // no second analysis: the note is written as shown
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, kAssistantWait));
    EXPECT_EQ(server().journal_for("/web/ai/analyze_description").size(), 1u);
    // What is shown: the note as the description, the rows as they stood.
    EXPECT_EQ((*item)["description_override"], "jas, aantal: 3");
    // Still 1 although the note says 3: without an analysis the rows are not refreshed from the
    // changed note, and Apply writes what they showed.
    EXPECT_EQ((*item)["qty"], 1);
}

TEST_F(ItemAssistantTest, ThePriceInTheItemsOwnDescriptionIsReadAsMeantAndChangesNothing) {
    set_ai(false);
    const auto item = open_manager({{"price", 1250}, {"description_override", "Vraagprijs € 1.250"}});
    open_assistant();
    const auto rows = popup->spec_rows();
    const auto* price = row_named(rows, "Price");
    ASSERT_TRUE(price);
    // The dot in "€ 1.250" separates thousands, so the price reads as 1250.00 and not as 1.25.
    EXPECT_EQ(price->value, "1250.00");
    popup->_apply();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, kAssistantWait));
    // Comparing values would not notice 1250 being rewritten as 1250.0, because the two are equal
    // as numbers. The type check shows that the field was left alone.
    EXPECT_TRUE((*item)["price"].is_number_integer());
    EXPECT_EQ((*item)["price"], 1250);
}

TEST_F(ItemAssistantTest, ARecordingStopsByItselfAfterTenMinutes) {
    auto log = std::make_shared<voice::FakeCaptureLog>();
    // Ten-second blocks as fast as they come: the limit arrives in a moment.
    voice::ScopedCaptureFactory fake(voice::fake_capture_factory({{voice::Block(160000, 1)}, true, {}}, log));
    open_manager();
    open_assistant();
    popup->_start_recording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->is_recording(); }, kAssistantWait));
    EXPECT_TRUE(popup->ai_status()->text().startsWith("Recording stopped after 10 minutes."));
    ASSERT_TRUE(wait_for_request("/web/ai/describe-item"));
    // An exact size: the 44-byte header and 600 seconds of 16000 samples at 2 bytes, 19,200,044
    // bytes. Audio delivered beyond the limit must not be in the file.
    EXPECT_EQ(ai_requests("/web/ai/describe-item")[0]["audio"]["size"], 44 + 2 * 16000 * 600);
    EXPECT_EQ(log->closed(), 1);
}

TEST_F(ItemAssistantTest, LocalPicturesGoAsJpegDataAddressesOnlyWhenTheyDecode) {
    QTemporaryDir dir;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(dir.filePath("a.png")));
    QFile fake(dir.filePath("b.jpg"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("not a picture");
    // Closed here so that the text is on disk before the assistant reads the file.
    fake.close();
    set_ai(true);
    // One real picture and one text file with a picture's name. The extension of the second must
    // not be enough to get it sent.
    open_manager({{"images", Record::array({to_std(dir.filePath("a.png")), to_std(dir.filePath("b.jpg"))})}});
    open_assistant();
    ASSERT_TRUE(wait_for_request("/web/ai/analyze-images"));
    const Record sent = ai_requests("/web/ai/analyze-images")[0];
    EXPECT_EQ(sent["image_urls"], "[]");
    const Record inline_pictures = Record::parse(std::string(sent["image_b64"]));
    ASSERT_EQ(inline_pictures.size(), 1u);
    // A match at position 0 means the address starts with this prefix. The picture was saved as
    // PNG, so it must have been converted to JPEG on the way.
    EXPECT_EQ(std::string(inline_pictures[0]).rfind("data:image/jpeg;base64,", 0), 0u);
}

namespace {

// Atomic because the probe may count from several threads while the test reads.
std::atomic<int> g_normalised_on_ui{0};
std::atomic<int> g_normalised_elsewhere{0};

// Called by the normaliser on the thread it happens to run on. The application object lives on the
// UI thread, so comparing with its thread tells the two apart.
void count_normaliser_thread() {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++g_normalised_on_ui;
    else ++g_normalised_elsewhere;
}

}  // namespace

TEST_F(ItemAssistantTest, HugeAnswersAreParsedAndNormalisedOffTheUiThread) {
    // 4,000 candidates each (the stand-in server is slow with bigger fault
    // bodies; the 28 MB answer is checked on the normaliser itself): the
    // photo analysis of the opening, then the text analysis.
    const std::string big = test::big_candidate_answer(4000);
    const auto want = test::big_candidate_answer_best();
    Record best = Record::array();
    for (const std::string& label : want) best.push_back(label);
    auto labels = [](const Record& candidates) {
        Record out = Record::array();
        for (const Record& c : candidates) out.push_back(c.value("label", ""));
        return out;
    };
    g_normalised_on_ui = 0;
    g_normalised_elsewhere = 0;
    ai::set_normaliser_probe(&count_normaliser_thread);
    // The probe is a global setting, and a failing ASSERT leaves the test early. The destructor
    // removes it on that path too, so later tests are not counted.
    struct ProbeOff {
        ~ProbeOff() { ai::set_normaliser_probe(nullptr); }
    } probe_off;

    // The fault is used here to send a body of the test's own: with status 200 the big text
    // arrives as an ordinary successful answer.
    server().fault("/web/ai/analyze-images", "malformed_json", 1, {{"status", 200}, {"body", big}});
    server().fault("/web/ai/analyze_description", "malformed_json", 1, {{"status", 200}, {"body", big}});
    set_ai(true);
    const auto item = open_manager({{"images_url", Record::array({"https://img.example/a.jpg"})}});
    open_assistant();
    // Four times the usual wait, 80 seconds in a normal build, since the large bodies take the
    // server long to deliver.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->item_as_shown().contains("_predicted_category_candidates"); },
                                4 * kAssistantWait));
    EXPECT_EQ(labels(popup->item_as_shown()["_predicted_category_candidates"]), best);
    EXPECT_EQ(popup->item_as_shown()["_predicted_category"], want[0]);
    EXPECT_EQ(popup->item_as_shown()["analysis_id"], "big-1");

    popup->note_box()->setPlainText("blauwe jas");
    popup->_run_ai();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const Record shown = popup->item_as_shown();
            return shown.contains("ai_result") && shown["ai_result"].value("source_mode", "") == "text";
        },
        4 * kAssistantWait));
    EXPECT_EQ(labels(popup->item_as_shown()["ai_result"]["category_candidates"]), best);
    EXPECT_EQ(popup->ai_status()->text(), QString::fromUtf8("Ready — polished, factual and SEO versions available"));

    EXPECT_EQ(g_normalised_on_ui.load(), 0);
    // At least one call for each of the two answers. Without this the zero above would also hold
    // if the probe had not been called at all.
    EXPECT_GE(g_normalised_elsewhere.load(), 2);
}


// The note box opens with the item's own description: it moves no value the
// item has, and an amount in another role is no price at all.
TEST_F(ItemAssistantTest, TheItemsOwnDescriptionMovesNoValue) {
    set_ai(false);
    struct Case { const char* description; const char* suggestion; };
    const Case cases[] = {
        {"Verzenden kan voor \u20AC 6,95", ""},
        {"Mooie jas, nieuwprijs \u20AC 89,95", ""},
        {"Mooie jas. Prijs \u20AC 35, niks kapot", "35.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        const auto item = open_manager({{"price", 40}, {"description_override", c.description}});
        open_assistant();
        ASSERT_TRUE(popup);
        const auto rows = popup->spec_rows();
        const auto* price = row_named(rows, "Price");
        ASSERT_TRUE(price);
        EXPECT_EQ(price->value.toStdString(), c.suggestion);
        EXPECT_FALSE(price->ticked);
        // The fact rows start unticked too, so pressing Apply without touching anything can write
        // none of them.
        for (const auto& f : popup->fact_rows()) EXPECT_FALSE(f.ticked) << f.field.toStdString();
        const Record before = *item;
        popup->_apply();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, kAssistantWait));
        EXPECT_EQ((*item)["price"], 40);
        // Reading with an empty default lets a missing condition_id compare equal to a missing
        // one, so the check holds whether or not the item had a condition.
        EXPECT_EQ(item->value("condition_id", Record()), before.value("condition_id", Record()));
        EXPECT_FALSE(item->contains("_condition_locked"));
        // The next round opens its own manager on a new item. Deleting this one also empties w, so
        // the cleanup after the test finds nothing to delete twice.
        delete w.data();
        settle();
    }
}

// A note typed in the box with AI on: the text analysis runs first, and the
// price that reaches the item is the one the note asks for.
TEST_F(ItemAssistantTest, ATypedNotesAskingPriceIsWrittenNotItsNewPrice) {
    const auto item = open_manager({{"price", 40}});
    open_assistant();
    popup->note_box()->setPlainText("nieuwprijs 89 euro, ik wil er 25 euro voor hebben");
    popup->_apply();
    ASSERT_TRUE(wait_for_request("/web/ai/analyze_description"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, kAssistantWait));
    // The note names two amounts: 89 is what the jacket cost new and 25 is what the seller asks.
    // Only the second may replace the 40.
    EXPECT_DOUBLE_EQ((*item)["price"].get<double>(), 25.0);
}

// A note typed in lines, as sellers copy it from a form: each line states its
// value, the line break ending it ("New" and "Price" are no "new price").
TEST_F(ItemAssistantTest, ATypedNotesLabelledLinesAreWritten) {
    const auto item = open_manager({{"price", 40}, {"qty", 1}});
    open_assistant();
    popup->note_box()->setPlainText("Condition: New\nPrice: 25 euro\nQuantity: 3");
    popup->_apply();
    ASSERT_TRUE(wait_for_request("/web/ai/analyze_description"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, kAssistantWait));
    // If the line break did not end a value, "New" followed by "Price" would make 25 a new price,
    // and the item would keep its 40.
    EXPECT_DOUBLE_EQ((*item)["price"].get<double>(), 25.0);
    EXPECT_EQ((*item)["qty"], 3);
}

// Prose only suggests: a price paid and a word about a part are shown, never
// ticked, and the item keeps its values.
TEST_F(ItemAssistantTest, ProseOnlySuggests) {
    set_ai(false);
    const auto item = open_manager({{"price", 40}});
    open_assistant();
    popup->note_box()->setPlainText("Mooie jas 15 euro, new battery fitted");
    popup->_rebuild_facts_blocks();
    const auto rows = popup->spec_rows();
    const auto* price = row_named(rows, "Price");
    ASSERT_TRUE(price);
    EXPECT_EQ(price->value.toStdString(), "15.00");
    // The amount stands in the prose without a word marking it as the asking price, so it is
    // offered but the seller has to tick it.
    EXPECT_FALSE(price->ticked);
    popup->threshold_slider()->setValue(40);
    EXPECT_FALSE(row_named(popup->spec_rows(), "Price")->ticked) << "not even at the lowest threshold";
    popup->_apply();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, kAssistantWait));
    EXPECT_EQ((*item)["price"], 40);
    // The "new" in "new battery fitted" is about a part, so no condition may be written for the
    // item.
    EXPECT_FALSE(item->contains("_condition_locked"));
}

// Where the category has no Like New, the condition row says Used, as
// applying it writes; the row follows the options when they arrive late.
TEST_F(ItemAssistantTest, ALikeNewConditionReadsAsTheUsedItWrites) {
    set_ai(false);
    const auto item = open_manager({{"category_id", "200101"}, {"category_display", "200101 - Automerken"}});
    open_assistant();
    popup->note_box()->setPlainText("Staat: zo goed als nieuw");
    popup->_rebuild_facts_blocks();
    // Hands back a copy of the row, because the vector it points into is gone when the lambda
    // returns. An empty optional means there is no condition row yet.
    auto condition = [&] {
        const auto rows = popup->fact_rows();
        const auto* c = row_named(rows, "Condition");
        return c ? std::optional<ItemAssistant::ShownRow>(*c) : std::nullopt;
    };
    // The row can show another condition until the category's options are in, so its value is
    // awaited and not read once. On failure the message names what the row said last.
    ASSERT_TRUE(QTest::qWaitFor([&] { return condition() && condition()->value == "Used"; }, kAssistantWait))
        << (condition() ? condition()->value.toStdString() : std::string("no condition row"));
    EXPECT_TRUE(condition()->ticked);
    popup->_apply();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup; }, kAssistantWait));
    // The id written is the one for Used, in agreement with the row, although the note said as
    // good as new.
    EXPECT_EQ((*item)["condition_id"], "3000");
}

// The category's aspects as the category data knows them: a category with
// none says so (it is no list still loading), and one not known yet when the
// window opens is asked for and its rows shown once they arrive.
TEST_F(ItemAssistantTest, ACategoryWithoutSpecificsSaysSoAndAnUnknownOneIsLoaded) {
    set_ai(false);
    // Looks for a label with exactly this text in whichever window popup points at when it is
    // called, so it also serves the second assistant opened below.
    auto shown = [&](const QString& text) {
        for (QLabel* l : popup->findChildren<QLabel*>())
            if (l->text() == text) return true;
        return false;
    };
    open_manager({{"category_id", "200104"}, {"category_display", "Overige speldjes"}});
    open_assistant();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("No category item-specifics available for this category."); },
                                kAssistantWait));
    EXPECT_FALSE(shown("No aspects loaded for this category yet."));
    popup->close();
    delete w.data();
    settle();

    open_manager({{"category_id", "100102"}, {"category_display", "Truien"}});
    // The case depends on this: if the aspects were already known, the Merk row would appear
    // without a request and the loading would go untested.
    ASSERT_FALSE(w->category_data().aspects("NL", "100102")) << "not known when the window opens";
    open_assistant();
    ASSERT_TRUE(QTest::qWaitFor([&] { return row_named(popup->spec_rows(), "Merk") != nullptr; }, kAssistantWait));
    EXPECT_FALSE(shown("No aspects loaded for this category yet."));
}

// Apply & close writes into the item the window was opened for, and only
// while it is in the bucket: once it has left (a draft loaded over it, even
// with an item of the same key), nothing is written and the seller is told.
TEST_F(ItemAssistantTest, ApplyOnAnItemThatLeftTheBucketWritesNothingAndSaysSo) {
    set_ai(false);
    const auto item = open_manager({{"price", 5}});
    open_assistant();
    for (const auto& r : popup->spec_rows()) {
        // Leaves only the price ticked, with 30 filled in, so that Apply has a real change to
        // write. Otherwise an unchanged item would prove nothing.
        r.check->setChecked(r.kind == "price");
        if (r.kind == "price") qobject_cast<QLineEdit*>(r.editor)->setText("30");
    }
    const Record before = *item;
    manager::DraftItems other;
    // Has the same key k1 but is another item with a price of 7. Looking up by key alone would
    // find it and write the 30 there.
    other.push_back(manager::make_draft_item({{"key", "k1"}, {"source", "local"}, {"clean_title", "Andere jas"}, {"price", 7}}));
    w->bucket()._replace_draft_items(manager::DraftList(other), {});
    BoxAnswerer boxes;
    boxes.answer = QMessageBox::Ok;
    popup->_apply();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, kAssistantWait));
    EXPECT_EQ(boxes.seen[0].text, "This item is no longer in the bucket: nothing was applied.");
    // The handle keeps the removed item readable after the bucket has dropped it, so the case can
    // show that it was not written to either.
    EXPECT_EQ(*item, before);
    EXPECT_EQ((*w->st._draft_items.find("k1"))["price"], 7) << "nor into the newcomer of its key";
    // A refused Apply must not leave an undo step behind, as there would be nothing to take back.
    EXPECT_TRUE(w->st.steps.undo().empty());
}
