#pragma once
// The recording goes to the server as one WAV file built in memory: RIFF,
// PCM, one channel, signed 16-bit little-endian samples, 16000 a second.
// Nothing is written to disk.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qv::voice {

inline constexpr int kSampleRate = 16000;
inline constexpr int kChannels = 1;
inline constexpr int kBytesPerSample = 2;
inline constexpr std::size_t kWavHeaderSize = 44;

// The 44-byte header of a file holding `sample_count` samples. Throws
// std::length_error when the data would not fit the format's 32-bit sizes.
std::string wav_header(std::size_t sample_count);
// Appends the samples as little-endian 16-bit values.
void append_samples(std::string& out, std::span<const int16_t> samples);
// Header and samples: the whole file.
std::string wav_bytes(std::span<const int16_t> samples);

}  // namespace qv::voice
