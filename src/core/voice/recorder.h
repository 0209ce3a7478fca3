#pragma once
// The voice-note recorder that the Item Assistant and the Bulk Review
// Assistant each own: one recording at a time, the blocks the capture
// delivers collected in order, and the recording as a WAV file when it stops.
//
// Lives on the UI thread. The capture calls back on its own thread; only the
// block list is shared with it, and the stream is stopped and closed before
// the list is read. A recording stops collecting by itself at the limit (ten
// minutes), so memory and the upload stay bounded, and says so through
// limit_reached(); the window then stops it as if the seller had.

#include <QObject>
#include <QString>
#include <cstddef>
#include <memory>
#include <string>

#include "voice/audio_capture.h"
#include "voice/wav.h"

namespace qv::voice {

inline constexpr std::size_t kMaxRecordingSamples = std::size_t{10} * 60 * kSampleRate;  // ten minutes

// Status texts of the recorder's outcomes, Item Assistant first, then the
// Bulk Review Assistant's row status.
inline constexpr char kItemNoAudioText[] = "No audio recorded.";
inline constexpr char kBulkNoAudioText[] = "No audio.";
inline constexpr char kRecordingLimitText[] = "Recording stopped after 10 minutes.";
QString item_microphone_error_text(const QString& failure);  // "Error: microphone: {failure}"
QString bulk_microphone_error_text(const QString& failure);  // "Mic error: {failure}"

struct Recording {
    std::string wav;              // the whole WAV file; empty when nothing was recorded
    std::size_t sample_count = 0;
    bool hit_limit = false;       // collecting stopped at the limit
    bool empty() const { return sample_count == 0; }
};

class Recorder : public QObject {
    Q_OBJECT

public:
    explicit Recorder(CaptureFactory factory = default_capture_factory(),
                      std::size_t max_samples = kMaxRecordingSamples, QObject* parent = nullptr);
    // Closing the window while recording: the stream is stopped and closed,
    // the audio dropped.
    ~Recorder() override;

    bool is_recording() const { return m_capture != nullptr; }

    // Opens a fresh stream and starts collecting. "" when a recording runs
    // afterwards (starting while one runs does nothing), else the failure's
    // text, and nothing runs.
    QString start();
    // Stops and closes the stream, then joins the blocks in order into one
    // WAV file. Not recording, or no samples: an empty recording.
    Recording stop();
    // Stops and closes the stream and drops the audio (a window closing, or
    // another row's mic taking over).
    void cancel();

signals:
    // The running recording reached the limit and collects no more. Emitted
    // on the recorder's thread, once per recording, only while it still runs.
    void limit_reached();

private slots:
    void announce_limit();

private:
    struct Blocks;
    void close_capture();

    CaptureFactory m_factory;
    std::size_t m_max_samples;
    std::unique_ptr<AudioCapture> m_capture;
    std::shared_ptr<Blocks> m_blocks;
    bool m_limit_announced = false;
};

}  // namespace qv::voice
