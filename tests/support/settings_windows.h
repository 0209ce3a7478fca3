#pragma once
// The settings windows as the seller works them, for the tests that follow
// what those windows write (and refuse) while accounts change under them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <string>

#include "base/record.h"
#include "gui/profiles/category_mapping.h"
#include "gui/specifics/item_specifics.h"
#include "gui/specifics/specifics_widgets.h"

namespace qv::test {

// The first seller's settings, signed in at `base_url` (or, without
// `with_account`, as they stand before the program's first sign-in).
inline Record seller_one_settings(const std::string& base_url, bool with_account = true) {
    Record cfg = Record::parse(R"({
        "site": "NL", "location": "Delft", "title_coding_enabled": false, "last_mode": "single",
        "description_html": "<p>{{title}}</p>",
        "code_mappings": [{"code": "UK", "text": "British", "position": "after"}],
        "profiles": [{"id": "p1", "name": "Vases", "category_ids": {"NL": {"id": "100101", "name": "Vazen"}}}],
        "listing_settings_profiles": [{"id": "s1", "name": "Shop default", "site": "NL", "location": "Delft"}],
        "folder_category_mappings": [{"folder": "Home/Vases", "ebay_category_id": "100101"}]
    })");
    cfg["server"] = {{"base_url", base_url}, {"timeout_seconds", 10}};
    if (with_account) {
        cfg["_active_username"] = "seller_one";
        cfg["server"]["ebay_user"] = "seller_one";
    }
    return cfg;
}

// The second seller's own settings, parked until a switch makes them live.
inline Record seller_two_settings() {
    return Record::parse(R"({
        "_active_username": "seller_two",
        "server": {"ebay_user": "seller_two"},
        "site": "DE", "location": "Berlin", "title_coding_enabled": true, "last_mode": "listings",
        "description_html": "<p>Zwei</p>",
        "code_mappings": [{"code": "DE", "text": "Deutsch", "position": "after"}],
        "profiles": [{"id": "q1", "name": "Bowls"}],
        "listing_settings_profiles": [{"id": "t1", "name": "Markt", "site": "DE"}]
    })");
}

template <class T>
T* window_as(QWidget* w) {
    return dynamic_cast<T*>(w);
}

template <class T>
T* named_child(QWidget* w, const char* name) {
    return w ? w->findChild<T*>(name) : nullptr;
}

// Into a field, typing `text`, and out again, as a seller tabs through it.
inline void tab_through(QLineEdit* field, const QString& text) {
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(field, &in);
    field->setText(text);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(field, &out);
}

inline QPushButton* button_named(QWidget* w, const QString& text) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// An editor opened from the Profiles window, which stays open behind it.
inline QWidget* from_profiles_window(QWidget* parent,
                                     const std::function<QWidget*(gui::CategoryMapperWindow&)>& open) {
    auto* pw = window_as<gui::CategoryMapperWindow>(gui::open_category_mapping_window(parent));
    return pw ? open(*pw) : nullptr;
}

// The item-specifics editor's row of `aspect`.
inline QTreeWidgetItem* aspect_row(QWidget* w, const QString& aspect) {
    QTreeWidget* table = window_as<gui::ItemSpecificsWindow>(w)->aspects_table();
    for (int i = 0; i < table->topLevelItemCount(); ++i)
        if (table->topLevelItem(i)->text(0) == aspect) return table->topLevelItem(i);
    return nullptr;
}

// A value typed for one aspect in the item-specifics editor: saved as it is committed.
inline void commit_aspect_value(QWidget* w, const QString& aspect, const QString& value) {
    auto* ed = window_as<gui::ItemSpecificsWindow>(w);
    QTreeWidget* table = ed->aspects_table();
    table->clearSelection();
    if (QTreeWidgetItem* row = aspect_row(w, aspect)) row->setSelected(true);
    ASSERT_EQ(table->selectedItems().size(), 1) << aspect.toStdString();
    QLineEdit* edit = ed->value_box()->lineEdit();
    edit->setText(value);
    QTest::keyClick(edit, Qt::Key_Return);
}

}  // namespace qv::test
