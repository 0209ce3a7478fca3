#pragma once
// The batch settings window opened on a folder before a batch starts.

#include <QString>
#include <functional>

#include "logic/start_payload.h"

class QWidget;

namespace qv::gui {

// Opens the window over `parent` on `initial_folder`. "Go!" writes the batch
// settings and calls on_go with the start payload (then the window closes);
// the window's close button calls on_close instead.
QWidget* open_start_tabs_window(QWidget* parent, const QString& initial_folder,
                                std::function<void(const logic::StartPayload&)> on_go,
                                std::function<void()> on_close);

}  // namespace qv::gui
