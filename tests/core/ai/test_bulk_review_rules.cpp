// The Bulk Review Assistant's window-free rules: which items it opens on, its
// settings, the queue order, the review fields, readiness and check marks,
// the detail panel's small rules, the Record-all order and the apply step.

#include <gtest/gtest.h>

#include <optional>

#include "ai/bulk_review_jobs.h"
#include "ai/bulk_review_rules.h"
#include "ai/fact_merge.h"
#include "support/print_qt.h"

using namespace qv::ai;
using qv::Record;
namespace manager = qv::manager;

namespace {

manager::DraftItem item(Record fields) { return manager::make_draft_item(std::move(fields)); }

std::vector<BulkRow> rows_of(std::initializer_list<Record> items) {
    std::vector<BulkRow> rows;
    int i = 0;
    for (const Record& r : items) rows.push_back(make_bulk_row(item(r), i++, false, {}, {}));
    return rows;
}

Record review_aspect(const char* name, bool required, std::initializer_list<const char*> values = {}) {
    Record v = Record::array();
    for (const char* x : values) v.push_back(x);
    // Aspects with options take only their options (selection only).
    return {{"name", name}, {"required", required}, {"values", v}, {"selection_only", values.size() > 0}};
}

Record review_fact(const char* value, const char* source, int accuracy) {
    return {{"value", value}, {"source", source}, {"accuracy", accuracy}};
}

}  // namespace

TEST(BulkEntry, SelectionNoSelectionAndDuplicateKeys) {
    const manager::DraftItems items{item({{"key", "a"}}), item({{"key", "b"}}), item({{"key", "c"}})};
    const manager::DraftList bucket(items);

    // A second row id showing the same item, and a row that showed none.
    const BulkEntry picked =
        choose_bulk_items(bucket, {{"c", items[2]}, {"b", items[1]}, {"b-again", items[1]}, {"gone", nullptr}}, true);
    ASSERT_EQ(picked.items.size(), 2u);
    EXPECT_EQ(picked.items[0], items[2]);
    EXPECT_EQ(picked.items[1], items[1]);
    EXPECT_TRUE(picked.left.isEmpty());

    EXPECT_EQ(choose_bulk_items(bucket, {}, true).box_text, "Select one or more rows first (or use Select all).");
    EXPECT_EQ(choose_bulk_items(bucket, {}, false).items.size(), 3u);
    EXPECT_EQ(choose_bulk_items(bucket, {{"gone", nullptr}}, true).items.size(), 3u);
    EXPECT_EQ(choose_bulk_items({}, {}, false).box_text, "No items in the bucket.");
}

// Rows chosen at the press that left the bucket before the assistant opened
// (while the AI switch was asked about) are skipped and named; a newcomer
// that took a chosen row's key is not opened in its place, and nothing else
// is opened when every chosen row left.
TEST(BulkEntry, ChosenRowsThatLeftAreNamedNeverReplaced) {
    const manager::DraftItem a = item({{"key", "a"}, {"clean_title", "Ford speldje"}});
    const manager::DraftItem b = item({{"key", "b"}, {"clean_title", "Opel sleutelhanger"}});
    const manager::DraftItem c = item({{"key", "c"}, {"clean_title", "Jas"}});
    const manager::DraftItem b_new = item({{"key", "b"}, {"clean_title", "Andere sleutelhanger"}});
    struct Case {
        const char* name;
        manager::DraftItems now;
        manager::ItemViews opened;
        QStringList left;
        const char* box;
    };
    const Case cases[] = {
        {"all still there", {a, b, c}, {b, c}, {}, ""},
        {"b removed", {a, c}, {c}, {"Opel sleutelhanger"}, ""},
        {"b replaced by a newcomer of its key", {a, b_new, c}, {c}, {"Opel sleutelhanger"}, ""},
        {"both removed, others stay", {a}, {}, {"Opel sleutelhanger", "Jas"}, ""},
        {"the bucket emptied", {}, {}, {"Opel sleutelhanger", "Jas"}, "No items in the bucket."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const BulkEntry got = choose_bulk_items(manager::DraftList(k.now), {{"b", b}, {"c", c}}, true);
        EXPECT_EQ(got.items, k.opened);
        EXPECT_EQ(got.left, k.left);
        EXPECT_EQ(got.box_text, k.box);
    }
}

TEST(BulkSettings, ClampsAndWrites) {
    struct Case { Record stored; int threshold; const char* style; };
    const Case cases[] = {
        {Record(0), 70, "seo"}, {Record("abc"), 70, "seo"}, {Record(5), 10, "seo"},
        {Record(250), 100, "seo"}, {Record("85"), 85, "seo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        EXPECT_EQ(read_bulk_review_settings({{"manage_listings", {{"bulk_min_accuracy", c.stored}}}}).min_accuracy,
                  c.threshold);
    }
    for (auto [stored, style] : {std::pair{"SEO ", "seo"}, {"html", "seo"}, {" Factual", "factual"}, {"raw", "raw"}}) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(read_bulk_review_settings({{"manage_listings", {{"bulk_desc_style", stored}}}}).desc_style, style);
    }
    EXPECT_EQ(read_bulk_review_settings({{"manage_listings", "broken"}}).min_accuracy, 70);

    Record cfg = {{"site", "DE"}, {"manage_listings", "broken"}};
    BulkReviewSettings st;
    st.ai_prompt = "  short titles ";
    st.min_accuracy = 0;
    write_bulk_review_settings(cfg, st, kSavePrompt | kSaveThreshold);
    EXPECT_EQ(cfg["site"], "DE");
    EXPECT_EQ(cfg["manage_listings"], Record({{"bulk_ai_prompt", "short titles"}, {"bulk_min_accuracy", 70}}));
}

// A save writes only the keys the seller changed in the window, compared as
// they would be written: a value only shown (also one read from a stored
// value the window reads differently) is never written back.
TEST(BulkReviewRules, OnlyTheKeysTheSellerChangedAreSaved) {
    const BulkReviewSettings read{"seo", 70, "short titles"};
    struct Case {
        const char* name;
        BulkReviewSettings shown;
        int keys;
    };
    const Case cases[] = {
        {"nothing changed", {"seo", 70, "short titles"}, 0},
        {"blanks around the instruction", {"seo", 70, "  short titles "}, 0},
        {"the instruction", {"seo", 70, "long titles"}, kSavePrompt},
        {"the threshold", {"seo", 85, "short titles"}, kSaveThreshold},
        {"a threshold of 0 is written as 70", {"seo", 0, "short titles"}, 0},
        {"the style", {"raw", 70, "short titles"}, kSaveStyle},
        {"no style is written as seo", {"", 70, "short titles"}, 0},
        {"all three", {"factual", 40, ""}, kSaveAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bulk_settings_changed(c.shown, read), c.keys);
        BulkReviewSettings after = read;
        mark_bulk_settings_saved(after, c.shown, c.keys);
        EXPECT_EQ(bulk_settings_changed(c.shown, after), 0) << "saved, nothing is left to save";
    }
}

TEST(BulkQueue, PredictionsFirstThenBuildsInQueueOrder) {
    std::vector<BulkRow> rows = rows_of({{{"key", "0"}}, {{"key", "1"}, {"category_id", "11450"}}, {{"key", "2"}}});
    BulkQueue q;
    kick_off_bulk_review_queue(q, rows, false);
    std::vector<std::pair<BulkJob::Kind, int>> ran;
    while (auto job = q.take_next(rows, false)) {
        ran.emplace_back(job->kind, job->row);
        BulkRow& r = rows[job->row];
        if (job->kind == BulkJob::Predict) {
            r.cat_pending = false;
            r.cat_cid = "57988";  // the prediction found a category: its build follows in the queue
            q.finished();
            q.queue_prepare(rows, job->row);
        } else {
            r.prep_pending = false;
            q.finished();
        }
    }
    using K = BulkJob::Kind;
    const std::vector<std::pair<K, int>> want{{K::Predict, 0}, {K::Prepare, 1}, {K::Predict, 2}, {K::Prepare, 0},
                                              {K::Prepare, 2}};
    EXPECT_EQ(ran, want);
}

TEST(BulkQueue, RefusesDuplicatesAndDropsJobsThatNoLongerFit) {
    std::vector<BulkRow> rows = rows_of({{{"key", "0"}}, {{"key", "1"}, {"category_id", "1"}}});
    BulkQueue q;
    EXPECT_FALSE(q.queue_predict(rows, 0, true));  // collection mode never predicts
    EXPECT_TRUE(q.queue_predict(rows, 0, false));
    EXPECT_FALSE(q.queue_predict(rows, 0, false));
    EXPECT_FALSE(q.queue_prepare(rows, 0));  // no category
    rows[1].voice_pending = true;
    EXPECT_FALSE(q.queue_prepare(rows, 1));  // its note is being transcribed
    rows[1].voice_pending = false;
    EXPECT_TRUE(q.queue_prepare(rows, 1));
    EXPECT_FALSE(q.queue_prepare(rows, 7));

    rows[0].cat_cid = "5";  // got a category meanwhile: its prediction is dropped
    rows[1].voice_pending = true;  // and this build waits for the transcript
    EXPECT_FALSE(q.take_next(rows, false));
    EXPECT_FALSE(rows[0].cat_queued);
    EXPECT_FALSE(rows[1].prep_queued);
}

TEST(BulkReview, FieldOrderSuggestionsAndThreshold) {
    std::vector<BulkRow> rows = rows_of({{{"key", "jas"}, {"clean_title", "Jas  blauw"}, {"price", 0},
                                          {"specifics", {{"C:Brand", "nike"}}}}});
    BulkRow& row = rows[0];
    const Record aspects = Record::array({review_aspect("Brand", false, {"Nike", "Adidas"}),
                                          review_aspect("Size", true, {"S", "M"}), review_aspect("Colour", false)});
    Record facts = {{"Merk", review_fact("adidas", "text", 88)},
                    {"kleur", review_fact("Blauw", "image", 69)},
                    {"Price", review_fact("12.50", "ai", 70)},
                    {"Size", review_fact("XXL", "image", 95)},
                    {"Condition", review_fact("gebruikt", "ai", 80)}};
    const Record fields = bulk_review_fields(row, facts, aspects, [](const QString&) { return QString("Used"); });
    std::vector<std::string> order;
    for (const Record& f : fields) order.push_back(f["field"]);
    EXPECT_EQ(order, (std::vector<std::string>{"Condition", "Price", "Quantity", "Size", "Brand", "Colour"}));
    EXPECT_EQ(fields[0]["suggested"], "Used");
    EXPECT_EQ(fields[1]["current"], "");  // a price of 0 is no price
    EXPECT_EQ(fields[3]["suggested"], "");  // XXL is none of Size's options
    EXPECT_EQ(fields[3]["accuracy"], 0);
    EXPECT_EQ(fields[4]["current"], "Nike");
    EXPECT_EQ(fields[4]["suggested"], "Adidas");
    EXPECT_EQ(fields[4]["source"], "text");

    store_bulk_review(row, fields, *row.item, 70, "seo", "", "");
    EXPECT_TRUE(row.prep_checked["price::Price"]);    // 70 >= 70
    EXPECT_FALSE(row.prep_checked["specific::Colour"]);  // 69 < 70
    EXPECT_TRUE(_apply_bulk_threshold_to_row(row, 60));
    EXPECT_TRUE(row.prep_checked["specific::Colour"]);
    row.prep_values["specific::Colour"] = " ";  // emptied by the seller: the mark goes at the next commit
    EXPECT_TRUE(_apply_bulk_threshold_to_row(row, 60));
    EXPECT_FALSE(row.prep_checked["specific::Colour"]);
    EXPECT_FALSE(_apply_bulk_threshold_to_row(row, 60));
}

TEST(BulkReview, ReadinessFollowsNoteAndInstructionAndTheButton) {
    std::vector<BulkRow> rows = rows_of({{{"key", "a"}, {"category_id", "1"}}});
    BulkRow& row = rows[0];
    row.voice_note = "maat  M ";
    store_bulk_review(row, Record::array(), *row.item, 70, "seo", bulk_current_note(row), "short");
    EXPECT_TRUE(_bulk_row_review_ready(row, " short "));
    EXPECT_EQ(bulk_primary_button_text(rows, "short"), QString::fromUtf8("✔  Apply reviewed items"));
    row.voice_note = "maat L";
    EXPECT_FALSE(_bulk_row_review_ready(row, "short"));
    EXPECT_EQ(bulk_primary_button_text(rows, "short"), QString::fromUtf8("✨  Analyze checked items for review"));
    row.voice_note = " maat M";
    EXPECT_TRUE(_bulk_row_review_ready(row, "short"));
    EXPECT_FALSE(_bulk_row_review_ready(row, "long"));
    row.prep_queued = true;
    EXPECT_EQ(bulk_primary_button_text(rows, "short"), QString::fromUtf8("⏳  Finish analyses + review"));
    row.include = false;
    EXPECT_FALSE(bulk_primary_button_enabled(rows));
}

TEST(BulkReview, ReuseRule) {
    const Record fits = {{"title_suggestion", "Jas"}, {"specifics", {{"Size", "M"}}}, {"note_text", "maat  M"},
                         {"instruction_text", "short titles"}};
    EXPECT_TRUE(bulk_ai_result_reusable(fits, "maat M", " short  titles"));
    EXPECT_FALSE(bulk_ai_result_reusable(fits, "maat L", "short titles"));  // another note
    EXPECT_FALSE(bulk_ai_result_reusable(fits, "maat M", ""));              // another instruction
    Record no_outputs = fits;
    no_outputs.erase("title_suggestion");
    EXPECT_FALSE(bulk_ai_result_reusable(no_outputs, "maat M", "short titles"));
    Record no_values = fits;
    no_values["specifics"] = Record::array({{{"name", "Size"}, {"value", ""}}});
    EXPECT_FALSE(bulk_ai_result_reusable(no_values, "maat M", "short titles"));
    no_values["price_suggestion"] = "12,50";
    EXPECT_TRUE(bulk_ai_result_reusable(no_values, "maat M", "short titles"));
    const Record empty_note = {{"seo_description_suggestion", "x"}, {"condition_suggestion", "Used"}};
    EXPECT_TRUE(bulk_ai_result_reusable(empty_note, "", ""));
}

TEST(BulkReview, QueueStripCountsEveryRow) {
    std::vector<BulkRow> rows = rows_of({{{"key", "a"}}, {{"key", "b"}}, {{"key", "c"}}});
    rows[0].cat_queued = true;
    rows[1].cat_pending = true;
    rows[1].include = false;
    rows[2].prep_pending = true;
    const QueueStrip strip = bulk_queue_status(rows, "");
    EXPECT_TRUE(strip.active);
    EXPECT_EQ(strip.text, "Queue active: 2 category scan(s), 1 review build(s)");
}

TEST(BulkReview, FailedAnalysisIsNeverAPlainSuccess) {
    const BuildStatus ok = bulk_build_status(6, "", "");
    EXPECT_EQ(ok.text, "6 review suggestions ready");
    EXPECT_EQ(ok.colour, kBulkGreen);
    const BuildStatus noted = bulk_build_status(6, "Review analysis failed (500)", "maat M");
    EXPECT_TRUE(noted.text.startsWith("6 review suggestions ready (direct note parsing used)"));
    EXPECT_TRUE(noted.text.contains("Review analysis failed (500)"));
    EXPECT_EQ(noted.colour, kBulkAmber);
    EXPECT_TRUE(noted.ready);
    const BuildStatus bare = bulk_build_status(6, "Review analysis failed (500)", "");
    EXPECT_EQ(bare.colour, kBulkRed);
    EXPECT_FALSE(bare.ready);
}

TEST(BulkSuggestions, EachSuggestionShowsHowWellTheItemsWordsMatchIt) {
    // Scores from a taxonomy ranking (search order plus the text match) and
    // from the local list (the score is the match). The percent is the text
    // match against a sure one, whatever else was found.
    struct Case {
        const char* what;
        int score;
        std::optional<int> match;
        int percent;
    };
    const Case cases[] = {
        {"a lone first hit matching nothing", 133, 0, 0},
        {"named exactly as searched", 151, kSureTextMatch, 100},
        {"more than sure", 160, 30, 100},
        {"half sure", 99, 9, 50},
        {"a third", 50, 6, 33},
        {"local list: the score is the match", 12, std::nullopt, 67},
        {"local list, weak", 1, std::nullopt, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<RankedCategory> ranked{{{{"id", "7"}, {"name", "Jackets"}}, c.score, c.match}};
        const auto s = suggestions_from_ranking(ranked);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].percent, c.percent);
    }
    std::vector<RankedCategory> ranked{{{{"id", "1"}, {"name", "Jackets"}, {"path", "Clothing > Jackets"}}, 120, 20},
                                       {{{"categoryId", "2"}, {"name", "Coats"}}, 110, 9},
                                       {{{"name", "no id"}}, 100, 12},
                                       {{{"id", "3"}, {"full_path", "Shoes"}}, 90, 0}};
    const auto s = suggestions_from_ranking(ranked);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ((std::vector<int>{s[0].percent, s[1].percent, s[2].percent}), (std::vector<int>{100, 50, 0}));
    EXPECT_EQ(s[2].path, "Shoes");
    EXPECT_EQ(prediction_status_text(s[0], true), "Category suggestion ready: Jackets (100% match)");
    EXPECT_EQ(prediction_status_text(s[1], false), "Category suggestion to check: Coats (50% match) - pick one below");
    EXPECT_EQ(kMaxSuggestionButtons, 7);
}

TEST(BulkSuggestions, OnlyASureRankingBecomesTheCategory) {
    auto ranking = [](int first, int second) {
        return std::vector<RankedCategory>{{{{"id", "1"}, {"path", "Clothing > Jackets"}}, first},
                                           {{{"id", "2"}, {"name", "Coats"}}, second}};
    };
    const PredictResult sure = prediction_from_ranking(ranking(20, 15));
    EXPECT_TRUE(sure.ok);
    EXPECT_EQ(sure.cid, "1");
    EXPECT_EQ(sure.disp, "Clothing > Jackets");
    EXPECT_EQ(sure.msg, "Category suggestion ready: Jackets (100% match)");
    const PredictResult weak = prediction_from_ranking(ranking(10, 8));
    EXPECT_FALSE(weak.ok);
    EXPECT_TRUE(weak.cid.isEmpty());
    EXPECT_EQ(weak.suggestions.size(), 2u);  // still offered as buttons
    EXPECT_EQ(weak.colour, kBulkAmber);
    EXPECT_EQ(weak.msg, "Category suggestion to check: Jackets (56% match) - pick one below");
    // The first hit of the first search, matching none of the item's words:
    // offered, never applied, and never shown as a full match.
    const PredictResult lone = prediction_from_ranking({{{{"id", "9"}, {"path", "Auto > Onderdelen"}}, 133, 0}});
    EXPECT_FALSE(lone.ok);
    EXPECT_EQ(lone.colour, kBulkAmber);
    EXPECT_EQ(lone.msg, "Category suggestion to check: Onderdelen (0% match) - pick one below");
    ASSERT_EQ(lone.suggestions.size(), 1u);
    EXPECT_EQ(lone.suggestions[0].percent, 0);
}

TEST(BulkDetail, PreviewCutAndTypeAhead) {
    const QString long_text(421, QChar('x'));
    EXPECT_EQ(bulk_preview_text(long_text), QString(420, QChar('x')) + "...");
    EXPECT_EQ(bulk_preview_text(QString(420, QChar('x'))), QString(420, QChar('x')));

    const QStringList options{"Red", "Dark Red", "Blue"};
    struct Case { const char* typed; QStringList list; };
    const Case cases[] = {{"red", {"", "red", "Red", "Dark Red"}},
                          {"Red", {"", "Red", "Dark Red"}},
                          {"xyz", {"", "xyz"}},
                          {"", {"", "Red", "Dark Red", "Blue"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(bulk_type_ahead(options, c.typed), c.list);
    }
    EXPECT_EQ(bulk_initial_options(options, "Blue"), (QStringList{"", "Blue", "Red", "Dark Red"}));
}

TEST(BulkRecording, NextRowSkipsNotedRowsWhileLaterOnesWait) {
    std::vector<BulkRow> rows = rows_of({{{"key", "0"}}, {{"key", "1"}}, {{"key", "2"}}, {{"key", "3"}}});
    rows[1].voice_note = "al gedaan";
    EXPECT_EQ(_find_next_recording_idx(rows, -1), 0);
    EXPECT_EQ(_find_next_recording_idx(rows, 0), 2);
    EXPECT_EQ(_find_next_recording_idx(rows, 2), 3);
    EXPECT_EQ(_find_next_recording_idx(rows, 3), std::nullopt);
    // No later row without a note: the noted one is recorded over.
    rows[2].voice_note = "ook";
    rows[3].include = false;
    EXPECT_EQ(_find_next_recording_idx(rows, 1), 2);
}

TEST(BulkApply, WritesCheckedFieldsOnly) {
    Record it = {{"key", "jas"}, {"price", 9.0}, {"qty", 1}, {"description_override", "old"},
                 {"specifics", {{"C:Brand", "Nike"}, {"C:Old aspect", "x"}}}};
    const Record aspects =
        Record::array({review_aspect("Brand", false, {"Nike", "Adidas"}), review_aspect("Size", true, {"S", "M"})});
    ReviewApplyRow row;
    row.cat_cid = "57988";
    row.cat_disp = "Clothing > Jackets";
    row.title_value = " Jas  blauw ";
    row.title_checked = true;
    auto field = [&](const char* name, const char* type, const char* value, bool checked) {
        const QString key = _bulk_prep_key(type, name);
        row.prep_rows.push_back({{"key", key.toStdString()}, {"field", name}, {"ftype", type}});
        row.prep_values[key.toStdString()] = value;
        row.prep_checked[key.toStdString()] = checked;
    };
    field("Price", "price", "12.50 EUR", true);
    field("Quantity", "quantity", "3 stuks", true);
    field("Condition", "condition", "Used", true);
    field("Size", "specific", "XXL", true);  // none of the options: not written
    field("Brand", "specific", "adidas", false);
    row.note = "blue, size M";
    row.ai_result = {{"factual_description_suggestion", ""}};
    row.desc_checked = true;
    const Record options = Record::array({{{"id", "1000"}, {"label", "New"}}, {{"id", " 3000 "}, {"label", "Used"}}});

    EXPECT_EQ(reviewed_row_refusal(row), "");
    write_reviewed_row(it, row, "NL", aspects, options, "factual");
    // The one price reader of both assistants.
    EXPECT_EQ(it["price"], 12.5);
    EXPECT_EQ(it["qty"], 3);
    EXPECT_EQ(it["condition_label"], "Used");
    EXPECT_EQ(it["condition_id"], "3000");
    EXPECT_EQ(it["_condition_locked"], true);
    EXPECT_EQ(it["specifics"], Record({{"C:Brand", "Nike"}}));
    EXPECT_EQ(it["clean_title"], "Jas blauw");
    EXPECT_EQ(it["category_display"], "57988 - Clothing > Jackets");
    EXPECT_EQ(it["_category_override"], "57988 - Clothing > Jackets");
    EXPECT_EQ(it["category_site"], "NL");
    EXPECT_EQ(it["_title_locked"], true) << "an accepted title is the seller's, kept as a typed one";
    // The seller's note is the seller's text, never labelled as the AI's.
    EXPECT_EQ(it["description_override"], "blue, size M");
    EXPECT_EQ(it["description_source"], "manual");

    row.prep_values["price::Price"] = QString::fromUtf8("€ 1.250").toStdString();
    row.prep_values["quantity::Quantity"] = "2";
    row.ai_result = {{"factual_description_suggestion", "Blue jacket, size M."}};
    write_reviewed_row(it, row, "NL", aspects, options, "factual");
    EXPECT_EQ(it["price"], 1250.0);
    EXPECT_EQ(it["qty"], 2);
    EXPECT_EQ(it["description_override"], "Blue jacket, size M.");
    EXPECT_EQ(it["description_source"], "ai");

    // While the category's aspects are unknown only category, title and
    // description are written.
    Record bare = {{"key", "b"}, {"price", 9.0}, {"description_override", "keep"},
                   {"specifics", {{"C:Merk", "Eigen"}}}};
    ReviewApplyRow plain = row;
    plain.note.clear();
    plain.ai_result = Record::object();
    Record unknown = bare;
    write_reviewed_row(unknown, plain, "NL", std::nullopt, options, "seo");
    EXPECT_EQ(unknown["price"], 9.0);
    EXPECT_EQ(unknown["description_override"], "keep");
    EXPECT_EQ(unknown["category_id"], "57988");
    // A category that has none is an answer: the condition, price and
    // quantity are written, and the specifics, with nothing to check them
    // against, stay as they are.
    Record none = bare;
    write_reviewed_row(none, plain, "NL", Record::array(), options, "seo");
    EXPECT_EQ(none["price"], 1250.0);
    EXPECT_EQ(none["qty"], 2);
    EXPECT_EQ(none["condition_id"], "3000");
    EXPECT_EQ(none["specifics"], (Record{{"C:Merk", "Eigen"}}));
    EXPECT_EQ(none["description_override"], "keep");
}

TEST(BulkApply, ConditionsFollowTheItemAssistantsRule) {
    const Record before = {{"key", "k"}, {"condition_label", "New"}, {"condition_id", "1000"}};
    const Record options = Record::array({{{"id", "1000"}, {"label", "New"}}, {{"id", "3000"}, {"label", "Used"}}});
    struct Case { const char* value; std::optional<Record> options; const char* label; const char* id; bool locked; };
    const Case cases[] = {
        {"Used", options, "Used", "3000", true},
        {"Sehr gut", options, "New", "1000", false},    // none of the category's: neither stored nor locked
        {"Used", std::nullopt, "New", "1000", false},    // options unknown: the condition stays
        {"Used", Record::array(), "New", "1000", false},  // a category without conditions
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + (c.options ? c.options->dump() : " unknown"));
        ReviewApplyRow row;
        const std::string key = _bulk_prep_key("condition", "Condition").toStdString();
        row.prep_rows.push_back({{"key", key}, {"field", "Condition"}, {"ftype", "condition"}});
        row.prep_values[key] = c.value;
        row.prep_checked[key] = true;
        Record item = before;
        write_reviewed_row(item, row, "NL", Record::array({review_aspect("Brand", false, {})}), c.options, "seo");
        EXPECT_EQ(item["condition_label"], c.label);
        EXPECT_EQ(item["condition_id"], c.id);
        EXPECT_EQ(item.contains("_condition_locked"), c.locked);
    }
}

TEST(BulkApply, TheDescriptionIsACheckableRow) {
    struct Case { Record item; Record ai_result; const char* note; bool checked; };
    const Record ai = {{"seo_description_suggestion", "Warme wollen jas."}};
    const Case cases[] = {
        {{{"key", "a"}}, ai, "", true},
        {{{"key", "b"}, {"description_override", "Mijn eigen tekst"}, {"description_source", "manual"}}, ai, "", false},
        {{{"key", "c"}, {"description_override", "Mijn eigen tekst"}}, ai, "", false},
        {{{"key", "d"}, {"description_override", "Eerdere AI-tekst"}, {"description_source", "ai"}}, ai, "", true},
        {{{"key", "e"}}, Record::object(), "blauw, maat M", true},
        {{{"key", "f"}}, Record::object(), "", false},  // nothing to write
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.dump());
        std::vector<BulkRow> rows = rows_of({c.item});
        rows[0].ai_result = c.ai_result;
        rows[0].voice_note = c.note;
        store_bulk_review(rows[0], Record::array(), *rows[0].item, 70, "seo", c.note, "");
        EXPECT_EQ(rows[0].review_desc_checked, c.checked);
        // Apply writes the shown description exactly when its row is checked.
        Record item = c.item;
        write_reviewed_row(item, apply_snapshot(rows[0]), "NL", Record::array(), Record::array(), "seo");
        const QString shown = bulk_description_text(rows[0].ai_result, rows[0].review_desc_preview, c.note, "seo");
        EXPECT_EQ(qv::text_at(item, "description_override"), c.checked ? shown : qv::text_at(c.item, "description_override"));
        _invalidate_bulk_prepared(rows[0]);
        EXPECT_FALSE(rows[0].review_desc_checked);
    }
}

TEST(BulkApply, RefusesWhatTheItemAssistantRefuses) {
    ReviewApplyRow row;
    auto field = [&](const char* name, const char* type, const char* value, bool checked = true) {
        const QString key = _bulk_prep_key(type, name);
        row.prep_rows.push_back({{"key", key.toStdString()}, {"field", name}, {"ftype", type}});
        row.prep_values[key.toStdString()] = value;
        row.prep_checked[key.toStdString()] = checked;
    };
    field("Price", "price", "12");
    field("Quantity", "quantity", "-7", false);  // not checked: not written, not refused
    EXPECT_EQ(reviewed_row_refusal(row), "");
    struct Case { const char* type; const char* value; const char* refusal; };
    const Case cases[] = {{"price", "-5", "The price -5 must be above 0 and at most 100000."},
                          {"price", "0", "The price 0 must be above 0 and at most 100000."},
                          {"quantity", "-3", "The quantity -3 must be a whole number from 0 to 100000."},
                          {"quantity", "1e19", "The quantity 1e19 must be a whole number from 0 to 100000."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ReviewApplyRow r = row;
        const std::string key = _bulk_prep_key(c.type, c.type).toStdString();
        r.prep_rows.push_back({{"key", key}, {"field", c.type}, {"ftype", c.type}});
        r.prep_values[key] = c.value;
        r.prep_checked[key] = true;
        EXPECT_EQ(reviewed_row_refusal(r), c.refusal);
        Record it = {{"key", "k"}, {"price", 9}, {"qty", 1}};
        write_reviewed_row(it, r, "NL", Record::array({review_aspect("Brand", false, {})}), Record::array(), "seo");
        EXPECT_EQ(it["qty"], 1);
        EXPECT_NE(it["price"], -5);
    }
}

TEST(BulkRows, SharedCollectionCategoryAndInvalidate) {
    EXPECT_EQ(shared_collection_category(" 12345 ", "12345 - Clothing > Jackets"),
              (std::pair<QString, QString>{"12345", "Clothing > Jackets"}));
    EXPECT_EQ(shared_collection_category("12345", "Clothing").second, "Clothing");
    std::vector<BulkRow> rows = rows_of({{{"key", "k"}, {"clean_title", "Jas"}}});
    rows[0].prep_ready = true;
    rows[0].review_title_value = "Other";
    rows[0].prep_values["x"] = "y";
    rows[0].draft_values["x"] = "kept";
    _invalidate_bulk_prepared(rows[0]);
    EXPECT_FALSE(rows[0].prep_ready);
    EXPECT_EQ(rows[0].review_title_value, "Jas");
    EXPECT_TRUE(rows[0].prep_values.empty());
    EXPECT_EQ(rows[0].draft_values["x"], "kept");
}
