#include "imports/inkfrog_csv.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "base/json_file.h"
#include "base/local_file.h"
#include "base/site_code.h"
#include "base/price.h"
#include "imports/csv_text.h"
#include "manager/name_tables.h"

namespace qv::imports {

namespace {

constexpr int kOptionPairs = 5;
constexpr std::size_t kItemFields = 30;
constexpr int kClusterSkus = 8;

QString cell_at(const QStringList& row, int col) { return col < row.size() ? row[col].trimmed() : QString(); }

// The columns an item is read from; each may have several header names, the
// first with a non-blank cell wins.
enum class Col {
    Title, Sku, ParentSku, VariationGroup, Relationship, Quantity, Price, SalePrice, Description, Images,
    ProductId, ProductIdType, Brand, CategoryId, CategoryName, ConditionId, ConditionName, ConditionDescription,
    Format, Duration, Shipping, Payment, Return, Location, PostalCode, SpecificsJson, Count
};

const std::vector<std::vector<const char*>>& column_names() {
    static const std::vector<std::vector<const char*>> names{
        {"title"}, {"sku", "custom label (sku)"}, {"parent sku"}, {"variation group"}, {"relationship"},
        {"quantity"}, {"price"}, {"sale price"}, {"description"}, {"images", "pictureurl"},
        {"product identifier"}, {"product identifier type"}, {"brand"}, {"category id"}, {"category name"},
        {"condition id"}, {"condition name"}, {"conditiondescription"}, {"format"}, {"duration"},
        {"shipping profile name"}, {"payment profile name"}, {"return profile name"}, {"location"},
        {"postal code"}, {"specifics json"},
    };
    return names;
}

struct Header {
    // Settled once from the header row, so a data row is read by index.
    std::array<std::vector<int>, static_cast<std::size_t>(Col::Count)> columns;
    struct Specific {
        int col;
        QString aspect;
    };
    std::vector<Specific> specifics;
    std::vector<std::pair<int, int>> options;  // (name column, value column)

    QString value(const QStringList& row, Col c) const {
        for (int col : columns[static_cast<std::size_t>(c)]) {
            const QString v = cell_at(row, col);
            if (!v.isEmpty()) return v;
        }
        return {};
    }
    bool has(Col c) const { return !columns[static_cast<std::size_t>(c)].empty(); }
};

bool is_specifics_header(const QString& lower) {
    return !lower.isEmpty() && !manager::INKFROG_RESERVED_COLS().contains(lower) && !lower.startsWith(u"option name") &&
           !lower.startsWith(u"option ") && lower != u"option" && !lower.startsWith(u"__");
}

Header read_header(const QStringList& names) {
    Header h;
    QHash<QString, QList<int>> by_name;  // trimmed lower-case header -> its columns, in file order
    std::vector<Header::Specific> prefixed, plain;
    for (int col = 0; col < names.size(); ++col) {
        const QString name = names[col].trimmed();
        const QString lower = name.toLower();
        by_name[lower].append(col);
        if (!is_specifics_header(lower)) continue;
        if (lower.startsWith(u"c:") || lower.startsWith(u"cd:")) {
            const QString aspect = inkfrog_prefixed_aspect(name);
            if (!aspect.isEmpty()) prefixed.push_back({col, aspect});
        } else {
            plain.push_back({col, name});
        }
    }
    h.specifics = prefixed.empty() ? std::move(plain) : std::move(prefixed);
    for (std::size_t c = 0; c < column_names().size(); ++c)
        for (const char* n : column_names()[c])
            for (int col : by_name.value(QLatin1String(n))) h.columns[c].push_back(col);
    for (int i = 1; i <= kOptionPairs; ++i) {
        const auto name_col = by_name.constFind(QStringLiteral("option name %1").arg(i));
        const auto value_col = by_name.constFind(QStringLiteral("option %1").arg(i));
        if (name_col != by_name.cend() && value_col != by_name.cend())
            h.options.emplace_back(name_col->front(), value_col->front());
    }
    return h;
}

// Appends a field the record does not have yet. The item's fields are
// distinct by construction, so the look-up a keyed write does is skipped.
void put(Record& obj, const char* key, Record value) {
    auto& fields = static_cast<std::vector<std::pair<const std::string, Record>>&>(obj.get_ref<Record::object_t&>());
    fields.emplace_back(key, std::move(value));
}

int read_quantity(const QString& text) {
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return 1;
    // A negative stock count in an export means none left, not a negative listing.
    return d <= 0 ? 0 : static_cast<int>(std::min(std::trunc(d), 1e9));
}

// An export is written by a program: a lone "." is its decimal point. A
// price a person could read otherwise is noted for the report, and so is a
// cell that holds no price a listing can carry ("ask", "-5", "−5"): the
// item gets none, rather than one publishing refuses later.
Record price_or_null(const QString& text, CsvNotes& notes) {
    if (text.isEmpty()) return Record();
    bool ambiguous = false;
    const auto p = read_written_price(text, &ambiguous);
    if (!p || std::signbit(*p)) {
        if (notes.unreadable_prices++ == 0) notes.unreadable_price_example = text;
        return Record();
    }
    if (ambiguous) {
        if (notes.ambiguous_prices++ == 0) notes.ambiguous_price_example = text;
    }
    return Record(*p);
}

QStringList split_pictures(const QString& cell) {
    QStringList out;
    for (const QString& part : cell.split(u','))
        if (!part.trimmed().isEmpty()) out << part.trimmed();
    return out;
}

// `too_deep` tells whether the row's "Specifics JSON" cell was left out for its nesting.
Record row_specifics(const Header& h, const QStringList& row, bool& too_deep) {
    Record specs = Record::object();
    for (const auto& s : h.specifics) {
        const QString v = cell_at(row, s.col);
        if (!v.isEmpty()) specs[to_std(s.aspect)] = to_std(v);
    }
    const QString json_cell = h.value(row, Col::SpecificsJson);
    if (!json_cell.isEmpty()) {
        JsonRefusal refusal;
        const Record parsed = parse_outside_json(json_cell.toStdString(), kMaxAnswerDepth, &refusal);
        too_deep = refusal.too_deep;
        if (parsed.is_object()) {
            for (auto it = parsed.begin(); it != parsed.end(); ++it) {
                const QString k = QString::fromStdString(it.key()).trimmed();
                const QString v = to_text(it.value()).trimmed();
                if (!k.isEmpty() && !v.isEmpty() && !specs.contains(to_std(k))) specs[to_std(k)] = to_std(v);
            }
        }
    }
    const QString brand = h.value(row, Col::Brand);
    if (!brand.isEmpty() && !specs.contains("Brand")) specs["Brand"] = to_std(brand);
    const QString ident = h.value(row, Col::ProductId);
    const QString ident_type = h.value(row, Col::ProductIdType);
    const QString ident_lower = ident.toLower();
    if (!ident.isEmpty() && !ident_type.isEmpty() && ident_lower != u"does not apply" && ident_lower != u"n/a" &&
        ident_lower != u"-" && !specs.contains(to_std(ident_type)))
        specs[to_std(ident_type)] = to_std(ident);
    return specs;
}

struct CsvRow {
    Record item;
    QString title;
    QString sku;
    std::vector<std::pair<QString, QString>> options;  // (name, value), both non-blank
    QString group;
    bool specifics_too_deep = false;
};

CsvRow read_row(const Header& h, const QStringList& row, const QString& title, int taken, CsvNotes& notes) {
    CsvRow r;
    r.title = title;
    r.sku = h.value(row, Col::Sku);
    if (r.sku.isEmpty()) r.sku = QStringLiteral("row-%1").arg(taken + 1);
    const QString category_id = h.value(row, Col::CategoryId);
    const QString category_name = h.value(row, Col::CategoryName);
    const QString parent_sku = h.value(row, Col::ParentSku);
    const QString group = h.value(row, Col::VariationGroup);

    Record& it = r.item;
    it = Record::object();
    // Exactly the fields below and the two attribute values: a list grown by
    // doubling would take twice the memory for every row.
    it.get_ref<Record::object_t&>().reserve(kItemFields);
    put(it, "key", to_std(r.sku));
    put(it, "sku", to_std(r.sku));
    put(it, "custom_label", to_std(r.sku));
    put(it, "clean_title", to_std(title));
    put(it, "_title_locked", true);
    put(it, "qty", read_quantity(h.value(row, Col::Quantity)));
    put(it, "price", price_or_null(h.value(row, Col::Price), notes));
    put(it, "sale_price", price_or_null(h.value(row, Col::SalePrice), notes));
    put(it, "description_override", to_std(h.value(row, Col::Description)));
    put(it, "images", Record::array());
    Record urls = Record::array();
    for (const QString& u : split_pictures(h.value(row, Col::Images))) urls.push_back(to_std(u));
    put(it, "images_url", std::move(urls));
    put(it, "specifics", row_specifics(h, row, r.specifics_too_deep));
    put(it, "category_id", to_std(category_id));
    put(it, "category_display", to_std(category_name.isEmpty() ? category_id : category_name));
    put(it, "condition_id", to_std(h.value(row, Col::ConditionId)));
    put(it, "condition_label", to_std(h.value(row, Col::ConditionName)));
    put(it, "condition_description", to_std(h.value(row, Col::ConditionDescription)));
    put(it, "listing_format", to_std(h.value(row, Col::Format)));
    put(it, "duration", to_std(h.value(row, Col::Duration)));
    put(it, "shipping_profile", to_std(h.value(row, Col::Shipping)));
    put(it, "payment_profile", to_std(h.value(row, Col::Payment)));
    put(it, "return_profile", to_std(h.value(row, Col::Return)));
    put(it, "location", to_std(h.value(row, Col::Location)));
    put(it, "postal_code", to_std(h.value(row, Col::PostalCode)));
    put(it, "_parent_sku", to_std(parent_sku));
    put(it, "_variation_group", to_std(group));
    put(it, "_relationship", to_std(h.value(row, Col::Relationship).toLower()));
    put(it, "_inkfrog_source", "csv");

    for (const auto& [name_col, value_col] : h.options) {
        const QString name = cell_at(row, name_col);
        const QString value = cell_at(row, value_col);
        if (!name.isEmpty() && !value.isEmpty()) r.options.emplace_back(name, value);
    }
    // Namespaced so a group name never meets a title or SKU of the same text.
    if (!group.isEmpty()) r.group = QStringLiteral("group:") + group;
    else if (!parent_sku.isEmpty()) r.group = QStringLiteral("parent:") + parent_sku;
    else r.group = QStringLiteral("title:") + title;
    return r;
}

struct Cluster {
    std::vector<int> rows;  // indexes into the taken rows, file order
    bool has_options = false;
};

// Groups of more than one row with an option pair somewhere, largest first,
// equal sizes in the order their first row appeared.
std::vector<Cluster> find_clusters(const std::vector<CsvRow>& rows) {
    QHash<QString, int> index;
    std::vector<Cluster> groups;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        auto it = index.constFind(rows[i].group);
        int g = it == index.cend() ? -1 : *it;
        if (g < 0) {
            g = static_cast<int>(groups.size());
            index.insert(rows[i].group, g);
            groups.emplace_back();
        }
        groups[g].rows.push_back(i);
        if (!rows[i].options.empty()) groups[g].has_options = true;
    }
    std::vector<Cluster> clusters;
    for (auto& g : groups)
        if (g.rows.size() > 1 && g.has_options) clusters.push_back(std::move(g));
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const Cluster& a, const Cluster& b) { return a.rows.size() > b.rows.size(); });
    return clusters;
}

QString option_value(const CsvRow& row, const QString& name) {
    if (name.isEmpty()) return {};
    for (const auto& [n, v] : row.options)
        if (n == name) return v;
    return {};
}

}  // namespace

QString inkfrog_prefixed_aspect(const QString& header) {
    static const QRegularExpression id_note(QStringLiteral("\\s*[-\\x{2013}]?\\s*\\(?\\s*\\bID\\s*:\\s*\\d+\\s*\\)?\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    const qsizetype colon = header.indexOf(u':');
    if (colon < 0) return {};
    QString aspect = header.mid(colon + 1).trimmed();
    aspect.remove(id_note);
    return aspect.trimmed();
}

namespace {

[[noreturn]] void refuse_csv(const QString& file_name, const QString& why) {
    throw std::runtime_error(to_std(file_name + u' ' + why));
}

bool names_title(const QStringList& header) {
    return std::any_of(header.begin(), header.end(),
                       [](const QString& name) { return name.trimmed().compare(u"title", Qt::CaseInsensitive) == 0; });
}

// The separator of an export: the one its "sep=" line names, else the first
// under which its header row names a "Title" column, else a comma.
struct Separator {
    char16_t separator = u',';
    bool declared = false;  // the first line names it and is no row
};

Separator find_separator(const QString& text) {
    if (const char16_t declared = declared_separator(text)) return {declared, true};
    for (const char16_t separator : kCsvSeparators) {
        CsvReader reader(text, kMaxCsvFieldChars, separator);
        QStringList header;
        if (reader.next(header) && names_title(header)) return {separator, false};
    }
    return {};
}

// A header without a "Title" column: the separator its line seems to use and
// the columns it names that way, for the message that nothing was read.
void note_no_title_column(const QString& text, const Separator& used, CsvNotes& notes) {
    notes.no_title_column = true;
    notes.header_separator = used.declared ? used.separator : likely_separator(text);
    CsvReader reader(text, kMaxCsvFieldChars, notes.header_separator ? notes.header_separator : u',');
    QStringList row;
    if (used.declared) reader.next(row);
    if (reader.next(row)) notes.header_columns = row;
}

// ---- rows that do not fit the header ---------------------------------------------

// The fields a row may have to be read by the header's columns: up to one
// for every column through the last named one, as an export leaves off the
// empty fields at a row's end (those read as empty); past the header's own
// fields only blanks (a trailing separator). A row with more fields is no
// item: read by these columns its title would be a piece of it and its price
// another cell.
struct RowShape {
    qsizetype named = 0;
    qsizetype width = 0;

    explicit RowShape(const QStringList& header) : width(header.size()) {
        for (qsizetype i = header.size(); i > 0; --i)
            if (!header[i - 1].trimmed().isEmpty()) {
                named = i;
                break;
            }
    }
    bool fits(const QStringList& row) const {
        for (qsizetype i = width; i < row.size(); ++i)
            if (!row[i].trimmed().isEmpty()) return false;
        return true;
    }
    // A field for every named column.
    bool whole(const QStringList& row) const { return row.size() >= named && fits(row); }
};

bool blank_row(const QStringList& row) {
    return std::all_of(row.begin(), row.end(), [](const QString& f) { return f.trimmed().isEmpty(); });
}

bool holds_nul(const QStringList& row) {
    return std::any_of(row.begin(), row.end(), [](const QString& f) { return f.contains(QChar(0)); });
}

// The text of the row the reader gave last.
QStringView row_text(const QString& text, const CsvReader& reader) {
    return QStringView(text).mid(reader.row_begin(), reader.row_end() - reader.row_begin());
}

// The other separator with which the row's text reads as fields that fit the
// header (0: none does): a field for every named column, or, for a row that
// leaves fields off with the header's separator (`fields` of them), more
// fields than that.
char16_t other_fitting_separator(QStringView row, char16_t used, const RowShape& shape, qsizetype fields) {
    const bool short_row = fields < shape.named;
    for (const char16_t other : kCsvSeparators) {
        // Each separator makes at most one more field: too few cannot fit.
        const qsizetype most = row.count(QChar(other)) + 1;
        if (other == used || most < 2 || (short_row ? most <= fields : most < shape.named)) continue;
        const QString copy = row.toString();
        CsvReader again(copy, kMaxCsvFieldChars, other);
        QStringList split;
        if (!again.next(split) || again.row_end() != copy.size()) continue;
        if (shape.whole(split) || (short_row && split.size() > fields && shape.fits(split))) return other;
    }
    return 0;
}

CsvMisfit misfit(CsvMisfit::Why why, const CsvReader& reader, QStringView row, qsizetype fields, char16_t other = 0) {
    CsvMisfit m;
    m.why = why;
    m.line = reader.row_line();
    m.fields = fields;
    m.separator = other;
    // Enough to find it by; the report shortens it further.
    m.start = row.left(80).toString();
    return m;
}

// What a row is: an item to read, a row to leave out and name, or nothing
// (blank). A row that fits only with another separator is named as written
// with it; one that fits with both is read, unless the file writes other rows
// with that separator (then settled by leave_out_rows_written_otherwise).
struct RowCheck {
    std::optional<CsvMisfit> left_out;
    char16_t fits_otherwise = 0;
};

RowCheck check_row(const QString& text, const CsvReader& reader, const QStringList& row, const RowShape& shape,
                   char16_t used, bool text_has_nul) {
    RowCheck c;
    const QStringView raw = row_text(text, reader);
    if (text_has_nul && holds_nul(row)) {
        c.left_out = misfit(CsvMisfit::Why::NotText, reader, raw, row.size());
        return c;
    }
    const char16_t other = other_fitting_separator(raw, used, shape, row.size());
    if (shape.whole(row)) {
        c.fits_otherwise = other;
        return c;
    }
    if (other) c.left_out = misfit(CsvMisfit::Why::OtherSeparator, reader, raw, row.size(), other);
    else if (!shape.fits(row)) c.left_out = misfit(CsvMisfit::Why::MoreFields, reader, raw, row.size());
    return c;
}

void note_misfit(CsvNotes& notes, CsvMisfit m) {
    ++notes.misfits;
    if (notes.first_misfits.size() < kNamedMisfits) notes.first_misfits.push_back(std::move(m));
}

// A taken row whose fields fit with the header's separator and with another.
struct FitsEither {
    std::size_t row;  // index into the taken rows
    CsvMisfit misfit;
};

// Where rows are written with another separator than the header's, a row
// that fits with both is written with it as well: read with the header's
// separator, its title would hold the other separators' cells. It is left
// out with them.
void leave_out_rows_written_otherwise(std::vector<CsvRow>& rows, std::vector<FitsEither>& either, CsvNotes& notes,
                                      const std::vector<char16_t>& written_otherwise) {
    if (either.empty() || written_otherwise.empty()) return;
    std::vector<bool> drop(rows.size(), false);
    std::vector<CsvMisfit> named = std::move(notes.first_misfits);
    for (FitsEither& e : either) {
        if (std::find(written_otherwise.begin(), written_otherwise.end(), e.misfit.separator) == written_otherwise.end())
            continue;
        drop[e.row] = true;
        ++notes.misfits;
        named.push_back(std::move(e.misfit));
    }
    std::stable_sort(named.begin(), named.end(), [](const CsvMisfit& a, const CsvMisfit& b) { return a.line < b.line; });
    if (named.size() > kNamedMisfits) named.resize(kNamedMisfits);
    notes.first_misfits = std::move(named);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!drop[i]) rows[kept++] = std::move(rows[i]);
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end());
}

// `file_name` names the file in the messages of a refused import.
InkfrogImport parse_csv_text(const QString& text, const QString& file_name, const QString& mode, const QString& site) {
    InkfrogImport out;
    DraftFile& f = out.result;
    f.source = QStringLiteral("inkfrog_csv");
    f.site = site_or_nl(site);

    const Separator separator = find_separator(text);
    CsvReader reader(text, kMaxCsvFieldChars, separator.separator);
    auto field_refused = [&] {
        refuse_csv(file_name, QStringLiteral("has a field longer than %1 characters.").arg(kMaxCsvFieldChars));
    };
    QStringList cells;
    if (separator.declared) reader.next(cells);
    if (!reader.next(cells)) {
        if (reader.field_too_long()) field_refused();
        out.notes.unclosed_quote_line = reader.unclosed_quote_line();
        out.notes.no_header = !out.notes.unclosed_quote_line;
        return out;
    }
    const Header h = read_header(cells);
    if (!h.has(Col::Title)) {
        note_no_title_column(text, separator, out.notes);
        return out;
    }

    const RowShape shape(cells);
    out.notes.separator = separator.separator;
    out.notes.header_columns_named = shape.named;
    const bool text_has_nul = text.contains(QChar(0));
    std::vector<CsvRow> rows;
    std::vector<FitsEither> fits_either;
    std::vector<char16_t> written_otherwise;
    qsizetype read = 0;
    while (reader.next(cells)) {
        if (++read > kMaxCsvRows) refuse_csv(file_name, QStringLiteral("has more than %1 rows.").arg(kMaxCsvRows));
        if (blank_row(cells)) continue;
        RowCheck check = check_row(text, reader, cells, shape, separator.separator, text_has_nul);
        if (check.left_out) {
            if (check.left_out->why == CsvMisfit::Why::OtherSeparator &&
                std::find(written_otherwise.begin(), written_otherwise.end(), check.left_out->separator) ==
                    written_otherwise.end())
                written_otherwise.push_back(check.left_out->separator);
            note_misfit(out.notes, std::move(*check.left_out));
            continue;
        }
        const QString title = h.value(cells, Col::Title);
        if (title.isEmpty()) continue;
        if (check.fits_otherwise)
            fits_either.push_back({rows.size(), misfit(CsvMisfit::Why::OtherSeparator, reader, row_text(text, reader),
                                                       cells.size(), check.fits_otherwise)});
        rows.push_back(read_row(h, cells, title, static_cast<int>(rows.size()), out.notes));
    }
    leave_out_rows_written_otherwise(rows, fits_either, out.notes, written_otherwise);
    if (reader.field_too_long()) field_refused();
    // The rows before an unclosed quote are given with the note; the window
    // asks before it loads them.
    out.notes.unclosed_quote_line = reader.unclosed_quote_line();
    if (out.notes.unclosed_quote_line) out.notes.rows_before_unclosed_quote = static_cast<int>(read);
    if (rows.empty()) {
        out.notes.no_titled_row = !out.notes.unclosed_quote_line;
        return out;
    }
    const std::vector<Cluster> clusters = find_clusters(rows);
    Record items = Record::array();
    items.get_ref<Record::array_t&>().reserve(rows.size());
    if (mode.trimmed().toLower() == u"varistack" && !clusters.empty()) {
        const Cluster& chosen = clusters.front();
        out.notes.left_out = static_cast<int>(rows.size() - chosen.rows.size());
        QStringList names;
        for (int i : chosen.rows) {
            for (const auto& [name, value] : rows[i].options)
                if (!names.contains(name)) names << name;
            if (names.size() >= 2) break;
        }
        f.attr1 = names.value(0);
        f.attr2 = names.value(1);
        for (int i : chosen.rows) {
            out.notes.specifics_too_deep += rows[i].specifics_too_deep;
            Record item = std::move(rows[i].item);
            item["a1"] = to_std(option_value(rows[i], f.attr1));
            item["a2"] = to_std(option_value(rows[i], f.attr2));
            items.push_back(std::move(item));
        }
    } else {
        for (const Cluster& c : clusters) {
            CsvCluster note;
            note.title = rows[c.rows.front()].title;
            note.size = static_cast<int>(c.rows.size());
            for (std::size_t k = 0; k < c.rows.size() && k < kClusterSkus; ++k) note.skus << rows[c.rows[k]].sku;
            out.notes.clusters.push_back(std::move(note));
        }
        for (CsvRow& r : rows) {
            out.notes.specifics_too_deep += r.specifics_too_deep;
            r.item["a1"] = to_std(r.title);
            r.item["a2"] = "";
            items.push_back(std::move(r.item));
        }
    }
    f.attr2_enabled = !f.attr2.isEmpty();
    if (items.size() > kMaxDraftItems)
        refuse_csv(file_name, QStringLiteral("gives %1 items; at most %2 can be loaded.").arg(items.size()).arg(kMaxDraftItems));
    out.fixes = check_draft_items(items);
    f.items = std::move(items);
    f.main_key = text_at(f.items.front(), "key");
    f.title = text_at(f.items.front(), "clean_title");
    return out;
}

}  // namespace

InkfrogImport parse_inkfrog_csv_bytes(const QByteArray& bytes, const QString& mode, const QString& site) {
    return parse_csv_text(decode_csv_bytes(bytes), QStringLiteral("The file"), mode, site);
}

InkfrogImport _parse_inkfrog_csv(const QString& path, const QString& mode, const QString& site) {
    const QString file_name = QFileInfo(path).fileName();
    QString text;
    {
        QByteArray bytes;
        if (const std::error_code ec = read_regular_file(path, kMaxCsvBytes, bytes)) {
            if (ec == FileRefusal::not_a_file) refuse_csv(file_name, QStringLiteral("is not a regular file."));
            if (ec == FileRefusal::too_large) refuse_csv(file_name, QStringLiteral("is %1.").arg(size_limit_text(kMaxCsvBytes)));
            throw std::runtime_error(ec.message());
        }
        // The bytes go before the rows are read: only the text stays.
        text = decode_csv_bytes(bytes);
    }
    return parse_csv_text(text, file_name, mode, site);
}

}  // namespace qv::imports
