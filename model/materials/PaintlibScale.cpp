/*
 * Resamples an image in two passes: across the rows into an intermediate image of the new width,
 * then down the columns into the result. Both take integer weights from CalculateContributions,
 * worked out once per axis and shared by its rows or columns. An axis that keeps its size is
 * skipped, and the pixels are simply copied when neither changes.
 */
#include "PaintlibScale.h"

#include "ImageRep.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace kestor::imageutils {

namespace {
// Reductions by about 164 or more truncate every 1/256 weight to 0, which would turn the axis
// black: those taps take their weights from 1/2^24 units instead, spread by cumulative rounding
// so that they still total exactly 256.
constexpr double kFineWeightUnit = 256.0 * 65536.0;
}  // namespace

// Maps each destination pixel's centre back to the source and weighs the pixels around it. For 4
// pixels to 2, x is 0.5 and the first centre 0.5; pixels 0 to 2 get 49, 49 and 0, which become
// 128, 128 and 0.
std::vector<Contribution> PaintlibScale::CalculateContributions(int32_t source, int32_t destination) const {
  std::vector<Contribution> contributions(static_cast<std::size_t>(destination));
  const double x = static_cast<double>(destination) / source;
  double width = m_filter.GetWidth();
  double scale = 1.0;
  // When shrinking, the filter is stretched by 1 / x to cover the source pixels merged into one;
  // scale brings distances back to the filter's own units.
  if (x < 1.0) {
    width = m_filter.GetWidth() / x;
    scale = x;
  }
  const auto window = static_cast<int64_t>(2 * std::ceil(width) + 1);
  std::vector<int64_t> raw;
  for (int32_t j = 0; j < destination; ++j) {
    const double centre = (j + 0.5) / x - 0.5;
    int64_t left = static_cast<int64_t>(std::floor(centre - width));
    if (left < 0) left = 0;
    int64_t right = static_cast<int64_t>(std::ceil(centre + width));
    if (right > source - 1) right = source - 1;
    // Rounding outwards can give one tap too many; the leftmost lies at or beyond the filter's
    // width, where its weight is 0, so it can go.
    if (right - left + 1 > window) ++left;
    Contribution& c = contributions[static_cast<std::size_t>(j)];
    c.left = static_cast<int32_t>(left);
    const auto taps = static_cast<std::size_t>(right >= left ? right - left + 1 : 0);
    c.weights.assign(taps, 0);
    raw.assign(taps, 0);
    int64_t sum = 0;
    int64_t fineSum = 0;
    for (std::size_t k = 0; k < taps; ++k) {
      const double t = (centre - static_cast<double>(left + static_cast<int64_t>(k))) * scale;
      const double weight = m_filter.Apply(t) * scale;
      c.weights[k] = static_cast<int32_t>(weight * 256.0);
      raw[k] = static_cast<int64_t>(weight * kFineWeightUnit);
      sum += c.weights[k];
      fineSum += raw[k];
    }
    // The truncated weights fall short of 256, so they are rescaled and the last tap takes the
    // remainder: 26, 54, 26 (3 pixels to 1) become 62, 130 and 64.
    if (sum > 0) {
      int32_t given = 0;
      for (std::size_t k = 0; k + 1 < taps; ++k) {
        c.weights[k] = static_cast<int32_t>(static_cast<int64_t>(c.weights[k]) * 256 / sum);
        given += c.weights[k];
      }
      c.weights[taps - 1] = 256 - given;
    } else if (fineSum > 0) {
      // Rounding the running total instead of each weight makes the last step land on 256: three
      // equal raw weights give 85, 85 and 86.
      int64_t cumulative = 0;
      int32_t given = 0;
      for (std::size_t k = 0; k < taps; ++k) {
        cumulative += raw[k];
        const auto upTo = static_cast<int32_t>(cumulative * 256 / fineSum);
        c.weights[k] = upTo - given;
        given = upTo;
      }
    }
  }
  return contributions;
}

namespace {

// kBytes must match the channels Accumulator handles. Weights are never negative and total no more
// than 256, so a channel's sum stays within 255 * 256 and the stored value fits a byte.
template <class Accumulator, int32_t kBytes>
void HorizontalPass(const ImageRep& source, uint8_t* out, int32_t outStride, const std::vector<Contribution>& cs) {
  for (int32_t y = 0; y < source.GetHeight(); ++y) {
    const uint8_t* row = source.GetRow(y);
    uint8_t* d = out + static_cast<std::size_t>(y) * outStride;
    for (const Contribution& c : cs) {
      Accumulator acc;
      const uint8_t* s = row + static_cast<std::size_t>(c.left) * kBytes;
      for (int32_t w : c.weights) {
        acc.Add(w, s);
        s += kBytes;
      }
      acc.Store(d);
      d += kBytes;
    }
  }
}

// Down the columns, one destination row at a time over whole source rows.
void VerticalPass(const uint8_t* in, int32_t inStride, int32_t rowBytes, uint8_t* out, int32_t outStride,
                  const std::vector<Contribution>& cs, std::vector<int32_t>& sums) {
  // Sums are kept per byte, not per pixel, so one loop serves both 3 and 4 channels.
  sums.assign(static_cast<std::size_t>(rowBytes), 0);
  for (std::size_t i = 0; i < cs.size(); ++i) {
    std::fill(sums.begin(), sums.end(), 0);
    const Contribution& c = cs[i];
    for (std::size_t k = 0; k < c.weights.size(); ++k) {
      const int32_t w = c.weights[k];
      // Taps at the filter's edge can weigh 0; skipping one saves a run over a whole row.
      if (w == 0) continue;
      const uint8_t* s = in + static_cast<std::size_t>(c.left + static_cast<int32_t>(k)) * inStride;
      for (int32_t b = 0; b < rowBytes; ++b) sums[static_cast<std::size_t>(b)] += w * s[b];
    }
    uint8_t* d = out + i * static_cast<std::size_t>(outStride);
    for (int32_t b = 0; b < rowBytes; ++b) d[b] = static_cast<uint8_t>((sums[static_cast<std::size_t>(b)] + 128) / 256);
  }
}

}  // namespace

bool PaintlibScale::Apply(const ImageRep& source, ImageRep& result, int32_t width, int32_t height) const {
  const int32_t bytes = source.GetBytesPerPixel();
  if (!source.IsValid() || (bytes != 3 && bytes != 4) || width < 1 || height < 1) return false;
  const int32_t format = source.GetPixelFormat();
  try {
    ImageRep horizontal;
    const ImageRep* rows = &source;
    if (width != source.GetWidth()) {
      if (!horizontal.Create(width, source.GetHeight(), format)) return false;
      const auto cs = CalculateContributions(source.GetWidth(), width);
      if (bytes == 3) {
        HorizontalPass<RGBAccumulator, 3>(source, horizontal.GetData(), horizontal.GetRowStride(), cs);
      } else {
        HorizontalPass<RGBAAccumulator, 4>(source, horizontal.GetData(), horizontal.GetRowStride(), cs);
      }
      rows = &horizontal;
    }
    if (height == source.GetHeight()) {
      if (rows == &horizontal) return result.Assign(horizontal);
      // Neither size changes here. Rows are copied one by one because the two images' strides may
      // differ.
      return result.Create(width, height, format, 0, nullptr) && [&] {
        for (int32_t y = 0; y < height; ++y) {
          std::memcpy(result.GetRow(y), source.GetRow(y), static_cast<std::size_t>(width) * bytes);
        }
        return true;
      }();
    }
    if (!result.Create(width, height, format)) return false;
    std::vector<int32_t> sums;
    VerticalPass(rows->GetData(), rows->GetRowStride(), width * bytes, result.GetData(), result.GetRowStride(),
                 CalculateContributions(source.GetHeight(), height), sums);
    return result.IsValid();
  } catch (const std::bad_alloc&) {
    // Memory may run out after result was created, so it is emptied, not left partly filled.
    result.Clear();
    return false;
  }
}

}  // namespace kestor::imageutils
