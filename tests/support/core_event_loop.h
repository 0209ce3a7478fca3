#pragma once
// An event loop for core test programs (they have no QApplication of their
// own): queued calls and background results handed to the UI thread need
// one. Include in one file of the program and register the environment.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <memory>

namespace qv::test {

// The application goes before the program's own statics do.
class CoreAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "core_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) m_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

// Lets queued calls run until `done` or a generous guard against hanging.
// The guard is no time a step may take: under a sanitizer on a busy machine
// reading the stand-in's whole category tree alone takes more than 30 s. It
// stays under ctest's own limit, so a hang still names the line it hung on.
template <class Pred>
bool pump_until(Pred done) {
    QDeadlineTimer guard(240000);
    while (!done() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Lets the calls already queued run.
inline void pump_pending() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace qv::test
