/*
 * Builds JPEG and PNG files in memory, byte by byte, without an image library. Both encoders ask
 * block_colour for the colour of each 8 x 8 block, so a seed and index give the same design in
 * either format at the same size. The JPEG path turns each block into three DC differences and
 * feeds them through put_dc into a BitWriter; the PNG path writes out full RGB rows and wraps them
 * in stored deflate blocks and checksummed chunks. Nothing is remembered between calls, so equal
 * arguments give equal bytes.
 */
#include "sample_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qv::devserver {

namespace {

struct Rgb {
    int r, g, b;
};

// Each channel lands in 40..219, which keeps it darker than the marking band. The divisors make
// the channels differ: seed 1000 with shift 0 gives 140, 182, 58.
Rgb seed_colour(std::uint32_t seed, int shift) {
    const std::uint32_t v = seed >> shift;
    return {40 + static_cast<int>(v % 180), 40 + static_cast<int>((v / 7) % 180), 40 + static_cast<int>((v / 53) % 180)};
}

// The colour of the block at (bx, by) of a picture of bw x bh blocks.
Rgb block_colour(int bx, int by, int bw, int bh, std::uint32_t seed, int index) {
    const Rgb a = seed_colour(seed, 0);
    const Rgb b = seed_colour(seed, 11);
    // Runs from 0 at the top left block to 1 at the bottom right. A picture of a single block
    // would divide by zero, so it takes the first colour.
    const double t = (bw + bh > 2) ? double(bx + by) / double(bw + bh - 2) : 0.0;
    Rgb c{int(a.r + (b.r - a.r) * t), int(a.g + (b.g - a.g) * t), int(a.b + (b.b - a.b) * t)};
    // A light band whose height says which picture of the listing this is.
    const int band = std::max(1, bh / 8);
    // The band sits higher for each index and repeats after six. With bh = 16 a band is 2 rows:
    // index 0 marks rows 14 and 15, index 1 rows 12 and 13, index 6 the same rows as index 0. Only
    // even columns are lit.
    if (by >= bh - band * (1 + index % 6) && by < bh - band * (index % 6) && bx % 2 == 0) c = {235, 235, 225};
    return c;
}

// ---- JPEG: baseline, one DC value per block, no AC energy ----------------------------

class BitWriter {
public:
    // Writes the lowest `count` bits, highest first, as JPEG expects. Bits gather in m_acc across
    // calls, so codes may straddle bytes.
    void put(std::uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            m_acc = static_cast<std::uint8_t>((m_acc << 1) | ((bits >> i) & 1u));
            if (++m_n == 8) flush_byte();
        }
    }
    // Call after the last put and before reading `out`, or up to seven bits stay behind in m_acc.
    // On a byte boundary it adds nothing.
    void finish() {
        while (m_n != 0) put(1, 1);  // pad with ones
    }
    std::string out;

private:
    void flush_byte() {
        out.push_back(static_cast<char>(m_acc));
        // Without the extra zero a decoder would take 0xFF in the scan data for the start of a
        // marker.
        if (m_acc == 0xFF) out.push_back('\0');  // byte stuffing
        m_acc = 0;
        m_n = 0;
    }
    std::uint8_t m_acc = 0;
    int m_n = 0;
};

// The standard luminance DC table: code and length per category 0..11.
constexpr std::array<std::uint16_t, 12> kDcCode{0x0, 0x2, 0x3, 0x4, 0x5, 0x6, 0xE, 0x1E, 0x3E, 0x7E, 0xFE, 0x1FE};
constexpr std::array<int, 12> kDcLen{2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9};

// Writes the category (bit length of the difference), then that many value bits. For 5 the
// category is 3: code 100, then 101. For -5 the value is -5 + 8 - 1 = 2, written 010. For 0 only
// the category code goes out. Differences must stay below 2048 in size to fit the 12 table
// entries; 8-bit colours reach at most 2040.
void put_dc(BitWriter& w, int diff) {
    int magnitude = diff < 0 ? -diff : diff;
    int cat = 0;
    while (magnitude) {
        ++cat;
        magnitude >>= 1;
    }
    w.put(kDcCode[cat], kDcLen[cat]);
    if (cat) w.put(static_cast<std::uint32_t>(diff < 0 ? diff + (1 << cat) - 1 : diff), cat);
    w.put(0, 1);  // end of block: the only AC code, one 0 bit
}

void put16(std::string& s, int v) {
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
    s.push_back(static_cast<char>(v & 0xFF));
}

// ---- PNG: stored deflate blocks ----------------------------------------------------------

std::uint32_t crc32(const std::string& data) {
    // The table is built on the first call and shared afterwards; initialisation of a local static
    // is thread-safe.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char ch : data) c = table[(c ^ ch) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put32(std::string& s, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, while the CRC covers type and data together. `type` must have
// at least four characters.
void png_chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    put32(out, crc32(typed));
}

}  // namespace

std::uint32_t seed_of(const std::string& text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string sample_jpeg(int width, int height, std::uint32_t seed, int index) {
    width = std::clamp(width, 8, 2000);
    height = std::clamp(height, 8, 2000);
    // Rounds up so that a partial block at the edge is still coded: 100 pixels need 13 blocks. The
    // decoder crops the surplus using the size in the header.
    const int bw = (width + 7) / 8, bh = (height + 7) / 8;
    std::string s("\xFF\xD8", 2);
    s += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    // With all quantiser steps at 1, the DC values below go out unscaled.
    s += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');  // every step 1
    s += std::string("\xFF\xC0\x00\x11\x08", 5);
    // The frame header wants height before width.
    put16(s, height);
    put16(s, width);
    s += std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
    // These counts per code length (one of 2 bits, five of 3, then one each of 4 to 9) make the
    // decoder derive exactly the codes in kDcCode and kDcLen. Change them together.
    s += std::string("\xFF\xC4\x00\x1F\x00\x00\x01\x05\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00", 21);
    for (char v = 0; v < 12; ++v) s.push_back(v);
    // An AC table with a single 1-bit code for end of block, matching the lone 0 bit put_dc ends
    // with.
    s += std::string("\xFF\xC4\x00\x14\x10\x01", 6) + std::string(15, '\0') + std::string(1, '\0');
    s += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x00\x03\x00\x00\x3F\x00", 14);
    BitWriter w;
    // DC values are coded as the difference from the previous block of the same component, hence
    // one predictor each for Y, Cb and Cr.
    int pred[3] = {0, 0, 0};
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            const Rgb c = block_colour(bx, by, bw, bh, seed, index);
            const double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
            const double cb = 128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b;
            const double cr = 128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b;
            const double comps[3] = {y, cb, cr};
            for (int k = 0; k < 3; ++k) {
                // The DC term of a flat 8 x 8 block is 8 times its level-shifted value: a
                // luminance of 138 gives 80.
                const int dc = static_cast<int>(std::lround(8.0 * (comps[k] - 128.0)));
                put_dc(w, dc - pred[k]);
                pred[k] = dc;
            }
        }
    }
    w.finish();
    s += w.out;
    s += std::string("\xFF\xD9", 2);
    return s;
}

std::string sample_png(int width, int height, std::uint32_t seed, int index) {
    width = std::clamp(width, 1, 2000);
    height = std::clamp(height, 1, 2000);
    const int bw = (width + 7) / 8, bh = (height + 7) / 8;
    std::string raw;
    raw.reserve(static_cast<size_t>(height) * (1 + 3 * width));
    for (int y = 0; y < height; ++y) {
        // Each PNG row starts with a filter byte; 0 means the pixels are stored unfiltered.
        raw.push_back('\0');
        for (int x = 0; x < width; ++x) {
            const Rgb c = block_colour(x / 8, y / 8, bw, bh, seed, index);
            raw.push_back(static_cast<char>(c.r));
            raw.push_back(static_cast<char>(c.g));
            raw.push_back(static_cast<char>(c.b));
        }
    }
    std::string z("\x78\x01", 2);
    // A stored block holds at most 65535 bytes. A 200 x 200 picture has 120200 raw bytes and
    // splits into 65535 and 54665; only the last block carries the final flag.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n >= raw.size();
        z.push_back(last ? '\x01' : '\x00');
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>((n >> 8) & 0xFF));
        // The complement of the length follows it, low byte first, so a decoder can check the
        // block header.
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, at, n);
        if (last) break;
    }
    // Adler-32 over the uncompressed rows closes the zlib stream. It is written high byte first,
    // unlike the block lengths.
    std::uint32_t a = 1, b = 0;
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::string out("\x89PNG\r\n\x1A\n", 8);
    std::string ihdr;
    put32(ihdr, static_cast<std::uint32_t>(width));
    put32(ihdr, static_cast<std::uint32_t>(height));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    png_chunk(out, "IHDR", ihdr);
    png_chunk(out, "IDAT", z);
    png_chunk(out, "IEND", "");
    return out;
}

const std::string& sample_webp() {
    // A 64 x 64 colour gradient, lossy WebP, as an image library writes it.
    static const unsigned char bytes[] = {
        0x52, 0x49, 0x46, 0x46, 0x92, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38, 0x20,
        0x86, 0x00, 0x00, 0x00, 0x30, 0x05, 0x00, 0x9d, 0x01, 0x2a, 0x40, 0x00, 0x40, 0x00, 0x3f, 0x11,
        0x78, 0xb4, 0x53, 0x3f, 0xa7, 0x35, 0xa8, 0x2a, 0x09, 0x73, 0xf0, 0x22, 0x09, 0x64, 0x00, 0xb7,
        0xec, 0x2b, 0x4b, 0x7b, 0x7f, 0x40, 0xbe, 0x6b, 0xc7, 0xe8, 0xbf, 0xff, 0xfc, 0xe3, 0xf2, 0x49,
        0x3c, 0xe2, 0x03, 0xff, 0xff, 0x3c, 0x00, 0xfe, 0xda, 0xe9, 0x9e, 0xb6, 0xb9, 0x18, 0x1a, 0x6d,
        0xdd, 0x64, 0xf3, 0xcb, 0xd9, 0x73, 0x05, 0x0c, 0xe2, 0x7e, 0xb0, 0x2c, 0xf4, 0x84, 0x7d, 0xff,
        0x0a, 0x46, 0xe5, 0xc8, 0x1e, 0x24, 0x5a, 0xb0, 0x5b, 0x98, 0xc1, 0x9b, 0xfa, 0xe7, 0x78, 0xbb,
        0xa8, 0x48, 0x03, 0x4c, 0xa2, 0xdc, 0x8a, 0xea, 0x0a, 0xb5, 0xff, 0x78, 0x14, 0x98, 0x3f, 0xdf,
        0x76, 0x99, 0x9e, 0x79, 0xd3, 0x95, 0x53, 0x77, 0x77, 0xed, 0xb5, 0x20, 0x62, 0x0a, 0xcd, 0x24,
        0xcf, 0x68, 0xb4, 0x6e, 0xee, 0xb2, 0xb6, 0xbe, 0x00, 0x00,
    };
    // The size is passed explicitly because the bytes contain zeros, at which a plain C string
    // would stop.
    static const std::string webp(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return webp;
}

}  // namespace qv::devserver
