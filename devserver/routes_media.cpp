// Picture uploads with their monthly quota, the hosted pictures, and the two
// usage counters the start window shows.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "router.h"

namespace qv::devserver {

namespace {

// The first bytes decide before the name does: a PNG sent as "photo.jpg" is stored as png. The
// name counts only when no signature matches, and then only if its ending is on the fixed list
// below. Each result is three or four lower-case letters, which the pattern of the /pics route
// needs.
std::string extension_of(const std::string& bytes, const std::string& filename) {
    auto starts = [&](const char* sig, std::size_t n, std::size_t at = 0) {
        // The length is tested first because compare throws std::out_of_range when at lies past
        // the end, as it would for a five-byte upload tested at offset 8.
        return bytes.size() >= at + n && bytes.compare(at, n, sig, n) == 0;
    };
    if (starts("\xFF\xD8\xFF", 3)) return "jpg";
    if (starts("\x89PNG", 4)) return "png";
    if (starts("GIF8", 4)) return "gif";
    // RIFF is a container shared with other formats such as WAV. Its size field fills bytes 4 to
    // 7, so the tag that tells WebP apart stands at offset 8.
    if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return "webp";
    if (starts("BM", 2)) return "bmp";
    auto dot = filename.rfind('.');
    std::string ext = dot == std::string::npos ? "" : to_lower(filename.substr(dot + 1));
    if (ext == "jpeg") return "jpg";
    if (ext == "png" || ext == "gif" || ext == "webp" || ext == "bmp" || ext == "tif" || ext == "tiff" || ext == "heic")
        return ext;
    return "jpg";
}

std::string content_type_of(const std::string& ext) {
    if (ext == "jpg") return "image/jpeg";
    if (ext == "tif" || ext == "tiff") return "image/tiff";
    if (ext == "png" || ext == "gif" || ext == "webp" || ext == "bmp" || ext == "heic") return "image/" + ext;
    return "application/octet-stream";
}

// Readers see a picture whole or not at all: the bytes go to a temporary name beside the target,
// and the rename puts the finished file in place.
bool write_file(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return true;  // same content, same name
    // The random part keeps two simultaneous uploads of the same picture from writing into one
    // temporary file.
    const std::string tmp = path + ".part-" + random_hex(4);
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

}  // namespace

void add_media_routes(Router& r) {
    r.post("/media/eps_upload", Access::SignedIn, [](Ctx& c) {
        if (!c.req.has_file("file")) {
            c.json(400, {{"detail", "No picture: the multipart field 'file' is missing."}});
            return;
        }
        const auto file = c.req.get_file_value("file");
        if (file.content.empty()) {
            c.json(400, {{"detail", "The picture is empty."}});
            return;
        }
        const std::string& user = c.account->username;
        const std::time_t now = std::time(nullptr);
        {
            // Test and increment share one lock. With a limit of 10 and 9 used, two uploads at
            // once cannot both take the last place.
            std::lock_guard<std::mutex> lock(c.state.mu);
            Usage& u = c.state.usage_of(user, now);
            // A limit set for the user beats the account's quota. A negative limit means
            // unlimited; a limit of 0 with nothing used refuses at once.
            const long limit = u.limit.value_or(c.account->eps_quota);
            if (limit >= 0 && u.used_month >= limit) {
                Json body = quota_refusal_body(limit, u.used_month, u.used_today, now);
                c.res.set_header("Retry-After", std::to_string(body["retry_after"].get<long>()));
                c.json(429, body);
                return;
            }
            ++u.used_month;
            ++u.used_today;
        }
        // This name is only a label in the picture list; the file on disk is named by its hash.
        const std::string name = c.param("picture_name").empty() ? file.filename : c.param("picture_name");
        const std::string stored = sha256_hex(file.content) + "." + extension_of(file.content, file.filename);
        // The file is written without the lock, so other requests need not wait for the disk. The
        // upload was already counted, so a failure has to give it back.
        if (!write_file(pictures_dir(c.opts.data_dir) + "/" + stored, file.content)) {
            std::lock_guard<std::mutex> lock(c.state.mu);
            Usage& u = c.state.usage_of(user, now);
            --u.used_month;
            --u.used_today;
            c.json(500, {{"detail", "The picture could not be stored."}});
            return;
        }
        {
            std::lock_guard<std::mutex> lock(c.state.mu);
            // Recorded only once the file exists. Sending the same picture again adds another
            // entry and counts again, though the file is shared.
            c.state.pictures.push_back({stored, user, name, to_upper(trim(c.param("site"))), file.content.size()});
        }
        const std::string url = c.base + "/pics/" + stored;
        c.json(200, {{"image_url", url}, {"all_urls", Json::array({url})}});
    });

    // The pattern admits no slash and just one dot, so the name cannot lead out of the pictures
    // folder.
    r.get_regex("/pics/([0-9a-f]{64})\\.([a-z]{3,4})", Access::Open, [](Ctx& c) {
        const std::string file = std::string(c.req.matches[1]) + "." + std::string(c.req.matches[2]);
        std::ifstream in(pictures_dir(c.opts.data_dir) + "/" + file, std::ios::binary);
        if (!in) {
            c.json(404, {{"detail", "Not Found"}});
            return;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        c.res.status = 200;
        c.res.set_content(ss.str(), content_type_of(c.req.matches[2]));
    });

    r.get("/api/web/eps_limits", Access::SignedIn, [](Ctx& c) {
        const std::time_t now = std::time(nullptr);
        long limit = 0, used = 0;
        {
            std::lock_guard<std::mutex> lock(c.state.mu);
            // usage_of hands out a reference into shared state, so the numbers are copied under
            // the lock and the answer is built after it.
            Usage& u = c.state.usage_of(c.account->username, now);
            limit = u.limit.value_or(c.account->eps_quota);
            used = u.used_month;
        }
        Json body = {{"eps_quota", limit}, {"eps_used", used}};
        // Left out when unlimited. A limit lowered to 5 after 8 uploads gives 0 left, not -3.
        if (limit >= 0) body["eps_left"] = std::max(0L, limit - used);
        body["resets_at"] = iso_utc(next_month_start(now));
        c.json(200, body);
    });

    r.get("/api/web/ai_limits", Access::SignedIn, [](Ctx& c) {
        const std::time_t now = std::time(nullptr);
        long quota = 0, images = 0, voice = 0;
        {
            std::lock_guard<std::mutex> lock(c.state.mu);
            Usage& u = c.state.usage_of(c.account->username, now);
            quota = u.ai_quota.value_or(c.account->ai_quota);
            images = u.images_used;
            voice = u.voice_used;
        }
        // Images and voice draw on one quota: with a quota of 20, 12 images and 5 voice uses leave
        // 3.
        const long total = images + voice;
        const bool unlimited = quota < 0;
        Json body = {{"quota", quota}, {"total_used", total}, {"images_used", images}, {"voice_used", voice}};
        if (!unlimited) body["left"] = std::max(0L, quota - total);
        body["is_unlimited"] = unlimited;
        body["reset_date"] = day_of(next_month_start(now));
        c.json(200, body);
    });
}

}  // namespace qv::devserver
