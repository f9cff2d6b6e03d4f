// SPDX-License-Identifier: Apache-2.0
// Substitute faces: metric-compatible URW faces for the standard 14 and their
// common aliases, the user's folders by name, a CJK face for CJK collections,
// and otherwise a serif, sans or mono face chosen by the descriptor flags.
#include "engine/font/substitution.h"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "engine/font/face.h"
#include "engine/font/font.h"

#ifndef PDFPAGE_URW_DIR
// Build-time default. FontDirs appends this directory last, but OpenStandard looks here before it
// looks anywhere else.
#define PDFPAGE_URW_DIR "/usr/share/fonts/type1/urw-base35"
#endif
#ifndef PDFPAGE_FONT_DIRS
// Colon-separated directories, searched in the order given and ahead of PDFPAGE_URW_DIR.
#define PDFPAGE_FONT_DIRS ""
#endif

namespace engine::font {
namespace {

// The first three families have four styles each in StandardFont; the last two have a single face,
// so Compose ignores the style for them.
enum class Family { kCourier, kHelvetica, kTimes, kSymbol, kZapfDingbats };

// Matching is exact and case-sensitive, against a name that has already lost its spaces and
// suffixes.
struct FamilyAlias {
  const char* name;
  Family family;
};

// Family names (compared after dropping spaces and a trailing "PS"/"MT"/"PSMT").
constexpr std::array<FamilyAlias, 12> kFamilyAliases = {{
    {"Courier", Family::kCourier},
    {"CourierNew", Family::kCourier},
    {"Helvetica", Family::kHelvetica},
    {"Arial", Family::kHelvetica},
    {"Times", Family::kTimes},
    {"TimesNewRoman", Family::kTimes},
    {"TimesRoman", Family::kTimes},
    {"Symbol", Family::kSymbol},
    {"ZapfDingbats", Family::kZapfDingbats},
    {"Dingbats", Family::kZapfDingbats},
    {"ITCZapfDingbats", Family::kZapfDingbats},
    {"SymbolMT", Family::kSymbol},
}};

// Lets "Times New Roman" match the alias "TimesNewRoman".
std::string WithoutSpaces(std::string_view name) {
  std::string out;
  for (char ch : name) {
    if (ch != ' ') out.push_back(ch);
  }
  return out;
}

void StripSuffix(std::string& s, std::string_view suffix) {
  // The strict comparison leaves a string that is nothing but the suffix alone, so a name never
  // becomes empty here.
  if (s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
    s.resize(s.size() - suffix.size());
}

std::optional<Family> FamilyOf(std::string name) {
  // "MT" must go before "PS": "TimesNewRomanPSMT" becomes "TimesNewRomanPS" and then
  // "TimesNewRoman". In the other order "PS" would not yet be at the end and would stay.
  StripSuffix(name, "MT");
  StripSuffix(name, "PS");
  for (const FamilyAlias& alias : kFamilyAliases) {
    if (name == alias.name) return alias.family;
  }
  return std::nullopt;
}

struct Style {
  bool bold = false;
  bool italic = false;
};

// The style part after "," or "-": only the words the standard names and
// their aliases use, so that "Arial-Black" is not taken for Helvetica.
std::optional<Style> StyleOf(std::string style) {
  // Same order as in FamilyOf, so "BoldMT" and "BoldPSMT" both reduce to "Bold".
  StripSuffix(style, "MT");
  StripSuffix(style, "PS");
  // The empty word serves names without a separator, such as "Arial". "Bold,Italic" is needed
  // because StandardFontOf splits at the first separator only, so "Arial,Bold,Italic" arrives here
  // with its second comma.
  static const std::array<std::pair<const char*, Style>, 12> kStyles = {{
      {"", {false, false}},
      {"Roman", {false, false}},
      {"Regular", {false, false}},
      {"Normal", {false, false}},
      {"Book", {false, false}},
      {"Bold", {true, false}},
      {"Italic", {false, true}},
      {"Oblique", {false, true}},
      {"BoldItalic", {true, true}},
      {"BoldOblique", {true, true}},
      {"Bold,Italic", {true, true}},
      {"ItalicBold", {true, true}},
  }};
  for (const auto& [word, value] : kStyles) {
    if (style == word) return value;
  }
  // An unknown word rejects the whole name in StandardFontOf; it does not fall back to the regular
  // style.
  return std::nullopt;
}

StandardFont Compose(Family family, Style style) {
  // Relies on StandardFont listing each family as regular, bold, italic, bold italic. Bold italic
  // Times gives 1 + 2 = 3, and kTimesRoman (8) + 3 is kTimesBoldItalic (11). Reordering the enum
  // breaks this and the index into kUrwFiles.
  int variant = (style.bold ? 1 : 0) + (style.italic ? 2 : 0);
  switch (family) {
    case Family::kCourier:
      return static_cast<StandardFont>(static_cast<int>(StandardFont::kCourier) + variant);
    case Family::kHelvetica:
      return static_cast<StandardFont>(static_cast<int>(StandardFont::kHelvetica) + variant);
    case Family::kTimes:
      return static_cast<StandardFont>(static_cast<int>(StandardFont::kTimesRoman) + variant);
    case Family::kSymbol:
      return StandardFont::kSymbol;
    case Family::kZapfDingbats:
      return StandardFont::kZapfDingbats;
  }
  // Each enumerator returns above; this line only serves a value outside the enum.
  return StandardFont::kHelvetica;
}

// Index by StandardFont.
constexpr std::array<const char*, 14> kUrwFiles = {
    "NimbusMonoPS-Regular.t1", "NimbusMonoPS-Bold.t1",
    "NimbusMonoPS-Italic.t1",  "NimbusMonoPS-BoldItalic.t1",
    "NimbusSans-Regular.t1",   "NimbusSans-Bold.t1",
    "NimbusSans-Italic.t1",    "NimbusSans-BoldItalic.t1",
    "NimbusRoman-Regular.t1",  "NimbusRoman-Bold.t1",
    "NimbusRoman-Italic.t1",   "NimbusRoman-BoldItalic.t1",
    "StandardSymbolsPS.t1",    "D050000L.t1",
};

bool IsRegularFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a font file passes, while a directory or a missing
  // path does not.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Rebuilds the search list on each call. Empty segments are dropped, so "/a::/b" gives "/a", "/b"
// and then the URW directory.
std::vector<std::string> FontDirs() {
  std::vector<std::string> dirs;
  std::string_view all = PDFPAGE_FONT_DIRS;
  while (!all.empty()) {
    std::size_t colon = all.find(':');
    // Without a colon, find returns npos and substr takes all that is left.
    std::string_view dir = all.substr(0, colon);
    if (!dir.empty()) dirs.emplace_back(dir);
    // Needed for the last segment: npos + 1 wraps to 0, so remove_prefix would remove nothing and
    // the loop would never end.
    if (colon == std::string_view::npos) break;
    all.remove_prefix(colon + 1);
  }
  dirs.emplace_back(PDFPAGE_URW_DIR);
  return dirs;
}

// The first directory whose file opens wins. A file that is present but cannot be opened does not
// stop the search; null means no directory had a usable one.
std::shared_ptr<LoadedFace> OpenInstalled(const std::string& file_name) {
  for (const std::string& dir : FontDirs()) {
    std::string path = dir + "/" + file_name;
    if (!IsRegularFile(path)) continue;
    if (auto face = OpenSystemFace(path, 0)) return face;
  }
  return nullptr;
}

bool NameHas(std::string_view name, std::string_view word) {
  return name.find(word) != std::string_view::npos;
}

Style RequestedStyle(const SubstituteRequest& request, std::string_view name) {
  Style style;
  // Any one sign is enough: a font of weight 400 named "Foo-Black" still counts as bold.
  style.bold = request.weight >= 600 || (request.flags & kFlagForceBold) != 0 ||
               NameHas(name, "Bold") || NameHas(name, "Black") || NameHas(name, "Heavy");
  // An angle of either sign counts as italic.
  style.italic = (request.flags & kFlagItalic) != 0 || request.italic_angle != 0 ||
                 NameHas(name, "Italic") || NameHas(name, "Oblique");
  return style;
}

// The values index kLiberation and kUrw in OpenGeneric, so the three lists must keep the same
// order.
enum class Generic { kSans, kSerif, kMono };

Generic GenericOf(const SubstituteRequest& request, std::string_view name) {
  // The order of the tests decides mixed names. Mono comes first, so "DejaVuSansMono" is mono
  // although it contains "Sans".
  if ((request.flags & kFlagFixedPitch) != 0 || NameHas(name, "Mono") || NameHas(name, "Courier"))
    return Generic::kMono;
  // Tested before serif, so "MSSansSerif" is sans, and a name with "Sans" outweighs the serif
  // flag.
  if (NameHas(name, "Sans") || NameHas(name, "Gothic") || NameHas(name, "Arial"))
    return Generic::kSans;
  if ((request.flags & kFlagSerif) != 0 || NameHas(name, "Times") || NameHas(name, "Serif") ||
      NameHas(name, "Roman") || NameHas(name, "Mincho") || NameHas(name, "Song"))
    return Generic::kSerif;
  return Generic::kSans;
}

std::string StyleSuffix(Style style, bool true_type) {
  // The combined case has to come first, or a bold italic request would return "Bold".
  if (style.bold && style.italic) return "BoldItalic";
  if (style.bold) return "Bold";
  if (style.italic) return "Italic";
  return "Regular";
}

// The preference sets only the order; the other format is still tried. Bold serif with TrueType
// preferred looks for LiberationSerif-Bold.ttf, then NimbusRoman-Bold.t1.
std::shared_ptr<LoadedFace> OpenGeneric(Generic generic, Style style, bool prefer_true_type) {
  static const char* const kLiberation[] = {"LiberationSans-", "LiberationSerif-",
                                            "LiberationMono-"};
  static const char* const kUrw[] = {"NimbusSans-", "NimbusRoman-", "NimbusMonoPS-"};
  int i = static_cast<int>(generic);
  std::string suffix = StyleSuffix(style, prefer_true_type);
  std::string liberation = std::string(kLiberation[i]) + suffix + ".ttf";
  std::string urw = std::string(kUrw[i]) + suffix + ".t1";
  if (prefer_true_type) {
    if (auto face = OpenInstalled(liberation)) return face;
    return OpenInstalled(urw);
  }
  if (auto face = OpenInstalled(urw)) return face;
  return OpenInstalled(liberation);
}

std::shared_ptr<LoadedFace> OpenStandard(StandardFont font) {
  std::string path = std::string(PDFPAGE_URW_DIR) + "/" + kUrwFiles[static_cast<int>(font)];
  // Trying the URW directory first keeps a file of the same name in another configured directory
  // from taking its place.
  if (IsRegularFile(path)) {
    if (auto face = OpenSystemFace(path, 0)) return face;
  }
  return OpenInstalled(kUrwFiles[static_cast<int>(font)]);
}

}  // namespace

// The result is a view into the caller's characters, so it must not outlive them. A tag is exactly
// six capitals and "+", with at least one character after it: "ABCDEF+" alone comes back
// unchanged.
std::string_view StripSubsetTag(std::string_view name) {
  if (name.size() > 7 && name[6] == '+') {
    bool tag = true;
    // The cast matters because isupper is undefined for negative values, which a plain char above
    // 0x7F can have.
    for (int i = 0; i < 6; ++i) tag = tag && std::isupper(static_cast<unsigned char>(name[i]));
    if (tag) name.remove_prefix(7);
  }
  return name;
}

// "ABCDEF+TimesNewRomanPS-BoldMT" loses its tag and splits at "-". The family part reduces to
// "TimesNewRoman" and the style part to "Bold", which gives kTimesBold. "Arial-Black" has a known
// family but an unknown style, so it gives nothing.
std::optional<StandardFont> StandardFontOf(std::string_view base_font) {
  std::string name = WithoutSpaces(StripSubsetTag(base_font));
  if (name.empty()) return std::nullopt;
  std::size_t split = name.find_first_of(",-");
  std::string family_part = name.substr(0, split);
  std::string style_part = split == std::string::npos ? std::string() : name.substr(split + 1);
  std::optional<Family> family = FamilyOf(family_part);
  if (!family) return std::nullopt;
  // Returns before the style is read, so "Symbol,Bold" is still kSymbol.
  if (*family == Family::kSymbol || *family == Family::kZapfDingbats) return Compose(*family, {});
  std::optional<Style> style = StyleOf(style_part);
  if (!style) return std::nullopt;
  // Times-Roman is the regular face; a bare "Times" names it too.
  return Compose(*family, *style);
}

bool IsCjkCollection(CharCollection collection) {
  return collection == CharCollection::kJapan1 || collection == CharCollection::kGB1 ||
         collection == CharCollection::kCNS1 || collection == CharCollection::kKorea1;
}

// A mark may stand anywhere in the name, and case counts: "GBK-EUC-H" matches, "Identity-H" does
// not.
bool IsCjkCMapName(std::string_view name) {
  static const char* const kMarks[] = {"GB",     "CNS",   "JIS", "KSC",  "KSC",   "UniCNS", "UniGB",
                                       "UniJIS", "UniKS", "B5",  "ETen", "HKscs", "KSCms",  "90ms",
                                       "90pv",   "83pv",  "Add", "EUC",  "RKSJ"};
  for (const char* mark : kMarks) {
    if (name.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

// Tries candidates from the most to the least specific and returns the first that opens. A
// candidate that fails to open falls through to the next step, so a missing standard face still
// ends in a generic one.
std::shared_ptr<LoadedFace> FindSubstituteFace(const SubstituteRequest& request) {
  std::string name(StripSubsetTag(request.base_font));
  Style style = RequestedStyle(request, name);
  // The user's folders come before everything else, even for the standard fonts and CJK requests.
  if (auto face = FindUserFace(name, style.bold, style.italic)) return face;
  if (!request.cjk) {
    // The style here comes from the name alone; the flags and weight in `style` affect the user
    // and generic lookups only.
    if (std::optional<StandardFont> standard = StandardFontOf(name)) {
      if (auto face = OpenStandard(*standard)) return face;
    }
    // Catches names that StandardFontOf rejects, such as "MyDingbats".
    if (NameHas(name, "Dingbat")) {
      if (auto face = OpenStandard(StandardFont::kZapfDingbats)) return face;
    }
    if (NameHas(name, "Symbol")) {
      if (auto face = OpenStandard(StandardFont::kSymbol)) return face;
    }
  }
  if (request.cjk) {
    if (auto face = OpenInstalled("DroidSansFallbackFull.ttf")) return face;
  }
  if (auto face = OpenGeneric(GenericOf(request, name), style, request.prefer_true_type))
    return face;
  // Last resort when neither format of the wanted family and style opened: plain sans.
  return OpenGeneric(Generic::kSans, Style{}, request.prefer_true_type);
}

}  // namespace engine::font
