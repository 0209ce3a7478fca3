// The start window's sign-in and account switcher: the status refresh, the
// forced sign-in on its own thread, the menu of saved accounts and Remove
// account. The decisions live in logic/accounts.

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QWidgetAction>
#include <thread>

#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"
#include "gui/start/start_window.h"
#include "base/async.h"
#include "settings/config.h"
#include "settings/shared_settings.h"

namespace qv::gui {

namespace {

const char* const kWaiting = "Waiting for eBay login...";
const char* const kLoginTitle = "Login";
const char* const kLoginNotCompleted = "Login was not completed.";
const char* const kLoginFailedTitle = "eBay login";
const char* const kLoginFailed = "Login failed:\n%1";
const char* const kSwitchFailedTitle = "Switch account";
const char* const kSwitchFailed =
    "The settings of the account that was signed in could not be saved, so Quorvex did not switch to the new "
    "account's settings. Your settings are unchanged.";
const char* const kSigninNotSaved =
    "You are signed in%1, but the sign-in could not be written to the settings file, so Quorvex will not "
    "remember it when it starts again.";
const char* const kRemoveTitle = "Remove account";
const char* const kRemoveQuestion =
    "Do you really want to remove the saved account '%1'?\n\nThis will also delete its local configuration file on "
    "this computer.";
const char* const kRemovedTitle = "Account removed";
const char* const kNoticeGap = "\n\n";
const char* const kRemoved = "The account '%1' and its local config have been removed.";

}  // namespace

// ---- the status refresh -----------------------------------------------------------

void App::_refresh_status(std::function<void()> then) {
    // The second lambda receives the result back in the window and calls `then` on both of its
    // ways out, overtaken or not. Callers such as _on_start_clicked depend on that to finish what
    // they began before asking.
    run_async(
        this,
        []() -> logic::StatusResult {
            // A failed request still yields a result. The catch rebuilds one from the stored
            // settings, so a server that cannot be reached leaves the last saved sign-in on show.
            // login_connected counts only as a real boolean there; a missing value or one of
            // another type reads as not connected.
            try {
                return logic::refresh_status();
            } catch (...) {
                const Record cfg = *qv::settings::shared().cfg;
                logic::StatusResult r;
                const Record* v = qv::find(cfg, "login_connected");
                r.connected = v && v->is_boolean() && v->get<bool>();
                r.env = first_text(cfg, {"ebay_env"}).toUpper();
                r.site = first_text(cfg, {"site"}).toUpper();
                r.extra = logic::current_account_name(cfg);
                return r;
            }
        },
        [this, then = std::move(then)](logic::StatusResult r) {
            // A sign-in began while the server was asked: its own answer tells
            // the state, this older one shows nothing.
            if (r.overtaken) {
                // The continuation must run even for a dropped answer: _on_start_clicked has
                // hidden the window and ignores further clicks until it does.
                if (then) then();
                return;
            }
            // Moves the baseline for follow_saved_settings to what the settings hold now, so the
            // next save is compared with this state and not with an older one.
            m_followed = logic::stored_signin(*qv::settings::shared().cfg);
            _set_status_ui(r.connected, r.env.isEmpty() ? QString("PROD") : r.env, r.site, r.extra);
            if (!r.notices.isEmpty()) QMessageBox::warning(this, kSwitchFailedTitle, r.notices.join(kNoticeGap));
            // The switcher follows the stored account, which the refresh may have
            // taken over from the server; a running sign-in rebuilds it itself.
            if (!m_signin_running && _current_username_label() != m_acct_label_shown) {
                // m_acct_label_shown is the name the present button was built for. While it still
                // matches, the button and a menu that may be open are left alone.
                _refresh_account_switcher();
                _acct_var = _current_username_label();
            }
            // Runs last, after the status and the switcher are up to date and any warning above
            // has been dismissed.
            if (then) then();
        });
}

// ---- the forced sign-in ---------------------------------------------------------------

void App::_act_switch_ebay() {
    // Two guards in a fixed order: the window's own flag first, then the claim in logic. The claim
    // is taken only when the flag is clear, and once taken it has to be given back with
    // end_signin, which the worker does after a result and after a caught exception.
    if (m_signin_running || !logic::try_begin_signin()) return;
    m_signin_running = true;
    const Record cfg = *qv::settings::shared().cfg;
    // The account name as it stood at the click, taken from a copy of the settings before the
    // worker starts. ebay_user inside the server object is the fallback when _active_username is
    // empty.
    QString old = first_text(cfg, {"_active_username"});
    if (old.isEmpty()) old = first_text(object_at(cfg, "server"), {"ebay_user"});
    // Stays disabled while the sign-in runs. After a result _refresh_ui builds and enables a new
    // button; after an exception the last posted lambda enables this one.
    if (_acct_btn) _acct_btn->setEnabled(false);
    set_status_var(kWaiting);

    // The worker can outlive the window. The QPointer turns null when the window is destroyed, and
    // it is tested inside the lambdas posted to the UI thread. The cancel flag is copied as a
    // shared owner, so it still exists after the destructor has set it.
    QPointer<App> self(this);
    auto cancel = m_cancel;
    // The sign-in waits on the browser for minutes; it must not keep the program
    // alive, and it talks to the window only through the UI thread's queue.
    qv::start_on(qv::long_work_pool(), [self, cancel, old] {
        try {
            const logic::SigninResult res = logic::do_login_and_refresh(
                true, old,
                [self](const QString& env) {
                    qv::post_to_ui([self, env] {
                        if (self) self->_set_status_ui(false, env);
                    });
                },
                cancel.get());
            // Given back on the worker before anything is posted, so the claim is freed even when
            // the window is gone and the lambda below returns at its first test.
            logic::end_signin();
            qv::post_to_ui([self, res] {
                if (!self) return;
                // Cleared before _refresh_ui, whose message boxes run an event loop of their own.
                // With the flag still set, follow_saved_settings would ignore every save that
                // arrives while a box is open.
                self->m_signin_running = false;
                self->_refresh_ui(res);
            });
        } catch (const std::exception& e) {
            const QString err = QString::fromUtf8(e.what());
            logic::end_signin();
            // Each step is posted separately and tests self again, because the window can be
            // destroyed between them, for instance while the error box is open. The flag goes
            // first so that the later refresh is free to rebuild the switcher.
            qv::post_to_ui([self] {
                if (self) self->m_signin_running = false;
            });
            qv::post_to_ui([self, err] {
                if (self) QMessageBox::critical(self, kLoginFailedTitle, QString(kLoginFailed).arg(err));
            });
            qv::post_to_ui([self] {
                if (self) self->_refresh_status();
            });
            qv::post_to_ui([self] {
                if (self && self->_acct_btn) self->_acct_btn->setEnabled(true);
            });
        }
    });
}

// Finishes a sign-in that returned a result, connected or not. Each display step has its own try
// block, so one that throws keeps neither the next steps nor the messages at the end from running.
void App::_refresh_ui(const logic::SigninResult& res) {
    // The line shows the sign-in's answer; what the settings held until now is followed.
    m_followed = logic::stored_signin(*qv::settings::shared().cfg);
    try {
        _set_status_ui(res.connected, res.env, res.site, res.username);
    } catch (...) {
    }
    try {
        _update_start_enabled();
    } catch (...) {
    }
    try {
        _refresh_account_switcher();
    } catch (...) {
    }
    try {
        _acct_var = _current_username_label();
    } catch (...) {
    }
    try {
        _rebuild_account_menu();
    } catch (...) {
    }
    // The strips show the account that is signed in now, not the one before.
    if (res.connected) {
        // A delay of 0 replaces whatever is left of the 90-second wait. If a request is already
        // out, the update method notes the call and asks again once the answer is in.
        schedule_eps(0);
        schedule_ai(0);
    }
    // At most one box of this chain appears, the most specific first. With park_failed set and
    // connected false, for example, only the first is shown. The notices after the chain are
    // independent and can follow any of them.
    if (res.park_failed) {
        QMessageBox::warning(this, kSwitchFailedTitle,
                             settings::not_saved_text(kSwitchFailed, res.park_failed_why, res.park_failed_kind));
    } else if (res.signin_not_saved.refused()) {
        // %1 takes the name with its lead-in or nothing at all: username shop1 gives "You are
        // signed in as 'shop1', but ...", an empty one gives "You are signed in, but ...".
        QMessageBox::warning(this, kSwitchFailedTitle,
                             settings::not_saved_text(QString::fromUtf8(kSigninNotSaved)
                                                          .arg(res.username.isEmpty() ? QString()
                                                                                      : " as '" + res.username + "'"),
                                                      res.signin_not_saved.why, res.signin_not_saved.kind));
    } else if (!res.connected) {
        QMessageBox::warning(this, kLoginTitle, kLoginNotCompleted);
    }
    // Settings files that could not be read were set aside on the way: the
    // account never says it switched without saying what it left behind.
    if (!res.notices.isEmpty()) QMessageBox::warning(this, kSwitchFailedTitle, res.notices.join(kNoticeGap));
}

// ---- the account switcher ---------------------------------------------------------

QString App::_current_username_label() const { return logic::_current_username_label(*qv::settings::shared().cfg); }

// Builds a new button for the stored account: a plain one that starts a sign-in when there is no
// account, otherwise one with the account menu. The caller has to place it in the grid and show
// it.
QWidget* App::_create_account_switcher(QWidget* parent) {
    _stop_signin_glow();
    if (_acct_btn) {
        // hide takes the old button off the screen at once, while deleteLater keeps the object
        // until control is back in the event loop, in case a handler of the button or its menu is
        // still on the stack.
        _acct_btn->hide();
        _acct_btn->deleteLater();
    }
    // The menu is a child of the old button and is deleted with it, so both pointers are cleared
    // together.
    _acct_btn = nullptr;
    _acct_menu = nullptr;
    _acct_parent = parent;

    const QString label = _current_username_label();
    m_acct_label_shown = label;
    if (label == logic::SIGN_IN_LABEL) {
        auto* b = new QPushButton(label, parent);
        b->setObjectName("qvAccountButton");
        set_style(b, "SignIn.TButton");
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [this] { _act_switch_ebay(); });
        _acct_btn = b;
        // Only while this button is still the switcher: a rebuild into the
        // account menu within the 200 ms must not set the status blinking.
        QPointer<QPushButton> shown(b);
        QTimer::singleShot(200, this, [this, shown] {
            if (shown && _acct_btn == shown) _start_signin_glow();
        });
    } else {
        _acct_var = label;
        auto* b = new QToolButton(parent);
        b->setObjectName("qvAccountButton");
        set_style(b, "Ghost.TMenubutton");
        b->setText(as_caption(_acct_var));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setCursor(Qt::PointingHandCursor);
        _acct_menu = new QMenu(b);
        _acct_menu->setTearOffEnabled(false);
        b->setMenu(_acct_menu);
        _acct_btn = b;
        _rebuild_account_menu();
    }
    return _acct_btn;
}

void App::_place_account_switcher(int row, int column, Qt::Alignment align, int pad_left) {
    // Stored before the test below, so the place is known to later rebuilds even if there is
    // nothing to put there yet.
    _acct_grid = GridPlace{row, column, align, pad_left};
    if (!_acct_btn || !m_top_grid) return;
    QMargins m = m_top_grid->contentsMargins();
    // The padding becomes the left margin of the grid itself, so it shifts the whole top row.
    m.setLeft(pad_left);
    m_top_grid->setContentsMargins(m);
    m_top_grid->addWidget(_acct_btn, row, column, align);
}

void App::_refresh_account_switcher() {
    // The switcher names the account live now: the window shows its settings from here on.
    m_writer.take(*qv::settings::shared().cfg);
    if (!_acct_parent) return;
    _create_account_switcher(_acct_parent);
    // A new button is in no layout, so it has to be added to the remembered cell again.
    if (_acct_grid) _place_account_switcher(_acct_grid->row, _acct_grid->column, _acct_grid->align,
                                            _acct_grid->pad_left);
    if (_acct_btn) {
        _acct_btn->setEnabled(true);
        // A child created after its parent is already on screen stays hidden until it is shown
        // explicitly.
        _acct_btn->show();
    }
}

// Refills the menu from the accounts index. While the switcher is the sign-in button there is no
// menu and nothing to do.
void App::_rebuild_account_menu() {
    if (!_acct_menu) return;
    _acct_menu->clear();
    const QString label = _current_username_label();
    QAction* head = _acct_menu->addAction("Signed in as " + label);
    head->setEnabled(false);

    int listed = 0;
    for (const auto& entry : logic::_load_accounts_index()) {
        if (!entry.is_object()) continue;
        const QString name = first_text(entry, {"username"});
        // Leaves out nameless entries and the account signed in now, compared without regard to
        // case: with Shop1 signed in, a saved shop1 is not listed.
        if (name.isEmpty() || name.compare(label, Qt::CaseInsensitive) == 0) continue;
        QMenu* sub = _acct_menu->addMenu(as_caption(name));
        sub->setTearOffEnabled(false);
        // Starts the same sign-in as "Add account..."; the name of this entry is not passed on.
        sub->addAction("Switch to this account", this, [this] { _act_switch_ebay(); });

        // Removing is the one destructive entry, so it is set apart in red.
        auto* remove = new QWidgetAction(sub);
        remove->setText("Remove this account...");
        auto* rb = new QPushButton("Remove this account...");
        rb->setFlat(true);
        rb->setCursor(Qt::PointingHandCursor);
        rb->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: 0px; text-align: left; "
                                  "padding: 5px 22px; } QPushButton:hover { background: %2; }")
                              .arg(RED_OFF, SURFACE_HI));
        // The action takes ownership of its default widget, which is why the button is created
        // without a parent.
        remove->setDefaultWidget(rb);
        // A click on an embedded button does not close the menu as a normal entry would, so it is
        // hidden here. The question waits for the next turn of the event loop, because removing an
        // account rebuilds the switcher and with it the menu this handler was called from.
        auto run = [this, name] {
            if (_acct_menu) _acct_menu->hide();
            QTimer::singleShot(0, this, [this, name] { _on_delete_account(name); });
        };
        // A mouse click arrives through the button, while activating the action itself arrives as
        // triggered, so both are connected.
        connect(rb, &QPushButton::clicked, this, run);
        connect(remove, &QAction::triggered, this, run);
        sub->addAction(remove);
        ++listed;
    }
    if (listed > 0) _acct_menu->addSeparator();
    _acct_menu->addAction("Add account...", this, [this] { _act_switch_ebay(); });
}

void App::_on_delete_account(const QString& username) {
    const QString name = username.trimmed();
    if (name.isEmpty()) return;
    QMessageBox ask(QMessageBox::Warning, kRemoveTitle, QString(kRemoveQuestion).arg(username),
                    QMessageBox::Yes | QMessageBox::No, this);
    // With No as the default, pressing Enter removes nothing, and any answer other than Yes leaves
    // the account as it is.
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes) return;
    const QStringList notices = logic::remove_account(username);
    QString removed = QString(kRemoved).arg(username);
    if (!notices.isEmpty()) removed += kNoticeGap + notices.join(kNoticeGap);
    QMessageBox::information(this, kRemovedTitle, removed);
    // The menu still lists the removed account until it is built again.
    _refresh_account_switcher();
}

}  // namespace qv::gui
