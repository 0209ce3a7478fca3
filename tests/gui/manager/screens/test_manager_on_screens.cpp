// The listings manager maximised on the screens sellers have (screen.json: a
// 1366 x 768 laptop, a 1280 x 800 laptop, a 1920 x 1080 and a 2560 x 1440
// desktop, side by side), in each mode, with 450 online listings, a folder of photo groups and
// a bucket of 20 items: the lists show enough whole rows to work with, every
// button and drop-down list is whole, nothing runs past its parent's right
// edge, the bucket says how many items it holds, and the selected item's
// controls are a Tab away and in sight. On the two laptops also: no price is
// cut and the bucket's Price, Qty, Condition and #Img are in view, each
// caption names one action, a drop-down list shows its choice whole or
// ending in "…", the sync line loses whole words only, and the item's title
// stays in sight with a profile preset open.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <vector>

#include "gui/base/elided_combo.h"
#include "gui/base/elided_label.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/builder_panel.h"
#include "gui/manager/local_tab.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/online_tab.h"
#include "gui/manager/preview_card.h"
#include "gui/manager/preview_pane.h"
#include "manager/draft_items.h"
#include "manager/listings_cache.h"
#include "support/fixtures.h"
#include "support/gui_helpers.h"
#include "support/print_qt.h"
#include "gui/manager/opened_window.h"

using namespace qv;
using namespace qv::gui;
using qv::test::settle;

namespace {

const char* const kUser = "seller_one";

struct ScreenCase {
    const char* name;
    QSize size;
    int listing_rows;  // whole rows each list shows at least
    int folder_rows;
    int thumb_row;     // height of a row with a thumbnail
};
const ScreenCase kScreens[] = {
    {"laptop", {1366, 768}, 5, 4, 40},
    {"small laptop", {1280, 800}, 5, 4, 40},
    {"desktop", {1920, 1080}, 10, 10, 40},
    // Room enough for the full header and the large thumbnails.
    {"large desktop", {2560, 1440}, 6, 6, 68},
};

const char* const kModes[] = {"single", "listings", "varistack"};

bool is_laptop(const ScreenCase& s) { return s.size.height() <= 800; }

// Prices as sellers' listings carry them, the widest first cut at 1280 x 800.
const char* const kWidePrices[] = {"€ 1.234,56", "£120.05", "US $1,299.99", "1.234,50 EUR"};
// A profile whose name is longer than the profile list is wide.
const char* const kLongProfile = "Vintage glass, porcelain and pottery from the attic";

QScreen* screen_of(QSize size) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry().size() == size) return s;
    return nullptr;
}

// Photo groups of a seller's folder, two photos each.
struct Folder {
    QTemporaryDir dir;
    QStringList firsts;
    explicit Folder(int groups) {
        const char* const names[] = {"Brass candle holder", "Blue glass vase", "Oak jewellery box", "Silver ring",
                                     "Tin toy robot",       "Wool scarf",      "Copper kettle",     "Vinyl record",
                                     "Porcelain cup",       "Leather wallet",  "Pewter tankard",    "Glass paperweight"};
        for (int g = 0; g < groups; ++g) {
            const QString stem = QString::fromUtf8(names[g % std::size(names)]) + (g >= 12 ? QString::number(g) : "");
            for (const char* suffix : {"", "b"}) {
                QImage img(640, 480, QImage::Format_RGB32);
                img.fill(QColor::fromHsv((g * 29) % 360, 120, *suffix ? 150 : 210));
                const QString path = dir.path() + "/" + stem + suffix + ".jpg";
                img.save(path, "JPG");
                if (!*suffix) firsts << path;
            }
        }
    }
};

// Twenty items as a seller's bucket holds them: titles of every length,
// prices, conditions, photos, some with a category and a description.
std::vector<Record> bucket_of_twenty(const QStringList& photos) {
    const char* const titles[] = {
        "Brass candle holder",
        "Blue glass vase, hand blown, 1970s, 24 cm high",
        "Oak jewellery box with mirror",
        "Sterling silver ring size 54 with blue topaz stone",
        "Tin toy robot",
        "Wool scarf, tartan",
        "Copper kettle for the stove, dented lid, works well",
        "Vinyl record LP",
    };
    std::vector<Record> items;
    for (int i = 0; i < 20; ++i) {
        const std::string key = "item" + std::to_string(i + 1);
        Record r{{"source", "local"},
                 {"key", key},
                 {"clean_title", std::string(titles[i % std::size(titles)]) + " " + std::to_string(i + 1)},
                 {"price", 4.5 + i * 3},
                 {"qty", 1 + i % 3},
                 {"condition_label", i % 2 ? "Used" : "New"},
                 {"images", Record::array({to_std(photos[i % photos.size()])})},
                 {"images_url", Record::array()},
                 {"a1", "Variant " + std::to_string(i + 1)},
                 {"a2", ""}};
        if (i % 3 == 0) {
            r["category_id"] = "100101";
            r["category_display"] = "Home & Garden > Decor > Vases";
        }
        if (i % 4 == 0) r["description_html"] = "<p>In good order.</p>";
        items.push_back(r);
    }
    return items;
}

std::string text_of(const QRect& r) {
    return QString("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
}

QString describe(const QWidget* w) {
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    if (auto* c = qobject_cast<const QComboBox*>(w)) text = c->currentText();
    if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text().left(40);
    const QString name = w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName();
    return QString("%1 %2 \"%3\"").arg(w->metaObject()->className(), name, text);
}

// Rows of a list whose whole height lies inside its viewport, the viewport
// itself inside the window.
int whole_rows(QAbstractItemView* view) {
    const QRect port = view->viewport()->rect();
    const QRect in_window(view->viewport()->mapTo(view->window(), QPoint(0, 0)), port.size());
    if (!view->window()->rect().contains(in_window)) return 0;
    int n = 0;
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        const QRect row = view->visualRect(view->model()->index(r, 0));
        if (row.height() > 0 && row.top() >= port.top() && row.bottom() <= port.bottom()) ++n;
    }
    return n;
}

// Inside a list or behind a scroll area's frame: laid out by the list itself.
bool inside_a_list(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(p)) return true;
    return false;
}

// What a drop-down list paints of its current choice, if that is cut: a
// choice is whole, or ends in "…" and fits its field.
QString combo_text_cut(QComboBox* combo) {
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = combo->isEditable();
    opt.currentText = combo->currentText();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
    auto* elided = dynamic_cast<ElidedComboBox*>(combo);
    const QString shown = elided ? elided->shown_text() : combo->currentText();
    const bool whole_or_dots = shown == combo->currentText() || shown.endsWith(QString::fromUtf8("…"));
    if (whole_or_dots && combo->fontMetrics().horizontalAdvance(shown) <= field.width()) return {};
    return QString("%1 has %2 px for its text, shows \"%3\"").arg(describe(combo)).arg(field.width()).arg(shown);
}

// Buttons and drop-down lists shown lower than they ask for or too narrow for
// their caption, and widgets that run past their parent's right edge.
QStringList cut_controls(QWidget* window) {
    QStringList cut;
    for (QWidget* c : window->findChildren<QWidget*>()) {
        if (!c->isVisible() || c->window() != window || inside_a_list(c)) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            if (b->height() < b->sizeHint().height())
                cut << QString("%1 is %2 px high of %3").arg(describe(b)).arg(b->height()).arg(b->sizeHint().height());
            if (auto* push = qobject_cast<QPushButton*>(b)) {
                QStyleOptionButton opt;
                opt.initFrom(push);
                opt.text = push->text();
                const QRect room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, push);
                if (push->fontMetrics().horizontalAdvance(push->text()) > room.width())
                    cut << QString("%1 has %2 px for its caption").arg(describe(b)).arg(room.width());
            } else if (b->width() < b->sizeHint().width()) {
                cut << QString("%1 is %2 px wide of %3").arg(describe(b)).arg(b->width()).arg(b->sizeHint().width());
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(c)) {
            if (combo->height() < combo->sizeHint().height())
                cut << QString("%1 is %2 px high of %3")
                           .arg(describe(combo))
                           .arg(combo->height())
                           .arg(combo->sizeHint().height());
            if (const QString why = combo_text_cut(combo); !why.isEmpty()) cut << why;
        }
        const QWidget* parent = c->parentWidget();
        if (parent && !c->isWindow() && c->geometry().right() > parent->rect().right())
            cut << QString("%1 ends at %2 in a parent %3 px wide")
                       .arg(describe(c))
                       .arg(c->geometry().right() + 1)
                       .arg(parent->width());
    }
    return cut;
}

// The widgets Tab reaches from the bucket table, going round once.
QList<QWidget*> tab_round(ManageListingsWindow* w) {
    QList<QWidget*> seen;
    w->bucket().tree_draft->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < 400; ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) break;
        QTest::keyClick(focus, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        if (!next || next == w->bucket().tree_draft) break;
        if (!seen.contains(next)) seen << next;
    }
    return seen;
}

// The selected item's controls: its category, profile, listing settings,
// specifics and the AI buttons, and its description.
std::vector<QWidget*> item_controls(ManageListingsWindow* w) {
    PreviewCard& card = w->card();
    std::vector<QWidget*> out = {card._preview_category_btn, card._preview_settings_btn,
                                 card._preview_specifics_btn, card._btn_item_ai_toggle,
                                 card._btn_describe,          card._preview_analyze_btn};
    if (!w->st._single_mode) out.push_back(card._preview_profile_btn);  // Single items shows none
    return out;
}

// Where a control of the SELECTED ITEM side stands in that side's visible part.
QRect in_side_view(ManageListingsWindow* w, QWidget* c) {
    QWidget* port = w->_right_canvas->viewport();
    return QRect(c->mapTo(port, QPoint(0, 0)), c->size());
}

void shoot(ManageListingsWindow* w, const ScreenCase& s, const char* mode, const char* tab) {
    const QString dir = qEnvironmentVariable("QV_SHOTS_DIR");
    if (dir.isEmpty()) return;
    w->grab().save(QString("%1/manager_%2x%3_%4_%5.png")
                       .arg(dir)
                       .arg(s.size.width())
                       .arg(s.size.height())
                       .arg(mode, tab));
}

class ManagerOnScreens : public test::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        test::sign_in_account(server(), settings, kUser);
        Record cfg = settings.read_config();
        // The short one is the working profile of Collections and Multi-variations.
        cfg["profiles"] = Record::array({{{"id", "a1b2c3d4e5"}, {"name", "Attic finds"}},
                                         {{"id", "b1b2c3d4e5"}, {"name", kLongProfile}}});
        settings.write_config(cfg);
        write_listings_cache(450);
    }
    // The account's synced listings, as a finished sync leaves them: titles
    // of every length, both statuses, some on another site, all with pictures.
    void write_listings_cache(int n) {
        const char* const words[] = {"Vintage", "brass", "lamp", "with", "green", "glass", "shade", "1960s",
                                     "working", "order", "rare", "Dutch", "design", "table", "light"};
        Record list = Record::array();
        for (int i = 0; i < n; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "11%010d", i);
            std::string title;
            for (int k = 0; k < 3 + i % 11; ++k) title += std::string(k ? " " : "") + words[(i + k * 7) % std::size(words)];
            list.push_back({{"item_id", id},
                            {"title", title},
                            {"status", i % 3 ? "Active" : "Unsold"},
                            {"format", "FixedPrice"},
                            {"price", i % 5 == 0 ? std::string(kWidePrices[i / 5 % std::size(kWidePrices)])
                                                   : std::to_string(5 + i % 90) + ".95"},
                            {"end_time", "2026-03-" + std::to_string(10 + i % 18) + "T12:00:00"},
                            {"site", i % 7 == 0 ? "DE" : "NL"},
                            {"has_variations", i % 9 == 0},
                            {"thumb_url", server().pictures_base_url() + "/images/g/" + id + "-0/s-l225.jpg"}});
        }
        const QString key = manager::_listings_cache_key(kUser, "NL");
        ASSERT_TRUE(manager::_save_listings_cache(
            {manager::listings_cache_path(kUser, "NL"), key, manager::listings_from(list), std::nullopt, 3, true},
            manager::now_seconds() - 120));
    }
    void TearDown() override {
        delete w.data();
        settle();
        manager::CacheWriter::shared().wait_idle();
    }

    // The window maximised on the screen, its online listings synced, the
    // folder loaded and the bucket filled; the first bucket row selected.
    void open(const ScreenCase& s, const char* mode, const Folder& folder) {
        QScreen* screen = screen_of(s.size);
        ASSERT_TRUE(screen) << "screen.json has no " << s.name << " screen";
        opener.setScreen(screen);
        opener.move(screen->geometry().topLeft() + QPoint(20, 20));
        opener.show();
        w = new ManageListingsWindow(&opener, mode, "", true);
        w->setScreen(screen);
        w->move(screen->geometry().topLeft());
        w->st._profile_apply_warned = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->st._initial_load_done; }, 20000));
        w->_show_now();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        ASSERT_EQ(w->frameGeometry(), screen->availableGeometry()) << "maximised on the " << s.name << " screen";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !w->online().sync_running() && w->online().tree_ebay->topLevelItemCount() == 100; }, 30000));
        w->local()._load_start_folder_into_local(folder.dir.path());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return w->local().tree_local->topLevelItemCount() == static_cast<int>(folder.firsts.size()); },
            20000));
        manager::DraftItems twenty;
        for (const Record& r : bucket_of_twenty(folder.firsts)) twenty.push_back(manager::make_draft_item(r));
        w->bucket()._replace_draft_items(manager::DraftList(twenty), QString());
        w->bucket()._refresh_draft_tree();
        w->bucket().select_keys({});
        w->preview()._refresh_preview();
        settle(300);  // the sashes are placed once the window is laid out
    }

    // Runs `check` on the window opened on every screen (or on the laptops
    // only) in every mode.
    template <class Check>
    void each_window(const Folder& folder, Check check, bool laptops_only = false) {
        for (const ScreenCase& s : kScreens) {
            if (laptops_only && !is_laptop(s)) continue;
            for (const char* mode : kModes) {
                SCOPED_TRACE(QString("%1 %2x%3, mode %4")
                                 .arg(s.name)
                                 .arg(s.size.width())
                                 .arg(s.size.height())
                                 .arg(mode)
                                 .toStdString());
                open(s, mode, folder);
                if (HasFatalFailure()) return;
                check(s, mode);
                if (HasFatalFailure()) return;
                delete w.data();
                settle();
            }
        }
    }

    QWidget opener;
    QPointer<ManageListingsWindow> w;
};

}  // namespace

TEST_F(ManagerOnScreens, ListsShowWholeRowsAndEveryControlIsWhole) {
    const Folder folder(12);
    each_window(folder, [&](const ScreenCase& s, const char* mode) {
        // "From eBay" with the bucket below it.
        w->nb->setCurrentIndex(0);
        settle();
        shoot(w, s, mode, "listings");
        EXPECT_GE(whole_rows(w->online().tree_ebay), s.listing_rows) << "Online listings";
        EXPECT_EQ(w->online().tree_ebay->visualRect(w->online().tree_ebay->model()->index(0, 0)).height(),
                  s.thumb_row);
        EXPECT_EQ(w->_subtitle_label->isVisible(), s.thumb_row > 40) << "the tagline where there is room";
        EXPECT_GE(whole_rows(w->bucket().tree_draft), s.listing_rows) << "Items to review";
        QStringList cut = cut_controls(w);
        EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
        const auto* count = w->findChild<QLabel*>("qvBucketCount");
        EXPECT_TRUE(count && count->isVisible() && count->text() == "20 items") << "the bucket's item count";

        // "From folder".
        w->nb->setCurrentIndex(1);
        settle();
        shoot(w, s, mode, "folder");
        EXPECT_GE(whole_rows(w->local().tree_local), s.folder_rows) << "Photos from folder";
        cut = cut_controls(w);
        EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
    });
}

TEST_F(ManagerOnScreens, SelectedItemControlsAreATabAwayAndInSight) {
    const Folder folder(4);
    each_window(folder, [&](const ScreenCase&, const char*) {
        // In sight as the window opens, nothing cut at the right.
        ASSERT_EQ(w->_right_canvas->verticalScrollBar()->value(), 0);
        const QRect view = w->_right_canvas->viewport()->rect();
        std::vector<QWidget*> controls = item_controls(w);
        controls.push_back(w->card()._preview_desc_value_lbl);
        for (QWidget* c : controls) {
            const QRect at = in_side_view(w, c);
            EXPECT_TRUE(c->isVisible() && view.contains(at))
                << describe(c).toStdString() << ": " << text_of(at) << " in a side of " << text_of(view);
        }
        // Each a Tab away.
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        const QList<QWidget*> reached = tab_round(w);
        for (QWidget* c : item_controls(w)) {
            EXPECT_TRUE(c->isEnabled()) << describe(c).toStdString();
            EXPECT_TRUE(reached.contains(c)) << describe(c).toStdString() << " is not reached by Tab";
        }
    });
}


namespace {

// The columns of a list that run past its visible part, and the cells of
// `whole_column` whose text does not fit (a price is never cut, not even
// with "…").
QStringList cut_cells(QTreeView* view, int columns_in_view, int whole_column) {
    QStringList out;
    const QHeaderView* header = view->header();
    const int room = view->viewport()->width();
    for (int c = 0; c < columns_in_view; ++c) {
        const int right = header->sectionViewportPosition(c) + header->sectionSize(c);
        if (right > room)
            out << QString("column %1 \"%2\" ends at %3 of %4")
                       .arg(c)
                       .arg(view->model()->headerData(c, Qt::Horizontal).toString())
                       .arg(right)
                       .arg(room);
    }
    if (whole_column < 0) return out;
    // The view draws a cell's text this far in from either side.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        const QString text = view->model()->index(r, whole_column).data().toString();
        const int needed = view->fontMetrics().horizontalAdvance(text) + 2 * margin;
        if (needed > header->sectionSize(whole_column))
            out << QString("\"%1\" needs %2 px of %3").arg(text).arg(needed).arg(header->sectionSize(whole_column));
    }
    return out;
}

int column_headed(QTreeView* view, const QString& heading) {
    for (int c = 0; c < view->model()->columnCount(); ++c)
        if (view->model()->headerData(c, Qt::Horizontal).toString().startsWith(heading)) return c;
    return -1;
}

// Opens what a click on the toggle opens, if it is not open yet.
void open_with(QAbstractButton* toggle) {
    if (toggle && toggle->text().startsWith(QString::fromUtf8("▸"))) toggle->click();
    settle(100);
}

}  // namespace

TEST_F(ManagerOnScreens, NoPriceIsCutAndTheColumnsTheSellerChecksAreInView) {
    const Folder folder(4);
    each_window(
        folder,
        [&](const ScreenCase& s, const char* mode) {
            w->nb->setCurrentIndex(0);
            settle(100);
            QTreeWidget* online = w->online().tree_ebay;
            const int price = column_headed(online, "Price");
            ASSERT_GE(price, 0);
            QStringList wide;
            for (int r = 0; r < online->topLevelItemCount(); ++r)
                if (online->topLevelItem(r)->text(price).size() > 6) wide << online->topLevelItem(r)->text(price);
            ASSERT_FALSE(wide.isEmpty()) << "the page shows some of the wide prices";
            // Every column of the online list in view, each price whole.
            QStringList cut = cut_cells(online, online->columnCount(), price);
            EXPECT_TRUE(cut.isEmpty()) << "From eBay:\n" << cut.join("\n").toStdString();

            // The bucket: Price, Qty, Condition and #Img in view, prices whole.
            QTreeView* bucket = w->bucket().tree_draft;
            const int images = column_headed(bucket, "#Img");
            ASSERT_GE(images, 0);
            for (const char* heading : {"Price", "Qty", "Condition"}) EXPECT_LT(column_headed(bucket, heading), images);
            cut = cut_cells(bucket, images + 1, column_headed(bucket, "Price"));
            EXPECT_TRUE(cut.isEmpty()) << "Items to review:\n" << cut.join("\n").toStdString();

            // The sync line goes on over two lines, and gives way by whole
            // words only past them: "450 listings cached …".
            ElidedLabel* sync = w->online().lbl_last_sync;
            const QString text = sync->text(), shown = sync->shown_text();
            const QString joined = QString(shown).replace(QChar('\n'), QChar(' '));
            if (sync->isVisible() && joined != text) {
                const QString more = QString::fromUtf8(" …");
                ASSERT_TRUE(joined.endsWith(more)) << shown.toStdString();
                const QString kept = joined.chopped(more.size());
                EXPECT_TRUE(text.startsWith(kept) && text.at(kept.size()) == QChar(' '))
                    << '"' << shown.toStdString() << "\" of \"" << text.toStdString() << '"';
            }
            for (const QString& line : shown.split(QChar('\n')))
                EXPECT_LE(sync->fontMetrics().horizontalAdvance(line), sync->contentsRect().width());
            shoot(w, s, mode, "numbers");
        },
        true);
}

TEST_F(ManagerOnScreens, EachCaptionNamesOneActionAndEveryChoiceIsWholeOrEndsInDots) {
    const Folder folder(4);
    each_window(
        folder,
        [&](const ScreenCase& s, const char* mode) {
            // Everything a seller opens at once: the profile group of Single
            // items and the card's profile preset.
            open_with(w->st._single_controls_toggle_btn);
            open_with(w->card()._preview_preset_toggle_btn);
            shoot(w, s, mode, "open");
            // In each area of the window (the tabs, SELECTED ITEM, the
            // bucket) buttons in sight with the same caption run the same action.
            const std::map<QString, int> same_action = {
                // The card's buttons outside Single items run the profile
                // row's and the category row's: the one profiles window, the
                // category picker, the listing-settings editor, the profile's
                // specifics editor.
                {"Edit profile...", 2},
                {"Select category", 2},
                {"Edit listing settings...", 2},
                {"Item specifics...", 2},
            };
            const QList<QWidget*> areas = {w->nb, w->_right_canvas, w->findChild<QWidget*>("qvBucketArea")};
            const auto area_of = [&](const QWidget* b) {
                for (const QWidget* p = b; p; p = p->parentWidget())
                    if (areas.contains(const_cast<QWidget*>(p))) return static_cast<int>(areas.indexOf(const_cast<QWidget*>(p)));
                return -1;
            };
            std::map<std::pair<int, QString>, QStringList> by_caption;
            for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
                if (!b->isVisible() || b->text().trimmed().isEmpty() || inside_a_list(b)) continue;
                by_caption[{area_of(b), b->text()}] << describe(b);
            }
            for (const auto& [caption, buttons] : by_caption) {
                const auto allowed = same_action.find(caption.second);
                EXPECT_LE(buttons.size(), allowed == same_action.end() ? 1 : allowed->second)
                    << buttons.join("\n").toStdString();
            }
            // Every choice of every drop-down list in sight, the profile list's
            // "No profile (manual per row)" and the long profile name included.
            QStringList profiles;
            for (QComboBox* combo : w->findChildren<QComboBox*>()) {
                if (!combo->isVisible() || inside_a_list(combo)) continue;
                const QSignalBlocker quiet(combo);
                const int was = combo->currentIndex();
                for (int i = 0; i < combo->count(); ++i) {
                    combo->setCurrentIndex(i);
                    if (combo == w->builder()._cmb_profile) profiles << combo->currentText();
                    const QString why = combo_text_cut(combo);
                    EXPECT_TRUE(why.isEmpty()) << why.toStdString();
                }
                combo->setCurrentIndex(was);
            }
            EXPECT_TRUE(profiles.contains(QString::fromUtf8(kLongProfile))) << profiles.join(", ").toStdString();
            if (w->st._single_mode) {
                EXPECT_TRUE(profiles.contains(w->st._no_profile_label));
            }
        },
        true);
}

namespace {

// The name of the shown object described "Selected item", found the way
// the accessibility bridge walks a window for a screen reader: from the
// window's interface through child() of each interface, never through the
// widgets themselves; "" when there is none.
QString title_read_as_selected_item(QWidget* window) {
    QString found;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* at, int depth) {
        if (!at || !found.isEmpty() || depth > 64) return;
        if (at->text(QAccessible::Description) == u"Selected item" && !at->state().invisible) {
            found = at->text(QAccessible::Name);
            return;
        }
        for (int i = 0; i < at->childCount(); ++i) walk(at->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);
    return found;
}

}  // namespace

TEST_F(ManagerOnScreens, TheItemsTitleStaysInSightWithAProfilePresetOpen) {
    const Folder folder(4);
    each_window(
        folder,
        [&](const ScreenCase& s, const char* mode) {
            PreviewCard& card = w->card();
            QScrollBar* side = w->_right_canvas->verticalScrollBar();
            const auto* pin = w->findChild<QLabel*>("qvPinnedTitle");
            ASSERT_TRUE(pin);
            // The title in sight: the card's own title band inside the side's
            // visible part, or the title pinned above it.
            const auto title_in_sight = [&](const std::string& when) {
                settle();
                const QRect view = w->_right_canvas->viewport()->rect();
                const QRect band = in_side_view(w, card._preview_title_lbl->parentWidget());
                if (view.contains(band)) return;
                EXPECT_TRUE(pin->isVisible() && pin->text() == card._preview_title_lbl->text())
                    << when << ": the title band at " << text_of(band) << " in a side of " << text_of(view)
                    << ", nothing pinned";
                // The pinned title sits whole above the rows, covering none of them.
                const QRect pinned(pin->mapTo(w, QPoint(0, 0)), pin->size());
                const QRect rows(w->_right_canvas->viewport()->mapTo(w, QPoint(0, 0)), view.size());
                const QRect side_area(w->_right_canvas->mapTo(w, QPoint(0, 0)), w->_right_canvas->size());
                EXPECT_TRUE(side_area.contains(pinned)) << when << ": pinned at " << text_of(pinned);
                EXPECT_LE(pinned.bottom(), rows.top()) << when << ": rows from " << rows.top();
                // A screen reader finds it as the bus lists the window: from
                // the window's own interface, child by child.
                const QString read = title_read_as_selected_item(w);
                EXPECT_EQ(read, card._preview_title_lbl->text()) << when << ": no \"Selected item\" for a screen reader";
            };
            // The card's preset (and in Single items the profile for new
            // items), read to its last line and with the side at its end.
            std::vector<std::pair<QAbstractButton*, QWidget*>> opened = {
                {card._preview_preset_toggle_btn, card._preview_preset_body}};
            if (w->st._single_mode)
                opened.push_back({w->st._single_controls_toggle_btn, w->st._single_controls_frames.last().data()});
            for (const auto& [toggle, body] : opened) {
                const std::string what = toggle->text().mid(2).toStdString();
                open_with(toggle);
                ASSERT_TRUE(body->isVisible()) << what;
                w->_right_canvas->ensureWidgetVisible(body, 0, 0);
                title_in_sight(what + " read to its end");
                const QRect view = w->_right_canvas->viewport()->rect();
                EXPECT_TRUE(view.contains(in_side_view(w, body))) << what << " at " << text_of(in_side_view(w, body));
                side->setValue(side->maximum());
                title_in_sight(what + ", the side at its end");
            }
            shoot(w, s, mode, "preset");
            // Back at the top the card's own title shows, nothing pinned.
            side->setValue(0);
            settle();
            EXPECT_FALSE(pin->isVisible());
        },
        true);
}
