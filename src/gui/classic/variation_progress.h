#pragma once
// The upload window of the variation row builder. The builder reports from
// whatever thread it runs on; every window operation is handed to the UI
// thread, which must keep its event loop running meanwhile (call the builder
// through run_async, not by waiting on it from the UI thread). Called on the
// UI thread itself, the builder keeps the windows responsive while it waits.
//
//   gui::VariationProgressWindow sink(parent);
//   Record row = logic::build_multilisting_row_from_items(..., &sink);

#include <QPointer>
#include <QWidget>
#include <memory>

#include "classic/variation_row.h"

namespace qv::gui {

class UploadProgressWindow;

class VariationProgressWindow : public logic::VariationProgressSink {
public:
    explicit VariationProgressWindow(QWidget* parent = nullptr);
    ~VariationProgressWindow() override;

    void open(int total, std::function<void()> on_cancel) override;
    void start_item(const QString& label, int maximum) override;
    void progress(int overall, const QString& percent, int current) override;
    void close() override;
    void idle() override;
    void signed_out() override;

    // The window while it is open (UI thread only).
    UploadProgressWindow* window() const;

private:
    // Shared with the calls handed to the UI thread, which may outlive a wait
    // given up at shutdown.
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace qv::gui
