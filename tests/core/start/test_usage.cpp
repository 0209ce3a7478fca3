/*
 * Checks how raw quota answers become what the usage strips show. An answer is normalised into a
 * record with one set of keys, and the texts, the fraction, the mascot pose and the battery pixels
 * follow from that record or its fraction. Table tests run these steps on fixed clocks and
 * hand-worked numbers, while the server fixture runs the fetch functions against a stub, where a
 * failed fetch must come back empty. The usage clock is shared state, so the test that replaces it
 * also puts it back.
 */
#include <gtest/gtest.h>

#include <QTimeZone>
#include <cmath>

#include "start/usage_strips.h"
#include "support/fixtures.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::logic;

namespace {
const QString kInf = QString::fromUtf8("\u221e");
}

TEST(EpsUsage, AnswerToCountsTextFractionAndPose) {
    struct Case {
        const char* name;
        Record answer;
        // Tells whether the answer holds usable counts. Where it is false the unlimited column
        // goes unchecked, but pct must be 0 because the strip's fraction is compared in those rows
        // too.
        bool usage;
        bool unlimited;
        double pct;
        const char* counts;  // what the strip shows after a refresh
        const char* pose;    // "": the mascot keeps its pose
    };
    // A missing left is quota minus used: 500 - 120 = 380, and 380 / 500 = 0.76. With a quota of 0
    // the total shown is 3, the sum of used and left. Fractions are cut before the subtraction, so
    // 10.9 and 2.5 become 10 and 2 and leave 8. A negative quota and a very large one both read as
    // unlimited, with a full fraction.
    const Case cases[] = {
        {"quota and used, no left", {{"eps_quota", 500}, {"eps_used", 120}}, true, false, 0.76, "380 / 500 left", "ok"},
        {"plain keys", {{"quota", 100}, {"used", 85}, {"left", 15}}, true, false, 0.15, "15 / 100 left", "stress"},
        {"unlimited", {{"quota", -1}, {"used", 4}, {"resets_at", "2026-04-01T00:00:00Z"}}, true, true, 1.0,
         "Unlimited (\u221e)", "ok"},
        {"quota zero counts as absent", {{"quota", 0}, {"used", 3}, {"left", 0}}, true, false, 0.0, "0 / 3 left",
         "flat"},
        // Not knowing is never shown as "0 / 0 left" with a flat mascot.
        {"no count keys", {{"resets_at", "2026-04-01"}}, false, false, 0, "\u2014", ""},
        {"count not a number", {{"eps_quota", "lots"}, {"eps_used", 1}}, false, false, 0, "\u2014", ""},
        {"numbers as text", {{"eps_quota", "200"}, {"eps_used", "100"}}, true, false, 0.5, "100 / 200 left", "focus"},
        {"fraction cut off", {{"eps_quota", 10.9}, {"eps_used", 2.5}}, true, false, 0.8, "8 / 10 left", "ok"},
        {"huge quota", {{"eps_quota", 2000000000}, {"eps_used", 1}}, true, true, 1.0, "Unlimited (\u221e)", "ok"},
    };
    const QDateTime now(QDate(2026, 3, 5), QTime(10, 0, 0), Qt::UTC);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rec = eps_usage_record(c.answer);
        ASSERT_EQ(rec.has_value(), c.usage);
        if (rec) {
            const Record n = _norm_eps_payload(*rec);
            EXPECT_EQ(n["is_unlimited"].get<bool>(), c.unlimited);
            EXPECT_NEAR(n["pct"].get<double>(), c.pct, 1e-9);
        }
        const EpsStripView v = eps_strip_view(rec, now);
        EXPECT_EQ(v.counts, QString::fromUtf8(c.counts));
        EXPECT_NEAR(v.fraction, c.pct, 1e-9);
        // The view carries a fraction for the mascot, which robot_pose turns into a name. An
        // absent pose becomes a null QString, and Qt compares that equal to the empty text in the
        // table.
        EXPECT_EQ(v.pose ? robot_pose(*v.pose) : QString(), c.pose);
        EXPECT_EQ(v.reset.has_value(), c.usage) << "without usage the reset line keeps its text";
    }
}

// Calls the normaliser without eps_usage_record in front. Used 3 with no quota then reads as
// unlimited, so telling "unknown" from "unlimited" has to happen before the normaliser is called.
TEST(EpsUsage, NormaliserAliasesAndLabels) {
    struct Case { Record in; bool unlimited; std::optional<long long> quota, left; const char* label; };
    // Used 25 against a limit of 20 would leave -5 and is held at 0. A left that is no number is
    // ignored and worked out again: 10 - 2 = 8. These labels have no blanks round the slash,
    // unlike the strip's counts.
    const Case cases[] = {
        {{{"eps_daily_limit", 50}, {"eps_used_today", 10}}, false, 50, 40, "40/50 left"},
        {{{"limit", 20}, {"used_today", 25}}, false, 20, 0, "0/20 left"},
        {{{"quota", 10}, {"remaining", 4}}, false, 10, 4, "4/10 left"},
        {{{"quota", "Unlimited"}}, true, std::nullopt, std::nullopt, "Unlimited (\u221e)"},
        {{{"quota", " no-limit "}}, true, std::nullopt, std::nullopt, "Unlimited (\u221e)"},
        {{{"used", 3}}, true, std::nullopt, std::nullopt, "Unlimited (\u221e)"},
        {{{"quota", 1000000000}}, true, std::nullopt, std::nullopt, "Unlimited (\u221e)"},
        {{{"quota", 10}, {"left", "x"}, {"used", 2}}, false, 10, 8, "8/10 left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.dump());
        const Record n = _norm_eps_payload(c.in);
        EXPECT_EQ(n["is_unlimited"].get<bool>(), c.unlimited);
        EXPECT_EQ(n["quota"].is_null() ? std::nullopt : std::optional<long long>(n["quota"].get<long long>()), c.quota);
        EXPECT_EQ(n["left"].is_null() ? std::nullopt : std::optional<long long>(n["left"].get<long long>()), c.left);
        EXPECT_EQ(QString::fromStdString(n["label"].get<std::string>()), QString::fromUtf8(c.label));
    }
}

TEST(Countdown, TextsAgainstAFixedClock) {
    const QDateTime now(QDate(2026, 3, 5), QTime(10, 0, 0), Qt::UTC);
    struct Case { const char* reset; const char* text; };
    // From 10:00 on the 5th to 12:30 on the 6th is 26 h 30 min, so 1d 2h 30m. Leading zero units
    // are left out, but a zero after a larger unit stays. Seconds are cut, not rounded: 60 min
    // 59.9 s reads 1h 0m.
    const Case cases[] = {
        {"2026-03-06T12:30:00Z", "1d 2h 30m until reset"},
        {"2026-03-05T10:30:00Z", "30m until reset"},
        {"2026-03-07T10:05:00+00:00", "2d 0h 5m until reset"},
        {"2026-03-05T12:30:00+02:00", "30m until reset"},  // the reset's own zone
        {"2026-03-05T11:00:59.900Z", "1h 0m until reset"},
        {"2026-03-05T09:00:00Z", ""},
        {"not a date", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reset);
        EXPECT_EQ(reset_countdown_text(c.reset, now), c.text);
    }
    // A date alone is local midnight.
    const QDateTime local_now(QDate(2026, 3, 5), QTime(23, 15, 0));
    EXPECT_EQ(reset_countdown_text("2026-03-06", local_now), "45m until reset");

    // The injectable clock is what the strips read.
    set_usage_clock([now] { return now; });
    // A failed EXPECT lets the test go on, so the reset on the next line still runs and the fixed
    // clock does not leak into later tests of the same process.
    EXPECT_EQ(usage_now(), now);
    set_usage_clock({});
    EXPECT_LT(std::abs(usage_now().secsTo(QDateTime::currentDateTime())), 5);
}

TEST(AiUsage, NormaliserAndStripTexts) {
    const QDateTime now(QDate(2026, 3, 5), QTime(10, 0, 0), Qt::UTC);
    struct Case {
        const char* name;
        Record answer;
        bool unlimited;
        const char* total;
    };
    // A usable quota beats the flag: 100 with is_unlimited true stays limited and leaves 100 - 10
    // = 90. A negative quota differs from the EPS rule, where -1 means unlimited: here -5 with the
    // flag off stays limited and is shown as it is. When the quota is no number, a given left of 0
    // outweighs a flag that says yes.
    const Case cases[] = {
        {"left computed", {{"quota", 200}, {"total_used", 50}, {"images_used", 30}, {"voice_used", 20}}, false,
         "Totaal: 50 / 200  (150 over)"},
        {"number beats the flag", {{"is_unlimited", true}, {"quota", 100}, {"total_used", 10}}, false,
         "Totaal: 10 / 100  (90 over)"},
        {"no quota means unlimited", {{"is_unlimited", false}}, true, "Totaal: 0 / \u221e  (\u221e over)"},
        {"quota as the word", {{"quota", "unlimited"}, {"total_used", "7"}}, true, "Totaal: 7 / \u221e  (\u221e over)"},
        {"left zero keeps it limited", {{"quota", "many"}, {"left", 0}, {"is_unlimited", "yes"}}, false,
         "Totaal: 0 / 0  (0 over)"},
        {"negative quota, flag stands", {{"quota", -5}, {"is_unlimited", "off"}}, false,
         "Totaal: 0 / -5  (0 over)"},
        {"counts as text", {{"quota", "300"}, {"total_used", "12"}, {"left", "288"}}, false,
         "Totaal: 12 / 300  (288 over)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = _norm_ai_limits_payload(c.answer);
        ASSERT_TRUE(n.has_value());
        EXPECT_EQ((*n)["is_unlimited"].get<bool>(), c.unlimited);
        const AiStripTexts t = ai_strip_texts(*n, now);
        EXPECT_EQ(t.total, QString::fromUtf8(c.total));
    }
    EXPECT_FALSE(_norm_ai_limits_payload(Record::array()).has_value());
    EXPECT_FALSE(_norm_ai_limits_payload(Record("text")).has_value());

    // The base for the reset rows below. The extra key must come through, so normalising may not
    // reduce an answer to the keys it knows.
    Record full = *_norm_ai_limits_payload(
        {{"quota", 200}, {"images_used", 30}, {"voice_used", 20}, {"total_used", 50}, {"reset_date", "2026-03-08"},
         {"extra", "kept"}});
    EXPECT_EQ(full["extra"], "kept");
    const AiStripTexts t = ai_strip_texts(full, now);
    EXPECT_EQ(t.images, QString::fromUtf8("\U0001F5BC 30 analyses"));
    EXPECT_EQ(t.voice, QString::fromUtf8("\U0001F399 20 opnames"));

    struct ResetCase { Record date; std::optional<QString> text; };
    // Whole days are counted: exactly 72 hours gives 3d, ten hours gives 0d. Text that is no date
    // is shown as it came, while an empty text and a null give no reset line.
    const ResetCase resets[] = {
        {"2026-03-08T10:00:00Z", QString("reset over 3d")},
        {"2026-03-05T20:00:00Z", QString("reset over 0d")},
        {"2026-03-01", QString("reset morgen")},
        {"soon", QString("reset soon")},
        {"", std::nullopt},
        {Record(), std::nullopt},
    };
    for (const auto& r : resets) {
        SCOPED_TRACE(r.date.dump());
        Record u = full;
        u["reset_date"] = r.date;
        EXPECT_EQ(ai_strip_texts(u, now).reset, r.text);
    }
}

TEST(Values, ToIntAndToBool) {
    struct IntCase { Record v; std::optional<long long> n; };
    // Fractions are cut toward zero, so -2.5 gives -2 and not -3. Text must be a whole number once
    // outer blanks are gone, which rules out "12.0", and a boolean is not taken for 0 or 1.
    const IntCase ints[] = {{5, 5}, {5.9, 5}, {-2.5, -2}, {"12", 12}, {" 12 ", 12}, {"12.0", std::nullopt},
                            {"", std::nullopt}, {true, std::nullopt}, {Record(), std::nullopt}, {"x", std::nullopt},
                            // Counts out of range are refused, never wrapped.
                            {Record(18446744073709551615ULL), std::nullopt}, {1e300, std::nullopt},
                            {Record(9223372036854775807ULL), 9223372036854775807LL}};
    for (const auto& c : ints) {
        SCOPED_TRACE(c.v.dump());
        EXPECT_EQ(_to_int(&c.v), c.n);
    }
    struct BoolCase { Record v; bool b; };
    // Text that is neither empty nor a word for no counts as true, hence "maybe". Outer blanks do
    // not matter.
    const BoolCase bools[] = {{true, true}, {false, false}, {0, false}, {2, true}, {"Yes", true}, {" off ", false},
                              {"", false}, {"maybe", true}, {Record(), false}};
    for (const auto& c : bools) {
        SCOPED_TRACE(c.v.dump());
        EXPECT_EQ(_to_bool(&c.v), c.b);
    }
    EXPECT_FALSE(_to_bool(nullptr));
}

TEST(Battery, GeometryAndColours) {
    struct Case { double f; int w, h; int filled; const char* colour; };
    // A width of 180 gives an inner width of 156, and filled is that times the fraction, rounded:
    // 156 * 0.49 = 76.44 gives 76. Fractions outside 0 to 1 are held to that range and NaN counts
    // as 0. The colour changes at 0.5 and 0.2, and each limit belongs to the higher colour.
    const Case cases[] = {
        {0.76, 180, 20, 119, "#0a9243"},  // 156 * 0.76 = 118.56
        {0.5, 180, 20, 78, "#0a9243"},
        {0.49, 180, 20, 76, "#d6a614"},
        {0.2, 180, 20, 31, "#d6a614"},    // 31.2
        {0.15, 180, 20, 23, "#e7563c"},   // 23.4
        {0.001, 180, 20, 1, "#e7563c"},   // at least one pixel above zero
        {0.0, 180, 20, 0, "#e7563c"},
        {1.7, 180, 20, 156, "#0a9243"},
        {-1, 180, 20, 0, "#e7563c"},
        {NAN, 180, 20, 0, "#e7563c"},
        {0.5, 1, 1, 48, "#0a9243"},       // a canvas not yet shown: 120 x 14, inner 96
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        const BatteryGeometry g = battery_geometry(c.f, c.w, c.h);
        EXPECT_EQ(g.filled, c.filled);
        EXPECT_EQ(g.fill.has_value(), c.filled > 0);
        if (g.fill) {
            EXPECT_EQ(g.fill->topLeft(), QPoint(3, 3));
            EXPECT_EQ(g.fill->bottomRight(), QPoint(3 + c.filled, g.height - 3));
        }
        EXPECT_EQ(g.fill_color.name(), c.colour);
    }
    const BatteryGeometry g = battery_geometry(0.3, 180, 20);
    EXPECT_EQ(g.body.topLeft(), QPoint(2, 2));
    EXPECT_EQ(g.body.bottomRight(), QPoint(160, 18));
    EXPECT_EQ(g.cap.topLeft(), QPoint(161, 6));
    EXPECT_EQ(g.cap.bottomRight(), QPoint(169, 14));
    // At full charge the fill ends at x = 3 + 156 = 159, one pixel inside the body's right edge at
    // 160.
    EXPECT_EQ(g.inner_width, 156);
    const BatteryGeometry small = battery_geometry(0.3, 0, 0);
    EXPECT_EQ(small.width, 120);
    EXPECT_EQ(small.height, 14);
    // Halves go to the even pixel.
    EXPECT_EQ(battery_geometry(0.515625, 120, 14).filled, 50);  // 49.5 -> 50
    EXPECT_EQ(battery_geometry(0.265625, 120, 14).filled, 26);  // 25.5 -> 26
    EXPECT_EQ(battery_geometry(0.255208333333, 120, 14).filled, 24);  // 24.5 -> 24
}

TEST(Pose, ByFraction) {
    struct Case { double f; const char* pose; };
    // The limits 0.6 and 0.25 belong to the better pose. They are separate from the battery's
    // colour limits: at 0.5 the battery has its top colour while the pose is still "focus".
    const Case cases[] = {{1.0, "ok"}, {0.6, "ok"}, {0.59, "focus"}, {0.25, "focus"}, {0.24, "stress"},
                          {0.001, "stress"}, {0, "flat"}, {-0.5, "flat"}, {NAN, "flat"}, {INFINITY, "ok"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        EXPECT_EQ(robot_pose(c.f), c.pose);
    }
}

TEST(LimitsPath, ApiBaseKeepsOneApi) {
    struct Case { const char* base; const char* path; };
    // A trailing slash is ignored, and the last segment must be exactly "api" for the path to lose
    // its own. A mere search for "/api" would also match "/apis".
    const Case cases[] = {
        {"http://h:1", "/api/web/eps_limits"},
        {"http://h:1/", "/api/web/eps_limits"},
        {"http://h:1/api", "/web/eps_limits"},
        {"http://h:1/api/", "/web/eps_limits"},
        {"http://h:1/v2/api", "/web/eps_limits"},
        {"http://h:1/apis", "/api/web/eps_limits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(limits_path(c.base, "eps_limits"), c.path);
    }
}

class UsageServer : public qv::test::ServerTest {};

TEST_F(UsageServer, FetchesBothStripsAndFailsToNothing) {
    server().sign_in("seller_one");
    // Sends the used counts alone; the quotas of 500 and 200 behind the numbers below are the
    // stub's. That leaves 500 - 120 = 380, and for AI 30 + 20 = 50 used and 150 over.
    server().control("POST", "/__stub/quota",
                     {{"user", "seller_one"}, {"used", 120}, {"images_used", 30}, {"voice_used", 20}});
    ScConfig sc{server().base_url(), 10};

    const auto eps = _fetch_eps_limits(sc);
    ASSERT_TRUE(eps.has_value());
    EXPECT_EQ((*eps)["quota"], 500);
    EXPECT_EQ((*eps)["used"], 120);
    EXPECT_EQ((*eps)["left"], 380);
    EXPECT_FALSE(reset_countdown_text(QString::fromStdString((*eps)["reset"].get<std::string>()),
                                      QDateTime::currentDateTime())
                     .isEmpty());

    const auto ai = _fetch_ai_limits(sc);
    ASSERT_TRUE(ai.has_value());
    EXPECT_EQ(ai_strip_texts(*ai, QDateTime::currentDateTime()).total, "Totaal: 50 / 200  (150 over)");

    // A base that already ends in /api is not given a second one.
    ScConfig api{server().base_url() + "/api", 10};
    EXPECT_TRUE(_fetch_eps_limits(api).has_value());
    const Record hits = server().journal_for("/api/web/eps_limits");
    // Two hits on one path show that both bases led to the same address. The count is taken before
    // the failing calls below, which could add to it.
    EXPECT_EQ(hits.size(), 2u);
    for (const auto& h : hits) EXPECT_EQ(h["headers"].value("Authorization", ""), "Bearer ***");

    server().fault("/api/web/eps_limits", "500");
    EXPECT_FALSE(_fetch_eps_limits(sc).has_value());
    server().fault("/api/web/ai_limits", "malformed_json");
    EXPECT_FALSE(_fetch_ai_limits(sc).has_value());
    server().sign_out();
    EXPECT_FALSE(_fetch_eps_limits(sc).has_value()) << "signed out: refused";
    EXPECT_FALSE(_fetch_eps_limits(ScConfig{"http://127.0.0.1:1", 2}).has_value());
}

TEST_F(UsageServer, StripsAskTheServerOfEveryOtherRequest) {
    // The settings still name an old server; the environment (as .env sets
    // it) names the one every request goes to.
    Record cfg = settings.read_config();
    // No server is expected on this port, so a fetch that still followed the settings would come
    // back empty and fail the test.
    cfg["server"]["base_url"] = "http://127.0.0.1:1";
    settings.write_config(cfg);
    test::ScopedEnv env("TAVR_SERVER_URL", server().base_url() + "/");
    test::ScopedEnv timeout("TAVR_TIMEOUT", "7");
    server().sign_in("seller_one");
    server().control("POST", "/__stub/quota", {{"user", "seller_one"}, {"used", 120}});

    const ScConfig sc = usage_server();
    // The variable was set with a trailing slash and the base comes back without it, ready for a
    // path that starts with one.
    EXPECT_EQ(sc.base_url, server().base_url());
    EXPECT_EQ(sc.timeout, 7);
    const auto eps = _fetch_eps_limits(sc);
    ASSERT_TRUE(eps.has_value());
    EXPECT_EQ((*eps)["left"], 380);
}
