#include "gui/specifics/item_specifics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

#include "gui/base/dialog_compact.h"
#include "gui/profiles/profiles_look.h"
#include "profiles/specifics_targets.h"
#include "settings/config.h"

namespace qv::gui {

namespace {

constexpr int FOLDER_ROLE = Qt::UserRole;
constexpr int CATEGORY_ROLE = Qt::UserRole + 1;
constexpr int SITE_ROLE = Qt::UserRole + 2;

}  // namespace

ItemSpecificsWindow::ItemSpecificsWindow(QWidget* parent, const ItemSpecificsPreselect& pre)
    : QWidget(parent, Qt::Window), m_pre(pre) {
    setObjectName("qvItemSpecificsWindow");
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowTitle("Item specifics");
    resize(760, 520);
    mapper::_apply_styles(this);
    apply_app_icon(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    auto* h = new QLabel("Item specifics", this);
    mapper::set_look(h, "H2.TLabel");
    outer->addWidget(h);
    auto* body = new QHBoxLayout();
    m_targets = new QListWidget(this);
    m_targets->setObjectName("qvSpecificsTargets");
    body->addWidget(m_targets, 1);
    m_info = new QLabel(this);
    m_info->setObjectName("qvSpecificsInfo");
    m_info->setWordWrap(true);
    m_info->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    body->addWidget(m_info, 1);
    outer->addLayout(body, 1);

    const Record cfg = settings::load();
    for (const auto& t : logic::specifics_targets(cfg)) {
        auto* item = new QListWidgetItem(t.label, m_targets);
        item->setData(FOLDER_ROLE, t.folder);
        item->setData(CATEGORY_ROLE, t.category_id);
        item->setData(SITE_ROLE, t.site);
    }
    connect(m_targets, &QListWidget::currentRowChanged, this, [this](int row) { show_target(row); });

    // The caller's choice is made once the window stands.
    QTimer::singleShot(10, this, [this] {
        std::vector<logic::SpecificsTarget> targets;
        for (int i = 0; i < m_targets->count(); ++i) {
            auto* it = m_targets->item(i);
            targets.push_back({it->data(FOLDER_ROLE).toString(), it->text(), it->data(CATEGORY_ROLE).toString(),
                               it->data(SITE_ROLE).toString()});
        }
        const int at = logic::preselected_target(targets, m_pre.preselect_folder, m_pre.preselect_category_id);
        if (at >= 0) m_targets->setCurrentRow(at);
        show_target(at);
        m_preselected = true;
    });
}

QString ItemSpecificsWindow::selected_folder() const {
    auto* it = m_targets->currentItem();
    return it ? it->data(FOLDER_ROLE).toString() : QString();
}

void ItemSpecificsWindow::show_target(int row) {
    const Record cfg = settings::load();
    std::optional<logic::SpecificsTarget> target;
    if (auto* it = m_targets->item(row)) {
        target = logic::SpecificsTarget{it->data(FOLDER_ROLE).toString(), it->text(),
                                        it->data(CATEGORY_ROLE).toString(), it->data(SITE_ROLE).toString()};
    }
    m_site = logic::specifics_active_site(m_pre.active_site, target ? &*target : nullptr, cfg);
    QString category = target ? target->category_id : QString();
    if (m_pre.preselect_category_id && target && target->folder == m_pre.preselect_folder.value_or(QString())) {
        category = m_pre.preselect_category_id->trimmed();
    }
    m_info->setText(QString("Site: %1\nCategory: %2\n\nThe values saved for this target are used by every batch.")
                        .arg(m_site, category.isEmpty() ? QStringLiteral("-") : category));
}

QWidget* open_item_specifics_window(QWidget* parent, const ItemSpecificsPreselect& pre) {
    auto* w = new ItemSpecificsWindow(parent, pre);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

}  // namespace qv::gui
