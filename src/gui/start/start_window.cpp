/*
 * Runs the start window, from the stored sign-in shown at construction to the payload handed back
 * when a batch begins. Status reaches the screen through _set_status_ui, fed by the server
 * refresh, by a sign-in and by saves of the settings. Buttons that need an account first call
 * _refresh_status and go on in its continuation, judging by the stored settings. The two usage
 * strips each run a cycle of timer, background request and answer. get_folder_settings wraps it
 * all in a local event loop, which the ended signal stops, so the payload has to be set before
 * finish is called.
 */
#include "gui/start/start_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "base/site_code.h"
#include "gui/classic/cat_bundle_window.h"
#include "gui/profiles/category_mapping.h"
#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"
#include "gui/base/screen_fit.h"
#include "gui/start/first_batch_guide.h"
#include "gui/titlecodes/help_guide.h"
#include "gui/manager/leaving.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/classic/start_tabs_window.h"
#include "gui/start/usage_strips.h"
#include "classic/bundle_folder.h"
#include "base/process_clock.h"
#include "start/usage_strips.h"
#include "base/async.h"
#include "gui/base/settings_account.h"
#include "settings/config.h"
#include "settings/shared_settings.h"
#include "settings/settings_notice.h"

namespace qv::gui {

namespace {

const char* const kStatusOff = "Logged off";
const char* const kNewBatch = "New batch";
const char* const kConnect = "Connect eBay";
const char* const kOtherWorkflows = "Other workflows: Collections, Variations, Classic...";
const char* const kSignInWithEbay = "Sign in with eBay...";
const char* const kRootFolderTitle = "Root folder";
const char* const kRootFolderText = "Please set a valid 'category_head_folder' in your profile.";
const char* const kBundleErrorTitle = "Error";
const char* const kBundleErrorText = "Could not prepare bundle.\n\n%1";
const char* const kProfilesButton = "Profiles / Folder Settings";
const char* const kHowToButton = "How to...";

// The first two requests start 300 ms apart. After that each strip waits 90 seconds from its last
// answer, not from its last request.
constexpr int kEpsFirstMs = 300;
constexpr int kAiFirstMs = 600;
constexpr int kStripEveryMs = 90000;
constexpr int kGlowMs = 1000;
constexpr int kDrawerTickMs = 12;
constexpr double kHeroScale = 0.4;

// A QPointer, so start_window returns null once the window is destroyed. The destructor clears it
// only when it still points to that same window, which keeps a newer window's entry intact.
QPointer<App> g_start;

// The status text gives way to the account and start buttons: a long account
// name is cut with an ellipsis and shown whole in its tooltip.
class StatusText : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override {
        QSize s = QLabel::minimumSizeHint();
        // Lets the layout shrink the label to the width of "Logged off" plus 4 px however long the
        // text is. Otherwise a long account name would claim its full width in a window of fixed
        // width.
        s.setWidth(std::min(s.width(), fontMetrics().horizontalAdvance("Logged off") + 4));
        return s;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
        // Set at each paint because whether the text is cut depends on the present width. A text
        // that fits whole gets no tooltip.
        setToolTip(shown == text() ? QString() : text());
        p.setPen(palette().color(foregroundRole()));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
};

// Only a real boolean true counts as connected. A missing key or a value of another type, such as
// the text "true", reads as signed out.
bool stored_connected(const Record& cfg) {
    const Record* v = find(cfg, "login_connected");
    return v && v->is_boolean() && v->get<bool>();
}

void show_and_focus(QWidget* w) {
    if (!w) return;
    // Clears just the minimized bit, so a maximized window comes back maximized.
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
}

}  // namespace

const QStringList& SITE_CHOICES() {
    static const QStringList sites = {"UK", "NL", "US", "DE", "FR", "IT", "ES",
                                      "IE", "PL", "AT", "BE", "CH", "AU", "CA"};
    return sites;
}

// ---- status lamp ------------------------------------------------------------

StatusDot::StatusDot(QWidget* parent) : QWidget(parent), m_color(RED_OFF) { setFixedSize(16, 16); }

void StatusDot::set_color(const QColor& c) {
    m_color = c;
    update();
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_color, 1));
    p.setBrush(m_color);
    // A circle of 8 px centred in the fixed 16 px square, with 4 px free on each side.
    p.drawEllipse(QRectF(4, 4, 8, 8));
}

// ---- construction -------------------------------------------------------------

App::App() : QWidget(nullptr) {
    m_glow_timer.setInterval(kGlowMs);
    connect(&m_glow_timer, &QTimer::timeout, this, [this] { _do_signin_glow(); });
    m_drawer_timer.setInterval(kDrawerTickMs);
    connect(&m_drawer_timer, &QTimer::timeout, this, [this] {
        // Each 12 ms tick moves the drawer by 12 px, held between 0 and the target. With a target
        // of 50, opening runs 12, 24, 36, 48, 50 and the timer stops on that last tick. Closing
        // runs back the same way and hides the drawer at 0.
        const int step = 12;
        _drawer_height += m_drawer_opening ? step : -step;
        _drawer_height = std::clamp(_drawer_height, 0, _drawer_target);
        place_drawer();
        if (m_drawer_opening && _drawer_height >= _drawer_target) m_drawer_timer.stop();
        if (!m_drawer_opening && _drawer_height <= 0) {
            _drawer->hide();
            m_drawer_timer.stop();
        }
    });

    // 1. the window and its account text
    g_start = this;
    // Closing destroys the window, so whoever wants its payload has to read it when ended is
    // emitted and not afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    _acct_var = _current_username_label();
    // Known before the guide asks for its first step, so a signed-in seller
    // never sees the "connect" tip flash by.
    _connected = stored_connected(*qv::settings::shared().cfg);

    // 2. title, surface, icon
    setWindowTitle(QString("Quorvex v%1 - eBay").arg(APP_VERSION()));
    // The icon and the mascot are pictures, and the first picture a process
    // reads costs a scan of the image plugins: they are put in right after the
    // window's first frame (load_decor), so the window appears without waiting.
    installEventFilter(this);

    // 3. size: the width is fixed, the height fits the screen
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screen_h = screen ? screen->geometry().height() : 900;
    // On a screen 768 px high the starting height is 688, the screen less 80. From 900 px upwards
    // it stays at 820.
    clamp_to_screen(this, {_fixed_width, std::min(820, screen_h - 80)}, {_fixed_width, 170});
    setMaximumSize(_fixed_width, 1800);

    // 4. the look
    apply_theme(this);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    // 5. top bar
    auto* top = new QFrame(this);
    set_style(top, "Top.TFrame");
    build_top_bar(top);
    lay->addWidget(top);

    // 6. the guide
    guide = new FirstBatchGuide(
        this, [this] { return _first_batch_home_step(); }, [this](const logic::GuideStep&) { _start_first_batch(); },
        460, [this] { _grow_to_fit_content(); });
    lay->addWidget(guide);

    // 7. other workflows
    btn_other = new QPushButton(kOtherWorkflows, this);
    set_style(btn_other, "Ghost.TButton");
    btn_other->setCursor(Qt::PointingHandCursor);
    connect(btn_other, &QPushButton::clicked, this, [this] { _on_start_clicked(); });
    auto* other_row = new QHBoxLayout();
    other_row->setContentsMargins(8, 6, 8, 8);
    other_row->addWidget(btn_other);
    lay->addLayout(other_row);

    // 8. usage strips
    _eps_after_id = new QTimer(this);
    // Fires once per call of schedule_eps. The next shot is set when the answer arrives, so a slow
    // server is not asked again while it is still working.
    _eps_after_id->setSingleShot(true);
    connect(_eps_after_id, &QTimer::timeout, this, [this] { _update_eps_battery(); });
    _ai_after_id = new QTimer(this);
    _ai_after_id->setSingleShot(true);
    connect(_ai_after_id, &QTimer::timeout, this, [this] { _update_ai_strip(); });
    _build_eps_strip();
    schedule_eps(kEpsFirstMs);
    _build_ai_strip();
    schedule_ai(kAiFirstMs);

    // 9. mascot
    auto* hero_box = new QFrame(this);
    hero_box->setObjectName("qvHeroBox");
    hero_box->setStyleSheet("QFrame#qvHeroBox { background: #0d5a6e; border: 1px solid #0a4656; }");
    auto* hl = new QVBoxLayout(hero_box);
    hl->setContentsMargins(6, 6, 6, 6);
    _hero_label = new QLabel(hero_box);
    _hero_label->setObjectName("qvHero");
    _hero_label->setAlignment(Qt::AlignCenter);
    _hero_label->setStyleSheet("background: transparent; border: 0px;");
    hl->addWidget(_hero_label);
    auto* hero_row = new QHBoxLayout();
    hero_row->setContentsMargins(8, 0, 8, 8);
    hero_row->addWidget(hero_box);
    // The stretch gives spare height to the mascot, so the rows above keep the height they ask
    // for.
    lay->addLayout(hero_row, 1);
    // Only noted at this point. load_decor draws whichever pose is noted by then, which may
    // already be one set by a usage answer.
    _hero_state = "ok";

    // 10. the Menu bar and its drawer
    build_menu_bar();
    lay->addWidget(_menu_bar);

    // 11./12. show the stored state at once; the server's answer follows. It
    // is asked for right after the first frame (or 200 ms on, for a window
    // that is not painted): the first request opens the network library,
    // which would hold the frame back.
    const Record cfg = *qv::settings::shared().cfg;
    m_writer.take(cfg);
    _connected = stored_connected(cfg);
    // Taken from the same snapshot as the status shown next, so the first save that follows is
    // compared with what is on screen.
    m_followed = logic::stored_signin(cfg);
    _set_status_ui(_connected, first_text(cfg, {"ebay_env"}), first_text(cfg, {"site"}),
                   logic::current_account_name(cfg));
    QTimer::singleShot(200, this, [this] { first_refresh(); });
    _update_start_enabled();
    // Brings a save of the settings to this window, so the status, the site and the switcher
    // follow it without asking the server.
    qv::settings::listen_saved(this, [this] { follow_saved_settings(); });

    // 13.
    QTimer::singleShot(200, this, [this] { _grow_to_fit_content(); });

    // The desktop session ending ends the program with this window.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& session) {
        // The lambdas refer to the session object that Qt lends for the duration of this signal,
        // so _on_session_end must use them before it returns and may not keep them.
        _on_session_end({[&session] { return session.allowsInteraction(); }, [&session] { session.cancel(); },
                         [&session] { session.release(); }});
    });

}

App::~App() {
    // Tells a sign-in that is still waiting to give up. The worker shares ownership of the flag,
    // so there is no need to wait for it here.
    m_cancel->store(true);
    if (g_start == this) g_start = nullptr;
}

void App::build_top_bar(QWidget* top) {
    m_top_grid = new QGridLayout(top);
    m_top_grid->setContentsMargins(6, 8, 8, 8);
    m_top_grid->setHorizontalSpacing(6);
    // Like weighted grid columns: each column keeps the width its content asks
    // for and the middle one takes what is left, so the status text fits.
    m_top_grid->setColumnStretch(1, 1);

    _create_account_switcher(top);
    _place_account_switcher(0, 0, Qt::AlignLeft | Qt::AlignVCenter, 6);

    auto* status = new QWidget(top);
    auto* sl = new QHBoxLayout(status);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(4);
    dot = new StatusDot(status);
    sl->addWidget(dot);
    _status_lbl = new StatusText(kStatusOff, status);
    _status_lbl->setObjectName("qvStatusText");
    _status_lbl->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal; eventFilter opens the status menu when the mouse button is
    // released over it.
    _status_lbl->installEventFilter(this);
    sl->addWidget(_status_lbl);

    m_site_box = new QWidget(status);
    auto* sb = new QVBoxLayout(m_site_box);
    sb->setContentsMargins(4, 0, 0, 0);
    sb->setSpacing(0);
    m_site_caption = new QLabel("eBay", m_site_box);
    m_site_caption->setStyleSheet(QString("color: %1; font-size: 7pt;").arg(MUTED));
    sb->addWidget(m_site_caption);
    sb->addWidget(_ensure_site_dropdown(m_site_box));
    label_field(m_site_caption, _site_cb);
    QSizePolicy keep = m_site_box->sizePolicy();
    // Keeps the room of the site box while it is hidden, so signing in or out does not shift the
    // rest of the top bar.
    keep.setRetainSizeWhenHidden(true);
    m_site_box->setSizePolicy(keep);
    sl->addWidget(m_site_box);
    m_top_grid->addWidget(status, 0, 1);

    btn_start = new QPushButton(kNewBatch, top);
    set_style(btn_start, "Start.TButton");
    btn_start->setCursor(Qt::PointingHandCursor);
    connect(btn_start, &QPushButton::clicked, this, [this] { _start_first_batch(); });
    m_top_grid->addWidget(btn_start, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
}

void App::build_menu_bar() {
    _menu_bar = new QFrame(this);
    _menu_bar->setObjectName("qvMenuBar");
    set_style(_menu_bar, "MenuBar.TFrame");
    _menu_bar->setFixedHeight(30);
    auto* ml = new QHBoxLayout(_menu_bar);
    ml->setContentsMargins(1, 1, 1, 1);
    ml->setSpacing(6);
    _drawer_toggle = new QPushButton("^", _menu_bar);
    set_style(_drawer_toggle, "Toggle.TButton");
    _drawer_toggle->setFixedWidth(28);
    _drawer_toggle->setCursor(Qt::PointingHandCursor);
    connect(_drawer_toggle, &QPushButton::clicked, this, [this] { _toggle_drawer(); });
    ml->addWidget(_drawer_toggle);
    auto* caption = new QLabel("Menu", _menu_bar);
    caption->setStyleSheet("color: #FFFFFF; font-weight: bold; background: transparent;");
    ml->addWidget(caption);
    ml->addStretch(1);
    _menu_bar->installEventFilter(this);

    // The drawer slides up over the content above the bar; its buttons keep
    // their full height and are uncovered from the top edge down.
    _drawer = new QFrame(this);
    _drawer->setObjectName("qvDrawer");
    set_style(_drawer, "Drawer.TFrame");
    auto* inner = new QWidget(_drawer);
    // place_drawer looks the widget up by this name, so the two have to be changed together.
    inner->setObjectName("qvDrawerInner");
    auto* il = new QHBoxLayout(inner);
    il->setContentsMargins(6, 6, 6, 6);
    il->setSpacing(6);
    auto* profiles = new QPushButton(kProfilesButton, inner);
    set_style(profiles, "Drawer.Big.TButton");
    connect(profiles, &QPushButton::clicked, this, [this] { _open_categories(); });
    auto* howto = new QPushButton(kHowToButton, inner);
    set_style(howto, "HowTo.Big.TButton");
    connect(howto, &QPushButton::clicked, this, [this] { _open_user_guide(); });
    il->addWidget(profiles, 1);
    il->addWidget(howto, 1);
    _drawer->hide();
}

// ---- status -----------------------------------------------------------------

QString App::status_var() const { return _status_lbl ? _status_lbl->text() : QString(); }

void App::set_status_var(const QString& text) {
    if (_status_lbl) _status_lbl->setText(text);
}

// Puts one status on all parts that show it: text, lamp, glow, site list and start button. It
// writes no settings. The try blocks keep a failure in one part from stopping the next.
void App::_set_status_ui(bool connected, const QString& env, const QString& site, const QString& extra) {
    (void)env;  // accepted, not shown
    // Set first, because the glow, the site box and the start button read this member and are not
    // given the value as an argument. Set later, they would show the state before.
    _connected = connected;
    m_account_shown = extra.trimmed();
    const QString code = site.trimmed().toUpper();
    try {
        const QString who = extra.trimmed();
        set_status_var(connected ? (who.isEmpty() ? QString("Logged in - eBay") : "Logged in - " + who)
                                 : QString(kStatusOff));
    } catch (...) {
    }
    try {
        if (dot) dot->set_color(QColor(connected ? GREEN_ON : RED_OFF));
    } catch (...) {
    }
    try {
        _update_signin_glow();
    } catch (...) {
    }
    try {
        _refresh_site_dropdown(code);
    } catch (...) {
    }
    _update_start_enabled();
}

// Compares three states: what the window shows, what the settings held when last followed, and
// what they hold now. follow_stored_signin gets all three and returns what to show next, and the
// window is redrawn only where that differs.
void App::follow_saved_settings() {
    // A running sign-in shows its own progress and rebuilds all of this when it ends.
    if (m_signin_running) return;
    // Holding the pointer keeps this snapshot alive while cfg refers to it, even if a newer one
    // takes its place meanwhile.
    const std::shared_ptr<const Record> shared = qv::settings::shared().cfg;
    const Record& cfg = *shared;
    m_writer.take(cfg);
    const logic::StoredSignin stored = logic::stored_signin(cfg);
    const logic::StoredSignin shown{_connected, _site_cb ? _site_cb->currentText() : stored.site, m_account_shown};
    const logic::StoredSignin next = logic::follow_stored_signin(shown, m_followed, stored);
    // Moved forward only after next has been worked out from the old value, and also when nothing
    // needs redrawing.
    m_followed = stored;
    // The list shows a site as site_or_nl returns it, so the comparison uses the same form. A
    // stored value which that function alters would otherwise look changed at every save.
    const bool site_shown = !_site_cb || _site_cb->currentText() == site_or_nl(next.site);
    if (next.connected != _connected || !site_shown || next.account != m_account_shown) {
        _set_status_ui(next.connected, first_text(cfg, {"ebay_env"}), next.site, next.account);
    }
    if (logic::_current_username_label(cfg) != m_acct_label_shown) {
        _refresh_account_switcher();
        _acct_var = logic::_current_username_label(cfg);
    }
}

void App::_update_start_enabled() {
    if (!btn_start) return;
    // Signed out, the button is not disabled but becomes "Connect eBay"; _start_first_batch then
    // leads to the sign-in instead of the listings window.
    btn_start->setText(_connected ? kNewBatch : kConnect);
    btn_start->setEnabled(true);
}

QComboBox* App::_ensure_site_dropdown(QWidget* parent) {
    // The list is created once and the parent counts only on that first call. Later calls from
    // _refresh_site_dropdown get the same one back.
    if (_site_cb) return _site_cb;
    _site_cb = new QComboBox(parent);
    _site_cb->setObjectName("qvSiteBox");
    _site_cb->addItems(SITE_CHOICES());
    _site_cb->setEditable(false);
    _site_cb->setFixedWidth(64);
    QString first = first_text(*qv::settings::shared().cfg, {"site"}).toUpper();
    if (first.isEmpty()) first = "NL";
    // A site outside SITE_CHOICES is added, because setCurrentText on a list that is not editable
    // ignores a text it does not contain.
    if (_site_cb->findText(first) < 0) _site_cb->addItem(first);
    _site_cb->setCurrentText(first);
    // textActivated comes from a choice by the user and not from setCurrentText, so redrawing the
    // list does not write the settings.
    connect(_site_cb, &QComboBox::textActivated, this, [this](const QString& value) {
        const QString code = value.trimmed().toUpper();
        if (code.isEmpty()) return;
        const std::shared_ptr<const Record> shared = qv::settings::shared().cfg;
        const Record& cfg = *shared;
        if (first_text(cfg, {"site"}) != code) {
            // Changes the one key. cfg remains the snapshot from before the write, which is why
            // the new code itself, and not the site in cfg, goes to _set_status_ui below.
            const auto written = m_writer.update([&](Record& c) { c["site"] = code.toStdString(); });
            if (!qv::settings::written_ok(written)) {
                // The site shown goes back to the one the settings live now hold,
                // then the seller hears why the choice was not saved.
                _refresh_site_dropdown(first_text(*qv::settings::shared().cfg, {"site"}).toUpper());
                follow_saved_settings();
                saved_or_told(this, m_writer, written);
                return;
            }
        }
        QString env = first_text(cfg, {"ebay_env"});
        if (env.isEmpty()) env = "PROD";
        _set_status_ui(_connected, env, code, logic::current_account_name(cfg));
    });
    return _site_cb;
}

void App::_refresh_site_dropdown(const QString& site_code) {
    QComboBox* cb = _ensure_site_dropdown(m_site_box);
    const QString value = site_or_nl(site_code);
    if (cb->findText(value) < 0) cb->addItem(value);
    cb->setCurrentText(value);
    // Only a signed-in seller sees the site box. The list behind it is kept up to date in either
    // case.
    if (m_site_box) m_site_box->setVisible(_connected);
}

// ---- the sign-in glow -----------------------------------------------------------

void App::_update_signin_glow() {
    if (_connected) _stop_signin_glow();
    else _start_signin_glow();
}

void App::_start_signin_glow() {
    // A repeated status update while the glow runs changes nothing, so it does not restart the
    // rhythm.
    if (_signin_glow_running) return;
    _signin_glow_running = true;
    _signin_glow_phase = false;
    _do_signin_glow();
    m_glow_timer.start();
}

void App::_stop_signin_glow() {
    m_glow_timer.stop();
    _signin_glow_running = false;
    m_status_color = QColor(TEXT);
    if (_status_lbl) _status_lbl->setStyleSheet(QString("color: %1;").arg(TEXT));
}

void App::_do_signin_glow() {
    if (!_signin_glow_running) return;
    // Starts with phase false, so the text goes MUTED, ACCENT, MUTED and so on, with one change
    // per second.
    m_status_color = QColor(_signin_glow_phase ? ACCENT : MUTED);
    _signin_glow_phase = !_signin_glow_phase;
    if (_status_lbl) _status_lbl->setStyleSheet(QString("color: %1;").arg(m_status_color.name()));
}

void App::_show_status_menu() {
    QMenu menu(this);
    menu.setTearOffEnabled(false);
    menu.addAction(kSignInWithEbay, this, [this] { _act_switch_ebay(); });
    const QSize hint = menu.sizeHint();
    // Centred in the window, 50 px below its top: a menu 200 px wide in a window of 500 starts at
    // x = 150. exec returns only once the menu is closed, so a menu on the stack is enough.
    menu.exec(mapToGlobal(QPoint((width() - hint.width()) / 2, 50)));
}

// Serves three objects: the window for its first paint, the status text for clicks and the menu
// bar for moves. Only the click is consumed; other events go on to the base class.
bool App::eventFilter(QObject* obj, QEvent* ev) {
    if (obj == this && ev->type() == QEvent::Paint && !m_first_paint) {
        m_first_paint = true;
        // With this variable set, the program prints the time to the first paint and closes the
        // window. The close is queued, so the paint in progress can finish.
        if (qEnvironmentVariableIsSet("QV_BENCH_STARTUP")) {
            std::printf("start_window_shown_ms: %lld\n", qv::utils::ms_since_process_start());
            std::fflush(stdout);
            QTimer::singleShot(0, this, [this] { close(); });
        }
        // The filter runs before the paint event reaches the window. Called directly, these two
        // would still delay the first frame.
        QTimer::singleShot(0, this, [this] {
            load_decor();
            first_refresh();
        });
    }
    if (obj == _status_lbl && ev->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(ev);
        if (me->button() == Qt::LeftButton) {
            // Queued so that the release is fully handled before the menu starts its own event
            // loop.
            QTimer::singleShot(0, this, [this] { _show_status_menu(); });
            return true;
        }
    }
    if (obj == _menu_bar && (ev->type() == QEvent::Move || ev->type() == QEvent::Resize)) {
        // The drawer belongs to no layout, so it has to be moved by hand whenever the bar moves.
        if (_drawer && _drawer->isVisible()) place_drawer();
    }
    return QWidget::eventFilter(obj, ev);
}

// ---- guide steps and growing ------------------------------------------------------

logic::GuideStep App::_first_batch_home_step() const { return logic::first_batch_home_step(_connected); }

void App::_grow_to_fit_content() {
    if (height() <= 1) return;
    // Makes the layout take in a tip that was just shown or hidden; without it sizeHint could
    // still return the former height.
    if (layout()) layout()->activate();
    const int asked = sizeHint().height();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int screen_h = screen ? screen->geometry().height() : 900;
    // The window only grows, up to the screen height less 80. With 900 asked and a height of 820,
    // a 1080 px screen gives 900. A 900 px screen caps it at 820, so nothing happens. Differences
    // of up to 2 px are ignored as well.
    const int target = std::min(std::max(asked, height()), std::max(300, screen_h - 80));
    if (target > height() + 2) resize(_fixed_width, target);
}

// ---- the mascot ------------------------------------------------------------------

QPixmap App::pose_picture(const QString& pose) {
    // Failures are cached too: a pose whose file cannot be read is stored with its substitute and
    // not read again.
    if (_hero_imgs.contains(pose)) return _hero_imgs.value(pose);
    QPixmap pm;
    QImageReader reader(resource_path(QString("assets/logo_%1.png").arg(pose)));
    const QImage img = reader.read();
    if (!img.isNull()) {
        // 40 percent of the original, so 500 by 300 becomes 200 by 120. The floor of 1 keeps a
        // tiny picture from being scaled to nothing.
        const QSize sz(std::max(1, static_cast<int>(std::lround(img.width() * kHeroScale))),
                       std::max(1, static_cast<int>(std::lround(img.height() * kHeroScale))));
        pm = QPixmap::fromImage(img.scaled(sz, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // A pose without a picture borrows the one of "ok". Leaving "ok" itself out of this ends the
    // recursion when that file cannot be read either.
    if (pm.isNull() && pose != "ok") pm = pose_picture("ok");
    _hero_imgs.insert(pose, pm);
    return pm;
}

void App::_apply_robot_pose(double fraction) {
    const QString pose = logic::robot_pose(fraction);
    if (pose == _hero_state) return;
    // Noted even before the pictures are loaded, so load_decor starts with the latest pose.
    _hero_state = pose;
    if (m_decor_loaded && _hero_label) _hero_label->setPixmap(pose_picture(pose));
}

void App::first_refresh() {
    // Both the first paint and the 200 ms timer from the constructor come here. Whichever is
    // earlier sends the request, and the other does nothing.
    if (m_first_refresh_sent) return;
    m_first_refresh_sent = true;
    _refresh_status();
}

void App::load_decor() {
    // Called after the first paint and 200 ms after every show event, so all calls but the first
    // must return at once.
    if (m_decor_loaded) return;
    m_decor_loaded = true;
    apply_app_icon(this);
    if (_hero_label) _hero_label->setPixmap(pose_picture(_hero_state));
    if (_ai_strip) _ai_strip->show_symbols();
}

// ---- "New batch" and "Other workflows..." --------------------------------------

void App::_start_first_batch() {
    // The status is refreshed before the choice is made, so a sign-in that has ended in the
    // meantime can be noticed. The continuation then decides by the stored settings.
    _refresh_status([this] {
        if (!stored_connected(*qv::settings::shared().cfg)) {
            _act_switch_ebay();
            return;
        }
        // An open listings window is brought to the front, so a second click does not create
        // another.
        if (_first_batch_window) {
            show_and_focus(_first_batch_window);
            return;
        }
        try {
            _first_batch_window = new ManageListingsWindow(this, "single");
        } catch (const std::exception& e) {
            QMessageBox::critical(this, "Manage listings", QString::fromUtf8(e.what()));
        }
    });
}

void App::_on_start_clicked() {
    // The status refresh runs in the background: a second click meanwhile must
    // not open a second workflow choice window.
    if (m_other_pending) return;
    m_other_pending = true;
    // The window steps aside at once, as for every window opened from it; it
    // only comes back at once when the seller turns out to be signed out.
    hide();
    _refresh_status([this] {
        // Released before any branch, so every way out of the continuation lets the next click
        // through.
        m_other_pending = false;
        if (!stored_connected(*qv::settings::shared().cfg)) {
            if (!no_restore(this)) show_and_focus(this);
            _act_switch_ebay();
            return;
        }
        const Record cfg = *qv::settings::shared().cfg;
        const logic::KnownCategoryRels known = logic::_collect_known_category_rels(cfg);
        // Kept for after_categories, which is called later from the choice window and builds the
        // bundle under the same root folder.
        m_classic_head = known.head;
        QPointer<App> self(this);
        try {
            _open_child_and_iconify(this, [&] {
                open_workflow_choice(this, known.head, known.mapped, known.folders,
                                     [self](const QStringList& targets) {
                                         if (self) self->after_categories(targets);
                                     });
            });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[start] workflow choice failed: %s\n", e.what());
        }
    });
}

void App::after_categories(const QStringList& targets) {
    const QString head = m_classic_head;
    // Tested when the choice comes back, since the folder may have been moved or deleted while the
    // seller was choosing. The start window is shown again because it was hidden for that choice.
    if (head.isEmpty() || !QFileInfo(head).isDir()) {
        QMessageBox::warning(this, kRootFolderTitle, kRootFolderText);
        show_and_focus(this);
        return;
    }
    QString bundle;
    try {
        // Built before the window hides. If it throws, the seller is back at the start window with
        // the reason and no settings window is opened.
        bundle = logic::_build_bundle_root(head, targets);
    } catch (const std::exception& e) {
        show_and_focus(this);
        QMessageBox::critical(this, kBundleErrorTitle, QString(kBundleErrorText).arg(QString::fromUtf8(e.what())));
        return;
    }
    hide();
    QPointer<App> self(this);
    try {
        _open_child_and_iconify(this, [&] {
            open_start_tabs_window(
                this, bundle,
                [self](const logic::StartPayload& payload) {
                    if (!self) return;
                    // The order counts: finish emits ended, and the handler in get_folder_settings
                    // copies _payload during that signal.
                    self->_payload = payload;
                    self->_cleanup_timers();
                    self->finish();
                },
                [self] {
                    if (!self) return;
                    // Coming back to this window must leave no payload behind, or closing it later
                    // would hand out a batch.
                    self->_payload.reset();
                    show_and_focus(self);
                },
                // The batch ends this window and every listings manager with it.
                [self] { return !self || ask_before_leaving(self); });
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[start] batch settings failed: %s\n", e.what());
    }
}

// ---- menu drawer -----------------------------------------------------------------

void App::place_drawer() {
    if (!_drawer || !_menu_bar) return;
    const QRect bar = _menu_bar->geometry();
    // The bottom edge stays on the top of the bar while the top edge moves. With the bar at y =
    // 700 and a height of 36, the drawer covers 664 to 700.
    _drawer->setGeometry(bar.x(), bar.y() - _drawer_height, bar.width(), _drawer_height);
    if (QWidget* inner = _drawer->findChild<QWidget*>("qvDrawerInner")) {
        inner->setGeometry(0, 0, bar.width(), _drawer_target);
    }
}

void App::_toggle_drawer() {
    _drawer_open = !_drawer_open;
    if (_drawer_open) {
        // Placed before it is shown, so it does not flash up with its former geometry, and raised
        // because it overlaps the widgets above the bar.
        place_drawer();
        _drawer->show();
        _drawer->raise();
    }
    _animate_drawer(_drawer_open, 12);
}

void App::_animate_drawer(bool opening, int) {
    // A click during the movement only turns the direction round; the running timer goes on from
    // the present height.
    m_drawer_opening = opening;
    if (!m_drawer_timer.isActive()) m_drawer_timer.start();
}

bool App::drawer_animating() const { return m_drawer_timer.isActive(); }

void App::_open_categories() {
    // Tries a second time if opening throws. Success leaves the loop at once, and after two
    // failures there are only the messages on stderr.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            _open_child_and_iconify(this, [this] { open_category_mapping_window(this); });
            return;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[start] profiles window failed: %s\n", e.what());
        }
    }
}

void App::_open_user_guide() {
    try {
        _open_child_and_iconify(this, [this] { open_user_guide_html(this); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[start] user guide failed: %s\n", e.what());
    }
}

// ---- usage strips ---------------------------------------------------------------

void App::schedule_eps(int ms) {
    // Starting again replaces a pending shot, so at most one is waiting for this strip.
    _eps_after_id->stop();
    _eps_after_id->start(ms);
}

void App::schedule_ai(int ms) {
    _ai_after_id->stop();
    _ai_after_id->start(ms);
}

void App::_build_eps_strip() {
    if (_eps_strip) return;
    _eps_strip = new EpsStrip(this);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(8, 0, 8, 6);
    row->addWidget(_eps_strip);
    // The cast relies on the QVBoxLayout the constructor installed before this call. The order of
    // the two build calls there is also the order of the strips on screen.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    // Nothing is known before the first answer: a dash, not "0 / 0 left".
    _apply_eps_usage(std::nullopt);
}

void App::_build_ai_strip() {
    if (_ai_strip) return;
    _ai_strip = new AiStrip(this);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(8, 0, 8, 4);
    row->addWidget(_ai_strip);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void App::_update_eps_battery() {
    if (m_eps_busy) {
        // One request at a time. A call that comes meanwhile is noted here, and the answer then
        // schedules the next request after 0 ms and not after 90000.
        m_eps_again = true;
        return;
    }
    m_eps_busy = true;
    // The request runs off the UI thread; only its answer touches the strip.
    run_async(
        this,
        []() -> std::optional<Record> {
            try {
                return logic::_fetch_eps_limits(logic::usage_server());
            } catch (...) {
                // A failure becomes an empty result, so the handler below still runs, clears the
                // busy flag and schedules the next attempt.
                return std::nullopt;
            }
        },
        [this](std::optional<Record> usage) {
            m_eps_busy = false;
            try {
                _apply_eps_usage(usage);
            } catch (...) {
            }
            // A refresh asked for meanwhile (after a sign-in) may see another account.
            schedule_eps(m_eps_again ? 0 : kStripEveryMs);
            m_eps_again = false;
        });
}

void App::_apply_eps_usage(const std::optional<Record>& usage) {
    if (!_eps_strip) return;
    const logic::EpsStripView v = logic::eps_strip_view(usage, logic::usage_now());
    // The bar takes a share from 0 to 1, so a fraction of 1.2 is drawn as full and a negative one
    // as empty.
    _eps_strip->_eps_canvas->set_fraction(std::clamp(v.fraction, 0.0, 1.0));
    _eps_strip->_eps_text->setText(v.counts);
    // Changed only when the view supplies a value; otherwise the former reset text stays, and so
    // does the pose.
    if (v.reset) _eps_strip->_eps_reset_label->setText(*v.reset);
    if (v.pose) _apply_robot_pose(*v.pose);
}

void App::_update_ai_strip() {
    if (m_ai_busy) {
        m_ai_again = true;
        return;
    }
    m_ai_busy = true;
    run_async(
        this,
        []() -> std::optional<Record> {
            try {
                return logic::_fetch_ai_limits(logic::usage_server());
            } catch (...) {
                return std::nullopt;
            }
        },
        [this](std::optional<Record> usage) {
            m_ai_busy = false;
            try {
                _apply_ai_usage(usage);
            } catch (...) {
            }
            schedule_ai(m_ai_again ? 0 : kStripEveryMs);
            m_ai_again = false;
        });
}

void App::_apply_ai_usage(const std::optional<Record>& usage) {
    // Without an answer the last texts stay as they are, whereas _apply_eps_usage passes an empty
    // result on and redraws its strip.
    if (!usage || !_ai_strip) return;
    const logic::AiStripTexts t = logic::ai_strip_texts(*usage, logic::usage_now());
    _ai_strip->_ai_img_lbl->setText(t.images);
    _ai_strip->_ai_voice_lbl->setText(t.voice);
    _ai_strip->_ai_total_lbl->setText(t.total);
    if (t.reset) _ai_strip->_ai_reset_lbl->setText(*t.reset);
}

// ---- closing ------------------------------------------------------------------------

void App::_cleanup_timers() {
    if (_eps_after_id) _eps_after_id->stop();
    if (_ai_after_id) _ai_after_id->stop();
}

void App::finish() {
    // Starting a batch and closing the window both lead here, and ended must go out only once.
    if (m_ended) return;
    m_ended = true;
    emit ended();
}

void App::_on_app_close() {
    _cleanup_timers();
    // Set at the close already and not just in the destructor, so a sign-in still waiting is told
    // as early as possible.
    m_cancel->store(true);
    finish();
}

void App::closeEvent(QCloseEvent* e) {
    // Every listings manager is one of this window's: it ends with it.
    if (!m_ended && !ask_before_leaving(this)) {
        // Ignoring the event keeps the window open and nothing has been stopped yet. Once m_ended
        // is set the question is skipped, so a batch that has begun is not asked about again.
        e->ignore();
        return;
    }
    _on_app_close();
    e->accept();
}

void App::_on_session_end(const SessionEnding& session) {
    // Nothing would be lost: the session ends the program as it likes, and
    // the seller is not held up.
    if (!holds_unsaved_bucket(this)) return;
    // Without leave to ask, the windows ask as the session closes them.
    if (!session.allows_interaction()) return;
    // The program ends here as when the seller closes this window, which
    // asks about every bucket; "Cancel" keeps the session going.
    if (!close()) session.cancel();
    // Reached whether or not the session was cancelled: the leave to interact obtained above has
    // to be given back once the questions are over.
    session.release();
}

void App::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // A window that is never painted (kept off screen) still gets its pictures.
    QTimer::singleShot(200, this, [this] { load_decor(); });
}

// ---- the main loop's entry ---------------------------------------------------------

std::optional<logic::StartPayload> get_folder_settings() {
    // Hidden behind a child window, the start window must not end the program
    // when that child closes; only its own close does.
    const bool quit_on_last = QGuiApplication::quitOnLastWindowClosed();
    // The former value is kept and put back at the end, so the setting applies only while this
    // window is in use.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    std::optional<logic::StartPayload> out;
    {
        QEventLoop loop;
        QPointer<App> w = new App();
        // Runs inside finish, while the window still exists, which is the moment its payload can
        // be copied out.
        QObject::connect(w, &App::ended, &loop, [&] {
            if (w) out = w->_payload;
            loop.quit();
        });
        // Ends the loop as well if the window is destroyed without having emitted ended; the
        // result then stays empty.
        QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
        w->show();
        loop.exec();
        // After a batch start the window is only hidden and has to be deleted here. If it has
        // already been destroyed the QPointer is null, and deleting null does nothing.
        delete w.data();
    }
    QGuiApplication::setQuitOnLastWindowClosed(quit_on_last);
    return out;
}

QWidget* start_window() { return g_start.data(); }

void schedule_signed_out_status() {
    // g_start is read inside the posted lambda, on the UI thread, so the caller may be on another
    // one.
    qv::post_to_ui([] {
        if (App* a = g_start.data()) {
            // With the window as the timer's context, Qt drops the call if the window is destroyed
            // first.
            QTimer::singleShot(0, a, [a] { a->_set_status_ui(false); });
        }
    });
}

}  // namespace qv::gui
