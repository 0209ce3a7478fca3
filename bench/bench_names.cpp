// File-name reading and folder rules at batch scale: 100,000 generated photo
// file names through both readers, and 1,000 folders resolved against
// settings with 500 folder mappings and 200 profiles.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include <QString>
#include <QStringList>

#include "titlecodes/folder_rules.h"
#include "titlecodes/local_names.h"
#include "titlecodes/code_rules.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the results alive so the optimiser cannot drop the work.
volatile std::size_t g_sink = 0;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Builds each name as one to four words, a code block, a price tail, a letter and an extension,
// for example "Vase Blue [VE3+NL] 995a.jpg". Each part takes its draw in its own statement and by
// plain remainder, so one seed gives the same list with any standard library.
QStringList generate_names(int count, std::mt19937& rng) {
    const char* words[] = {"Vase", "Delft", "Blue", "Teapot", "Canon", "EOS", "Lamp", "Brass", "Mug", "Wanderer",
                           "Royal", "Antique", "Clock", "Book", "Record", "Jacket", "Wool", "Size", "Red", "Green"};
    // Every code used here must also be in the known set in main.
    const char* blocks[] = {"", " [VE3]", " [VE3+NL]", " [NL.2]", "[UK][S]", " [VE3NL]", " [C12+B]", " [X1.3]"};
    const char* tails[] = {" 995", "2x995", " 995x2", " 9953x", " 195.495", "995x2.1295", " N995", "", " blue", " 1250"};
    // Three of the five entries are empty, so about 60% of the names get no letter.
    const char* letters[] = {"", "", "", "a", "b"};
    const char* exts[] = {".jpg", ".JPG", ".png", ".jpeg"};
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::string n;
        const int nwords = 1 + int(rng() % 4);
        for (int w = 0; w < nwords; ++w) {
            if (w) n += ' ';
            n += words[rng() % std::size(words)];
        }
        n += blocks[rng() % std::size(blocks)];
        n += tails[rng() % std::size(tails)];
        n += letters[rng() % std::size(letters)];
        n += exts[rng() % std::size(exts)];
        names << QString::fromStdString(n);
    }
    return names;
}

// Every fifth mapping carries its own category and title, 100 of the 500; the other 400 point to a
// profile, so both kinds of rule are exercised.
qv::Record generate_settings(std::mt19937& rng) {
    qv::Record profiles = qv::Record::array();
    for (int p = 0; p < 200; ++p) {
        char id[16];
        // Ten hex digits with leading zeros: p = 10 gives "000000100a".
        std::snprintf(id, sizeof id, "%010x", 0x1000 + p);
        profiles.push_back({{"id", id},
                            {"name", "Profile " + std::to_string(p)},
                            {"ebay_category_id", std::to_string(10000 + p)},
                            {"title_text", "Text " + std::to_string(p)},
                            {"position", p % 2 ? "after" : "before"},
                            {"map_aspect_values", {{"Brand", "B" + std::to_string(p)}, {"Colour", "Blue"}}},
                            {"map_value_codes", {{"Colour", {{"R", "Red"}, {"G", "Green"}}}}}});
    }
    qv::Record mappings = qv::Record::array();
    for (int m = 0; m < 500; ++m) {
        // Mapping 15 becomes "Head1/Group2/Leaf15". The folders in main use the same arithmetic,
        // and must keep doing so to hit a mapping.
        qv::Record entry = {{"folder", "Head" + std::to_string(m % 7) + "/Group" + std::to_string(m / 7) + "/Leaf" +
                                           std::to_string(m)}};
        if (m % 5 == 0) {
            entry["ebay_category_id"] = std::to_string(20000 + m);
            entry["title_text"] = "Own " + std::to_string(m);
        } else {
            char ref[32];
            // Same format and base as the profile ids, and the remainder stays under 200, so each
            // reference names an existing profile.
            std::snprintf(ref, sizeof ref, "PROFILE:%010x", 0x1000 + int(rng() % 200));
            entry["profile_ref"] = ref;
            entry["title_text"] = "";
            entry["map_aspect_values"] = {{"Colour", "Green"}};
        }
        mappings.push_back(entry);
    }
    return {{"folder_category_mappings", mappings},
            {"profiles", profiles},
            {"code_mappings", {{{"code", "VE3"}, {"text", "Delft"}}, {{"code", "NL"}, {"text", "Holland"}, {"position", "after"}}}},
            {"category_rules", {{{"trigger", "*/toys/*"}, {"category_id", "1"}}}},
            {"title_coding_enabled", true}};
}

}  // namespace

int main() {
    using namespace qv;
    // One generator feeds the names, the settings and the folders in that order; an extra draw in
    // one changes the input of those after it.
    std::mt19937 rng(20240611);
    const QStringList names = generate_names(100000, rng);
    const utils::KnownCodes known{"VE3", "NL", "UK", "S", "C12", "B", "X1"};
    const QStringList known_list = known.longest_first();
    logic::_set_parse_title_price_enabled(true);

    // Summed locally and stored in the volatile once at the end, so the loops don't pay for a
    // volatile write per step.
    std::size_t sink = 0;
    auto t0 = Clock::now();
    for (const QString& file_name : names) {
        // The batch reader on the name without its extension...
        const QString raw = file_name.left(file_name.lastIndexOf(u'.'));
        // Cut at the last dot, because tails such as " 195.495" contain one of their own.
        const utils::BatchName read = utils::read_batch_name(raw, known);
        sink += std::size_t(read.codes.size()) + std::size_t(read.tail.price.value_or(0) * 100);
        sink += std::size_t(utils::_strip_trailing_price_tokens(read.clean_title, !read.codes.isEmpty()).size());
        // ...and the listings manager's reader on the whole file name.
        const QString stem = logic::_image_stem(file_name);
        sink += std::size_t(logic::_clean_title_from_stem(stem).size());
        sink += std::size_t(logic::_parse_price_qty_from_stem(stem).quantity);
        sink += std::size_t(logic::_tokens_after_last_bracket_before_price(stem, known_list).size());
    }
    // Covers both readers, so names_per_s counts a name once for the two readings together.
    const double name_secs = seconds_since(t0);

    const Record cfg = generate_settings(rng);
    QStringList folders;
    for (int f = 0; f < 1000; ++f) {
        const int m = int(rng() % 600);  // some folders have no mapping
        // Backslashes and a drive prefix, where the mappings have relative paths with forward
        // slashes. Numbers from 500 to 599, about one in six, have no mapping.
        folders << QStringLiteral("C:\\Photos\\Head%1\\Group%2\\Leaf%3").arg(m % 7).arg(m / 7).arg(m);
    }
    // Restarted before the context is built, so its one-time cost is spread over the 1,000 folders
    // in rules_per_s; generating settings and folders stays outside.
    t0 = Clock::now();
    const logic::RuleContext ctx(cfg);
    for (const QString& folder : folders) {
        const Record rule = logic::_resolve_rule(folder, ctx);
        sink += rule["title_text"].get<std::string>().size();
    }
    const double rule_secs = seconds_since(t0);
    g_sink = sink;

    std::printf("names_per_s: %.0f names/s\n", double(names.size()) / name_secs);
    std::printf("rules_per_s: %.0f folders/s\n", double(folders.size()) / rule_secs);
    return 0;
}
