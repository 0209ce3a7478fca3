#include "gui/manager/quick_scan.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <atomic>
#include <memory>

#include "ai/assistant_writes.h"
#include "ai/answers.h"
#include "ai/quick_scan.h"
#include "base/async.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/cell_editing.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/preview_card.h"
#include "gui/manager/profiles_part.h"
#include "manager/aspect_schema.h"
#include "manager/draft_items.h"
#include "manager/pressed_rows.h"
#include "manager/sites.h"

namespace qv::gui {

namespace {

const char* const kTitle = "Analyze images";
const char* const kRunName = "qvQuickScan";

// What a run's worker and its window share; the worker keeps it alive after
// the window is gone.
struct Shared {
    std::atomic<bool> cancel{false};
    std::atomic<int> rate_limits{0};
    std::atomic<int> retry_wait_s{-1};
};

// One run, a child of the window: it dies with the window and then tells
// its worker to stop.
class QuickScanRun : public QObject {
public:
    QuickScanRun(ManageListingsWindow& window, manager::RowItems items) : QObject(&window), w(window) {
        for (const manager::RowItem& r : items) m_items.push_back(manager::PressedRows::of({r}));
        setObjectName(kRunName);
        m_counts.total = static_cast<int>(m_items.size());
        m_site = manager::site_or_nl(w.st._site_code);
        m_base = w._get_server_base().toStdString();
    }
    ~QuickScanRun() override { m_shared->cancel = true; }

    void begin() {
        if (QPushButton* b = w.card()._preview_analyze_btn) b->setEnabled(false);
        if (QProgressBar* bar = w.bucket()._bulk_img_progress) {
            if (bar->isHidden() && !bar->property("qvFillsCard").toBool()) {
                // From now on the bar fills the card, 8 pixels under the label.
                bar->setProperty("qvFillsCard", true);
                bar->setMinimumWidth(0);
                bar->setMaximumWidth(QWIDGETSIZE_MAX);
                if (QWidget* card = bar->parentWidget()) {
                    for (QBoxLayout* box : card->findChildren<QBoxLayout*>()) {
                        const int at = box->indexOf(bar);
                        if (at < 0) continue;
                        const int gap = box->spacing() < 0 ? 0 : box->spacing();
                        if (gap < 8) box->insertSpacing(at, 8 - gap);
                        break;
                    }
                }
            }
            bar->show();
            bar->setRange(0, m_counts.total);
            bar->setValue(0);
        }
        show_status(QStringLiteral("0 / %1").arg(m_counts.total));
        next();
    }

private:
    void show_status(const QString& text) {
        if (QLabel* l = w.bucket()._bulk_img_lbl) l->setText(text);
    }
    // The item whose turn it is, while the bucket holds the very item chosen at
    // the press; a newcomer under its key holds other photos. An item that
    // left is counted and named, and the next one's turn comes.
    manager::ItemView current() {
        const manager::PressedRows::Now now = m_items[static_cast<size_t>(m_pos)].now_in(w.st._draft_items);
        if (!now.rows.empty()) return now.rows.front().item;
        m_counts.count_left(now.left.value(0));
        after_item();
        return nullptr;
    }

    // The next item's turn: its condition options first (they may have to be
    // loaded), then its request.
    void next() {
        if (m_pos >= static_cast<qsizetype>(m_items.size())) {
            finish();
            return;
        }
        const manager::ItemView item = current();
        if (!item) return;
        QPointer<QuickScanRun> self(this);
        w.category_data()._load_condition_options(
            w.category_data().condition_category_of(*item), [self](const std::optional<Record>& options) {
                if (self) self->send(options.value_or(Record::array()));
            });
    }

    void send(const Record& condition_options) {
        const manager::ItemView item = current();
        if (!item) return;
        const QString key = m_items[static_cast<size_t>(m_pos)].pressed_row();
        const QString category = trimmed_text_at(*item, "category_id");
        const auto blob = w.category_data().aspects_blob(m_site, category);
        const Record records = blob && blob->is_object() ? blob->value("aspects", Record::array()) : Record::array();
        Record copy = *item;
        if (trimmed_text_at(copy, "key").isEmpty()) copy["key"] = key.toStdString();
        ai::ScanInput input = ai::scan_input(copy, m_site, ai::aspects_schema(records), condition_options);
        // The findings are about these pictures (and the row's description and
        // category): a row that holds others by then takes none of them.
        const manager::Asked asked = w.cells().door().asking(item);

        auto pool = w._get_http_session();
        run_async(
            network_pool(), this,
            [pool, base = m_base, input = std::move(input), shared = m_shared] {
                return ai::scan_one(*pool, base, input, &shared->cancel,
                                    [shared](int, int, int wait_s, const api::HttpResponse&) {
                                        shared->retry_wait_s = wait_s;
                                        ++shared->rate_limits;
                                    });
            },
            [this, asked](ai::ScanOutcome outcome) {
                // Written only into the item its photos were sent for, while it is in
                // the bucket: a newcomer under the same key may hold other photos.
                const manager::ItemView now = current();
                if (!now) return;
                if (outcome.answer) {
                    const manager::LateLanding landed =
                        w.cells().door().land(asked, ai::AssistantWrites::image_analysis(*outcome.answer));
                    if (landed.outcome == manager::LateLanding::Outcome::RowChanged) {
                        m_counts.count_changed(landed.title);
                        after_item();
                        return;
                    }
                }
                m_counts.count(outcome);
                after_item();
            });
    }

    void after_item() {
        m_counts.rate_limits = m_shared->rate_limits;
        m_counts.retry_wait_s = m_shared->retry_wait_s;
        if (QProgressBar* bar = w.bucket()._bulk_img_progress) bar->setValue(m_counts.done);
        show_status(ai::scan_progress_text(m_counts));
        ++m_pos;
        next();
    }

    void finish() {
        if (QPushButton* b = w.card()._preview_analyze_btn) b->setEnabled(true);
        show_status(ai::scan_summary_text(m_counts));
        if (QProgressBar* bar = w.bucket()._bulk_img_progress) bar->setValue(m_counts.total);
        setObjectName(QString());  // no longer running, whatever happens next
        w.bucket()._refresh_draft_tree();
        deleteLater();
    }

    ManageListingsWindow& w;
    // The rows chosen at the press, one each: their row ids and the items they showed.
    std::vector<manager::PressedRows> m_items;
    qsizetype m_pos = 0;
    ai::ScanCounts m_counts;
    QString m_site;
    std::string m_base;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

// The items to scan: the selected rows that are draft items, each item once.
manager::RowItems selected_items_once(const manager::RowItems& selected) {
    manager::RowItems out;
    QSet<QString> taken;
    for (const manager::RowItem& r : selected) {
        if (!r.item) continue;
        QString key = trimmed_text_at(*r.item, "key");
        if (key.isEmpty()) key = r.row;
        if (taken.contains(key)) continue;
        taken.insert(key);
        out.push_back(r);
    }
    return out;
}

}  // namespace

bool quick_scan_running(const ManageListingsWindow& w) {
    return w.findChild<QuickScanRun*>(kRunName, Qt::FindDirectChildrenOnly) != nullptr;
}

void start_quick_scan(ManageListingsWindow& w) {
    if (quick_scan_running(w)) {
        // Two runs would write over each other's progress and summary.
        QMessageBox::information(&w, kTitle, "A quick image scan is already running.");
        return;
    }
    // The rows chosen at the press, before the AI switch may ask its question.
    const bool with_table = w.bucket().tree_draft != nullptr;
    const manager::RowItems selected = with_table ? w.bucket().selected_rows() : manager::RowItems();
    if (!w.ai()._ensure_item_assistant_ai_enabled(&w, kTitle)) return;
    if (w.st._draft_items.empty()) {
        QMessageBox::information(&w, kTitle, "No items in the bucket.");
        return;
    }
    manager::RowItems items;
    if (with_table) {
        if (selected.empty()) {
            QMessageBox::information(&w, kTitle, "Select one or more rows first (or use Select all).");
            return;
        }
        items = selected_items_once(selected);
        if (items.empty()) {
            QMessageBox::information(&w, kTitle, "No valid selected items found.");
            return;
        }
    } else {
        for (const manager::ItemView& item : w.st._draft_items)
            if (item) items.push_back({manager::draft_key(*item), item});
    }
    (new QuickScanRun(w, items))->begin();
}

}  // namespace qv::gui
