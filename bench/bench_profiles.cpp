// Applying a profile to the bucket: a Collections window and a Single items
// window, each with 2,000 local items, a profile of 20 aspects (10 fixed
// values, 10 chosen by title codes), the category's 20 aspects and its
// condition options already in the window's caches (so no request is sent).
// Each pass applies the profile to every item (_apply_profile_to_draft_items);
// the figure is the median of 7 passes.
//
// Prints apply_per_s (Collections; goal: over 20,000) and apply_single_per_s
// (Single items, where each row is also checked against the cached aspects).
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/profiles_part.h"
#include "manager/aspects_cache.h"
#include "manager/bucket_door.h"
#include "manager/draft_items.h"
#include "settings/config.h"

namespace {

constexpr int kItems = 2000;
constexpr int kAspects = 20;
constexpr int kPasses = 7;

qv::Record settings_with_profile() {
    qv::Record fixed = qv::Record::object();
    qv::Record by_code = qv::Record::object();
    qv::Record codes = qv::Record::array();
    for (int i = 0; i < kAspects; ++i) {
        const std::string aspect = "Aspect " + std::to_string(i);
        if (i < kAspects / 2) {
            fixed[aspect] = "Value " + std::to_string(i);
        } else {
            const std::string code = "C" + std::to_string(i);
            by_code[aspect] = {{code, "Coded " + std::to_string(i)}};
            codes.push_back({{"code", code}, {"text", ""}});
        }
    }
    return {{"title_coding_enabled", true},
            {"site", "NL"},
            {"code_mappings", codes},
            {"profiles",
             {{{"id", "bench"},
               {"name", "Bench"},
               {"site", "NL"},
               {"title_text", "Vintage"},
               {"position", "before"},
               {"condition_code", "1000"},
               {"category_ids", {{"NL", {{"id", "555"}, {"name", "Vases"}}}}},
               {"map_aspect_values", fixed},
               {"map_value_codes", by_code}}}}};
}

qv::Record category_aspects() {
    qv::Record list = qv::Record::array();
    for (int i = 0; i < kAspects; ++i)
        list.push_back({{"name", "Aspect " + std::to_string(i)},
                        {"required", i < 3},
                        {"mode", i % 2 ? "selection_only" : ""},
                        {"values", {"Value " + std::to_string(i), "Coded " + std::to_string(i), "Other"}}});
    return {{"aspects", list}};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Items per second of one window mode.
double measure(const QString& mode) {
    QWidget opener;
    auto* w = new qv::gui::ManageListingsWindow(&opener, mode, QString(), true);
    w->st._selected_profile_id = "bench";
    w->st.draft_category_id.set("555");
    w->category_data().store_aspects("NL", "555", category_aspects());
    w->category_data().store_condition_options("NL", "555",
                                               qv::Record::parse(R"([{"id": "1000", "label": "New"}, {"id": "3000", "label": "Used"}])"));
    qv::manager::DraftItems items;
    for (int i = 0; i < kItems; ++i) {
        const std::string key = "Blue vase " + std::to_string(i) + " [C" + std::to_string(10 + i % 10) + "C" +
                                std::to_string(10 + (i + 3) % 10) + "]995";
        items.push_back(qv::manager::make_draft_item({{"key", key}, {"source", "local"}}));
    }
    w->bucket()._replace_draft_items(qv::manager::DraftList(std::move(items)), QString());
    // Applied as the rows follow a profile saved in the profile editor: outside undo.
    const qv::manager::BucketDoor::Following saved = w->cells().door().saved_elsewhere();
    w->profiles()._apply_profile_to_draft_items(saved);  // warm-up
    std::vector<double> rates;
    for (int pass = 0; pass < kPasses; ++pass) {
        QElapsedTimer clock;
        clock.start();
        w->profiles()._apply_profile_to_draft_items(saved);
        rates.push_back(kItems / (clock.nsecsElapsed() / 1e9));
    }
    const qv::Record& sample = *w->st._draft_items.front();
    if (sample["specifics"].size() < 10 || sample["condition_id"] != "1000")
        std::fprintf(stderr, "bench_profiles: the profile was not applied as expected: %s\n", sample.dump().c_str());
    delete w;
    return median(rates);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    qv::settings::save(settings_with_profile());
    std::printf("apply_per_s: %.0f items/s\n", measure(QStringLiteral("listings")));
    std::printf("apply_single_per_s: %.0f items/s\n", measure(QStringLiteral("single")));
    return 0;
}
