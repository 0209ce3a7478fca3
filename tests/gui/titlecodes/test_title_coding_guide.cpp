// The title-coding guide window: one guide per parent, the Guide and Live Code
// pages, the examples drawer, the two live views, the settings poll and the
// buttons that lead to the settings windows. The browser is a URL handler.

#include <gtest/gtest.h>

#include <algorithm>

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/titlecodes/title_coding_guide.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::gui;

namespace {

// Drives a real guide window against a temporary settings file and checks the texts and states its
// widgets show. The fixture writes guide_settings() before a test opens the window, so the
// expected titles, categories and item specifics follow from that record: changing a value there
// changes the expected strings. Input reaches the window as key presses, clicks or a save behind
// its back through save_elsewhere(). URLs sent to the browser collect in opened, which lets a test
// also prove that none was sent.
Record code(const char* c, const char* text, const char* position) {
    return {{"code", c}, {"text", text}, {"position", position}};
}

// Two codes and two folders, the first with a category, store and fixed values.
Record guide_settings() {
    // These values meet in the Advanced view: "Vintage" joins the title, Brand is the fixed value,
    // and the S under Material is the same S as the title code below, so one code fills both the
    // title and an item specific.
    Record rings = {
        {"folder", "Jewellery/Rings"},
        {"ebay_category_id", "67681"},
        {"ebay_category_name", "Rings"},
        {"store_category_id", "5"},
        {"title_text", "Vintage"},
        {"position", "before"},
        {"map_aspect_values", {{"Brand", "Unbranded"}}},
        {"map_value_codes", {{"Material", {{"S", "Silver"}}}}},
    };
    // Leaves out the store, title text and value maps on purpose, so that choosing this folder
    // shows how the view treats missing keys.
    Record mugs = {{"folder", "Kitchen/Mugs"}, {"ebay_category_id", "20693"}};
    return {{"docs_base_url", "https://docs.example/"},
            {"code_mappings", Record::array({code("UK", "British", "after"), code("S", "Silver", "before")})},
            {"folder_category_mappings", Record::array({rings, mugs})}};
}

// Owns the parent widget that the guides hang from. A test that needs other settings has to write
// them before its first open().
class Guide : public ::testing::Test {
protected:
    void SetUp() override {
        settings.write_config(guide_settings());
        // The callback stores into this fixture and reports success, so no real browser starts. It
        // holds a pointer to the fixture, which is why TearDown() has to take it out again.
        api::set_browser_opener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        parent = std::make_unique<QWidget>();
    }
    void TearDown() override {
        // Destroying the parent takes its guides with it. settle() then lets pending events run
        // while the recording callback is still in place.
        parent.reset();
        test::settle();
        api::set_browser_opener(nullptr);
    }

    TitleCodingGuide* open(const QString& tab = {}) {
        TitleCodingGuide* g = open_title_coding_guide(parent.get(), tab);
        test::settle();
        return g;
    }
    // Counts the objects that still exist, hidden ones included. A closed guide may therefore need
    // a settle() before it drops out of the count.
    int guides() const {
        return int(parent->findChildren<TitleCodingGuide*>(QString(), Qt::FindDirectChildrenOnly).size());
    }
    // Another window saves the settings: a later modification time, as a real save a moment later has.
    void save_elsewhere(const std::function<void(Record&)>& change) {
        // The change is written first and the time moved afterwards, because writing the file
        // would set the time anew.
        ASSERT_TRUE(settings::update(change));
        const auto path = settings.config_file().toStdString();
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    }
    // Sends the text key by key, as a seller would type it, so the field's handlers also run on
    // the unfinished text. The tests read most results straight after this without settle(), so
    // the preview has to refresh within the key events.
    static void type(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }

    test::TempSettings settings;
    std::vector<std::string> opened;
    std::unique_ptr<QWidget> parent;
};

}  // namespace

TEST_F(Guide, OnePerParentRaisedAgain) {
    TitleCodingGuide* g = open();
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->isVisible());
    EXPECT_EQ(g->windowTitle(), "Title Coding Guide");
    EXPECT_EQ(_title_help_win(parent.get()), g);
    test::shoot(g, "title_coding_guide");

    g->hide();
    EXPECT_EQ(open("live"), g);
    EXPECT_TRUE(g->isVisible());
    g->showMinimized();
    EXPECT_EQ(open(), g);
    EXPECT_FALSE(g->isMinimized());
    EXPECT_EQ(guides(), 1);

    // Closed, it is gone; the next call makes a new one.
    g->close();
    // Read before settle(): the lookup has to forget a closed guide at once, even if the object
    // itself goes a little later.
    EXPECT_EQ(_title_help_win(parent.get()), nullptr);
    test::settle();
    EXPECT_EQ(guides(), 0);
    TitleCodingGuide* again = open();
    EXPECT_EQ(guides(), 1);
    EXPECT_EQ(_title_help_win(parent.get()), again);
    EXPECT_TRUE(opened.empty());
}

TEST_F(Guide, OpensOnLiveCodeAndTheGuideTabOpensTheOnlineGuide) {
    struct Case {
        const char* tab;
    };
    // An empty name, the live page's own name and one that matches neither tab title all have to
    // end on the live page.
    for (const Case& c : {Case{""}, Case{"live"}, Case{"Practice"}}) {
        SCOPED_TRACE(c.tab);
        opened.clear();
        // Replacing the parent destroys the guide of the previous case. Without it, open() would
        // raise that window again and the case would not test a first opening.
        parent = std::make_unique<QWidget>();
        TitleCodingGuide* g = open(c.tab);
        // Leaves time for a delayed page change or browser call to show itself before the checks.
        QTest::qWait(120);
        EXPECT_EQ(g->_nb->currentWidget(), g->_tab_live);
        EXPECT_TRUE(opened.empty());  // no browser until the seller asks for it
    }

    // The guide of the last case is still open under the current parent and serves the rest of the
    // test.
    TitleCodingGuide* g = _title_help_win(parent.get());
    ASSERT_EQ(g->_nb->tabText(0), "Guide");
    ASSERT_EQ(g->_nb->tabText(1), "Live Code");
    // Selecting the page is itself the request: the URL is recorded before the call returns, made
    // of docs_base_url plus the page and its anchor. The window then goes back to the live page by
    // itself, and that return must not open the browser again.
    g->_nb->setCurrentWidget(g->_tab_guide);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://docs.example/docs/#title-codes-overview");
    EXPECT_TRUE(QTest::qWaitFor([&] { return g->_nb->currentWidget() == g->_tab_live; }, 20000));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(Guide, ExamplesButtonTogglesTheDrawer) {
    TitleCodingGuide* g = open();
    EXPECT_FALSE(g->_drawer->isVisible());
    // The odd number of clicks leaves the drawer shown for the picture below. The button's text
    // stays the same in both states.
    for (bool shown : {true, false, true}) {
        g->_examples_btn->click();
        EXPECT_EQ(g->_drawer->isVisible(), shown);
        EXPECT_EQ(g->_drawer_visible, shown);
        EXPECT_EQ(g->_examples_btn->text(), "Examples ▸");
    }
    QStringList texts;
    for (auto* l : g->_drawer->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("Example codes"));
    EXPECT_TRUE(texts.contains("• Buy it now price:"));
    EXPECT_TRUE(texts.contains(" \nTitle []125.jpg → €1.25\n"));
    test::shoot(g, "title_coding_guide_examples");

    // The extra-image example shows what it explains: its files, typed into
    // the live view, are the 2nd and 3rd image.
    const auto extra = std::find_if(texts.begin(), texts.end(), [](const QString& t) { return t.contains("2nd and 3rd"); });
    ASSERT_NE(extra, texts.end());
    // Takes the part before the arrow and splits it into file names, so the test follows the
    // example's wording instead of keeping its own copy of the names.
    const QStringList files = extra->section(QString::fromUtf8("→"), 0, 0).trimmed().split(", ");
    ASSERT_EQ(files.size(), 2) << extra->toStdString();
    const char* const expected[] = {"2 (2nd image in set)", "3 (3rd image in set)"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(files[i].toStdString());
        type(g->_b_title, files[i].chopped(4));  // without ".jpg"
        EXPECT_EQ(g->_b_vars.variant->text(), expected[i]);
    }
}

TEST_F(Guide, LiveViewsPreviewTheTypedTitle) {
    TitleCodingGuide* g = open();
    // Nothing typed: Basic shows dashes and an empty box; Advanced the folder's own text and fixed values.
    for (QLabel* l : {g->_b_vars.title, g->_b_vars.start, g->_b_vars.bin, g->_b_vars.qty, g->_b_vars.variant}) {
        EXPECT_EQ(l->text(), "—");
    }
    EXPECT_EQ(g->_b_list->toPlainText(), "");
    EXPECT_EQ(g->_a_vars.title->text(), "Vintage");
    EXPECT_EQ(g->_a_list->toPlainText(), "Item specifics:\n    Brand: Unbranded  (default)");
    EXPECT_EQ(g->_adv_cat->text(), "Rings");
    EXPECT_EQ(g->_adv_store->text(), "5");

    // S stands before the title and UK after it, which gives "Silver Ring British". The digits 995
    // are read as 9.95 and the trailing b as the 2nd image.
    type(g->_b_title, "Ring [UK][S]995b");
    EXPECT_EQ(g->_b_vars.title->text(), "Silver Ring British");
    EXPECT_EQ(g->_b_vars.start->text(), "9.95");
    EXPECT_EQ(g->_b_vars.variant->text(), "2 (2nd image in set)");
    EXPECT_EQ(g->_b_list->toPlainText(), "Applied codes:\n  ✓ [UK]\n  ✓ [S]");
    // The Advanced field follows the text; its band waits for its own refresh.
    EXPECT_EQ(g->_a_title->text(), "Ring [UK][S]995b");
    EXPECT_EQ(g->_a_vars.title->text(), "Vintage");

    g->_views->setCurrentIndex(1);
    // Typing the same title again refreshes the Advanced band. The folder's "Vintage" goes
    // directly before "Ring", with the code texts outside it. Material comes from looking up S in
    // the folder's value codes, while Brand has no code and stays the default.
    type(g->_a_title, "Ring [UK][S]995b");
    EXPECT_EQ(g->_a_vars.title->text(), "Silver Vintage Ring British");
    EXPECT_EQ(g->_a_list->toPlainText(),
              "Applied codes:\n  ✓ [UK]\n  ✓ [S]\n\nItem specifics:\n  ✓ Material: Silver  (from title code)\n"
              "    Brand: Unbranded  (default)");

    // The listing type is shared and refreshes both views.
    type(g->_a_title, "Ring []995.1250");
    auto* auction = qobject_cast<QRadioButton*>(g->_b_type->buttons().at(1));
    ASSERT_EQ(auction->text(), "Auction");
    auction->click();
    EXPECT_EQ(g->_listing_type, "Auction");
    EXPECT_TRUE(g->_a_type->buttons().at(1)->isChecked());
    // The title was typed in the Advanced field, yet both bands have to show it: for an auction,
    // the 1250 after the dot becomes a buy-it-now price of 12.50, with quantity 1.
    for (const auto* band : {&g->_b_vars, &g->_a_vars}) {
        EXPECT_EQ(band->qty->text(), "1");
        EXPECT_EQ(band->bin->text(), "12.50");
    }
    // Back on the first listing type, the same 1250 no longer counts as a buy-it-now price, so the
    // Basic band returns to the dash.
    g->_a_type->buttons().at(0)->click();
    EXPECT_EQ(g->_b_vars.bin->text(), "—");

    // Another folder: its category, and no folder text in the title.
    g->_folder_combo->setCurrentIndex(1);
    EXPECT_EQ(g->_sel_folder, "Kitchen/Mugs");
    EXPECT_EQ(g->_adv_cat->text(), "20693");
    // This mapping has no store category, which shows as an empty text and not as a dash.
    EXPECT_EQ(g->_adv_store->text(), "");
    EXPECT_EQ(g->_a_vars.title->text(), "Ring");
    type(g->_a_title, "Ring [UK][S]995.1250c");
    test::settle();
    test::shoot(g, "title_coding_guide_advanced");
}

TEST_F(Guide, PollPicksUpOutsideChanges) {
    TitleCodingGuide* g = open();
    // No code NL exists yet, so its brackets vanish from the title without adding any text.
    type(g->_b_title, "Mug [NL]");
    EXPECT_EQ(g->_b_vars.title->text(), "Mug");

    save_elsewhere([](Record& cfg) {
        cfg["code_mappings"].push_back(code("NL", "Dutch", "after"));
        cfg["folder_category_mappings"].push_back({{"folder", "Glass"}});
    });
    // Nothing touches the window here. The title typed earlier has to be worked out again from the
    // newly saved code.
    EXPECT_TRUE(QTest::qWaitFor([&] { return g->_b_vars.title->text() == "Mug Dutch"; }, 20000));
    EXPECT_EQ(g->_folder_combo->count(), 3);
    EXPECT_EQ(g->_folders.last(), "Glass");

    // A folder choice set by another window that names no folder mapping shows
    // the first mapping until the next reload sets it back to the first entry.
    g->_sel_folder = "PROFILE:ab12cd34ef";
    g->_update_adv();
    EXPECT_EQ(g->_adv_cat->text(), "Rings");
    // The choice is not an entry of the list, so no entry is selected and the placeholder carries
    // its name.
    EXPECT_EQ(g->_folder_combo->currentIndex(), -1);
    EXPECT_EQ(g->_folder_combo->placeholderText(), "PROFILE:ab12cd34ef");
    save_elsewhere([](Record& cfg) { cfg["folder_category_mappings"] = Record::array(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return g->_sel_folder == "(no folders configured)"; }, 20000));
    EXPECT_EQ(g->_adv_cat->text(), "");
    EXPECT_EQ(g->_folder_combo->currentText(), "(no folders configured)");
}

TEST_F(Guide, ButtonsOpenTheSettingsWindows) {
    TitleCodingGuide* g = open();
    std::vector<QString> calls;
    // Replaces the window's opener with one that records its arguments. It refers to the local
    // list, so it may run only while this test's body does.
    g->_open_item_specifics = [&](QWidget* p, const QString& folder, const QString& category) {
        EXPECT_EQ(p, g);
        calls.push_back("specifics " + folder + " " + category);
    };
    g->_open_category_mapping = [&](QWidget* p) -> QWidget* {
        EXPECT_EQ(p, g);
        calls.push_back("profiles");
        return nullptr;
    };
    g->_aspects_btn->click();
    g->_change_cat_btn->click();
    g->_change_store_btn->click();
    // The folder and category are those of the first mapping, selected on opening. The category
    // and store buttons both lead to the same profiles window, and its null result has to be
    // accepted.
    EXPECT_EQ(calls, (std::vector<QString>{"specifics Jewellery/Rings 67681", "profiles", "profiles"}));

    // The real title-coding settings window opens over the guide.
    g->_title_coding_btn->click();
    test::settle();
    QWidget* codes = nullptr;
    // Ordinary child widgets of the guide are direct children too, so the search keeps just
    // visible top-level windows.
    for (auto* w : g->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isWindow() && w->isVisible()) codes = w;
    }
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(codes->windowTitle(), "Title coding settings");
    codes->close();

    // It cannot be opened: one message.
    test::BoxAnswerer boxes;
    // The exception has to be caught inside the guide and turned into the message box.
    g->_open_title_coding_settings = [](QWidget*) -> QWidget* { throw std::runtime_error("no window"); };
    g->_title_coding_btn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
    EXPECT_EQ(boxes.seen.front(), qv::test::BoxAnswerer::Seen(QString("Title coding"), QString("Title coding settings not available.")));
}

TEST_F(Guide, WithoutFolderMappingsTheButtonsSayOrDoNothing) {
    // Overwrites what SetUp() wrote, and has to come before open() so that the guide starts
    // without mappings.
    settings.write_config({{"docs_base_url", "https://docs.example/"}});
    TitleCodingGuide* g = open();
    EXPECT_EQ(g->_folders, QStringList{"(no folders configured)"});
    int opened_windows = 0;
    g->_open_item_specifics = [&](QWidget*, const QString&, const QString&) { ++opened_windows; };
    g->_open_category_mapping = [&](QWidget*) -> QWidget* {
        ++opened_windows;
        return nullptr;
    };
    test::BoxAnswerer boxes;
    // The two silent buttons go first. One box in total, and that one titled "Aspects", then shows
    // that they raised none of their own.
    g->_change_cat_btn->click();
    g->_change_store_btn->click();
    g->_aspects_btn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
    EXPECT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen.front(), qv::test::BoxAnswerer::Seen(QString("Aspects"), QString("No category selected.")));
    EXPECT_EQ(opened_windows, 0);
}
