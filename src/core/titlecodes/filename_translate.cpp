/*
 * Sorts a record of text pairs once, then walks a text from the left and swaps in the first entry
 * that fits. The constructor's order is what makes the first hit in apply the right one, so the
 * two must change together.
 */
#include "titlecodes/filename_translate.h"

#include <QList>
#include <algorithm>

namespace qv::utils {

TranslationTable::TranslationTable(const Record& table) {
    if (!table.is_object()) return;
    for (auto it = table.begin(); it != table.end(); ++it) {
        const Record& v = it.value();
        if (!(v.is_string() || v.is_number() || v.is_boolean())) continue;
        const QString key = QString::fromStdString(it.key());
        // An empty key would fit at each position and move the scan by zero, so apply would never
        // end.
        if (key.isEmpty()) continue;
        m_entries.push_back({key, to_text(v)});
    }
    // Longest key first, so "_AE" wins over "_A" followed by "E"; equal
    // lengths alphabetically, so the result never depends on the file's order.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        const qsizetype la = cp_len(a.key);
        const qsizetype lb = cp_len(b.key);
        if (la != lb) return la > lb;
        return less_by_code_points(a.key, b.key);
    });
}

QString TranslationTable::apply(const QString& text) const {
    if (text.isEmpty() || m_entries.empty()) return text;
    QString out;
    out.reserve(text.size());
    const QStringView view(text);
    qsizetype i = 0;
    while (i < text.size()) {
        const Entry* hit = nullptr;
        for (const Entry& e : m_entries) {
            if (view.mid(i).startsWith(e.key)) {
                hit = &e;
                break;
            }
        }
        if (hit) {
            out += hit->value;
            // Moves past the key in the source only. With A -> B and B -> C, "AB" becomes "BC",
            // since the B just written is not read.
            i += hit->key.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

QString apply_translations(const QString& text, const Record& table) {
    if (text.isEmpty() || !table.is_object() || table.empty()) return text;
    return TranslationTable(table).apply(text);
}

}  // namespace qv::utils
