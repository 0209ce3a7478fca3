#pragma once
// A read-only drop-down list that never cuts its choice at the arrow: a
// choice wider than the box ends in "…" and is shown whole in the tooltip.
// An editable one shows its text in its own line edit, as any combobox does.

#include <QComboBox>
#include <QString>

namespace qv::gui {

class ElidedComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

    // The current choice as it is painted at the box's present width.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_tip_is_choice = false;
};

}  // namespace qv::gui
