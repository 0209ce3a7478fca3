/*
 * Builds a mono 16-bit PCM WAV file in memory: wav_header writes the fixed 44 bytes,
 * append_samples adds sample data behind them, and wav_bytes does both for one span. The sizes
 * stand in the header, so a caller that appends block by block must know the exact total before it
 * starts.
 */
#include "voice/wav.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace qv::voice {

namespace {

// Low byte first whatever the machine: 0x1234 goes out as 34 12.
void put_u16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

std::string wav_header(std::size_t sample_count) {
    // The RIFF size field counts the 36 header bytes after it plus the data.
    constexpr std::size_t kMaxData = std::numeric_limits<uint32_t>::max() - 36;
    // Dividing the limit instead of multiplying the count keeps the check itself from overflowing.
    if (sample_count > kMaxData / kBytesPerSample) throw std::length_error("recording too long for a WAV file");
    const auto data_size = static_cast<uint32_t>(sample_count * kBytesPerSample);
    constexpr uint16_t block_align = kChannels * kBytesPerSample;

    std::string h;
    h.reserve(kWavHeaderSize);
    h += "RIFF";
    put_u32(h, 36 + data_size);
    h += "WAVE";
    h += "fmt ";
    put_u32(h, 16);  // size of the PCM format block
    put_u16(h, 1);   // PCM
    put_u16(h, kChannels);
    put_u32(h, kSampleRate);
    // 16000 samples of 2 bytes make 32000.
    put_u32(h, kSampleRate * block_align);  // bytes a second
    put_u16(h, block_align);
    put_u16(h, 8 * kBytesPerSample);        // bits a sample
    h += "data";
    put_u32(h, data_size);
    return h;
}

void append_samples(std::string& out, std::span<const int16_t> samples) {
    const std::size_t at = out.size();
    out.resize(at + samples.size() * kBytesPerSample);
    char* dst = out.data() + at;
    if constexpr (std::endian::native == std::endian::little) {
        // An empty span may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!samples.empty()) std::memcpy(dst, samples.data(), samples.size() * kBytesPerSample);
    } else {
        for (int16_t s : samples) {
            const auto u = static_cast<uint16_t>(s);
            *dst++ = static_cast<char>(u & 0xFF);
            *dst++ = static_cast<char>(u >> 8);
        }
    }
}

std::string wav_bytes(std::span<const int16_t> samples) {
    std::string out = wav_header(samples.size());
    out.reserve(kWavHeaderSize + samples.size() * kBytesPerSample);
    append_samples(out, samples);
    return out;
}

}  // namespace qv::voice
