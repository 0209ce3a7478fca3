// Every window of the program, opened as a seller would on a small laptop
// screen (screen.json: 1280 x 768, the narrower of 1280 x 800 and the shorter
// of 1366 x 768): it fits the screen with all its content, every entry and
// drop-down list has a label a screen reader can read, every label in sight
// is read with what it shows, and a ticked check box shows a tick.

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <functional>
#include <memory>

#include "base/async.h"
#include "classic/bundle_folder.h"
#include "classic/precheck.h"
#include "classic/uploader.h"
#include "gui/base/date_picker.h"
#include "gui/base/dialog_compact.h"
#include "gui/base/screen_fit.h"
#include "gui/classic/cat_bundle_window.h"
#include "gui/classic/precheck_windows.h"
#include "gui/classic/start_tabs_window.h"
#include "gui/classic/template_editor.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/preview_card.h"
#include "gui/classic/upload_progress.h"
#include "gui/profiles/category_mapping.h"
#include "gui/profiles/category_pickers.h"
#include "gui/profiles/folders_pane.h"
#include "gui/profiles/template_editor_profiles.h"
#include "gui/profiles/title_coding_settings.h"
#include "gui/specifics/item_specifics.h"
#include "gui/start/start_window.h"
#include "gui/titlecodes/title_coding_guide.h"
#include "settings/config.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"

using namespace qv;
using namespace qv::gui;

namespace {

using Check = std::function<void(QWidget*)>;

struct WindowCase {
    const char* name;
    // Opens the window, runs `check` on it while it is shown, and closes it.
    std::function<void(QWidget* parent, const Check& check)> open;
};

// What a window started in the background (the start window's status check,
// which may take over the account the server has signed in) has ended and its
// results have landed before the next window opens: a late result belongs to
// the window that asked for it, never to the next one.
void background_work_ended() {
    EXPECT_TRUE(qv::wait_for_process_pools(60000));
    test::settle();
}

// A window that opens and returns at once.
std::function<void(QWidget*, const Check&)> returns(std::function<QWidget*(QWidget*)> make) {
    return [make](QWidget* parent, const Check& check) {
        QPointer<QWidget> w = make(parent);
        ASSERT_FALSE(w.isNull());
        w->show();
        test::settle();
        check(w);
        delete w.data();
        background_work_ended();
    };
}

// A window that waits until it is closed: checked from inside its own wait.
std::function<void(QWidget*, const Check&)> waits(std::function<void(QWidget*)> run) {
    return [run](QWidget* parent, const Check& check) {
        bool seen = false;
        test::answer_modal([&](QWidget* modal) {
            seen = true;
            test::settle();
            check(modal);
            if (auto* dlg = qobject_cast<QDialog*>(modal)) dlg->reject();
            else modal->close();
        });
        run(parent);
        EXPECT_TRUE(seen);
        background_work_ended();
    };
}

Record shop_settings(const std::string& base_url) {
    Record cfg = Record::parse(R"({
        "site": "NL", "category_head_folder": "/tmp/qv-no-such-head",
        "profiles": [{"id": "p1", "name": "Vases", "category_ids": {"NL": {"id": "100101", "name": "Vazen"}}}],
        "listing_settings_profiles": [{"id": "s1", "name": "Shop default", "site": "NL", "listing_type": "fixedprice"}],
        "folder_category_mappings": [{"folder": "Home/Vases", "ebay_category_id": "100101"},
                                     {"folder": "Home/Lamps", "profile_ref": "PROFILE:p1"},
                                     {"folder": "Toys"}]
    })");
    cfg["server"] = {{"base_url", base_url}, {"timeout_seconds", 10}};
    return cfg;
}

const std::vector<WindowCase>& every_window() {
    static const std::vector<WindowCase> windows = {
        {"start window", returns([](QWidget*) { return new App(); })},
        {"workflow choice", returns([](QWidget* parent) {
             const auto known = logic::_collect_known_category_rels(qv::settings::load());
             return open_workflow_choice(parent, known.head, known.mapped, known.folders, {});
         })},
        {"batch settings", returns([](QWidget* parent) { return new StartTabsWindow(parent, "/tmp"); })},
        {"batch description template", returns([](QWidget* parent) { return open_start_template_editor(parent); })},
        {"checking items", returns([](QWidget* parent) { return _modal_precheck(3, parent); })},
        {"title length warning", waits([](QWidget* parent) {
             _show_title_length_dialog(parent, {logic::LongTitle{92, QString(92, 'x'), "/tmp/a", "/tmp/a/x.jpg"}});
         })},
        {"upload progress", returns([](QWidget*) {
             return _modal_progress(3, std::make_shared<logic::UploadRun>());
         })},
        {"schedule picker", waits([](QWidget* parent) { pick_scheduled_datetime(parent); })},
        {"text prompt", waits([](QWidget* parent) { _qv_askstring(parent, "Preset", "Name of the preset:"); })},
        {"profiles window", returns([](QWidget* parent) { return open_category_mapping_window(parent); })},
        {"profile editor", returns([](QWidget* parent) {
             auto* owner = new CategoryMapperWindow(parent);
             QWidget* editor = owner->_edit_profile_dialog(*owner->_profile_by_id("p1"));
             QObject::connect(editor, &QObject::destroyed, owner, &QObject::deleteLater);
             return editor;
         })},
        {"listing settings editor", returns([](QWidget* parent) {
             auto* owner = new CategoryMapperWindow(parent);
             QWidget* editor =
                 owner->_open_listing_settings_profile_dialog(*owner->_listing_settings_profile_by_id("s1"));
             QObject::connect(editor, &QObject::destroyed, owner, &QObject::deleteLater);
             return editor;
         })},
        {"profiles description template", returns([](QWidget* parent) {
             return show_profile_template_editor(parent, "<p>{{title}}</p>", [](std::optional<QString>) {});
         })},
        {"category search", returns([](QWidget* parent) {
             return _popup_category_picker(parent, "NL", [](const logic::CategoryPick&) {});
         })},
        {"store category tree", returns([](QWidget* parent) {
             return _popup_store_picker(parent, "NL", [](const logic::CategoryPick&) {});
         })},
        {"bind folder to profile", waits([](QWidget* parent) {
             auto* owner = new CategoryMapperWindow(parent);
             owner->folders_pane()->_bind_folder_to_profile({"Toys"});
             delete owner;
         })},
        {"add folders setup", returns([](QWidget* parent) -> QWidget* {
             auto* owner = new CategoryMapperWindow(parent);
             owner->folders_pane()->_add_categories_flow();
             QWidget* dlg = owner->findChild<QWidget*>("qvAddFoldersSetup");
             if (dlg) QObject::connect(dlg, &QObject::destroyed, owner, &QObject::deleteLater);
             return dlg;
         })},
        {"title coding settings", returns([](QWidget* parent) { return open_title_coding_settings(parent); })},
        {"item specifics editor", returns([](QWidget* parent) {
             return open_item_specifics_window(parent, ItemSpecificsPreselect{QString("Home/Vases"), {}, {}, {}});
         })},
        {"title coding guide", returns([](QWidget* parent) { return open_title_coding_guide(parent, "live"); })},
        {"listings manager", returns([](QWidget* parent) { return new ManageListingsWindow(parent, "single"); })},
        {"listings manager scrolled past the item's title", returns([](QWidget* parent) -> QWidget* {
             auto* w = new ManageListingsWindow(parent, "listings");
             w->show();
             test::settle();
             w->bucket()._add_rows_to_draft(
                 {Record{{"source", "local"}, {"key", "Vase"}, {"clean_title", "Blue glass vase, hand blown"}}});
             w->bucket().select_row("Vase");
             w->card()._set_preview_preset_collapsed(false);  // a long side, to scroll
             test::settle();
             QScrollBar* bar = w->_right_canvas->verticalScrollBar();
             bar->setValue(bar->maximum());
             test::settle();
             return w;
         })},
    };
    return windows;
}

// Entries, drop-down lists, spin boxes and text fields a seller types into.
bool is_field(const QWidget* w) {
    if (qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w)) return true;
    if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        // The entry inside a drop-down list or spin box is named by its owner.
        return !qobject_cast<const QComboBox*>(e->parentWidget()) &&
               !qobject_cast<const QAbstractSpinBox*>(e->parentWidget());
    }
    if (auto* t = qobject_cast<const QPlainTextEdit*>(w)) return !t->isReadOnly();
    if (auto* t = qobject_cast<const QTextEdit*>(w)) return !t->isReadOnly();
    return false;
}

// A label is read by its name when it has one of its own, else by its text:
// what it shows must be in what is read (its name or its description).
bool reads_its_text(QLabel* label) {
    QString shown = label->text();
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(shown))) {
        QTextDocument doc;
        doc.setHtml(shown);
        shown = doc.toPlainText();
    }
    shown = shown.remove(u'&').simplified();
    if (shown.isEmpty()) return true;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label);
    if (!a) return false;
    QString read = a->text(QAccessible::Name) + u' ' + a->text(QAccessible::Description);
    read = read.remove(u'&').simplified();
    return read.contains(shown);
}

// What a screen reader announces for the field: its own name, or the label
// that names it as buddy.
bool has_label(QWidget* field) {
    if (!field->accessibleName().trimmed().isEmpty()) return true;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field);
    return a && !a->relations(QAccessible::Label).isEmpty();
}

QString describe(const QWidget* w) {
    return QString("%1 %2").arg(w->metaObject()->className(), w->objectName());
}

class EveryWindow : public test::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        server().sign_in("seller_one");
        settings.write_config(shop_settings(server().base_url()));
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &parent) w->deleteLater();
        test::settle();
    }
    QWidget parent;
};

}  // namespace

TEST_F(EveryWindow, FitsASmallLaptopScreenWithAllItsContent) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The laptop screen of screen.json (ctest sets it), or Xvfb at 1366x768 or 1280x800.
    ASSERT_TRUE(screen.width() >= 1280 && screen.width() <= 1366 && screen.height() <= 800)
        << "run on a small laptop's screen, not " << screen.width() << "x" << screen.height();
    for (const WindowCase& c : every_window()) {
        SCOPED_TRACE(c.name);
        c.open(&parent, [&](QWidget* w) {
            const QSize room = available_room(w);
            EXPECT_LE(w->width(), room.width());
            EXPECT_LE(w->height(), room.height());
            EXPECT_LE(w->minimumWidth(), room.width());
            EXPECT_LE(w->minimumHeight(), room.height());
            // What the content needs: a window smaller than that cuts it off.
            const QSize needs = w->minimumSizeHint();
            EXPECT_LE(needs.width(), w->width()) << "content needs " << needs.width() << " px across";
            EXPECT_LE(needs.height(), w->height()) << "content needs " << needs.height() << " px down";
            // For a look by eye (under Xvfb the whole screen, frame and place included).
            const QString shots = qEnvironmentVariable("QV_SHOTS_DIR");
            if (!shots.isEmpty()) {
                const QString name = shots + "/" + QString(c.name).replace(' ', '_');
                w->grab().save(name + ".png");
                const QPixmap screen_shot = w->screen()->grabWindow(0);
                if (!screen_shot.isNull()) screen_shot.save(name + "_screen.png");
            }
        });
    }
}

TEST_F(EveryWindow, EveryFieldHasALabelAScreenReaderReads) {
    for (const WindowCase& c : every_window()) {
        SCOPED_TRACE(c.name);
        c.open(&parent, [&](QWidget* w) {
            QStringList unlabelled;
            QStringList unread;
            for (QWidget* f : w->findChildren<QWidget*>()) {
                if (f->window() != w) continue;
                // A label in sight is read with what it shows (a title, a value, a site).
                if (auto* label = qobject_cast<QLabel*>(f); label && label->isVisible() && !reads_its_text(label))
                    unread << QString("%1 \"%2\" read as \"%3\"").arg(describe(f), label->text().left(40),
                                                                      label->accessibleName());
                if (!is_field(f)) continue;
                // Hidden on purpose (a value holder): nothing to announce.
                if (f->isHidden() && f->testAttribute(Qt::WA_WState_ExplicitShowHide)) continue;
                if (!has_label(f)) unlabelled << describe(f);
            }
            EXPECT_TRUE(unlabelled.isEmpty()) << unlabelled.join(", ").toStdString();
            EXPECT_TRUE(unread.isEmpty()) << unread.join(", ").toStdString();
        });
    }
}

// A "&" meant as text ("pick, set & review") is never taken for the mark of
// an Alt-key letter, which hides it and underlines what follows: wherever Qt
// reads such marks (buttons, check boxes, tabs, group boxes, menu entries,
// the labels of fields), a text that has one before a blank, a sign or its
// end shows something else than what it says.
TEST_F(EveryWindow, EveryCaptionShowsWhatItSays) {
    const auto marks_no_letter = [](const QString& caption) {
        for (qsizetype i = 0; i < caption.size(); ++i) {
            if (caption[i] != u'&') continue;
            if (i + 1 < caption.size() && caption[i + 1] == u'&') {
                ++i;
                continue;
            }
            if (i + 1 == caption.size() || !caption[i + 1].isLetterOrNumber()) return true;
        }
        return false;
    };
    for (const WindowCase& c : every_window()) {
        SCOPED_TRACE(c.name);
        c.open(&parent, [&](QWidget* w) {
            QStringList wrong;
            const auto look = [&](const QString& caption, const QObject* where) {
                if (marks_no_letter(caption))
                    wrong << QString("%1 \"%2\"").arg(where->metaObject()->className(), caption);
            };
            for (QWidget* f : w->findChildren<QWidget*>()) {
                if (f->window() != w && !qobject_cast<QMenu*>(f)) continue;
                if (auto* b = qobject_cast<QAbstractButton*>(f)) look(b->text(), b);
                if (auto* g = qobject_cast<QGroupBox*>(f)) look(g->title(), g);
                if (auto* t = qobject_cast<QTabBar*>(f))
                    for (int i = 0; i < t->count(); ++i) look(t->tabText(i), t);
                if (auto* l = qobject_cast<QLabel*>(f); l && l->buddy()) look(l->text(), l);
                if (auto* m = qobject_cast<QMenu*>(f))
                    for (QAction* a : m->actions()) look(a->text(), m);
            }
            EXPECT_TRUE(wrong.isEmpty()) << wrong.join(", ").toStdString();
        });
    }
}

// A ticked box shows a tick, not a colour alone, whatever style the window gives it.
TEST_F(EveryWindow, TickedCheckBoxesShowATick) {
    for (const WindowCase& c : every_window()) {
        SCOPED_TRACE(c.name);
        c.open(&parent, [&](QWidget* w) {
            for (QCheckBox* box : w->findChildren<QCheckBox*>()) {
                if (!box->isVisible() || box->window() != w) continue;
                SCOPED_TRACE(box->text().toStdString());
                const QSignalBlocker quiet(box);
                const bool was = box->isChecked();
                box->setChecked(true);
                QStyleOptionButton opt;
                opt.initFrom(box);
                opt.state |= QStyle::State_On;
                const QRect mark = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
                const QImage shot = box->grab().toImage();
                box->setChecked(was);
                int dark = 0;
                for (int y = mark.top(); y <= mark.bottom(); ++y)
                    for (int x = mark.left(); x <= mark.right(); ++x)
                        if (shot.rect().contains(x, y) && QColor(shot.pixel(x, y)).lightness() < 100) ++dark;
                EXPECT_GE(dark, 6) << "no tick in " << mark.width() << "x" << mark.height();
            }
        });
    }
}

TEST(ScreenFit, SizesAreHeldToTheRoomAndNeverBelowTheMinimum) {
    QWidget w;
    const QSize room = available_room(&w);
    struct Case { QSize wanted, minimum, size, min; };
    const Case cases[] = {
        {{400, 300}, {200, 100}, {400, 300}, {200, 100}},
        {room + QSize(300, 200), {200, 100}, room, {200, 100}},
        {room + QSize(300, 200), room + QSize(100, 100), room, room},
        {{100, 80}, {300, 200}, {300, 200}, {300, 200}},
    };
    for (const auto& c : cases) {
        clamp_to_screen(&w, c.wanted, c.minimum);
        EXPECT_EQ(w.size(), c.size);
        EXPECT_EQ(w.minimumSize(), c.min);
    }
}
