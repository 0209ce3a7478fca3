#pragma once
// A one-line status label that never cuts a word in two: when the text is
// wider than the label, its second half goes first, then whole words from the
// end ("450 listings cached …"), and the whole text is its tooltip. text()
// keeps the whole text.

#include <QLabel>
#include <QString>

namespace qv::gui {

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Sets the text and its tooltip.
    void set_status(const QString& text);
    // The text as it is painted at the label's present width.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace qv::gui
