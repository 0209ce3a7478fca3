/*
 * Answers questions about title codes with fixed results that do not depend on the input.
 * KnownCodes stores its list, but match_at reports no match at any place, the readers return empty
 * results and the switches return false. The two functions that clean a name return it unchanged.
 */
#include "utils/code_rules.h"

namespace qv::utils {

// A QSet has no defined order, so m_codes may be ordered differently from run to run; the other
// two constructors keep the caller's order and any duplicates.
KnownCodes::KnownCodes(const QSet<QString>& codes) { prepare(QStringList(codes.begin(), codes.end())); }
KnownCodes::KnownCodes(const QStringList& codes) { prepare(codes); }
KnownCodes::KnownCodes(std::initializer_list<const char*> codes) {
    QStringList l;
    for (const char* c : codes) l << QString::fromUtf8(c);
    prepare(l);
}
void KnownCodes::prepare(QStringList codes) { m_codes = codes; }
int KnownCodes::match_at(const QString&, int) const { return -1; }

BatchName read_batch_name(const QString&, const KnownCodes&) { return {}; }
std::pair<QString, QString> extract_code_and_clean(const QString&) { return {}; }
QString _tail_after_last_bracket(const QString&) { return {}; }
QString _suffix_after_last_bracket(const QString&) { return {}; }
PriceTail _parse_tail_price_qty(const QString&) { return {}; }
std::pair<std::optional<double>, std::optional<double>> _parse_prices_after_bracket(const QString&) { return {}; }
std::optional<int> _parse_quantity_from_title(const QString&) { return {}; }
QString _strip_trailing_price_tokens(const QString& t, bool) { return t; }
QStringList _greedy_tokens_from_block(const QString&, const KnownCodes&) { return {}; }
bool title_coding_enabled(const Record&) { return false; }
bool title_coding_enabled() { return false; }
bool truthy(const Record&) { return false; }
QString main_name_of(const QString& stem, const QSet<QString>&, LetterScope) { return stem; }

}  // namespace qv::utils
