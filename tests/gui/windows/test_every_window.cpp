// Every window of the program, opened as a seller would on a small laptop
// screen (screen.json: 1280 x 768, the narrower of 1280 x 800 and the shorter
// of 1366 x 768): it fits the screen with all its content, every entry and
// drop-down list has a label a screen reader can read, every label in sight
// is read with what it shows, and a ticked check box shows a tick. And every
// window that waits on a box of its own survives being closed, cancelled,
// deleted, losing its owner or the program ending from inside that wait.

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
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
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
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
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
#include "gui/ai/bulk_review.h"
#include "gui/ai/item_assistant.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/builder_panel.h"
#include "gui/manager/local_tab.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/preview_card.h"
#include "gui/classic/upload_progress.h"
#include "gui/profiles/category_mapping.h"
#include "gui/profiles/category_pickers.h"
#include "gui/profiles/folders_pane.h"
#include "gui/profiles/listing_settings_profile_editor.h"
#include "gui/profiles/template_editor_profiles.h"
#include "gui/profiles/title_coding_settings.h"
#include "gui/publish/schedule_dialog.h"
#include "gui/specifics/code_map_dialog.h"
#include "gui/specifics/item_specifics.h"
#include "gui/start/start_window.h"
#include "gui/titlecodes/title_coding_guide.h"
#include "manager/draft_items.h"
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

// A listings manager with two items in its bucket.
ManageListingsWindow* manager_with_items(QWidget* owner, const char* mode = "listings") {
    auto* w = new ManageListingsWindow(owner, mode);
    w->st._profile_apply_warned = true;
    manager::DraftItems items;
    for (const char* key : {"Vase", "Lamp"}) items.push_back(manager::make_draft_item(Record{{"key", key}, {"clean_title", key}}));
    w->bucket()._replace_draft_items(manager::DraftList(items), QString());
    w->bucket()._refresh_draft_tree();
    return w;
}

// A window the listings manager opens over its bucket: it goes with the
// manager when it is closed.
QWidget* with_its_manager(ManageListingsWindow* m, QWidget* opened) {
    if (opened) QObject::connect(opened, &QObject::destroyed, m, &QObject::deleteLater);
    else delete m;
    return opened;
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
        {"item assistant", returns([](QWidget* parent) -> QWidget* {
             ManageListingsWindow* m = manager_with_items(parent);
             m->show();
             test::settle();
             m->ai()._open_desc_popup(m->st._draft_items.find("Vase"));
             return with_its_manager(m, m->ai().item_assistant());
         })},
        {"bulk review assistant", returns([](QWidget* parent) -> QWidget* {
             ManageListingsWindow* m = manager_with_items(parent);
             m->show();
             test::settle();
             return with_its_manager(m, m->ai()._open_bulk_apply_popup(m->st._draft_items.items()));
         })},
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

// A ticked box shows a tick and a chosen radio button its dot, not a colour
// alone, whatever style the window gives them.
TEST_F(EveryWindow, TickedCheckBoxesShowATick) {
    for (const WindowCase& c : every_window()) {
        SCOPED_TRACE(c.name);
        c.open(&parent, [&](QWidget* w) {
            for (QAbstractButton* box : w->findChildren<QAbstractButton*>()) {
                const bool radio = qobject_cast<QRadioButton*>(box);
                if (!radio && !qobject_cast<QCheckBox*>(box)) continue;
                if (!box->isVisible() || box->window() != w) continue;
                SCOPED_TRACE(box->text().toStdString());
                const QSignalBlocker quiet(box);
                // The radio buttons chosen before, given back after the look.
                QList<QRadioButton*> chosen;
                for (QRadioButton* r : w->findChildren<QRadioButton*>())
                    if (r->isChecked()) chosen << r;
                const bool was = box->isChecked();
                box->setChecked(true);
                QStyleOptionButton opt;
                opt.initFrom(box);
                opt.state |= QStyle::State_On;
                const QRect mark = box->style()->subElementRect(
                    radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &opt, box);
                const QImage shot = box->grab().toImage();
                if (!radio) box->setChecked(was);
                for (QRadioButton* r : chosen) {
                    const QSignalBlocker quiet_too(r);
                    r->setChecked(true);
                }
                int dark = 0;
                for (int y = mark.top(); y <= mark.bottom(); ++y)
                    for (int x = mark.left(); x <= mark.right(); ++x)
                        if (shot.rect().contains(x, y) && QColor(shot.pixel(x, y)).lightness() < 100) ++dark;
                EXPECT_GE(dark, 6) << "no mark in " << mark.width() << "x" << mark.height();
            }
        });
    }
}

// Every text in sight reads against what is behind it: labels and the captions
// of buttons, check boxes and radio buttons, at 3 : 1 at least (what large
// text needs; the palette's accent headings stand at 3.4 to 4.3 : 1). A control
// turned off on purpose may be fainter.
TEST_F(EveryWindow, EveryTextInSightReadsAgainstItsGround) {
    // Where the text of `f` is drawn, in its window's coordinates; empty: no text.
    const auto text_area = [](QWidget* f) -> QRect {
        QRect area;
        if (auto* label = qobject_cast<QLabel*>(f)) {
            if (label->text().trimmed().isEmpty()) return {};
            area = label->rect();
        } else if (auto* b = qobject_cast<QAbstractButton*>(f)) {
            // A caption of signs alone (an emoji, an arrow) is a picture, not text.
            if (!std::any_of(b->text().cbegin(), b->text().cend(), [](QChar ch) { return ch.isLetterOrNumber(); }))
                return {};
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            QStyle::SubElement part = QStyle::SE_PushButtonContents;
            if (qobject_cast<QCheckBox*>(b)) part = QStyle::SE_CheckBoxContents;
            else if (qobject_cast<QRadioButton*>(b)) part = QStyle::SE_RadioButtonContents;
            else if (!qobject_cast<QPushButton*>(b)) return {};
            area = b->style()->subElementRect(part, &opt, b);
        } else {
            return {};
        }
        area &= f->visibleRegion().boundingRect();
        return area.isEmpty() ? QRect() : area.translated(f->mapTo(f->window(), QPoint(0, 0)));
    };
    for (const WindowCase& c : every_window()) {
        SCOPED_TRACE(c.name);
        c.open(&parent, [&](QWidget* w) {
            QStringList faint;
            // Held weakly: a window still settling may replace a widget while it is looked at again.
            QList<QPointer<QWidget>> parts;
            for (QWidget* f : w->findChildren<QWidget*>()) parts << f;
            for (const QPointer<QWidget>& f : parts) {
                if (!f || f->window() != w || !f->isVisible() || !f->isEnabled() || text_area(f).isEmpty()) continue;
                const auto seen = [&] {
                    // A part the settling window hid or took away meanwhile is out of sight.
                    const bool in_sight = f && f->isVisible() && f->window() == w;
                    const QRect now = in_sight ? text_area(f) : QRect();
                    return now.isEmpty() ? 21.0 : test::drawn_contrast(w, now);
                };
                // A window still settling (a layout, a line that fills in)
                // is looked at again once it has settled.
                if (seen() >= 3.0 || QTest::qWaitFor([&] { return seen() >= 3.0; }, 2000)) continue;
                const auto* label = qobject_cast<QLabel*>(f);
                const QString text = label ? label->text() : static_cast<QAbstractButton*>(f.data())->text();
                faint << QString("%1 \"%2\" %3 : 1").arg(describe(f), text.left(40)).arg(seen(), 0, 'f', 1);
            }
            EXPECT_TRUE(faint.isEmpty()) << faint.join(", ").toStdString();
        });
    }
}

// Every button, drop-down list and entry is high enough to hit and to read
// its caption: 22 pixels at least.
TEST_F(EveryWindow, EveryControlIsHighEnoughToHit) {
    const auto is_control = [](const QWidget* f) {
        if (qobject_cast<const QCheckBox*>(f) || qobject_cast<const QRadioButton*>(f)) return false;
        return qobject_cast<const QAbstractButton*>(f) || qobject_cast<const QComboBox*>(f) ||
               qobject_cast<const QAbstractSpinBox*>(f) ||
               (qobject_cast<const QLineEdit*>(f) && !qobject_cast<const QComboBox*>(f->parentWidget()) &&
                !qobject_cast<const QAbstractSpinBox*>(f->parentWidget()));
    };
    for (const WindowCase& c : every_window()) {
        SCOPED_TRACE(c.name);
        c.open(&parent, [&](QWidget* w) {
            QStringList small;
            for (QWidget* f : w->findChildren<QWidget*>()) {
                if (f->window() != w || !f->isVisible() || !is_control(f) || f->visibleRegion().isEmpty()) continue;
                if (f->height() < 22) small << QString("%1 \"%2\" %3 px").arg(describe(f), f->accessibleName()).arg(f->height());
            }
            EXPECT_TRUE(small.isEmpty()) << small.join(", ").toStdString();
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

// ---- a window closed while a box of its own is up ---------------------------------------------

namespace {

// A window whose handler shows a box (or another window it waits on) and
// waits for the answer.
struct BoxCase {
    const char* name;
    const char* box_kind;  // the class of what comes up
    // Opens the window under `owner`, shown.
    std::function<QWidget*(QWidget* owner)> open;
    // The seller's step that brings the box; returns once its handler has.
    std::function<void(QWidget* window)> raise;
};

// How the window ends while its box is up: its close or Cancel pressed (by
// a screen reader, or a click already on its way), rejected as a dialog,
// deleted, its owner deleted, or the program ending (every window closed).
enum class Ending { Closed, Rejected, Deleted, OwnerDeleted, ProgramEnds };

const char* ending_name(Ending e) {
    switch (e) {
        case Ending::Closed: return "closed";
        case Ending::Rejected: return "rejected";
        case Ending::Deleted: return "deleted";
        case Ending::OwnerDeleted: return "owner deleted";
        case Ending::ProgramEnds: return "program ends";
    }
    return "";
}

QPushButton* button_titled(QWidget* window, const QString& text) {
    for (auto* b : window->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

void click(QWidget* window, const QString& text) {
    if (QPushButton* b = button_titled(window, text)) b->click();
}

// A plain window of the seller's whose handler waits on a prompt.
QWidget* caller_window(QWidget* owner) {
    auto* w = new QWidget(owner, Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->resize(300, 200);
    return w;
}

// Answers whatever came up as the seller would let it go: a "Discard" where
// the window asks about work it would lose, else No, Cancel or Escape.
void let_go(QWidget* up) {
    if (auto* box = qobject_cast<QMessageBox*>(up)) {
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::DestructiveRole) return b->click();
        for (auto which : {QMessageBox::No, QMessageBox::Cancel})
            if (QAbstractButton* b = box->button(which)) return b->click();
        if (QAbstractButton* b = box->escapeButton()) return b->click();
        if (QAbstractButton* b = box->button(QMessageBox::Ok)) return b->click();
        return box->reject();
    }
    if (auto* dlg = qobject_cast<QDialog*>(up)) return dlg->reject();
    up->close();
}

bool belongs_to(const QObject* o, const QObject* owner) {
    for (; o; o = o->parent())
        if (o == owner) return true;
    return false;
}

const std::vector<BoxCase>& boxes_of_every_window() {
    static const Record no_site{{"id", "s9"}, {"name", "New settings"}};
    static const std::vector<BoxCase> cases = {
        {"listing settings editor, Site required", "QMessageBox",
         [](QWidget* owner) {
             auto* mapper = new CategoryMapperWindow(owner);
             return mapper->_open_listing_settings_profile_dialog(no_site);
         },
         [](QWidget* w) { w->findChild<QPushButton*>("qvLsRefresh")->click(); }},
        {"listing settings editor, waiting on its template editor", "QWidget",
         [](QWidget* owner) {
             auto* mapper = new CategoryMapperWindow(owner);
             return mapper->_open_listing_settings_profile_dialog(no_site);
         },
         [](QWidget* w) { click(w, "Open editor..."); }},
        {"profile editor, no listing settings to edit", "QMessageBox",
         [](QWidget* owner) {
             auto* mapper = new CategoryMapperWindow(owner);
             return mapper->_edit_profile_dialog(*mapper->_profile_by_id("p1"));
         },
         [](QWidget* w) { click(w, "Edit settings..."); }},
        {"profiles window, delete question", "QMessageBox",
         [](QWidget* owner) -> QWidget* { return new CategoryMapperWindow(owner); },
         [](QWidget* w) {
             auto* list = w->findChild<QTreeWidget*>("qvListingList");
             list->topLevelItem(0)->setSelected(true);
             click(w->findChild<QWidget*>("qvListingProfilesPane"), "Delete");
         }},
        {"profiles window, bind folder dialog", "QDialog",
         [](QWidget* owner) -> QWidget* { return new CategoryMapperWindow(owner); },
         [](QWidget* w) { static_cast<CategoryMapperWindow*>(w)->folders_pane()->_bind_folder_to_profile({"Toys"}); }},
        {"add folders setup, no root", "QMessageBox",
         [](QWidget* owner) -> QWidget* {
             auto* mapper = new CategoryMapperWindow(owner);
             mapper->folders_pane()->_add_categories_flow();
             return mapper->findChild<QWidget*>("qvAddFoldersSetup");
         },
         [](QWidget* w) {
             w->findChild<QLineEdit*>("qvRootEntry")->clear();
             w->findChild<QPushButton*>("qvSetupGo")->click();
         }},
        {"profiles description template, nothing to delete", "QMessageBox",
         [](QWidget* owner) { return show_profile_template_editor(owner, "<p>x</p>", [](std::optional<QString>) {}); },
         [](QWidget* w) { click(w, "Delete"); }},
        {"profiles description template, template name prompt", "QDialog",
         [](QWidget* owner) { return show_profile_template_editor(owner, "<p>x</p>", [](std::optional<QString>) {}); },
         [](QWidget* w) { click(w, "Save as template..."); }},
        {"profiles description template, colour", "QColorDialog",
         [](QWidget* owner) { return show_profile_template_editor(owner, "<p>x</p>", [](std::optional<QString>) {}); },
         [](QWidget* w) { click(w, "Color"); }},
        {"title coding settings, Code and Text missing", "QMessageBox",
         [](QWidget* owner) { return open_title_coding_settings(owner); },
         [](QWidget* w) { click(w, "Add / Update"); }},
        // Its value dialog, or the box asking for an aspect first while the aspects load.
        {"item specifics editor, set value", "QDialog",
         [](QWidget* owner) {
             return open_item_specifics_window(owner, ItemSpecificsPreselect{QString("Home/Vases"), {}, {}, {}});
         },
         [](QWidget* w) { static_cast<ItemSpecificsWindow*>(w)->_open_set_value_dialog(); }},
        {"title codes of an aspect, no code typed", "QMessageBox",
         [](QWidget* owner) -> QWidget* {
             return new CodeMapDialog(owner, Record::object(), "Kleur", {"Blauw", "Rood"}, {}, {});
         },
         [](QWidget* w) { static_cast<CodeMapDialog*>(w)->_add_update(); }},
        {"title coding guide, no category", "QMessageBox",
         [](QWidget* owner) { return open_title_coding_guide(owner, "live"); },
         [](QWidget* w) {
             static_cast<TitleCodingGuide*>(w)->_cfg = Record::object();  // no folders mapped yet
             click(w, QString::fromUtf8("Aspects…"));
         }},
        {"batch settings, preset name prompt", "QDialog",
         [](QWidget* owner) -> QWidget* { return new StartTabsWindow(owner, "/tmp"); },
         [](QWidget* w) { w->findChild<QPushButton*>("qvSavePreset")->click(); }},
        {"batch settings, no folder", "QMessageBox",
         [](QWidget* owner) -> QWidget* { return new StartTabsWindow(owner, "/tmp"); },
         [](QWidget* w) {
             w->findChild<QLineEdit*>("qvFolder")->clear();
             click(w, "Go!");
         }},
        {"batch settings, schedule picker", "QDialog",
         [](QWidget* owner) -> QWidget* { return new StartTabsWindow(owner, "/tmp"); },
         [](QWidget* w) { w->findChild<QPushButton*>("qvPickSchedule")->click(); }},
        {"batch description template, nothing to delete", "QMessageBox",
         [](QWidget* owner) -> QWidget* { return open_start_template_editor(owner); },
         [](QWidget* w) { click(w, "Delete"); }},
        {"batch description template, logo prompt", "QDialog",
         [](QWidget* owner) -> QWidget* { return open_start_template_editor(owner); },
         [](QWidget* w) { w->findChild<QPushButton*>("qvInsertLogo")->click(); }},
        {"workflow choice, no categories ticked", "QMessageBox",
         [](QWidget* owner) { return open_workflow_choice(owner, "/tmp/qv-no-such-head", {"Home/Vases"}, {}, {}); },
         [](QWidget* w) {
             w->findChild<QRadioButton*>("qvMode_classic")->setChecked(true);
             w->findChild<QPushButton*>("qvNext")->click();
         }},
        {"start window, status menu", "QMenu", [](QWidget*) -> QWidget* { return new App(); },
         [](QWidget* w) { static_cast<App*>(w)->_show_status_menu(); }},
        {"start window, no root folder", "QMessageBox", [](QWidget*) -> QWidget* { return new App(); },
         [](QWidget* w) { static_cast<App*>(w)->after_categories({}); }},
        {"a window's text prompt", "QDialog", caller_window,
         [](QWidget* w) { _qv_askstring(w, "Preset", "Name of the preset:"); }},
        {"a window's title length warning", "QDialog", caller_window,
         [](QWidget* w) {
             _show_title_length_dialog(w, {logic::LongTitle{92, QString(92, 'x'), "/tmp/a", "/tmp/a/x.jpg"}});
         }},
        {"a window's publish schedule", "QDialog", caller_window,
         [](QWidget* w) { _open_single_publish_schedule_dialog(w); }},
        {"listings manager, clear bucket question", "QMessageBox",
         [](QWidget* owner) -> QWidget* { return manager_with_items(owner); },
         [](QWidget* w) { static_cast<ManageListingsWindow*>(w)->bucket()._clear_draft_all(); }},
        {"listings manager, select images", "QFileDialog",
         [](QWidget* owner) -> QWidget* { return manager_with_items(owner); },
         [](QWidget* w) { static_cast<ManageListingsWindow*>(w)->local()._add_files(); }},
        {"listings manager, rename item prompt", "QDialog",
         [](QWidget* owner) -> QWidget* { return manager_with_items(owner, "single"); },
         [](QWidget* w) {
             auto* m = static_cast<ManageListingsWindow*>(w);
             m->bucket().select_row("Vase");
             test::settle();
             m->card()._rename_preview_item();
         }},
        {"listings manager, waiting on its listing settings editor", "QDialog",
         [](QWidget* owner) -> QWidget* { return manager_with_items(owner); },
         [](QWidget* w) { static_cast<ManageListingsWindow*>(w)->builder().btn_edit_listing_settings->click(); }},
        {"item assistant, no text", "QMessageBox",
         [](QWidget* owner) -> QWidget* {
             ManageListingsWindow* m = manager_with_items(owner);
             m->show();
             m->ai()._open_desc_popup(manager::make_draft_item(Record{{"key", ""}}));
             return m->ai().item_assistant();
         },
         [](QWidget* w) { static_cast<ItemAssistant*>(w)->_run_ai(); }},
        {"bulk review, nothing checked", "QMessageBox",
         [](QWidget* owner) -> QWidget* {
             ManageListingsWindow* m = manager_with_items(owner);
             m->show();
             return m->ai()._open_bulk_apply_popup(m->st._draft_items.items());
         },
         [](QWidget* w) {
             auto* review = static_cast<BulkReviewAssistant*>(w);
             for (auto& row : review->rows) row.include = false;
             review->_finish_pending_analysis();
         }},
    };
    return cases;
}

}  // namespace

// Each window's box comes up; from inside the box's own wait the window ends
// one way or another; the box is answered. Nothing crashes (and, under
// AddressSanitizer, nothing touches a window that is gone); the window is
// out of sight at once and gone once deleted, its owner with it.
TEST_F(EveryWindow, AWindowEndedWhileItsBoxIsUpGoesWhenTheBoxHasReturned) {
    const Ending endings[] = {Ending::Closed, Ending::Rejected, Ending::Deleted, Ending::OwnerDeleted,
                              Ending::ProgramEnds};
    for (const BoxCase& c : boxes_of_every_window()) {
        for (const Ending ending : endings) {
            SCOPED_TRACE(std::string(c.name) + ", " + ending_name(ending));
            auto* owner_window = new QWidget();
            QPointer<QWidget> owner(owner_window);
            QPointer<QWidget> win = c.open(owner_window);
            ASSERT_FALSE(win.isNull());
            // Only a dialog is rejected; a window without an owner does not end with one.
            if ((ending == Ending::Rejected && !qobject_cast<QDialog*>(win.data())) ||
                (ending == Ending::OwnerDeleted && !belongs_to(win, owner))) {
                delete owner.data();
                delete win.data();
                background_work_ended();
                continue;
            }
            win->show();
            test::settle();
            const bool deleted_on_close = win->testAttribute(Qt::WA_DeleteOnClose);
            QList<QWidget*> before;
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t->isVisible()) before << t;

            QPointer<QWidget> first;
            QString first_kind;
            bool ended = false;
            // The ending runs as an event of the box's own wait; nested boxes
            // it brings (a question before the window closes) are answered
            // meanwhile by the poll.
            QTimer end_now;
            end_now.setSingleShot(true);
            QObject::connect(&end_now, &QTimer::timeout, [&] {
                switch (ending) {
                    case Ending::Closed: QMetaObject::invokeMethod(win, "close"); break;
                    case Ending::Rejected: QMetaObject::invokeMethod(win, "reject"); break;
                    case Ending::Deleted: win->deleteLater(); break;
                    case Ending::OwnerDeleted: owner->deleteLater(); break;
                    case Ending::ProgramEnds: QApplication::closeAllWindows(); break;
                }
                // A deletion asked now would happen here, inside the wait.
                test::settle(1);
                ended = true;
            });
            QTimer poll;
            poll.setInterval(10);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                for (QWidget* up : QApplication::topLevelWidgets()) {
                    if (!up->isVisible() || before.contains(up) || up == win) continue;
                    if (up->windowType() == Qt::ToolTip) continue;
                    if (!first) {
                        first = up;
                        first_kind = up->metaObject()->className();
                        if (!up->inherits(c.box_kind)) first_kind += " (not " + QString(c.box_kind) + ")";
                        end_now.start(0);
                        return;
                    }
                    if (up == first && !ended) continue;  // ended from inside its own wait first
                    let_go(up);
                    return;
                }
            });
            poll.start();
            c.raise(win);
            poll.stop();
            test::settle();

            EXPECT_TRUE(ended) << "no box came up";
            EXPECT_TRUE(first_kind.isEmpty() || !first_kind.contains("(not ")) << first_kind.toStdString();
            EXPECT_TRUE(win.isNull() || !win->isVisible());
            const bool deleted = ending == Ending::Deleted || ending == Ending::OwnerDeleted || deleted_on_close;
            if (deleted) EXPECT_TRUE(QTest::qWaitFor([&] { return win.isNull(); }, 5000));
            if (ending == Ending::OwnerDeleted) EXPECT_TRUE(QTest::qWaitFor([&] { return owner.isNull(); }, 5000));

            delete owner.data();
            delete win.data();
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t != &parent && !before.contains(t)) t->deleteLater();
            background_work_ended();
        }
    }
}
