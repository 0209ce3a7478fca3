#pragma once
#include <string>

namespace qv::devserver {

// The sample JSON files beside the stand-in's sources.
std::string default_sample_dir();

}  // namespace qv::devserver
