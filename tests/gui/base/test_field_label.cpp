// Texts with "&" shown where Qt reads the mark of an Alt-key letter: on a
// button, in a menu, as the label of a field. The seller sees and a screen
// reader reads them as written.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include "gui/base/field_label.h"

using namespace qv::gui;

namespace {

// Names a seller or the marketplace gives: categories, profiles, aspects.
const char* const kNames[] = {
    "Coats & Jackets", "Clothing, Shoes & Accessories", "R&D", "Black&White", "&", "A && B", "Ends with &",
    "& starts", "No mark at all",
};

QString read_name(QObject* o) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
    return a ? a->text(QAccessible::Name) : QStringLiteral("<not read>");
}

}  // namespace

TEST(Captions, ReadAsWrittenOnButtonsInMenusAndAsLabels) {
    for (const char* raw : kNames) {
        const QString name = QString::fromUtf8(raw);
        SCOPED_TRACE(raw);
        QWidget window;
        auto* button = new QPushButton(as_caption(name), &window);
        EXPECT_EQ(read_name(button), name);
        EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << "no Alt-key letter";
        EXPECT_EQ(caption_read(button->text()), name);

        QMenu menu(&window);
        menu.addAction(as_caption(name));
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&menu);
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->childCount(), 1);
        EXPECT_EQ(read->child(0)->text(QAccessible::Name), name);

        // A field named by a label in another row reads the label as written.
        auto* label = new QLabel(as_caption(name) + ':', &window);
        auto* row = new QWidget(&window);
        auto* field = new QLineEdit(row);
        label_field(label, field);
        EXPECT_EQ(field->accessibleName(), name.trimmed());
    }
}
