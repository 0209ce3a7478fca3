#include "gui/manager/imports_part.h"

#include <QLabel>

#include "gui/manager/bucket_table.h"
#include "gui/manager/manage_listings_window.h"
#include "manager/item_texts.h"

namespace qv::gui {

void ImportsPart::_import_selected_multilisting() {
    not_available_yet("MultiListing", "Importing a variation listing");
}

void ImportsPart::_import_selected_single_listing() { not_available_yet("Import", "Importing a listing"); }

void ImportsPart::_revise_selected_listing() { not_available_yet("Revise", "Revising a listing"); }

void ImportsPart::_update_revise_mode_indicator() {
    QLabel* banner = w.bucket()._revise_mode_lbl;
    if (!banner) return;
    const auto text = manager::revise_banner_text(manager::revise_marked_count(st._draft_items), st._mode == u"listings");
    if (text) {
        banner->setText(*text);
        banner->show();
    } else {
        banner->clear();
        banner->hide();
    }
}

void ImportsPart::_load_draft() { not_available_yet("Import draft / CSV", "Importing draft files and CSV exports"); }

void ImportsPart::_save_draft() { not_available_yet("Save draft", "Saving the bucket to a draft file"); }

}  // namespace qv::gui
