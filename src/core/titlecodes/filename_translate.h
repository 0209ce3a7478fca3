#pragma once
// File-name translations: the seller's table (settings `filename_translations`,
// text -> replacement) applied to photo stems before they are read. Keys are
// plain text, never pattern syntax; the longest key wins at each position.

#include <QString>
#include <vector>

#include "base/record.h"

namespace qv::utils {

// A table prepared once for many stems.
class TranslationTable {
public:
    TranslationTable() = default;
    // Entries whose value is not text, a number or true/false are ignored,
    // as are empty keys.
    explicit TranslationTable(const Record& table);

    bool empty() const { return m_entries.empty(); }
    // Scans from the left; at each position the first key (longest, then
    // alphabetical) that matches case-sensitively is replaced; replaced text
    // is not scanned again.
    QString apply(const QString& text) const;

private:
    struct Entry {
        QString key;
        QString value;
    };
    std::vector<Entry> m_entries;  // longest first, then alphabetical
};

// The text with the table applied; unchanged when either is empty.
QString apply_translations(const QString& text, const Record& table);

}  // namespace qv::utils
