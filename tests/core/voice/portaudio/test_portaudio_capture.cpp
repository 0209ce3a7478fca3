// Records through the real PortAudio path. ALSA's file plugin stands in for
// the microphone: the default capture device reads a raw 16 kHz file. This
// is a program of its own because PortAudio reads the sound set-up once per
// process, so the set-up must be in place before anything opens a stream.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "support/fixtures.h"
#include "voice/portaudio_capture.h"
#include "voice/recorder.h"

using namespace qv::voice;
using qv::test::ScopedEnv;

namespace {

constexpr std::size_t kFileSamples = kSampleRate;  // one second

std::vector<int16_t> spoken_samples() {
    std::vector<int16_t> s(kFileSamples);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(std::lround(12000 * std::sin(i / 7.0)));
    return s;
}

// Passes the blocks on and counts them, so the test knows when enough arrived.
class CountingCapture : public AudioCapture {
public:
    struct Count {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t samples = 0;
    };
    CountingCapture(std::unique_ptr<AudioCapture> inner, std::shared_ptr<Count> count)
        : m_inner(std::move(inner)), m_count(std::move(count)) {}
    QString open(BlockSink sink) override {
        return m_inner->open([sink = std::move(sink), count = m_count](const int16_t* s, std::size_t n) {
            sink(s, n);
            {
                std::lock_guard lock(count->mutex);
                count->samples += n;
            }
            count->changed.notify_all();
        });
    }
    void close() override { m_inner->close(); }

private:
    std::unique_ptr<AudioCapture> m_inner;
    std::shared_ptr<Count> m_count;
};

class PortAudioRecording : public ::testing::Test {
protected:
    // Once for the program, kept to its end (also over --gtest_repeat):
    // PortAudio and ALSA keep the set-up of their first use.
    static void SetUpTestSuite() {
        if (s_dir) return;
        s_dir = std::make_unique<QTemporaryDir>();
        const QString raw = s_dir->filePath("note.raw");
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly)) return;
        const auto samples = spoken_samples();
        f.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(int16_t)));
        f.close();

        // The null device captures silence as fast as it is read; the file
        // plugin puts the file's samples in its place.
        QFile rc(s_dir->filePath(".asoundrc"));
        if (!rc.open(QIODevice::WriteOnly)) return;
        rc.write(QStringLiteral("pcm.!default {\n"
                                "  type file\n"
                                "  slave.pcm \"null\"\n"
                                "  file \"/dev/null\"\n"
                                "  infile \"%1\"\n"
                                "  format \"raw\"\n"
                                "}\n")
                     .arg(raw)
                     .toUtf8());
        rc.close();
        // ALSA reads ~/.asoundrc and the XDG one; an ALSA_CONFIG_PATH would replace both.
        s_env.emplace_back(std::make_unique<ScopedEnv>("HOME", s_dir->path().toStdString()));
        s_env.emplace_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", s_dir->path().toStdString()));
        s_env.emplace_back(std::make_unique<ScopedEnv>("ALSA_CONFIG_PATH", std::nullopt));
        s_ready = true;
    }
    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::vector<std::unique_ptr<ScopedEnv>> s_env;
    static inline bool s_ready = false;
};

}  // namespace

TEST_F(PortAudioRecording, RecordsTheDefaultDeviceIntoAWav) {
    if (!s_ready) GTEST_SKIP() << "could not write the ALSA set-up in a temporary folder";
    auto count = std::make_shared<CountingCapture::Count>();
    Recorder rec([count]() -> std::unique_ptr<AudioCapture> {
        return std::make_unique<CountingCapture>(portaudio_capture_factory()(), count);
    });

    const QString failure = rec.start();
    if (!failure.isEmpty()) {
        GTEST_SKIP() << "no capture device through ALSA's file plugin here (PortAudio: " << failure.toStdString()
                     << ")";
    }
    {
        std::unique_lock lock(count->mutex);
        // A guard against a device that never delivers, not a timing check.
        count->changed.wait_for(lock, std::chrono::seconds(60), [&] { return count->samples >= kFileSamples; });
    }
    Recording got = rec.stop();
    ASSERT_GE(got.sample_count, kFileSamples) << "the device delivered too little";
    EXPECT_EQ(got.wav.substr(0, kWavHeaderSize), wav_header(got.sample_count));
    const std::string expected_data = wav_bytes(spoken_samples()).substr(kWavHeaderSize);
    EXPECT_EQ(got.wav.substr(kWavHeaderSize, expected_data.size()), expected_data)
        << "the file's samples, in order, from the first one";

    // The stream is closed: a second recording opens the device again.
    ASSERT_EQ(rec.start(), "");
    rec.cancel();
    EXPECT_FALSE(rec.is_recording());
}
