#pragma once
// The listings manager window. For now it holds its frame, modes and the
// first-batch guide of Single items; the online listings, the local photos and
// the draft bucket come with the window's own parts.

#include <QString>
#include <QWidget>

#include "start/first_batch.h"
#include "base/record.h"

class QLabel;

namespace qv::gui {

class FirstBatchGuide;

class ManageListingsWindow : public QWidget {
    Q_OBJECT
public:
    // mode: "single" (Single items), "listings" (Collections) or "varistack"
    // (Multi-variations), trimmed and in any case. Created hidden; shown at the
    // end unless defer_show.
    explicit ManageListingsWindow(QWidget* parent, const QString& mode = "varistack",
                                  const QString& start_folder = "", bool defer_show = false);

    // Shows the window maximised, raised and focused.
    void _show_now();

    // The mode as the window uses it ("single", "listings" or "varistack").
    QString mode() const { return m_mode; }
    QString start_folder() const { return m_start_folder; }

    bool _initial_load_done = false;

    // The guide panel's callbacks (Single items only).
    logic::GuideStep _batch_guide_step();
    void _batch_guide_action(const logic::GuideStep& step);
    FirstBatchGuide* batch_guide() const { return m_guide; }

    // The photo rows and draft items the guide reads.
    Record _local_row = Record::object();
    Record _draft_items = Record::array();
    // What the seller confirmed: the market for one site, the details for the
    // draft items as they were then.
    bool market_confirmed = false;
    bool details_confirmed = false;
    QString confirmed_site;
    Record confirmed_items;

    // Clears the parent's _no_restore, brings the parent back and ends the window.
    void _on_close();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QString m_mode;
    QString m_start_folder;
    FirstBatchGuide* m_guide = nullptr;
    bool m_closing = false;
};

// "Quorvex - Single items" etc. for a mode as given to the constructor.
QString manage_listings_title(const QString& mode);

}  // namespace qv::gui
