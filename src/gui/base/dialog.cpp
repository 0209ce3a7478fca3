/*
 * Gives a widget a hover tip through an event filter object that the widget owns. Entering the
 * widget starts a single-shot timer whose timeout puts up a frameless label; leaving, hiding or
 * pressing the widget stops the timer and removes the label. Because the filter is the widget's
 * child, the two are deleted together.
 */
#include "gui/base/dialog.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "gui/base/dialog_compact.h"

namespace qv::gui {

namespace {

// A hover tip: shown after the pointer has rested on the widget for a moment,
// gone as soon as it leaves.
class ToolTip : public QObject {
public:
    ToolTip(QWidget* widget, const QString& text, int delay_ms = 600)
        : QObject(widget), m_widget(widget), m_text(text) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(delay_ms);
        connect(&m_timer, &QTimer::timeout, this, [this] { show_tip(); });
        widget->installEventFilter(this);
    }
    // The label has no parent, so a tip still on screen when the widget goes must be removed here.
    ~ToolTip() override { hide_tip(); }

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override {
        if (obj == m_widget) {
            switch (ev->type()) {
                case QEvent::Enter: m_timer.start(); break;
                case QEvent::Leave:
                case QEvent::Hide:
                case QEvent::MouseButtonPress:
                    m_timer.stop();
                    hide_tip();
                    break;
                default: break;
            }
        }
        // The base version returns false, so the widget still receives the events watched here.
        return QObject::eventFilter(obj, ev);
    }

private:
    void show_tip() {
        if (m_tip || m_text.isEmpty() || !m_widget) return;
        auto* tip = new QLabel(m_text);
        tip->setObjectName("qvHoverTip");
        tip->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        tip->setAttribute(Qt::WA_ShowWithoutActivating);
        tip->setContentsMargins(8, 6, 8, 6);
        tip->setStyleSheet(QString("QLabel#qvHoverTip { background: %1; color: #2c2c2c; border: 1px solid #c9a640; }")
                               .arg(ACCENT_BG));
        // Places the tip under the widget's lower left corner: for a widget 30 high at screen
        // point (100, 200) it lands at (110, 238).
        const QPoint at = m_widget->mapToGlobal(QPoint(0, m_widget->height()));
        tip->move(at.x() + 10, at.y() + 8);
        tip->adjustSize();
        tip->show();
        m_tip = tip;
    }
    void hide_tip() {
        if (m_tip) m_tip->deleteLater();
        m_tip = nullptr;
    }

    QPointer<QWidget> m_widget;
    QString m_text;
    QTimer m_timer;
    QPointer<QLabel> m_tip;
};

}  // namespace

void add_tip(QWidget* widget, const QString& text) {
    if (!widget) return;
    try {
        new ToolTip(widget, text);
    } catch (...) {
    }
}

}  // namespace qv::gui
