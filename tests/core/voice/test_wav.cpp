/*
 * Pins the WAV output to exact bytes: a 44-byte header, then two bytes for each sample, low byte
 * first. One test spells out a whole small file, and the others check the size fields, the largest
 * size allowed, and that a header followed by appended blocks equals a file written in one go.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "voice/wav.h"

using namespace qv::voice;

namespace {

// Takes numbers because the data holds zero bytes, at which a plain string literal would end, and
// values above 127, which a list of char may refuse.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

}  // namespace

TEST(WavWriter, WritesHeaderAndSamplesByteForByte) {
    const std::vector<int16_t> samples{0, 1, -1, 32767, -32768, 0x1234};
    const std::string expected = bytes({
        'R', 'I', 'F', 'F', 0x30, 0x00, 0x00, 0x00,  // 36 + 12 data bytes
        'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 0x10, 0x00, 0x00, 0x00,  // PCM format block of 16 bytes
        0x01, 0x00,                                  // PCM
        0x01, 0x00,                                  // one channel
        0x80, 0x3E, 0x00, 0x00,                      // 16000 samples a second
        0x00, 0x7D, 0x00, 0x00,                      // 32000 bytes a second
        0x02, 0x00,                                  // 2 bytes a frame
        0x10, 0x00,                                  // 16 bits
        'd', 'a', 't', 'a', 0x0C, 0x00, 0x00, 0x00,  // 12 data bytes
        0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12,
    });
    EXPECT_EQ(wav_bytes(samples), expected);
}

TEST(WavWriter, SizeFieldsFollowTheSampleCount) {
    struct Case {
        std::size_t samples;
        std::string riff_size;  // bytes 4..7
        std::string data_size;  // bytes 40..43
    };
    // The RIFF size is 36 plus the data size. For ten minutes the data is 0x0124F800, stored as 00
    // F8 24 01, and adding 36 (0x24) changes only the first byte.
    const Case cases[] = {
        {0, bytes({0x24, 0, 0, 0}), bytes({0, 0, 0, 0})},
        {1, bytes({0x26, 0, 0, 0}), bytes({0x02, 0, 0, 0})},
        {3, bytes({0x2A, 0, 0, 0}), bytes({0x06, 0, 0, 0})},
        // ten minutes at 16 kHz: 19,200,000 bytes of samples
        {9'600'000, bytes({0x24, 0xF8, 0x24, 0x01}), bytes({0x00, 0xF8, 0x24, 0x01})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        const std::string h = wav_header(c.samples);
        ASSERT_EQ(h.size(), kWavHeaderSize);
        EXPECT_EQ(h.substr(4, 4), c.riff_size);
        EXPECT_EQ(h.substr(40, 4), c.data_size);
        const std::string file = wav_bytes(std::vector<int16_t>(c.samples));
        EXPECT_EQ(file.size(), kWavHeaderSize + 2 * c.samples);
        EXPECT_EQ(h, file.substr(0, kWavHeaderSize));
    }
}

TEST(WavWriter, RefusesDataBeyondTheFormatsSizeFields) {
    // The RIFF size (36 + data) must fit 32 bits.
    const std::size_t largest = (0xFFFFFFFFull - 36) / 2;
    // Only the header is built, since the samples themselves would take 4 GB.
    EXPECT_NO_THROW(wav_header(largest));
    EXPECT_THROW(wav_header(largest + 1), std::length_error);
}

TEST(WavWriter, AppendedBlocksMatchOneWrite) {
    const std::vector<int16_t> a{-2, 300}, b{7}, all{-2, 300, 7};
    // The header comes first, so the total count must be known before any block is appended.
    std::string out = wav_header(all.size());
    append_samples(out, a);
    append_samples(out, std::vector<int16_t>{});
    append_samples(out, b);
    EXPECT_EQ(out, wav_bytes(all));
}
