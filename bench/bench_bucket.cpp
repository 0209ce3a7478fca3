// The bucket of the listings manager with 5,000 draft items.
//   refresh_ms:   one refresh of the bucket table in the Collections layout
//                 with 10 item-specifics columns, until the rows in view are
//                 painted (median of 7; goal: under 150); the table follows
//                 the rows the bucket says changed, here none
//   redraw_ms:    the same table drawn again whole, its columns set anew and
//                 every row read and ordered (median of 7)
//   bulk_edit_ms: one paste of a price over 5,000 selected rows, then undo
//                 and redo, each with its redraw (median of 5; goal: under 300)
//   add_per_s:    local photo groups added to the bucket per second through
//                 the add of many rows (settings read once, progress window,
//                 one redraw), in Multi-variations, where no profile is
//                 applied: 5,000 groups (median of 5; goal: over 5,000)
//   add_per_s_20000: the same for 20,000 groups (median of 3; goal: over
//                 5,000, so that adding stays linear in the bucket's size)
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/manage_listings_window.h"
#include "manager/draft_items.h"
#include "settings/config.h"

using qv::Record;

namespace {

constexpr int kItems = 5000;
constexpr int kManyItems = 20000;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Record group(int i) {
    const std::string key = "Group " + std::to_string(i) + " [A" + std::to_string(i % 7) + "]";
    Record images = Record::array();
    for (int p = 0; p < 3; ++p) images.push_back("/photos/folder " + std::to_string(i % 40) + "/" + key + "_" + std::to_string(p) + ".jpg");
    return Record{{"source", "local"}, {"key", key}, {"clean_title", "Vintage blue vase number " + std::to_string(i)},
                  {"qty", 1 + i % 3}, {"price", 4.95 + i % 50}, {"images", images}, {"images_url", Record::array()},
                  {"a1", "Vintage blue vase number " + std::to_string(i)}, {"a2", ""}};
}

struct Window {
    QWidget opener;
    qv::gui::ManageListingsWindow* w;
    explicit Window(const char* mode) {
        w = new qv::gui::ManageListingsWindow(&opener, mode, {}, true);
        w->resize(1360, 760);
        w->show();
        w->st._profile_apply_warned = true;
        QApplication::processEvents();
    }
    ~Window() { delete w; }
};

// Waits until the table's viewport has painted.
void paint(qv::gui::BucketTable& bucket) {
    bucket.tree_draft->viewport()->repaint();
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().toStdString().c_str(), 1);
    QApplication app(argc, argv);
    qv::settings::save(Record{{"site", "NL"}});

    std::vector<Record> rows;
    rows.reserve(kItems);
    for (int i = 0; i < kItems; ++i) rows.push_back(group(i));

    // ---- refresh ------------------------------------------------------------------------------
    {
        Window win("listings");
        auto& st = win.w->st;
        for (int s = 0; s < 10; ++s) {
            const std::string key = "C:Aspect " + std::to_string(s);
            st._spec_col_id_to_key["sp" + std::to_string(s)] = key;
            if (s < 3) st._spec_required_keys << QString::fromStdString(key);
        }
        qv::manager::DraftItems items;
        for (int i = 0; i < kItems; ++i) {
            Record item = rows[i];
            item["specifics"] = Record::object();
            for (int s = 0; s < 10; ++s) item["specifics"]["C:Aspect " + std::to_string(s)] = "Value " + std::to_string(i % 13);
            item["condition_label"] = "Used";
            items.push_back(qv::manager::make_draft_item(item));
        }
        qv::gui::BucketTable& bucket = win.w->bucket();
        bucket._replace_draft_items(qv::manager::DraftList(std::move(items)), QString());
        bucket._rebuild_draft_tree();
        paint(bucket);
        std::vector<double> times;
        for (int run = 0; run < 7; ++run) {
            QElapsedTimer t;
            t.start();
            bucket._refresh_draft_tree();
            paint(bucket);
            times.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("refresh_ms: %.1f ms (goal: under 150; %d rows, %d columns)\n", median(times),
                    bucket.model()->rowCount(), bucket.model()->columnCount());
        std::vector<double> redraws;
        for (int run = 0; run < 7; ++run) {
            QElapsedTimer t;
            t.start();
            bucket._rebuild_draft_tree();
            paint(bucket);
            redraws.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("redraw_ms: %.1f ms (%d rows drawn again whole)\n", median(redraws), bucket.model()->rowCount());

        // ---- bulk edit: paste a price over every row, undo, redo --------------------------------
        std::vector<double> edits;
        for (int run = 0; run < 5; ++run) {
            bucket.tree_draft->selectAll();
            const QString first = bucket.shown_keys().first();
            QElapsedTimer t;
            t.start();
            win.w->cells()._set_value_for_selection(first, "price", QString("%1,99").arg(10 + run));
            win.w->cells()._undo_cell_edit();
            win.w->cells()._redo_cell_edit();
            paint(bucket);
            edits.push_back(t.nsecsElapsed() / 1e6);
            if (st.steps.undo().empty() || st.steps.undo().back().size() != static_cast<size_t>(kItems)) {
                std::fprintf(stderr, "the paste did not reach every row\n");
                return 1;
            }
        }
        std::printf("bulk_edit_ms: %.1f ms (goal: under 300; paste, undo and redo over %d rows)\n", median(edits), kItems);
    }

    // ---- adding local photo groups ----------------------------------------------------------------
    // The same rate at four times the groups shows whether adding stays linear.
    for (const int groups : {kItems, kManyItems}) {
        std::vector<Record> many;
        many.reserve(groups);
        for (int i = 0; i < groups; ++i) many.push_back(group(i));
        std::vector<double> rates;
        for (int run = 0; run < (groups == kItems ? 5 : 3); ++run) {
            Window win("varistack");
            QElapsedTimer t;
            t.start();
            win.w->bucket()._add_rows_to_draft(many);
            const double s = t.nsecsElapsed() / 1e9;
            if (win.w->st._draft_items.size() != static_cast<size_t>(groups)) {
                std::fprintf(stderr, "not every group reached the bucket\n");
                return 1;
            }
            rates.push_back(groups / s);
        }
        std::printf("%s: %.0f groups/s (goal: over 5000; %d groups)\n",
                    groups == kItems ? "add_per_s" : "add_per_s_20000", median(rates), groups);
    }
    return 0;
}
