#pragma once
// The start window (class App) and the main loop's entry into it.

#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "accounts/accounts.h"
#include "settings/account_writer.h"
#include "start/first_batch.h"
#include "classic/start_payload.h"

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QMenu;
class QPushButton;

namespace qv::gui {

class AiStrip;
class EpsStrip;
class FirstBatchGuide;

// Builds a fresh start window, runs the event loop until it closes and returns
// the start payload when the Classic path ended with "Go!", else nothing.
std::optional<logic::StartPayload> get_folder_settings();

// The start window of this pass, or nullptr once it is gone.
QWidget* start_window();

// Shows the signed-out status on the start window (if one exists), from the UI
// thread's scheduler. Safe to call from any thread.
void schedule_signed_out_status();

// The 14 marketplace sites of the site box, in order.
const QStringList& SITE_CHOICES();

// The status lamp: one filled circle.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent);
    void set_color(const QColor& c);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_color;
};

// What the desktop's session manager offers while the session ends: leave
// to ask the seller, a veto of the end, and the word that asking is over.
struct SessionEnding {
    std::function<bool()> allows_interaction;
    std::function<void()> cancel;
    std::function<void()> release;
};

class App : public QWidget {
    Q_OBJECT
public:
    App();
    ~App() override;

    // ---- state ----------------------------------------------------------------
    bool _connected = false;
    std::optional<logic::StartPayload> _payload;
    QPointer<QWidget> _first_batch_window;
    int _fixed_width = 520;
    bool _signin_glow_running = false;
    bool _signin_glow_phase = false;
    bool _drawer_open = false;
    int _drawer_height = 0;
    int _drawer_target = 60;
    QMap<QString, QPixmap> _hero_imgs;
    QString _hero_state = "ok";
    QString _acct_var;

    QString status_var() const;
    void set_status_var(const QString& text);
    QColor status_color() const { return m_status_color; }

    // ---- widgets others look at ----------------------------------------------
    StatusDot* dot = nullptr;
    QLabel* _status_lbl = nullptr;
    QComboBox* _site_cb = nullptr;
    QPushButton* btn_start = nullptr;
    QPushButton* btn_other = nullptr;
    FirstBatchGuide* guide = nullptr;
    QWidget* _acct_btn = nullptr;
    QMenu* _acct_menu = nullptr;
    EpsStrip* _eps_strip = nullptr;
    AiStrip* _ai_strip = nullptr;
    QLabel* _hero_label = nullptr;
    QFrame* _menu_bar = nullptr;
    QFrame* _drawer = nullptr;
    QPushButton* _drawer_toggle = nullptr;
    QTimer* _eps_after_id = nullptr;
    QTimer* _ai_after_id = nullptr;

    // ---- the start window's own operations --------------------------------------
    void _set_status_ui(bool connected, const QString& env = "PROD", const QString& site = {},
                        const QString& extra = {});
    void _update_start_enabled();
    void _apply_robot_pose(double fraction);
    void _grow_to_fit_content();
    void after_categories(const QStringList& targets);
    void _start_first_batch();
    void _on_start_clicked();
    logic::GuideStep _first_batch_home_step() const;
    void _open_categories();
    void _toggle_drawer();
    void _animate_drawer(bool opening = true, int step = 12);
    QComboBox* _ensure_site_dropdown(QWidget* parent);
    void _refresh_site_dropdown(const QString& site_code);
    // After a save by any window (the account switch, the manager's site
    // switch): the site, the sign-in line and the account switcher as the
    // file holds them now.
    void follow_saved_settings();
    void _update_signin_glow();
    void _start_signin_glow();
    void _stop_signin_glow();
    void _do_signin_glow();
    void _cleanup_timers();
    void _on_app_close();
    // The desktop session is ending: a bucket that would go unsaved is asked
    // about as closing this window asks; "Cancel" stops the session's end.
    void _on_session_end(const SessionEnding& session);
    void _open_user_guide();
    void _show_status_menu();

    // ---- sign-in and accounts ----------------------------------------------------
    // Asks the server for the sign-in state off the UI thread and shows it;
    // `then` runs afterwards on the UI thread.
    void _refresh_status(std::function<void()> then = {});
    void _act_switch_ebay();
    QString _current_username_label() const;
    QWidget* _create_account_switcher(QWidget* parent);
    void _place_account_switcher(int row = 0, int column = 0, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter,
                                 int pad_left = 6);
    void _refresh_account_switcher();
    void _rebuild_account_menu();
    void _on_delete_account(const QString& username);
    void _refresh_ui(const logic::SigninResult& result);
    bool signin_in_progress() const { return m_signin_running; }

    // ---- usage strips -------------------------------------------------------------
    void _build_eps_strip();
    void _update_eps_battery();
    void _build_ai_strip();
    void _update_ai_strip();
    void _apply_eps_usage(const std::optional<Record>& usage);
    void _apply_ai_usage(const std::optional<Record>& usage);

    bool drawer_animating() const;

signals:
    // The window is done: closed by the seller, or "Go!" left a payload.
    void ended();

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    void build_top_bar(QWidget* parent);
    void build_menu_bar();
    void place_drawer();
    QPixmap pose_picture(const QString& pose);
    void finish();
    void load_decor();
    void first_refresh();
    void schedule_eps(int ms);
    void schedule_ai(int ms);

    QColor m_status_color;
    QTimer m_glow_timer;
    QTimer m_drawer_timer;
    bool m_drawer_opening = false;
    QLabel* m_site_caption = nullptr;
    QWidget* m_site_box = nullptr;
    QWidget* _acct_parent = nullptr;
    QGridLayout* m_top_grid = nullptr;
    struct GridPlace {
        int row, column;
        Qt::Alignment align;
        int pad_left;
    };
    std::optional<GridPlace> _acct_grid;
    bool m_signin_running = false;
    bool m_other_pending = false;  // "Other workflows..." waits for its status refresh
    QString m_acct_label_shown;    // the label the account switcher was built with
    QString m_account_shown;       // the account the sign-in line names
    // The stored sign-in state the line last followed; a save that leaves it
    // as it was leaves the line as the last answer of the server set it.
    logic::StoredSignin m_followed;
    // The account whose settings the window shows, and whose site the site box saves.
    settings::AccountWriter m_writer;
    bool m_eps_busy = false;
    bool m_ai_busy = false;
    bool m_eps_again = false;  // a refresh was asked for while one was on its way
    bool m_ai_again = false;
    bool m_ended = false;
    QString m_classic_head;  // the head folder read when the workflow choice opened
    bool m_first_paint = false;
    bool m_decor_loaded = false;
    bool m_first_refresh_sent = false;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace qv::gui
