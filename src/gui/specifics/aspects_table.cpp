// The working side of the item-specifics editor: the aspects table, its
// tooltip, the value box, the context menu and the set-value dialog, the
// bulk edits and the code editor, and writing targets back.
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "gui/base/dialog_compact.h"
#include "gui/specifics/code_map_dialog.h"
#include "gui/specifics/item_specifics.h"
#include "gui/specifics/specifics_widgets.h"
#include "specifics/aspects_cache.h"

namespace qv::gui {

using namespace qv::specifics;

namespace {

// Shown by _persist_map when the target to be written is no longer in the settings file: the first
// text for a folder mapping, the second for a profile.
const char* const kFolderGone = "This folder mapping no longer exists";
const char* const kProfileGone = "This profile was deleted; the codes were not saved.";

}  // namespace

// ---- the table ---------------------------------------------------------------------------

void ItemSpecificsWindow::_refresh_aspects_table(bool preserve_selection, const Record* cfg) {
    // The name is read before the table is cleared, because clearing deletes the rows it comes
    // from. A selection is carried over by aspect name, as the row items are new after each call.
    // Callers that already hold the current settings pass them as `cfg`; null makes the method
    // read the file.
    const QString keep = preserve_selection ? _current_aspect_name() : QString();
    // Declared outside the branch because `cfg` may point into it until the last row is built.
    Loaded fresh;
    if (!cfg) {
        fresh = load_config();
        // Unreadable just now: the window's copy serves for this drawing.
        cfg = fresh.ok ? &fresh.cfg : &_cfg;
    }
    // With no target shown the mapping is worked out for an empty object, so the row building
    // needs no separate case for it.
    const Record target = _selected_map ? *_selected_map : Record::object();
    const EffectiveMapping eff = _effective_mapping_for_display(target, *cfg);

    QTreeWidgetItem* select = nullptr;
    {
        // Clearing and selecting would raise itemSelectionChanged, which fills the value box from
        // a table that is still being built. The signals stay blocked until the rows stand; the
        // call at the end then fills the box once.
        QSignalBlocker block(m_table);
        m_table->clear();
        QList<QTreeWidgetItem*> items;
        for (const auto& row : aspect_rows(_aspects, eff)) {
            auto* item = new QTreeWidgetItem({row.aspect, row.value, row.source});
            item->setTextAlignment(2, Qt::AlignCenter);
            if (row.tag == RowTag::TitleCoded) {
                for (int c = 0; c < 3; ++c) item->setForeground(c, QColor(DANGER));
            } else if (row.tag == RowTag::ImportedExtra) {
                for (int c = 0; c < 3; ++c) item->setForeground(c, QColor(ACCENT));
            }
            if (!keep.isEmpty() && row.aspect == keep) select = item;
            items << item;
        }
        m_table->addTopLevelItems(items);
        // Without `preserve_selection` the first row is chosen. With it, an aspect that has left
        // the table leaves no row selected, and the last call empties the value box.
        if (!select && !preserve_selection && !items.isEmpty()) select = items.first();
        if (select) {
            // NoUpdate makes the row current without touching the selection, so the next line
            // selects it explicitly. A selection of several rows comes back as this one row.
            m_table->setCurrentItem(select, 0, QItemSelectionModel::NoUpdate);
            select->setSelected(true);
        }
    }
    if (select) m_table->scrollToItem(select);
    _update_editor_suggestions_from_selection();
}

// The iterator walks the table from top to bottom, so the rows come in display order and not in
// the order they were clicked. _current_row relies on that.
QList<QTreeWidgetItem*> ItemSpecificsWindow::_current_rows() const {
    QList<QTreeWidgetItem*> rows;
    for (QTreeWidgetItemIterator it(m_table, QTreeWidgetItemIterator::Selected); *it; ++it) rows << *it;
    return rows;
}

// The lowest selected row counts as the current one, which can differ from Qt's current item: with
// rows 2 and 5 selected the answer is row 5, whichever was clicked last. Null when no row is
// selected.
QTreeWidgetItem* ItemSpecificsWindow::_current_row() const {
    const auto rows = _current_rows();
    return rows.isEmpty() ? nullptr : rows.back();
}

QString ItemSpecificsWindow::_current_aspect_name() const {
    QTreeWidgetItem* row = _current_row();
    return row ? row->text(0) : QString();
}

void ItemSpecificsWindow::_on_tv_motion(const QPoint& viewport_pos, const QPoint& global_pos) {
    QTreeWidgetItem* item = m_table->itemAt(viewport_pos);
    if (!item || item->text(0).isEmpty()) return;
    // The window's copy serves every movement; it is read again only when the
    // file has changed since.
    if (file_mtime(_cfg_path) != _cfg_mtime) _reload_if_changed();
    m_tooltip->show(tooltip_text(item->text(0), shown_effective()), global_pos.x(), global_pos.y());
}

// ---- the value box ---------------------------------------------------------------------

void ItemSpecificsWindow::_editor_set_silent(const QString& text) {
    // A counter lets these calls nest. While it is above zero _on_editor_value_commit returns at
    // once, so text put in the box by code is not saved as if the seller had entered it.
    ++_editor_guard;
    m_value->set_text(text);
    --_editor_guard;
}

// Reached through the table's selection signal, and called directly by the methods that fill or
// clear the table, since they block that signal.
void ItemSpecificsWindow::_update_editor_suggestions_from_selection() {
    const QString aspect = _current_aspect_name();
    if (aspect.isEmpty()) {
        m_value->set_all_values({});
        _editor_set_silent({});
        return;
    }
    const Aspect* record = aspect_named(aspect);
    // A row's aspect may have no record among the loaded aspects; it then gets an empty suggestion
    // list, and its text is still worked out from the shown target.
    m_value->set_all_values(record ? record->values : QStringList{});
    _editor_set_silent(_selected_map ? editor_text(aspect, *_selected_map, record) : QString());
}

void ItemSpecificsWindow::_on_editor_value_commit() {
    if (_editor_guard > 0) return;
    const QString aspect = _current_aspect_name();
    const QString value = m_value->currentText().trimmed();
    // Clearing goes through "Clear" or the menu, never through an empty box.
    if (aspect.isEmpty() || value.isEmpty()) return;
    // The value goes to the targets selected in the tree, which can be more than the one whose
    // aspects are shown.
    _apply_value_to_selected_mappings(aspect, value);
}

// ---- bulk set and clear ---------------------------------------------------------------------

std::vector<ChosenTarget> ItemSpecificsWindow::chosen_targets() const {
    // Targets come out in tree order, each key once. A selected node that is just a parent has no
    // target and adds nothing.
    std::vector<ChosenTarget> out;
    QSet<QString> keys;
    const auto take = [&](const Record& target) {
        ChosenTarget t = chosen_target(target);
        if (keys.contains(t.key)) return;
        keys.insert(t.key);
        out.push_back(std::move(t));
    };
    bool any = false;
    for (QTreeWidgetItemIterator it(m_tree, QTreeWidgetItemIterator::Selected); *it; ++it) {
        any = true;
        if (const Record* t = target_of(*it)) take(*t);
    }
    // The shown target stands in when the tree has no selection at all. With just a parent node
    // selected `any` is true, so the result is empty and a bulk edit does nothing.
    if (!any && _selected_map) take(*_selected_map);
    return out;
}

QSet<QString> ItemSpecificsWindow::_bulk_targets_from_left_selection() const {
    QSet<QString> keys;
    for (const ChosenTarget& t : chosen_targets()) keys.insert(t.key);
    return keys;
}

void ItemSpecificsWindow::_apply_value_to_selected_mappings(const QString& aspect, const QString& value,
                                                            bool clear_only) {
    apply_value_to(chosen_targets(), aspect, value, clear_only);
}

void ItemSpecificsWindow::apply_value_to(const std::vector<ChosenTarget>& targets, const QString& aspect,
                                         const QString& value, bool clear_only) {
    if (aspect.isEmpty() || targets.empty()) return;
    QSet<QString> bulk;
    for (const ChosenTarget& t : targets) bulk.insert(t.key);
    // Filled inside the change below, on the same record the value is written to, so the check and
    // the edit cannot see different states of the settings. It is declared out here to be read
    // afterwards.
    QStringList gone;
    Updated up = update_config(
        [&](Record& cfg) {
            gone = chosen_targets_gone(cfg, targets);
            return apply_value_to_targets(cfg, bulk, aspect, value, clear_only, _active_site, taxonomy_cache());
        },
        &m_writer.account());
    // saved() has already told the seller about a failure; the window's copy and the table stay as
    // they were.
    if (!saved(up)) return;
    // Tested before Unchanged: when the chosen targets are gone there may be nothing to write, and
    // the seller must still hear of it and get a tree without them.
    if (!gone.isEmpty()) {
        tell_gone(std::move(up.cfg), QStringLiteral("The value"), gone);
        return;
    }
    if (up.status == SaveStatus::Unchanged) return;
    // The order matters: adopt() replaces _cfg, the shown target is then looked up in the new
    // copy, and the table is drawn from both. Passing &_cfg spares another read of the file.
    adopt(std::move(up.cfg));
    if (_selected_map) set_shown(_latest_selected_mapping(*_selected_map, _cfg));
    _refresh_aspects_table(true, &_cfg);
}

void ItemSpecificsWindow::tell_gone(Record cfg, const QString& what, const QStringList& gone) {
    // Deleted elsewhere: the tree must stop offering them.
    rebuild_from(std::move(cfg));
    QMessageBox::warning(this, "Item specifics", gone_targets_notice(what, gone));
}

// Clears one aspect, that of the current row, on all the targets chosen in the tree.
// _clear_selected_aspects works the other way round: several aspects, one target.
void ItemSpecificsWindow::_clear_current_value() {
    const QString aspect = _current_aspect_name();
    if (!aspect.isEmpty()) _apply_value_to_selected_mappings(aspect, {}, true);
}

// Clears all the selected rows, but just on the shown target, even when more targets are selected
// in the tree.
void ItemSpecificsWindow::_clear_selected_aspects() {
    if (!_selected_map) return;
    QStringList names;
    for (auto* row : _current_rows()) names << row->text(0);
    if (names.isEmpty()) return;
    // `names` can be captured by reference because _persist_map has run the change by the time it
    // returns.
    const auto saved = _persist_map(*_selected_map, [&names](Record& t) { return clear_own_values(t, names); });
    // An empty result means the change was not saved and the seller was told where needed;
    // `changed` is false when there was nothing to clear, and the table then keeps its selection.
    if (saved && saved->changed) _refresh_aspects_table(false, &_cfg);
}

// ---- the context menu and the set-value dialog ------------------------------------------------------

QMenu* ItemSpecificsWindow::_build_aspects_context_menu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("qvAspectsMenu");
    menu->addAction("Set value...", this, [this] { _open_set_value_dialog(); });
    menu->addSeparator();
    menu->addAction("Clear", this, [this] { _clear_current_value(); });
    menu->addSeparator();
    menu->addAction("Edit title codes...", this, [this] { _edit_codes_current(); });
    return menu;
}

void ItemSpecificsWindow::_open_aspects_context_menu(const QPoint& viewport_pos) {
    // The menu acts on the row under the pointer: one that is not selected yet
    // becomes the selection first.
    if (QTreeWidgetItem* item = m_table->itemAt(viewport_pos); item && !item->isSelected()) {
        // A row that is already selected skips these steps, so a selection of several rows
        // survives the right click.
        m_table->clearSelection();
        m_table->setCurrentItem(item);
        item->setSelected(true);
    }
    QMenu* menu = _build_aspects_context_menu();
    // popup() returns at once, so the menu has to outlive this method. It deletes itself on
    // closing; without that each right click would leave another child menu on the window until
    // the window goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_table->viewport()->mapToGlobal(viewport_pos));
}

void ItemSpecificsWindow::_open_set_value_dialog() {
    const QString aspect = _current_aspect_name();
    if (aspect.isEmpty()) {
        QMessageBox::information(this, "Set value", "Kies eerst een aspect in de lijst.");
        return;
    }
    // The targets are taken with the aspect, as the dialog opens: what the
    // tree shows when Set is pressed (a reload, another selection) is not
    // what the seller chose the value for.
    const std::vector<ChosenTarget> targets = chosen_targets();
    const Aspect* record = aspect_named(aspect);
    // The values are copied because `record` points into _aspects, and a reload while the dialog
    // runs its own event loop can replace that list.
    const QStringList values = record ? record->values : QStringList{};

    QDialog dlg(this);
    dlg.setObjectName("qvSetValueDialog");
    dlg.setWindowTitle("Set value \u2014 " + aspect);
    _apply_styles(&dlg);
    auto* lay = new QVBoxLayout(&dlg);
    lay->setContentsMargins(10, 10, 10, 10);
    auto* label = new QLabel("Value for: " + aspect, &dlg);
    lay->addWidget(label);
    auto* box = new AutoCompleteCombobox(&dlg, values, values.isEmpty());
    box->setObjectName("qvSetValueBox");
    box->setMinimumWidth(QFontMetrics(box->font()).averageCharWidth() * 48);
    label->setBuddy(box);
    lay->addWidget(box);
    auto* buttons = new QHBoxLayout();
    auto* set = new QPushButton("Set", &dlg);
    set->setObjectName("qvSetValueSet");
    auto* cancel = new QPushButton("Cancel", &dlg);
    buttons->addStretch(1);
    buttons->addWidget(set);
    buttons->addWidget(cancel);
    lay->addLayout(buttons);

    const Record shown = _selected_map ? *_selected_map : Record::object();
    const Record codes = object_at(shown, "map_value_codes");
    // An aspect with an entry in map_value_codes opens with an empty box, also when a plain value
    // is stored beside the codes. Otherwise the box starts with the shown target's own value.
    box->set_text(codes.contains(aspect.toStdString())
                      ? QString()
                      : text_at(object_at(shown, "map_aspect_values"), aspect.toStdString().c_str()));
    box->setFocus();

    QObject::connect(set, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    box->set_on_enter([&dlg] { dlg.accept(); });
    dlg.adjustSize();
    dlg.setFixedSize(dlg.sizeHint());
    if (dlg.exec() != QDialog::Accepted) return;
    const QString value = box->currentText().trimmed();
    // An empty box changes nothing, even after Set. Targets deleted while the dialog was open are
    // found by apply_value_to, which checks them against the settings it writes.
    if (!value.isEmpty()) apply_value_to(targets, aspect, value);
}

// ---- codes ---------------------------------------------------------------------------------

void ItemSpecificsWindow::_edit_codes_current() {
    const QString aspect = _current_aspect_name();
    if (aspect.isEmpty() || !_selected_map) return;
    // The aspect's codes are stored in their normal form at once, on the
    // target as the file holds it; the dialog starts from what was saved.
    const auto saved = _persist_map(_latest_selected_mapping(*_selected_map, _cfg), [aspect](Record& t) {
        normalize_codes_in_place(t, aspect);
        return true;
    });
    if (!saved) return;

    // The tree selection is taken as the code window opens. That window is not modal, so the
    // selection may be quite different by the time a code is changed.
    const std::vector<ChosenTarget> bulk = chosen_targets();
    // Refers into `saved`, which lasts until the end of this method. The dialog outlasts it, so
    // the callbacks below capture copies.
    const Record& target = saved->target;
    const QString key = target_key(target);
    const Aspect* record = aspect_named(aspect);
    // For each edit the dialog calls the last function first, which writes the change to this
    // target. If that changed something it calls the other one, which copies the aspect's codes to
    // the targets in `bulk`.
    auto* dlg = new CodeMapDialog(
        this, target, aspect, record ? record->values : QStringList{},
        [this, key, bulk, aspect] { copy_codes_step(key, bulk, aspect); },
        [this, target](const TargetChange& change) { return _persist_map(target, change); });
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
}

void ItemSpecificsWindow::copy_codes_step(const QString& edited_key, const std::vector<ChosenTarget>& bulk,
                                          const QString& aspect) {
    QSet<QString> keys;
    std::vector<ChosenTarget> others;  // the edited target tells of itself when it is gone
    for (const ChosenTarget& t : bulk) {
        keys.insert(t.key);
        if (t.key != edited_key) others.push_back(t);
    }
    QStringList gone;
    Updated up = update_config(
        [&](Record& cfg) {
            gone = chosen_targets_gone(cfg, others);
            // `keys` includes the edited target itself; its key is also passed separately, as the
            // one whose codes are copied.
            return copy_codes_to_targets(cfg, edited_key, keys, aspect, _active_site, taxonomy_cache());
        },
        &m_writer.account());
    if (!saved(up)) return;
    if (!gone.isEmpty()) {
        tell_gone(std::move(up.cfg), QStringLiteral("Copying the codes"), gone);
        return;
    }
    if (up.status == SaveStatus::Saved) adopt(std::move(up.cfg));
    // Done even when no copy was written: _persist_map has already taken in the edited target's
    // new codes but does not redraw the table itself.
    if (_selected_map) set_shown(_latest_selected_mapping(*_selected_map, _cfg));
    _refresh_aspects_table(true, &_cfg);
}

// ---- writing a target back -------------------------------------------------------------------

std::optional<PersistedTarget> ItemSpecificsWindow::_persist_map(const Record& target, const TargetChange& change) {
    PersistResult result = PersistResult::Stored;
    Updated up = update_config(
        [&](Record& cfg) {
            result = persist_target(cfg, target, _active_site, change);
            // Returning false tells update_config that there is nothing to write, so a missing
            // target or an empty change leaves the file alone.
            return result == PersistResult::Stored;
        },
        &m_writer.account());
    if (!saved(up)) return std::nullopt;
    // A profile without an id ends here without a message; the caller just gets no target back.
    if (result == PersistResult::NoProfileId) return std::nullopt;
    if (result == PersistResult::FolderGone || result == PersistResult::ProfileGone) {
        // Deleted elsewhere: the change has nowhere to go, and the tree must
        // stop offering the target.
        QMessageBox::warning(this, "Item specifics",
                             result == PersistResult::FolderGone ? kFolderGone : kProfileGone);
        rebuild_from(std::move(up.cfg));
        return std::nullopt;
    }
    // What the file holds now, also when this change found nothing to do.
    adopt(std::move(up.cfg));
    // The shown target and `target` can differ, because a code window keeps its own target while
    // the editor moves on. Each is looked up separately in the new copy.
    if (_selected_map) set_shown(_latest_selected_mapping(*_selected_map, _cfg));
    return PersistedTarget{_latest_selected_mapping(target, _cfg), result == PersistResult::Stored};
}

}  // namespace qv::gui
