#pragma once
// Pictures the stand-in serves as the seller's listing photos, made on the
// spot from a seed so every listing shows its own colours: baseline JPEG and
// PNG written here, and one small WebP kept as bytes.

#include <cstdint>
#include <string>

namespace qv::devserver {

// A width x height picture of coloured 8 x 8 blocks: two colours from the
// seed blended across the picture, with a band marking `index`.
std::string sample_jpeg(int width, int height, std::uint32_t seed, int index);
std::string sample_png(int width, int height, std::uint32_t seed, int index);
// A 64 x 64 WebP (larger than 100 bytes).
const std::string& sample_webp();

// FNV-1a of a text, for seeds.
std::uint32_t seed_of(const std::string& text);

}  // namespace qv::devserver
