/*
 * Exercises the dialog helpers one by one, from HTML cleaning and schedule times to the text
 * prompt, the hover tip, the handshake that hides a main window while a child is open, and the
 * themed look of owned dialogs. Many tests walk a table of cases, and SCOPED_TRACE puts the row's
 * name or input into a failure. The text prompt blocks its caller, so answer_modal is armed before
 * the call that opens it. Effects that come through the event loop are checked after settle() has
 * let events run, and the handshake tests share Root, a shown main window that can open children.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QHash>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>

#include "gui/base/dialog.h"
#include "gui/base/dialog_compact.h"
#include "support/gui_helpers.h"

using namespace qv::gui;
using qv::test::answer_modal;
using qv::test::settle;

namespace {

}  // namespace

// ---- HTML checks -------------------------------------------------------------

TEST(LooksLikeHtml, NeedsBothAnglesInNonBlankText) {
    // A missing text (nullopt) and an empty one are separate inputs, and both must count as not
    // HTML.
    struct Case { std::optional<QString> text; bool html; };
    const Case cases[] = {
        {QString("<p>hi</p>"), true},
        {QString("price < 5 and size > 3"), true},   // plain prose counts too
        {QString("  <b  "), false},
        {QString("no tags at all"), false},
        {QString("   \n\t "), false},
        {QString(""), false},
        {std::nullopt, false},
        {QString(" > then < "), true},
    };
    // Both angles are needed but their order is not looked at: "  <b  " has one angle and fails,
    // while " > then < " has both and passes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("<nothing>").toStdString());
        EXPECT_EQ(_looks_like_html(c.text), c.html);
    }
}

// Tag names match in either case, with spaces inside the angles and across line breaks, and the
// content goes with its tags: `x< iframe src="y" >inner< / iframe >z` becomes `xz`. Ordinary
// markup such as a div or an img comes through unchanged.
TEST(SanitizeHtml, RemovesActiveElementsOnly) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"<p>a</p><SCRIPT type=\"x\">alert(1)</script><p>b</p>", "<p>a</p><p>b</p>"},
        {"x< iframe src=\"y\" >inner< / iframe >z", "xz"},
        {"a<script>one\ntwo</embed>b", "ab"},
        {"a<script>never closed", "a<script>never closed"},
        {"<div><b>bold</b><img src=\"p.jpg\"></div>", "<div><b>bold</b><img src=\"p.jpg\"></div>"},
        {"<object data=x>1</object>mid<embed>2</embed>", "mid"},
        // shortest match: the text between two elements survives
        {"<script>1</script>keep<script>2</script>", "keep"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(_sanitize_html_for_preview(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST(HtmlPreview, FetchesNothingAndOpensNoLinks) {
    QWidget host;
    QTextBrowser* view = make_html_preview(&host);
    ASSERT_NE(view, nullptr);
    // Two separate Qt switches: openExternalLinks hands addresses to the desktop, openLinks lets
    // the view itself move to a clicked target. Both must be off for a click to do nothing.
    EXPECT_FALSE(view->openExternalLinks());
    EXPECT_FALSE(view->openLinks());
    // An invalid QVariant tells the document that there is no such resource, so a picture named by
    // the previewed HTML is not loaded from the network.
    EXPECT_FALSE(view->loadResource(QTextDocument::ImageResource, QUrl("http://example.com/a.jpg")).isValid());
}

// ---- schedule time -----------------------------------------------------------

TEST(ToDt, ReadsScheduleTexts) {
    // `want` is the exact time expected; nullopt marks input that cannot be read, for which _to_dt
    // still returns a time, half an hour from now.
    struct Case { QVariant in; std::optional<QDateTime> want; };
    // A value that already is a QDateTime must come back unchanged, without a detour through text.
    const QDateTime given(QDate(2023, 2, 3), QTime(4, 5, 6));
    const Case cases[] = {
        {QVariant(QString("2024-05-01T10:30:15.123")), QDateTime(QDate(2024, 5, 1), QTime(10, 30, 15))},
        {QVariant(QString("2024-05-01 10:30")), QDateTime(QDate(2024, 5, 1), QTime(10, 30, 0))},
        {QVariant(QString("  2024-05-01 10:30:59  ")), QDateTime(QDate(2024, 5, 1), QTime(10, 30, 59))},
        {QVariant(QString("2024-05-01")), QDateTime(QDate(2024, 5, 1), QTime(0, 0, 0))},
        {QVariant(QString("2024-5-1 9:05")), QDateTime(QDate(2024, 5, 1), QTime(9, 5, 0))},
        {QVariant(given), given},
        {QVariant(QString("")), std::nullopt},
        {QVariant(QString("tomorrow")), std::nullopt},
        {QVariant(42), std::nullopt},
        {QVariant(), std::nullopt},
    };
    // Readable texts lose their milliseconds (10:30:15.123 gives 10:30:15), and parts that are
    // left out become zero, so a bare date means midnight.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toString().toStdString());
        // Taken before the call, so the distance measured below starts no later than the clock
        // reading inside _to_dt.
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime got = _to_dt(c.in);
        if (c.want) {
            EXPECT_EQ(got, *c.want);
        } else {
            const qint64 ahead = before.secsTo(got);
            // Half an hour is 1800 s, so 1798 to 1802 passes. The two seconds on either side
            // absorb dropped fractions and a slow run.
            EXPECT_GE(ahead, 30 * 60 - 2);
            EXPECT_LE(ahead, 30 * 60 + 2);
        }
    }
}

// ---- resources and icon ------------------------------------------------------

TEST(Resources, JoinsOntoEmbeddedFolder) {
    EXPECT_EQ(resource_path("gui/ico/ico.png"), ":/gui/ico/ico.png");
    // The path is only joined onto the resource root ":/"; a file that does not exist gets a path
    // too, so callers must check for existence themselves.
    EXPECT_EQ(resource_path("missing/thing.png"), ":/missing/thing.png");
    // These succeed only if the pictures are compiled into the test program as Qt resources.
    EXPECT_TRUE(QFile::exists(resource_path(ICON_PNG32_REL)));
    EXPECT_TRUE(QFile::exists(resource_path("logo2.png")));
    QWidget w;
    apply_app_icon(&w);
    // A widget without an icon of its own reports the application's, so the application icon is
    // checked as well.
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(CONDITION_OPTIONS().size(), 10);
    // The order counts as well as the number: the list runs from new to broken, and each of these
    // two entries joins its code and its wording with a dash.
    EXPECT_EQ(CONDITION_OPTIONS().front(), "1000-New");
    EXPECT_EQ(CONDITION_OPTIONS().back(), "7000-For parts or not working");
}

// ---- the text prompt ---------------------------------------------------------

TEST(AskString, AnswersAsTheSellerDid) {
    // `act` plays the seller on the open prompt. In `want`, an empty string means an empty answer
    // was accepted, while nullopt means the prompt was cancelled; callers have to tell the two
    // apart.
    struct Case {
        const char* name;
        QString initial;
        QString ok_text;
        QString show;
        std::function<void(QWidget*)> act;
        std::optional<QString> want;
    };
    // The widgets are found by object name. After a rename findChild returns null and the actions
    // below would dereference it.
    auto entry_of = [](QWidget* dlg) { return dlg->findChild<QLineEdit*>("qvAskEntry"); };
    auto ok_of = [](QWidget* dlg) { return dlg->findChild<QPushButton*>("qvAskOk"); };
    // Filled by the actions while the prompt is up and compared after the call has returned, when
    // its widgets can no longer be relied on.
    QString seen_ok_label;
    QString seen_display;
    const Case cases[] = {
        {"ok on empty field gives empty text", "", "Save", "",
         [&](QWidget* d) {
             // Read before Return is pressed, because that key ends the prompt.
             seen_ok_label = ok_of(d)->text();
             QTest::keyClick(entry_of(d), Qt::Key_Return);
         },
         QString("")},
        {"escape gives nothing", "keep", "OK", "",
         [&](QWidget* d) { QTest::keyClick(entry_of(d), Qt::Key_Escape); }, std::nullopt},
        {"cancel button gives nothing", "keep", "OK", "",
         [&](QWidget* d) { d->findChild<QPushButton*>("qvAskCancel")->click(); }, std::nullopt},
        {"typed text replaces the selected initial value, untrimmed", "old", "", "",
         [&](QWidget* d) {
             seen_ok_label = ok_of(d)->text();
             // Typing replaces "old" only because the prompt selects the initial value; without
             // the selection the old text would still be part of the answer.
             QTest::keyClicks(entry_of(d), "  new name ");
             ok_of(d)->click();
         },
         QString("  new name ")},
        {"masked entry", "", "OK", "*",
         [&](QWidget* d) {
             QTest::keyClicks(entry_of(d), "secret");
             // displayText() is what the field paints, text() what it holds: the six letters of
             // "secret" show as six stars, yet the answer is the plain word.
             seen_display = entry_of(d)->displayText();
             ok_of(d)->click();
         },
         QString("secret")},
        {"window close button cancels", "x", "OK", "", [&](QWidget* d) { d->close(); }, std::nullopt},
    };
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the prompt, since _qv_askstring does not return until the prompt has
        // been answered.
        answer_modal(c.act);
        const auto got = _qv_askstring(&parent, "Name", "Enter a name:", c.show, c.initial, c.ok_text);
        EXPECT_EQ(got, c.want);
        // The follow-up checks pick their row by its name, so a row renamed in the table has to be
        // renamed here too.
        if (std::string(c.name) == "ok on empty field gives empty text") {
            EXPECT_EQ(seen_ok_label, "Save");
        }
        if (std::string(c.name).rfind("typed text", 0) == 0) {
            // This row passes an empty ok_text, for which the button falls back to "OK".
            EXPECT_EQ(seen_ok_label, "OK");
        }
        if (std::string(c.name) == "masked entry") {
            EXPECT_EQ(seen_display, "******");
        }
    }
}

// ---- entry context menu ------------------------------------------------------

TEST(EntryContextMenu, CtrlASelectsEverythingWithCaretAtEnd) {
    QLineEdit entry;
    entry.setText("hello world");
    _bind_entry_context_menu(&entry);
    entry.show();
    // The caret starts inside the text with nothing selected, so the selection and the caret
    // position checked below can only come from Ctrl+A.
    entry.setCursorPosition(2);
    QTest::keyClick(&entry, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(entry.selectedText(), "hello world");
    EXPECT_EQ(entry.cursorPosition(), entry.text().size());
    // With this policy Qt emits customContextMenuRequested instead of showing the line edit's
    // built-in menu.
    EXPECT_EQ(entry.contextMenuPolicy(), Qt::CustomContextMenu);
}

// ---- hover tooltip -----------------------------------------------------------

namespace {
// Searches the top-level widgets because the tip is a window of its own. A hidden tip counts as
// none, and the cast relies on the object name being given to a QLabel only.
QLabel* shown_tip() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "qvHoverTip" && w->isVisible()) return static_cast<QLabel*>(w);
    }
    return nullptr;
}
}  // namespace

TEST(AddTip, ShowsAfterDelayAndNeverForEmptyText) {
    struct Case { QString text; bool shows; };
    const Case cases[] = {{"Opens the folder", true}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QPushButton button("b");
        button.show();
        add_tip(&button, c.text);
        // The event is sent by hand, so the test does not depend on where the real pointer is.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&button, &enter);
        // The tip's delay has to fall between the two waits: nothing after the first, the tip
        // after the second. A changed delay may need both adjusted.
        settle(200);
        EXPECT_EQ(shown_tip(), nullptr) << "shown before the delay";
        settle(600);
        QLabel* tip = shown_tip();
        EXPECT_EQ(tip != nullptr, c.shows);
        if (tip) {
            EXPECT_EQ(tip->text(), c.text);
        }
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        settle();
        EXPECT_EQ(shown_tip(), nullptr);
    }
}

// ---- the hide-main handshake -------------------------------------------------

namespace {

struct Root {
    // The QPointer turns null if the widget is deleted elsewhere, and deleting null in the
    // destructor is harmless. Children still open go with the root, their Qt parent.
    QPointer<QWidget> w = new QWidget();
    Root() {
        w->resize(300, 200);
        w->show();
    }
    ~Root() { delete w.data(); }
    QWidget* open_child() {
        // Qt::Window makes the child a window of its own although it has a parent.
        // WA_DeleteOnClose is not set here, so a child that is gone after close() was ended by the
        // handshake.
        auto* c = new QWidget(w, Qt::Window);
        c->resize(100, 100);
        c->show();
        return c;
    }
};

}  // namespace

TEST(Handshake, ShowsRootAgainOnlyWhenTheLastChildCloses) {
    struct Case {
        const char* name;
        bool no_restore;
        bool opens_child;
        bool other_child_open;
        bool shown_after_open;
        bool shown_after_close;
        bool beside_open = false;  // a window opened beside the root, not through the handshake
    };
    const Case cases[] = {
        {"opener opens nothing", false, false, false, true, true},
        {"opener opens nothing, restore suspended", true, false, false, false, false},
        {"child closes", false, true, false, false, true},
        {"another hiding child still open", false, true, true, false, false},
        // A window opened beside the root (a listings manager from "New
        // batch") never kept it hidden: the root comes back.
        {"a window opened beside it still open", false, true, false, false, true, true},
        {"restore suspended", true, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Root root;
        // Opened through the handshake and before the flag is set, so this child is watched too
        // and keeps the root hidden when the other one closes.
        if (c.other_child_open) _open_child_and_iconify(root.w, [&] { root.open_child(); });
        // Opened directly, so the handshake finds it already there and must not wait for it.
        if (c.beside_open) root.open_child();
        set_no_restore(root.w, c.no_restore);
        QPointer<QWidget> child;
        bool hidden_during_open = false;
        _open_child_and_iconify(root.w, [&] {
            // Sampled inside the opener: the root has to be hidden before the opener runs, not
            // after it.
            hidden_during_open = !root.w->isVisible();
            if (c.opens_child) child = root.open_child();
        });
        settle();
        EXPECT_TRUE(hidden_during_open);
        EXPECT_EQ(root.w->isVisible(), c.shown_after_open);
        // Rows whose opener opens nothing end here; their shown_after_close is not read.
        if (!child) continue;
        child->close();
        settle();
        EXPECT_TRUE(child.isNull()) << "closing the watched window ends it";
        EXPECT_EQ(root.w->isVisible(), c.shown_after_close);
    }
}

TEST(Handshake, FailingOpenerShowsRootAndPassesFailureOn) {
    Root root;
    EXPECT_THROW(_open_child_and_iconify(root.w, [] { throw std::runtime_error("no window"); }),
                 std::runtime_error);
    // Checked without settle(): the root is back by the time the exception reaches the caller.
    EXPECT_TRUE(root.w->isVisible());

    Root held;
    // The flag outranks the failure: the exception still passes through, but the root stays
    // hidden.
    set_no_restore(held.w, true);
    EXPECT_THROW(_open_child_and_iconify(held.w, [] { throw std::runtime_error("no window"); }),
                 std::runtime_error);
    EXPECT_FALSE(held.w->isVisible());
}

TEST(Handshake, NestedCallsAndLateClearOfTheFlag) {
    Root root;
    QPointer<QWidget> child;
    _open_child_and_iconify(root.w, [&] {
        // The child is opened by the inner call, and the outer one finds it open when its opener
        // returns. One close must satisfy both.
        _open_child_and_iconify(root.w, [&] { child = root.open_child(); });
    });
    settle();
    EXPECT_FALSE(root.w->isVisible());
    ASSERT_FALSE(child.isNull());
    child->close();
    settle();
    EXPECT_TRUE(root.w->isVisible());

    // A flag cleared while the child is open lets its close bring the root back.
    set_no_restore(root.w, true);
    _open_child_and_iconify(root.w, [&] { child = root.open_child(); });
    set_no_restore(root.w, false);
    // Deleted rather than closed: the end of the child has to be noticed without a close event
    // too.
    delete child.data();
    settle();
    EXPECT_TRUE(root.w->isVisible());
}

TEST(Handshake, IgnoresMenusAndGoneRoot) {
    Root root;
    // A context menu parented to the root is not a child window.
    auto* popup = new QWidget(root.w, Qt::Popup);
    (void)popup;
    QPointer<QWidget> child;
    _open_child_and_iconify(root.w, [&] { child = root.open_child(); });
    // The popup is still alive here. If it counted as an open child, the root would stay hidden.
    child->close();
    settle();
    EXPECT_TRUE(root.w->isVisible());

    bool called = false;
    // Without a root the opener is not run at all, and asking for the flag answers false.
    _open_child_and_iconify(nullptr, [&] { called = true; });
    EXPECT_FALSE(called);
    EXPECT_FALSE(no_restore(nullptr));
}

// A box or dialog that a themed window owns takes the theme's light text, so
// it takes the theme's dark surface too: its text stays readable (it was light
// grey on the light default surface, 1.2 : 1).
TEST(Theme, ABoxOverAThemedWindowIsReadable) {
    struct Case {
        const char* name;
        std::function<QDialog*(QWidget* owner)> make;
    };
    const Case cases[] = {
        {"a warning box",
         [](QWidget* o) {
             return new QMessageBox(QMessageBox::Warning, "Settings not saved", "Your change could not be written.",
                                    QMessageBox::Ok, o);
         }},
        {"a question",
         [](QWidget* o) {
             return new QMessageBox(QMessageBox::Question, "Close", "Close the window anyway?",
                                    QMessageBox::Yes | QMessageBox::No, o);
         }},
        {"an input dialog",
         [](QWidget* o) {
             auto* d = new QInputDialog(o);
             d->setLabelText("New title:");
             return static_cast<QDialog*>(d);
         }},
        {"a plain dialog with a label",
         [](QWidget* o) {
             auto* d = new QDialog(o);
             auto* l = new QLabel("Choose a folder", d);
             l->resize(200, 30);
             return d;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        // Only the owner is themed; the box has to take its colours through being owned.
        apply_theme(&owner);
        owner.show();
        QDialog* box = c.make(&owner);
        box->show();
        // The contrast check needs a window that is on screen, so a box that never gets there ends
        // the test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        const QList<QLabel*> labels = box->findChildren<QLabel*>();
        int read = 0;
        for (QLabel* l : labels) {
            // Labels that are empty or hidden have no text to read and are passed over.
            if (l->text().isEmpty() || !l->isVisible()) continue;
            ++read;
            EXPECT_GE(qv::test::drawn_contrast(box, l), 4.5) << l->text().toStdString();
        }
        // Without this a box in which no label was found would pass unchecked.
        EXPECT_GT(read, 0);
        // Deleted before the owner leaves scope, which also takes it off the owner's list of
        // children, so it is not destroyed twice.
        delete box;
    }
}
