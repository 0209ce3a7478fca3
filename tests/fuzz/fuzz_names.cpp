// Arbitrary file names through both readers: no crash, no negative price, no
// quantity below 1, and a clean title never longer than the name it came from.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QRegularExpression>
#include <QString>

#include "titlecodes/folder_rules.h"
#include "titlecodes/local_names.h"
#include "titlecodes/code_rules.h"

namespace {

// Aborts instead of using assert, which NDEBUG would remove; the fuzzer takes the abort as a crash
// and keeps the input.
void check(bool ok) {
    if (!ok) std::abort();
}

// Counts code points, so an emoji is 1 here though it takes 2 units in a QString.
qsizetype points(const QString& s) { return s.toUcs4().size(); }

// A missing price passes, while NaN fails because NaN >= 0 is false.
void check_price(const std::optional<double>& p) { check(!p || *p >= 0.0); }

// The trailing-price strip searched over the whole title, without the
// reader's shortcut to the trailing run of price characters.
QString strip_by_full_search(const QString& title, bool had_brackets) {
    // The n is optional here and required in the second pattern: "Jas 0450" becomes "Jas" only
    // with had_brackets, "Jas n0450" in both cases. Both are static, so they are compiled once and
    // not for every input.
    static const QRegularExpression with_n(QStringLiteral(R"(\s*(?:\d+x)?n?\d{3,6}(?:x\d+|\d{1,3}x)?(?:\.\d+)?\s*\z)"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression n_needed(QStringLiteral(R"(\s*(?:\d+x)?n\d{3,6}(?:x\d+|\d{1,3}x)?(?:\.\d+)?\s*\z)"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::UseUnicodePropertiesOption);
    if (title.isEmpty()) return title;
    const QRegularExpressionMatch m = (had_brackets ? with_n : n_needed).match(title);
    return (m.hasMatch() ? title.left(m.capturedStart()) : title).trimmed();
}

}  // namespace

// Called by libFuzzer once per input. The bytes have no closing NUL, so size alone marks their
// end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qv;
    static const utils::KnownCodes known{"VE3", "NL", "UK", "S", "99", "X1"};
    static const Record coding_on = {{"title_coding_enabled", true}};

    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // Measured after decoding, as invalid bytes become replacement characters and the byte count
    // would not compare.
    const qsizetype length = points(name);

    const utils::BatchName read = utils::read_batch_name(name, known);
    check_price(read.tail.price);
    check_price(read.tail.second_price);
    check(!read.tail.quantity || *read.tail.quantity >= 1);
    check(!read.quantity || *read.quantity >= 1);
    check(points(read.clean_title) <= length);
    // More codes than the known set holds would mean that one was reported twice.
    check(read.codes.size() <= known.size());
    for (bool had : {false, true})
        check(utils::_strip_trailing_price_tokens(name, had) == strip_by_full_search(name, had));
    const QString composed = logic::_compose_title(read.clean_title, read.codes, Record::object(), coding_on);
    // The clean title and the codes both came out of the name, so joining them again must not give
    // more than it had.
    check(points(composed) <= length);

    for (bool bare : {false, true}) {
        const logic::StemPrice got = logic::_parse_price_qty_from_stem(name, bare);
        check_price(got.price);
        check(got.quantity >= 1);
        check(points(logic::_clean_title_from_stem(name, bare)) <= length);
    }
    (void)logic::_tokens_after_last_bracket_before_price(name, known.longest_first());
    const QString stem = logic::_image_stem(name);
    check(points(stem) <= length);
    (void)utils::main_name_of(stem, {stem}, utils::LetterScope::AnyScript);
    return 0;
}
