#include "voice/portaudio_capture.h"

#include <portaudio.h>

#include <mutex>

#include "voice/wav.h"

namespace qv::voice {

namespace {

// Owns the process's PortAudio set-up. Pa_Initialize runs on the first
// recording rather than at start-up, since probing the sound devices can take
// a moment and most sessions never record; Pa_Terminate runs only after a
// successful Pa_Initialize, at exit. Every PortAudio call goes through the
// one mutex.
class PortAudioRuntime {
public:
    static PortAudioRuntime& instance() {
        static PortAudioRuntime runtime;
        return runtime;
    }

    std::mutex& mutex() { return m_mutex; }

    // With the mutex held. paNoError once PortAudio is up; a failed set-up is
    // tried again on the next recording (the seller may have fixed the cause).
    PaError ensure_initialised() {
        if (m_ready) return paNoError;
        const PaError err = Pa_Initialize();
        m_ready = (err == paNoError);
        return err;
    }

    ~PortAudioRuntime() {
        std::lock_guard lock(m_mutex);
        if (m_ready) Pa_Terminate();
    }

private:
    PortAudioRuntime() = default;
    std::mutex m_mutex;
    bool m_ready = false;
};

QString error_text(PaError err) {
    QString text = QString::fromUtf8(Pa_GetErrorText(err));
    if (err == paUnanticipatedHostError) {
        const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
        if (host && host->errorText && *host->errorText) text += QStringLiteral(": ") + QString::fromUtf8(host->errorText);
    }
    return text;
}

// Runs on PortAudio's own thread. Overflow flags are not reported: a lost
// block in a spoken note is not worth interrupting the seller for.
int on_audio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
             void* sink) {
    if (input && frames) (*static_cast<BlockSink*>(sink))(static_cast<const int16_t*>(input), frames);
    return paContinue;
}

}  // namespace

PortAudioCapture::~PortAudioCapture() { close(); }

QString PortAudioCapture::open(BlockSink sink) {
    if (m_stream) return QStringLiteral("Stream already open");
    PortAudioRuntime& runtime = PortAudioRuntime::instance();
    std::lock_guard lock(runtime.mutex());
    if (const PaError err = runtime.ensure_initialised(); err != paNoError) return error_text(err);

    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info) return QStringLiteral("No input device found");

    PaStreamParameters params{};
    params.device = device;
    params.channelCount = kChannels;
    params.sampleFormat = paInt16;
    // Voice notes need no low latency; the larger buffer survives a busy machine.
    params.suggestedLatency = info->defaultHighInputLatency;

    m_sink = std::move(sink);
    PaStream* stream = nullptr;
    PaError err = Pa_OpenStream(&stream, &params, nullptr, kSampleRate, paFramesPerBufferUnspecified, paNoFlag,
                                &on_audio, &m_sink);
    if (err != paNoError) {
        m_sink = nullptr;
        return error_text(err);
    }
    err = Pa_StartStream(stream);
    if (err != paNoError) {
        const QString text = error_text(err);
        Pa_CloseStream(stream);
        m_sink = nullptr;
        return text;
    }
    m_stream = stream;
    return {};
}

void PortAudioCapture::close() {
    if (!m_stream) return;
    PortAudioRuntime& runtime = PortAudioRuntime::instance();
    std::lock_guard lock(runtime.mutex());
    // Pa_StopStream returns only after the last callback has finished; a
    // failure to stop still closes, which aborts the stream.
    Pa_StopStream(m_stream);
    Pa_CloseStream(m_stream);
    m_stream = nullptr;
    m_sink = nullptr;
}

CaptureFactory portaudio_capture_factory() {
    return []() -> std::unique_ptr<AudioCapture> { return std::make_unique<PortAudioCapture>(); };
}

}  // namespace qv::voice
