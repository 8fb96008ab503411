#pragma once
// PaintlibScale: resampling of RGB and RGBA images with a triangle filter in 8-bit fixed point.
// Each destination pixel takes integer weights that total exactly 256 and integer channel sums,
// so no floating point is done per tap.

#include <cstdint>
#include <vector>

namespace kestor::imageutils {

class ImageRep;

class BilinearFilter {
 public:
  virtual ~BilinearFilter() = default;
  double GetWidth() const noexcept { return m_width; }
  // 0.64 - |t| inside the width, else 0.
  virtual double Apply(double t) const noexcept { return (t < 0 ? -t : t) < m_width ? m_width - (t < 0 ? -t : t) : 0.0; }

 private:
  double m_width = 0.64;
};

class RGBAccumulator {
 public:
  virtual ~RGBAccumulator() = default;
  virtual void Add(int32_t weight, const uint8_t* pixel) noexcept {
    m_sum[0] += weight * pixel[0];
    m_sum[1] += weight * pixel[1];
    m_sum[2] += weight * pixel[2];
  }
  virtual void Store(uint8_t* pixel) const noexcept {
    for (int i = 0; i < 3; ++i) pixel[i] = static_cast<uint8_t>((m_sum[i] + 128) / 256);
  }

 protected:
  int32_t m_sum[3] = {0, 0, 0};
};

class RGBAAccumulator {
 public:
  virtual ~RGBAAccumulator() = default;
  virtual void Add(int32_t weight, const uint8_t* pixel) noexcept {
    for (int i = 0; i < 4; ++i) m_sum[i] += weight * pixel[i];
  }
  virtual void Store(uint8_t* pixel) const noexcept {
    for (int i = 0; i < 4; ++i) pixel[i] = static_cast<uint8_t>((m_sum[i] + 128) / 256);
  }

 protected:
  int32_t m_sum[4] = {0, 0, 0, 0};
};

// The taps of one destination pixel: source indexes left..left + weights.size() - 1.
struct Contribution {
  int32_t left = 0;
  std::vector<int32_t> weights;
};

class PaintlibScale {
 public:
  virtual ~PaintlibScale() = default;
  // One contribution per destination index for an axis of `source` pixels resampled to
  // `destination` pixels.
  std::vector<Contribution> CalculateContributions(int32_t source, int32_t destination) const;
  // Resamples an RGB or RGBA image; the result has no row padding.
  bool Apply(const ImageRep& source, ImageRep& result, int32_t width, int32_t height) const;

 private:
  BilinearFilter m_filter;
};

}  // namespace kestor::imageutils
