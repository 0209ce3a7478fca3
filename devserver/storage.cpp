// The stand-in's data folder: pictures under pics/ by content hash, draft
// batches under batches/ as one JSON file each, so a --data folder keeps them
// across restarts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "router.h"

namespace fs = std::filesystem;

namespace qv::devserver {

std::string pictures_dir(const std::string& data_dir) { return data_dir + "/pics"; }
std::string batches_dir(const std::string& data_dir) { return data_dir + "/batches"; }

// The JSON goes to a .tmp file beside the target and is renamed over it once the inner block has
// closed the stream. Failures are only printed, so the caller can't tell that a batch was not
// stored.
void save_batch_file(const std::string& data_dir, const Batch& b) {
    std::error_code ec;
    fs::create_directories(batches_dir(data_dir), ec);
    const std::string path = batches_dir(data_dir) + "/" + b.id + ".json";
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << Json{{"batch_id", b.id}, {"user", b.user}, {"time", b.time}, {"body", b.body}}.dump(2);
        if (!out) {
            std::fprintf(stderr, "devserver: cannot write %s\n", tmp.c_str());
            return;
        }
    }
    fs::rename(tmp, path, ec);
    if (ec) std::fprintf(stderr, "devserver: cannot write %s: %s\n", path.c_str(), ec.message().c_str());
}

void load_batch_files(const std::string& data_dir, State& st) {
    std::error_code ec;
    std::vector<fs::path> files;
    // With the error code passed in, a missing folder gives an empty loop, so a new data folder
    // loads nothing. A leftover "x.json.tmp" has the extension ".tmp" and is skipped.
    for (const auto& e : fs::directory_iterator(batches_dir(data_dir), ec))
        if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());  // ids are zero-padded, so this is upload order
    std::lock_guard<std::mutex> lock(st.mu);
    for (const auto& p : files) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        // With exceptions off, broken JSON parses to a discarded value, which is not an object, so
        // that file is passed over.
        Json j = Json::parse(ss.str(), nullptr, false);
        if (!j.is_object()) continue;
        Batch b{j.value("batch_id", p.stem().string()), j.value("user", ""), j.value("time", ""), j.value("body", Json())};
        // Moves the counter past each loaded id: "b-0012" gives 12, so next_batch becomes 13
        // unless it is already higher. An id without leading digits counts as 0.
        long n = std::strtol(b.id.c_str() + (b.id.rfind("b-", 0) == 0 ? 2 : 0), nullptr, 10);
        if (n >= st.next_batch) st.next_batch = n + 1;
        st.batches.push_back(std::move(b));
    }
}

// Empties both folders but keeps the folders themselves, and leaves the loaded State as it is.
// Errors are ignored, so a missing folder is no problem.
void remove_data_files(const std::string& data_dir) {
    std::error_code ec;
    for (const std::string& dir : {pictures_dir(data_dir), batches_dir(data_dir)})
        for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove(e.path(), ec);
}

}  // namespace qv::devserver
