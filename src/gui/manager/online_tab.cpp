#include "gui/manager/online_tab.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "gui/base/dialog_compact.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/manager_look.h"

namespace qv::gui {

namespace {
const char* const kNotYet = "Your online listings cannot be shown in this version yet.";
}

void OnlineTab::_build_tab_ebay(QWidget* frame) {
    auto* lay = new QVBoxLayout(frame);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);

    auto* status_row = new QHBoxLayout();
    lbl_last_sync = new QLabel(frame);
    lbl_last_sync->setObjectName("qvLastSync");
    set_style(lbl_last_sync, "Muted.TLabel");
    lbl_loading = lbl_last_sync;
    pb_loading = new QProgressBar(frame);
    pb_loading->setObjectName("qvLoadingBar");
    pb_loading->setTextVisible(false);
    pb_loading->setFixedWidth(120);
    pb_loading->setRange(0, 0);
    pb_loading->hide();
    status_row->addWidget(lbl_last_sync, 1);
    status_row->addWidget(pb_loading);
    lay->addLayout(status_row);

    note = new QLabel(kNotYet, frame);
    note->setObjectName("qvOnlineNote");
    set_style(note, "Muted.TLabel");
    note->setWordWrap(true);
    lay->addWidget(note);

    tree_ebay = make_list_tree(frame, "qvTreeEbay", "Online listings", "List.Treeview");
    lay->addWidget(tree_ebay, 1);
}

void OnlineTab::_load_cache_first_then_sync(bool) { st._initial_load_done = true; }

QString OnlineTab::_normalize_tessiv_url_client(const QString& u, int, int) { return u.trimmed(); }

QString OnlineTab::_download_url_to_cache(const QString&) { return {}; }

void OnlineTab::_log_image_warning(const QString& line) {
    std::fprintf(stderr, "[images] %s\n", line.toLocal8Bit().constData());
}

}  // namespace qv::gui
