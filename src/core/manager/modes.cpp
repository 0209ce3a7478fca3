/*
 * Turns the mode text an opener passes into the texts and flags a window runs on, and builds the
 * window title from the resulting label. The functions share no state; the title needs a ModeInfo
 * whose label is already filled.
 */
#include "manager/modes.h"

namespace qv::manager {

ModeInfo reduce_mode(const QString& incoming) {
    QString m = incoming.trimmed().toLower();
    // The default goes in after trimming, so a text of blanks alone also becomes "varistack" and,
    // unlike an unknown value, still sets last_mode below.
    if (m.isEmpty()) m = QStringLiteral("varistack");
    ModeInfo info;
    if (m == u"single") {
        // Shares its mode text with Collections; code that must tell the two apart has to read
        // single_mode.
        info.mode = QStringLiteral("listings");
        info.single_mode = true;
        info.label = QStringLiteral("Single items");
        info.subtitle = QStringLiteral(
            "Add photos, check your items, then review the batch in your browser. Profiles and AI are optional.");
        info.last_mode = QStringLiteral("single");
        info.initial_status = QStringLiteral("Unsold");
    } else if (m == u"listings") {
        info.mode = m;
        info.label = QStringLiteral("Collections");
        info.subtitle = QStringLiteral("Load a folder, pick a profile + category, then build single-listing drafts.");
        info.last_mode = QStringLiteral("beginner");
        info.initial_status = QStringLiteral("Unsold");
    } else {
        // Unknown values are kept as they came; the window then works as the
        // variation mode, as every test of the mode asks for "listings".
        info.mode = m;
        info.label = QStringLiteral("Multi-variations");
        info.subtitle = QStringLiteral("Select online listings or local images, then build a MultiListing draft.");
        // " Foo " ends up here as mode "foo", with last_mode left at nullopt.
        if (m == u"varistack") info.last_mode = QStringLiteral("varistack");
        info.initial_status = QStringLiteral("All");
    }
    return info;
}

QString manager_title(const ModeInfo& m) { return QStringLiteral("Quorvex - ") + m.label; }

}  // namespace qv::manager
