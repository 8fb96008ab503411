/*
 * Times two colour operations: the HLS adjustment of a whole image, on flat or gradient pixels,
 * and the lookup of colours by text.
 */
#include "Color.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

namespace ku = kestor::utils;

// A 512 x 512 32-bit image of smooth gradients (few equal neighbours) or flat runs.
std::vector<uint8_t> MakeImage(bool gradient) {
  std::vector<uint8_t> pixels(512 * 512 * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const std::size_t p = i / 4;
    // The casts keep the low byte, so the gradients wrap: pixel 300 gets 44 here. The second byte
    // follows the row and changes once in 512 pixels.
    pixels[i] = static_cast<uint8_t>(gradient ? p : 40);
    pixels[i + 1] = static_cast<uint8_t>(gradient ? p / 512 : 90);
    pixels[i + 2] = static_cast<uint8_t>(gradient ? p * 7 : 200);
    pixels[i + 3] = 255;
  }
  return pixels;
}

void BM_AdjustPixelsHls(benchmark::State& state) {
  const std::vector<uint8_t> source = MakeImage(state.range(0) != 0);
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    // Copied afresh so that each call meets the same input; the copy is part of the measured time.
    pixels = source;
    ku::AdjustPixelsHls(pixels.data(), 512, 512, 32, 0, 30.0, 0.1, -0.2, true);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_AdjustPixelsHls)->Arg(0)->Arg(1);

void BM_FromName(benchmark::State& state) {
  const kestor::utils::kestor_ustring names[] = {"YellowGreen", "red", "#80ff00", "nothing"};
  ku::CColor color;
  for (auto _ : state) {
    for (const auto& name : names) benchmark::DoNotOptimize(color.FromName(name));
  }
}
BENCHMARK(BM_FromName);

}  // namespace
