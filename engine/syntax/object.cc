// SPDX-License-Identifier: Apache-2.0
#include "engine/syntax/object.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/base/limits.h"
#include "engine/codec/filters.h"

namespace engine::syntax {

// Wraps a qpdf handle, built in place inside each Object's own storage, so that the header needs
// no qpdf type. Queries turn exceptions from qpdf into fallback values, and the larger accessors
// are composed from the small ones. For streams, RawData collects the decrypted bytes and
// DecodedData passes them through the general filters one by one, stopping in front of an image
// filter. ImageFilterParams then picks the parameters that belong to that filter.
static_assert(sizeof(QPDFObjectHandle) <= 16, "object view storage too small");
static_assert(alignof(QPDFObjectHandle) <= 8, "object view storage misaligned");

namespace {

// The storage is declared as plain bytes; launder yields a valid pointer to the handle that
// placement new created there. It may be called only between construction and destruction of the
// Object.
QPDFObjectHandle& H(unsigned char* storage) {
  return *std::launder(reinterpret_cast<QPDFObjectHandle*>(storage));
}
const QPDFObjectHandle& H(const unsigned char* storage) {
  return *std::launder(reinterpret_cast<const QPDFObjectHandle*>(storage));
}

// qpdf resolves indirect objects lazily and may throw while doing so (a
// damaged object stream, say); every query goes through this.
template <typename T, typename F>
T Safe(T fallback, F&& body) {
  try {
    return body();
  } catch (...) {
    // This takes in every exception, std::bad_alloc too, so a caller cannot tell a failed lookup
    // from a missing value.
    return fallback;
  }
}

}  // namespace

// The handle starts uninitialised, which IsNull reports as null and the type tests below check for
// before asking qpdf anything.
Object::Object() { new (storage_) QPDFObjectHandle(); }
Object::~Object() { H(storage_).~QPDFObjectHandle(); }
Object::Object(const Object& other) { new (storage_) QPDFObjectHandle(H(other.storage_)); }
Object& Object::operator=(const Object& other) {
  // The target already holds a live handle, so it is assigned to; constructing over it would leak
  // its reference.
  if (this != &other) H(storage_) = H(other.storage_);
  return *this;
}
// The source keeps a live, moved-from handle, since its destructor will still run on it.
Object::Object(Object&& other) noexcept {
  new (storage_) QPDFObjectHandle(std::move(H(other.storage_)));
}
Object& Object::operator=(Object&& other) noexcept {
  if (this != &other) H(storage_) = std::move(H(other.storage_));
  return *this;
}
Object::Object(const QPDFObjectHandle& handle) { new (storage_) QPDFObjectHandle(handle); }
QPDFObjectHandle& Object::Handle() { return H(storage_); }
const QPDFObjectHandle& Object::Handle() const { return H(storage_); }

#define OBJECT_TEST(Method, qpdf_call)                                                   \
  bool Object::Method() const {                                                          \
    return Safe(false, [&] {                                                             \
      QPDFObjectHandle h = H(storage_);                                                  \
      return h.isInitialized() && h.qpdf_call();                                         \
    });                                                                                  \
  }
OBJECT_TEST(IsBool, isBool)
OBJECT_TEST(IsNumber, isNumber)
OBJECT_TEST(IsInteger, isInteger)
OBJECT_TEST(IsName, isName)
OBJECT_TEST(IsString, isString)
OBJECT_TEST(IsArray, isArray)
OBJECT_TEST(IsStream, isStream)
#undef OBJECT_TEST

bool Object::IsNull() const {
  // The fallback is true here: an object that cannot be resolved counts as null, like a missing
  // one.
  return Safe(true, [&] {
    QPDFObjectHandle h = H(storage_);
    return !h.isInitialized() || h.isNull();
  });
}

bool Object::IsDict() const {
  return Safe(false, [&] {
    QPDFObjectHandle h = H(storage_);
    return h.isInitialized() && (h.isDictionary() || h.isStream());
  });
}

bool Object::BoolOr(bool fallback) const {
  return Safe(fallback, [&] {
    QPDFObjectHandle h = H(storage_);
    return h.isBool() ? h.getBoolValue() : fallback;
  });
}

double Object::NumberOr(double fallback) const {
  return Safe(fallback, [&] {
    QPDFObjectHandle h = H(storage_);
    if (!h.isNumber()) return fallback;
    // Integers and reals take separate qpdf calls. A real too large for a double would come out
    // infinite, and the fallback replaces it.
    double v = h.isInteger() ? static_cast<double>(h.getIntValue()) : h.getNumericValue();
    return std::isfinite(v) ? v : fallback;
  });
}

int Object::IntOr(int fallback) const {
  return Safe(fallback, [&] {
    QPDFObjectHandle h = H(storage_);
    if (h.isInteger()) {
      long long v = h.getIntValue();
      // Values outside int stick to the nearest end: 3000000000 becomes 2147483647.
      return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    }
    // Reals lose their fraction towards zero, so 2.7 gives 2 and -2.7 gives -2.
    if (h.isReal()) return base::ClampToInt(std::trunc(h.getNumericValue()), fallback);
    return fallback;
  });
}

std::string Object::Name() const {
  return Safe(std::string(), [&] {
    QPDFObjectHandle h = H(storage_);
    if (!h.isName()) return std::string();
    std::string n = h.getName();
    // qpdf keeps the slash in names; "/Type" comes back as "Type". Get and Has put it back on for
    // their lookups.
    return n.empty() ? n : n.substr(1);
  });
}

std::string Object::String() const {
  return Safe(std::string(), [&] {
    QPDFObjectHandle h = H(storage_);
    return h.isString() ? h.getStringValue() : std::string();
  });
}

std::size_t Object::Size() const {
  return Safe(std::size_t{0}, [&] {
    QPDFObjectHandle h = H(storage_);
    // A negative count is raised to 0 before the cast, which would otherwise make it a huge size.
    return h.isArray() ? static_cast<std::size_t>(std::max(0, h.getArrayNItems())) : 0;
  });
}

Object Object::At(std::size_t index) const {
  return Safe(Object(), [&] {
    QPDFObjectHandle h = H(storage_);
    if (!h.isArray() || index >= static_cast<std::size_t>(std::max(0, h.getArrayNItems())))
      return Object();
    return Object(h.getArrayItem(static_cast<int>(index)));
  });
}

namespace {
// Anything other than a stream comes back unchanged, so callers must still test for a dictionary.
QPDFObjectHandle DictOf(const QPDFObjectHandle& handle) {
  QPDFObjectHandle h = handle;
  if (h.isStream()) return h.getDict();
  return h;
}
}  // namespace

Object Object::Get(std::string_view key) const {
  return Safe(Object(), [&] {
    QPDFObjectHandle d = DictOf(H(storage_));
    if (!d.isDictionary()) return Object();
    std::string k;
    k.reserve(key.size() + 1);
    k.push_back('/');
    k.append(key);
    return Object(d.getKey(k));
  });
}

bool Object::Has(std::string_view key) const {
  return Safe(false, [&] {
    QPDFObjectHandle d = DictOf(H(storage_));
    if (!d.isDictionary()) return false;
    std::string k;
    k.reserve(key.size() + 1);
    k.push_back('/');
    k.append(key);
    return d.hasKey(k);
  });
}

std::vector<std::string> Object::Keys() const {
  return Safe(std::vector<std::string>(), [&] {
    std::vector<std::string> out;
    QPDFObjectHandle d = DictOf(H(storage_));
    if (!d.isDictionary()) return out;
    for (const std::string& k : d.getKeys()) out.push_back(k.empty() ? k : k.substr(1));
    return out;
  });
}

// Skipped items close the gap: [1 null 3] gives {1, 3}, so positions in the result need not match
// those in the array.
std::vector<double> Object::Numbers() const {
  std::vector<double> out;
  std::size_t n = Size();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Object item = At(i);
    if (item.IsNumber()) out.push_back(item.NumberOr(0));
  }
  return out;
}

std::optional<base::Matrix> Object::MatrixAt(std::string_view key) const {
  Object m = Get(key);
  // Both counts are needed. This one refuses seven items of which six are numbers; the one below
  // refuses six items with a non-number among them, where later values would have shifted.
  if (m.Size() != 6) return std::nullopt;
  std::vector<double> v = m.Numbers();
  if (v.size() != 6) return std::nullopt;
  return base::Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

std::optional<base::Rect> Object::RectAt(std::string_view key) const {
  Object r = Get(key);
  std::vector<double> v = r.Numbers();
  if (v.size() != 4) return std::nullopt;
  return base::Rect{v[0], v[1], v[2], v[3]}.Normalized();
}

ObjectId Object::Id() const {
  return Safe(ObjectId{}, [&] {
    QPDFObjGen og = H(storage_).getObjGen();
    return ObjectId{og.getObj(), og.getGen()};
  });
}

// The pointer holds no reference. It identifies the object only while some handle keeps that
// object alive, as a freed address can be reused.
const void* Object::Identity() const {
  return Safe(static_cast<const void*>(nullptr), [&] {
    QPDFObjectHandle h = H(storage_);
    if (!h.isInitialized()) return static_cast<const void*>(nullptr);
    // The handle's shared object is the same for every view of one object.
    return static_cast<const void*>(h.getObjectPtr());
  });
}

namespace {

// Takes piped stream data straight into our own buffer: qpdf's buffered
// read would copy it twice more before we saw it.
class BytesPipeline final : public Pipeline {
 public:
  // The buffer is borrowed and must outlive the pipeline. With no next pipeline, the data ends
  // here and finish has nothing to pass on.
  explicit BytesPipeline(base::Bytes& out) : Pipeline("stream data", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t length) override {
    out_.insert(out_.end(), data, data + length);
  }
  void finish() override {}

 private:
  base::Bytes& out_;
};

// Room reserved up front from /Length, which qpdf has checked against the
// file; a stream that claims more than this grows as it is read.
constexpr long long kMaxReservedRawBytes = 64ll << 20;

}  // namespace

base::Bytes Object::RawData() const {
  return Safe(base::Bytes(), [&] {
    QPDFObjectHandle h = H(storage_);
    if (!h.isStream()) return base::Bytes();
    base::Bytes data;
    QPDFObjectHandle length = h.getDict().getKey("/Length");
    if (length.isInteger() && length.getIntValue() > 0)
      data.reserve(static_cast<std::size_t>(std::min(length.getIntValue(), kMaxReservedRawBytes)));
    BytesPipeline pipeline(data);
    // qpdf_dl_none asks for the bytes with their filters still applied, while qpdf decrypts as
    // needed. If piping reports failure, the bytes gathered so far are dropped and the result is
    // empty.
    if (!h.pipeStreamData(&pipeline, nullptr, 0, qpdf_dl_none, false, false)) return base::Bytes();
    return data;
  });
}

namespace {

// Accepts the full names and the short forms, since either may stand in a filter entry.
bool IsImageFilter(const std::string& name) {
  return name == "DCTDecode" || name == "DCT" || name == "JPXDecode" ||
         name == "CCITTFaxDecode" || name == "CCF" || name == "JBIG2Decode";
}

codec::PredictorParams PredictorOf(const Object& params) {
  codec::PredictorParams p;
  // Without a dictionary the struct's own defaults stand; with one, each missing key takes the
  // default given below.
  if (!params.IsDict()) return p;
  p.predictor = params.IntAt("Predictor", 1);
  p.colors = params.IntAt("Colors", 1);
  p.bits_per_component = params.IntAt("BitsPerComponent", 8);
  p.columns = params.IntAt("Columns", 1);
  return p;
}

// Runs one general filter; false for a filter we do not know.
bool RunFilter(const std::string& name, const Object& params, base::Bytes& data,
               std::size_t max_bytes, codec::FilterStatus& status) {
  base::Bytes out;
  // This is a view into data, so data must stay untouched until the codec has finished; the result
  // goes to out and is moved over at the end.
  base::ByteSpan in(data.data(), data.size());
  bool predicted = false;
  if (name == "FlateDecode" || name == "Fl") {
    status = codec::FlateDecode(in, max_bytes, out);
    predicted = true;
  } else if (name == "LZWDecode" || name == "LZW") {
    int early = params.IsDict() ? params.IntAt("EarlyChange", 1) : 1;
    status = codec::LzwDecode(in, early, max_bytes, out);
    predicted = true;
  } else if (name == "ASCIIHexDecode" || name == "AHx") {
    status = codec::AsciiHexDecode(in, max_bytes, out);
  } else if (name == "ASCII85Decode" || name == "A85") {
    status = codec::Ascii85Decode(in, max_bytes, out);
  } else if (name == "RunLengthDecode" || name == "RL") {
    status = codec::RunLengthDecode(in, max_bytes, out);
  } else if (name == "Crypt") {
    // qpdf has decrypted the data already; an Identity crypt filter is a no-op.
    status = codec::FilterStatus::kOk;
    // Returning here keeps data as it is. Going on would replace it with the empty out.
    return true;
  } else {
    return false;
  }
  // Predictors belong to Flate and LZW alone; the other filters ignore such parameters.
  if (predicted) out = codec::UnPredict(PredictorOf(params), std::move(out));
  data = std::move(out);
  return true;
}

}  // namespace

Object::Decoded Object::DecodedData(std::size_t max_bytes) const {
  Decoded result;
  // Zero selects the engine's limit. The limit is given to each filter step separately and does
  // not bound the raw data.
  if (max_bytes == 0) max_bytes = base::kMaxDecodedStreamBytes;
  if (!IsStream()) {
    result.complete = false;
    return result;
  }
  result.data = RawData();
  Object filter = Get("Filter");
  Object params = Get("DecodeParms");
  if (params.IsNull()) params = Get("DP");
  std::vector<std::pair<std::string, Object>> chain;
  if (filter.IsName()) {
    // A lone filter may still have its parameters in an array; the first entry is then the one
    // that counts.
    chain.emplace_back(filter.Name(), params.IsArray() ? params.At(0) : params);
  } else if (filter.IsArray()) {
    // At most 32 steps are taken. Parameters pair with filters by position, and an array that is
    // too short yields null for the rest, which means defaults.
    for (std::size_t i = 0; i < filter.Size() && i < 32; ++i)
      chain.emplace_back(filter.At(i).Name(), params.IsArray() ? params.At(i) : params);
  }
  for (auto& [name, step_params] : chain) {
    if (IsImageFilter(name)) {
      result.image_filter = name;
      // For [/ASCII85Decode /DCTDecode] the first step has run, data holds the JPEG bytes and
      // image_filter is "DCTDecode". A short name is passed on as written.
      return result;
    }
    codec::FilterStatus status = codec::FilterStatus::kOk;
    if (!RunFilter(name, step_params, result.data, max_bytes, status)) {
      result.complete = false;
      // Half-decoded bytes would be meaningless to the caller, so an unknown filter empties the
      // result.
      result.data.clear();
      return result;
    }
    // A damaged step does not end the chain; the next filter works on whatever this one produced.
    if (status != codec::FilterStatus::kOk) result.complete = false;
  }
  return result;
}

Object Object::ImageFilterParams() const {
  Object filter = Get("Filter");
  Object params = Get("DecodeParms");
  if (params.IsNull()) params = Get("DP");
  if (filter.IsArray()) {
    for (std::size_t i = 0; i < filter.Size(); ++i) {
      if (IsImageFilter(filter.At(i).Name())) return params.IsArray() ? params.At(i) : params;
    }
    return Object();
  }
  // The name of a lone filter is not tested, so a caller must learn from DecodedData's
  // image_filter whether these parameters belong to an image.
  return params.IsArray() ? params.At(0) : params;
}

}  // namespace engine::syntax
