#pragma once
// The first-batch guide panel: the switch "Guide me through my first batch"
// and, while it is on, a tip box with the host window's current step and one
// action button.

#include <QFrame>
#include <QTimer>
#include <functional>
#include <optional>

#include "start/first_batch.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace qv::gui {

class FirstBatchGuide : public QFrame {
    Q_OBJECT
public:
    using StepFn = std::function<logic::GuideStep()>;
    using ActionFn = std::function<void(const logic::GuideStep&)>;

    FirstBatchGuide(QWidget* parent, StepFn get_step, ActionFn on_action, int wraplength = 850,
                    std::function<void()> on_layout_change = {});
    ~FirstBatchGuide() override;

    bool enabled() const { return m_enabled; }
    bool tip_visible() const { return _visible; }
    bool busy() const { return _busy; }
    std::optional<logic::GuideStep> shown_step() const { return _step; }
    int wrap_width() const { return m_wrap; }

    QCheckBox* check_button() const { return m_check; }
    QFrame* tip_box() const { return m_tip; }
    QLabel* heading_label() const { return m_heading; }
    QLabel* body_label() const { return m_body; }
    QPushButton* action_button() const { return m_action; }

    // One refresh now (the timer does the same every 700 ms).
    void refresh();
    void render();
    void act();
    void toggle(bool on);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void layout_changed();
    void set_wrap(int px);

    StepFn m_get_step;
    ActionFn m_on_action;
    std::function<void()> m_on_layout_change;

    bool m_enabled = false;
    std::optional<logic::GuideStep> _step;
    bool _visible = false;
    bool _busy = false;
    std::optional<bool> _local_preference;
    QTimer _timer;
    int m_wrap = 850;

    QCheckBox* m_check = nullptr;
    QFrame* m_tip = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_body = nullptr;
    QPushButton* m_action = nullptr;
};

}  // namespace qv::gui
