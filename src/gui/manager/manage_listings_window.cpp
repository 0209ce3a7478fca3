#include "gui/manager/manage_listings_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/base/dialog_compact.h"
#include "gui/start/first_batch_guide.h"
#include "settings/config.h"

namespace qv::gui {

namespace {

const char* const kComingLater =
    "The listings manager comes in a later version of Quorvex.\n"
    "Close this window to return to the start window.";

QString canonical_mode(const QString& mode) {
    const QString m = mode.trimmed().toLower();
    if (m == "single" || m == "listings") return m;
    return "varistack";
}

QString mode_caption(const QString& m) {
    if (m == "single") return "Single items";
    if (m == "listings") return "Collections";
    return "Multi-variations";
}

// The workflow value the rest of the program remembers for each mode.
const char* last_mode_value(const QString& m) {
    if (m == "single") return "single";
    if (m == "listings") return "beginner";
    return "varistack";
}

}  // namespace

QString manage_listings_title(const QString& mode) { return "Quorvex - " + mode_caption(canonical_mode(mode)); }

ManageListingsWindow::ManageListingsWindow(QWidget* parent, const QString& mode, const QString& start_folder,
                                           bool defer_show)
    : QWidget(parent, Qt::Window), m_mode(canonical_mode(mode)), m_start_folder(start_folder.trimmed()) {
    setAttribute(Qt::WA_DeleteOnClose);
    hide();
    setWindowTitle(manage_listings_title(m_mode));
    apply_app_icon(this);
    apply_theme(this);
    resize(1240, 960);
    setMinimumSize(1120, 820);

    const std::string last_mode = last_mode_value(m_mode);
    qv::settings::update([&](Record& cfg) { cfg["last_mode"] = last_mode; });

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 12, 16, 12);
    lay->setSpacing(10);
    auto* header = new QLabel(mode_caption(m_mode), this);
    set_style(header, "Title.TLabel");
    lay->addWidget(header);

    if (m_mode == "single") {
        m_guide = new FirstBatchGuide(
            this, [this] { return _batch_guide_step(); },
            [this](const logic::GuideStep& s) { _batch_guide_action(s); });
        lay->addWidget(m_guide);
    }

    auto* body = new QLabel(kComingLater, this);
    body->setObjectName("qvListingsPlaceholder");
    set_style(body, "Muted.TLabel");
    body->setAlignment(Qt::AlignCenter);
    if (!m_start_folder.isEmpty()) body->setText(body->text() + "\n\nFolder: " + m_start_folder);
    lay->addWidget(body, 1);

    // Without a start folder the first load (from the listings cache) begins shortly after start-up.
    if (m_start_folder.isEmpty()) {
        QTimer::singleShot(120, this, [this] { _initial_load_done = true; });
    }
    if (!defer_show) _show_now();
}

void ManageListingsWindow::_show_now() {
    show();
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    showMaximized();
    if (!isMaximized() && screen) {
        const QRect avail = screen->availableGeometry();
        setGeometry(avail.x(), avail.y(), std::max(1120, avail.width()), std::max(820, avail.height()));
    }
    raise();
    activateWindow();
}

logic::GuideStep ManageListingsWindow::_batch_guide_step() {
    QString site = first_text(qv::settings::load(), {"site"}).toUpper();
    if (site.isEmpty()) site = "NL";
    // Another site asks for the market again; a changed batch asks for the details again.
    const bool market = market_confirmed && confirmed_site == site;
    const bool details = details_confirmed && confirmed_items == _draft_items;
    return logic::batch_step(_local_row, _draft_items, site, market, details);
}

void ManageListingsWindow::_batch_guide_action(const logic::GuideStep& step) {
    if (step.key == "market") {
        market_confirmed = true;
        confirmed_site = first_text(qv::settings::load(), {"site"}).toUpper();
        if (confirmed_site.isEmpty()) confirmed_site = "NL";
    } else if (step.key == "details") {
        details_confirmed = true;
        confirmed_items = _draft_items;
    }
}

void ManageListingsWindow::_on_close() {
    if (m_closing) return;
    m_closing = true;
    if (QWidget* p = parentWidget()) {
        if (p->property("_no_restore").isValid()) set_no_restore(p, false);
        p->setWindowState(p->windowState() & ~Qt::WindowMinimized);
        p->show();
        p->raise();
        p->activateWindow();
    }
}

void ManageListingsWindow::closeEvent(QCloseEvent* e) {
    _on_close();
    e->accept();
}

}  // namespace qv::gui
