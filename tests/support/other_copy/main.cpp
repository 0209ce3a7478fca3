// Another running copy of the program, as far as the settings file goes: the
// tests start it to save the settings the way a second copy would while the
// windows under test are open (tests/support/other_copy.h).
//
//   qv-other-copy set <json pointer> <json> [set ... | erase <json pointer> ...]
//       one read-modify-write of the settings store with all the changes;
//   qv-other-copy file <text>      the whole file replaced by a rename;
//   qv-other-copy in-place <text>  the file written over where it is;
//   qv-other-copy remove           the file deleted.
//   qv-other-copy switch <name> [set ...]  the account switched to <name>
//       (its own settings made live, the others parked), then the changes.
//
// The settings folder is the one of XDG_CONFIG_HOME, as for the program.

#include <unistd.h>

#include <QFile>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "accounts/accounts.h"
#include "base/record.h"
#include "settings/config.h"

using qv::Record;

namespace {

int refuse(const char* why) {
    std::fprintf(stderr, "qv-other-copy: %s\n", why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return refuse("nothing to do");
    const std::string what = argv[1];
    const QString path = qv::utils::config_path();
    if (what == "file" && argc == 3) return qv::utils::write_file_atomic(path, argv[2]) ? 1 : 0;
    if (what == "in-place" && argc == 3) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
        return f.write(argv[2], qint64(std::strlen(argv[2]))) == qint64(std::strlen(argv[2])) ? 0 : 1;
    }
    if (what == "remove" && argc == 2) return ::unlink(QFile::encodeName(path).constData()) == 0 ? 0 : 1;

    int first = 1;
    if (what == "switch" && argc >= 3) {
        if (qv::logic::_switch_config_for_username(QString::fromUtf8(argv[2])).outcome !=
            qv::logic::SwitchOutcome::Switched)
            return 1;
        if (argc == 3) return 0;
        first = 3;
    }
    std::vector<std::function<void(Record&)>> changes;
    for (int i = first; i < argc;) {
        const std::string op = argv[i];
        if (op == "set" && i + 2 < argc) {
            const Record::json_pointer at(argv[i + 1]);
            const Record value = Record::parse(argv[i + 2], nullptr, false);
            if (value.is_discarded()) return refuse("a value that is no JSON");
            changes.push_back([at, value](Record& cfg) { cfg[at] = value; });
            i += 3;
        } else if (op == "erase" && i + 1 < argc) {
            const Record::json_pointer at(argv[i + 1]);
            changes.push_back([at](Record& cfg) {
                if (!cfg.contains(at)) return;
                Record& parent = cfg[at.parent_pointer()];
                if (parent.is_object()) parent.erase(at.back());
                else if (parent.is_array()) parent.erase(std::stoul(at.back()));
            });
            i += 2;
        } else {
            return refuse("usage: [switch <name>] set <pointer> <json> | erase <pointer> | file <text> | in-place <text> | remove");
        }
    }
    const bool saved = qv::settings::update([&](Record& cfg) {
        for (const auto& change : changes) change(cfg);
    });
    return saved ? 0 : 1;
}
