/*
 * Runs the Recorder on scripted captures, so its tests need no microphone. A factory hands the
 * Recorder a capture, start() opens it, blocks flow in and are counted in a shared log, and stop()
 * closes the stream and turns the collected samples into one WAV. Tests that depend on what was
 * delivered wait on the log before they stop, because delivery runs beside the test. The limit
 * signal comes through the event loop, so those tests also pump events before they look at it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <vector>

#include "support/core_event_loop.h"
#include "voice/portaudio_capture.h"
#include "voice/recorder.h"

using namespace qv::voice;

namespace {

// The limit is reported through a queued call, which needs an event loop.
[[maybe_unused]] const auto* const g_app = ::testing::AddGlobalTestEnvironment(new qv::test::CoreAppEnvironment);
using qv::test::pump_pending;
using qv::test::pump_until;

// Consecutive values make a lost, repeated or swapped sample visible, and ramps can be chained:
// ramp(300, 300) goes on where ramp(0, 300) ended. The last value, from + n - 1, must fit int16_t.
Block ramp(int16_t from, std::size_t n) {
    Block b(n);
    std::iota(b.begin(), b.end(), from);
    return b;
}

std::vector<int16_t> joined(const std::vector<Block>& blocks) {
    std::vector<int16_t> all;
    for (const Block& b : blocks) all.insert(all.end(), b.begin(), b.end());
    return all;
}

// The samples of a WAV file this program wrote.
std::vector<int16_t> samples_of(const std::string& wav) {
    // The WAV must hold at least its header: the subtraction is unsigned, so an empty string would
    // wrap to a huge count.
    std::vector<int16_t> out((wav.size() - kWavHeaderSize) / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto lo = static_cast<uint8_t>(wav[kWavHeaderSize + 2 * i]);
        const auto hi = static_cast<uint8_t>(wav[kWavHeaderSize + 2 * i + 1]);
        // The low byte comes first. Both went through uint8_t so that no sign bits spill over: FB
        // FF gives 0xFFFB, which is -5.
        out[i] = static_cast<int16_t>(lo | (hi << 8));
    }
    return out;
}

// The log is held by shared_ptr here and handed to the factory, so its counts can still be read
// after the Recorder and its capture are gone.
struct Fake {
    std::shared_ptr<FakeCaptureLog> log = std::make_shared<FakeCaptureLog>();
    CaptureFactory factory(FakeScript script) const { return fake_capture_factory(std::move(script), log); }
};

}  // namespace

TEST(Recorder, DeliveredBlocksBecomeOneWavInOrder) {
    Fake fake;
    // 3 + 2 + 0 + 2 samples make the 7 expected below. The empty block still counts as a delivery,
    // so the wait is for four blocks.
    const std::vector<Block> blocks{{1, 2, 3}, {-4, 5}, {}, {32767, -32768}};
    Recorder rec(fake.factory({blocks}));

    // An empty text from start() means the recording runs; anything else is the reason it failed.
    ASSERT_EQ(rec.start(), "");
    EXPECT_TRUE(rec.is_recording());
    ASSERT_TRUE(fake.log->wait_for_blocks(blocks.size()));
    Recording got = rec.stop();

    EXPECT_FALSE(rec.is_recording());
    EXPECT_EQ(fake.log->closed(), 1) << "the stream is closed before the blocks are read";
    EXPECT_FALSE(got.hit_limit);
    EXPECT_EQ(got.sample_count, 7u);
    EXPECT_EQ(got.wav, wav_bytes(joined(blocks)));
}

TEST(Recorder, StoppingWithoutSamplesGivesNoRecording) {
    struct Case {
        const char* what;
        std::vector<Block> blocks;
    };
    const Case cases[] = {
        {"no block delivered", {}},
        {"only empty blocks", {{}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fake fake;
        Recorder rec(fake.factory({c.blocks}));
        ASSERT_EQ(rec.start(), "");
        // Waits for 0 blocks in the first case and for 2 in the second, where deliveries arrive
        // but add no sample.
        ASSERT_TRUE(fake.log->wait_for_blocks(c.blocks.size()));
        Recording got = rec.stop();
        EXPECT_TRUE(got.empty());
        EXPECT_TRUE(got.wav.empty()) << "nothing to upload";
        EXPECT_EQ(fake.log->closed(), 1);
    }
}

TEST(Recorder, StopWhileIdleIsHarmless) {
    Fake fake;
    Recorder rec(fake.factory({{{1}}}));
    EXPECT_TRUE(rec.stop().empty());
    rec.cancel();
    EXPECT_EQ(fake.log->opened(), 0);
}

TEST(Recorder, FailingCaptureGivesItsTextAndRecordsNothing) {
    Recorder rec(failing_capture_factory("Device unavailable"));
    const QString failure = rec.start();
    EXPECT_EQ(failure, "Device unavailable");
    EXPECT_FALSE(rec.is_recording());
    EXPECT_TRUE(rec.stop().empty());
    EXPECT_EQ(item_microphone_error_text(failure), "Error: microphone: Device unavailable");
    EXPECT_EQ(bulk_microphone_error_text(failure), "Mic error: Device unavailable");

    // A capture that fails without words still fails.
    EXPECT_FALSE(Recorder(failing_capture_factory("")).start().isEmpty());
    // With no factory there is nothing to open. That has to give a text as well, since an empty
    // one would read as success.
    EXPECT_FALSE(Recorder(CaptureFactory{}).start().isEmpty());
}

TEST(Recorder, StartingWhileRecordingOpensNoSecondStream) {
    Fake fake;
    Recorder rec(fake.factory({{{1, 2}}}));
    ASSERT_EQ(rec.start(), "");
    // The second start() reports success too, but leaves the running stream and its samples alone.
    ASSERT_EQ(rec.start(), "");
    EXPECT_EQ(fake.log->opened(), 1);
    ASSERT_TRUE(fake.log->wait_for_blocks(1));
    EXPECT_EQ(rec.stop().sample_count, 2u) << "the block is not collected twice";
}

TEST(Recorder, EachRecordingHoldsOnlyItsOwnBlocks) {
    auto log = std::make_shared<FakeCaptureLog>();
    int made = 0;
    const std::vector<Block> first{ramp(0, 5)}, second{ramp(100, 3), ramp(200, 2)};
    // The factory is asked again for each recording, so made picks the first script once and the
    // second one after that. The lambda holds references, so made and both scripts are declared
    // before rec and outlive it.
    Recorder rec([&]() -> std::unique_ptr<AudioCapture> {
        return std::make_unique<FakeCapture>(FakeScript{made++ == 0 ? first : second}, log);
    });

    ASSERT_EQ(rec.start(), "");
    ASSERT_TRUE(log->wait_for_blocks(1));
    EXPECT_EQ(rec.stop().wav, wav_bytes(joined(first)));

    ASSERT_EQ(rec.start(), "");
    // Both captures write to one log that keeps counting: 1 block from the first recording plus 2
    // from the second. Waiting for 2 could stop before the last block came.
    ASSERT_TRUE(log->wait_for_blocks(3));
    EXPECT_EQ(rec.stop().wav, wav_bytes(joined(second)));
    EXPECT_EQ(log->opened(), 2);
    EXPECT_EQ(log->closed(), 2);
}

TEST(Recorder, CollectsEveryBlockWhileTheCaptureRunsFlatOut) {
    // A live stream delivering as fast as it can while the UI thread stops
    // it: no block may be lost or cut, whatever the interleaving.
    Fake fake;
    // The block runs from -80 to 79 without a repeat, so sample i must equal i % 160 - 80 and a
    // lost or cut block shifts all that follow.
    const Block block = ramp(-80, 160);
    Recorder rec(fake.factory({{block}, true, std::chrono::microseconds(20)}));
    ASSERT_EQ(rec.start(), "");
    ASSERT_TRUE(fake.log->wait_for_blocks(200));
    Recording got = rec.stop();

    // On a stalled machine the stream may even have run into the limit.
    const std::size_t delivered = fake.log->blocks_delivered();
    // The delivered count was read after stop(), when the closed stream can no longer raise it. At
    // least 200 blocks of 160 came, so 32000 samples or more are compared.
    ASSERT_EQ(got.sample_count, std::min(delivered * block.size(), kMaxRecordingSamples));
    const std::vector<int16_t> samples = samples_of(got.wav);
    ASSERT_EQ(samples.size(), got.sample_count);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // FAIL leaves the test at the first wrong sample, so one shift does not report thousands
        // of errors.
        if (samples[i] != block[i % block.size()]) FAIL() << "sample " << i << " is " << samples[i];
    }
}

TEST(Recorder, StopsCollectingAtTheLimitAndSaysSo) {
    Fake fake;
    // 1500 samples against a limit of 1000: three blocks fit whole (900), the fourth gives its
    // first 100 and the fifth nothing.
    const std::vector<Block> blocks{ramp(0, 300), ramp(300, 300), ramp(600, 300), ramp(900, 300), ramp(1200, 300)};
    Recorder rec(fake.factory({blocks}), 1000);
    int reached = 0;
    QObject::connect(&rec, &Recorder::limit_reached, [&] { ++reached; });

    ASSERT_EQ(rec.start(), "");
    ASSERT_TRUE(fake.log->wait_for_blocks(blocks.size()));
    ASSERT_TRUE(pump_until([&] { return reached > 0; }));
    EXPECT_TRUE(rec.is_recording()) << "the window stops it, and uploads what was collected";

    Recording got = rec.stop();
    // Runs the events once more after the stop, so that a second report still in the queue would
    // show in the count.
    pump_pending();
    EXPECT_EQ(reached, 1);
    EXPECT_TRUE(got.hit_limit);
    EXPECT_EQ(got.sample_count, 1000u);
    EXPECT_EQ(got.wav, wav_bytes(ramp(0, 1000)));
}

TEST(Recorder, MemoryStaysBoundedOnALiveStreamPastTheLimit) {
    Fake fake;
    Recorder rec(fake.factory({{ramp(0, 160)}, true}), 16000);
    bool reached = false;
    QObject::connect(&rec, &Recorder::limit_reached, [&] { reached = true; });
    ASSERT_EQ(rec.start(), "");
    ASSERT_TRUE(pump_until([&] { return reached; }));
    // The target is taken from the count at this moment. The limit was filled by block 100 (100 *
    // 160 = 16000), so these 50 blocks all come after it and must add nothing.
    ASSERT_TRUE(fake.log->wait_for_blocks(fake.log->blocks_delivered() + 50)) << "the stream keeps delivering";
    Recording got = rec.stop();
    EXPECT_EQ(got.sample_count, 16000u);
    EXPECT_EQ(got.wav.size(), kWavHeaderSize + 32000);
}

TEST(Recorder, ALimitOfAStoppedRecordingStopsNothingLater) {
    Fake fake;
    // Ten samples meet a limit of ten exactly: filling it already counts as reaching it, without a
    // further sample.
    Recorder rec(fake.factory({{ramp(0, 10)}}), 10);
    int reached = 0;
    QObject::connect(&rec, &Recorder::limit_reached, [&] { ++reached; });
    ASSERT_EQ(rec.start(), "");
    ASSERT_TRUE(fake.log->wait_for_blocks(1));
    // The seller stopped before the UI thread saw the limit.
    EXPECT_TRUE(rec.stop().hit_limit);
    // The report was queued before stop(), and only now do events run. It belongs to a recording
    // that has ended, so it must not be passed on.
    pump_pending();
    EXPECT_EQ(reached, 0);
}

TEST(Recorder, CancelAndDestroyCloseTheStreamAndKeepNothing) {
    {
        Fake fake;
        Recorder rec(fake.factory({{ramp(0, 160)}, true, std::chrono::microseconds(500)}));
        ASSERT_EQ(rec.start(), "");
        ASSERT_TRUE(fake.log->wait_for_blocks(3));
        rec.cancel();
        EXPECT_FALSE(rec.is_recording());
        EXPECT_EQ(fake.log->closed(), 1);
        EXPECT_TRUE(rec.stop().wav.empty()) << "cancelled audio is never uploaded";
    }
    {
        Fake fake;
        // The limit of 320 is two blocks, so after five deliveries it has been passed and its
        // report may be waiting when the Recorder is destroyed.
        auto rec = std::make_unique<Recorder>(fake.factory({{ramp(0, 160)}, true}), 320);
        int reached = 0;
        QObject::connect(rec.get(), &Recorder::limit_reached, [&] { ++reached; });
        ASSERT_EQ(rec->start(), "");
        ASSERT_TRUE(fake.log->wait_for_blocks(5));
        rec.reset();  // the window closes while recording
        EXPECT_EQ(fake.log->opened(), 1);
        EXPECT_EQ(fake.log->closed(), 1) << "the microphone is released";
        pump_pending();
        EXPECT_EQ(reached, 0) << "a limit posted before the close reaches no one";
    }
}

TEST(Recorder, DefaultCaptureIsTheMicrophoneUnlessReplaced) {
    {
        // The replacement lasts as long as this object; the inner braces end it before the real
        // default is checked.
        ScopedCaptureFactory scoped(failing_capture_factory("scoped"));
        EXPECT_EQ(Recorder().start(), "scoped");
    }
    // Back to the microphone; made, not opened.
    std::unique_ptr<AudioCapture> capture = default_capture_factory()();
    // Checking the type alone lets this pass on a machine without a microphone.
    EXPECT_NE(dynamic_cast<PortAudioCapture*>(capture.get()), nullptr);
}
