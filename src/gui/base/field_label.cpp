#include "gui/base/field_label.h"

#include <QLabel>
#include <QWidget>

namespace qv::gui {

void label_field(QLabel* label, QWidget* field) {
    if (!label || !field) return;
    label->setBuddy(field);
    if (label->parentWidget() == field->parentWidget()) return;
    QString name = label->text();
    name.remove('&');
    name = name.trimmed();
    if (name.endsWith(':')) name.chop(1);
    field->setAccessibleName(name.trimmed());
}

}  // namespace qv::gui
