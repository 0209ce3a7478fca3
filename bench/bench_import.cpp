// Imports at the size sellers bring them: a 20,000-row bulk-listing CSV read
// from disk into draft items (goal: over 50,000 rows a second), and a bucket
// of 2,000 draft items saved to a draft file and loaded back (goal: under
// 300 ms). Each figure is the best of three runs.
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "../tests/support/bulk_export.h"
#include "imports/draft_file.h"
#include "imports/inkfrog_csv.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main() {
    using namespace qv::imports;
    QTemporaryDir dir;
    const qv::test::BulkExport exported = qv::test::make_bulk_export(20000);
    const QString csv = dir.filePath("export.csv");
    {
        QFile f(csv);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(exported.bytes.data(), static_cast<qint64>(exported.bytes.size()));
    }
    const int rows = exported.titled_rows + exported.untitled_rows;

    double best_csv = 1e9;
    InkfrogImport imported;
    for (int run = 0; run < 3; ++run) {
        imported = InkfrogImport{};  // the previous result is freed outside the timing
        const auto t0 = Clock::now();
        imported = _parse_inkfrog_csv(csv, "listings", "DE");
        best_csv = std::min(best_csv, seconds_since(t0));
    }
    if (static_cast<int>(imported.result.items.size()) != exported.titled_rows) return 2;

    DraftFile draft = imported.result;
    qv::Record items = qv::Record::array();
    for (std::size_t i = 0; i < 2000; ++i) items.push_back(imported.result.items[i]);
    draft.items = std::move(items);
    draft.main_key = QString::fromStdString(draft.items[0]["key"].get<std::string>());
    const QString path = dir.filePath("draft.json");
    double best_draft = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto t0 = Clock::now();
        if (!write_draft_file(path, draft)) return 3;
        const DraftRead back = read_draft_file(path);
        best_draft = std::min(best_draft, seconds_since(t0));
        if (!back.ok || back.file.items.size() != 2000) return 4;
    }

    std::printf("csv_rows: %d rows\n", rows);
    std::printf("csv_rows_per_s: %.0f rows/s\n", rows / best_csv);
    std::printf("draft_roundtrip_ms: %.1f ms\n", best_draft * 1000.0);
    return 0;
}
