#include "gui/manager/local_tab.h"

#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/base/dialog_compact.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/manager_look.h"

namespace qv::gui {

namespace {
const char* const kNotYet = "Photos from a folder cannot be loaded in this version yet.";
}

void LocalTab::_build_tab_local(QWidget* frame) {
    auto* lay = new QVBoxLayout(frame);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);
    note = new QLabel(kNotYet, frame);
    note->setObjectName("qvLocalNote");
    set_style(note, "Muted.TLabel");
    note->setWordWrap(true);
    lay->addWidget(note);
    tree_local = make_list_tree(frame, "qvTreeLocal", "Photos from folder", "LocalThumbs.Treeview");
    lay->addWidget(tree_local, 1);
}

void LocalTab::_add_folder() { not_available_yet("Add folder", "Adding photos from a folder"); }

void LocalTab::_clear_local() {
    st._local_files.clear();
    st._local_groups.clear();
    st._local_row = Record::object();
    st._local_thumb_refs.clear();
    st._local_manual_merge_target.clear();
    st._local_manual_group_order.clear();
    if (tree_local) tree_local->clear();
}

void LocalTab::_load_start_folder_into_local() {
    if (note && !st._start_folder.isEmpty())
        note->setText(QString::fromUtf8(kNotYet) + "\nFolder: " + st._start_folder);
}

void LocalTab::_on_toggle_title_coding() {}

}  // namespace qv::gui
