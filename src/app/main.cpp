#include <QApplication>
#include <QDir>
#include <QThreadPool>

#include "base/async.h"
#include "gui/classic/batch_pipeline.h"
#include "classic/bundle_folder.h"
#include "settings/config.h"
#include "settings/dotenv.h"

int main(int argc, char** argv) {
    // Values of .env in the working directory override the process
    // environment; a missing or unreadable file changes nothing.
    qv::utils::load_dotenv(QDir::currentPath() + "/.env");
    // The settings folder exists from start-up on, for every window's files.
    qv::utils::ensure_user_config_dir();
    QApplication app(argc, argv);
    // Between the start window and the batch no window may be open; the loop
    // alone decides when the program ends.
    app.setQuitOnLastWindowClosed(false);
    // Bundle folders of earlier runs are cleared in the background; a bundle in
    // use by another running copy is locked and stays.
    qv::start_on(QThreadPool::globalInstance(), [] { qv::logic::remove_stale_bundles(); });
    return qv::gui::main_loop();
}
