// The picture cache: its file names, the address rewrites, the validity
// check, downloads against the stand-in (with the download log), the log's
// rotation and the caching of an online item's pictures before publishing.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "base/url_cache.h"
#include "manager/image_log.h"
#include "manager/picture_cache.h"
#include "server/http_pool.h"
#include "support/fixtures.h"
#include "support/print_qt.h"

using namespace qv;
using namespace qv::manager;

namespace {

QStringList log_lines() {
    QFile f(ImageLog::path());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList cache_files() {
    return QDir(_cache_root()).entryList(QDir::Files | QDir::Hidden);
}

}  // namespace

TEST(PictureCacheNames, SchemeAndHostFoldPathAndQueryStay) {
    test::TempSettings settings;
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"http://i.ebayimg.com/g/Ab/s-l1600.jpg", "https://i.ebayimg.com/g/Ab/s-l1600.jpg", true},
        {"HTTPS://I.EBAYIMG.COM/g/Ab/s-l1600.jpg", "https://i.ebayimg.com/g/Ab/s-l1600.jpg", true},
        {"  https://i.ebayimg.com/g/Ab/s-l1600.jpg#top ", "https://i.ebayimg.com/g/Ab/s-l1600.jpg", true},
        {"https://127.0.0.1:7778/a.jpg", "https://127.0.0.1:7779/a.jpg", false},
        // Picture ids are case-sensitive: two pictures, two files.
        {"https://i.ebayimg.com/g/Ab/s-l1600.jpg", "https://i.ebayimg.com/g/aB/s-l1600.jpg", false},
        {"https://h/pic.jpg?id=1", "https://h/pic.jpg?id=2", false},
        {"https://h/pic.jpg?id=1", "https://h/pic.jpg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(_url_cache_basename(c.a) == _url_cache_basename(c.b), c.same);
    }
    EXPECT_EQ(_url_cache_canonical(" HTTP://Host.Example:80/A/b.JPG?Q=1#frag"), "https://host.example:80/A/b.JPG?Q=1");
    EXPECT_EQ(_url_cache_canonical(" /home/Seller/a.jpg "), "/home/Seller/a.jpg") << "no address: only trimmed";
    EXPECT_TRUE(_url_cache_basename("https://h/a.jpg").startsWith("img_"));
    EXPECT_TRUE(_url_cache_basename("https://h/a.png").endsWith(".jpg")) << "one ending whatever is inside";
}

TEST(PictureAddresses, ThumbnailAndLargeVersions) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case thumbs[] = {
        {"https://i.ebayimg.com/images/g/AbC/s-l1600.jpg", "https://i.ebayimg.com/images/g/AbC/s-l140.jpg"},
        {"https://i.ebayimg.com/00/s/x/$_57.JPG", "https://i.ebayimg.com/00/s/x/$_1.JPG"},
        {"https://i.ebayimg.com/00/s/x/$_3.jpg?set_id=2", "https://i.ebayimg.com/00/s/x/$_1.JPG?set_id=2"},
        {"https://other.example/images/s-l1600.jpg", "https://other.example/images/s-l1600.jpg"},
    };
    for (const Case& c : thumbs) EXPECT_EQ(_to_thumb_url(c.in), c.out) << c.in;

    const Case large[] = {
        {"", ""},
        {"  http://i.ebayimg.com/images/g/AbC/s-l300.jpg ", "https://i.ebayimg.com/images/g/AbC/s-l1600.jpg"},
        {"https://i.ebayimg.com/images/g/AbC/s-l300?x=1", "https://i.ebayimg.com/images/g/AbC/s-l1600?x=1"},
        {"https://i.ebayimg.com/images/g/AbC/s-l500.jpg", "https://i.ebayimg.com/images/g/AbC/s-l500.jpg"},
        {"https://i.ebayimg.com/images/g/AbC/s-l1600.jpg", "https://i.ebayimg.com/images/g/AbC/s-l1600.jpg"},
        {"https://i.ebayimg.com/00/s/x/$_1.JPG?set_id=88", "https://i.ebayimg.com/00/s/x/$_10.JPG?set_id=88"},
        {"https://other.example/00/$_1.JPG?set_id=88", "https://other.example/00/$_1.JPG?set_id=88"},
        // Size tokens: 400X300 grows to 1600X1600, 800X600 is large enough,
        // a token that does not decode stays; the segments after it stay too.
        {"https://i.ebayimg.com/00/s/NDAwWDMwMA==/z/AbCd/$_1.JPG", "https://i.ebayimg.com/00/s/MTYwMFgxNjAw/z/AbCd/$_1.JPG"},
        {"https://i.ebayimg.com/00/s/ODAwWDYwMA==/z/AbCd/$_1.JPG", "https://i.ebayimg.com/00/s/ODAwWDYwMA==/z/AbCd/$_1.JPG"},
        {"https://i.ebayimg.com/00/s/NDAwWDMwMA/z/AbCd/$_1.JPG", "https://i.ebayimg.com/00/s/NDAwWDMwMA/z/AbCd/$_1.JPG"},
        {"https://i.ebayimg.com/00/s/NDk5WDEyMA==/$_1.JPG", "https://i.ebayimg.com/00/s/MTYwMFgxNjAw/$_1.JPG"},
    };
    for (const Case& c : large) EXPECT_EQ(_normalize_tessiv_url_client(c.in), c.out) << c.in;
    EXPECT_EQ(_normalize_tessiv_url_client("https://h/s-l300.jpg", 200, 800), "https://h/s-l300.jpg");
    EXPECT_EQ(_normalize_tessiv_url_client("https://h/s-l100.jpg", 200, 800), "https://h/s-l800.jpg");
}

TEST(PictureCacheFiles, ValidByTheirFirstBytes) {
    test::TempSettings settings;
    struct Case {
        const char* name;
        QByteArray head;
        int size;
        bool valid;
    };
    const Case cases[] = {
        {"jpeg", QByteArray("\xFF\xD8\xFF\xE0", 4), 200, true},
        {"png", QByteArray("\x89PNG", 4), 200, true},
        {"gif", "GIF8", 200, true},
        {"webp", "RIFF", 200, true},
        {"bitmap", "BM", 200, true},
        {"jpeg of 100 bytes", QByteArray("\xFF\xD8\xFF\xE0", 4), 100, false},
        {"jpeg of 101 bytes", QByteArray("\xFF\xD8\xFF\xE0", 4), 101, true},
        {"html page", "<!doctype html>", 400, false},
        {"empty", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = settings.root() + "/" + c.name;
        QByteArray bytes = c.head;
        bytes.append(QByteArray(std::max<int>(0, c.size - static_cast<int>(bytes.size())), 'x'));
        write_file(path, bytes.left(std::max(c.size, static_cast<int>(c.head.size()))));
        EXPECT_EQ(_cached_file_valid(path), c.valid);
    }
    EXPECT_FALSE(_cached_file_valid(settings.root() + "/missing"));
}

TEST(ImageDownloadLog, RotatesAfterAMillionBytesKeepingTwo) {
    test::TempSettings settings;
    ImageLog& log = _setup_image_logger();
    EXPECT_EQ(&log, &_setup_image_logger()) << "one log per process";
    const QString line(990, u'x');
    for (int i = 0; i < 3500; ++i) log.warning(QStringLiteral("%1 %2").arg(i).arg(line));
    const QString path = ImageLog::path();
    EXPECT_EQ(path, settings.config_dir() + "/logs/image_download.log");
    for (const QString& p : {path, path + ".1", path + ".2"}) {
        ASSERT_TRUE(QFileInfo::exists(p)) << qPrintable(p);
        EXPECT_LT(QFileInfo(p).size(), ImageLog::kMaxBytes) << qPrintable(p);
    }
    EXPECT_FALSE(QFileInfo::exists(path + ".3"));
    // The newest lines are in the file itself, in the usual line form.
    const QStringList lines = log_lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(" WARNING 3499 ")) << qPrintable(lines.last());
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} WARNING ")
                    .match(lines.last())
                    .hasMatch());
    EXPECT_EQ(quoted_repr("text/html"), "'text/html'");
    EXPECT_EQ(quoted_repr("it's"), "\"it's\"");
}

class PictureDownloads : public test::ServerTest {
protected:
    void switches(const Record& s) { server().control("POST", "/__stub/listings", s); }
    QString picture(const std::string& scheme_base, int size = 300) {
        return QString::fromStdString(scheme_base + "/images/g/110000000042-1/s-l" + std::to_string(size) + ".jpg");
    }
    size_t picture_requests() {
        size_t n = 0;
        for (const auto& e : server().journal())
            if (e.value("path", "").rfind("/images/g/", 0) == 0) ++n;
        return n;
    }
    api::HttpPool http{4};
};

TEST_F(PictureDownloads, StoresOnlyWholePicturesAndLogsTheRest) {
    const QString https = picture(server().pictures_base_url());
    // A JPEG is stored under the address's name; the same address over
    // http is taken over https and finds that copy without a request.
    const std::optional<QString> got = _download_url_to_cache(https, http);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, _url_cache_path(https));
    EXPECT_TRUE(_cached_file_valid(*got));
    const QString as_http = QString(https).replace("https://", "http://");
    EXPECT_EQ(_download_url_to_cache(as_http, http), got);
    EXPECT_EQ(picture_requests(), 1u);
    EXPECT_TRUE(log_lines().isEmpty());

    struct Case {
        const char* name;
        Record switches;
        Record fault;  // on the picture's path, else null
        bool stored;
        const char* logged;  // a part of the log line, "" for none
    };
    const Case cases[] = {
        {"an HTML page", {{"picture_format", "html"}}, Record(), false,
         "download failed: non-image Content-Type 'text/html; charset=utf-8' for https://"},
        {"no content type", {{"picture_format", "none"}}, Record(), true, ""},
        {"a WebP", {{"picture_format", "webp"}}, Record(), true, ""},
        {"80 bytes", Record::object(),
         {{"kind", "status"}, {"status", 200}, {"body", std::string(80, 'x')},
          {"content_type", "image/jpeg"}},
         false, "download failed: file missing/too small after write for https://"},
        {"a 404", Record::object(), {{"kind", "404"}}, false, "download failed: HTTP 404 for https://"},
        {"a redirect to a file", Record::object(),
         {{"kind", "status"}, {"status", 302}, {"headers", {{"Location", "file:///etc/passwd"}}}, {"body", ""}},
         false, "download failed: exception "},
        {"bytes that are no picture", Record::object(),
         {{"kind", "status"}, {"status", 200}, {"body", std::string(300, '<')}, {"content_type", "image/jpeg"}}, false,
         "download failed: not a picture"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().control("DELETE", "/__stub/listings");
        switches(c.switches);
        // Each case its own address, so no earlier copy answers for it.
        const QString address =
            QString::fromStdString(server().pictures_base_url() + "/images/g/110000000042-1/s-l" +
                                   std::to_string(310 + n++) + ".jpg");
        if (!c.fault.is_null()) {
            Record f = c.fault;
            const std::string kind = f["kind"];
            f.erase("kind");
            server().fault(QUrl(address).path().toStdString(), kind, 1, f);
        }
        const size_t lines_before = log_lines().size();
        const std::optional<QString> file = _download_url_to_cache(address, http);
        EXPECT_EQ(file.has_value(), c.stored);
        EXPECT_EQ(QFileInfo::exists(_url_cache_path(address)), c.stored);
        const QStringList lines = log_lines();
        if (*c.logged) {
            ASSERT_EQ(lines.size(), lines_before + 1);
            EXPECT_TRUE(lines.last().contains(c.logged)) << qPrintable(lines.last());
            EXPECT_TRUE(lines.last().endsWith(address)) << qPrintable(lines.last());
        } else {
            EXPECT_EQ(lines.size(), lines_before);
        }
    }
    // No temporary file is ever left beside the pictures.
    for (const QString& f : cache_files()) EXPECT_FALSE(f.contains(".part-")) << qPrintable(f);
}

TEST_F(PictureDownloads, CachedCopiesAnswerAndBadOnesAreReplaced) {
    const QString address = picture(server().pictures_base_url(), 320);
    // A cached WebP is used as it is: no request.
    QByteArray webp("RIFF");
    webp.append(QByteArray(200, 'w'));
    write_file(_url_cache_path(address), webp);
    EXPECT_EQ(_download_url_to_cache(address, http), _url_cache_path(address));
    EXPECT_EQ(picture_requests(), 0u);
    // A small one, and one holding an HTML page, are fetched again.
    for (const QByteArray& bad : {QByteArray("\xFF\xD8\xFF", 3), QByteArray("<html>") + QByteArray(300, ' ')}) {
        write_file(_url_cache_path(address), bad);
        ASSERT_TRUE(_download_url_to_cache(address, http).has_value());
        EXPECT_TRUE(_cached_file_valid(_url_cache_path(address)));
    }
    EXPECT_EQ(picture_requests(), 2u);
}

TEST_F(PictureDownloads, OnlyHttpAddressesAreFetched) {
    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/a.jpg", "/etc/passwd"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(_download_url_to_cache(address, http).has_value());
        const QStringList lines = log_lines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().contains("download failed: exception ")) << qPrintable(lines.last());
    }
    EXPECT_TRUE(server().journal().empty());
}

TEST_F(PictureDownloads, FullSizePicturesBeforePublishingAreThePicturesTheItemHolds) {
    server().sign_in("seller_one");
    switches({{"pictures", 30}});
    const auto run = [&](const Record& item) { return _ensure_ebay_full_images_cached_sync(item, http, [] {}); };
    const auto address = [&](int n, int size) {
        return QString::fromStdString(server().pictures_base_url() + "/images/g/110000000001-" + std::to_string(n) +
                                      "/s-l" + std::to_string(size) + ".jpg");
    };
    QStringList addresses;
    Record urls = Record::array();
    for (int n = 0; n < 30; ++n) {
        addresses << address(n, 1600);
        urls.push_back(to_std(addresses.last()));
    }

    // 30 addresses: the first 24 are the ones a listing takes, fetched in order;
    // no picture list is asked of the server.
    const Record online = {{"source", "ebay"}, {"item_id", "110000000001"}, {"images_url", urls}};
    const FullImages found = run(online);
    ASSERT_EQ(found.pictures.size(), 24u);
    EXPECT_EQ(found.pictures[0].address, addresses[0]);
    EXPECT_EQ(found.pictures[0].file, _url_cache_path(addresses[0]));
    EXPECT_EQ(found.pictures[23].address, addresses[23]);
    EXPECT_TRUE(server().journal_for("/web/listing_images").empty());
    Record applied = online;
    apply_full_images(applied, found);
    EXPECT_EQ(applied["images"].size(), 24u);
    EXPECT_EQ(applied["images_url"], urls) << "the addresses stay, each now with its file";
    EXPECT_TRUE(run(applied).pictures.empty()) << "all 24 are there: nothing more to fetch";

    // A small address is fetched in its full-size form, which the item then holds;
    // one that fails three times is logged, and an item's own order and removals stand.
    server().fault("/images/g/110000000001-27/s-l1600.jpg", "500", -1);
    const Record held = {{"source", "eBay "},
                         {"item_id", "110000000001"},
                         {"images", {to_std(_url_cache_path(addresses[1]))}},
                         {"images_url", {to_std(address(3, 140)), to_std(addresses[1]), to_std(addresses[27])}}};
    write_file(_url_cache_path(addresses[1]), QByteArray("\xFF\xD8\xFF") + QByteArray(300, 'j'));
    const FullImages some = run(held);
    ASSERT_EQ(some.pictures.size(), 1u);
    EXPECT_EQ(some.pictures[0].address, address(3, 140));
    EXPECT_EQ(some.pictures[0].fetched, address(3, 1600));
    EXPECT_TRUE(log_lines().last().endsWith(
        "pre-publish check: item 110000000001 still only has 2/3 images after retry -- publishing with fewer images "
        "than expected"))
        << qPrintable(log_lines().last());
    Record merged = held;
    apply_full_images(merged, some);
    EXPECT_EQ(merged["images"], Record::array({to_std(_url_cache_path(addresses[1])), to_std(_url_cache_path(address(3, 1600)))}));
    EXPECT_EQ(merged["images_url"], Record::array({to_std(address(3, 1600)), to_std(addresses[1]), to_std(addresses[27])}));

    // Imported items are fetched alike; other items, and items without addresses, are left alone.
    const QString own = picture(server().pictures_base_url(), 600);
    const FullImages imported =
        run({{"source", "import"}, {"images", Record::array({"/small.jpg"})}, {"images_url", Record::array({own.toStdString()})}});
    ASSERT_EQ(imported.pictures.size(), 1u);
    EXPECT_EQ(imported.pictures[0].file, _url_cache_path(own));
    EXPECT_FALSE(run({{"source", "local"}, {"images_url", Record::array({own.toStdString()})}}).changed());
    EXPECT_FALSE(run({{"source", "ebay"}, {"item_id", "110000000001"}, {"thumb_url", to_std(own)}}).changed());
}
