/*
 * Checks how answers from the AI, which may be incomplete, oddly typed or very long, are turned
 * into records of a fixed shape. Category candidates and search terms are tested first, since the
 * photo and description normalizers build on them. The photo tests then look at both the returned
 * record and the item it is written to, including old predictions that must disappear. The
 * description tests cover specifics, review notes and suggestions taken from the seller's note.
 * The last test joins photo facts and AI specifics into the context for finding a category.
 */
#include <gtest/gtest.h>

#include "ai/answers.h"
#include "base/json_file.h"
#include "support/big_ai_answer.h"

using namespace qv::ai;
using qv::Record;

TEST(Candidates, LabelsConfidencesReasonsAndTerms) {
    // A fraction is no percent here, and the second label repeats the first.
    const Record c1 = _normalize_category_candidates(Record::array(
        {{{"label", "Jackets"}, {"confidence", 0.9}}, {{"label", "jackets"}, {"score", 70}}}));
    ASSERT_EQ(c1.size(), 1u);
    EXPECT_EQ(c1[0]["label"], "Jackets");
    EXPECT_EQ(c1[0]["confidence"], 0);

    // The label may come from "query" and is trimmed, and the text "87.6" is cut to 87. Of the
    // five reasons "Brand logo" and "Fabric" stay, and the repeat in other case goes. The label
    // itself leads the search terms, and the loose dash is dropped from "jas -".
    const Record c2 = _normalize_category_candidates(Record::array({{{"query", "  Herenjassen\n"},
                                                                     {"score", "87.6"},
                                                                     {"reasons", {"a", "Brand logo", "brand logo", "Fabric", "Fit"}},
                                                                     {"terms", "jas -"}}}));
    ASSERT_EQ(c2.size(), 1u);
    EXPECT_EQ(c2[0]["label"], "Herenjassen");
    EXPECT_EQ(c2[0]["confidence"], 87);
    EXPECT_EQ(c2[0]["reason"], Record::array({"Brand logo", "Fabric"}));
    EXPECT_EQ(c2[0]["search_terms"], Record::array({"Herenjassen", "jas"}));
}

TEST(Candidates, MapFormsSortingAndLimits) {
    Record list = Record::array();
    // Odd numbers get 150 and are clamped to 100, even ones get 40. With the two entries added
    // below there are twelve candidates: five at 100, then alpha, Cat 0 and Cat 2 fill the eight
    // places.
    for (int i = 0; i < 10; ++i) list.push_back({{"name", "Cat " + std::to_string(i)}, {"confidence", i % 2 ? 150 : 40}});
    list.push_back({{"label", "alpha"}, {"confidence", 40}});
    list.push_back({{"predicted_category", "Terms"}, {"confidence", 1},
                    {"search_terms", {"a1", "b2", "c3", "d4", "e5", "f6", "g7"}}});
    // An empty category_candidates list does not end the search, and the filled "candidates" list
    // is used instead.
    const Record out = _normalize_category_candidates(Record{{"category_candidates", Record::array()}, {"candidates", list}});
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0]["label"], "Cat 1");
    EXPECT_EQ(out[0]["confidence"], 100);  // clamped
    EXPECT_EQ(out[5]["label"], "alpha");   // ties by label without case
    EXPECT_EQ(out[6]["label"], "Cat 0");

    // This entry fell outside the best eight above, so it is normalized alone. Its label and seven
    // terms make eight, and six of them stay.
    const Record terms = _normalize_category_candidates(Record::array({list.back()}))[0]["search_terms"];
    EXPECT_EQ(terms, Record::array({"Terms", "a1", "b2", "c3", "d4", "e5"}));

    EXPECT_TRUE(_normalize_category_candidates("text").empty());
    EXPECT_TRUE(_normalize_category_candidates(Record{{"items", "nope"}}).empty());
}

// Hand-made answers and the candidates they give: ties go by the label
// without case, the first of a repeated label wins (its confidence too),
// entries without a label or of the wrong type are skipped, and only the
// best 8 stay.
struct CandidateCase {
    // Shown by SCOPED_TRACE when a case fails.
    const char* name;
    Record list;
    std::vector<std::pair<const char*, int>> want;  // label, confidence, best first
};

TEST(Candidates, BestEightInTheirOrder) {
    // In "skipped entries" Boots has a confidence of 0 and takes its score of 70 instead, and
    // Shoes has a blank query, so its name is used. In the last case "K" at 95 repeats "k" and is
    // lost. Nine labels then tie at 40 behind h, and the seven first by name stay, so j and k fall
    // out along with b.
    const CandidateCase cases[] = {
        {"ties by label without case",
         Record::array({{{"label", "b"}, {"confidence", 50}}, {{"label", "A"}, {"confidence", 50}},
                        {{"label", "c"}, {"confidence", 50}}, {{"label", "Z"}, {"confidence", 51}}}),
         {{"Z", 51}, {"A", 50}, {"b", 50}, {"c", 50}}},
        {"first of a repeated label wins",
         Record::array({{{"label", "Jas"}, {"confidence", 30}}, {{"label", "JAS"}, {"confidence", 90}},
                        {{"name", "Broek"}, {"score", 60}}, {{"label", " jas "}, {"confidence", 99}}}),
         {{"Broek", 60}, {"Jas", 30}}},
        {"skipped entries",
         Record::array({"text", 12, Record(), {{"label", ""}, {"confidence", 80}}, {{"query", "  "}, {"name", "Shoes"}},
                        {{"label", "Boots"}, {"confidence", 0}, {"score", 70}}}),
         {{"Boots", 70}, {"Shoes", 0}}},
        {"a cut through a tie",
         Record::array({{{"label", "k"}, {"confidence", 40}}, {{"label", "j"}, {"confidence", 40}},
                        {{"label", "i"}, {"confidence", 40}}, {{"label", "h"}, {"confidence", 90}},
                        {{"label", "g"}, {"confidence", 40}}, {{"label", "F"}, {"confidence", 40}},
                        {{"label", "e"}, {"confidence", 40}}, {{"label", "D"}, {"confidence", 40}},
                        {{"label", "c"}, {"confidence", 40}}, {{"label", "b"}, {"confidence", 10}},
                        {{"label", "a"}, {"confidence", 40}}, {{"label", "K"}, {"confidence", 95}}}),
         {{"h", 90}, {"a", 40}, {"c", 40}, {"D", 40}, {"e", 40}, {"F", 40}, {"g", 40}, {"i", 40}}},
    };
    for (const CandidateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Record out = _normalize_category_candidates(c.list);
        // Comparing the whole list checks the order and the number of entries as well as the
        // values.
        std::vector<std::pair<std::string, int>> got;
        for (const Record& e : out) got.emplace_back(e["label"].get<std::string>(), e["confidence"].get<int>());
        std::vector<std::pair<std::string, int>> want;
        for (const auto& [label, conf] : c.want) want.emplace_back(label, conf);
        EXPECT_EQ(got, want);
    }
}

TEST(Candidates, AHugeListIsReadOnlyAsFarAsItsFirstThousand) {
    // About 28 MB of answer: the later entries (all at 100) are not looked
    // at, repeated labels keep their first confidence.
    const std::string text = qv::test::big_candidate_answer(400000);
    Record answer = qv::parse_outside_json(text, qv::kMaxAnswerDepth);
    // Makes sure the parser kept the whole list, so that the limit seen below is the normalizer's
    // own.
    ASSERT_EQ(answer["category_candidates"].size(), 400000u);
    const auto want = qv::test::big_candidate_answer_best();

    const Record out = _normalize_category_candidates(answer);
    ASSERT_EQ(out.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(out[i]["label"], want[i]);
        EXPECT_EQ(out[i]["confidence"], 96);
        EXPECT_EQ(out[i]["search_terms"], Record::array({want[i], "jas"}));
    }

    // The answer is moved because a copy would be large. It must not be used after this, which is
    // why the direct call above comes first.
    const Record photo = normalize_image_analysis(std::move(answer));
    EXPECT_EQ(photo["category_candidates"], out);
    EXPECT_EQ(photo["predicted_category"], want[0]);
    EXPECT_EQ(photo["analysis_id"], "big-1");
    // 5000 entries still go well past the first thousand, so the best candidates must be the same,
    // at a lower cost than a second huge answer.
    const std::string shorter = qv::test::big_candidate_answer(5000);
    const Record described = _normalize_describe_item_result(qv::parse_outside_json(shorter, qv::kMaxAnswerDepth));
    EXPECT_EQ(described["category_candidates"], out);
}

TEST(Candidates, SearchTermsFromTermsAndCandidates) {
    // The seller's term comes first, then those of the candidates, and "Jassen" appears once
    // although it is both a label and a term.
    const Record candidates = Record::array({{{"label", "Jassen"}, {"search_terms", {"Jassen", "winterjas"}}}});
    EXPECT_EQ(_normalize_category_search_terms("Herenjas", candidates), Record::array({"Herenjas", "Jassen", "winterjas"}));
    // "JAS" repeats "jas", "x" is too short and the last entry holds nothing but punctuation.
    EXPECT_EQ(_normalize_category_search_terms(Record::array({"jas", "JAS", "x", " - ; "}), Record()), Record::array({"jas"}));
    Record many = Record::array();
    for (int i = 0; i < 20; ++i) many.push_back("term" + std::to_string(i));
    // Twenty different terms are cut to twelve, twice the six a single candidate may keep.
    EXPECT_EQ(_normalize_category_search_terms(many).size(), 12u);
    EXPECT_TRUE(_normalize_category_search_terms(42).empty());
}

TEST(ImagePayload, ConditionFactTunedByWhatThePhotosShow) {
    // The answer has no Condition fact of its own, only a suggestion at 40. The title speaks of a
    // sealed, new item, which lifts it to 68, and it is added after Brand, marked for review.
    const Record answer = {{"analysis_id", " an-1 "},
                           {"facts", Record::array({{{"key", "Brand"}, {"value", "Ravensburger"}, {"accuracy", 90}}})},
                           {"condition_suggestion", "New"},
                           {"condition_accuracy", 40},
                           {"title_suggestion", "Sealed  puzzle, new in box"},
                           {"title_confidence", 0.8}};
    Record item = {{"key", "k1"}, {"analysis_id", "old"}};
    const Record out = _apply_image_analysis_payload(&item, answer);
    EXPECT_EQ(item["analysis_id"], "an-1");
    ASSERT_EQ(item["image_facts"].size(), 2u) << item.dump(2);
    const Record& cond = item["image_facts"][1];
    EXPECT_EQ(cond["key"], "Condition");
    EXPECT_EQ(cond["accuracy"], 68);
    EXPECT_EQ(cond["needs_review"], true);
    EXPECT_EQ(item["_image_title_suggestion"], "Sealed puzzle, new in box");
    // The title confidence of 0.8 is read as a fraction and stored as 80, unlike the candidate
    // confidences, where a fraction is cut to 0.
    EXPECT_EQ(item["_image_title_conf"], 80);
    EXPECT_EQ(out["facts"], item["image_facts"]);
    EXPECT_EQ(out["title_confidence"], 80);

    // A scratch caps the condition below 50: no Condition fact.
    Record scratched = answer;
    scratched["facts"].push_back({{"key", "Box"}, {"value", "scratched"}, {"accuracy", 80}});
    Record item2 = Record::object();
    _apply_image_analysis_payload(&item2, scratched);
    for (const Record& f : item2["image_facts"]) EXPECT_NE(f["key"], "Condition");
}

TEST(ImagePayload, ConditionFactsOfTheAnswerAreTunedToo) {
    const Record answer = {{"facts", Record::array({{{"key", "condition"}, {"value", "Used"}, {"accuracy", 90}}})}};
    // Without an item the result is only returned. The key in lower case is still treated as the
    // condition, so its 90 does not get past the cap.
    const Record out = _apply_image_analysis_payload(nullptr, answer);
    ASSERT_EQ(out["facts"].size(), 0u) << "Used is capped at 46, below the 50 a photo condition needs";
    const Record boxed = {{"facts", Record::array({{{"key", "Condition"}, {"value", "New"}, {"accuracy", 0.6}},
                                                   {{"key", "Packaging"}, {"value", "original box"}, {"accuracy", 70}}})}};
    const Record out2 = _apply_image_analysis_payload(nullptr, boxed);
    ASSERT_GE(out2["facts"].size(), 1u);
    EXPECT_EQ(out2["facts"][0]["accuracy"], 56) << "the box line comes after the condition fact";
}

TEST(ImagePayload, PredictedCategoryOnlyAtSixtyPercent) {
    // The item starts with leftovers of an earlier analysis. Each must go when the new answer has
    // nothing good enough to replace it, or the item would show a prediction that its photos no
    // longer support.
    Record item = {{"_predicted_category", "Old"}, {"_predicted_category_conf", 90}, {"_predicted_category_id", "1"},
                   {"_image_title_suggestion", "Old title"}, {"_image_title_conf", 50}};
    // The higher of 55 and 50 counts, and it is still below 60. The returned record keeps that
    // confidence and the id, while the item gets neither.
    const Record weak = {{"category_candidates", Record::array({{{"label", "Jassen"}, {"confidence", 55}}})},
                         {"predicted_category", "Jassen"},
                         {"category_confidence", 50},
                         {"predicted_category_id", "100101"}};
    const Record out = _apply_image_analysis_payload(&item, weak);
    for (const char* k : {"_predicted_category", "_predicted_category_conf", "_predicted_category_id",
                          "_image_title_suggestion", "_image_title_conf"})
        EXPECT_FALSE(item.contains(k)) << k;
    EXPECT_EQ(out["category_confidence"], 55);
    EXPECT_EQ(out["predicted_category_id"], "100101");

    // Here the answer's own confidence, 75 as text, beats the candidate's 58 and passes the limit.
    // The label still comes from the candidate, not from predicted_category, and the id is read
    // from category_id and trimmed.
    const Record strong = {{"category_candidates", Record::array({{{"label", "Herenjassen"}, {"confidence", 58}}})},
                           {"predicted_category", "Jassen"},
                           {"category_confidence", "75"},
                           {"category_id", " 300101 "},
                           {"search_terms", "winterjas"}};
    _apply_image_analysis_payload(&item, strong);
    EXPECT_EQ(item["_predicted_category"], "Herenjassen");
    EXPECT_EQ(item["_predicted_category_conf"], 75);
    EXPECT_EQ(item["_predicted_category_id"], "300101");
    EXPECT_EQ(item["_predicted_category_search_terms"], Record::array({"winterjas", "Herenjassen"}));

    // The item still holds id 300101 from the previous call. It belongs to Herenjassen, so it has
    // to be removed when Jassen arrives without an id.
    const Record no_id = {{"predicted_category", "Jassen"}, {"category_confidence", 80}};
    _apply_image_analysis_payload(&item, no_id);
    EXPECT_EQ(item["_predicted_category"], "Jassen");
    EXPECT_FALSE(item.contains("_predicted_category_id"));

    EXPECT_TRUE(_apply_image_analysis_payload(nullptr, "not a map")["facts"].empty());
}

TEST(DescribeResult, SpecificsMapWithConfidencesAndReview) {
    // The question as Size is no value and is dropped, and the spaces around Brand are trimmed.
    // Confidences are matched to names without case, so "brand" serves Brand.
    const Record answer = {{"specifics", {{"Colour", "Blue"}, {"Size", "Tell me more?"}, {" Brand ", "Levi's"},
                                          {"Material", "Denim"}}},
                           {"confidence", {{"brand", 0.95}, {"Material", 0}}},
                           {"specifics_meta", Record::array({{{"name", "material"}, {"raw_value", "spijkerstof"},
                                                              {"taxonomy_match", nullptr}, {"allowed_sample", {"Denim", 1}}},
                                                             {{"name", "Brand"}, {"raw_value", "levi's"}}})}};
    const Record r = _normalize_describe_item_result(answer);
    EXPECT_EQ(r["specifics"], (Record{{"Colour", "Blue"}, {"Brand", "Levi's"}, {"Material", "Denim"}}));
    // Colour has no confidence and gets 0.76. Material's 0 is not taken as a real value and
    // becomes 0.72.
    EXPECT_DOUBLE_EQ(r["confidence"]["Colour"].get<double>(), 0.76);
    EXPECT_DOUBLE_EQ(r["confidence"]["Brand"].get<double>(), 0.95);
    EXPECT_DOUBLE_EQ(r["confidence"]["Material"].get<double>(), 0.72);
    // The null taxonomy_match is read as false, which asks for a review. In this map form the
    // sample keeps its number 1 as it came.
    EXPECT_EQ(r["specifics_review"]["Material"],
              (Record{{"raw_value", "spijkerstof"}, {"taxonomy_match", false}, {"allowed_sample", {"Denim", 1}},
                      {"needs_review", true}}));
    // The raw value differs from "Levi's" only in case, and that alone needs no review. Colour has
    // no meta entry and so gets no review record at all.
    EXPECT_EQ(r["specifics_review"]["Brand"]["needs_review"], false);
    EXPECT_FALSE(r["specifics_review"].contains("Colour"));
    EXPECT_EQ(r["source_mode"], "ai");
    EXPECT_DOUBLE_EQ(r["condition_confidence"].get<double>(), 0.0);
}

TEST(DescribeResult, SpecificsListKeepsDroppedValuesForReview) {
    // Colour's value voices doubt, so it is left out of the specifics, but its review record stays
    // with value_dropped set and the seller's words are not lost. Entries that are no map, like
    // "junk", are skipped.
    const Record answer = {{"specifics", Record::array({
                               {{"name", "Size"}, {"value", "M"}, {"confidence", 0.9}, {"raw_value", "maat m"},
                                {"allowed_sample", {"S", "", "M"}}},
                               {{"name", "Colour"}, {"value", "Blue, I think? not sure"}, {"raw_value", "blauwig"}},
                               {{"name", "Fit"}, {"value", "Slim"}, {"taxonomy_match", false}},
                               {{"name", "Fit"}, {"value", "Regular"}},
                               "junk"})}};
    const Record r = _normalize_describe_item_result(answer);
    EXPECT_EQ(r["specifics"], (Record{{"Size", "M"}, {"Fit", "Regular"}}));
    EXPECT_DOUBLE_EQ(r["confidence"]["Size"].get<double>(), 0.9);
    // The list form cleans the sample: the blank and the second possible entry go, leaving S and
    // M.
    EXPECT_EQ(r["specifics_review"]["Size"]["allowed_sample"], Record::array({"S", "M"}));
    EXPECT_EQ(r["specifics_review"]["Size"]["needs_review"], true) << "the seller said 'maat m', the value is M";
    EXPECT_EQ(r["specifics_review"]["Colour"],
              (Record{{"raw_value", "blauwig"}, {"taxonomy_match", false}, {"allowed_sample", Record::array()},
                      {"needs_review", true}, {"value_dropped", true}}));
    // For a repeated name the last entry wins, in the review as well as the value, so the false of
    // "Slim" does not stick to "Regular". Category candidates work the other way round and keep
    // the first.
    EXPECT_EQ(r["specifics_review"]["Fit"]["taxonomy_match"], true);
}

TEST(DescribeResult, AnswerMembersKeepTheirPlaceAndNewOnesFollow) {
    // "zeta" is unknown to the normalizer and search_terms is rewritten from text to a list, yet
    // both keep their places. Members the answer lacks are added behind them in a fixed order.
    const Record answer = {{"zeta", 1}, {"search_terms", "jas"}, {"specifics", {{"Merk", "Levi's"}}},
                           {"transcript", "blauwe jas"}, {"category_candidates", Record::array()}};
    const Record out = _normalize_describe_item_result(answer);
    // The keys are gathered by iterating, since comparing single members would not show a change
    // of order.
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
    const std::vector<std::string> want = {
        "zeta", "search_terms", "specifics", "transcript", "category_candidates", "confidence", "specifics_review",
        "source_mode", "note_text", "condition_suggestion", "price_suggestion", "quantity_suggestion",
        "condition_confidence", "price_confidence", "quantity_confidence", "title_suggestion", "title_confidence",
        "description_suggestion", "factual_description_suggestion", "seo_description_suggestion"};
    EXPECT_EQ(keys, want);
    EXPECT_EQ(out["zeta"], 1);
    EXPECT_EQ(out["search_terms"], Record::array({"jas"}));
    EXPECT_EQ(out["specifics"], Record({{"Merk", "Levi's"}}));
    EXPECT_EQ(out["source_mode"], "voice");
}

TEST(DescribeResult, SuggestionsCompletedFromTheSellersNote) {
    // Only the transcript and a title are given. Price, quantity and condition are read from the
    // Dutch note, and the price changes its decimal comma to a point. The transcript also becomes
    // the note text and makes the source "voice".
    const Record r = _normalize_describe_item_result({{"transcript", "prijs 12,50, aantal 2, gebruikt"},
                                                      {"title_suggestion", " Levi's  jas "}});
    EXPECT_EQ(r["price_suggestion"], "12.50");
    EXPECT_DOUBLE_EQ(r["price_confidence"].get<double>(), 0.9);  // the voice floor beats the fallback of 78
    EXPECT_EQ(r["quantity_suggestion"], "2");
    EXPECT_DOUBLE_EQ(r["quantity_confidence"].get<double>(), 0.88);
    EXPECT_EQ(r["condition_suggestion"], "Used");
    EXPECT_EQ(r["source_mode"], "voice");
    EXPECT_EQ(r["note_text"], "prijs 12,50, aantal 2, gebruikt");
    EXPECT_EQ(r["title_suggestion"], "Levi's jas");
    // A title without a confidence gets 0.68.
    EXPECT_DOUBLE_EQ(r["title_confidence"].get<double>(), 0.68);

    // Values the answer gives itself are kept: the price loses only its currency sign and stays at
    // 0.6, and the title's 91 is not turned into a fraction. A note_text without a transcript
    // makes the source "text", and the line break in the description becomes a space.
    const Record own = _normalize_describe_item_result({{"price_suggestion", "€ 15"}, {"price_confidence", 0.6},
                                                        {"title_suggestion", "Jas"}, {"title_confidence", 91},
                                                        {"note_text", "mooie jas"}, {"description_suggestion", "a\nb"}});
    EXPECT_EQ(own["price_suggestion"], "15");
    EXPECT_DOUBLE_EQ(own["price_confidence"].get<double>(), 0.6);
    EXPECT_EQ(own["title_confidence"], 91);
    EXPECT_EQ(own["source_mode"], "text");
    EXPECT_EQ(own["description_suggestion"], "a b");
    // The note names no quantity, and the member is then empty text instead of missing.
    EXPECT_EQ(own["quantity_suggestion"], "");
}

TEST(ResolutionContext, PhotoFactsWinOverAiSpecifics) {
    // The empty clean_title gives way to the title, whose repeated spaces are joined. Photo
    // accuracies are percents and AI confidences are fractions, so 0.9 becomes 90. Colour at 39
    // and Fit at 0.3 are too weak and stay out, and the photo's Levi's at 70 keeps out the AI's
    // Wrangler.
    const Record item = {
        {"clean_title", ""},
        {"title", "  Heren   jas "},
        {"image_facts", Record::array({{{"key", "Brand"}, {"value", "Levi's"}, {"accuracy", 70}},
                                       {{"key", "Colour"}, {"value", "Blue"}, {"accuracy", 39}}})},
        {"ai_result", {{"specifics", {{"Brand", "Wrangler"}, {"Material", "Denim"}, {"Fit", "Slim"}}},
                       {"confidence", {{"Material", 0.9}, {"Fit", 0.3}}}}},
    };
    const auto [facts, title] = _category_resolution_context(item);
    EXPECT_EQ(title, "Heren jas");
    EXPECT_EQ(facts, (Record{{"Brand", {{"value", "Levi's"}, {"source", "image"}, {"accuracy", 70}}},
                             {"Material", {{"value", "Denim"}, {"source", "ai"}, {"accuracy", 90}}}}));

    // An item that is no map gives no facts and an empty title instead of an error.
    const auto [none, no_title] = _category_resolution_context("text");
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(no_title.isEmpty());
}
