#pragma once
// Answers the pipeline's message boxes and dialogs as a seller would, and
// catches addresses handed to the desktop instead of opening a browser or a
// file manager.

#include <QMessageBox>
#include <QString>
#include <map>
#include <utility>

#include "support/gui_helpers.h"
#include "support/url_catcher.h"

namespace qv::test {

// The pipeline's boxes answered as the seller mostly does: the button given
// for the box's title, else OK, else No, else Cancel.
struct Answerer : BoxAnswerer {
    explicit Answerer(std::map<QString, QMessageBox::StandardButton> for_title = {})
        : BoxAnswerer(std::move(for_title)) {
        answer = QMessageBox::Ok;
        fallback = {QMessageBox::No, QMessageBox::Cancel};
    }
};

}  // namespace qv::test
