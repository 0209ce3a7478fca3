// Publishing's row worker at bucket scale: 2,000 draft items whose pictures
// the pipeline already hosted, over 20 categories whose aspects and
// condition options are known, built into listing rows without any request.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "publish/listing_rows.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile std::size_t g_sink = 0;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

constexpr int kItems = 2000;
constexpr int kCategories = 20;

qv::Record category_aspects(int c) {
    qv::Record aspects = qv::Record::array();
    for (int a = 0; a < 30; ++a) {
        qv::Record values = qv::Record::array();
        const int options = a % 3 == 0 ? 50 : 0;
        for (int v = 0; v < options; ++v) values.push_back("Option " + std::to_string(v) + " & more");
        aspects.push_back({{"name", "Aspect " + std::to_string(a) + (a == 0 ? "" : " c" + std::to_string(c))},
                           {"required", a < 3},
                           {"values", values},
                           {"mode", a % 6 == 0 ? "selection_only" : ""},
                           {"selection_only", a % 6 == 0}});
    }
    aspects.push_back({{"name", "Brand"}, {"values", qv::Record::array()}});
    return aspects;
}

qv::publish::PublishInput make_input(std::mt19937& rng) {
    qv::publish::PublishInput in;
    in.cfg = {{"description_html", "<h1>{{title}}</h1><div>{{description}}</div>{{image1}}{{image2}}{{image}}"},
              {"listing_type", "fixedprice"},
              {"vat_percent", 21},
              {"condition_code", "3000"}};
    in.site = "NL";
    in.currency = "EUR";
    in.category = "1000";
    in.timezone = "Europe/Amsterdam";
    in.schedule = {"2030-05-01 10:00:00", 5};
    auto data = std::make_shared<qv::publish::CategoryData>();
    for (int c = 0; c < kCategories; ++c) {
        const QString id = QString::number(1000 + c);
        data->put_aspects("NL", id, category_aspects(c));
        data->put_conditions("NL", id, {{"1000", "New"}, {"1500", "New other"}, {"3000", "Used"}, {"7000", "For parts"}});
    }
    in.categories = data;
    for (int i = 0; i < kItems; ++i) {
        const std::string key = "Item " + std::to_string(i) + " [VE3] 1295";
        qv::Record specifics = {{"Brand", "Acme & Sons"},
                                {"Aspect 0", "option " + std::to_string(rng() % 60) + " and more"},
                                {"C:Aspect 3 c" + std::to_string(i % kCategories), "Option 7 & more"},
                                {"Aspect 4 c" + std::to_string(i % kCategories), "free text " + std::to_string(i)},
                                {"Unknown", "dropped"}};
        qv::Record item = {{"key", key},
                           {"source", "local"},
                           {"clean_title", "Delft  Blue Vase & Lid number " + std::to_string(i)},
                           {"qty", int(rng() % 4)},
                           {"price", std::to_string(10 + rng() % 90) + ",95"},
                           {"category_id", std::to_string(1000 + i % kCategories)},
                           {"condition_label", i % 2 ? "Used" : "3000 - Used"},
                           {"specifics", specifics},
                           {"images", qv::Record::array()}};
        QStringList hosted;
        for (int p = 0; p < 12; ++p) {
            item["images"].push_back("/photos/" + key + (p ? std::string(1, char('a' + p)) : "") + ".jpg");
            hosted << QStringLiteral("https://i.ebayimg.test/%1/%2.jpg").arg(i).arg(p);
        }
        in.mapped.insert(QString::fromStdString(key), hosted);
        in.items.push_back({item, qv::Record{{"condition_code", "1000"}}, qv::Record{{"shipping_profile", "S1"}}});
    }
    return in;
}

}  // namespace

int main() {
    std::mt19937 rng(20);
    const qv::publish::PublishInput in = make_input(rng);

    // One warm-up pass, then the best of three: the figure is the worker's
    // own speed, not the machine's first-touch costs.
    g_sink += qv::publish::build_bucket_rows(in, {}).rows.size();
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto t0 = Clock::now();
        const qv::publish::BuiltRows built = qv::publish::build_bucket_rows(in, {});
        best = std::min(best, seconds_since(t0));
        g_sink += built.rows.size();
    }
    std::printf("rows_per_s: %.0f rows/s\n", kItems / best);
    std::printf("rows_build_2000: %.1f ms\n", best * 1000.0);
    return g_sink == 0 ? 1 : 0;
}
