/*
 * Drives the batch settings window and the start template editor through their own widgets, then
 * compares what they show with the stored settings and the payload handed on. A typical test
 * writes settings first, opens the window on them, acts as the seller would and reads the result
 * from the widgets or from the configuration. Modal dialogs need their answer arranged before the
 * call that opens them. The later tests save settings from outside the window and check that it
 * follows them without disturbing typed text. A test deletes its window itself unless submitting
 * or closing has already made it go away.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

#include "classic/start_template.h"
#include "gui/classic/start_tabs_window.h"
#include "gui/classic/template_editor.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "settings/config.h"

using namespace qv;
using namespace qv::gui;
using qv::test::answer_modal;
using qv::test::settle;

namespace {

// Call this before the action that asks for a name: the answer has to be in place when the dialog
// opens. The text is entered as given, spaces included, so trimming is left to the code under
// test.
void type_and_ok(const QString& text) {
    answer_modal([text](QWidget* w) {
        w->findChild<QLineEdit*>("qvAskEntry")->setText(text);
        w->findChild<QPushButton*>("qvAskOk")->click();
    });
}

// Also called ahead of the action that opens the box. `seen_text` is filled in while the box is
// up, so the string must outlive that action, and `which` must be a button the box really has,
// because button() returns null for others.
void press_button(QMessageBox::StandardButton which, QString* seen_text = nullptr) {
    answer_modal([which, seen_text](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // A failed assertion returns from this lambda only; the box is then left unanswered.
        ASSERT_NE(box, nullptr);
        if (seen_text) *seen_text = box->text();
        box->button(which)->click();
    });
}

// The text must match an entry exactly, case included. A failed assertion leaves pick() but not
// the calling test.
void pick(QComboBox* cb, const QString& text) {
    const int i = cb->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    cb->setCurrentIndex(i);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user, so
    // it is emitted here to reach handlers connected to that signal.
    emit cb->activated(i);
}

QStringList items(QComboBox* cb) {
    QStringList out;
    for (int i = 0; i < cb->count(); ++i) out << cb->itemText(i);
    return out;
}

class BatchSettingsWindow : public test::ServerTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, since the next line already uses its server.
        ServerTest::SetUp();
        server().sign_in("seller_one");
    }

    // Opens the window and waits until its background loads reported, so no
    // request outlives the test's settings folder.
    QPointer<StartTabsWindow> open(bool multi = false, const QString& category = {}) {
        auto* w = new StartTabsWindow(nullptr, "/tmp/tavri_bundle_0badf00d", multi, category);
        // Both spies exist before either wait, because conditions_applied may arrive while the
        // event loop is running for policies_refreshed. The count() tests below then see it and
        // skip a wait that would otherwise run out after 15 seconds.
        QSignalSpy refreshed(w, &StartTabsWindow::policies_refreshed);
        QSignalSpy conditions(w, &StartTabsWindow::conditions_applied);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(refreshed.count() > 0 || refreshed.wait(15000));
        if (!category.isEmpty()) {
            EXPECT_TRUE(conditions.count() > 0 || conditions.wait(15000));
        }
        return w;
    }

    // Merges by top-level key: a nested record such as "schedule" is replaced whole, while keys
    // not named in `extra` keep their values. Tests call it before open(), so the window starts
    // from the result.
    void write(const Record& extra) {
        Record cfg = settings.read_config();
        for (auto it = extra.begin(); it != extra.end(); ++it) cfg[it.key()] = it.value();
        settings.write_config(cfg);
    }
};

}  // namespace

TEST_F(BatchSettingsWindow, ListingTypeGtcBecomesSevenAndComesBack) {
    write({{"listing_type", "fixedprice"}, {"auction_duration", "GTC"}, {"schedule", {{"interval_minutes", 20}}}});
    QPointer<StartTabsWindow> w = open();
    EXPECT_EQ(w->duration_var, "GTC");
    // isVisibleTo() tells whether the label would show if the window did, so the check works
    // without the window being on screen.
    EXPECT_TRUE(w->gtc_label->isVisibleTo(w));
    EXPECT_FALSE(w->duration_cb->isVisibleTo(w));
    // The stored interval was 20; with a fixed price listing the field shows 0 and is locked.
    EXPECT_EQ(w->interval_entry->text(), "0");
    EXPECT_FALSE(w->interval_entry->isEnabled());

    pick(w->listing_cb, "Auction");
    // GTC does not carry over to an auction, and no auction duration has been picked yet, so 7 is
    // used.
    EXPECT_EQ(w->duration_var, "7");
    EXPECT_EQ(w->duration_cb->currentText(), "7");
    EXPECT_TRUE(w->duration_cb->isVisibleTo(w));
    EXPECT_FALSE(w->gtc_label->isVisibleTo(w));
    EXPECT_TRUE(w->interval_entry->isEnabled());

    pick(w->duration_cb, "5");
    w->interval_entry->setText("15");
    pick(w->listing_cb, "FixedPrice");
    EXPECT_EQ(w->duration_var, "GTC");
    EXPECT_EQ(w->interval_entry->text(), "0");
    pick(w->listing_cb, "Auction");
    // The 5 picked earlier is remembered across the switch to FixedPrice, so the fallback of 7
    // applies only when there is nothing to return to.
    EXPECT_EQ(w->duration_var, "5");
    delete w;
}

TEST_F(BatchSettingsWindow, MultiVariationStaysFixedPrice) {
    write({{"listing_type", "auction"}, {"auction_duration", "3"},
           {"publish_presets", Record::array({Record{{"name", "Auc"}, {"listing_type", "Auction"}, {"duration", "10"},
                                                     {"schedule_interval", "9"}}})}});
    QPointer<StartTabsWindow> w = open(true);
    // The stored settings say auction with 3 days, yet opening with multi set overrules them.
    EXPECT_EQ(w->listing_cb->currentText(), "FixedPrice");
    EXPECT_FALSE(w->listing_cb->isEnabled());
    EXPECT_FALSE(w->duration_label->isVisibleTo(w));
    EXPECT_FALSE(w->gtc_label->isVisibleTo(w));
    // The preset asks for Auction, 10 days and an interval of 9. Applying it must not get past the
    // lock, so the type stays FixedPrice and the interval 0.
    pick(w->preset_cb, "Auc");
    EXPECT_EQ(w->listing_cb->currentText(), "FixedPrice");
    EXPECT_EQ(w->interval_entry->text(), "0");
    delete w;
}

TEST_F(BatchSettingsWindow, PresetsSaveApplyAndDelete) {
    write({{"site", "NL"}});
    QPointer<StartTabsWindow> w = open();
    // The devserver's NL shipping list holds two policies of one name.
    EXPECT_EQ(items(w->ship_cb),
              (QStringList{"Pakket 4,95 (6100001)", "Brievenbuspakje 3,25", "Pakket 4,95 (6100003)"}));

    pick(w->listing_cb, "Auction");
    pick(w->duration_cb, "10");
    w->interval_entry->setText("12");
    w->vat_entry->setText("21,5");
    w->loc_entry->setText("  Utrecht ");
    w->cond_desc->setText("Small scratch");
    pick(w->condition_cb, "3000-Used");
    pick(w->ship_cb, "Pakket 4,95 (6100003)");
    // The surrounding spaces must be gone from the stored name, as the checks on "Weekly auction"
    // show.
    type_and_ok("  Weekly auction ");
    w->_save_preset();
    EXPECT_EQ(w->preset_cb->currentText(), "Weekly auction");
    const Record saved = settings.read_config()["publish_presets"][0];
    EXPECT_EQ(saved["name"], "Weekly auction");
    EXPECT_EQ(saved["listing_type"], "Auction");
    EXPECT_EQ(saved["duration"], "10");
    EXPECT_EQ(saved["location"], "Utrecht");
    EXPECT_EQ(saved["shipping_policy"], "Pakket 4,95 (6100003)");

    // Change everything, then apply the preset again.
    pick(w->listing_cb, "FixedPrice");
    w->vat_entry->setText("0");
    w->loc_entry->setText("Delft");
    w->cond_desc->clear();
    pick(w->ship_cb, "Brievenbuspakje 3,25");
    pick(w->preset_cb, "Weekly auction");
    EXPECT_EQ(w->listing_cb->currentText(), "Auction");
    EXPECT_EQ(w->duration_var, "10");
    // Picking FixedPrice had put the interval at 0 and the duration at GTC, so both must be back
    // at their auction values here.
    EXPECT_EQ(w->interval_entry->text(), "12");
    EXPECT_EQ(w->vat_entry->text(), "21,5");
    EXPECT_EQ(w->loc_entry->text(), "Utrecht");
    EXPECT_EQ(w->cond_desc->text(), "Small scratch");
    EXPECT_EQ(w->condition_cb->currentText(), "3000-Used");
    EXPECT_EQ(w->ship_cb->currentText(), "Pakket 4,95 (6100003)");

    // Saving again under the same name keeps one entry; deleting asks first.
    type_and_ok("Weekly auction");
    w->_save_preset();
    EXPECT_EQ(settings.read_config()["publish_presets"].size(), 1u);
    QString question;
    // Answering No must leave the preset in place; the same call is then repeated with Yes.
    press_button(QMessageBox::No, &question);
    w->_delete_preset();
    EXPECT_EQ(question, "Preset 'Weekly auction' verwijderen?");
    EXPECT_EQ(settings.read_config()["publish_presets"].size(), 1u);
    press_button(QMessageBox::Yes);
    w->_delete_preset();
    EXPECT_TRUE(settings.read_config()["publish_presets"].empty());
    // The placeholder entry stays when the last preset is gone.
    EXPECT_EQ(items(w->preset_cb), QStringList{"- no preset -"});
    EXPECT_EQ(w->vat_entry->text(), "21,5");  // the fields keep their values
    delete w;
}

TEST_F(BatchSettingsWindow, GoHandsThePayloadOnAfterWritingTheSettings) {
    write({{"site", "NL"}, {"description_html", "Line one\nLine two"}, {"vat_percent", 9}});
    QPointer<StartTabsWindow> w = open(false, "200101");
    // The category allows New and Used only.
    EXPECT_EQ(items(w->condition_cb), (QStringList{"1000-New", "3000-Used"}));

    std::optional<logic::StartPayload> got;
    Record written_when_called;
    bool closed = false;
    w->on_go = [&](const logic::StartPayload& p) {
        got = p;
        // Reading the settings inside the callback proves the order: whatever is found here was
        // written before the payload was handed on.
        written_when_called = settings.read_config();
    };
    w->on_close = [&] { closed = true; };

    pick(w->ship_cb, "Pakket 4,95 (6100001)");
    // Only the id is stored, not the label shown in the list.
    EXPECT_EQ(settings.read_config()["shipping_profile"], "6100001");  // saved at once
    // Pictures are taken only when the environment variable names a folder. The first pane is put
    // back afterwards so the rest of the test runs the same either way.
    if (const QString out = qEnvironmentVariable("QV_SCREENSHOT_DIR"); !out.isEmpty()) {
        settle(100);
        w->grab().save(out + "/batch_settings_basic.png");
        w->show_pane(1);
        w->grab().save(out + "/batch_settings_policies.png");
        w->show_pane(0);
    }
    // Typed with a decimal comma and replacing the stored 9; the settings must end up with the
    // number 21.5.
    w->vat_entry->setText("21,5");
    w->go_button->click();
    settle();

    ASSERT_TRUE(got);
    // Submitting makes the window go away without reporting a close, so on_go and on_close stay
    // separate outcomes.
    EXPECT_FALSE(closed);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(got->folder, "/tmp/tavri_bundle_0badf00d");
    EXPECT_TRUE(got->include_subs);
    // The line feed in the stored plain text becomes a break, and the whole is wrapped in one
    // paragraph.
    EXPECT_EQ(got->description_html, "<p>Line one<br/>Line two</p>");
    EXPECT_EQ(got->listing_type, "fixedprice");
    EXPECT_EQ(got->duration, "GTC");
    EXPECT_EQ(got->shipping_policy_id, "6100001");
    EXPECT_EQ(written_when_called["shipping_profile"], "6100001");
    EXPECT_DOUBLE_EQ(written_when_called["vat_percent"].get<double>(), 21.5);
    EXPECT_EQ(written_when_called["last_folder"], "/tmp/tavri_bundle_0badf00d");
}

TEST_F(BatchSettingsWindow, CloseAndAMissingFolderAreNeverASubmit) {
    QPointer<StartTabsWindow> w = open();
    bool went = false;
    bool closed = false;
    w->on_go = [&](const logic::StartPayload&) { went = true; };
    w->on_close = [&] { closed = true; };

    // A folder of spaces counts as no folder at all.
    w->_folder_entry->setText("  ");
    QString error;
    press_button(QMessageBox::Ok, &error);
    w->go_button->click();
    EXPECT_EQ(error, "No folder selected.");
    EXPECT_FALSE(w->_submitted);
    EXPECT_FALSE(went);
    // A refused submit must not leave traces in the settings either.
    EXPECT_FALSE(settings.read_config().contains("last_folder"));

    // The window is still open after the error, so closing it is a separate step. settle() gives
    // it time to go away before the pointer is checked.
    w->close();
    settle();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(went);
    EXPECT_TRUE(w.isNull());
}

TEST_F(BatchSettingsWindow, ConditionDescriptionFollowsTheAllowedConditions) {
    write({{"condition_code", "1000-New"}, {"condition_description", "boxed"}});
    // Passing a category makes open() wait for conditions_applied, so the checks below see the
    // state after the answer, not the stored "boxed".
    QPointer<StartTabsWindow> w = open(false, "200101");
    EXPECT_EQ(w->condition_cb->currentText(), "1000-New");
    EXPECT_FALSE(w->cond_desc->isEnabled());
    EXPECT_EQ(w->cond_desc->text(), "");  // cleared when the answer arrived

    pick(w->condition_cb, "3000-Used");
    EXPECT_TRUE(w->cond_desc->isEnabled());
    w->cond_desc->setText("worn");
    pick(w->condition_cb, "1000-New");
    EXPECT_FALSE(w->cond_desc->isEnabled());
    EXPECT_EQ(w->cond_desc->text(), "worn");  // kept: a later pick only disables it
    delete w;
}

// Another window saves while the batch settings window is open: a preset,
// a policy choice (a second batch settings window), the location. The window
// shows them; what the seller is typing stays theirs.
TEST_F(BatchSettingsWindow, FollowsWhatOtherWindowsSave) {
    QPointer<StartTabsWindow> w = open();
    ASSERT_TRUE(w);
    const logic::PolicyLists lists = logic::cached_policy_lists(settings::load());
    ASSERT_GE(lists.shipping.size(), 2u);
    const QString second = logic::policy_option_id(lists.shipping[1]);
    // Field and settings both hold "Delft" now, so nothing typed is waiting to be saved and the
    // field is free to follow the next save.
    w->loc_entry->setText("Delft");
    settings::update([](Record& cfg) { cfg["location"] = "Delft"; });
    settle();

    // The test waits for the preset alone and then reads the policy and the location, so it relies
    // on all three arriving together. The preset carries "Gouda" while the settings say "Leiden":
    // showing "Leiden" means the new preset was listed but not applied.
    settings::update([&](Record& cfg) {
        logic::put_preset(cfg, {{"name", "Weekend"}, {"location", "Gouda"}});
        cfg[logic::policy_choice_key(logic::PolicyKind::Shipping)] = second.toStdString();
        cfg["location"] = "Leiden";
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return items(w->preset_cb).contains("Weekend"); }, 5000));
    EXPECT_EQ(w->ship_cb->currentIndex(), 1) << "the choice saved last";
    EXPECT_EQ(w->loc_entry->text(), "Leiden");

    // The seller types a location; another save leaves it alone.
    w->loc_entry->setText("Haarlem");
    settings::update([](Record& cfg) { cfg["location"] = "Utrecht"; });
    // Nothing is expected to change, so there is no condition to wait for, only a fixed time in
    // which a wrong update could show up.
    settle(50);
    EXPECT_EQ(w->loc_entry->text(), "Haarlem");
    delete w.data();
}

// A template saved in another window is offered by an open template editor,
// and the one chosen stays chosen.
TEST_F(BatchSettingsWindow, TheTemplateEditorOffersTemplatesSavedElsewhere) {
    QPointer<StartTemplateEditor> ed = open_start_template_editor(nullptr);
    ASSERT_TRUE(ed);
    QComboBox* list = ed->template_list();
    ASSERT_GT(list->count(), 0);
    list->setCurrentIndex(0);
    const QString chosen = list->currentText();
    settings::update([](Record& cfg) { logic::put_saved_template(cfg, "Shop window", "<p>Hi</p>"); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return items(list).contains("Shop window"); }, 5000));
    // Compared by text, not by index, because a new entry may shift the positions.
    EXPECT_EQ(list->currentText(), chosen);
    delete ed.data();
}

namespace {

// A text field of a window that saves what the seller types and follows the
// saves it hears (its own included).
struct TypedField {
    const char* name;
    std::function<QWidget*()> open;                // the window
    std::function<QWidget*(QWidget*)> field;       // its text field
    std::function<void(QWidget*)> save;            // what makes the window save what was typed
};

// The field must be a QLineEdit or a QPlainTextEdit; the second cast is not checked. The same
// holds for the two helpers below.
QString field_text(QWidget* f) {
    if (auto* line = qobject_cast<QLineEdit*>(f)) return line->text();
    return qobject_cast<QPlainTextEdit*>(f)->toPlainText();
}

// A line break counts as one position in both the cursor and the plain text, so the result can be
// compared with the length of the text.
int field_cursor(QWidget* f) {
    if (auto* line = qobject_cast<QLineEdit*>(f)) return line->cursorPosition();
    return qobject_cast<QPlainTextEdit*>(f)->textCursor().position();
}

void clear_field(QWidget* f) {
    if (auto* line = qobject_cast<QLineEdit*>(f)) line->clear();
    else qobject_cast<QPlainTextEdit*>(f)->clear();
}

// Types `text` key by key, a line feed as Return.
void type_into(QWidget* f, const QString& text) {
    // Real key events go through the widget's own input handling and move its cursor, which
    // setText() would bypass.
    for (const QChar c : text) {
        if (c == u'\n') QTest::keyClick(f, Qt::Key_Return);
        else QTest::keyClicks(f, QString(c));
    }
}

}  // namespace

// What the seller types stays exactly as typed while the window's own saves
// come back as notices: a trailing space or line feed the stored form leaves
// out is no change to put back, and the cursor stays where the seller types.
TEST_F(BatchSettingsWindow, TypedTextSurvivesItsOwnSaves) {
    const TypedField fields[] = {
        {"batch description template", [] { return open_start_template_editor(nullptr); },
         [](QWidget* w) -> QWidget* { return static_cast<StartTemplateEditor*>(w)->editor(); },
         [](QWidget*) {}},  // every key is saved
        {"batch settings location",
         [this] {
             QPointer<StartTabsWindow> w = open();
             w->show();
             return w.data();
         },
         [](QWidget* w) -> QWidget* { return static_cast<StartTabsWindow*>(w)->loc_entry; },
         [](QWidget* w) {  // saved when the field loses the focus
             // Sent straight to the field, so the test does not depend on which window is active.
             // sendEvent() delivers before it returns, which is why the event can live on the
             // stack.
             QFocusEvent out(QEvent::FocusOut);
             QApplication::sendEvent(static_cast<StartTabsWindow*>(w)->loc_entry, &out);
         }},
    };
    // `first` is typed before the first save and `then` after it; `lines` marks text with line
    // feeds, which a single-line field cannot take.
    struct Typing { const char* first; const char* then; bool lines; };
    // The white space sits where a trimmed copy would lose it. If "Hello " were put back as
    // "Hello" after the save, typing "world" would give "Helloworld" instead of "Hello world".
    const Typing typings[] = {
        {"Hello ", "world", false},
        {"  Hello", " world", false},
        {"Hello\n", "world", true},
        {"Hello\n\n", "world", true},
        {"<p>Hi</p>\n \n", "<p>there</p>", true},
    };
    for (const TypedField& f : fields) {
        QPointer<QWidget> w = f.open();
        ASSERT_TRUE(w) << f.name;
        QWidget* field = f.field(w);
        const bool line_edit = qobject_cast<QLineEdit*>(field) != nullptr;
        for (const Typing& t : typings) {
            if (t.lines && line_edit) continue;
            SCOPED_TRACE(std::string(f.name) + ": " + t.first + "|" + t.then);
            // The typings share one window, so each has to start from an empty field.
            clear_field(field);
            type_into(field, t.first);
            f.save(w);
            settle(100);  // the save and its notice go by
            const QString expected = QString::fromUtf8(t.first) + QString::fromUtf8(t.then);
            type_into(field, t.then);
            f.save(w);
            settle(100);
            EXPECT_EQ(field_text(field).toStdString(), expected.toStdString());
            // The cursor must be at the very end, for instance at 11 after "Hello world"; text put
            // back by a notice could have moved it even when the words are right.
            EXPECT_EQ(field_cursor(field), expected.size());
        }
        delete w.data();
    }
}
