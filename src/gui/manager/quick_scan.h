#pragma once
// The quick image scan: the photos of the selected bucket rows go to the
// server's image analysis one item after another, and what comes back (photo
// facts, the condition, category candidates and the predicted category, the
// photo title, the analysis id) is written into each draft item. The bucket's
// "Status / feedback" card shows the progress and the summary.
//
// One run at a time per window. Each item's inputs are copied on the UI
// thread when its turn comes; its request runs on the network pool; the
// answer comes back to the UI thread, which looks up again the very item
// chosen at the press (one that left the bucket meanwhile is skipped, not
// counted as analysed, and named in the summary). Closing the window ends
// the run: a wait for a rate limit stops and late answers are dropped.

namespace qv::gui {

class ManageListingsWindow;

// Asks for the AI switch, picks the selected rows and starts the run, or says
// why it cannot.
void start_quick_scan(ManageListingsWindow& w);
// True while a run of this window is going.
bool quick_scan_running(const ManageListingsWindow& w);

}  // namespace qv::gui
