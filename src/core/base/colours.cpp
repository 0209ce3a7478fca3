#include "base/colours.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

double luminance(const QColor& c) {
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor mixed(const QColor& from, const QColor& to, double share) {
    const QColor a = from.toRgb(), b = to.toRgb();
    const auto mix = [share](double x, double y) { return x + (y - x) * share; };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())));
}

}  // namespace

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readable_on(const QColor& text, const QColor& ground, double ratio) {
    if (!text.isValid() || !ground.isValid() || contrast_ratio(text, ground) >= ratio) return text;
    // White reads best on a ground darker than the middle grey, black on a lighter one.
    const QColor away = contrast_ratio(Qt::white, ground) >= contrast_ratio(Qt::black, ground) ? QColor(Qt::white)
                                                                                             : QColor(Qt::black);
    if (contrast_ratio(away, ground) < ratio) return away;
    // Contrast grows with the share of white (or black): the least share that
    // reads, found by halving, rounded up to whole colour steps.
    double low = 0.0, high = 1.0;
    for (int i = 0; i < 24; ++i) {
        const double mid = (low + high) / 2;
        (contrast_ratio(mixed(text, away, mid), ground) >= ratio ? high : low) = mid;
    }
    // Whole colour steps may round back under the ratio: step on until it reads.
    const auto whole = [](const QColor& c) { return QColor(c.red(), c.green(), c.blue()); };
    QColor found = whole(mixed(text, away, high));
    for (int i = 0; i < 64 && contrast_ratio(found, ground) < ratio; ++i) found = whole(mixed(found, away, 1.0 / 64));
    return found;
}

}  // namespace qv
