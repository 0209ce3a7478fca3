#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <fontconfig/fontconfig.h>

#include <thread>

#include "base/async.h"
#include "base/own_place.h"
#include "gui/base/window_hold.h"
#include "gui/classic/batch_pipeline.h"
#include "settings/config.h"
#include "settings/dotenv.h"
#include "specifics/aspects_cache.h"
#include "start/start_clean_up.h"

int main(int argc, char** argv) {
    // Reading the font configuration takes about as long as building the
    // start window; it happens beside it, so the first frame need not wait
    // for both one after the other. Joined when the program ends.
    std::jthread font_setup([] { FcInit(); });
    // Values of .env in the working directory override the process
    // environment; a missing or unreadable file changes nothing, and one
    // another user could have written is not read (told once a window can).
    const qv::utils::DotenvRead dotenv = qv::utils::load_dotenv(QDir::currentPath() + "/.env");
    QApplication app(argc, argv);
    // What the program finds another user could have written, wherever it
    // looks (the cache folders, older settings, the temporary folder), is
    // told in a box of its own, on the window thread.
    qv::set_finding_teller([](const QString& title, const QString& text) {
        qv::post_to_ui([title, text] { QMessageBox::warning(nullptr, title, text); });
    });
    if (!dotenv.not_read.isEmpty()) QMessageBox::warning(nullptr, "Settings", dotenv.not_read);
    // No window is deleted while a box of its own is up (gui/base/window_hold.h).
    qv::gui::hold_windows_while_busy();
    // The settings folder exists from start-up on, for every window's files;
    // what a killed save left is cleared, and a settings file that cannot be
    // read kept aside (an older one's settings taken out of it, its aspects
    // moved to their cache folder). The seller is told before such a file
    // moves, so a program ended meanwhile tells again at the next start.
    qv::utils::prepare_settings_folder(qv::specifics::legacy_aspects_sink(), [](const QString& notice) {
        QMessageBox::warning(nullptr, "Settings", notice);
    });
    // Between the start window and the batch no window may be open; the loop
    // alone decides when the program ends.
    app.setQuitOnLastWindowClosed(false);
    // Bundle and staging folders of earlier runs and what a killed
    // listings-cache write left are cleared in the background; a folder in
    // use by another running copy is held and stays. Neither the start nor
    // the end waits for it.
    qv::logic::begin_start_clean_up();
    return qv::gui::main_loop();
}
