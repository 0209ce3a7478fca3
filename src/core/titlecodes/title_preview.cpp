/*
 * Turns a typed title into the texts of the guide's preview, each step working on the result of
 * the one before. _parse_title cuts variant letter, price, codes and quantity out of the text and
 * keeps the rest as base title. _context_basic or _context_adv picks the matching maps from the
 * settings, and _apply_title_logic expands the codes against them and builds final title and item
 * specifics. preview_band and preview_details then word that result for display. The known codes
 * must reach the parse longest first, which _known_title_code_keys takes care of.
 */
#include "titlecodes/title_preview.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "settings/config.h"
#include "settings/shared_settings.h"
#include "titlecodes/filename_translate.h"
#include "titlecodes/local_names.h"

namespace qv::logic {

namespace {

// Accepts 0 to 9 only, not the digits of other scripts, and refuses an empty text, so callers may
// index and convert what passes.
bool ascii_digits_only(const QString& s) {
    if (s.isEmpty()) return false;
    for (QChar c : s) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

bool is_ascii_letter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The sort is stable: codes of equal length keep the order they came in, so S, UK, M becomes UK,
// S, M.
void sort_longest_first(QStringList& codes) {
    std::stable_sort(codes.begin(), codes.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

// The object entries of a settings list; nothing when it is not a list.
std::vector<const Record*> records_of(const Record& cfg, const char* key) {
    // The pointers lead into cfg itself and are valid only while the caller keeps cfg alive and
    // unchanged.
    std::vector<const Record*> out;
    const Record* list = find(cfg, key);
    if (!list || !list->is_array()) return out;
    for (const Record& e : *list) {
        if (e.is_object()) out.push_back(&e);
    }
    return out;
}

// The trailing variant letter b..z, read only where a photo name would be
// read so: glued to a digit ("995b") or to punctuation ("[M]b"). A letter
// that ends a word ("Vase", "Size L") is part of the title.
std::optional<int> take_variant_letter(QString& text) {
    if (text.size() < 2) return std::nullopt;
    const QChar last = text.back();
    const QChar before = text.at(text.size() - 2);
    if (!is_ascii_letter(last)) return std::nullopt;
    const char16_t lower = last.toLower().unicode();
    // The letter a is no variant: it stays in the text, and b, the first one accepted, gives 2.
    if (lower < u'b') return std::nullopt;
    const bool after_digit = before >= u'0' && before <= u'9';
    // A space before the letter does not count as a separator, so "[M]b" gives 2 while "[M] b"
    // keeps its letter in the title.
    const bool after_separator = !before.isLetterOrNumber() && !before.isSpace();
    if (!after_digit && !after_separator) return std::nullopt;
    text.chop(1);
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return int(lower - u'a') + 1;
}

QString value_text(const Record& v) {
    if (!v.is_array()) return to_text(v);
    QStringList parts;
    for (const Record& e : v) parts << to_text(e);
    return parts.join(", ");
}

}  // namespace

// ---- settings ----------------------------------------------------------------

Record _load_config() {
    const settings::Shared now = settings::shared();
    // Any state but Ok gives an empty object, so callers can look keys up without checking whether
    // the load worked.
    return now.state == settings::LoadState::Ok ? *now.cfg : Record::object();
}

double _get_config_mtime() {
    std::error_code ec;
    // The error_code form reports a missing or unreadable file through ec instead of throwing;
    // every such failure becomes 0.0.
    const auto when = std::filesystem::last_write_time(utils::config_path().toStdString(), ec);
    if (ec) return 0.0;
    // The file clock's epoch is left to the implementation, so the time is moved to the system
    // clock to count seconds from 1970.
    const auto sys = std::chrono::file_clock::to_sys(when);
    return std::chrono::duration<double>(sys.time_since_epoch()).count();
}

QStringList _known_title_code_keys(const Record& cfg) {
    const Record* list = find(cfg, "code_mappings");
    if (!list || !list->is_array()) return {};
    QStringList codes;
    for (const Record& e : *list) {
        // A single entry that is not an object empties the whole list, whereas records_of merely
        // skips it. With no known codes, segments are then no longer split.
        if (!e.is_object()) return {};
        const QString code = trimmed_text_at(e, "code").toUpper();
        if (!code.isEmpty() && !codes.contains(code)) codes << code;
    }
    sort_longest_first(codes);
    return codes;
}

QStringList _known_title_code_keys() { return _known_title_code_keys(_load_config()); }

// ---- parse -------------------------------------------------------------------

QStringList _split_segment_to_known_codes(const QString& segment, const QStringList& known) {
    const QString seg = segment.trimmed().toUpper();
    if (seg.isEmpty()) return {};
    // Without known codes there is nothing to split by, so the whole segment is one code.
    if (known.isEmpty()) return {seg};
    QStringList out;
    qsizetype pos = 0;
    while (pos < seg.size()) {
        const QStringView rest = QStringView(seg).mid(pos);
        // The first match in list order wins, which is the longest only because known is sorted
        // that way. With UK, U and M known, "UKMX" gives UK, M and then X as the unknown rest.
        // Empty codes are passed over because they would match without moving pos, and the loop
        // would not end.
        auto hit = std::find_if(known.begin(), known.end(),
                                [&](const QString& k) { return !k.isEmpty() && rest.startsWith(k); });
        if (hit == known.end()) {
            out << rest.toString();
            break;
        }
        out << *hit;
        pos += hit->size();
    }
    return out;
}

std::optional<QString> _money_from_int(const std::optional<QString>& digits) {
    if (!digits) return std::nullopt;
    QString t = digits->trimmed();
    if (!ascii_digits_only(t)) return std::nullopt;
    while (t.size() > 1 && t.front() == u'0') t.remove(0, 1);
    if (t == u"0") t.clear();
    while (t.size() < 3) t.prepend(u'0');
    // At least three digits are there by now, so a digit always stands before the point: "5" was
    // padded to "005" and gives "0.05", "0995" lost its zero and gives "9.95".
    return t.left(t.size() - 2) + u'.' + t.right(2);
}

PreviewParse _parse_title(const QString& typed, const QString& listing_type) {
    return _parse_title(typed, listing_type, _known_title_code_keys());
}

PreviewParse _parse_title(const QString& typed, const QString& listing_type, const QStringList& known) {
    // A bracket, the cents glued to it, an optional ".<cents>" and then no
    // further letter, digit or underscore: "[M]995.40x2" prices 9.95 only.
    static const QRegularExpression price_bracket(
        QStringLiteral(R"(\[([^\]]*)\]([0-9]{1,7})(?:\.([0-9]{1,7}))?(?![A-Za-z0-9_]))"));
    // Only letters and digits in groups parted by single dots count as codes; a bracket such as
    // "[two words]" does not match and stays in the title. "[.3]" does not match either and is
    // left for qty_block.
    static const QRegularExpression code_block(QStringLiteral(R"(\[([A-Za-z0-9]+(?:\.[A-Za-z0-9]+)*)\])"));
    static const QRegularExpression qty_block(QStringLiteral(R"(\[\.([0-9]+)\])"));

    PreviewParse out;
    QStringList codes;

    // Reads the inside of one bracket. A number after the first dot is a quantity, and the first
    // quantity found is kept: "[UK.2.5]" gives UK and 2, and the 5 is dropped. A number in first
    // place, as in "[20]", is a code. A number too large for int is dropped without setting a
    // quantity.
    auto read_content = [&](const QString& content) {
        const QStringList segments = content.split(u'.');
        for (qsizetype i = 0; i < segments.size(); ++i) {
            const QString seg = segments[i].trimmed();
            if (seg.isEmpty()) continue;
            if (i > 0 && ascii_digits_only(seg)) {
                bool ok = false;
                const int q = seg.toInt(&ok);
                if (ok && !out.qty) out.qty = q;
                continue;
            }
            codes << _split_segment_to_known_codes(seg, known);
        }
    };

    QString text = typed.trimmed();
    // Sellers paste whole file names; the picture extension is no part of the title.
    text = _image_stem(text, utils::TranslationTable{}).trimmed();
    // Has to run before the price is matched: price_bracket refuses a letter right after the
    // cents, so "[S]995b" would yield no price with its b still on. It also has to follow the
    // removal of the extension, which would hide the letter.
    out.variant_index = take_variant_letter(text);

    // Only the first priced bracket is taken, and it is read ahead of the plain ones, so its
    // quantity wins: "[A.3] Ring [B.2]500" gives quantity 2, start price 5.00 and the codes B, A.
    if (const auto m = price_bracket.match(text); m.hasMatch()) {
        out.start_price = _money_from_int(m.captured(2));
        if (m.hasCaptured(3)) out.bin_price = _money_from_int(m.captured(3));
        const QString content = m.captured(1).trimmed();
        if (!content.isEmpty()) read_content(content);
        text.replace(m.capturedStart(), m.capturedLength(), u' ');
        text = text.trimmed();
    }

    QString rest;
    // The remaining text is gathered in rest rather than cut out of text, because the match
    // offsets refer to the unchanged text. A space takes each bracket's place, so "Ring[M]Gold"
    // does not become one word.
    qsizetype from = 0;
    for (auto it = code_block.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        read_content(m.captured(1).trimmed());
        rest += QStringView(text).mid(from, m.capturedStart() - from);
        rest += u' ';
        from = m.capturedEnd();
    }
    rest += QStringView(text).mid(from);
    text = rest.trimmed();

    // A standalone "[.3]" counts only when no other bracket has set the quantity; otherwise, or
    // when the number does not fit an int, it stays in the text.
    if (const auto m = qty_block.match(text); m.hasMatch() && !out.qty) {
        bool ok = false;
        const int q = m.captured(1).toInt(&ok);
        if (ok) {
            out.qty = q;
            text.replace(m.capturedStart(), m.capturedLength(), u' ');
            text = text.trimmed();
        }
    }

    for (const QString& c : codes) {
        if (!out.codes.contains(c)) out.codes << c;
    }
    sort_longest_first(out.codes);
    out.base_title = _norm_ws(text);

    const QString type = listing_type.toLower();
    // The listing type overrides what was typed: an auction always has quantity 1, and a fixed
    // listing keeps only the start price. Any other type leaves both as read.
    if (type == u"auction") out.qty = 1;
    else if (type == u"fixed") out.bin_price.reset();
    return out;
}

// ---- composition -------------------------------------------------------------

PreviewContext _context_basic(const Record& cfg) {
    PreviewContext ctx;
    for (const Record* e : records_of(cfg, "code_mappings")) {
        const QString code = trimmed_text_at(*e, "code").toUpper();
        // When two entries share a code, the later one replaces the earlier.
        if (!code.isEmpty()) ctx.code_maps[code.toStdString()] = *e;
    }
    return ctx;
}

PreviewContext _context_adv(const Record& cfg, const std::optional<QString>& folder) {
    PreviewContext ctx = _context_basic(cfg);
    const auto maps = records_of(cfg, "folder_category_mappings");
    if (maps.empty()) return ctx;
    // The first mapping is the fallback, kept when no folder is given or none matches. Apart from
    // the slashes, the comparison is exact, case included.
    ctx.folder_map = *maps.front();
    if (!folder) return ctx;
    const QString want = QString(*folder).replace(u'\\', u'/');
    for (const Record* m : maps) {
        if (text_at(*m, "folder").replace(u'\\', u'/') == want) {
            ctx.folder_map = *m;
            break;
        }
    }
    return ctx;
}

QStringList _expand_codes(const QStringList& codes, const Record& code_maps, const Record& folder_map) {
    // Collects the codes that mean something here: the global ones and those in any aspect table
    // of the folder mapping. A code in this set is never split.
    QSet<QString> reach;
    if (code_maps.is_object()) {
        for (const auto& [k, v] : code_maps.items()) reach << qs(k).toUpper();
    }
    const Record code_tables = object_at(folder_map, "map_value_codes");
    for (const auto& [aspect, table] : code_tables.items()) {
        if (!table.is_object()) continue;
        for (const auto& [k, v] : table.items()) reach << qs(k).toUpper();
    }
    QStringList out;
    for (const QString& raw : codes) {
        const QString code = raw.toUpper();
        if (reach.contains(code)) {
            out << code;
            continue;
        }
        const QList<uint> chars = code.toUcs4();
        QStringList parts;
        // Only codes of exactly two characters are split, counted as code points so that a
        // surrogate pair is one character. A character not in reach is left out: with only M
        // known, "MX" becomes M. If neither is known, the code stays whole.
        if (chars.size() == 2) {
            for (uint c : chars) {
                const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
                if (reach.contains(one)) parts << one;
            }
        }
        if (parts.isEmpty()) out << code;
        else out << parts;
    }
    return out;
}

PreviewResult _apply_title_logic(const PreviewParse& parsed, const PreviewContext& ctx) {
    PreviewResult r;
    r.codes = _expand_codes(parsed.codes, ctx.code_maps, ctx.folder_map);

    QStringList front, back;
    for (const QString& code : r.codes) {
        const Record* entry = find(ctx.code_maps, code.toStdString().c_str());
        if (!entry) continue;
        const QString text = trimmed_text_at(*entry, "text");
        if (text.isEmpty()) continue;
        // A code text without a position goes in front, and any position other than "before" puts
        // it behind.
        const QString pos = text_at(*entry, "position").toLower();
        (pos.isEmpty() || pos == u"before" ? front : back) << text;
    }
    // The folder text has the opposite default: only an explicit "before" puts it in front. It
    // joins after the code texts, so "Extra" from a code, the title "Ring" and a folder text
    // "Silver" without position give "Extra Ring Silver".
    const QString folder_text = trimmed_text_at(ctx.folder_map, "title_text");
    if (!folder_text.isEmpty()) {
        (text_at(ctx.folder_map, "position").toLower() == u"before" ? front : back) << folder_text;
    }
    QStringList parts;
    if (!front.isEmpty()) parts << front.join(u' ');
    parts << parsed.base_title;
    if (!back.isEmpty()) parts << back.join(u' ');
    r.final_title = _norm_ws(parts.join(u' '));

    r.qty = parsed.qty;
    r.start_price = parsed.start_price;
    r.bin_price = parsed.bin_price;
    r.variant_index = parsed.variant_index;
    r.fixed_specs = object_at(ctx.folder_map, "map_aspect_values");
    const Record code_tables = object_at(ctx.folder_map, "map_value_codes");
    for (const auto& [aspect, table] : code_tables.items()) {
        if (!table.is_object()) continue;
        // For each aspect the first code with an entry wins. The parse put longer codes first, so
        // they take precedence. One code may fill several aspects.
        for (const QString& code : r.codes) {
            auto hit = table.find(code.toStdString());
            if (hit != table.end()) {
                r.coded_specs[aspect] = *hit;
                break;
            }
        }
    }
    r.folder = ctx.folder_map.is_object() ? ctx.folder_map : Record::object();
    return r;
}

// ---- what the guide shows ----------------------------------------------------

QString english_ordinal(int n) {
    // Adding the modulus keeps the remainder from going negative for a negative n. The last two
    // digits are tested first because 11 to 13 take "th": 112 gives "112th", 22 gives "22nd".
    const int tens = (n % 100 + 100) % 100;
    const char* suffix = "th";
    if (tens < 11 || tens > 13) {
        switch ((n % 10 + 10) % 10) {
            case 1: suffix = "st"; break;
            case 2: suffix = "nd"; break;
            case 3: suffix = "rd"; break;
            default: break;
        }
    }
    return QString::number(n) + QLatin1String(suffix);
}

PreviewBand preview_band(const PreviewResult& r) {
    static const QString none = QStringLiteral("—");
    PreviewBand b;
    b.title = r.final_title.isEmpty() ? none : r.final_title;
    // A quantity of 0 is shown as a dash, just like a missing one.
    b.qty = r.qty && *r.qty != 0 ? QString::number(*r.qty) : none;
    b.start = r.start_price.value_or(none);
    b.bin = r.bin_price.value_or(none);
    b.variant = r.variant_index
                    ? QString("%1 (%2 image in set)").arg(*r.variant_index).arg(english_ordinal(*r.variant_index))
                    : none;
    return b;
}

QString preview_details(const PreviewResult& r) {
    QStringList lines;
    if (!r.codes.isEmpty()) {
        lines << QStringLiteral("Applied codes:");
        for (const QString& c : r.codes) lines << QStringLiteral("  ✓ [%1]").arg(c);
    }
    if (!r.coded_specs.empty() || !r.fixed_specs.empty()) {
        if (!r.codes.isEmpty()) lines << QString();
        lines << QStringLiteral("Item specifics:");
        for (const auto& [aspect, value] : r.coded_specs.items()) {
            lines << QStringLiteral("  ✓ %1: %2  (from title code)").arg(qs(aspect), value_text(value));
        }
        for (const auto& [aspect, value] : r.fixed_specs.items()) {
            // A value chosen by a code replaces the folder's default for the same aspect, so the
            // default is not listed again.
            if (r.coded_specs.contains(aspect)) continue;
            lines << QStringLiteral("    %1: %2  (default)").arg(qs(aspect), value_text(value));
        }
    }
    return lines.join(u'\n');
}

QStringList guide_folders(const Record& cfg) {
    QStringList out;
    for (const Record* m : records_of(cfg, "folder_category_mappings")) out << text_at(*m, "folder");
    // The placeholder is a display text, not a folder. It appears only when there are no mappings,
    // and guide_current_map then returns nothing whatever folder it is asked for.
    if (out.isEmpty()) out << QString::fromLatin1(NO_FOLDERS);
    return out;
}

std::optional<Record> guide_current_map(const Record& cfg, const QString& folder) {
    const auto maps = records_of(cfg, "folder_category_mappings");
    if (maps.empty()) return std::nullopt;
    for (const Record* m : maps) {
        // Compares the stored text as it is, without the slash conversion of _context_adv, so it
        // expects a text as guide_folders returned it.
        if (text_at(*m, "folder") == folder) return *m;
    }
    return *maps.front();
}

QString guide_category_text(const Record& m) { return first_text(m, {"ebay_category_name", "ebay_category_id"}); }

QString guide_store_text(const Record& m) { return first_text(m, {"store_category_name", "store_category_id"}); }

}  // namespace qv::logic
