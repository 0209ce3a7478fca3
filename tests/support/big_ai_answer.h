#pragma once
// A photo analysis answer with a very long list of category candidates, as a
// JSON text, for the tests and benchmarks of the answer normalisers.
//
// Entry i < 1000: "Category <i, six digits>" at confidence i % 97, except
// every tenth (i % 10 == 9), which repeats the label before it in capitals
// at confidence 100. Entries from 1000 on: "Late <i>" at confidence 100.
// The best 8 of the first 1000 entries are then the labels of 96, 193, 290,
// 387, 484, 581, 678 and 775, at 96; 400,000 entries make about 28 MB.
#include <cstdio>
#include <string>
#include <vector>

namespace qv::test {

inline std::string big_candidate_answer(int entries) {
    std::string b = "{\"analysis_id\": \"big-1\", \"title_suggestion\": \"Jas\", \"category_candidates\": [";
    b.reserve(static_cast<size_t>(entries) * 72 + 256);
    char line[160];
    for (int i = 0; i < entries; ++i) {
        int n = 0;
        if (i >= 1000) {
            n = std::snprintf(line, sizeof line, "{\"label\": \"Late %d\", \"confidence\": 100, \"search_terms\": [\"jas\"]}", i);
        } else if (i % 10 == 9) {
            n = std::snprintf(line, sizeof line, "{\"label\": \"CATEGORY %06d\", \"confidence\": 100, \"search_terms\": [\"jas\"]}", i - 1);
        } else {
            n = std::snprintf(line, sizeof line, "{\"label\": \"Category %06d\", \"confidence\": %d, \"search_terms\": [\"jas\"]}", i, i % 97);
        }
        if (i) b += ", ";
        b.append(line, static_cast<size_t>(n));
    }
    return b + "]}";
}

// The labels the normaliser keeps of big_candidate_answer, best first.
inline std::vector<std::string> big_candidate_answer_best() {
    std::vector<std::string> out;
    char label[32];
    for (int i : {96, 193, 290, 387, 484, 581, 678, 775}) {
        std::snprintf(label, sizeof label, "Category %06d", i);
        out.push_back(label);
    }
    return out;
}

}  // namespace qv::test
