/*
 * Two application-modal windows that each hand one chosen category to a callback. The search
 * window gives every query to its CategorySearchSession and carries the returned token through the
 * answer, the background flag run and each cell update, so results of an overtaken search can be
 * dropped. Its rows appear first; the Variations column then fills row by row from a network-pool
 * job that posts back to the UI thread. The store window loads once, while it is being built, and
 * turns a flat list with depths into a tree. Both clear the callback before calling it, then
 * close, which also deletes the window.
 */
#include "gui/profiles/category_pickers.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>

#include "server/server_client.h"
#include "gui/base/dialog_compact.h"
#include "gui/base/field_label.h"
#include "gui/base/screen_fit.h"
#include "gui/profiles/profiles_look.h"
#include "profiles/store_tree.h"
#include "base/async.h"
#include "base/site_code.h"

namespace qv::gui {

namespace {

using logic::CategoryPick;
using logic::CategorySearchRows;
using logic::CategorySearchSession;

constexpr const char* SEARCH_TITLE = "Search eBay categories";
constexpr const char* STORE_TITLE = "Pick store category (Tree)";

// The strip comes back even when _place_logo gives no label, so callers can add it to their row
// without a test.
QWidget* logo_strip(QWidget* parent) {
    auto* strip = new QWidget(parent);
    auto* lay = new QHBoxLayout(strip);
    lay->setContentsMargins(0, 0, 6, 0);
    if (QLabel* logo = mapper::_place_logo(strip, 36, 36)) lay->addWidget(logo);
    return strip;
}

// From here on close() also ends the object's life, so a raw pointer to the window must not be
// used after it has closed.
void make_modal_window(QWidget* w, QWidget* parent, const QString& title, QSize size, QSize minimum) {
    w->setAttribute(Qt::WA_DeleteOnClose, true);
    w->setWindowTitle(title);
    // Above its owner and holding the input until it closes.
    w->setWindowFlag(Qt::Dialog, parent != nullptr);
    // Modality has to be set before show(); Qt ignores a change made while the window is visible.
    w->setWindowModality(Qt::ApplicationModal);
    clamp_to_screen(w, size, minimum);
    apply_app_icon(w);
    mapper::_apply_styles(w);
}

// ---- the category search picker --------------------------------------------------

class CategorySearchPicker : public QWidget {
public:
    // Builds the widgets and wires them, but sends no request: a search starts from the button,
    // from Return or through seed(). The session gets `site` just as the caller passed it.
    CategorySearchPicker(QWidget* parent, const QString& site, CategoryPickCallback on_pick)
        : QWidget(parent, Qt::Window), m_session(site), m_on_pick(std::move(on_pick)) {
        setObjectName("qvCategorySearchPicker");
        make_modal_window(this, parent, SEARCH_TITLE, {980, 600}, {820, 480});

        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(10, 10, 10, 10);
        auto* top = new QHBoxLayout();
        top->addWidget(logo_strip(this));
        auto* site_label = new QLabel(QString("Site: %1").arg(site), this);
        mapper::set_look(site_label, "Muted.TLabel");
        top->addWidget(site_label);
        m_entry = new QLineEdit(this);
        m_entry->setObjectName("qvSearchEntry");
        m_entry->setAccessibleName(SEARCH_TITLE);
        // The minimum width is 60 digits in the entry's own font, so it follows the font size
        // rather than a fixed pixel count.
        m_entry->setMinimumWidth(m_entry->fontMetrics().horizontalAdvance('0') * 60);
        _bind_entry_context_menu(m_entry);
        top->addWidget(m_entry, 1);
        auto* search = new QPushButton("Search", this);
        search->setObjectName("qvSearchButton");
        mapper::set_look(search, "Accent.TButton");
        top->addWidget(search);
        m_status = new QLabel(this);
        m_status->setObjectName("qvSearchStatus");
        mapper::set_look(m_status, "Muted.TLabel");
        top->addWidget(m_status);
        outer->addLayout(top);

        m_table = new QTreeWidget(this);
        m_table->setObjectName("qvSearchTable");
        m_table->setRootIsDecorated(false);
        // Several rows can be marked at once, yet only one is ever handed over; pick() decides
        // which.
        m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_table->setHeaderLabels({"Category ID", "Name", "Path", "Variations"});
        m_table->setColumnWidth(0, 130);
        m_table->setColumnWidth(1, 280);
        m_table->setColumnWidth(2, 520);
        m_table->setColumnWidth(3, 130);
        // The path gives way so the Variations column stays in sight.
        m_table->header()->setStretchLastSection(false);
        m_table->header()->setSectionResizeMode(2, QHeaderView::Stretch);
        outer->addWidget(m_table, 1);

        connect(search, &QPushButton::clicked, this, [this] { run_search(m_entry->text()); });
        connect(m_entry, &QLineEdit::returnPressed, this, [this] { run_search(m_entry->text()); });
        connect(m_table, &QTreeWidget::itemDoubleClicked, this, [this] { pick(); });
        mapper::on_keys(m_table, {Qt::Key_Return, Qt::Key_Enter}, [this] { pick(); });
        m_entry->setFocus();
    }

    // The job started by start_flags holds its own handle to the counter, so it can still read the
    // raised value after this window is gone.
    ~CategorySearchPicker() override {
        // A flag run still going stops before its next request.
        m_session.token_counter()->fetch_add(1);
    }

    // The text is in the entry at once and only the search waits. If the seller presses Return
    // within those 60 ms, m_searched is already true when the timer fires and the seeded query is
    // not run over theirs.
    void seed(const QString& query) {
        m_entry->setText(query);
        QPointer<CategorySearchPicker> self(this);
        // Once the window is up; a search the seller started meanwhile stands.
        QTimer::singleShot(60, this, [self, query] {
            if (self && !self->m_searched) self->run_search(query);
        });
    }

    // When start() gives no request, only the table and status are redrawn from the session.
    // Otherwise the search runs on copies of site and query and a handle to the flag store, so the
    // worker part touches no widget; the second function, which does, takes the answer back with
    // the token it was asked under.
    void run_search(const QString& text) {
        // Set before the session judges the text, so even a query that leads to no request keeps
        // the seeded search from starting.
        m_searched = true;
        auto req = m_session.start(text);
        // Redraws now, so the table and status show the session's state after start() while the
        // request is under way.
        show_rows();
        if (!req) return;
        const int token = req->token;
        auto flags = m_session.flags();
        const std::string site = to_std(req->site);
        const std::string query = to_std(req->query);
        run_async(
            this,
            [site, query, flags]() -> std::optional<CategorySearchRows> {
                try {
                    const auto cfg = api::ServerConfig::from_config();
                    auto rows = logic::rows_from_search_answer(api::taxonomy_search(cfg, query, site));
                    for (auto& r : rows) {
                        // A flag already known goes onto its row before the table is drawn, so the
                        // seller need not wait for the flag run to reach it.
                        if (auto f = flags->get(r.id)) r.flag = *f;
                    }
                    return rows;
                } catch (const std::exception& e) {
                    // Every standard exception ends as an empty answer, which finish() still
                    // receives; the seller sees the session's status, and the exception text goes
                    // to stderr only.
                    std::fprintf(stderr, "[categories] search failed: %s\n", e.what());
                    return std::nullopt;
                }
            },
            [this, token](std::optional<CategorySearchRows> rows) {
                // When the session refuses the answer for this token, neither table nor status is
                // touched, so what a newer search has shown stays.
                if (!m_session.finish(token, rows)) return;
                if (!rows) {
                    m_status->setText(m_session.status());
                    return;
                }
                show_rows();
                if (!m_session.rows().empty()) start_flags(token);
            });
    }

private:
    // Clearing deletes the row items, so selection and scroll position are lost here. Single flags
    // therefore go through show_flag instead.
    void show_rows() {
        m_table->clear();
        for (const auto& r : m_session.rows()) {
            auto* item = new QTreeWidgetItem(m_table, {r.id, r.name, r.path, r.flag});
            item->setData(0, Qt::UserRole, r.id);
        }
        m_status->setText(m_session.status());
    }

    // One request at a time, in table order; a newer search stops the run
    // before its next request.
    void start_flags(int token) {
        // The job works on its own list of ids, because the session's rows may be replaced by a
        // newer search while it runs.
        std::vector<QString> ids;
        for (const auto& r : m_session.rows()) ids.push_back(r.id);
        auto counter = m_session.token_counter();
        auto flags = m_session.flags();
        const QString site = m_session.site();
        QPointer<CategorySearchPicker> self(this);
        // `self` is only carried through the worker. It is tested and used inside post_to_ui, on
        // the thread where the window is destroyed, so it cannot vanish between test and call.
        start_on(network_pool(), [self, ids, counter, flags, site, token] {
            std::optional<api::ServerConfig> cfg;
            for (const auto& id : ids) {
                // Checked before each id, known or not. A run with token 4 that finds 5 in the
                // counter returns here; a request already sent still finishes, and its flag is
                // posted with token 4 for show_flag to judge.
                if (counter->load() != token) return;
                QString flag;
                if (auto known = flags->get(id)) {
                    flag = *known;
                } else {
                    try {
                        cfg = api::ServerConfig::from_config();
                        flag = logic::fetch_variations_flag(*cfg, site, id);
                    } catch (...) {
                        // A failure, whether in reading the configuration or in the request, marks
                        // this one category "?" and the run goes on with the next id.
                        flag = "?";
                    }
                    flags->set(id, flag);
                }
                post_to_ui([self, id, flag, token] {
                    if (self) self->show_flag(token, id, flag);
                });
            }
        });
    }

    // Writes only the Variations cell, so the seller's selection survives while flags trickle in.
    // The loop does not stop at the first match: an id listed twice gets its flag in both rows.
    void show_flag(int token, const QString& id, const QString& flag) {
        if (!m_session.set_flag(token, id, flag)) return;
        for (int i = 0; i < m_table->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_table->topLevelItem(i);
            if (item->text(0) == id) item->setText(3, flag);
        }
    }

    // The loop has no early exit, so the lowest selected row wins: with rows 2 and 5 marked, row 5
    // is handed over. With nothing marked the window just closes.
    void pick() {
        QTreeWidgetItem* chosen = nullptr;
        for (int i = 0; i < m_table->topLevelItemCount(); ++i) {
            if (m_table->topLevelItem(i)->isSelected()) chosen = m_table->topLevelItem(i);
        }
        if (chosen && m_on_pick) {
            // Moved out and cleared before the call, so a second pick() arriving while the
            // callback runs finds nothing to call. The callback must leave this window alive, as
            // close() follows it.
            auto cb = std::move(m_on_pick);
            m_on_pick = nullptr;
            cb(CategoryPick{chosen->text(0), chosen->text(1), chosen->text(2)});
        }
        close();
    }

    CategorySearchSession m_session;
    bool m_searched = false;  // a search ran (the seller's, or the seeded one)
    CategoryPickCallback m_on_pick;
    QLineEdit* m_entry = nullptr;
    QLabel* m_status = nullptr;
    QTreeWidget* m_table = nullptr;
};

// ---- the store picker ------------------------------------------------------------

class StorePicker : public QWidget {
public:
    // The load is started last, when the status label and tree that show_tree writes to exist.
    StorePicker(QWidget* parent, const QString& site, CategoryPickCallback on_pick)
        : QWidget(parent, Qt::Window), m_code(site_or_nl(site)), m_on_pick(std::move(on_pick)) {
        setObjectName("qvStorePicker");
        make_modal_window(this, parent, STORE_TITLE, {920, 620}, {760, 500});

        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(10, 10, 10, 10);
        auto* top = new QHBoxLayout();
        top->addWidget(logo_strip(this));
        auto* site_label = new QLabel(logic::store_site_label(m_code), this);
        site_label->setObjectName("qvStoreSite");
        mapper::set_look(site_label, "Muted.TLabel");
        top->addWidget(site_label);
        top->addStretch(1);
        outer->addLayout(top);

        auto* bar = new QHBoxLayout();
        auto* expand = new QPushButton("Expand all", this);
        auto* collapse = new QPushButton("Collapse all", this);
        bar->addWidget(expand);
        bar->addWidget(collapse);
        bar->addStretch(1);
        outer->addLayout(bar);

        m_tree = new QTreeWidget(this);
        m_tree->setObjectName("qvStoreTree");
        m_tree->setHeaderLabels({"Name", "Category ID", "Path"});
        m_tree->setColumnWidth(0, 320);
        m_tree->setColumnWidth(1, 150);
        m_tree->setColumnWidth(2, 420);
        outer->addWidget(m_tree, 1);

        auto* bottom = new QHBoxLayout();
        m_status = new QLabel(QString("Fetching store categories for %1...").arg(m_code), this);
        m_status->setObjectName("qvStoreStatus");
        mapper::set_look(m_status, "Muted.TLabel");
        bottom->addWidget(m_status, 1);
        auto* pick_button = new QPushButton("Pick", this);
        mapper::set_look(pick_button, "Accent.TButton");
        bottom->addWidget(pick_button);
        outer->addLayout(bottom);

        // Expanding and collapsing do nothing until show_tree has filled the tree; after a failed
        // load they stay without effect.
        connect(expand, &QPushButton::clicked, this, [this] {
            if (m_loaded) m_tree->expandAll();
        });
        connect(collapse, &QPushButton::clicked, this, [this] {
            if (m_loaded) m_tree->collapseAll();
        });
        connect(pick_button, &QPushButton::clicked, this, [this] { pick(); });
        connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] { pick(); });

        const QString code = m_code;
        // The loader is handed a fetch function and chooses which site codes to ask it for. The
        // code that answered can therefore differ from m_code, which is why the final status names
        // load.site_used.
        run_async(
            this,
            [code] {
                return logic::load_store_categories(code, [](const QString& candidate) {
                    return api::stores_categories(api::ServerConfig::from_config(), to_std(candidate));
                });
            },
            [this](logic::StoreLoad load) { show_tree(load); });
    }

private:
    // An error counts only when no nodes came with it; nodes that did arrive are shown even if an
    // error is set as well.
    void show_tree(const logic::StoreLoad& load) {
        if (load.nodes.empty() && load.error) {
            m_status->setText("Failed: " + *load.error);
            return;
        }
        const auto tree = logic::build_store_tree(load.nodes);
        m_tree->clear();
        std::vector<QTreeWidgetItem*> stack;
        QFont bold = m_tree->font();
        bold.setBold(true);
        for (const auto& row : tree.rows) {
            // The stack holds the ancestors of the current row, one per level. For depths 0, 1, 2,
            // 1 it has three entries before the fourth row; cutting it to one leaves the root, so
            // that row becomes a sibling of the second. Parents must come first, and a row may be
            // at most one level deeper than the one before it, or the stack would be padded with
            // null pointers.
            stack.resize(row.depth);
            QStringList cols{row.node.name, row.node.id, row.node.path};
            auto* item = stack.empty() ? new QTreeWidgetItem(m_tree, cols) : new QTreeWidgetItem(stack.back(), cols);
            if (row.has_children) {
                item->setFont(0, bold);
                item->setForeground(0, QColor(mapper::ACCENT));
            }
            stack.push_back(item);
        }
        m_loaded = true;
        // Both values go in through one arg() call, which replaces the markers in a single pass,
        // so a percent sign in the site text is not taken for a marker.
        m_status->setText(QString("%1 categories loaded (%2)").arg(QString::number(tree.indexed), load.site_used));
    }

    // The columns here are name, id, path, so texts 1 and 0 change places to fill {id, name,
    // path}. A row with neither name nor id is not handed over, but the window closes all the
    // same.
    void pick() {
        const auto selected = m_tree->selectedItems();
        QTreeWidgetItem* chosen = selected.isEmpty() ? nullptr : selected.back();
        if (chosen && !(chosen->text(0).isEmpty() && chosen->text(1).isEmpty()) && m_on_pick) {
            auto cb = std::move(m_on_pick);
            m_on_pick = nullptr;
            cb(CategoryPick{chosen->text(1), chosen->text(0), chosen->text(2)});
        }
        close();
    }

    QString m_code;
    CategoryPickCallback m_on_pick;
    QTreeWidget* m_tree = nullptr;
    QLabel* m_status = nullptr;
    bool m_loaded = false;
};

}  // namespace

QWidget* _popup_category_picker(QWidget* parent, const QString& site, CategoryPickCallback on_pick,
                                const std::optional<QString>& seed_query, bool show_variations) {
    (void)show_variations;
    auto* w = new CategorySearchPicker(parent, site, std::move(on_pick));
    w->show();
    w->raise();
    w->activateWindow();
    // An empty seed counts as none: the window opens with an empty entry and no search.
    if (seed_query && !seed_query->isEmpty()) w->seed(*seed_query);
    return w;
}

QWidget* _popup_store_picker(QWidget* parent, const QString& site, CategoryPickCallback on_pick) {
    auto* w = new StorePicker(parent, site, std::move(on_pick));
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

}  // namespace qv::gui
