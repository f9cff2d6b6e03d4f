// SPDX-License-Identifier: Apache-2.0
// Process-wide font services: the FreeType library, the cache of installed
// faces and the index of the user font folders.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/font/face.h"
#include "engine/font/font.h"

namespace engine::font {

// FreeType asks callers to serialise face creation and destruction per
// library; glyph work on one face is the owning document's business.
class FreeTypeLibrary {
 public:
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~FreeTypeLibrary() {
    if (library_) FT_Done_FreeType(library_);
  }
  FT_Library Get() const { return library_; }
  std::mutex& Mutex() { return mutex_; }

 private:
  FT_Library library_ = nullptr;
  std::mutex mutex_;
};

namespace {

// Bounds on the user font folders: files looked at, faces per collection
// file, and the size of a file worth opening.
constexpr int kMaxUserFontFiles = 4000;
constexpr int kMaxFacesPerFile = 16;
constexpr std::uintmax_t kMaxUserFontFileBytes = 256u << 20;
constexpr int kMaxUserFontDepth = 4;

struct UserFontEntry {
  std::string postscript_key;  // normalised PostScript name
  std::string family_key;      // normalised family name
  std::string path;
  int face_index = 0;
  bool bold = false;
  bool italic = false;
};

struct ModuleState {
  std::mutex mutex;
  std::shared_ptr<FreeTypeLibrary> library;
  std::map<std::pair<std::string, int>, std::shared_ptr<LoadedFace>> system_faces;
  std::vector<std::string> user_dirs;
  bool index_built = false;
  std::vector<UserFontEntry> index;
};

// Never destroyed: fonts released during process exit still reach it.
ModuleState& State() {
  static ModuleState* state = new ModuleState();
  return *state;
}

std::shared_ptr<FreeTypeLibrary> LibraryLocked(ModuleState& state) {
  if (!state.library) {
    auto library = std::make_shared<FreeTypeLibrary>();
    if (!library->Get()) return nullptr;
    state.library = std::move(library);
  }
  return state.library;
}

std::string NormaliseName(std::string_view name) {
  std::string out;
  for (char ch : name) {
    if (ch == ' ' || ch == '-' || ch == ',' || ch == '_') continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  }
  return out;
}

bool IsFontFileName(const std::filesystem::path& path) {
  std::string ext = NormaliseName(path.extension().string());
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc" || ext == ".pfb" ||
         ext == ".pfa" || ext == ".t1";
}

void IndexFontFile(FT_Library library, const std::string& path, std::vector<UserFontEntry>& out) {
  for (int index = 0, count = 1; index < count && index < kMaxFacesPerFile; ++index) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), index, &face) != 0) return;
    count = static_cast<int>(std::max<FT_Long>(1, face->num_faces));
    UserFontEntry entry;
    const char* ps_name = FT_Get_Postscript_Name(face);
    entry.postscript_key = NormaliseName(ps_name ? ps_name : "");
    entry.family_key = NormaliseName(face->family_name ? face->family_name : "");
    entry.path = path;
    entry.face_index = index;
    entry.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    entry.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    FT_Done_Face(face);
    if (!entry.postscript_key.empty() || !entry.family_key.empty()) out.push_back(std::move(entry));
  }
}

// Regular files only, in name order, a few folder levels deep: symlinks are
// not followed (they could lead anywhere), and sorting keeps the choice the
// same from run to run.
std::vector<std::string> ListFontFiles(const std::string& dir, int budget) {
  std::vector<std::string> files;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(dir, ec), end;
  int visited = 0;
  for (; !ec && it != end && static_cast<int>(files.size()) < budget; it.increment(ec)) {
    if (++visited > kMaxUserFontFiles * 4) break;
    if (it.depth() >= kMaxUserFontDepth) it.disable_recursion_pending();
    std::error_code st_ec;
    std::filesystem::file_status st = it->symlink_status(st_ec);
    if (st_ec || !std::filesystem::is_regular_file(st)) continue;
    if (!IsFontFileName(it->path())) continue;
    std::uintmax_t size = it->file_size(st_ec);
    if (st_ec || size == 0 || size > kMaxUserFontFileBytes) continue;
    files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void BuildIndexLocked(ModuleState& state, FreeTypeLibrary& freetype) {
  std::lock_guard<std::mutex> lock(freetype.Mutex());
  FT_Library library = freetype.Get();
  state.index_built = true;
  int budget = kMaxUserFontFiles;
  for (const std::string& dir : state.user_dirs) {
    for (const std::string& file : ListFontFiles(dir, budget)) {
      --budget;
      IndexFontFile(library, file, state.index);
    }
    if (budget <= 0) break;
  }
}

std::shared_ptr<LoadedFace> OpenSystemFaceLocked(ModuleState& state, const std::string& path,
                                                 int face_index) {
  auto key = std::make_pair(path, face_index);
  auto found = state.system_faces.find(key);
  if (found != state.system_faces.end()) return found->second;
  std::shared_ptr<FreeTypeLibrary> library = LibraryLocked(state);
  if (!library) return nullptr;
  FT_Face face = nullptr;
  {
    std::lock_guard<std::mutex> lock(library->Mutex());
    if (FT_New_Face(library->Get(), path.c_str(), face_index, &face) != 0) face = nullptr;
  }
  std::shared_ptr<LoadedFace> loaded;
  if (face) loaded = std::make_shared<LoadedFace>(library, face, base::Bytes());
  // A refused file is remembered too, so it is not opened again per font.
  state.system_faces.emplace(key, loaded);
  return loaded;
}

// An exact PostScript name wins; otherwise the longest family name that
// starts the requested name ("Calibri" for "Calibri-BoldItalic"), then the
// closest style. Very short family names would claim too much.
const UserFontEntry* BestUserEntry(const std::vector<UserFontEntry>& index, const std::string& key,
                                   bool bold, bool italic) {
  for (const UserFontEntry& entry : index) {
    if (entry.postscript_key == key) return &entry;
  }
  const UserFontEntry* best = nullptr;
  std::size_t best_length = 0;
  int best_score = -1;
  for (const UserFontEntry& entry : index) {
    const std::size_t length = entry.family_key.size();
    if (length < 3 || key.compare(0, length, entry.family_key) != 0) continue;
    const int score = (entry.bold == bold ? 2 : 0) + (entry.italic == italic ? 1 : 0);
    if (length > best_length || (length == best_length && score > best_score)) {
      best = &entry;
      best_length = length;
      best_score = score;
    }
  }
  return best;
}

}  // namespace

LoadedFace::LoadedFace(std::shared_ptr<FreeTypeLibrary> library, FaceHandle face, base::Bytes bytes)
    : library_(std::move(library)), face_(face), bytes_(std::move(bytes)) {
  if (face_ && face_->charmap) initial_charmap_ = FT_Get_Charmap_Index(face_->charmap);
}

LoadedFace::~LoadedFace() {
  if (!face_) return;
  std::lock_guard<std::mutex> lock(library_->Mutex());
  FT_Done_Face(face_);
}

void LoadedFace::RestoreInitialCharmap() {
  if (!face_) return;
  if (initial_charmap_ >= 0 && initial_charmap_ < face_->num_charmaps) {
    FT_Set_Charmap(face_, face_->charmaps[initial_charmap_]);
  } else {
    face_->charmap = nullptr;
  }
}

std::shared_ptr<LoadedFace> OpenMemoryFace(base::Bytes bytes) {
  if (bytes.empty()) return nullptr;
  std::shared_ptr<FreeTypeLibrary> library;
  {
    ModuleState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    library = LibraryLocked(state);
  }
  if (!library) return nullptr;
  FT_Face face = nullptr;
  {
    std::lock_guard<std::mutex> lock(library->Mutex());
    if (FT_New_Memory_Face(library->Get(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                           &face) != 0) {
      return nullptr;
    }
  }
  // The vector's buffer does not move when the vector is moved.
  return std::make_shared<LoadedFace>(std::move(library), face, std::move(bytes));
}

std::shared_ptr<LoadedFace> OpenSystemFace(const std::string& path, int face_index) {
  ModuleState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  std::shared_ptr<LoadedFace> face = OpenSystemFaceLocked(state, path, face_index);
  if (face) face->RestoreInitialCharmap();
  return face;
}

std::shared_ptr<LoadedFace> FindUserFace(const std::string& name, bool bold, bool italic) {
  ModuleState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.user_dirs.empty()) return nullptr;
  std::shared_ptr<FreeTypeLibrary> library = LibraryLocked(state);
  if (!library) return nullptr;
  if (!state.index_built) BuildIndexLocked(state, *library);
  std::string key = NormaliseName(name);
  if (key.empty()) return nullptr;
  const UserFontEntry* entry = BestUserEntry(state.index, key, bold, italic);
  if (!entry) return nullptr;
  std::shared_ptr<LoadedFace> face = OpenSystemFaceLocked(state, entry->path, entry->face_index);
  if (face) face->RestoreInitialCharmap();
  return face;
}

bool FontModuleRunning() {
  ModuleState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.library != nullptr;
}

void StartFontModule(const char* const* user_font_paths) {
  ModuleState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // FreeType starts and the folders are indexed at the first lookup, so
  // starting stays cheap for calls that never reach a font (page counts).
  state.user_dirs.clear();
  state.index.clear();
  state.index_built = false;
  for (int i = 0; user_font_paths && user_font_paths[i] && i < 64; ++i) {
    if (user_font_paths[i][0] != '\0') state.user_dirs.emplace_back(user_font_paths[i]);
  }
}

void StopFontModule() {
  ModuleState& state = State();
  std::map<std::pair<std::string, int>, std::shared_ptr<LoadedFace>> faces;
  std::shared_ptr<FreeTypeLibrary> library;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    faces.swap(state.system_faces);
    library.swap(state.library);
    state.user_dirs.clear();
    state.index.clear();
    state.index_built = false;
  }
  // Faces still held by live fonts keep the library until they go.
}

}  // namespace engine::font
