#pragma once
// The user guide: the maker's online documentation in the default browser.

#include <QString>

class QWidget;

namespace qv::gui {

// Settings key of the documentation host; without it the server's base URL serves.
inline constexpr const char* DOCS_BASE_URL_KEY = "docs_base_url";

// The address of the guide's title-codes section.
QString user_guide_url();

// Opens the guide in the browser; creates no window (the parent plays no part).
void open_user_guide_html(QWidget* parent = nullptr);

}  // namespace qv::gui
