/*
 * Draws a small battery meter and lays out the two usage strips, one for image uploads and one for
 * AI credits. A new fraction is stored in the canvas and queues a repaint, and the paint step then
 * works out the shapes from that fraction and the widget's current size. The strip constructors
 * only build labels and layout, so the usage texts start empty or as a dash. The AI strip starts
 * with plain text and gains its emoji in a separate later step.
 */
#include "gui/start/usage_strips.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "gui/base/dialog_compact.h"

namespace qv::gui {

BatteryCanvas::BatteryCanvas(QWidget* parent) : QWidget(parent) {
    setFixedSize(180, 20);
    // Qt no longer clears the background before painting, so paintEvent must cover the whole
    // widget itself; its first fillRect does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The value is kept as given, with no clamping here. update() only queues the paint, so several
// calls in a row can end in one repaint.
void BatteryCanvas::set_fraction(double fraction) {
    m_fraction = fraction;
    update();
}

logic::BatteryGeometry BatteryCanvas::geometry_now() const {
    return logic::battery_geometry(m_fraction, width(), height());
}

void BatteryCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(SURFACE_ELEV));
    const logic::BatteryGeometry g = geometry_now();
    // A rectangle's right and bottom edges are its last pixels, so each 1-pixel
    // outline runs corner to corner and covers both corners of its rectangle.
    auto outline = [&p](const QRect& r, const QColor& c, bool fill) {
        p.setPen(QPen(c, 1));
        p.setBrush(fill ? QBrush(c) : Qt::NoBrush);
        // With left 2 and right 11 the width passed is 9, and the 1-pixel pen paints columns 2 to
        // 11.
        p.drawRect(r.left(), r.top(), r.right() - r.left(), r.bottom() - r.top());
    };
    outline(g.body, logic::BATTERY_OUTLINE, false);
    outline(g.cap, logic::BATTERY_OUTLINE, false);
    // Drawn last, so it lies over the outlines wherever they overlap; without a fill rectangle
    // only the outlines show.
    if (g.fill) outline(*g.fill, g.fill_color, true);
}

EpsStrip::EpsStrip(QWidget* parent) : QFrame(parent) {
    setObjectName("qvEpsStrip");
    // Selecting by object name keeps the border off the labels, since QLabel is itself a QFrame.
    setStyleSheet(QString("QFrame#qvEpsStrip { background: %1; border: 1px solid #0a4656; }"
                          "QFrame#qvEpsRow { background: %1; border: 0px; }"
                          "QFrame#qvEpsStrip QLabel { background: transparent; border: 0px; }")
                      .arg(SURFACE_ELEV));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    auto* row = new QFrame(this);
    row->setObjectName("qvEpsRow");
    set_style(row, "Elev.TFrame");
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(8, 6, 8, 6);
    rl->setSpacing(0);
    auto* caption = new QLabel("Image uploads this month:", row);
    set_style(caption, "Top.TLabel");
    rl->addWidget(caption);
    rl->addSpacing(10);
    _eps_canvas = new BatteryCanvas(row);
    rl->addWidget(_eps_canvas);
    rl->addSpacing(10);
    _eps_text = new QLabel(row);
    set_style(_eps_text, "Muted.TLabel");
    rl->addWidget(_eps_text);
    rl->addStretch(1);
    lay->addWidget(row);

    _eps_reset_label = new QLabel(this);
    set_style(_eps_reset_label, "Muted.TLabel");
    _eps_reset_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The left margin of 8 lines this text up with the caption in the row above.
    _eps_reset_label->setContentsMargins(8, 0, 0, 6);
    lay->addWidget(_eps_reset_label);
}

namespace {
const QString kAiCaption = QStringLiteral("AI credits:");
const QString kNoCount = QString::fromUtf8("\u2014");
const QString kRobot = QString::fromUtf8("\U0001F916 ");
const QString kPicture = QString::fromUtf8("\U0001F5BC ");
const QString kMicrophone = QString::fromUtf8("\U0001F399 ");
}  // namespace

// Each label changes only while it still holds its exact starting text, so a second call does
// nothing: "AI credits:" with the robot in front no longer equals kAiCaption.
void AiStrip::show_symbols() {
    if (m_caption->text() == kAiCaption) m_caption->setText(kRobot + kAiCaption);
    // The counts may have come meanwhile, with their symbols.
    if (_ai_img_lbl->text() == kNoCount) _ai_img_lbl->setText(kPicture + kNoCount);
    if (_ai_voice_lbl->text() == kNoCount) _ai_voice_lbl->setText(kMicrophone + kNoCount);
}

AiStrip::AiStrip(QWidget* parent) : QFrame(parent) {
    setObjectName("qvAiStrip");
    setStyleSheet(
        "QFrame#qvAiStrip { background: #1a3d5c; border: 1px solid #0d2e47; }"
        "QFrame#qvAiStrip QLabel { background: transparent; border: 0px; font-family: \"Segoe UI\"; font-size: 8pt; "
        "color: #7ab8d8; }"
        "QFrame#qvAiStrip QLabel[qvAi=\"blue\"] { color: #4a9eda; font-family: \"Segoe UI Semibold\"; }"
        "QFrame#qvAiStrip QLabel[qvAi=\"small\"] { font-size: 7pt; }");
    auto* rl = new QHBoxLayout(this);
    rl->setContentsMargins(10, 5, 10, 5);
    rl->setSpacing(0);
    m_caption = new QLabel(kAiCaption, this);
    // The stylesheet picks labels by this property, so it is set before the strip is first shown;
    // a later change would need the style applied again.
    m_caption->setProperty("qvAi", "blue");
    rl->addWidget(m_caption);
    rl->addSpacing(6);
    _ai_img_lbl = new QLabel(kNoCount, this);
    rl->addWidget(_ai_img_lbl);
    rl->addSpacing(10);
    _ai_voice_lbl = new QLabel(kNoCount, this);
    rl->addWidget(_ai_voice_lbl);
    rl->addSpacing(10);
    _ai_total_lbl = new QLabel(this);
    _ai_total_lbl->setProperty("qvAi", "blue");
    rl->addWidget(_ai_total_lbl);
    // Takes the spare width, which pushes the reset label to the right edge.
    rl->addStretch(1);
    _ai_reset_lbl = new QLabel(this);
    _ai_reset_lbl->setProperty("qvAi", "small");
    rl->addWidget(_ai_reset_lbl);
}

}  // namespace qv::gui
