/*
 * Doubles "&" for captions, undoes that for reading, and ties labels to fields using the latter.
 */
#include "gui/base/field_label.h"

#include <QLabel>
#include <QWidget>

namespace qv::gui {

QString as_caption(const QString& text) {
    QString out = text;
    out.replace(u'&', QStringLiteral("&&"));
    return out;
}

QString caption_read(const QString& caption) {
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "A && B &C" reads as "A & B C": a pair gives one "&" and skips its second half.
        if (caption[i] != u'&') {
            out += caption[i];
        } else if (i + 1 < caption.size() && caption[i + 1] == u'&') {
            out += u'&';
            ++i;
        }
    }
    return out;
}

void label_field(QLabel* label, QWidget* field) {
    if (!label || !field) return;
    label->setBuddy(field);
    if (label->parentWidget() == field->parentWidget()) return;
    QString name = caption_read(label->text()).trimmed();
    // Trimmed again afterwards, so "Price :" gives "Price".
    if (name.endsWith(':')) name.chop(1);
    field->setAccessibleName(name.trimmed());
}

}  // namespace qv::gui
