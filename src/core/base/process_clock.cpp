/*
 * Gives the process's age by taking its start time in /proc/self/stat from the current time since
 * boot.
 */
#include "base/process_clock.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace qv::utils {

long long ms_since_process_start() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may itself hold blanks and ")", so fields are counted from the last ")".
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    // Fields after the command: state is field 3; start time is field 22.
    for (int i = 3; i < 22 && rest >> field; ++i) {
    }
    unsigned long long start_ticks = 0;
    if (!(rest >> start_ticks)) return -1;
    // Start time counts from boot with suspend included, as CLOCK_BOOTTIME does.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long ticks = sysconf(_SC_CLK_TCK);
    const long long now_ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    return now_ms - static_cast<long long>(start_ticks * 1000 / static_cast<unsigned long long>(ticks));
}

}  // namespace qv::utils
