#pragma once
// One microphone input stream: 16000 samples a second, one channel, signed
// 16-bit samples. The recorder opens a fresh capture for every recording and
// closes it before it reads the blocks.
//
// Three kinds: the real microphone (PortAudio, portaudio_capture.h), a fake
// that plays scripted blocks from its own thread (for tests and for trying
// the voice notes on a machine without a microphone), and one that always
// fails to open.

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::voice {

using Block = std::vector<int16_t>;

// Called on the capture's own thread with each delivered block; the samples
// are only valid during the call.
using BlockSink = std::function<void(const int16_t* samples, std::size_t count)>;

class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    // Opens and starts the stream; from then on `sink` receives the blocks.
    // Returns "" when it runs, else the failure's text (nothing runs then).
    virtual QString open(BlockSink sink) = 0;
    // Stops and closes the stream. When it returns the sink is not running
    // and is never called again. Safe to call more than once, or unopened.
    virtual void close() = 0;
};

using CaptureFactory = std::function<std::unique_ptr<AudioCapture>()>;

// The capture the windows record from: the microphone, unless a test (or a
// developer without a microphone) replaced it. Thread-safe.
CaptureFactory default_capture_factory();
// Replaces it; returns the one it replaced. An empty factory restores the microphone.
CaptureFactory set_default_capture_factory(CaptureFactory factory);

// Swaps the default capture for one scope.
class ScopedCaptureFactory {
public:
    explicit ScopedCaptureFactory(CaptureFactory factory)
        : m_previous(set_default_capture_factory(std::move(factory))) {}
    ~ScopedCaptureFactory() { set_default_capture_factory(std::move(m_previous)); }
    ScopedCaptureFactory(const ScopedCaptureFactory&) = delete;
    ScopedCaptureFactory& operator=(const ScopedCaptureFactory&) = delete;

private:
    CaptureFactory m_previous;
};

// ---- the fake ---------------------------------------------------------------------

struct FakeScript {
    std::vector<Block> blocks;                    // delivered in order
    bool repeat = false;                          // start over after the last block, until closed
    std::chrono::microseconds pause{0};           // between two blocks
};

// What the fake streams of one factory did, for a test to look at and wait on.
class FakeCaptureLog {
public:
    int opened() const;
    int closed() const;
    std::size_t blocks_delivered() const;
    // Waits until at least n blocks were delivered in all; false when `timeout` passed first.
    bool wait_for_blocks(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

private:
    friend class FakeCapture;
    void note_opened();
    void note_closed();
    void note_delivered();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_opened = 0;
    int m_closed = 0;
    std::size_t m_delivered = 0;
};

class FakeCapture : public AudioCapture {
public:
    FakeCapture(FakeScript script, std::shared_ptr<FakeCaptureLog> log);
    ~FakeCapture() override;
    QString open(BlockSink sink) override;
    void close() override;

private:
    void run();

    FakeScript m_script;
    std::shared_ptr<FakeCaptureLog> m_log;
    BlockSink m_sink;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

// A factory of fake streams that all play `script` and report into `log` (may be null).
CaptureFactory fake_capture_factory(FakeScript script, std::shared_ptr<FakeCaptureLog> log = nullptr);

// ---- the failing one --------------------------------------------------------------

class FailingCapture : public AudioCapture {
public:
    // An empty text still fails, as "Unknown error".
    explicit FailingCapture(QString failure);
    QString open(BlockSink) override { return m_failure; }
    void close() override {}

private:
    QString m_failure;
};

CaptureFactory failing_capture_factory(QString failure);

}  // namespace qv::voice
