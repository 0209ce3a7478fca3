#include "voice/recorder.h"

#include <QMetaObject>
#include <algorithm>
#include <mutex>
#include <vector>

namespace qv::voice {

QString item_microphone_error_text(const QString& failure) {
    return QStringLiteral("Error: microphone: ") + failure;
}

QString bulk_microphone_error_text(const QString& failure) { return QStringLiteral("Mic error: ") + failure; }

// The blocks of one recording, shared with the capture thread. A new
// recording gets a new set, so nothing of an earlier stream can reach it.
struct Recorder::Blocks {
    explicit Blocks(std::size_t max) : max_samples(max) {}

    // On the capture thread. Returns true for the block that reached the limit.
    bool append(const int16_t* samples, std::size_t count) {
        std::lock_guard lock(mutex);
        if (hit_limit) return false;
        const std::size_t take = std::min(count, max_samples - total);
        if (take > 0) {
            list.emplace_back(samples, samples + take);
            total += take;
        }
        hit_limit = (total >= max_samples);
        return hit_limit;
    }

    std::mutex mutex;
    std::vector<Block> list;
    std::size_t total = 0;
    const std::size_t max_samples;
    bool hit_limit = false;
};

Recorder::Recorder(CaptureFactory factory, std::size_t max_samples, QObject* parent)
    : QObject(parent), m_factory(std::move(factory)), m_max_samples(std::max<std::size_t>(max_samples, 1)) {}

Recorder::~Recorder() { cancel(); }

QString Recorder::start() {
    if (m_capture) return {};
    std::unique_ptr<AudioCapture> capture = m_factory ? m_factory() : nullptr;
    if (!capture) return QStringLiteral("No audio capture available");

    auto blocks = std::make_shared<Blocks>(m_max_samples);
    // The sink runs on the capture thread while this recorder exists (the
    // stream is closed before the recorder goes), so the posted call
    // addresses a live object; Qt drops it if the recorder is gone by the
    // time the UI thread gets to it. It carries nothing: the UI thread reads
    // the limit from the block list under its lock.
    QString failure = capture->open([this, blocks](const int16_t* samples, std::size_t count) {
        if (blocks->append(samples, count)) QMetaObject::invokeMethod(this, "announce_limit", Qt::QueuedConnection);
    });
    if (!failure.isEmpty()) return failure;
    m_capture = std::move(capture);
    m_blocks = std::move(blocks);
    m_limit_announced = false;
    return {};
}

void Recorder::announce_limit() {
    // A stopped recording, or one that has not reached the limit (a newer
    // one, after the seller stopped the first), is not stopped by it.
    if (!m_capture || m_limit_announced) return;
    {
        std::lock_guard lock(m_blocks->mutex);
        if (!m_blocks->hit_limit) return;
    }
    m_limit_announced = true;
    emit limit_reached();
}

void Recorder::close_capture() {
    if (!m_capture) return;
    m_capture->close();
    m_capture.reset();
}

Recording Recorder::stop() {
    if (!m_capture) return {};
    close_capture();
    std::shared_ptr<Blocks> blocks = std::move(m_blocks);

    Recording rec;
    std::lock_guard lock(blocks->mutex);
    rec.sample_count = blocks->total;
    rec.hit_limit = blocks->hit_limit;
    if (rec.sample_count == 0) return rec;
    rec.wav = wav_header(rec.sample_count);
    rec.wav.reserve(kWavHeaderSize + rec.sample_count * kBytesPerSample);
    for (Block& block : blocks->list) {
        append_samples(rec.wav, block);
        Block().swap(block);  // the samples leave memory as they are copied
    }
    return rec;
}

void Recorder::cancel() {
    close_capture();
    m_blocks.reset();
}

}  // namespace qv::voice
