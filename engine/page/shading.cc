// SPDX-License-Identifier: Apache-2.0
// Shading dictionaries and mesh streams read into plain data.
#include "engine/page/shading.h"

#include <algorithm>
#include <cmath>

#include "engine/base/limits.h"

namespace engine::page {
namespace {

// LoadShading and ReadMeshFormat reject larger counts, and ColorAt relies on this for its fixed
// buffer.
constexpr int kMaxComponents = 32;

// Reads big-endian bit fields of 1 to 32 bits.
class BitReader {
 public:
  // Only a reference is kept, so the bytes must outlive the reader.
  explicit BitReader(const base::Bytes& data) : data_(data) {}
  // A read that asks for more bits than are left fails without moving the position or writing
  // `out`.
  bool Read(int bits, std::uint32_t& out) {
    if (bits < 1 || bits > 32) return false;
    if (static_cast<std::uint64_t>(bits) > Remaining()) return false;
    std::uint64_t v = 0;
    // Each turn takes what the current byte still offers. Reading 4 bits at position 6 takes the
    // low 2 bits of byte 0, then the high 2 bits of byte 1, and joins them with the earlier bits
    // on top.
    for (int left = bits; left > 0;) {
      std::size_t byte = static_cast<std::size_t>(position_ >> 3);
      int offset = static_cast<int>(position_ & 7);
      int take = std::min(left, 8 - offset);
      std::uint32_t chunk = (data_.at(byte) >> (8 - offset - take)) & ((1u << take) - 1);
      v = (v << take) | chunk;
      left -= take;
      position_ += static_cast<std::uint64_t>(take);
    }
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  // Moves to the next byte boundary: position 13 becomes 16, and 16 stays.
  void Align() { position_ = (position_ + 7) & ~std::uint64_t{7}; }
  bool AtEnd() const { return Remaining() == 0; }

 private:
  std::uint64_t Remaining() const {
    std::uint64_t total = static_cast<std::uint64_t>(data_.size()) * 8;
    // The comparison comes first so that the unsigned subtraction cannot wrap.
    return position_ >= total ? 0 : total - position_;
  }
  const base::Bytes& data_;
  std::uint64_t position_ = 0;
};

// The readers below index `decode` and pass the bit counts on without checks, so a format must
// have passed ReadMeshFormat before it is used.
struct MeshFormat {
  int coordinate_bits = 0;
  int component_bits = 0;
  int flag_bits = 0;
  int values = 0;              // colour values per vertex
  std::vector<double> decode;  // xmin xmax ymin ymax, then a pair per value
};

// Maps the full raw range linearly onto lo to hi, both ends included. With 8 bits and a range of 0
// to 10, raw 51 gives 51 * 10 / 255 = 2.
double Decoded(std::uint32_t raw, int bits, double lo, double hi) {
  double max = bits >= 32 ? 4294967295.0 : static_cast<double>((std::uint64_t{1} << bits) - 1);
  return lo + raw * (hi - lo) / max;
}

bool ReadPoint(BitReader& reader, const MeshFormat& f, base::Point& point) {
  std::uint32_t x = 0, y = 0;
  if (!reader.Read(f.coordinate_bits, x) || !reader.Read(f.coordinate_bits, y)) return false;
  point = {Decoded(x, f.coordinate_bits, f.decode[0], f.decode[1]),
           Decoded(y, f.coordinate_bits, f.decode[2], f.decode[3])};
  return true;
}

bool ReadColor(BitReader& reader, const MeshFormat& f, std::vector<float>& color) {
  color.resize(static_cast<std::size_t>(f.values));
  for (int i = 0; i < f.values; ++i) {
    std::uint32_t raw = 0;
    if (!reader.Read(f.component_bits, raw)) return false;
    // The first four decode entries belong to x and y, so colour value 0 uses entries 4 and 5, and
    // value 1 uses 6 and 7.
    std::size_t k = 4 + 2 * static_cast<std::size_t>(i);
    color[static_cast<std::size_t>(i)] =
        static_cast<float>(Decoded(raw, f.component_bits, f.decode[k], f.decode[k + 1]));
  }
  return true;
}

bool ReadVertex(BitReader& reader, const MeshFormat& f, MeshVertex& v) {
  // The point must be read before the colour, as that is their order in the stream; the && keeps
  // it.
  return ReadPoint(reader, f, v.point) && ReadColor(reader, f, v.color);
}

// Type 4: each vertex carries a flag; 0 starts a triangle of three new
// vertices, 1 and 2 share an edge with the previous triangle.
void ReadFreeForm(BitReader& reader, const MeshFormat& f, Shading& s) {
  // `last` holds the triangle that the next edge flag extends; it means nothing until have_last is
  // set.
  std::array<MeshVertex, 3> last;
  bool have_last = false;
  while (!reader.AtEnd() && s.triangles.size() < base::kMaxMeshElements) {
    std::uint32_t flag = 0;
    MeshVertex v;
    // Data that ends inside a vertex ends the mesh, and the triangles read so far are kept.
    if (!reader.Read(f.flag_bits, flag) || !ReadVertex(reader, f, v)) return;
    reader.Align();
    if (flag == 0) {
      std::array<MeshVertex, 3> t{v, {}, {}};
      for (int i = 1; i < 3; ++i) {
        std::uint32_t ignored = 0;
        // The flags of the second and third vertices carry no meaning but take up bits, so they
        // must be read to stay in step.
        if (!reader.Read(f.flag_bits, ignored) || !ReadVertex(reader, f, t[i])) return;
        reader.Align();
      }
      last = t;
    } else if (have_last && (flag == 1 || flag == 2)) {
      // After a triangle (a, b, c), a new vertex d gives (b, c, d) for flag 1 and (a, c, d) for
      // flag 2.
      last = flag == 1 ? std::array<MeshVertex, 3>{last[1], last[2], v}
                       : std::array<MeshVertex, 3>{last[0], last[2], v};
    } else {
      // Flags above 2 end up here too. The vertex has already been consumed, so the loop still
      // advances.
      continue;  // an edge flag with no triangle before it
    }
    have_last = true;
    s.triangles.push_back(last);
  }
}

// Type 5: rows of vertices, each pair of rows a strip of triangles.
void ReadLattice(BitReader& reader, const MeshFormat& f, int per_row, Shading& s) {
  // `previous` is the last complete row and is empty until the first one has been read.
  std::vector<MeshVertex> previous, row;
  while (!reader.AtEnd() && s.triangles.size() < base::kMaxMeshElements) {
    row.clear();
    for (int i = 0; i < per_row; ++i) {
      MeshVertex v;
      // A row cut short is dropped whole, since its strip could not be completed.
      if (!ReadVertex(reader, f, v)) return;
      reader.Align();
      row.push_back(std::move(v));
    }
    if (!previous.empty()) {
      // Each cell between two rows is split along the diagonal from previous[i + 1] to row[i].
      // Three rows of three vertices give 2 * 2 * 2 = 8 triangles. The element limit is tested
      // between rows only, so the last row may go past it.
      for (std::size_t i = 0; i + 1 < row.size(); ++i) {
        s.triangles.push_back({previous[i], previous[i + 1], row[i]});
        s.triangles.push_back({previous[i + 1], row[i + 1], row[i]});
      }
    }
    // The swap keeps both buffers' storage in use; the old row is cleared at the top of the loop.
    std::swap(previous, row);
  }
}

// The boundary points of a patch in stream order, as grid indices 4i+j.
constexpr int kBoundary[12] = {0, 1, 2, 3, 7, 11, 15, 14, 13, 12, 8, 4};
// Type 7's interior points in stream order: p11 p12 p22 p21.
constexpr int kInterior[4] = {5, 6, 10, 9};
// The previous patch's shared edge (grid indices) and corner colours for
// edge flags 1, 2 and 3.
constexpr int kSharedEdge[3][4] = {{3, 7, 11, 15}, {15, 14, 13, 12}, {12, 8, 4, 0}};
// Corner colours 0 to 3 belong to grid points 0, 3, 15 and 12. The edge for flag 1 runs from 3 to
// 15, hence colours 1 and 2.
constexpr int kSharedColors[3][2] = {{1, 2}, {2, 3}, {3, 0}};

// The weights passed in by CompleteCoons add up to 9, so the division makes a weighted average,
// and moving the whole patch moves the interior points with it.
base::Point Combine(std::initializer_list<std::pair<double, base::Point>> terms) {
  base::Point p;
  for (const auto& [w, q] : terms) {
    p.x += w * q.x;
    p.y += w * q.y;
  }
  p.x /= 9;
  p.y /= 9;
  return p;
}

// The interior control points that make a tensor patch of a Coons patch.
void CompleteCoons(std::array<base::Point, 16>& p) {
  // The four formulas read boundary points only, never an interior point just written, so their
  // order does not matter. They are one formula mirrored to each corner: the nearest corner weighs
  // -4 and its two neighbours on the boundary 6 each.
  auto P = [&](int i, int j) { return p[static_cast<std::size_t>(4 * i + j)]; };
  p[5] = Combine({{-4, P(0, 0)}, {6, P(0, 1)}, {6, P(1, 0)}, {-2, P(0, 3)}, {-2, P(3, 0)},
                  {3, P(3, 1)}, {3, P(1, 3)}, {-1, P(3, 3)}});
  p[6] = Combine({{-4, P(0, 3)}, {6, P(0, 2)}, {6, P(1, 3)}, {-2, P(0, 0)}, {-2, P(3, 3)},
                  {3, P(3, 2)}, {3, P(1, 0)}, {-1, P(3, 0)}});
  p[9] = Combine({{-4, P(3, 0)}, {6, P(3, 1)}, {6, P(2, 0)}, {-2, P(3, 3)}, {-2, P(0, 0)},
                  {3, P(0, 1)}, {3, P(2, 3)}, {-1, P(0, 3)}});
  p[10] = Combine({{-4, P(3, 3)}, {6, P(3, 2)}, {6, P(2, 3)}, {-2, P(3, 0)}, {-2, P(0, 3)},
                   {3, P(0, 2)}, {3, P(2, 0)}, {-1, P(0, 0)}});
}

bool ReadPatch(BitReader& reader, const MeshFormat& f, bool tensor, std::uint32_t flag,
               const Shading::Patch* previous, Shading::Patch& patch) {
  int first = 0;
  if (flag != 0) {
    // A continued patch needs a predecessor, and the flag indexes three-row tables below, so
    // anything above 3 is refused.
    if (!previous || flag > 3) return false;
    // The shared edge becomes the first edge of the new patch. With flag 1, the old points 3, 7,
    // 11 and 15 go to places 0, 1, 2 and 3.
    for (int k = 0; k < 4; ++k) patch.points[kBoundary[k]] = previous->points[kSharedEdge[flag - 1][k]];
    for (int k = 0; k < 2; ++k) patch.colors[k] = previous->colors[kSharedColors[flag - 1][k]];
    first = 4;
  }
  // A new patch reads all 12 boundary points; a continued one starts at the fifth and reads 8.
  for (int k = first; k < 12; ++k) {
    if (!ReadPoint(reader, f, patch.points[kBoundary[k]])) return false;
  }
  if (tensor) {
    for (int k : kInterior) {
      if (!ReadPoint(reader, f, patch.points[static_cast<std::size_t>(k)])) return false;
    }
  }
  // Colours follow all the points in the stream. A continued patch already has its first two and
  // reads two more.
  for (int k = flag != 0 ? 2 : 0; k < 4; ++k) {
    if (!ReadColor(reader, f, patch.colors[static_cast<std::size_t>(k)])) return false;
  }
  // This has to wait until the boundary is complete, because the interior points are computed from
  // it.
  if (!tensor) CompleteCoons(patch.points);
  return true;
}

// Types 6 and 7.
void ReadPatches(BitReader& reader, const MeshFormat& f, bool tensor, Shading& s) {
  while (!reader.AtEnd() && s.patches.size() < base::kMaxMeshElements) {
    std::uint32_t flag = 0;
    if (!reader.Read(f.flag_bits, flag)) return;
    Shading::Patch patch;
    // The pointer leads into s.patches, so it is good only until the push_back below, which may
    // move the storage.
    const Shading::Patch* previous = s.patches.empty() ? nullptr : &s.patches.back();
    // A bad flag or short data ends the mesh here: the unfinished patch is dropped and the earlier
    // ones stay.
    if (!ReadPatch(reader, f, tensor, flag, previous, patch)) return;
    // Padding follows a whole patch, not each point or colour as a separate item.
    reader.Align();
    s.patches.push_back(std::move(patch));
  }
}

// Needs the shading's type, space and function to be set already, as they decide which fields are
// required and how many values a vertex has.
bool ReadMeshFormat(const syntax::Object& dict, const Shading& s, MeshFormat& f) {
  f.coordinate_bits = dict.IntAt("BitsPerCoordinate", 0);
  f.component_bits = dict.IntAt("BitsPerComponent", 0);
  f.flag_bits = s.type == 5 ? 0 : dict.IntAt("BitsPerFlag", 0);
  // With a function, a vertex carries one parameter that the function turns into a colour; without
  // one it carries every component of the space.
  f.values = s.function ? 1 : s.space->Components();
  f.decode = dict.Get("Decode").Numbers();
  auto bits_ok = [](int b) { return b >= 1 && b <= 32; };
  if (!bits_ok(f.coordinate_bits) || !bits_ok(f.component_bits)) return false;
  if (s.type != 5 && !bits_ok(f.flag_bits)) return false;
  if (f.values < 1 || f.values > kMaxComponents) return false;
  // Two pairs for x and y and one per value: an RGB mesh without a function needs 4 + 2 * 3 = 10
  // entries. Extra entries are allowed.
  if (f.decode.size() < 4 + 2 * static_cast<std::size_t>(f.values)) return false;
  return std::all_of(f.decode.begin(), f.decode.end(), [](double v) { return std::isfinite(v); });
}

bool ReadMesh(const syntax::Object& stream, Shading& s) {
  if (!stream.IsStream()) return false;
  MeshFormat format;
  if (!ReadMeshFormat(stream, s, format)) return false;
  int per_row = stream.IntAt("VerticesPerRow", 0);
  // A lattice needs two vertices per row to form a cell; the upper bound limits how large a single
  // row can grow.
  if (s.type == 5 && (per_row < 2 || per_row > 1 << 20)) return false;
  // The decoded data stays in a local variable because the reader only refers to it.
  syntax::Object::Decoded decoded = stream.DecodedData();
  BitReader reader(decoded.data);
  if (s.type == 4) ReadFreeForm(reader, format, s);
  if (s.type == 5) ReadLattice(reader, format, per_row, s);
  if (s.type == 6 || s.type == 7) ReadPatches(reader, format, s.type == 7, s);
  // Truncated data still counts as success, so a mesh may hold only its leading elements, or none.
  return true;
}

bool ReadAxialRadial(const syntax::Object& dict, Shading& s) {
  std::vector<double> coords = dict.Get("Coords").Numbers();
  // Axial shadings give two points (x0 y0 x1 y1), radial ones two circles (x0 y0 r0 x1 y1 r1).
  // That puts the radii at indices 2 and 5, where negative values are refused below.
  std::size_t need = s.type == 2 ? 4 : 6;
  if (coords.size() < need || !s.function) return false;
  for (std::size_t i = 0; i < need; ++i) {
    if (!std::isfinite(coords[i])) return false;
    s.coords[i] = coords[i];
  }
  if (s.type == 3 && (s.coords[2] < 0 || s.coords[5] < 0)) return false;
  std::vector<double> domain = dict.Get("Domain").Numbers();
  // A missing or short Domain leaves the defaults of Shading in place.
  if (domain.size() >= 2) {
    s.t0 = static_cast<float>(domain[0]);
    s.t1 = static_cast<float>(domain[1]);
  }
  syntax::Object extend = dict.Get("Extend");
  s.extend_start = extend.At(0).BoolOr(false);
  s.extend_end = extend.At(1).BoolOr(false);
  return true;
}

bool ReadFunctionBased(const syntax::Object& dict, Shading& s) {
  // The colour of this type comes from the function alone, so there is nothing to paint without
  // one.
  if (!s.function) return false;
  std::vector<double> domain = dict.Get("Domain").Numbers();
  if (domain.size() >= 4) {
    for (std::size_t i = 0; i < 4; ++i) s.domain[i] = static_cast<float>(domain[i]);
  }
  s.matrix = dict.MatrixAt("Matrix").value_or(base::Matrix{});
  return s.matrix.IsFinite();
}

}  // namespace

ShadingRef LoadShading(const syntax::Object& object, color::ColorSpaceCache& color_spaces,
                       const syntax::Object& resources) {
  if (!object.IsDict()) return nullptr;
  auto s = std::make_shared<Shading>();
  // The order below is needed: the type, space and function are filled in first, because the
  // readers at the end consult them.
  s->type = object.IntAt("ShadingType", 0);
  if (s->type < 1 || s->type > 7) return nullptr;
  s->space = color_spaces.Load(object.Get("ColorSpace"), resources);
  if (!s->space || s->space->GetFamily() == color::Family::kPattern) return nullptr;
  int components = s->space->Components();
  if (components < 1 || components > kMaxComponents) return nullptr;
  // A Background whose length does not match the space is ignored, and the shading is still used.
  std::vector<double> background = object.Get("Background").Numbers();
  if (background.size() == static_cast<std::size_t>(components))
    s->background.emplace(background.begin(), background.end());
  s->bbox = object.RectAt("BBox");
  syntax::Object function = object.Get("Function");
  if (!function.IsNull()) {
    s->function = color::Function::Load(function);
    if (!s->function) return nullptr;  // a function that is there but broken
  }
  // Each type from 1 to 7 matches exactly one of the three readers, and their failure makes the
  // whole shading null.
  bool ok = false;
  if (s->type == 1) ok = ReadFunctionBased(object, *s);
  if (s->type == 2 || s->type == 3) ok = ReadAxialRadial(object, *s);
  if (s->type >= 4) ok = ReadMesh(object, *s);
  return ok ? s : nullptr;
}

void Shading::ColorAt(const float* values, int count, float rgb[3]) const {
  // Black is set first, so each early return below leaves a defined colour.
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (!space || !values || count < 0) return;
  int n = std::clamp(space->Components(), 0, kMaxComponents);
  std::array<float, kMaxComponents> buffer{};
  if (function) {
    int outputs = function->Outputs();
    // A function that reports no output count is asked for as many values as the space has
    // components.
    if (outputs <= 0) outputs = n;
    if (outputs > kMaxComponents) return;
    if (!function->Call(std::span<const float>(values, static_cast<std::size_t>(count)),
                        std::span<float>(buffer.data(), static_cast<std::size_t>(outputs)))) {
      return;
    }
  } else {
    // Missing values stay 0 from the buffer's initialisation, and surplus ones are dropped: two
    // values for a three-component space leave the third at 0.
    std::copy_n(values, std::min(count, n), buffer.begin());
  }
  space->ToRgb(std::span<const float>(buffer.data(), static_cast<std::size_t>(n)), rgb);
}

}  // namespace engine::page
