#include <QApplication>
#include <QDir>
#include <QLabel>

#include "app/version.h"
#include "utils/dotenv.h"

int main(int argc, char** argv) {
    // Values of .env in the working directory override the process environment.
    qv::utils::load_dotenv(QDir::currentPath() + "/.env");
    QApplication app(argc, argv);
    QLabel w(QString("Quorvex v%1 - eBay").arg(qv::version_text()));
    w.setWindowTitle(QString("Quorvex v%1 - eBay").arg(qv::version_text()));
    w.resize(480, 200);
    w.show();
    return app.exec();
}
