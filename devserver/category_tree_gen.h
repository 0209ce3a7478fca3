#pragma once
// The whole category list of a site as /web/category-tree answers it: the
// sample categories first, then about 30,000 generated ones, seeded by the
// site code so every run (and every test) sees the same tree.

#include <memory>
#include <string>

#include "state.h"

namespace qv::devserver {

// Generated nodes per site (inner nodes and leaves together).
constexpr std::size_t kGeneratedTreeNodes = 30132;

// The list as JSON text, [{id, name, full_path, level, leaf}], built once per
// site and sample data and kept; safe to call from any thread.
std::shared_ptr<const std::string> category_tree_text(const SampleData& data, const std::string& site);

// The same list as JSON (built fresh; for benchmarks and tests).
Json category_tree_json(const SampleData& data, const std::string& site);

}  // namespace qv::devserver
