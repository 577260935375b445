/*
 * Serves GDI-style font requests on Linux: fontconfig chooses the file for a face name, weight and
 * slant, and FreeType opens, measures and draws it. The font set is built on first need and
 * rebuilt when its files are replaced or one is removed. Creating a font tries an alias table,
 * then the family by name, then fontconfig's nearest match. The result has its own FreeType face
 * and metrics, so it outlives a rebuild of the set. Glyph calls load into that face's single slot
 * and copy the pixels out before they return. One mutex covers the font set, the alias table and
 * the faces.
 */
#include "platform/gdi/font_system.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/gdi/sfnt_tables.h"

namespace platform {

// Owns its FreeType face, which DestroyGdiFontObject closes. The em, the metrics and the bold and
// oblique flags are set at creation and stay fixed; the last-glyph fields and the face's slot
// change with glyph calls, under g_lock.
struct GdiFontObject {
  FT_Face face = nullptr;
  std::string reported_face;
  double em = 0;           // pixels per em
  int units_per_em = 1;
  bool scalable = true;
  bool embolden = false;
  bool oblique = false;
  GdiTextMetrics metrics{};
  // The last glyph rendered, kept for the second call of a size-then-bits pair.
  uint32_t last_key = 0xFFFFFFFFu;
  int last_format = -1;
  GdiGlyphMetrics last_metrics{};
  std::vector<uint8_t> last_bits;
};

namespace font_system_detail {

const char kAliasText[] =
#include "face_aliases.inc"
    ;

// Not recursive: the public functions that need it take it once and the helpers expect it to be
// held, so a helper that locked again would hang. DropConfigAtExit is the exception and locks for
// itself. FreeType does not let threads use one face at the same time, so glyph calls hold it too.
std::mutex g_lock;
FT_Library g_library = nullptr;
FcConfig* g_config = nullptr;
bool g_use_files = false;
std::vector<std::string> g_files;
std::vector<std::string> g_private;
std::vector<std::pair<std::string, std::string>> g_aliases;
bool g_aliases_read = false;

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Fills the table once from lines of the form "name = family", skipping blank lines, lines that
// start with '#' and lines without " = ". The split is at the first " = ", so a name cannot
// contain that text.
void ReadAliases() {
  if (g_aliases_read) return;
  g_aliases_read = true;
  const std::string text = kAliasText;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    g_aliases.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 3)));
  }
}

bool SameFace(const std::string& a, const std::string& b) {
  return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(a.c_str()),
                            reinterpret_cast<const FcChar8*>(b.c_str())) == 0;
}

// Case is ignored and the first matching line wins, so order matters if a name occurs twice. An
// empty result means no alias.
std::string AliasTargetLocked(const std::string& face) {
  ReadAliases();
  for (const auto& [name, family] : g_aliases) {
    if (SameFace(name, face)) return family;
  }
  return {};
}

std::vector<std::string> SystemFontFolders() {
  std::vector<std::string> folders = {"/usr/share/fonts", "/usr/local/share/fonts"};
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (data_home != nullptr && data_home[0] != 0) {
    folders.push_back(std::string(data_home) + "/fonts");
  } else if (home != nullptr && home[0] != 0) {
    folders.push_back(std::string(home) + "/.local/share/fonts");
  }
  if (home != nullptr && home[0] != 0) folders.push_back(std::string(home) + "/.fonts");
  return folders;
}

bool EnsureLibrary() {
  if (g_library == nullptr && FT_Init_FreeType(&g_library) != 0) {
    g_library = nullptr;
    return false;
  }
  return true;
}

void DropConfig() {
  if (g_config != nullptr) FcConfigDestroy(g_config);
  g_config = nullptr;
}

// The font set is freed at exit: fontconfig keeps its patterns behind encoded offsets, which
// leak checkers cannot follow.
void DropConfigAtExit() {
  std::lock_guard<std::mutex> hold(g_lock);
  DropConfig();
}

// Builds the font set from the folders or files and the private files.
bool EnsureConfig() {
  // A built set is reused until DropConfig runs, so a change to g_files or g_use_files shows only
  // after a drop. The environment variable, too, is read only while building.
  if (g_config != nullptr) return true;
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return false;
  std::vector<std::string> files = g_files;
  bool use_files = g_use_files;
  const char* listed = std::getenv("OSTEL_FONT_FILES");
  if (!use_files && listed != nullptr && listed[0] != 0) {
    // A colon-separated list of font files in place of the system's folders.
    use_files = true;
    std::string rest = listed;
    // An end at the string's end moves start past it and stops the loop. "a.ttf::b.ttf" gives
    // a.ttf at 0, an empty part at 6 that is skipped, and b.ttf at 7.
    for (size_t start = 0; start <= rest.size();) {
      size_t end = rest.find(':', start);
      if (end == std::string::npos) end = rest.size();
      if (end > start) files.push_back(rest.substr(start, end - start));
      start = end + 1;
    }
  }
  if (!use_files) {
    // The system's caches make the scan of its folders quick.
    static const char kCaches[] =
        "<?xml version=\"1.0\"?><fontconfig><cachedir>/var/cache/fontconfig</cachedir>"
        "<cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>";
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kCaches), FcFalse);
    for (const std::string& folder : SystemFontFolders()) {
      FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(folder.c_str()));
    }
  } else {
    for (const std::string& file : files) {
      FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
    }
  }
  for (const std::string& file : g_private) {
    FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
  }
  static const bool registered = std::atexit(DropConfigAtExit) == 0;
  (void)registered;
  g_config = config;
  return true;
}

// An index outside 1 to 6, such as the -1 passed for named families, gives null and so no language
// condition in FamilyPattern.
const char* LanguageOf(int char_set_index) {
  switch (char_set_index) {
    case 1: return "ja";
    case 2: return "ko";
    case 3: return "zh-tw";
    case 4: return "zh-cn";
    case 5:
    case 6: return "en";
    default: return nullptr;
  }
}

FcPattern* FamilyPattern(const std::string& family, int char_set_index) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  if (!family.empty()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  }
  if (const char* lang = LanguageOf(char_set_index)) {
    FcLangSet* set = FcLangSetCreate();
    FcLangSetAdd(set, reinterpret_cast<const FcChar8*>(lang));
    FcPatternAddLangSet(pattern, FC_LANG, set);
    FcLangSetDestroy(set);
  }
  return pattern;
}

FcFontSet* ListFamily(const std::string& family, int char_set_index) {
  FcPattern* pattern = FamilyPattern(family, char_set_index);
  if (pattern == nullptr) return nullptr;
  // FcFontList returns only the properties named here, so those that FaceFileOf and BestFamilyFile
  // read must stay in the list. Without FC_WEIGHT, for instance, each file would count as regular.
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                                          FC_WIDTH, FC_OUTLINE, FC_LANG, nullptr);
  FcFontSet* set = FcFontList(g_config, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return set;
}

struct FaceFile {
  std::string file;
  int index = 0;
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
  std::string family;
};

// Copies the strings, because fontconfig owns them and the callers destroy the pattern soon after.
// Only a missing file name fails; a missing index, weight or slant gets a default.
bool FaceFileOf(FcPattern* font, FaceFile* out) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return false;
  out->file = reinterpret_cast<const char*>(file);
  if (FcPatternGetInteger(font, FC_INDEX, 0, &out->index) != FcResultMatch) out->index = 0;
  if (FcPatternGetInteger(font, FC_WEIGHT, 0, &out->weight) != FcResultMatch) {
    out->weight = FC_WEIGHT_REGULAR;
  }
  if (FcPatternGetInteger(font, FC_SLANT, 0, &out->slant) != FcResultMatch) {
    out->slant = FC_SLANT_ROMAN;
  }
  FcChar8* family = nullptr;
  if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch) {
    out->family = reinterpret_cast<const char*>(family);
  }
  return true;
}

// The file of the family closest to the weight and slant: normal width first, then the
// slant, then the weight.
bool BestFamilyFile(const std::string& family, int weight, int italic, int char_set_index,
                    FaceFile* out) {
  FcFontSet* set = ListFamily(family, char_set_index);
  if (set == nullptr) return false;
  const int want = FcWeightFromOpenType(weight);
  long best_score = -1;
  for (int i = 0; i < set->nfont; ++i) {
    FaceFile candidate;
    if (!FaceFileOf(set->fonts[i], &candidate)) continue;
    int width = FC_WIDTH_NORMAL;
    FcPatternGetInteger(set->fonts[i], FC_WIDTH, 0, &width);
    const bool slanted = candidate.slant != FC_SLANT_ROMAN;
    // The steps are far larger than a weight difference, so weight decides only among files equal
    // in width and slant. For bold italic (700 is 200 on fontconfig's scale) a regular italic of
    // weight 80 scores 120 and an upright bold 10000, so the italic wins.
    const long score = (width != FC_WIDTH_NORMAL ? 100000 : 0) +
                       (slanted != (italic != 0) ? 10000 : 0) + std::abs(candidate.weight - want);
    // Equal scores go to the file name that sorts first, so the choice between files does not
    // depend on fontconfig's listing order.
    if (best_score < 0 || score < best_score ||
        (score == best_score && candidate.file < out->file)) {
      best_score = score;
      *out = candidate;
    }
  }
  FcFontSetDestroy(set);
  return best_score >= 0;
}

// The last resort when no family of that name is found: fontconfig gives the nearest font it has,
// whatever its family. Both substitution steps have to run on the pattern before FcFontMatch.
bool MatchedFile(const std::string& face, int weight, int italic, int char_set_index,
                 FaceFile* out) {
  FcPattern* pattern = FamilyPattern(face, char_set_index);
  if (pattern == nullptr) return false;
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(g_config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(g_config, pattern, &result);
  FcPatternDestroy(pattern);
  bool found = match != nullptr && FaceFileOf(match, out);
  if (match != nullptr) FcPatternDestroy(match);
  return found;
}

// The first call, with a null buffer, only asks for the length; the second reads the data. A
// missing, empty or unreadable table gives an empty vector, which callers hand on to the table
// readers as a size of 0.
std::vector<uint8_t> LoadTable(FT_Face face, FT_ULong tag) {
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0) return {};
  std::vector<uint8_t> table(length);
  if (FT_Load_Sfnt_Table(face, tag, 0, table.data(), &length) != 0) return {};
  return table;
}

// The height is that of the whole cell, ascent plus descent, not of the em, so for outlines the em
// is worked out from the font's own units. Later glyph loads rely on the size this sets on the
// face.
void ComputeMetrics(GdiFontObject* font, int height) {
  FT_Face face = font->face;
  GdiTextMetrics& m = font->metrics;
  if (!font->scalable) {
    // A face of fixed strikes: the strike nearest the height.
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
      // The strict comparison keeps the earlier strike on a tie: for height 14 and strikes of 12
      // and 16, in that order, 12 stays.
      if (std::abs(face->available_sizes[i].height - height) <
          std::abs(face->available_sizes[best].height - height)) {
        best = i;
      }
    }
    if (face->num_fixed_sizes > 0) FT_Select_Size(face, best);
    const FT_Size_Metrics& s = face->size->metrics;
    m.ascent = static_cast<int>(s.ascender >> 6);
    m.descent = static_cast<int>((-s.descender) >> 6);
    m.height = m.ascent + m.descent;
    m.internal_leading = std::max(0, m.height - static_cast<int>(s.y_ppem));
    m.external_leading = 0;
    m.max_char_width = static_cast<int>(s.max_advance >> 6);
    font->em = s.y_ppem;
    m.outline = 0;
    return;
  }
  const int upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  font->units_per_em = upem;
  Os2Metrics os2{};
  HheaMetrics hhea{};
  const std::vector<uint8_t> os2_table = LoadTable(face, TTAG_OS2);
  const std::vector<uint8_t> hhea_table = LoadTable(face, TTAG_hhea);
  const bool has_hhea = ReadHheaTable(hhea_table.data(), hhea_table.size(), &hhea);
  // Without a readable hhea table FreeType's own values are used. Its height includes the gap:
  // height 1200, ascender 880 and descender -120 give a line gap of 200.
  if (!has_hhea) {
    hhea.ascender = face->ascender;
    hhea.descender = face->descender;
    hhea.line_gap = static_cast<int16_t>(face->height - face->ascender + face->descender);
    hhea.advance_width_max = static_cast<uint16_t>(face->max_advance_width);
  }
  int win_ascent = 0, win_descent = 0;
  if (ReadOs2Table(os2_table.data(), os2_table.size(), &os2)) {
    win_ascent = os2.win_ascent;
    win_descent = os2.win_descent;
  }
  // The OS/2 Windows pair decides the cell; if it adds up to nothing the hhea pair is used, and
  // then one full em of ascent. units_high is therefore above 0 when it divides below.
  if (win_ascent + win_descent <= 0) {
    win_ascent = hhea.ascender;
    win_descent = -hhea.descender;
  }
  if (win_ascent + win_descent <= 0) {
    win_ascent = upem;
    win_descent = 0;
  }
  const int units_high = win_ascent + win_descent;
  // With 1000 units per em, a Windows ascent of 880, a descent of 220 and a height of 22, em is 22
  // * 1000 / 1100 = 20. A unit is then 0.02 pixel, the ascent 17.6 rounds to 18, the descent 4.4
  // to 4, and the internal leading is 22 - 20 = 2.
  const double em = static_cast<double>(height) * upem / units_high;
  font->em = em;
  // At 72 dpi a point is a pixel, and FreeType takes 64ths: an em of 20 goes in as 1280.
  FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(1, std::lround(em * 64)), 72, 72);
  const double px = em / upem;
  m.ascent = static_cast<int>(std::lround(win_ascent * px));
  m.descent = static_cast<int>(std::lround(win_descent * px));
  m.height = m.ascent + m.descent;
  m.internal_leading = m.height - static_cast<int>(std::lround(em));
  // Only the part of the hhea gap that the Windows cell does not already cover is left: a gap of
  // 200, a cell of 1100 and an hhea extent of 1000 leave 100 units, 2 pixels at 0.02 each. A
  // negative rest counts as 0.
  const int gap = hhea.line_gap - (units_high - (hhea.ascender - hhea.descender));
  m.external_leading = std::max(0, static_cast<int>(std::lround(gap * px)));
  m.max_char_width = static_cast<int>(std::lround(hhea.advance_width_max * px));
  m.outline = 1;
}

// Hinting fits outlines to the pixel grid; at large sizes (the supersampled glyphs are drawn
// at 4 to 16 times their size) it changes nothing that shows and costs most of the time.
constexpr double kHintingLimit = 96.0;

FT_Int32 LoadFlags(const GdiFontObject* font, int format) {
  const int base = format & ~kGdiGlyphIndex;
  // Embedded bitmaps are refused so that the glyph comes from the outline at the exact em. Up to
  // the limit the hinting follows the output, black-and-white or grey.
  FT_Int32 flags = FT_LOAD_NO_BITMAP;
  if (font->em > kHintingLimit) flags |= FT_LOAD_NO_HINTING;
  else flags |= base == kGdiBitmap ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
  return flags;
}

// A sequence the face does not know shows the base character's own glyph.
uint32_t GlyphOf(GdiFontObject* font, uint32_t code, uint32_t variant) {
  if (variant != 0) {
    const uint32_t glyph = FT_Face_GetCharVariantIndex(font->face, code, variant);
    if (glyph != 0) return glyph;
  }
  return FT_Get_Char_Index(font->face, code);
}

// Loads and renders the glyph into the slot, with synthesised bold and italic.
bool RenderSlot(GdiFontObject* font, uint32_t glyph, FT_Int32 flags, FT_Render_Mode mode) {
  FT_Face face = font->face;
  if (FT_Load_Glyph(face, glyph, flags) != 0) return false;
  // Slant and weight are synthesised on the outline, so this must come before rendering. A glyph
  // loaded as an embedded bitmap keeps its shape.
  if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (font->oblique) FT_GlyphSlot_Oblique(face->glyph);
    if (font->embolden) FT_GlyphSlot_Embolden(face->glyph);
  }
  if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(face->glyph, mode) != 0) {
    return false;
  }
  return true;
}

}  // namespace font_system_detail

// A null list goes back to the system's folders, or to the environment's list if one is set; an
// empty list means no files besides the private ones. The new set is built at once so that the
// result can tell whether that worked.
int SetFontSetFiles(const std::vector<std::string>* files) {
  using namespace font_system_detail;
  std::lock_guard<std::mutex> hold(g_lock);
  g_use_files = files != nullptr;
  g_files = files != nullptr ? *files : std::vector<std::string>();
  DropConfig();
  return EnsureConfig() ? 0 : -1;
}

int AddPrivateFontFile(const std::string& path) {
  using namespace font_system_detail;
  std::lock_guard<std::mutex> hold(g_lock);
  // The set is built before the path joins g_private; otherwise a first build would add the file
  // and the call below would add it again.
  if (!EnsureConfig()) return -1;
  // Only a regular file: a named pipe or a device under a font's name would hold the reader's
  // open for good.
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  if (FcConfigAppFontAddFile(g_config, reinterpret_cast<const FcChar8*>(path.c_str())) != FcTrue) {
    return -1;
  }
  g_private.push_back(path);
  return 0;
}

// fontconfig cannot take a single file out of a configuration, so the set is rebuilt from what
// remains. A path added twice is listed twice and needs two removals.
int RemovePrivateFontFile(const std::string& path) {
  using namespace font_system_detail;
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = std::find(g_private.begin(), g_private.end(), path);
  if (it == g_private.end()) return -1;
  g_private.erase(it);
  DropConfig();
  return EnsureConfig() ? 0 : -1;
}

std::string FaceAliasTarget(const std::string& face) {
  using namespace font_system_detail;
  std::lock_guard<std::mutex> hold(g_lock);
  return AliasTargetLocked(face);
}

int IsFaceInstalled(const std::string& face, int char_set_index) {
  using namespace font_system_detail;
  std::lock_guard<std::mutex> hold(g_lock);
  if (face.empty() || face[0] == '@') return 0;
  // An alias answers yes by itself, without a look at the font set and whatever the character set.
  // Below, -1 means that fontconfig failed, as opposed to 0 for a face that is absent.
  if (!AliasTargetLocked(face).empty()) return 1;
  if (!EnsureConfig()) return -1;
  FcFontSet* set = ListFamily(face, char_set_index);
  if (set == nullptr) return -1;
  const int found = set->nfont > 0 ? 1 : 0;
  FcFontSetDestroy(set);
  return found;
}

int ListFaceNames(bool japanese_only, std::vector<std::string>* names) {
  using namespace font_system_detail;
  std::lock_guard<std::mutex> hold(g_lock);
  names->clear();
  if (!EnsureConfig()) return -1;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_OUTLINE, FC_LANG, nullptr);
  FcFontSet* set = FcFontList(g_config, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (set == nullptr) return -1;
  std::set<std::string> unique;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    if (japanese_only) {
      FcBool outline = FcFalse;
      FcLangSet* langs = nullptr;
      FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
      if (outline != FcTrue || FcPatternGetLangSet(font, FC_LANG, 0, &langs) != FcResultMatch ||
          FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangEqual) {
        continue;
      }
    }
    FcChar8* family = nullptr;
    // A font can carry its family name in several languages, and each is listed. The set drops the
    // repeats that come from a family's several files and sorts the names.
    for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
      if (family[0] != '@') unique.insert(reinterpret_cast<const char*>(family));
    }
  }
  FcFontSetDestroy(set);
  names->assign(unique.begin(), unique.end());
  return static_cast<int>(names->size());
}

// The reported face stays the name asked for when the alias or the family itself is found; only a
// nearest match reports the family really chosen. Null when no file is found or FreeType cannot
// open it. The caller gives the result to DestroyGdiFontObject.
GdiFont CreateGdiFontObject(const std::string& face, int height, int weight, int italic,
                            int char_set_index) {
  using namespace font_system_detail;
  std::lock_guard<std::mutex> hold(g_lock);
  if (!EnsureLibrary() || !EnsureConfig()) return nullptr;
  FaceFile file;
  std::string reported = face;
  const std::string alias = face.empty() ? std::string() : AliasTargetLocked(face);
  bool found = false;
  // The -1 puts no language condition on a named family, so a face that exists is used even if it
  // does not cover the character set. Only the nearest match below takes the set into account.
  if (!alias.empty()) found = BestFamilyFile(alias, weight, italic, -1, &file);
  if (!found && !face.empty()) found = BestFamilyFile(face, weight, italic, -1, &file);
  if (!found) {
    found = MatchedFile(alias.empty() ? face : alias, weight, italic, char_set_index, &file);
    reported = file.family;
  }
  if (!found) return nullptr;
  auto* font = new GdiFontObject;
  if (FT_New_Face(g_library, file.file.c_str(), file.index, &font->face) != 0) {
    delete font;
    return nullptr;
  }
  font->reported_face = reported;
  font->scalable = FT_IS_SCALABLE(font->face) != 0;
  // Bold is synthesised only when the chosen file is lighter than demibold, italic only when it is
  // upright. Weight 700 italic from a family with just regular and italic picks the italic of
  // weight 80: embolden is set, since 80 < 180, and oblique is not.
  font->embolden = weight >= 600 && file.weight < FC_WEIGHT_DEMIBOLD;
  font->oblique = italic != 0 && file.slant == FC_SLANT_ROMAN;
  ComputeMetrics(font, std::max(1, height));
  return font;
}

void DestroyGdiFontObject(GdiFont font) {
  using namespace font_system_detail;
  if (font == nullptr) return;
  std::lock_guard<std::mutex> hold(g_lock);
  FT_Done_Face(font->face);
  delete font;
}

std::string GdiFontFaceName(GdiFont font) {
  return font != nullptr ? font->reported_face : std::string();
}

// Reads only what creation stored and later calls leave alone, so it takes no lock.
int GetGdiTextMetrics(GdiFont font, GdiTextMetrics* metrics) {
  if (font == nullptr) return -1;
  *metrics = font->metrics;
  return 0;
}

std::vector<GdiKerningPair> GetGdiKerningPairs(GdiFont font) {
  using namespace font_system_detail;
  std::vector<GdiKerningPair> result;
  if (font == nullptr || !font->scalable) return result;
  std::lock_guard<std::mutex> hold(g_lock);
  const std::vector<uint8_t> table = LoadTable(font->face, TTAG_kern);
  const std::vector<KernTablePair> pairs = ReadKernTable(table.data(), table.size());
  if (pairs.empty()) return result;
  // Glyphs back to the UTF-16 codes that show them.
  std::unordered_multimap<uint32_t, uint16_t> codes;
  FT_UInt glyph = 0;
  // FreeType gives the codes in ascending order and a glyph of 0 at the end, so the walk can stop
  // at the first code that does not fit 16 bits.
  for (FT_ULong c = FT_Get_First_Char(font->face, &glyph); glyph != 0 && c <= 0xFFFF;
       c = FT_Get_Next_Char(font->face, c, &glyph)) {
    codes.emplace(glyph, static_cast<uint16_t>(c));
  }
  const double px = font->em / font->units_per_em;
  for (const KernTablePair& pair : pairs) {
    auto lefts = codes.equal_range(pair.left);
    if (lefts.first == lefts.second) continue;
    auto rights = codes.equal_range(pair.right);
    const int amount = static_cast<int>(std::lround(pair.value * px));
    // One glyph may show several codes, so a table pair becomes one result for each combination:
    // two codes on the left and three on the right give six.
    for (auto l = lefts.first; l != lefts.second; ++l) {
      for (auto r = rights.first; r != rights.second; ++r) {
        result.push_back({l->second, r->second, amount});
      }
    }
  }
  return result;
}

uint32_t GetGdiGlyphIndex(GdiFont font, uint32_t code, uint32_t variant) {
  using namespace font_system_detail;
  if (font == nullptr) return 0;
  std::lock_guard<std::mutex> hold(g_lock);
  return GlyphOf(font, code, variant);
}

// A null buffer asks for the size in bytes, a second call takes the bits. The result is -1 for a
// null font, a face of fixed strikes, another format, a failed render or a buffer that is too
// small.
long GetGdiGlyphOutline(GdiFont font, uint32_t code, int format, GdiGlyphMetrics* metrics,
                        void* buffer, size_t buffer_size) {
  using namespace font_system_detail;
  if (font == nullptr || !font->scalable) return -1;
  const int base = format & ~kGdiGlyphIndex;
  if (base != kGdiBitmap && base != kGdiGray4 && base != kGdiGray8) return -1;
  std::lock_guard<std::mutex> hold(g_lock);
  const uint32_t glyph = (format & kGdiGlyphIndex) != 0 ? code : GlyphOf(font, code, 0);
  if (glyph != font->last_key || format != font->last_format) {
    // The key is cleared before the kept fields are overwritten and set again only at the end, so
    // a failed render does not leave a key that claims a finished glyph.
    font->last_key = 0xFFFFFFFFu;
    if (!RenderSlot(font, glyph, LoadFlags(font, format),
                    base == kGdiBitmap ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL)) {
      return -1;
    }
    const FT_GlyphSlot slot = font->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    GdiGlyphMetrics& m = font->last_metrics;
    m.black_box_x = static_cast<int>(bitmap.width);
    m.black_box_y = static_cast<int>(bitmap.rows);
    m.origin_x = slot->bitmap_left;
    m.origin_y = slot->bitmap_top;
    // Adding 32, half of 64, rounds the 26.6 advance to whole pixels: 680 is 10.625 and gives 712
    // >> 6 = 11.
    m.cell_inc_x = static_cast<int>((slot->advance.x + 32) >> 6);
    font->last_bits.clear();
    if (bitmap.width > 0 && bitmap.rows > 0) {
      const int row_bytes = base == kGdiBitmap ? (m.black_box_x + 7) / 8 : m.black_box_x;
      // Rows are padded to four bytes, as GDI does: 13 pixels take 2 bytes in black and white,
      // padded to 4, and 13 in grey, padded to 16.
      const int pitch = (row_bytes + 3) / 4 * 4;
      font->last_bits.assign(static_cast<size_t>(pitch) * bitmap.rows, 0);
      const int levels = base == kGdiGray8 ? 64 : 16;
      for (unsigned y = 0; y < bitmap.rows; ++y) {
        const uint8_t* src = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        uint8_t* dst = font->last_bits.data() + static_cast<size_t>(y) * pitch;
        if (base == kGdiBitmap) {
          if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            std::memcpy(dst, src, row_bytes);
          } else {
            for (unsigned x = 0; x < bitmap.width; ++x) {
              if (src[x] >= 128) dst[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
          }
        } else {
          for (unsigned x = 0; x < bitmap.width; ++x) {
            const int v = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                              ? ((src[x / 8] >> (7 - x % 8)) & 1) * 255
                              : src[x];
            // Maps 0 to 255 onto 0 to levels with rounding, both ends included. With 16 levels,
            // 255 gives 4207 / 255 = 16 and 128 gives 2175 / 255 = 8.
            dst[x] = static_cast<uint8_t>((v * levels + 127) / 255);
          }
        }
      }
      // A glyph without ink (an empty outline, which the renderer still gives a blank pixel)
      // has no bitmap at all: its size is 0 and only its advance counts.
      if (std::all_of(font->last_bits.begin(), font->last_bits.end(), [](uint8_t b) { return b == 0; })) {
        font->last_bits.clear();
      }
    }
    font->last_key = glyph;
    font->last_format = format;
  }
  if (metrics != nullptr) *metrics = font->last_metrics;
  if (buffer == nullptr) return static_cast<long>(font->last_bits.size());
  if (buffer_size < font->last_bits.size()) return -1;
  if (!font->last_bits.empty()) std::memcpy(buffer, font->last_bits.data(), font->last_bits.size());
  return static_cast<long>(font->last_bits.size());
}

// Draws one glyph without grey, 255 for ink, into a buffer of one byte per pixel whose first pixel
// is the cell's top left corner. The extent is the full advance and cell height even where the
// buffer is smaller; only the drawing is clipped.
int GdiTextOut(GdiFont font, uint32_t code, uint32_t variant, uint8_t* pixels, int pitch,
               int width, int height, int* extent_x, int* extent_y) {
  using namespace font_system_detail;
  if (font == nullptr) return -1;
  std::lock_guard<std::mutex> hold(g_lock);
  const uint32_t glyph = GlyphOf(font, code, variant);
  // Default loading lets embedded bitmaps through, unlike LoadFlags, so a face of fixed strikes
  // can be drawn here too. On failure the extent and the pixels are left untouched.
  if (!RenderSlot(font, glyph, FT_LOAD_DEFAULT, FT_RENDER_MODE_MONO)) return -1;
  const FT_GlyphSlot slot = font->face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  *extent_x = static_cast<int>((slot->advance.x + 32) >> 6);
  *extent_y = font->metrics.height;
  // An opaque background: the whole extent is cleared before the glyph is drawn.
  for (int y = 0; y < std::min(height, *extent_y); ++y) {
    std::memset(pixels + static_cast<ptrdiff_t>(y) * pitch, 0, std::min(width, std::max(0, *extent_x)));
  }
  // bitmap_top counts up from the baseline while rows count down from the top of the cell: an
  // ascent of 18 and a bitmap_top of 14 put the first row at 4.
  const int top = font->metrics.ascent - slot->bitmap_top;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const int y = top + static_cast<int>(row);
    if (y < 0 || y >= height) continue;
    const uint8_t* src = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
    for (unsigned col = 0; col < bitmap.width; ++col) {
      const int x = slot->bitmap_left + static_cast<int>(col);
      if (x < 0 || x >= width) continue;
      const bool ink = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[col / 8] >> (7 - col % 8)) & 1) != 0
                                                               : src[col] >= 128;
      if (ink) pixels[static_cast<ptrdiff_t>(y) * pitch + x] = 255;
    }
  }
  return 0;
}

}  // namespace platform
