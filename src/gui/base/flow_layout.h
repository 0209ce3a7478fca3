#pragma once
// A layout that places its widgets left to right and starts a new line when
// the next one does not fit: rows of chips or buttons that stay whole in a
// narrow panel instead of being cut off at its edge.

#include <QLayout>
#include <QList>

namespace qv::gui {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int h_spacing = 8, int v_spacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (only measures when test_only); returns the height used.
    int arrange(const QRect& rect, bool test_only) const;

    QList<QLayoutItem*> m_items;
    int m_h_spacing;
    int m_v_spacing;
};

}  // namespace qv::gui
