#pragma once
// The start window (class App) and the main loop's entry into it.

#include <optional>

#include "logic/start_payload.h"

class QWidget;

namespace qv::gui {

// Builds a fresh start window, runs the event loop until it closes and returns
// the start payload when the Classic path ended with "Go!", else nothing.
std::optional<logic::StartPayload> get_folder_settings();

// The start window of this pass, or nullptr once it is gone.
QWidget* start_window();

// Shows the signed-out status on the start window (if one exists), from the UI
// thread's scheduler. Safe to call from any thread.
void schedule_signed_out_status();

}  // namespace qv::gui
