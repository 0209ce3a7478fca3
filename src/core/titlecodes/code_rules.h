#pragma once
// The photo file-name convention as the batch reads it: the title, the title
// codes of the first bracket block and of the tail, the quantity marker
// inside a block, and the price tail after the last "]".
//
//   "Vase [VE3+NL] 995x2.1295"  ->  title "Vase", codes VE3 NL,
//                                   price 9.95, second price 12.95, quantity 2
//
// Nothing here keeps state or reads the settings file, except the fresh-read
// overload of title_coding_enabled(). No function throws on any input.

#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/record.h"

namespace qv::utils {

// Price, second price and quantity read from a price tail. Prices are P/100
// and S/100 (the digits are cents); quantity is at least 1, and nothing for the
// bare-price form.
struct PriceTail {
    std::optional<double> price;
    std::optional<double> second_price;
    std::optional<int> quantity;
};

// The known title codes prepared for scanning: longest first, then
// alphabetically, each once. Matching ignores case; a found code is reported
// in the form it has here (the rule code collects them upper-case).
class KnownCodes {
public:
    KnownCodes() = default;
    KnownCodes(const QSet<QString>& codes);       // NOLINT: implicit on purpose
    KnownCodes(const QStringList& codes);         // NOLINT
    KnownCodes(std::initializer_list<const char*> codes);

    const QStringList& longest_first() const { return m_codes; }
    bool empty() const { return m_codes.isEmpty(); }
    int size() const { return int(m_codes.size()); }

    // Index of the longest code matching `text` (ASCII letters and digits
    // only) at position `pos`, ignoring case; -1 when none.
    int match_at(const QString& text, int pos) const;

    // Same, on text already reduced to upper-case ASCII letters and digits.
    int match_upper_at(const std::string& upper, size_t pos) const;

private:
    void prepare(QStringList codes);
    QStringList m_codes;
    // Upper-case form of each code; empty when it cannot occur in a scan
    // (anything but ASCII letters and digits).
    std::vector<std::string> m_upper;
    // First character (upper-case ASCII) -> indexes into m_codes, longest first.
    std::array<std::vector<int>, 128> m_by_first;
};

// The four price-tail forms (P: 3 to 6 digits of cents, Q: quantity digits,
// n: an optional letter n before P):
//   QxnP "2x995"   nPxQ "995x2"   nPQx "9953x"   nP "995"
enum class TailForm { QxnP, nPxQ, nPQx, nP };

// Whether the whole of `text` (code points) has that form, with an optional
// ".S" second price when `allow_second`; fills `out` on a match.
bool match_tail_form(TailForm form, const QList<uint>& text, bool allow_second, PriceTail& out);

// Where the trailing run of characters a price form is made of (digits, x,
// n, ".", whitespace) begins. A price form at the end of a text never starts
// before it, so the pattern searches only need to look from there on.
qsizetype price_run_start(const QString& text);

// One raw title read the way the batch pipeline reads it.
struct BatchName {
    QString code_block;        // the first "[...]" with its brackets, or empty
    QString clean_title;       // blocks removed, tidied, tail cut off; the
                               // trailing-price strip is left to title composition
    QStringList codes;         // code block's codes, then the tail's new ones
    PriceTail tail;            // the price tail (quantity: tail forms only)
    std::optional<int> quantity;  // quantity marker of a block, else the tail's
};

// All steps of the batch reading of one raw title.
BatchName read_batch_name(const QString& raw_title, const KnownCodes& known);

// (code block with its brackets or empty, clean title before the tail is cut).
std::pair<QString, QString> extract_code_and_clean(const QString& raw_title);

// Text after the last "]"; the whole title when it has none.
QString _tail_after_last_bracket(const QString& raw_title);

// Text after the last "]"; empty when there is no "]" or nothing follows it.
QString _suffix_after_last_bracket(const QString& raw_title);

// The price tail forms QxnP, nPxQ, nPQx, nP, each with an optional ".S".
PriceTail _parse_tail_price_qty(const QString& raw_title);

// (price, second price) of the price tail.
std::pair<std::optional<double>, std::optional<double>> _parse_prices_after_bracket(const QString& raw_title);

// The first quantity marker (".2" in "[VE3.2]"), else the tail's quantity.
std::optional<int> _parse_quantity_from_title(const QString& raw_title);

// The clean title without a trailing price form; without brackets the "n"
// before the price is required ("Red Vase N995" -> "Red Vase").
QString _strip_trailing_price_tokens(const QString& clean_title, bool had_brackets = true);

// Known codes found in a code block or tail, longest match first at each
// position, in the order found, each once.
QStringList _greedy_tokens_from_block(const QString& text, const KnownCodes& known);

// The file-name coding switch: true/false (also "true"/"1"/"yes"/"on" text
// and non-zero numbers), false when missing.
bool title_coding_enabled(const Record& cfg);
// Same, from the settings file read fresh.
bool title_coding_enabled();

// Which letters and digits the main-name rule counts.
enum class LetterScope {
    AnyScript,  // the batch pipeline: letters and digits of every script
    Ascii,      // the listings manager: A-Z, a-z and 0-9 only
};

// Main name of a photo stem: a stem ending in a letter belongs to the stem
// without that letter when that shorter stem is also among `stems`, or always
// when the letter follows a digit ("Vase 995a" -> "Vase 995"). One letter at
// most is dropped.
QString main_name_of(const QString& stem, const QSet<QString>& stems, LetterScope scope);
// The same rule as a length (the main name is the stem's first so many
// characters), for a caller that keeps the stems in a structure of its own.
qsizetype main_name_length(QStringView stem, const std::function<bool(QStringView)>& is_stem, LetterScope scope);

}  // namespace qv::utils
