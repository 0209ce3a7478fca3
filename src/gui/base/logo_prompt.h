#pragma once
// "Logo image..." of the description template editors: one prompt, one
// refusal and one escaped element for both.

#include <QString>
#include <optional>

class QWidget;

namespace qv::gui {

// Asks for the logo's web address and returns the element to insert. A
// cancelled or blank answer gives nothing; an address that is not http(s)
// gives nothing after one warning.
std::optional<QString> ask_logo_image_tag(QWidget* parent);

}  // namespace qv::gui
