/*
 * Turns the command line into options, runs one server with them and keeps the main thread waiting
 * until a stop signal comes. The exit code is 2 for bad arguments, 1 when the server throws and 0
 * after a requested stop.
 */
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "devserver.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: quorvex-devserver [--port N] [--tls-port N] [--data DIR] [--env dev|test|PROD] [--sample DIR] "
                 "[--verbose]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    qv::devserver::Options o;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            // Moves `i` onto the value, so the loop's own step then passes over it.
            auto next = [&]() -> std::string {
                if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
                return argv[++i];
            };
            if (a == "--port") o.port = std::stoi(next());
            else if (a == "--tls-port") o.tls_port = std::stoi(next());
            else if (a == "--data") o.data_dir = next();
            else if (a == "--env") o.env = next();
            else if (a == "--sample") o.sample_dir = next();
            else if (a == "--verbose") o.verbose = true;
            else return usage();
        }
    } catch (const std::exception&) {
        // Also reached when std::stoi rejects a port that is no number or does not fit an int.
        return usage();
    }
    // A client that hangs up mid-answer must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl-C and kill are waited for here, never handled inside a server
    // thread, so the server stops cleanly and removes its temporary folder.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Must come before the server is made: threads inherit this mask, and one started earlier
    // could take the signal and end the process.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    try {
        qv::devserver::Server s(o);
        s.start();
        std::printf("quorvex-devserver listening on %s and %s (env %s; certificate %s)\n", s.base_url().c_str(),
                    s.pictures_base_url().c_str(), o.env.c_str(), s.ca_file().c_str());
        // Output to a pipe is buffered, so a waiting parent process would not see the line without
        // this.
        std::fflush(stdout);
        int sig = 0;
        sigwait(&stop_signals, &sig);
        s.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvex-devserver: %s\n", e.what());
        return 1;
    }
    return 0;
}
