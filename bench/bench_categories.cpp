// Local category scoring over a marketplace-sized list and a remembered
// category resolution.
//   score_ms           one title scored over the ~30,000-node tree (goal < 10)
//   resolve_cached_us  a resolution answered from the resolver's memory (goal < 50)
//   tree_load_ms       reading and parsing the cached tree file
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ai/category_resolution.h"
#include "ai/category_tree.h"
#include "category_tree_gen.h"
#include "sample_dir.h"

namespace {

// Times each call of f by itself and returns the middle of the sorted times, so one slow run does
// not shift the figure. With 21 runs that is t[10], with 5 it is t[2]. runs must be at least 1,
// since an empty vector has no middle element.
template <class F>
double median_ms(int runs, F f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main() {
    // Declared first so that the folder outlives everything below that may use it; it is deleted
    // when main returns.
    QTemporaryDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().toStdString().c_str(), 1);
    const auto data = qv::devserver::SampleData::load(qv::devserver::default_sample_dir());
    const qv::Record tree = qv::devserver::category_tree_json(data, "NL");

    const qv::Record facts = {{"Merk", {{"value", "Levi's"}, {"accuracy", 88}}},
                              {"Type", {{"value", "Spijkerjas"}, {"accuracy", 82}}},
                              {"Department", {{"value", "Men"}, {"accuracy", 76}}},
                              {"Kleur", {{"value", "Blauw"}, {"accuracy", 80}}}};
    // Overwritten by each timed run and printed at the end, so a quick score that matched nothing
    // can be told apart.
    std::size_t found = 0;
    const double score_ms = median_ms(21, [&] {
        found = qv::ai::score_categories(tree, facts, "heren jassen", "Heren spijkerjas Levi's blauw maat M", 6).size();
    });

    // Must come before the timed loads, which ask for the same site's tree.
    qv::ai::save_local_tree("NL", tree);
    const double load_ms = median_ms(5, [] { (void)qv::ai::load_local_tree("NL"); });

    // The search handed to the resolver answers every query with an empty array, so no network
    // time enters the figure.
    qv::ai::CategoryResolver resolver([]() -> qv::ai::TaxonomySearch {
        return [](const QString&, const QString&) { return qv::Record::array(); };
    });
    const qv::Record item = {
        {"clean_title", "Heren spijkerjas Levi's blauw"},
        {"image_facts", qv::Record::array({{{"key", "Brand"}, {"value", "Levi's"}, {"accuracy", 88}},
                                           {{"key", "Colour"}, {"value", "Blauw"}, {"accuracy", 80}},
                                           {{"key", "Department"}, {"value", "Men"}, {"accuracy", 95}}})},
        {"ai_result", {{"specifics", {{"Size", "M"}, {"Material", "Denim"}}}}}};
    // Untimed first call with the same arguments as the timed ones, so the cost of the first
    // resolution stays out of the median.
    resolver._resolve_ai_category_guess("Herenjassen (85%)", "NL", &item);
    constexpr int kCached = 2000;
    const double cached_ms = median_ms(5, [&] {
        for (int i = 0; i < kCached; ++i) resolver._resolve_ai_category_guess("Herenjassen (85%)", "NL", &item);
    });

    std::printf("tree_nodes: %zu nodes\n", tree.size());
    std::printf("score_ms: %.2f ms\n", score_ms);
    std::printf("score_found: %zu categories\n", found);
    std::printf("tree_load_ms: %.1f ms\n", load_ms);
    // cached_ms covers a batch of 2,000 calls: a 40 ms batch prints as 20 us per call.
    std::printf("resolve_cached_us: %.2f us\n", cached_ms * 1000.0 / kCached);
    return 0;
}
