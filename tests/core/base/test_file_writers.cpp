// Every writer that replaces a file the program reads back, against every
// state the file system can leave at its path: links of every kind, a read
// that cannot be made this time, bytes its reader refuses, and a program
// killed between keeping the old file and writing the new one.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>

#include "accounts/accounts.h"
#include "ai/category_tree.h"
#include "base/json_file.h"
#include "base/local_file.h"
#include "imports/draft_file.h"
#include "manager/image_log.h"
#include "manager/listings_cache.h"
#include "server/server_client.h"
#include "settings/config.h"
#include "start/first_batch.h"
#include "support/fixtures.h"
#include "support/print_qt.h"

using namespace qv;

namespace writers_table {

QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// What stands beside `path` under a set-aside name, and temporary names a write left.
QStringList kept_beside(const QString& path) {
    return QDir(QFileInfo(path).path())
        .entryList({QFileInfo(path).fileName() + ".broken-*"}, QDir::AllEntries | QDir::System | QDir::Hidden);
}
QStringList temps_beside(const QString& path) {
    return QDir(QFileInfo(path).path())
        .entryList({QFileInfo(path).fileName() + ".tmp*", "config.*.tmp"}, QDir::AllEntries | QDir::System | QDir::Hidden);
}

// What a writer does with a file its reader refuses.
enum class Refused {
    Keeps,     // kept aside by the step that writes the new one
    Replaces,  // written over: a cache or a token the program makes again by itself
    Refuses,   // not written at all: a change is never built on a file that did not read
};

struct Writer {
    const char* name;
    std::function<QString()> path;
    QByteArray readable;  // what its reader takes
    // Writes; false when it reports that nothing was written. `told` gets
    // what the seller reads about it (empty where only the console says).
    std::function<bool(QString& told)> write;
    std::function<bool(const QString& path)> wrote;  // the file there is the one this write made
    Refused bytes_refused;  // a file holding what its reader refuses
    Refused kind_refused;   // a folder or a FIFO, not even read
    bool reads_first;       // a read that could not be made stops it
};

// Where the seller's own files are: the draft, and whatever a link leads to.
QString g_seller_dir;

QString read_text(const QString& path) { return QString::fromUtf8(file_bytes(path)); }
Record read_record(const QString& path) {
    const QByteArray b = file_bytes(path);
    return Record::parse(b.toStdString(), nullptr, false);
}

imports::DraftFile winter_draft() {
    imports::DraftFile f;
    f.title = "Winter";
    f.items = Record::array({{{"key", "A"}, {"title", "Scarf"}}});
    return f;
}

const Writer kWriters[] = {
    {"draft", [] { return g_seller_dir + "/draft.json"; }, R"({"title": "Summer", "items": []})",
     [](QString& told) {
         QString error;
         SetAside aside;
         const bool ok = imports::write_draft_file(g_seller_dir + "/draft.json", winter_draft(), &error, &aside);
         told = !ok ? error : imports::draft_replaced_something(aside) ? imports::draft_set_aside_text(aside) : "";
         return ok;
     },
     [](const QString& p) {
         const imports::DraftRead r = imports::read_draft_file(p);
         return r.ok && r.file.title == "Winter";
     },
     Refused::Keeps, Refused::Keeps, true},
    {"settings save", [] { return utils::config_path(); }, R"({"site": "NL"})",
     [](QString&) { return settings::save(Record{{"site", "DE"}}); },
     [](const QString& p) { return read_record(p).value("site", "") == "DE"; }, Refused::Keeps, Refused::Keeps, true},
    {"merged save", [] { return utils::config_path(); }, R"({"site": "NL"})",
     [](QString&) {
         try {
             utils::save_config(Record{{"site", "DE"}});
             return true;
         } catch (const std::system_error&) {
             return false;
         }
     },
     [](const QString& p) { return read_record(p).value("site", "") == "DE"; }, Refused::Keeps, Refused::Keeps, true},
    {"settings update", [] { return utils::config_path(); }, R"({"site": "NL"})",
     [](QString&) { return settings::update([](Record& cfg) { cfg["site"] = "DE"; }); },
     [](const QString& p) { return read_record(p).value("site", "") == "DE"; }, Refused::Refuses, Refused::Refuses,
     true},
    {"parked account settings", [] { return logic::account_config_path("seller_two"); }, R"({"site": "NL"})",
     [](QString& told) {
         QStringList notices;
         const bool ok = logic::_write_json_file(logic::account_config_path("seller_two"), Record{{"site", "DE"}}, &notices);
         told = notices.join("\n");
         return ok;
     },
     [](const QString& p) { return read_record(p).value("site", "") == "DE"; }, Refused::Keeps, Refused::Keeps, true},
    {"accounts index", [] { return logic::_accounts_index_path(); }, R"([{"username": "seller_two"}])",
     [](QString& told) {
         QStringList notices;
         const bool ok = logic::_remember_account_in_index("seller_one", "NL", "PROD", std::nullopt, &notices);
         told = notices.join("\n");
         return ok;
     },
     [](const QString& p) {
         const Record r = read_record(p);
         return r.is_array() && !r.empty() && r[0].value("username", "") == "seller_one";
     },
     Refused::Keeps, Refused::Keeps, true},
    {"guidance", [] { return logic::guidance_path(); }, R"({"enabled": false})",
     [](QString& told) {
         try {
             const std::optional<SetAside> aside = logic::set_guidance_enabled(true);
             told = aside ? logic::guidance_set_aside_text(*aside) : QString();
             return true;
         } catch (const std::exception&) {
             return false;
         }
     },
     [](const QString& p) { return file_bytes(p) == R"({"enabled": true})"; }, Refused::Keeps, Refused::Keeps, true},
    {"client token", [] { return utils::user_config_dir() + "/client_token"; }, QByteArray(64, 'a'),
     [](QString&) {
         utils::ensure_user_config_dir();
         return api::client_token().size() == 64;
     },
     [](const QString& p) {
         const QByteArray b = file_bytes(p);
         return b.size() == 64 && b != QByteArray(64, 'a') && b.toStdString() == api::client_token();
     },
     Refused::Replaces, Refused::Keeps, true},
    {"listings cache", [] { return manager::_listings_cache_dir() + "/listings_seller.json"; },
     R"({"saved_at": 1, "items": []})",
     [](QString&) {
         manager::CacheSave save;
         save.path = manager::_listings_cache_dir() + "/listings_seller.json";
         save.key = "seller";
         save.items = manager::listings_from(Record::array({{{"itemId", "1"}}}));
         return manager::_save_listings_cache(save, 2.0);
     },
     [](const QString& p) { return read_record(p).value("saved_at", 0.0) == 2.0; }, Refused::Replaces,
     Refused::Replaces, false},
    {"category tree cache", [] { return ai::_tree_path("NL"); }, R"([{"id": "1", "name": "Old"}])",
     [](QString&) { return ai::save_local_tree("NL", Record::array({{{"id", "2"}, {"name", "New"}}})); },
     [](const QString& p) {
         const Record r = read_record(p);
         return r.is_array() && r.size() == 1 && r[0].value("name", "") == "New";
     },
     Refused::Replaces, Refused::Replaces, false},
};

// What stands at a writer's path before it writes.
struct State {
    const char* name;
    std::function<void(const Writer& w, const QString& path)> make;
};

QString notes() { return g_seller_dir + "/notes.txt"; }
QString other() { return g_seller_dir + "/other.json"; }
QString folder() { return g_seller_dir + "/folder"; }
QString nowhere() { return g_seller_dir + "/nowhere.json"; }
const QByteArray kNotes = "my notes: call the courier at nine\n";

void link_to(const QString& target, const QString& path) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
}

const State kLinks[] = {
    {"a link to a file its reader refuses",
     [](const Writer&, const QString& p) {
         test::write_bytes(notes(), kNotes);
         link_to(notes(), p);
     }},
    {"a link to a file its reader takes",
     [](const Writer& w, const QString& p) {
         test::write_bytes(other(), w.readable);
         link_to(other(), p);
     }},
    {"a link to nothing", [](const Writer&, const QString& p) { link_to(nowhere(), p); }},
    {"a link to a folder",
     [](const Writer&, const QString& p) {
         ASSERT_TRUE(QDir().mkpath(folder()));
         test::write_bytes(folder() + "/keep.txt", kNotes);
         link_to(folder(), p);
     }},
    {"another name of a file",
     [](const Writer& w, const QString& p) {
         test::write_bytes(other(), w.readable);
         ASSERT_EQ(::link(QFile::encodeName(other()).constData(), QFile::encodeName(p).constData()), 0);
     }},
};

// What the link of state `s` led to is exactly as it was.
void expect_untouched(const State& s, const Writer& w) {
    const QString name = s.name;
    if (name.contains("refuses")) EXPECT_EQ(file_bytes(notes()), kNotes);
    if (name.contains("takes") || name.contains("another name")) EXPECT_EQ(file_bytes(other()), w.readable);
    if (name.contains("nothing")) EXPECT_EQ(test::kind_at(nowhere()), '-') << "nothing is made where it led";
    if (name.contains("folder")) {
        EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                  QStringList{"keep.txt"});
        EXPECT_EQ(file_bytes(folder() + "/keep.txt"), kNotes);
    }
}

// One writer's run in a fresh settings folder and seller folder.
struct Scene {
    test::TempSettings settings;
    QTemporaryDir seller;
    Scene() {
        g_seller_dir = seller.path();
        QDir().mkpath(settings.config_dir());
        QDir().mkpath(manager::_listings_cache_dir());
    }
    ~Scene() { set_read_failure_for_tests({}, 0); }
};

// Runs `work` in a child process and returns its exit code; the child ends
// without letting go of anything, as a killed copy of the program does.
int in_child(const std::function<int()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(work());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace writers_table

using namespace writers_table;

// A link at the path is never written through: whatever it is, the new file
// is written at the path the seller (or the program) chose, what the link
// leads to stays exactly as it was, and what the seller reads says so.
TEST(FileWriters, ALinkAtThePathIsReplacedAndWhatItLeadsToNeverChanges) {
    for (const Writer& w : kWriters) {
        for (const State& s : kLinks) {
            SCOPED_TRACE(std::string(w.name) + ", " + s.name);
            Scene scene;
            const QString path = w.path();
            s.make(w, path);
            const QString name = s.name;
            const bool refused = name.contains("refuses") || name.contains("folder");
            const Refused treatment = name.contains("folder") ? w.kind_refused : w.bytes_refused;
            const bool written = !(refused && treatment == Refused::Refuses);

            QString told;
            EXPECT_EQ(w.write(told), written) << told.toStdString();
            expect_untouched(s, w);
            if (std::string(w.name) == "client token" && (name.contains("takes") || name.contains("another name"))) {
                // A token that reads is only read: nothing is written anywhere.
                EXPECT_EQ(api::client_token(), std::string(64, 'a'));
                EXPECT_EQ(test::kind_at(path), name.contains("takes") ? 'l' : 'f');
                continue;
            }
            EXPECT_TRUE(temps_beside(path).isEmpty()) << temps_beside(path).join(", ").toStdString();
            if (!written) {
                EXPECT_EQ(test::kind_at(path), name.contains("another name") ? 'f' : 'l');
                EXPECT_TRUE(kept_beside(path).isEmpty());
                continue;
            }
            EXPECT_EQ(test::kind_at(path), 'f') << "a file of its own at the path";
            EXPECT_TRUE(w.wrote(path));
            const QStringList kept = kept_beside(path);
            if (refused && treatment == Refused::Keeps) {
                ASSERT_EQ(kept.size(), 1);
                const QString kept_path = QFileInfo(path).path() + "/" + kept[0];
                EXPECT_EQ(test::kind_at(kept_path), 'l') << "the link itself is what was kept";
                EXPECT_EQ(link_target(kept_path), name.contains("folder") ? folder() : notes());
                if (!told.isEmpty()) EXPECT_TRUE(told.contains(kept_path)) << told.toStdString();
            } else {
                EXPECT_TRUE(kept.isEmpty()) << kept.join(", ").toStdString();
            }
            // Where the seller is told, the message names the link and where it led.
            if (!told.isEmpty() && !name.contains("another name")) {
                EXPECT_TRUE(told.contains("link")) << told.toStdString();
                EXPECT_TRUE(told.contains(g_seller_dir)) << told.toStdString();
            }
        }
    }
}

// A writer that reads what is there before replacing it, and cannot (out of
// file descriptors, no permission, an I/O error): the file may be perfectly
// good, so nothing is set aside and nothing written; the writer says so.
TEST(FileWriters, AReadThatCouldNotBeMadeKeepsTheFileAndWritesNothing) {
    for (const Writer& w : kWriters) {
        if (!w.reads_first) continue;
        for (const int error : {EMFILE, EACCES, EISDIR, EIO}) {
            SCOPED_TRACE(std::string(w.name) + ", " + std::strerror(error));
            Scene scene;
            const QString path = w.path();
            test::write_bytes(path, w.readable);
            set_read_failure_for_tests(path, error);
            QString told;
            const bool ok = w.write(told);
            set_read_failure_for_tests({}, 0);
            if (std::string(w.name) == "client token") {
                EXPECT_TRUE(ok) << "this run goes on under a token of its own";
                EXPECT_EQ(api::client_token(), std::string(64, 'a')) << "and the file's token once it reads";
            } else {
                EXPECT_FALSE(ok);
            }
            EXPECT_EQ(file_bytes(path), w.readable);
            EXPECT_TRUE(kept_beside(path).isEmpty()) << kept_beside(path).join(", ").toStdString();
            EXPECT_TRUE(temps_beside(path).isEmpty()) << temps_beside(path).join(", ").toStdString();
            if (std::string(w.name) == "draft" || std::string(w.name) == "accounts index")
                EXPECT_TRUE(told.contains(QString::fromLocal8Bit(std::strerror(error)))) << told.toStdString();
        }
    }
}

// The same with the process really out of file descriptors, in a copy of
// the program of its own.
TEST(FileWriters, OutOfFileDescriptorsNothingIsSetAsideNorLost) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' own checks need file descriptors (a pipe to probe
    // memory) and report the run out of them as a fault of the program; the
    // injected failures above take these same paths under them.
    GTEST_SKIP() << "not under a sanitizer";
#endif
    for (const Writer& w : kWriters) {
        if (!w.reads_first || std::string(w.name) == "client token") continue;
        SCOPED_TRACE(w.name);
        Scene scene;
        const QString path = w.path();
        test::write_bytes(path, w.readable);
        const int code = in_child([&] {
            rlimit lim{};
            ::getrlimit(RLIMIT_NOFILE, &lim);
            lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 512);
            ::setrlimit(RLIMIT_NOFILE, &lim);
            while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
            }
            QString told;
            return w.write(told) ? 1 : 0;
        });
        EXPECT_EQ(code, 0) << "nothing can be written without a file descriptor";
        EXPECT_EQ(file_bytes(path), w.readable);
        EXPECT_TRUE(kept_beside(path).isEmpty()) << kept_beside(path).join(", ").toStdString();
    }
}

// A file its reader refuses: kept aside whole by the step that writes the
// new one (or, for caches, written over; never by a change built on it).
TEST(FileWriters, BytesTheReaderRefusesAreKeptAsideByTheWriteItself) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        Scene scene;
        const QString path = w.path();
        const QByteArray refused = "this is no JSON {";
        test::write_bytes(path, refused);
        QString told;
        const bool ok = w.write(told);
        const QStringList kept = kept_beside(path);
        switch (w.bytes_refused) {
            case Refused::Keeps:
                ASSERT_TRUE(ok) << told.toStdString();
                EXPECT_TRUE(w.wrote(path));
                ASSERT_EQ(kept.size(), 1);
                EXPECT_EQ(file_bytes(QFileInfo(path).path() + "/" + kept[0]), refused);
                if (!told.isEmpty()) EXPECT_TRUE(told.contains(kept[0])) << told.toStdString();
                break;
            case Refused::Replaces:
                EXPECT_TRUE(ok);
                EXPECT_TRUE(w.wrote(path));
                EXPECT_TRUE(kept.isEmpty());
                break;
            case Refused::Refuses:
                EXPECT_FALSE(ok);
                EXPECT_EQ(file_bytes(path), refused);
                EXPECT_TRUE(kept.isEmpty());
                break;
        }
        EXPECT_TRUE(temps_beside(path).isEmpty()) << temps_beside(path).join(", ").toStdString();
    }
}

// Killed after the new file is whole, and again after the old one got its
// second name: at no moment is the old file gone from its place, so the
// next run reads it, is refused again, and keeps it then.
TEST(FileWriters, AKillBetweenKeepingAndWritingLeavesTheOldFileInPlace) {
    const QByteArray refused = "this is no JSON {";
    for (const Writer& w : kWriters) {
        if (w.bytes_refused != Refused::Keeps) continue;
        for (const char* step : {"written", "kept"}) {
            SCOPED_TRACE(std::string(w.name) + ", killed at " + step);
            Scene scene;
            const QString path = w.path();
            test::write_bytes(path, refused);
            const std::string at = step;
            const int code = in_child([&] {
                set_replace_step_hook_for_tests([at](const char* reached) {
                    if (at == reached) ::_exit(9);
                });
                QString told;
                (void)w.write(told);
                return 0;
            });
            EXPECT_EQ(code, 9) << "the write reached the step";
            EXPECT_EQ(test::kind_at(path), 'f');
            EXPECT_EQ(file_bytes(path), refused) << "the old file is still in its place";
            for (const QString& k : kept_beside(path))
                EXPECT_EQ(file_bytes(QFileInfo(path).path() + "/" + k), refused) << "a second name of the same file";

            // The next run: the leftovers of the killed one go, and the file is
            // refused again, kept, and said.
            if (path == utils::config_path()) {
                const utils::StartupReport report = utils::prepare_settings_folder();
                EXPECT_TRUE(report.notice().contains(report.kept_as)) << report.notice().toStdString();
                EXPECT_FALSE(report.kept_as.isEmpty());
                continue;
            }
            utils::remove_save_leftovers(QFileInfo(path).path());
            for (const QString& t : temps_beside(path)) QFile::remove(QFileInfo(path).path() + "/" + t);
            QString told;
            ASSERT_TRUE(w.write(told)) << told.toStdString();
            EXPECT_TRUE(w.wrote(path));
            EXPECT_FALSE(kept_beside(path).isEmpty());
        }
    }
}

// An older settings file too large to be read every time (it held the
// category data): killed while its settings are being taken out, the file is
// still whole in its place, and the next start takes them out and says so.
TEST(FileWriters, AnOlderSettingsFileStaysWholeWhenTheStartIsKilledWhileTakingItsSettingsOut) {
    // Killed once the old file has its second name, just before the new one
    // takes its place (each run reads 65 MB twice: one step is enough here).
    for (const char* step : {"kept"}) {
        SCOPED_TRACE(step);
        Scene scene;
        {
            QFile f(utils::config_path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(R"({"site": "DE", "location": "Utrecht", "taxonomy_cache": {"NL:1": [{"name": "Merk", "values": [")");
            const QByteArray values(int(utils::kMaxSettingsBytes) + 1024, 'v');
            f.write(values);
            f.write(R"("]}]}})");
        }
        const qint64 size = QFileInfo(utils::config_path()).size();
        const std::string at = step;
        EXPECT_EQ(in_child([&] {
                      set_replace_step_hook_for_tests([at](const char* reached) {
                          if (at == reached) ::_exit(9);
                      });
                      (void)utils::prepare_settings_folder();
                      return 0;
                  }),
                  9);
        EXPECT_EQ(QFileInfo(utils::config_path()).size(), size) << "still whole in its place";

        const utils::StartupReport report = utils::prepare_settings_folder();
        EXPECT_TRUE(report.taken_out);
        EXPECT_EQ(read_record(utils::config_path()), (Record{{"site", "DE"}, {"location", "Utrecht"}}));
        EXPECT_EQ(QFileInfo(report.kept_as).size(), size);
        EXPECT_TRUE(report.notice().contains(report.kept_as)) << report.notice().toStdString();
    }
}

// At the start: a settings file that holds no settings is kept aside only
// after the seller was told, so a program ended while the notice is open
// tells again at the next start; a link becomes a file of its own.
TEST(FileWriters, TheStartTellsBeforeItMovesTheSettingsFileAndReplacesALink) {
    {
        Scene scene;
        const QByteArray refused = "{\"site\": \"NL\", \"profiles\": [";
        test::write_bytes(utils::config_path(), refused);
        // Ended while the notice is open.
        const int code = in_child([] {
            (void)utils::prepare_settings_folder({}, [](const QString&) { ::_exit(7); });
            return 0;
        });
        EXPECT_EQ(code, 7);
        EXPECT_EQ(file_bytes(utils::config_path()), refused);
        EXPECT_TRUE(kept_beside(utils::config_path()).isEmpty());

        QStringList told;
        const utils::StartupReport report =
            utils::prepare_settings_folder({}, [&](const QString& notice) { told << notice; });
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains("not valid JSON")) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(report.kept_as)) << told[0].toStdString();
        EXPECT_EQ(file_bytes(report.kept_as), refused) << "moved only after it was told, to the name it was told";
        EXPECT_EQ(test::kind_at(utils::config_path()), '-');
    }
    struct Case {
        const char* name;
        std::function<void()> make;
        Record settings;  // what the program goes on with
    };
    const Case cases[] = {
        {"a link to settings",
         [] {
             test::write_bytes(other(), R"({"site": "UK"})");
             link_to(other(), utils::config_path());
         },
         Record{{"site", "UK"}}},
        {"a link to nothing", [] { link_to(nowhere(), utils::config_path()); }, Record::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.make();
        QStringList told;
        (void)utils::prepare_settings_folder({}, [&](const QString& notice) { told << notice; });
        EXPECT_EQ(test::kind_at(utils::config_path()), 'f');
        EXPECT_EQ(read_record(utils::config_path()), c.settings);
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains("link")) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(g_seller_dir)) << told[0].toStdString();
        EXPECT_EQ(test::kind_at(nowhere()), '-');
        if (QFileInfo::exists(other())) EXPECT_EQ(file_bytes(other()), R"({"site": "UK"})");
        told.clear();
        (void)utils::prepare_settings_folder({}, [&](const QString& notice) { told << notice; });
        EXPECT_TRUE(told.isEmpty()) << "told once";
    }
}

// The merged store's last resort when every rename is refused writes the
// settings file where it is: never through a link, nor into a file with
// another name as well.
TEST(FileWriters, TheDirectWriteOfTheSettingsWritesOnlyAFileOfItsOwn) {
    const Writer& merged = kWriters[2];
    ASSERT_EQ(std::string(merged.name), "merged save");
    // The folder refuses new files and every rename; config.json itself is writable.
    const auto write_refusing_renames = [&merged] {
        utils::FileOps ops = utils::default_file_ops();
        const auto real_write = ops.write;
        const std::string target = utils::config_path().toStdString();
        ops.write = [=](const std::string& path, const std::string& bytes) {
            if (path != target) return std::make_error_code(std::errc::permission_denied);
            return real_write(path, bytes);
        };
        ops.replace = [](const std::string&, const std::string&) {
            return std::make_error_code(std::errc::permission_denied);
        };
        ops.sleep = [](double) {};
        utils::set_file_ops(ops);
        QString told;
        const bool ok = merged.write(told);
        utils::reset_file_ops();
        return ok;
    };
    for (const State& s : kLinks) {
        if (!QString(s.name).contains("takes") && !QString(s.name).contains("another name")) continue;
        SCOPED_TRACE(s.name);
        Scene scene;
        s.make(merged, utils::config_path());
        EXPECT_FALSE(write_refusing_renames());
        expect_untouched(s, merged);
    }
    // A file of its own is written where it is.
    Scene scene;
    test::write_bytes(utils::config_path(), merged.readable);
    EXPECT_TRUE(write_refusing_renames());
    EXPECT_TRUE(merged.wrote(utils::config_path()));
}

// The caches a reader sets aside at once (the next fetch fills them again):
// only for a file it read and refused, never for a read that failed.
TEST(FileWriters, CacheReadersSetAsideOnlyWhatTheyReadAndRefused) {
    struct Reader {
        const char* name;
        std::function<QString()> path;
        QByteArray readable;
        std::function<void()> read;
    };
    const Reader readers[] = {
        {"listings cache", [] { return manager::_listings_cache_dir() + "/listings_seller.json"; },
         R"({"saved_at": 1, "items": []})",
         [] { (void)manager::_load_listings_cache(manager::_listings_cache_dir() + "/listings_seller.json"); }},
        {"category tree cache", [] { return ai::_tree_path("NL"); }, R"([{"id": "1", "name": "Old"}])",
         [] { (void)ai::load_local_tree("NL"); }},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        Scene scene;
        const QString path = r.path();
        QDir().mkpath(QFileInfo(path).path());
        test::write_bytes(path, r.readable);
        for (const int error : {EMFILE, EACCES, EIO}) {
            set_read_failure_for_tests(path, error);
            r.read();
            set_read_failure_for_tests({}, 0);
            EXPECT_EQ(file_bytes(path), r.readable);
            EXPECT_TRUE(kept_beside(path).isEmpty());
        }
        test::write_bytes(path, "this is no JSON {");
        r.read();
        EXPECT_EQ(kept_beside(path).size(), 1);
    }
}

// The picture log: a link (or another name of a file) in its place is
// replaced by a new log, and what it led to is never appended to.
TEST(FileWriters, TheLogIsNeverWrittenThroughALink) {
    for (const State& s : kLinks) {
        if (QString(s.name).contains("refuses")) continue;  // a log has no reader to refuse it
        SCOPED_TRACE(s.name);
        Scene scene;
        const Writer log{"log", {}, kNotes, {}, {}, Refused::Replaces, Refused::Replaces, false};
        const QString path = manager::ImageLog::path();
        QDir().mkpath(QFileInfo(path).path());
        s.make(log, path);
        manager::_setup_image_logger().warning("download failed");
        expect_untouched(s, log);
        EXPECT_EQ(test::kind_at(path), 'f');
        EXPECT_TRUE(read_text(path).contains("download failed"));
    }
}
