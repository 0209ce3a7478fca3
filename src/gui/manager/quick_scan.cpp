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
#include <utility>
#include <vector>

#include "ai/answers.h"
#include "ai/quick_scan.h"
#include "base/async.h"
#include "gui/manager/ai_part.h"
#include "gui/manager/bucket_table.h"
#include "gui/manager/manage_listings_window.h"
#include "gui/manager/preview_card.h"
#include "gui/manager/profiles_part.h"
#include "manager/aspect_schema.h"
#include "manager/draft_items.h"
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
    QuickScanRun(ManageListingsWindow& window, std::vector<std::pair<QString, std::weak_ptr<Record>>> chosen)
        : QObject(&window), w(window), m_keys(std::move(chosen)) {
        setObjectName(kRunName);
        m_counts.total = static_cast<int>(m_keys.size());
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
    // An item that left the bucket: processed, neither sent nor failed.
    static ai::ScanOutcome gone() {
        ai::ScanOutcome out;
        out.skipped = true;
        return out;
    }

    // The next item's turn: its condition options first (they may have to be
    // loaded), then its request.
    void next() {
        if (m_pos >= m_keys.size()) {
            finish();
            return;
        }
        // The item chosen at the press, while it is in the bucket; never
        // another item that has its key now.
        const manager::DraftItem item = w.st._draft_items.holding(m_keys[m_pos].second);
        if (!item) {
            after_item(gone());  // it left the bucket meanwhile
            return;
        }
        QPointer<QuickScanRun> self(this);
        w.category_data()._load_condition_options(
            w.category_data().condition_category_of(*item), [self](const std::optional<Record>& options) {
                if (self) self->send(options.value_or(Record::array()));
            });
    }

    void send(const Record& condition_options) {
        const QString key = m_keys[m_pos].first;
        const manager::DraftItem item = w.st._draft_items.holding(m_keys[m_pos].second);
        if (!item) {
            after_item(gone());
            return;
        }
        const QString category = trimmed_text_at(*item, "category_id");
        const auto blob = w.category_data().aspects_blob(m_site, category);
        const Record records = blob && blob->is_object() ? blob->value("aspects", Record::array()) : Record::array();
        Record copy = *item;
        if (trimmed_text_at(copy, "key").isEmpty()) copy["key"] = key.toStdString();
        ai::ScanInput input = ai::scan_input(copy, m_site, ai::aspects_schema(records), condition_options);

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
            [this, started_for = std::weak_ptr<Record>(item)](ai::ScanOutcome outcome) {
                if (outcome.answer) {
                    // Written only into the item its photos were sent for, while it is in
                    // the bucket: a newcomer under the same key may hold other photos.
                    if (const manager::DraftItem now = w.st._draft_items.holding(started_for))
                        ai::store_image_analysis(*now, *outcome.answer);
                }
                after_item(outcome);
            });
    }

    void after_item(const ai::ScanOutcome& outcome) {
        m_counts.count(outcome);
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
    const std::vector<std::pair<QString, std::weak_ptr<Record>>> m_keys;  // the items chosen at the press
    qsizetype m_pos = 0;
    ai::ScanCounts m_counts;
    QString m_site;
    std::string m_base;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

// The items to scan: the selected rows that are draft items, each item once.
std::vector<std::pair<QString, std::weak_ptr<Record>>> selected_items(ManageListingsWindow& w) {
    std::vector<std::pair<QString, std::weak_ptr<Record>>> chosen;
    QSet<QString> taken;
    for (const QString& row : w.bucket().selected_keys()) {
        const manager::DraftItem item = w.st._draft_items.find(row);
        if (!item) continue;
        QString key = trimmed_text_at(*item, "key");
        if (key.isEmpty()) key = row;
        if (taken.contains(key)) continue;
        taken.insert(key);
        chosen.emplace_back(row, item);
    }
    return chosen;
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
    if (!w.ai()._ensure_item_assistant_ai_enabled(&w, kTitle)) return;
    if (w.st._draft_items.empty()) {
        QMessageBox::information(&w, kTitle, "No items in the bucket.");
        return;
    }
    std::vector<std::pair<QString, std::weak_ptr<Record>>> chosen;
    if (w.bucket().tree_draft) {
        if (w.bucket().selected_keys().isEmpty()) {
            QMessageBox::information(&w, kTitle, "Select one or more rows first (or use Select all).");
            return;
        }
        chosen = selected_items(w);
        if (chosen.empty()) {
            QMessageBox::information(&w, kTitle, "No valid selected items found.");
            return;
        }
    } else {
        for (const manager::DraftItem& item : w.st._draft_items) chosen.emplace_back(manager::draft_key(*item), item);
    }
    (new QuickScanRun(w, std::move(chosen)))->begin();
}

}  // namespace qv::gui
