#include "manager/item_texts.h"

#include "titlecodes/local_names.h"

namespace qv::manager {

QString _preview_trim_text(const QString& text, int max) {
    const QString t = logic::_norm_ws(text);
    const QList<uint> points = t.toUcs4();
    if (max < 1 || points.size() <= max) return t;
    QString cut = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), max - 1);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    return cut + QStringLiteral("…");
}

QString _desc_status_for(const Record& item) {
    if (trimmed_text_at(item, "description_override").isEmpty()) return QStringLiteral("No desc");
    const QString source = trimmed_text_at(item, "description_source").toLower();
    if (source == u"ai") return QStringLiteral("AI draft");
    if (source == u"mixed") return QStringLiteral("Reviewed");
    return QStringLiteral("Custom");
}

int revise_marked_count(const DraftItems& items) {
    int n = 0;
    for (const DraftItem& item : items) {
        const Record* mark = item ? find(*item, "_revise_marked") : nullptr;
        if (mark && is_truthy(*mark)) ++n;
    }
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
