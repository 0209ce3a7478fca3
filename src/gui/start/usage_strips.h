#pragma once
// The two usage strips of the start window: the picture-upload battery with
// its counts and reset countdown, and the AI-credit line. Widgets only; the
// start window fetches and decides.

#include <QFrame>

#include "start/usage_strips.h"

class QLabel;

namespace qv::gui {

// The battery gauge, drawn from battery_geometry() at the widget's own size.
class BatteryCanvas : public QWidget {
public:
    explicit BatteryCanvas(QWidget* parent = nullptr);
    void set_fraction(double fraction);
    double fraction() const { return m_fraction; }
    logic::BatteryGeometry geometry_now() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_fraction = 0;
};

class EpsStrip : public QFrame {
public:
    explicit EpsStrip(QWidget* parent);
    BatteryCanvas* _eps_canvas = nullptr;
    QLabel* _eps_text = nullptr;
    QLabel* _eps_reset_label = nullptr;
};

class AiStrip : public QFrame {
public:
    explicit AiStrip(QWidget* parent);
    // Puts the strip's symbols in front of its texts. Their glyphs come from
    // the colour emoji font, and finding that font costs the first frame a few
    // milliseconds, so the window calls this right after its first frame.
    void show_symbols();
    QLabel* _ai_img_lbl = nullptr;
    QLabel* _ai_voice_lbl = nullptr;
    QLabel* _ai_total_lbl = nullptr;
    QLabel* _ai_reset_lbl = nullptr;

private:
    QLabel* m_caption = nullptr;
};

}  // namespace qv::gui
