#pragma once
// The real microphone: one PortAudio input stream on the default input
// device, 16000 samples a second, one channel, signed 16-bit samples.
//
// PortAudio is set up once per process, on the first recording, and shut
// down when the process ends; its calls are serialised, as the library is not
// thread-safe.

#include "voice/audio_capture.h"

namespace qv::voice {

class PortAudioCapture : public AudioCapture {
public:
    PortAudioCapture() = default;
    ~PortAudioCapture() override;
    PortAudioCapture(const PortAudioCapture&) = delete;
    PortAudioCapture& operator=(const PortAudioCapture&) = delete;

    QString open(BlockSink sink) override;
    void close() override;

private:
    void* m_stream = nullptr;  // PaStream
    BlockSink m_sink;
};

CaptureFactory portaudio_capture_factory();

}  // namespace qv::voice
