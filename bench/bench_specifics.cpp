// The item-specifics editor on a large settings file: 500 folder mappings,
// 200 profiles and an aspects cache of about 5 MB.
//   open_ms:  from creating the window to its preselected target shown with
//             its aspects (median of 5 opens, each with the process's aspects
//             cache cold, as the first open of a session has it)
//   hover_us: one tooltip update as the pointer moves over the table
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/specifics/item_specifics.h"
#include "settings/config.h"
#include "specifics/aspects_cache.h"

using qv::Record;

namespace {

// Twenty aspects with twelve values each. The first three are required, and odd-numbered ones
// allow only listed values. The value texts depend on category % 97, so category 98 repeats those
// of category 1.
Record aspect_list(int category) {
    Record list = Record::array();
    for (int a = 0; a < 20; ++a) {
        Record values = Record::array();
        for (int v = 0; v < 12; ++v) values.push_back({{"localizedValue", "Value " + std::to_string(category % 97) + "-" + std::to_string(v)}});
        list.push_back({{"localizedAspectName", "Aspect " + std::to_string(a)},
                        {"aspectConstraint", {{"aspectRequired", a < 3}, {"aspectMode", a % 2 ? "SELECTION_ONLY" : "FREE_TEXT"}}},
                        {"aspectValues", values}});
    }
    return list;
}

// Mappings, profiles and cache entries refer to each other by number, so their ranges must stay in
// step when one of them changes.
Record large_settings() {
    Record cfg = Record::object();
    cfg["site"] = "NL";
    Record mappings = Record::array();
    for (int i = 0; i < 500; ++i) {
        // Category ids wrap after 400, so folders 400 to 499 share the categories of folders 0 to
        // 99.
        Record m = {{"folder", "Dept " + std::to_string(i % 20) + "/Group " + std::to_string(i % 50) + "/Folder " + std::to_string(i)},
                    {"ebay_category_id", std::to_string(100000 + i % 400)}};
        // i % 200 stays within the 200 profiles made below, so every reference finds its profile:
        // folder 405 gets p5.
        if (i % 5 == 0) m["profile_ref"] = "PROFILE:p" + std::to_string(i % 200);
        m["map_aspect_values"] = {{"Aspect 0", "Brand " + std::to_string(i)}, {"Aspect 2", "x"}};
        m["map_value_codes"] = {{"Aspect 1", {{"A", "Value 1-1"}, {"B", "Value 1-2"}}}};
        mappings.push_back(m);
    }
    cfg["folder_category_mappings"] = mappings;
    Record profiles = Record::array();
    for (int i = 0; i < 200; ++i) {
        profiles.push_back({{"id", "p" + std::to_string(i)},
                            {"name", "Profile " + std::to_string(i)},
                            {"category_ids", {{"NL", {{"id", std::to_string(100000 + i)}, {"name", "Cat"}}}}},
                            {"map_aspect_values", {{"Aspect 3", "Fixed"}}},
                            {"map_value_codes", {{"Aspect 4", {{"R", "Red"}, {"*", "Any"}}}}}});
    }
    cfg["profiles"] = profiles;
    Record cache = Record::object();
    // Covers ids 100000 to 100269; mappings to 100270 and above have no entry here.
    for (int c = 0; c < 270; ++c) cache["NL:" + std::to_string(100000 + c)] = aspect_list(c);
    cfg["taxonomy_cache"] = cache;
    return cfg;
}

}  // namespace

int main(int argc, char** argv) {
    // Must happen before the QApplication is made, which picks its platform then. A platform
    // already chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().toStdString().c_str(), 1);
    QApplication app(argc, argv);

    const Record cfg = large_settings();
    qv::settings::save(cfg);
    // Size of the cache part alone, written with an indent of two.
    std::printf("aspects_cache_mb: %.1f MB\n", double(cfg["taxonomy_cache"].dump(2).size()) / 1e6);

    qv::gui::ItemSpecificsPreselect pre;
    // Folder 407 of large_settings(): 407 % 20 and 407 % 50 are both 7. Its category is 100007,
    // which is in the cache, and it has no profile.
    pre.preselect_folder = "Dept 7/Group 7/Folder 407";
    pre.active_site = "NL";

    std::vector<double> opens;
    qv::gui::ItemSpecificsWindow* w = nullptr;
    for (int run = 0; run < 5; ++run) {
        // Outside the timed part, so closing the previous window does not count. The last window
        // stays open for the hover test.
        delete w;
        qv::specifics::taxonomy_cache().reset();
        QElapsedTimer t;
        t.start();
        w = new qv::gui::ItemSpecificsWindow(nullptr, pre);
        // Being preselected is not enough: the table must have rows too. Events are handled in
        // slices of at most 5 ms, so the time limit is checked regularly.
        while (!(w->preselected() && w->aspects_table()->topLevelItemCount() > 0)) {
            app.processEvents(QEventLoop::AllEvents, 5);
            if (t.elapsed() > 10000) {
                std::fprintf(stderr, "the editor did not show its target\n");
                return 1;
            }
        }
        opens.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(opens.begin(), opens.end());
    // The middle of five sorted times is index 2, so one slow open does not move the figure.
    std::printf("open_ms: %.1f ms\n", opens[opens.size() / 2]);

    QTreeWidget* table = w->aspects_table();
    std::vector<QPoint> points;
    // The wait above ended with at least one row, so points is not empty and the remainder below
    // never divides by zero.
    for (int r = 0; r < std::min(8, table->topLevelItemCount()); ++r) {
        points.push_back(table->visualItemRect(table->topLevelItem(r)).center());
    }
    constexpr int kMoves = 5000;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kMoves; ++i) {
        const QPoint& p = points[size_t(i) % points.size()];
        // Calls the handler directly, leaving event delivery out of the figure. Move 9 with eight
        // rows lands on row 1, 2 pixels right of its centre.
        w->_on_tv_motion(p + QPoint(i % 7, 0), table->viewport()->mapToGlobal(p));
    }
    std::printf("hover_us: %.1f us\n", double(t.nsecsElapsed()) / 1e3 / kMoves);
    delete w;
    return 0;
}
