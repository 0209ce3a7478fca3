#pragma once
// The server's AI answers turned into the records the listings manager works
// with: category candidates and search terms, the photo analysis written onto
// a draft item, the voice or text analysis as an AI result, and the fact map
// of an item for category resolution.
//
// Category candidate: {"label", "confidence" (0..100), "reason": [..4],
//                      "search_terms": [..6, the label first]}
//
// Nothing here throws: entries of the wrong type are skipped and unreadable
// numbers count as 0. Nothing here touches shared state; the draft-item
// writers take the item by reference and are called on the UI thread, the
// normalisers on the worker that received the answer.

#include <QString>
#include <utility>

#include "base/record.h"

namespace qv::ai {

// Candidates from a list of candidate maps, or from a map holding one under
// `category_candidates`, `candidates` or `items`. Best first, at most 8, of
// the first 1,000 entries of the list.
Record _normalize_category_candidates(const Record& value);

// Up to 12 distinct search terms: the raw terms (a list or one text), then the
// labels and terms of the candidates.
Record _normalize_category_search_terms(const Record& terms, const Record& candidates = Record::array());

// The answer's `analysis_id` (trimmed, when not empty) replaces the item's.
void _remember_analysis_id(Record& item, const Record& answer);

// A photo analysis answer applied to a draft item (nullptr: only normalised):
// image facts with the tuned condition fact, candidates, search terms, the
// photo title and the predicted category (kept only at 60 % or more).
// Returns the normalised copy of the answer.
Record _apply_image_analysis_payload(Record* item, const Record& answer);
// The same in two steps: the answer normalised (on the worker that fetched
// it), then the normalised answer written onto the item (on the UI thread).
Record normalize_image_analysis(Record answer);
void store_image_analysis(Record& item, const Record& normalised);

// A describe-item or analyze_description answer as an AI result: sanitised
// specifics with confidences (fractions) and review records, suggestions
// completed from the seller's note, the source mode.
// Specifics are read from the first 1,000 entries. Pass an answer no longer
// needed by move: its lists are then dropped instead of copied.
Record _normalize_describe_item_result(Record answer);

// The fact map of an item's photo facts: each cleaned image fact of 40 % or
// more as {value, "image", accuracy} under its key.
Record image_fact_map(const Record& raw_image_facts);

// The fact map and title a category resolution works from: the item's image
// facts and AI specifics of 40 % or more (image facts win a name).
std::pair<Record, QString> _category_resolution_context(const Record& item);
// The same fact map with the specifics of `answer` in place of the item's
// stored answer.
Record item_facts_with_answer(const Record& item, const Record& answer);

// Called at the start of every normalising of a photo analysis or
// describe-item answer (nullptr: nothing); tests see from it which thread
// does the work.
void set_normaliser_probe(void (*probe)());

}  // namespace qv::ai
