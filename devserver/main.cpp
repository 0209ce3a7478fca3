#include <cstdio>
#include <cstring>
#include <string>

#include "devserver.h"

int main(int argc, char** argv) {
    qv::devserver::Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--port") o.port = std::stoi(next());
        else if (a == "--data") o.data_dir = next();
        else if (a == "--env") o.env = next();
        else if (a == "--sample") o.sample_dir = next();
        else {
            std::fprintf(stderr, "usage: quorvex-devserver [--port N] [--data DIR] [--env dev|test|PROD]\n");
            return 2;
        }
    }
    qv::devserver::Server s(o);
    s.start();
    std::printf("quorvex-devserver listening on %s\n", s.base_url().c_str());
    std::fflush(stdout);
    return s.run();
}
