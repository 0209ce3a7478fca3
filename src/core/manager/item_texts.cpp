/*
 * Builds short display texts for bucket items and reads the flags behind them from records. The
 * two shortening functions work apart: one counts characters, the other asks the caller's measure
 * for a width and tries ever harsher cuts until one fits. The rest turn record values into a
 * label, a count, a banner or a switch state.
 */
#include "manager/item_texts.h"

#include "titlecodes/local_names.h"

namespace qv::manager {

QString _preview_trim_text(const QString& text, int max) {
    const QString t = logic::_norm_ws(text);
    // Counted in code points, so a character stored as a surrogate pair is not split. With max 5,
    // abcdefg becomes abcd and the ellipsis; a max below 1 means no limit.
    const QList<uint> points = t.toUcs4();
    if (max < 1 || points.size() <= max) return t;
    QString cut = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), max - 1);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    return cut + QStringLiteral("…");
}

QString elide_at_words(const QString& text, int room, const std::function<int(const QString&)>& width) {
    if (width(text) <= room) return text;
    const QString more = QStringLiteral(" …");
    const auto fits = [&](const QString& kept) { return !kept.isEmpty() && width(kept + more) <= room; };
    // The later parts of "count — when" go whole, before any word of the first.
    const QString separator = QString::fromUtf8(" — ");
    const QStringList parts = text.split(separator);
    // Starts one part short, as the whole text is known not to fit: with three parts, the first
    // two are tried, then the first alone.
    for (qsizetype keep = parts.size() - 1; keep >= 1; --keep) {
        const QString kept = parts.mid(0, keep).join(separator).trimmed();
        if (fits(kept)) return kept + more;
    }
    // The later parts have been given up by now, so only the first one's words are tried; a single
    // word skips this loop.
    const QStringList words = parts.first().split(QChar(' '), Qt::SkipEmptyParts);
    for (qsizetype keep = words.size() - 1; keep >= 1; --keep) {
        QString kept = words.mid(0, keep).join(QChar(' '));
        // A word kept with its comma or colon reads as if more followed at once.
        while (!kept.isEmpty() && QStringLiteral(",;:-–—").contains(kept.back())) kept.chop(1);
        if (fits(kept.trimmed())) return kept.trimmed() + more;
    }
    const QString dots = QStringLiteral("…");
    // As a last resort letters go one at a time, a surrogate pair as one, and the result is empty
    // when not even the ellipsis fits.
    QString cut = text;
    while (!cut.isEmpty() && width(cut + dots) > room) cut.chop(cut.back().isLowSurrogate() && cut.size() > 1 ? 2 : 1);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    return width(cut + dots) <= room ? cut + dots : QString();
}

QString _desc_status_for(const Record& item) {
    // A blank text decides first, whatever source is recorded.
    if (trimmed_text_at(item, "description_override").isEmpty()) return QStringLiteral("No desc");
    const QString source = trimmed_text_at(item, "description_source").toLower();
    if (source == u"ai") return QStringLiteral("AI draft");
    if (source == u"mixed") return QStringLiteral("Reviewed");
    return QStringLiteral("Custom");
}

bool revise_marked(const Record& item) {
    const Record* mark = find(item, "_revise_marked");
    return mark && is_truthy(*mark);
}

int revise_marked_count(const ItemViews& items) {
    int n = 0;
    for (const ItemView& item : items)
        if (item && revise_marked(*item)) ++n;
    return n;
}

std::optional<QString> revise_banner_text(int marked, bool listings_mode) {
    if (marked <= 0) return std::nullopt;
    if (!listings_mode) return QStringLiteral("REVISE MODE — variation listing to revise");
    return QStringLiteral("REVISE MODE — %1 listing(s) to revise").arg(marked);
}

bool ai_switch_on(const Record& cfg) {
    const Record* v = find(cfg, AI_SWITCH_KEY);
    return !v || is_truthy(*v);
}

}  // namespace qv::manager
