#pragma once
// How the program's memory allocator is set up, once, before any thread starts.

namespace qv {

// Large drafts and CSV files are read into items on a worker and put in
// place on the UI thread, which then writes into them and so frees many small
// blocks the worker allocated. glibc keeps such blocks unmerged in its fast
// bins and merges them all at once when a larger free comes next to them: the
// UI thread then stood still 100 ms and more near the end of a 50,000-item
// load. Without fast bins each small block is merged as it is freed.
// Does nothing on other C libraries.
void tune_allocator();

}  // namespace qv
