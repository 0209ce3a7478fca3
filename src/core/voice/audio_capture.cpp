/*
 * Keeps the process-wide capture factory behind a mutex and provides scripted and failing captures
 * in place of the microphone. A FakeCapture plays its blocks into the sink from its own thread,
 * between open and close, and counts its steps in a log that another thread can wait on.
 */
#include "voice/audio_capture.h"

#include "voice/portaudio_capture.h"

namespace qv::voice {

namespace {

std::mutex g_factory_mutex;
CaptureFactory g_factory;  // empty: the microphone

}  // namespace

CaptureFactory default_capture_factory() {
    std::lock_guard lock(g_factory_mutex);
    // Returns a copy, so the caller runs the factory after the lock is released.
    return g_factory ? g_factory : portaudio_capture_factory();
}

CaptureFactory set_default_capture_factory(CaptureFactory factory) {
    std::lock_guard lock(g_factory_mutex);
    CaptureFactory previous = std::move(g_factory);
    g_factory = std::move(factory);
    // May be empty, which stands for the microphone; passing it back restores that state.
    return previous;
}

// ---- FakeCaptureLog ----------------------------------------------------------------

int FakeCaptureLog::opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}

int FakeCaptureLog::closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

std::size_t FakeCaptureLog::blocks_delivered() const {
    std::lock_guard lock(m_mutex);
    return m_delivered;
}

bool FakeCaptureLog::wait_for_blocks(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // The count covers all streams sharing this log, and the wait returns at once if n is already
    // reached.
    return m_changed.wait_for(lock, timeout, [&] { return m_delivered >= n; });
}

void FakeCaptureLog::note_opened() {
    std::lock_guard lock(m_mutex);
    ++m_opened;
}

void FakeCaptureLog::note_closed() {
    std::lock_guard lock(m_mutex);
    ++m_closed;
}

void FakeCaptureLog::note_delivered() {
    {
        std::lock_guard lock(m_mutex);
        ++m_delivered;
    }
    m_changed.notify_all();
}

// ---- FakeCapture -----------------------------------------------------------------------

FakeCapture::FakeCapture(FakeScript script, std::shared_ptr<FakeCaptureLog> log)
    : m_script(std::move(script)), m_log(std::move(log)) {}

FakeCapture::~FakeCapture() { close(); }

QString FakeCapture::open(BlockSink sink) {
    if (m_thread.joinable()) return QStringLiteral("Stream already open");
    m_sink = std::move(sink);
    // Needs no lock, since no thread is running here; the reset lets a closed capture be opened
    // again.
    m_stop = false;
    if (m_log) m_log->note_opened();
    m_thread = std::thread([this] { run(); });
    return {};
}

void FakeCapture::close() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Waits for a running sink call to finish, so close must not be called from within the sink.
    m_thread.join();
    if (m_log) m_log->note_closed();
}

void FakeCapture::run() {
    std::unique_lock lock(m_mutex);
    bool first = true;
    // An empty script leaves the loop even with repeat set; otherwise it would spin holding the
    // lock, and close could never set m_stop.
    do {
        for (const Block& block : m_script.blocks) {
            if (!first && m_script.pause.count() > 0) {
                if (m_wake.wait_for(lock, m_script.pause, [&] { return m_stop; })) return;
            }
            if (m_stop) return;
            first = false;
            // The sink runs unlocked so that close can set m_stop meanwhile; the flag is checked
            // again after relocking.
            lock.unlock();
            m_sink(block.data(), block.size());
            if (m_log) m_log->note_delivered();
            lock.lock();
        }
    } while (m_script.repeat && !m_script.blocks.empty() && !m_stop);
    // A live stream stays open after its last block until it is closed.
    m_wake.wait(lock, [&] { return m_stop; });
}

CaptureFactory fake_capture_factory(FakeScript script, std::shared_ptr<FakeCaptureLog> log) {
    return [script = std::move(script), log = std::move(log)]() -> std::unique_ptr<AudioCapture> {
        // Each capture gets its own copy of the script, while all share one log.
        return std::make_unique<FakeCapture>(script, log);
    };
}

// ---- FailingCapture --------------------------------------------------------------------

FailingCapture::FailingCapture(QString failure)
    : m_failure(failure.isEmpty() ? QStringLiteral("Unknown error") : std::move(failure)) {}

CaptureFactory failing_capture_factory(QString failure) {
    return [failure = std::move(failure)]() -> std::unique_ptr<AudioCapture> {
        return std::make_unique<FailingCapture>(failure);
    };
}

}  // namespace qv::voice
