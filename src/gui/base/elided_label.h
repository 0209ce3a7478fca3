#pragma once
// A status label of at most two lines that never cuts a word in two: a text
// wider than the label goes on over a second line, broken after a " — " or
// between words; what two lines cannot hold gives way from its end, its later
// parts first, then whole words ("450 listings cached …"). The whole text is
// its tooltip; text() keeps it.

#include <QLabel>
#include <QSize>
#include <QString>
#include <QStringList>

namespace qv::gui {

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Sets the text and its tooltip.
    void set_status(const QString& text);
    // The text as it is painted at the label's present size, its lines
    // joined by "\n".
    QString shown_text() const;

    // Room for two lines, so a long text never makes its row taller.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList shown_lines() const;
    int two_lines_height() const;
};

}  // namespace qv::gui
