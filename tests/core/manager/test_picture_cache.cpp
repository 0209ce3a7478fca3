// The picture cache: its file names, the address rewrites, the validity
// check, downloads against the stand-in (with the download log), the log's
// rotation and the caching of an online item's pictures before publishing.

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/async.h"
#include "base/local_file.h"
#include "base/url_cache.h"
#include "manager/image_log.h"
#include "manager/online_thumbs.h"
#include "manager/picture_cache.h"
#include "manager/preview_model.h"
#include "server/http_pool.h"
#include "support/core_event_loop.h"
#include "support/fixtures.h"
#include "support/local_http_server.h"
#include "support/other_copy.h"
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

// The files of the cache folder, without the records of held pictures,
// which come and go in the background.
QStringList cache_files() {
    QStringList files = QDir(_cache_root()).entryList(QDir::Files | QDir::Hidden);
    files.removeIf([](const QString& f) { return f.startsWith(".held-"); });
    return files;
}

qint64 cache_bytes() {
    qint64 n = 0;
    for (const QString& f : cache_files()) n += QFileInfo(_cache_root() + u'/' + f).size();
    return n;
}

// A picture of noisy pixels in `format` ("JPEG", "PNG", "BMP", "WEBP").
QByteArray encoded(const char* format, int w = 64, int h = 48, quint32 seed = 1) {
    QImage img(w, h, QImage::Format_RGB32);
    quint32 x = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < w; ++i) {
            x = x * 1664525u + 1013904223u;
            img.setPixel(i, y, x >> 8);
        }
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format, 95);
    return out;
}

// A GIF of one pixel, past 100 bytes by a comment (Qt writes no GIF).
QByteArray small_gif() {
    QByteArray g("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    g += QByteArray("\x00\x00\x00\xff\xff\xff", 6);
    g += QByteArray("\x21\xfe\x78", 3) + QByteArray(120, 'c') + QByteArray(1, '\0');
    g += QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 16);
    return g;
}

void set_last_used(const QString& path, const QDateTime& when) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// Six pictures of 10,000 bytes in the cache folder, img_0.jpg to img_5.jpg,
// last used two days ago, the first longest ago.
QStringList six_old_pictures(const QString& root) {
    const QDateTime long_ago = QDateTime::currentDateTimeUtc().addDays(-2);
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        paths << root + QStringLiteral("/img_%1.jpg").arg(i);
        write_file(paths.last(), QByteArray(10000, 'p'));
        set_last_used(paths.last(), long_ago.addSecs(i));
    }
    return paths;
}

// Sets the cache budget for one scope.
struct ScopedBudget {
    explicit ScopedBudget(qint64 bytes) { set_picture_cache_budget(bytes); }
    ~ScopedBudget() { set_picture_cache_budget(kPictureCacheBudget); }
};

// Sets the grace period of new pictures for one scope.
struct ScopedGrace {
    explicit ScopedGrace(qint64 ms) { set_picture_cache_grace_ms(ms); }
    ~ScopedGrace() { set_picture_cache_grace_ms(kPictureCacheGraceMs); }
};

// Lets go of what a holder held when the scope ends, and waits until its
// record has left the cache folder (before the test's folder goes).
struct ScopedHold {
    ScopedHold(const void* who, const QSet<QString>& paths) : holder(who) { set_held_cache_pictures(holder, paths); }
    ~ScopedHold() {
        set_held_cache_pictures(holder, {});
        wait_for_process_pools(5000);
    }
    const void* holder;
};

constexpr const char* kOtherCopyVar = "QV_TEST_OTHER_COPY_HOLDS";

// Another copy of the program, whose bucket holds the cache files named in
// kOtherCopyVar (one a line): this test program started again. It says
// "held" once its record is in the cache folder and runs until it is killed.
void run_if_other_copy() {
    const char* named = std::getenv(kOtherCopyVar);
    if (!named || !*named) return;
    const QStringList paths = QString::fromLocal8Bit(named).split(u'\n', Qt::SkipEmptyParts);
    static int bucket = 0;
    set_held_cache_pictures(&bucket, QSet<QString>(paths.cbegin(), paths.cend()));
    QStringList names;
    for (const QString& p : paths) names << QFileInfo(p).fileName();
    names.sort();
    const QDir folder = QFileInfo(paths.first()).absoluteDir();
    for (int i = 0; i < 2000; ++i) {
        for (const QString& record : folder.entryList(QStringList{".held-*.list"}, QDir::Files | QDir::Hidden)) {
            QFile f(folder.filePath(record));
            QStringList listed;
            if (f.open(QIODevice::ReadOnly))
                for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts))
                    if (!line.startsWith(u'#')) listed << line;
            if (listed == names) {
                std::printf("held\n");
                std::fflush(stdout);
                for (;;) pause();
            }
        }
        QThread::msleep(10);
    }
    std::_Exit(3);
}
const bool kOtherCopyChecked = (run_if_other_copy(), true);

// A running copy of this test program as another copy of the program that
// holds `paths`; killed (as a crash would end it) by kill().
class OtherCopy {
public:
    explicit OtherCopy(const QStringList& paths) {
        std::string said;
        m_pid = test::start_other_copy(std::string(kOtherCopyVar) + "=" + paths.join(u'\n').toStdString(), 4, said);
        m_ready = m_pid > 0 && said == "held";
    }
    ~OtherCopy() { kill(); }
    bool ready() const { return m_ready; }
    void kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    bool m_ready = false;
};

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

TEST(PictureCacheFiles, ValidOnlyWhenTheyDecode) {
    test::TempSettings settings;
    const QByteArray jpeg = encoded("JPEG");
    const QByteArray junk(400, 'j');
    struct Case {
        const char* name;
        QByteArray bytes;
        bool valid;
    };
    const Case cases[] = {
        {"jpeg", jpeg, true},
        {"png", encoded("PNG"), true},
        {"gif", small_gif(), true},
        {"webp", encoded("WEBP"), true},
        {"bitmap", encoded("BMP"), true},
        // A picture's first bytes are no picture: a server could fill the
        // cache with whatever follows them.
        {"a JPEG's first bytes, then junk", QByteArray("\xFF\xD8\xFF\xE0", 4) + junk, false},
        {"a PNG's first bytes, then junk", QByteArray("\x89PNG\r\n\x1a\n", 8) + junk, false},
        {"RIFF, then junk", "RIFF" + junk, false},
        {"a RIFF sound", QByteArray("RIFF\x10\x00\x00\x00WAVEfmt ", 16) + junk, false},
        {"BM, then junk", "BM" + junk, false},
        {"a JPEG cut to 100 bytes", jpeg.left(100), false},
        {"html page", "<!doctype html>" + junk, false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = settings.root() + "/" + c.name;
        write_file(path, c.bytes);
        EXPECT_EQ(_cached_file_valid(path), c.valid);
        // A download is kept by the same rule.
        if (c.bytes.size() > 100) EXPECT_EQ(has_picture_signature(c.bytes.left(12)) && picture_bytes_decode(c.bytes), c.valid);
    }
    EXPECT_FALSE(_cached_file_valid(settings.root() + "/missing"));
}

TEST(PictureCacheBudget, TrimsWhatWasUsedLongestAgoAndNeverFilesBeingWritten) {
    test::TempSettings settings;
    const QString root = _cache_root();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Ten pictures of 10,000 bytes, picture i last used 10 - i hours and a
    // minute ago: the newest stays clear of the hour's grace period, which a
    // trim in the same millisecond would otherwise still count it in.
    for (int i = 0; i < 10; ++i) {
        const QString path = root + QStringLiteral("/img_%1.jpg").arg(i);
        write_file(path, QByteArray(10000, 'p'));
        set_last_used(path, now.addSecs(-3600 * (10 - i) - 60));
    }
    // A download being written, a temporary file left by an ended run, and
    // a file that is none of the cache's.
    write_file(root + "/img_new.jpg.part-0123456789ab", QByteArray(50000, 't'));
    write_file(root + "/img_old.jpg.part-ba9876543210", QByteArray(50000, 't'));
    set_last_used(root + "/img_old.jpg.part-ba9876543210", now.addSecs(-7200));
    write_file(root + "/notes.txt", QByteArray(50000, 'n'));

    // Over 55,000 bytes: the oldest go until 90 % of it is left.
    const CacheTrim trim = trim_picture_cache(root, 55000);
    EXPECT_EQ(trim.files, 4);
    EXPECT_EQ(trim.bytes, 40000);
    EXPECT_EQ(trim.removed, 7);
    EXPECT_EQ(trim.removed_bytes, 110000);
    QStringList left = cache_files();
    left.sort();
    EXPECT_EQ(left, (QStringList{"img_6.jpg", "img_7.jpg", "img_8.jpg", "img_9.jpg", "img_new.jpg.part-0123456789ab",
                                 "notes.txt"}));
    // Within the budget nothing goes.
    const CacheTrim again = trim_picture_cache(root, 55000);
    EXPECT_EQ(again.removed, 0);
    EXPECT_EQ(cache_files().size(), 6);
    EXPECT_EQ(picture_cache_budget(), qint64(1) << 30) << "1 GB unless set";
}

TEST(PictureCacheBudget, PicturesDraftItemsHoldStayEvenWhenUsedLongestAgo) {
    test::TempSettings settings;
    const QString root = _cache_root();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList paths;
    for (int i = 0; i < 10; ++i) {
        paths << root + QStringLiteral("/img_%1.jpg").arg(i);
        write_file(paths.last(), QByteArray(10000, 'p'));
        set_last_used(paths.last(), now.addSecs(-3600 * (10 - i) - 60));  // clear of the grace period
    }
    // Two buckets: one holds the oldest picture (named in another spelling)
    // beside a photo outside the cache, the other the fourth; an address
    // the item has not downloaded holds nothing.
    Record first{{"key", "a"},
                 {"images", Record::array({to_std(root + "/./img_0.jpg"), to_std(settings.root() + "/own.jpg")})},
                 {"images_url", Record::array({"https://i.ebayimg.com/images/g/x/s-l1600.jpg"})}};
    Record second{{"key", "b"}, {"images", Record::array({to_std(paths[3])})}};
    const manager::ItemViews bucket_a{make_draft_item(first), nullptr};
    const manager::ItemViews bucket_b{make_draft_item(second)};
    const QSet<QString> held_a = cache_pictures_held_by(bucket_a, root);
    EXPECT_EQ(held_a, QSet<QString>{paths[0]}) << "only files in the cache count";
    int holder_a = 0, holder_b = 0;
    set_held_cache_pictures(&holder_a, held_a);
    set_held_cache_pictures(&holder_b, cache_pictures_held_by(bucket_b, root));

    // Over 55,000 bytes: the oldest others go until 90 % is left.
    const CacheTrim trim = trim_picture_cache(root, 55000);
    EXPECT_EQ(trim.removed, 6);
    EXPECT_EQ(trim.held, 2);
    EXPECT_EQ(trim.bytes, 40000);
    QStringList left = cache_files();
    left.sort();
    EXPECT_EQ(left, (QStringList{"img_0.jpg", "img_3.jpg", "img_8.jpg", "img_9.jpg"}));

    // Only held pictures left: the cache stays over budget rather than losing them.
    set_held_cache_pictures(&holder_b, {paths[3], paths[8], paths[9]});
    const CacheTrim full = trim_picture_cache(root, 1000);
    EXPECT_EQ(full.removed, 0);
    EXPECT_EQ(full.held, 4);
    EXPECT_EQ(full.bytes, 40000);

    // A bucket that lets go frees its files; the other bucket's stay.
    set_held_cache_pictures(&holder_b, {});
    const CacheTrim freed = trim_picture_cache(root, 1000);
    EXPECT_EQ(freed.removed, 3);
    EXPECT_EQ(cache_files(), QStringList{"img_0.jpg"});
    set_held_cache_pictures(&holder_a, {});
    EXPECT_EQ(trim_picture_cache(root, 1000).files, 0);
}

// Every new picture is used by someone in a moment (the bucket item it lands
// on, the publish that sends it): for the grace period it stays, whoever
// holds the rest. Here the bucket's pictures fill the whole budget.
TEST(PictureCacheBudget, PicturesUsedWithinTheGracePeriodStayWhenHeldOnesFillTheBudget) {
    test::TempSettings settings;
    const QString root = _cache_root();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QSet<QString> held;
    for (int i = 0; i < 10; ++i) {
        const QString path = root + QStringLiteral("/img_held_%1.jpg").arg(i);
        write_file(path, QByteArray(10000, 'h'));
        set_last_used(path, now.addDays(-3));
        held.insert(path);
    }
    int bucket = 0;
    ScopedHold hold(&bucket, held);
    struct Case {
        const char* name;
        qint64 used_seconds_ago;
        bool kept;
    };
    const Case cases[] = {
        {"just downloaded", 0, true},
        {"used half an hour ago", 1800, true},
        {"used 59 minutes ago", 3540, true},
        {"used 61 minutes ago", 3660, false},
        {"used two days ago", 2 * 86400, false},
    };
    for (const Case& c : cases) {
        const QString path = root + QStringLiteral("/img_new_%1.jpg").arg(c.used_seconds_ago);
        write_file(path, QByteArray(10000, 'n'));
        set_last_used(path, now.addSecs(-c.used_seconds_ago));
    }
    // The held pictures alone are over 90 % of the budget.
    const CacheTrim trim = trim_picture_cache(root, 105000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QFileInfo::exists(root + QStringLiteral("/img_new_%1.jpg").arg(c.used_seconds_ago)), c.kept);
    }
    for (const QString& p : held) EXPECT_TRUE(QFileInfo::exists(p)) << qPrintable(p);
    EXPECT_EQ(trim.removed, 2);
    EXPECT_EQ(trim.fresh, 3);
    EXPECT_EQ(trim.held, 10);
}

// The bucket of another copy of the program (started again from this test
// program) holds a picture: this copy's trim leaves it. Once that copy is
// gone (killed, as a crash ends it) its record goes too, and so can the picture.
TEST(PictureCacheBudget, PicturesAnotherCopyHoldsStayUntilThatCopyEnds) {
    test::TempSettings settings;
    const QString root = _cache_root();
    const QStringList paths = six_old_pictures(root);
    // This copy holds the fifth; the other copy the oldest and the fourth,
    // one of them in another spelling.
    int own_bucket = 0;
    ScopedHold own(&own_bucket, {paths[4]});
    const auto records = [&] {
        return QDir(root).entryList(QStringList{".held-*.list", ".held-*.lock"}, QDir::Files | QDir::Hidden);
    };
    ASSERT_TRUE(test::pump_until([&] { return records().size() == 2; })) << "this copy's record and lock";
    const QStringList own_record = records();
    OtherCopy other({root + "/./img_0.jpg", paths[3]});
    ASSERT_TRUE(other.ready()) << "the other copy did not start";

    const CacheTrim trim = trim_picture_cache(root, 1);
    EXPECT_EQ(trim.held, 3);
    EXPECT_EQ(trim.removed, 3);
    QStringList left = QDir(root).entryList(QStringList{"img_*"}, QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{"img_0.jpg", "img_3.jpg", "img_4.jpg"}));

    other.kill();
    const CacheTrim after = trim_picture_cache(root, 1);
    EXPECT_EQ(after.removed, 2);
    EXPECT_EQ(QDir(root).entryList(QStringList{"img_*"}, QDir::Files), QStringList{"img_4.jpg"});
    EXPECT_EQ(records(), own_record) << "the ended copy's record and lock are gone";
}

// A trim takes a picture only when it is sure no live copy holds it: a live
// copy's record that is no regular file, or cannot be read, stops it; a live
// copy whose lock file a cleaner took keeps its record and its pictures. A
// copy that ended loses its record, whatever became of its lock or record.
TEST(PictureCacheBudget, ATrimTakesNoPictureALiveCopyMayHold) {
    const QByteArray nowhere = "/nonexistent/quorvex-test";
    struct Case {
        const char* name;
        bool running;  // the other copy still runs at the trim
        std::function<void(const QString& record, const QString& lock)> change;
        int removed;        // of 6 pictures, 2 of them named in the other copy's record
        bool record_stays;
    };
    auto replace_with = [](std::function<bool(const QByteArray&)> make) {
        return [make](const QString& record, const QString&) {
            ASSERT_TRUE(QFile::remove(record));
            ASSERT_TRUE(make(QFile::encodeName(record)));
        };
    };
    const auto fifo = replace_with([](const QByteArray& p) { return ::mkfifo(p.constData(), 0600) == 0; });
    const auto no_lock = [](const QString&, const QString& lock) { ASSERT_TRUE(QFile::remove(lock)); };
    const Case cases[] = {
        {"a live copy's record", true, {}, 4, true},
        {"a live copy's record made a FIFO", true, fifo, 0, true},
        {"a live copy's record made a link to a device", true,
         replace_with([](const QByteArray& p) { return ::symlink("/dev/zero", p.constData()) == 0; }), 0, true},
        {"a live copy's record made a folder", true,
         replace_with([](const QByteArray& p) { return ::mkdir(p.constData(), 0700) == 0; }), 0, true},
        {"a live copy's record made a link to nothing", true,
         replace_with([&](const QByteArray& p) { return ::symlink(nowhere.constData(), p.constData()) == 0; }), 0, true},
        {"a live copy whose lock file was removed", true, no_lock, 4, true},
        // Without the line naming its copy, the record cannot be told ended.
        {"a live copy of an older version whose lock file was removed", true,
         [](const QString& record, const QString& lock) {
             QFile f(record);
             ASSERT_TRUE(f.open(QIODevice::ReadOnly));
             QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
             f.close();
             lines.removeIf([](const QString& l) { return l.startsWith(u'#'); });
             write_file(record, (lines.join(u'\n') + u'\n').toUtf8());
             ASSERT_TRUE(QFile::remove(lock));
         },
         4, true},
        {"an ended copy", false, {}, 6, false},
        {"an ended copy whose lock file was removed", false, no_lock, 6, false},
        {"an ended copy whose record is a FIFO", false, fifo, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempSettings settings;
        const QString root = _cache_root();
        const QStringList paths = six_old_pictures(root);
        OtherCopy other({paths[0], paths[3]});
        ASSERT_TRUE(other.ready()) << "the other copy did not start";
        const QStringList records =
            QDir(root).entryList(QStringList{".held-*.list"}, QDir::AllEntries | QDir::System | QDir::Hidden);
        ASSERT_EQ(records.size(), 1);
        const QString record = root + "/" + records[0];
        const QString lock = record.chopped(5) + ".lock";
        ASSERT_TRUE(QFileInfo::exists(lock));
        if (c.change) c.change(record, lock);
        if (!c.running) other.kill();

        const CacheTrim trim = trim_picture_cache(root, 1);
        EXPECT_EQ(trim.removed, c.removed);
        if (c.removed == 4)
            EXPECT_EQ(QDir(root).entryList(QStringList{"img_*"}, QDir::Files), (QStringList{"img_0.jpg", "img_3.jpg"}));
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(record).constData(), &st) == 0, c.record_stays);
        if (!c.record_stays) EXPECT_FALSE(QFileInfo::exists(lock)) << "its lock goes with it";
        other.kill();
        if (QFileInfo(record).isDir()) QDir(record).removeRecursively();
    }
}

// A long trim reads the records of other copies again as it goes (a copy's
// bucket may grow meanwhile) by their names, and lists the folder again for
// new copies only after twice as many pictures each time: a trim of
// thousands of pictures lists the folder a few times instead of once every
// 64 pictures (which took minutes on a large cache), and what the other copy
// holds stays however late the trim comes to it.
TEST(PictureCacheBudget, ALongTrimKeepsWhatAnotherCopyHoldsAndListsTheFolderSeldom) {
    test::TempSettings settings;
    const QString root = _cache_root();
    constexpr int kPictures = 4000;
    const QDateTime long_ago = QDateTime::currentDateTimeUtc().addDays(-2);
    QStringList paths;
    for (int i = 0; i < kPictures; ++i) {
        paths << root + QStringLiteral("/img_%1.jpg").arg(i);
        write_file(paths.last(), QByteArray(200, 'p'));
        set_last_used(paths.last(), long_ago.addSecs(i));
    }
    const QStringList theirs = {paths[10], paths[700], paths[3900]};
    OtherCopy other(theirs);
    ASSERT_TRUE(other.ready()) << "the other copy did not start";
    const CacheTrim trim = trim_picture_cache(root, 1);
    EXPECT_EQ(trim.held, 3);
    EXPECT_EQ(trim.removed, kPictures - 3);
    for (const QString& p : theirs) EXPECT_TRUE(QFileInfo::exists(p)) << qPrintable(p);
    // The pictures once, the records once, then after 64, 128, ... 2,048 pictures.
    EXPECT_LE(trim.listings, 2 + 6);
}

// After the first count, each new picture within the budget costs no look
// at the folder: its size goes into a running total. Over the budget the
// folder is listed and trimmed; a trim that had to stay over the budget is
// not tried again for every picture, only once enough has come on top or
// held pictures were let go.
TEST(PictureCacheBudget, NewPicturesWithinTheBudgetListNoFolder) {
    test::TempSettings settings;
    const QString root = _cache_root();
    const QDateTime long_ago = QDateTime::currentDateTimeUtc().addDays(-2);
    int n = 0;
    const auto add = [&](qint64 bytes, bool noted = true) {
        const QString path = root + QStringLiteral("/img_%1.jpg").arg(n++, 4, 10, QLatin1Char('0'));
        write_file(path, QByteArray(int(bytes), 'p'));
        set_last_used(path, long_ago.addSecs(n));
        if (noted) note_cache_picture_added(root, bytes);
        return path;
    };
    for (int i = 0; i < 10; ++i) add(10000, false);

    const CacheTrim first = keep_picture_cache_within(root, 200000);
    EXPECT_TRUE(first.scanned) << "the first count lists the folder";
    EXPECT_EQ(first.bytes, 100000);
    add(10000);
    const CacheTrim within = keep_picture_cache_within(root, 200000);
    EXPECT_FALSE(within.scanned);
    EXPECT_EQ(within.bytes, 110000);
    EXPECT_EQ(within.removed, 0);
    for (int i = 0; i < 10; ++i) add(10000);
    const CacheTrim over = keep_picture_cache_within(root, 200000);
    EXPECT_TRUE(over.scanned);
    EXPECT_EQ(over.bytes, 180000) << "90 % of the budget left";
    EXPECT_EQ(over.removed, 3);
    EXPECT_EQ(keep_picture_cache_within(root, 200000).bytes, 180000) << "the total goes on from the trim";

    // Held pictures over the whole budget: one trim, then none per picture
    // until 5 % of the budget came on top.
    add(20000);
    add(20000);
    QSet<QString> held;
    for (const QString& f : QDir(root).entryList(QStringList{"img_*"}, QDir::Files)) held.insert(root + "/" + f);
    int bucket = 0;
    ScopedHold hold(&bucket, held);
    add(10000);
    const CacheTrim stuck = keep_picture_cache_within(root, 200000);
    EXPECT_TRUE(stuck.scanned);
    EXPECT_EQ(stuck.removed, 1) << "only the picture nobody holds";
    EXPECT_EQ(stuck.bytes, 220000);
    add(5000);
    EXPECT_FALSE(keep_picture_cache_within(root, 200000).scanned);
    add(6000);
    EXPECT_TRUE(keep_picture_cache_within(root, 200000).scanned) << "5 % of the budget on top";
    add(1000);
    EXPECT_FALSE(keep_picture_cache_within(root, 200000).scanned);
    held.insert(add(1000));
    set_held_cache_pictures(&bucket, held);
    EXPECT_FALSE(keep_picture_cache_within(root, 200000).scanned) << "a picture taken on frees nothing";
    set_held_cache_pictures(&bucket, {});
    const CacheTrim freed = keep_picture_cache_within(root, 200000);
    EXPECT_TRUE(freed.scanned) << "let go of: the trim may get within the budget now";
    EXPECT_LE(freed.bytes, 180000);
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

// The log is written only to a regular file: a FIFO in its place would hold
// the thread that logs (and every other one waiting for the log) until a
// reader came; a folder or a device is no log either. Such a thing is left
// as it is, never rolled over, and the lines go once a file is there again.
TEST(ImageDownloadLog, OnlyARegularFileIsTheLog) {
    test::TempSettings settings;
    ImageLog& log = _setup_image_logger();
    const QString path = ImageLog::path();
    QDir().mkpath(QFileInfo(path).absolutePath());
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const QByteArray native = QFile::encodeName(path);
    const Case cases[] = {
        {"a FIFO nobody reads", [&] { ASSERT_EQ(::mkfifo(native.constData(), 0600), 0); }},
        {"a link to a device", [&] { ASSERT_TRUE(QFile::link("/dev/null", path)); }},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(path)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const QFileInfo before(path);
        // A line big enough to roll a log over, written from a worker as the
        // downloads write theirs.
        auto wrote = std::async(std::launch::async, [&] { log.warning(QString(ImageLog::kMaxBytes, u'x')); });
        const bool returned = wrote.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the thread that logs waits";
        if (!returned) {
            // Reads what the writer sends, so it gets through and the test can end.
            const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK);
            char sink[65536];
            while (wrote.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                if (fd >= 0) (void)!::read(fd, sink, sizeof sink);
            if (fd >= 0) ::close(fd);
        }
        const QFileInfo after(path);
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_FALSE(QFileInfo::exists(path + ".1")) << "not rolled over";
        if (before.isDir()) QDir(path).removeRecursively();
        else QFile::remove(path);
        log.warning("after");
        const QStringList lines = log_lines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].endsWith(" WARNING after"));
        QFile::remove(path);
    }
}

class PictureDownloadsFromServer : public test::ServerTest {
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

TEST_F(PictureDownloadsFromServer, StoresOnlyWholePicturesAndLogsTheRest) {
    const QString https = picture(server().pictures_base_url());
    // A JPEG is stored under the address's name; the same address over
    // http is taken over https and finds that copy without a request.
    const std::optional<QString> got = _download_url_to_cache(https, http);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, _url_cache_path(https));
    EXPECT_TRUE(_cached_file_valid(*got));
    // Like every file of the settings folder, the seller's alone: one others
    // could write in would be set aside at the next start.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(*got).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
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

TEST_F(PictureDownloadsFromServer, CachedCopiesAnswerAndBadOnesAreKeptAsideAndFetchedAgain) {
    const QString address = picture(server().pictures_base_url(), 320);
    // A cached WebP is used as it is: no request, and it counts as used now.
    write_file(_url_cache_path(address), encoded("WEBP"));
    const QDateTime long_ago = QDateTime::currentDateTimeUtc().addDays(-2);
    set_last_used(_url_cache_path(address), long_ago);
    EXPECT_EQ(_download_url_to_cache(address, http), _url_cache_path(address));
    EXPECT_EQ(picture_requests(), 0u);
    EXPECT_GT(QFileInfo(_url_cache_path(address)).lastModified(), long_ago.addDays(1));
    // A small one, one holding an HTML page and ones that only begin like a
    // picture are fetched again.
    const QByteArray bad[] = {QByteArray("\xFF\xD8\xFF", 3), QByteArray("<html>") + QByteArray(300, ' '),
                              QByteArray("RIFF") + QByteArray(200, 'w'),
                              QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(300, 'j')};
    const QString cached = _url_cache_path(address);
    const QDir folder = QFileInfo(cached).dir();
    const QString kept_pattern = QFileInfo(cached).fileName() + ".broken-*";
    auto kept = [&] { return folder.entryList({kept_pattern}, QDir::AllEntries | QDir::System); };
    for (const QByteArray& b : bad) {
        for (const QString& f : kept()) QFile::remove(folder.filePath(f));
        write_file(cached, b);
        ASSERT_TRUE(_download_url_to_cache(address, http).has_value());
        EXPECT_TRUE(_cached_file_valid(cached));
        // Kept under a name the trim still counts as a cached picture, not written over.
        ASSERT_EQ(kept().size(), 1);
        EXPECT_TRUE(kept()[0].startsWith("img_"));
        QFile f(folder.filePath(kept()[0]));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), b);
    }
    EXPECT_EQ(picture_requests(), 4u);
    // A link in its place, even to a good picture of the seller's, is no
    // cached picture: the link is kept aside, what it leads to neither used
    // nor touched.
    for (const QString& f : kept()) QFile::remove(folder.filePath(f));
    QFile::remove(cached);
    QTemporaryDir seller;
    const QString photo = seller.filePath("photo.webp");
    write_file(photo, encoded("WEBP"));
    set_last_used(photo, long_ago);
    ASSERT_TRUE(QFile::link(photo, cached));
    ASSERT_TRUE(_download_url_to_cache(address, http).has_value());
    EXPECT_EQ(picture_requests(), 5u);
    EXPECT_EQ(test::kind_at(cached), 'f');
    ASSERT_EQ(kept().size(), 1);
    EXPECT_EQ(test::kind_at(folder.filePath(kept()[0])), 'l');
    EXPECT_EQ(QFileInfo(photo).lastModified(), long_ago) << "the seller's photo is not marked as used";
    // A copy that could not be read this time is no damaged one: fetched
    // again over it, nothing set aside.
    for (const QString& f : kept()) QFile::remove(folder.filePath(f));
    write_file(cached, bad[1]);
    set_read_failure_for_tests(cached, EMFILE);
    const bool fetched = _download_url_to_cache(address, http).has_value();
    set_read_failure_for_tests({}, 0);
    EXPECT_TRUE(fetched);
    EXPECT_TRUE(_cached_file_valid(cached));
    EXPECT_TRUE(kept().isEmpty());
    // Nor does a folder or a FIFO in its place stop the picture from being stored.
    const std::function<void()> in_the_way[] = {
        [&] { ASSERT_TRUE(QDir().mkpath(cached + "/x")); },
        [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(cached).constData(), 0600), 0); },
    };
    for (const auto& make : in_the_way) {
        QFile::remove(cached);
        for (const QString& f : kept()) {
            QFile::remove(folder.filePath(f));
            QDir(folder.filePath(f)).removeRecursively();
        }
        make();
        ASSERT_TRUE(_download_url_to_cache(address, http).has_value());
        EXPECT_TRUE(_cached_file_valid(cached));
        EXPECT_EQ(kept().size(), 1);
    }
}

TEST_F(PictureDownloadsFromServer, APageOfThumbnailsThatAreNoPicturesLeavesNothingBehind) {
    // A page of 100 listings whose thumbnail addresses answer 29 MB or 3 MB
    // that only begin like a picture, and one real thumbnail.
    test::LocalHttpServer hostile(server().ca_file(), server().key_file());
    auto sent = std::make_shared<std::atomic<qint64>>(0);
    hostile.http().new_task_queue = [] { return new httplib::ThreadPool(8); };
    hostile.http().Get(R"(/thumb/(\d+)\.jpg)", [sent](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        const size_t size = n % 4 < 2 ? size_t(29) << 20 : size_t(3) << 20;
        const std::string head = n % 4 == 3 ? std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16) : "\xFF\xD8\xFF\xE0";
        auto piece = [sent, size, head](size_t offset, size_t length, httplib::DataSink& sink) {
            static const std::string junk(65536, 'j');
            const std::string chunk = offset == 0 ? head + junk.substr(head.size()) : junk;
            const size_t n = std::min({length, chunk.size(), size - offset});
            *sent += static_cast<qint64>(n);
            return sink.write(chunk.data(), n);
        };
        if (n % 4 == 1) {
            // Its length announced.
            res.set_content_provider(size, "image/jpeg", piece);
        } else {
            res.set_chunked_content_provider("image/jpeg", [size, piece](size_t offset, httplib::DataSink& sink) {
                if (offset >= size) {
                    sink.done();
                    return true;
                }
                return piece(offset, size - offset, sink);
            });
        }
    });
    const QByteArray real = encoded("JPEG", 300, 200);
    hostile.http().Get("/thumb/real.jpg", [real](const httplib::Request&, httplib::Response& res) {
        res.set_content(real.toStdString(), "image/jpeg");
    });
    hostile.start();

    QObject context;
    auto pool = std::make_shared<api::HttpPool>(4);
    std::vector<OnlineThumb> got;
    OnlineThumbLoader loader(&context, [pool] { return pool; }, [&](OnlineThumb t) { got.push_back(std::move(t)); });
    for (int i = 0; i < 100; ++i)
        loader.load(QStringLiteral("row%1").arg(i), QString::fromStdString(hostile.url("/thumb/" + std::to_string(i) + ".jpg")),
                    QString());
    loader.load("real", QString::fromStdString(hostile.url("/thumb/real.jpg")), QString());
    ASSERT_TRUE(test::pump_until([&] { return got.size() == 101; }));

    for (const OnlineThumb& t : got) {
        SCOPED_TRACE(t.row_id.toStdString());
        EXPECT_EQ(t.image.isNull(), t.row_id != "real");
    }
    // Only the real thumbnail is kept, and no temporary file.
    EXPECT_EQ(cache_files(), QStringList{_url_cache_basename(QString::fromStdString(hostile.url("/thumb/real.jpg")))});
    EXPECT_EQ(cache_bytes(), real.size());
    // The 29 MB answers were cut at the thumbnail's limit, long before their end.
    int cut = 0;
    for (const QString& line : log_lines()) cut += line.contains("larger than 4194304 bytes");
    EXPECT_EQ(cut, 50);
    std::printf("[ figures  ] 100 hostile thumbnails: %lld MB sent by the server, %lld bytes kept\n",
                static_cast<long long>(sent->load() >> 20), static_cast<long long>(cache_bytes() - real.size()));
}

TEST_F(PictureDownloadsFromServer, TheCacheKeepsToItsBudgetDroppingWhatWasUsedLongestAgo) {
    test::LocalHttpServer pictures(server().ca_file(), server().key_file());
    pictures.http().Get(R"(/pic/(\d+)\.jpg)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(encoded("JPEG", 200, 200, static_cast<quint32>(std::stoi(req.matches[1]))).toStdString(),
                        "image/jpeg");
    });
    pictures.start();
    auto address = [&](int i) { return QString::fromStdString(pictures.url("/pic/" + std::to_string(i) + ".jpg")); };
    const qint64 one = encoded("JPEG", 200, 200, 1).size();
    const qint64 room = one * 17 / 2;  // for eight pictures and a half
    ScopedBudget budget(room);
    // Downloads a few milliseconds apart: no grace, or nothing would be old enough to go.
    ScopedGrace grace(0);

    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(_download_url_to_cache(address(i), http).has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The first picture is used again while the others come.
        if (i == 6) ASSERT_TRUE(_download_url_to_cache(address(0), http).has_value());
    }
    // The trims run in the background after the downloads.
    EXPECT_TRUE(test::pump_until([&] { return cache_bytes() <= room && cache_files().size() <= 8u; }))
        << cache_bytes() << " bytes in " << cache_files().size() << " files";
    EXPECT_TRUE(QFileInfo::exists(_url_cache_path(address(0)))) << "used again, so kept";
    EXPECT_TRUE(QFileInfo::exists(_url_cache_path(address(9)))) << "the newest";
    EXPECT_FALSE(QFileInfo::exists(_url_cache_path(address(1)))) << "used longest ago";
}

// A download that finds its picture in the cache while a trim runs: the trim
// listed the folder before the picture was used, and takes the oldest
// pictures one by one. The picture returned must still be there. Repeated:
// the trim and the use meet at a different point each time.
TEST_F(PictureDownloadsFromServer, APictureUsedFromTheCacheDuringATrimIsNotTakenFromUnderIt) {
    const QString address = picture(server().pictures_base_url(), 330);
    const QString target = _url_cache_path(address);
    const QString root = QFileInfo(target).absolutePath();
    const QByteArray jpeg = encoded("JPEG");
    const QDateTime long_ago = QDateTime::currentDateTimeUtc().addDays(-2);
    constexpr int kRuns = 20;
    constexpr int kPictures = 400;
    int lost = 0;
    for (int run = 0; run < kRuns; ++run) {
        // 400 old pictures; the wanted one is the 200th oldest.
        QStringList paths;
        for (int i = 0; i < kPictures; ++i) {
            const QString path = i == kPictures / 2 ? target : root + QStringLiteral("/img_old_%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
            write_file(path, i == kPictures / 2 ? jpeg : QByteArray(1000, 'o'));
            set_last_used(path, long_ago.addSecs(i));
            paths << path;
        }
        std::thread trim([&] { trim_picture_cache(root, 1); });
        // Once the trim has begun to take pictures, the wanted one is used.
        while (QFileInfo::exists(paths.first())) std::this_thread::yield();
        const std::optional<QString> got = _download_url_to_cache(address, http);
        trim.join();
        ASSERT_TRUE(got.has_value());
        if (!QFileInfo::exists(*got)) ++lost;
        for (const QString& p : paths) QFile::remove(p);
    }
    EXPECT_EQ(lost, 0) << "of " << kRuns << " runs";
}

// An item holds a downloaded copy that the cache no longer has: publishing
// fetches it again by its address, and the item keeps it in its place; when
// the address cannot be fetched, the item holds the address again rather than
// a file that is gone.
TEST_F(PictureDownloadsFromServer, ACopyTheCacheLostIsFetchedAgainOrItsAddressComesBack) {
    server().sign_in("seller_one");
    switches({{"pictures", 3}});
    const auto address = [&](int n) {
        return QString::fromStdString(server().pictures_base_url() + "/images/g/110000000009-" + std::to_string(n) +
                                      "/s-l1600.jpg");
    };
    struct Case {
        const char* name;
        bool answers;  // the lost picture's address still answers
    };
    const Case cases[] = {{"fetched again", true}, {"its address comes back", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().control("DELETE", "/__stub/faults");
        Record urls = Record::array();
        Record files = Record::array();
        for (int n = 0; n < 3; ++n) {
            urls.push_back(to_std(address(n)));
            files.push_back(to_std(_url_cache_path(address(n))));
            write_file(_url_cache_path(address(n)), encoded("JPEG", 64, 48, quint32(n + 1)));
        }
        const Record held = {{"source", "ebay"}, {"item_id", "110000000009"}, {"images", files}, {"images_url", urls}};
        // Another copy of the program trimmed the middle one.
        ASSERT_TRUE(QFile::remove(_url_cache_path(address(1))));
        if (!c.answers) server().fault(QUrl(address(1)).path().toStdString(), "500", -1);
        const size_t asked_before = picture_requests();

        const FullImages found = _ensure_ebay_full_images_cached_sync(held, http, [] {});
        EXPECT_EQ(picture_requests() - asked_before, c.answers ? 1u : 3u) << "only the lost one is fetched";
        EXPECT_TRUE(found.changed());
        Record item = held;
        apply_full_images(item, found);
        if (c.answers) {
            EXPECT_EQ(item["images"], files) << "in its own place";
            EXPECT_TRUE(_cached_file_valid(_url_cache_path(address(1))));
            EXPECT_TRUE(pending_picture_addresses(item, _cache_root()).isEmpty());
        } else {
            EXPECT_EQ(item["images"], Record::array({files[0], files[2]}));
            EXPECT_EQ(pending_picture_addresses(item, _cache_root()), QStringList{address(1)})
                << "shown, fetched and sent by its address";
        }
        EXPECT_EQ(item["images_url"], urls);
    }
}

TEST_F(PictureDownloadsFromServer, OnlyHttpAddressesAreFetched) {
    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/a.jpg", "/etc/passwd"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(_download_url_to_cache(address, http).has_value());
        const QStringList lines = log_lines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().contains("download failed: exception ")) << qPrintable(lines.last());
    }
    EXPECT_TRUE(server().journal().empty());
}

TEST_F(PictureDownloadsFromServer, FullSizePicturesBeforePublishingAreThePicturesTheItemHolds) {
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
