#pragma once
// Text colours that stay readable on the program's dark surfaces. The status
// colours the windows share (a green for done, a red for failed) are brand
// colours picked for white backgrounds; on the teal surfaces they read at
// 1.6 to 2.1 : 1, so every window that draws one on a surface asks here for
// the nearest shade that reads.

#include <QColor>

namespace qv {

// WCAG's contrast ratio of two colours: 1 (the same) to 21 (black on white).
double contrast_ratio(const QColor& a, const QColor& b);

// `text` itself where it reads on `ground` at `ratio` or better; else the
// least change of it that does: mixed towards white on a dark ground, towards
// black on a light one (keeping its hue as far as it can).
QColor readable_on(const QColor& text, const QColor& ground, double ratio);

// The ratio every text of the program reads at on its ground.
inline constexpr double kReadableText = 4.5;

}  // namespace qv
