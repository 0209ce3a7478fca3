/*
 * Passes the answer of the shared one-line prompt to utils::logo_image_tag and warns when that
 * gives no element.
 */
#include "gui/base/logo_prompt.h"

#include <QMessageBox>

#include "gui/base/dialog_compact.h"
#include "titlecodes/description_tags.h"

namespace qv::gui {

std::optional<QString> ask_logo_image_tag(QWidget* parent) {
    const auto url = _qv_askstring(parent, "Logo image URL", "Paste your logo image URL (https://...):", {}, {}, "Insert");
    if (!url || url->trimmed().isEmpty()) return std::nullopt;
    // The answer goes on as typed; the trimming above serves only the blank test.
    auto tag = utils::logo_image_tag(*url);
    if (!tag) {
        QMessageBox::warning(parent, "Logo image URL", "Please paste an address that starts with https:// or http://.");
    }
    return tag;
}

}  // namespace qv::gui
