/*
 * Writes the CSV text and, in the same pass, counts what an importer should find in it, so a test
 * has numbers that do not come from the importer. Rows come in blocks that repeat every five:
 * three single articles, one group tied by its Variation Group column and one tied by Parent SKU.
 * The cells follow from running counters and nothing is random, so the same min_rows gives the
 * same bytes.
 */
#pragma once
// A bulk-listing CSV export as sellers bring them: a byte-order mark, CRLF
// line ends, quoted descriptions with commas, quotes and line breaks, prices
// written "12,50" and "1.234,56", German and Dutch titles, prefixed specifics
// columns, variation groups and Parent-SKU groups with option columns, rows
// without a title, repeated SKUs, a negative stock count and a picture list
// with one address that is not a web address. Made in code so the tests and
// the import benchmark read the same shape at any size.

#include <string>
#include <vector>

namespace qv::test {

struct BulkExport {
    std::string bytes;
    int titled_rows = 0;              // rows the import keeps
    int untitled_rows = 0;            // rows without a title
    int repeated_skus = 0;            // rows whose SKU an earlier titled row has
    // Counted for titled rows only, like bad_addresses; an untitled row may hold such a value
    // uncounted.
    int negative_quantities = 0;
    int bad_addresses = 0;            // picture entries that are not http/https
    // Groups by Variation Group and by Parent SKU both land here, in file order: a long enough
    // export starts with 2, 3, 3, 3, 4, 3.
    std::vector<int> cluster_sizes;   // variation clusters in the order they first appear
};

// Doubles each quote inside, so a"b becomes "a""b"; commas and line breaks may then stand in the
// field as they are.
inline std::string csv_quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

inline BulkExport make_bulk_export(int min_rows) {
    static const char* kHeader[] = {
        "Action", "Title", "SKU", "Parent SKU", "Variation Group", "Relationship", "Quantity", "Price",
        "Sale Price", "Description", "Images", "Category ID", "Category Name", "Condition ID", "Condition Name",
        "ConditionDescription", "Format", "Duration", "Brand", "Product Identifier", "Product Identifier Type",
        "Shipping profile name", "Payment profile name", "Return profile name", "Location", "Postal Code",
        "Specifics JSON", "Option Name 1", "Option 1", "Option Name 2", "Option 2", "C:Color (ID: 10291)",
        "C:Material", "cd:Size", "C:Style - ID:44", "Status", "inkFrog Listing ID"};
    static const char* kWords[] = {"Vintage", "Jacke", "Größe", "Blumenvase", "Delfter", "Blauw", "Schürze",
                                   "Kaffeemühle", "Messing", "Lampe", "Wollmantel", "Teekanne", "Küchenwaage"};
    static const char* kColors[] = {"Rot", "Blau", "Grün", "Weiß", "Schwarz", "Gelb"};
    static const char* kSizes[] = {"S", "M", "L", "XL", "XXL", "36", "38"};
    static const char* kMaterials[] = {"Baumwolle", "Wolle", "Messing", "Porzellan", "Glas"};
    static const char* kPrices[] = {"12,50", "1.234,56", "9.95", "€ 19,99", "249", "7,-", "1,299.00"};

    BulkExport out;
    std::string& b = out.bytes;
    b = "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < std::size(kHeader); ++i) b += (i ? "," : "") + csv_quote(kHeader[i]);
    b += "\r\n";

    int rows = 0, singles = 0, listing = 0;
    std::string last_single_sku;
    // Takes 3 to 5 words, 5 places apart in a list of 13, so no word comes twice in a title. For n
    // = 0 the places are 0, 5 and 10: "Vintage Blauw Wollmantel 1900".
    auto title_of = [&](int n) {
        std::string t;
        for (int w = 0; w < 3 + n % 3; ++w) t += std::string(w ? " " : "") + kWords[(n * 7 + w * 5) % std::size(kWords)];
        return t + " " + std::to_string(1900 + n % 120);
    };
    // Holds two bare line feeds, while rows end in CRLF: counting lines does not give the number
    // of rows.
    auto description = [&](int n) {
        return "<p>Schöner Zustand, \"original\" aus Nachlass.</p>\n<ul><li>Maße: " + std::to_string(10 + n % 40) +
               " cm, Gewicht " + std::to_string(100 + n % 900) + " g</li>\n<li>Versand, gut verpackt</li></ul>";
    };
    auto pictures = [&](int n, bool kept) {
        std::string p = "https://i.example-pics.test/g/" + std::to_string(n) + "/s-l1600.jpg, http://pics.example.test/" +
                        std::to_string(n) + "b.jpg";
        if (n % 97 == 5) {
            p += ", file:///etc/hosts";
            if (kept) ++out.bad_addresses;
        }
        return p;
    };
    // Cells are joined by position and nothing checks their number, so callers must keep to the
    // order of kHeader, 37 in all.
    auto add_row = [&](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) b += (i ? "," : "") + csv_quote(cells[i]);
        b += "\r\n";
        ++rows;
    };
    auto row = [&](const std::string& title, const std::string& sku, const std::string& parent,
                   const std::string& group, const std::string& relationship, const std::string& qty, int n,
                   const std::string& opt1n, const std::string& opt1, const std::string& opt2n, const std::string& opt2) {
        const std::string color = kColors[n % std::size(kColors)];
        add_row({"Add", title, sku, parent, group, relationship, qty, kPrices[n % std::size(kPrices)],
                 n % 4 == 0 ? "9,99" : "", description(n), pictures(n, !title.empty()), std::to_string(11450 + n % 30),
                 "Kleidung & Accessoires > Damen", n % 3 ? "3000" : "1000", n % 3 ? "Gebraucht" : "Neu",
                 n % 3 ? "Leichte Gebrauchsspuren" : "", "FixedPrice", "GTC", n % 5 ? "Handmade" : "",
                 n % 6 == 1 ? "Does Not Apply" : "4006381333931", "EAN", "Standardversand DE", "PayPal",
                 "30 Tage Rückgabe", "Berlin", "10115",
                 n % 8 == 0 ? "{\"Brand\": \"Manufaktur " + std::to_string(n % 9) + "\", \"Herstellungsland\": \"Deutschland\"}" : "",
                 opt1n, opt1, opt2n, opt2, color, kMaterials[n % std::size(kMaterials)],
                 opt2.empty() ? "" : opt2, n % 2 ? "Retro" : "", "Active", std::to_string(500000 + n)});
    };

    // A block is never cut short, so the export can pass min_rows by up to 5 rows; with 0 or less
    // only the header is written.
    for (int block = 0; rows < min_rows; ++block) {
        const int n = listing++;
        if (block % 5 < 3) {
            ++singles;
            const bool untitled = singles % 23 == 0;
            // The 31st single row takes ART-10047, the SKU of the titled single before it, instead
            // of its own ART-10050. One that is also untitled, such as the 713th, repeats a SKU
            // too but is not counted.
            const bool repeat = singles % 31 == 0 && !last_single_sku.empty();
            std::string sku = repeat ? last_single_sku : "ART-" + std::to_string(10000 + n);
            std::string qty = std::to_string(1 + n % 4);
            if (singles % 41 == 0) {
                qty = "-2";
                if (!untitled) ++out.negative_quantities;
            }
            row(untitled ? "" : title_of(n), sku, "", "", "", qty, n, "", "", "", "");
            if (untitled) {
                ++out.untitled_rows;
            } else {
                ++out.titled_rows;
                if (repeat) ++out.repeated_skus;
                last_single_sku = sku;
            }
        } else if (block % 5 == 3) {
            // Sizes run 2, 3, 4, 5, 6 and start again. With at most 6 rows, no colour or size
            // option comes twice within a group.
            const int size = 2 + (block / 5) % 5;
            const std::string group = "VG-" + std::to_string(n);
            const std::string title = title_of(n) + " Kleid";
            for (int v = 0; v < size; ++v) {
                // n + v makes prices and pictures differ inside a group, but it runs into the
                // numbers of the next blocks: picture addresses and listing IDs can repeat across
                // rows and are no unique key.
                row(title, group + "-" + std::to_string(v + 1), "", group, "Variation", std::to_string(1 + v % 3),
                    n + v, "Farbe", kColors[v % std::size(kColors)], "Größe", kSizes[v % std::size(kSizes)]);
            }
            out.titled_rows += size;
            out.cluster_sizes.push_back(size);
        } else {
            const int size = 3;
            const std::string parent = "P-" + std::to_string(n);
            const std::string title = title_of(n) + " Schal";
            // Each row has its own title, ending in its colour, and an empty Variation Group: the
            // shared Parent SKU ties the three together.
            for (int v = 0; v < size; ++v)
                row(title + " " + kColors[v], parent + "-" + kColors[v], parent, "", "variation", "2", n + v,
                    "Farbe", kColors[v], "", "");
            out.titled_rows += size;
            out.cluster_sizes.push_back(size);
        }
    }
    return out;
}

}  // namespace qv::test
