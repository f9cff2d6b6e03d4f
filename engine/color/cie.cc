// SPDX-License-Identifier: Apache-2.0
// CalGray, CalRGB and Lab: through XYZ to sRGB, the white point adapted to
// sRGB's own so that the space's white shows as white.
#include <algorithm>
#include <array>
#include <cmath>

#include "engine/color/color_internal.h"

namespace engine::color::internal {
namespace {

// Turns the dictionaries of the three CIE-based families into colour space objects and converts
// their colours to sRGB. The factories at the end check the parameters and put defaults in place
// of unusable ones; for CalRGB and Lab the white point adaptation is folded into one matrix ahead
// of time. A conversion then clamps the components, applies the family's curve, multiplies by that
// matrix where there is one, and encodes. Single colours take the exact sRGB curve, rows a lookup
// table.
constexpr double kD50[3] = {0.9642, 1.0, 0.8249};
constexpr double kD65[3] = {0.95047, 1.0, 1.08883};
// Row-major, like every Matrix3. kBradfordInverse undoes this matrix, so the two must change
// together.
constexpr Matrix3 kBradford = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                               0.0367, 0.0389, -0.0685, 1.0296};
constexpr Matrix3 kBradfordInverse = {0.9869929, -0.1470543, 0.1599627, 0.4323053, 0.5183603,
                                      0.0492912, -0.0085287, 0.0400428, 0.9684867};
// Expects XYZ relative to kD65, which is why XyzToLinearSrgb adapts to that white first.
constexpr Matrix3 kXyzToSrgb = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                                0.0415560, 0.0556434,  -0.2040259, 1.0572252};
// The curve is steepest near black, with slope 12.92: one step there is 12.92 * 255 / 16384, about
// 0.2 of a byte level, so the table skips no output value.
constexpr int kSrgbTableSize = 16384;

// The product applies b first, then a.
Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
  return r;
}

// `in` and `out` must be different arrays: out[0] is written before in[0] is read for the next
// row.
void Apply(const Matrix3& m, const double in[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = m[i * 3] * in[0] + m[i * 3 + 1] * in[1] + m[i * 3 + 2] * in[2];
}

// Component values outside their range, NaN included, are pulled in.
float ClampTo(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

void EncodeRgb(const double linear[3], float rgb[3]) {
  for (int i = 0; i < 3; ++i) rgb[i] = LinearToSrgb(static_cast<float>(linear[i]));
}

class CalGraySpace final : public ColorSpace {
 public:
  explicit CalGraySpace(double gamma) : ColorSpace(Family::kCalGray), gamma_(gamma) {}
  int Components() const override { return 1; }
  // The white point only tints the grey axis, and adaptation to sRGB's white
  // removes the tint again: what remains is the luminance curve.
  void ToRgb(std::span<const float> in, float rgb[3]) const override {
    rgb[0] = rgb[1] = rgb[2] = LinearToSrgb(Luminance(At(in, 0)));
  }
  // Unlike ToRgb, which reads a missing component as 0, this reads unchecked: `in` must hold count
  // values and `out` have room for 3 * count bytes.
  void ToRgbRow(const float* in, std::size_t count, std::uint8_t* out) const override {
    for (std::size_t i = 0; i < count; ++i, out += 3)
      out[0] = out[1] = out[2] = LinearToSrgbByte(Luminance(in[i]));
  }

 private:
  // Clamping comes before pow, since a negative base with a fractional exponent gives NaN. With
  // gamma 2.2, 0.5 becomes about 0.218, which the sRGB curve encodes as about 0.504.
  float Luminance(float a) const { return static_cast<float>(std::pow(Clamp01(a), gamma_)); }
  double gamma_;
};

class CalRgbSpace final : public ColorSpace {
 public:
  CalRgbSpace(const double gamma[3], const Matrix3& abc_to_rgb)
      : ColorSpace(Family::kCalRgb), gamma_{gamma[0], gamma[1], gamma[2]}, matrix_(abc_to_rgb) {}
  int Components() const override { return 3; }
  void ToRgb(std::span<const float> in, float rgb[3]) const override {
    double linear[3];
    Linear(At(in, 0), At(in, 1), At(in, 2), linear);
    EncodeRgb(linear, rgb);
  }
  void ToRgbRow(const float* in, std::size_t count, std::uint8_t* out) const override {
    double linear[3];
    for (std::size_t i = 0; i < count; ++i, in += 3, out += 3) {
      Linear(in[0], in[1], in[2], linear);
      for (int c = 0; c < 3; ++c) out[c] = LinearToSrgbByte(static_cast<float>(linear[c]));
    }
  }

 private:
  // The result can leave 0..1 for colours outside sRGB; the encoding step clips each channel.
  void Linear(float a, float b, float c, double linear[3]) const {
    double abc[3] = {std::pow(Clamp01(a), gamma_[0]), std::pow(Clamp01(b), gamma_[1]),
                     std::pow(Clamp01(c), gamma_[2])};
    Apply(matrix_, abc, linear);
  }
  double gamma_[3];
  Matrix3 matrix_;  // A, B, C straight to linear sRGB
};

class LabSpace final : public ColorSpace {
 public:
  LabSpace(const double white[3], const float range[4])
      : ColorSpace(Family::kLab), white_{white[0], white[1], white[2]},
        range_{range[0], range[1], range[2], range[3]}, to_rgb_(XyzToLinearSrgb(white)) {}
  int Components() const override { return 3; }
  void DefaultColor(std::span<float> out) const override {
    // Zero is pulled into the range: if a runs from 10 to 50, its default is 10.
    float v[3] = {0, ClampTo(0, range_[0], range_[1]), ClampTo(0, range_[2], range_[3])};
    for (std::size_t i = 0; i < out.size() && i < 3; ++i) out[i] = v[i];
  }
  void DefaultDecode(int, std::span<float> out) const override {
    float v[6] = {0, 100, range_[0], range_[1], range_[2], range_[3]};
    for (std::size_t i = 0; i < out.size() && i < 6; ++i) out[i] = v[i];
  }
  void ToRgb(std::span<const float> in, float rgb[3]) const override {
    double linear[3];
    Linear(At(in, 0), At(in, 1), At(in, 2), linear);
    EncodeRgb(linear, rgb);
  }
  void ToRgbRow(const float* in, std::size_t count, std::uint8_t* out) const override {
    double linear[3];
    for (std::size_t i = 0; i < count; ++i, in += 3, out += 3) {
      Linear(in[0], in[1], in[2], linear);
      for (int c = 0; c < 3; ++c) out[c] = LinearToSrgbByte(static_cast<float>(linear[c]));
    }
  }

 private:
  // Inverse of the CIE Lab curve: a cube, with a straight line near black. Both pieces give about
  // 0.008856 at 6/29, so there is no jump.
  static double Inverse(double t) {
    constexpr double kEdge = 6.0 / 29.0;
    return t >= kEdge ? t * t * t : 3 * kEdge * kEdge * (t - 4.0 / 29.0);
  }
  // With l 50 and a and b 0, fy is 66 / 116, about 0.569, and fx and fz equal it. Each cubes to
  // about 0.184, so XYZ is the white scaled by 0.184, a neutral grey.
  void Linear(float l, float a, float b, double linear[3]) const {
    double fy = (ClampTo(l, 0, 100) + 16.0) / 116.0;
    double fx = fy + ClampTo(a, range_[0], range_[1]) / 500.0;
    double fz = fy - ClampTo(b, range_[2], range_[3]) / 200.0;
    double xyz[3] = {white_[0] * Inverse(fx), white_[1] * Inverse(fy), white_[2] * Inverse(fz)};
    Apply(to_rgb_, xyz, linear);
  }
  // Must be the white that to_rgb_ was built from, or l 100 with a and b 0 would not come out
  // white.
  double white_[3];
  float range_[4];
  Matrix3 to_rgb_;
};

}  // namespace

float LinearToSrgb(float linear) {
  float v = Clamp01(linear);
  if (v <= 0.0031308f) return 12.92f * v;
  return static_cast<float>(1.055 * std::pow(v, 1.0 / 2.4) - 0.055);
}

std::uint8_t LinearToSrgbByte(float linear) {
  // Built once, on the first call; initialising a local static is thread-safe in C++. The extra
  // entry is for an input of exactly 1.
  static const std::array<std::uint8_t, kSrgbTableSize + 1> table = [] {
    std::array<std::uint8_t, kSrgbTableSize + 1> t{};
    for (int i = 0; i <= kSrgbTableSize; ++i)
      t[i] = ToByte(LinearToSrgb(static_cast<float>(i) / kSrgbTableSize));
    return t;
  }();
  // Adding 0.5 rounds to the nearest entry, and the clamp keeps the index within 0..16384, for NaN
  // too.
  return table[static_cast<std::size_t>(Clamp01(linear) * kSrgbTableSize + 0.5f)];
}

Matrix3 XyzToLinearSrgb(const double white[3]) {
  double source[3];
  double target[3];
  Apply(kBradford, white, source);
  Apply(kBradford, kD65, target);
  Matrix3 scale{};
  // i * 4 walks the diagonal: 0, 4, 8. A zero response keeps the factor 1 instead of dividing by
  // zero.
  for (int i = 0; i < 3; ++i) scale[i * 4] = source[i] != 0 ? target[i] / source[i] : 1.0;
  return Multiply(kXyzToSrgb, Multiply(kBradfordInverse, Multiply(scale, kBradford)));
}

void ReadWhitePoint(const syntax::Object& dict, double white[3]) {
  std::vector<double> w = dict.Get("WhitePoint").Numbers();
  // One bad value rejects all three. Dividing by w[1] brings Y to 1: 1.9, 2, 1.65 becomes 0.95, 1,
  // 0.825.
  bool usable = w.size() == 3 && w[1] > 0 && w[0] > 0 && w[2] > 0 && std::isfinite(w[0]) &&
                std::isfinite(w[1]) && std::isfinite(w[2]);
  for (int i = 0; i < 3; ++i) white[i] = usable ? w[i] / w[1] : kD50[i];
}

ColorSpaceRef MakeCalGray(const syntax::Object& dict) {
  double gamma = dict.NumberAt("Gamma", 1.0);
  // The negated test also catches NaN, which fails every comparison.
  if (!(gamma > 0 && gamma < 100)) gamma = 1.0;
  return std::make_shared<CalGraySpace>(gamma);
}

ColorSpaceRef MakeCalRgb(const syntax::Object& dict) {
  double white[3];
  ReadWhitePoint(dict, white);
  double gamma[3] = {1, 1, 1};
  std::vector<double> g = dict.Get("Gamma").Numbers();
  // An array of the wrong length is ignored whole, but a single bad entry only resets its own
  // gamma to 1.
  for (std::size_t i = 0; i < 3 && g.size() == 3; ++i)
    if (g[i] > 0 && g[i] < 100) gamma[i] = g[i];
  // Matrix rows in the file are the XYZ of A, B and C: transpose into columns.
  Matrix3 abc_to_xyz = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<double> m = dict.Get("Matrix").Numbers();
  if (m.size() == 9 && std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); })) {
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) abc_to_xyz[row * 3 + col] = m[col * 3 + row];
  }
  return std::make_shared<CalRgbSpace>(gamma, Multiply(XyzToLinearSrgb(white), abc_to_xyz));
}

ColorSpaceRef MakeLab(const syntax::Object& dict) {
  double white[3];
  ReadWhitePoint(dict, white);
  float range[4] = {-100, 100, -100, 100};
  std::vector<double> r = dict.Get("Range").Numbers();
  // A reversed pair or a NaN fails these comparisons and leaves the default range; infinite ends
  // pass and are cut to 1e6 below.
  if (r.size() == 4 && r[0] <= r[1] && r[2] <= r[3]) {
    for (int i = 0; i < 4; ++i) range[i] = static_cast<float>(std::clamp(r[i], -1e6, 1e6));
  }
  return std::make_shared<LabSpace>(white, range);
}

}  // namespace engine::color::internal
