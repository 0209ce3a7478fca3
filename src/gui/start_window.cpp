/*
 * Yields no payload and a null window, and the status call does nothing.
 */
#include "gui/start_window.h"

#include <QWidget>

namespace qv::gui {

std::optional<logic::StartPayload> get_folder_settings() { return std::nullopt; }
QWidget* start_window() { return nullptr; }
void schedule_signed_out_status() {}

}  // namespace qv::gui
