// Text lines of the stand-in scanner's pages, drawn with FreeType in the sans face of fontconfig.
#include "textrender.h"

#include <QByteArray>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <mutex>

namespace ostrel::standin {
namespace {

// The face's path as fontconfig resolves "Sans"; empty when there is none.
QByteArray sansFontPath() {
  QByteArray path;
  if (!FcInit()) return path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Sans"));
  if (!pattern) return path;
  // Both substitutions have to precede the match: they add the configured aliases and the default
  // properties that FcFontMatch works from.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* file = nullptr;
    // The string belongs to the match, so it is copied into path before the match is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
      path = QByteArray(reinterpret_cast<const char*>(file));
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return path;
}

// One face for the process; FreeType objects are not thread-safe, so every use holds the lock.
struct Font {
  std::mutex m;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Set on the first attempt, whatever its outcome, so a failure is warned about once and not
  // retried for each line of text.
  bool tried = false;

  // The caller must hold m, since this writes the shared fields.
  bool load() {
    if (tried) return face != nullptr;
    tried = true;
    const QByteArray path = sansFontPath();
    if (path.isEmpty() || FT_Init_FreeType(&library) != 0) {
      qWarning("stand-in scanner: no sans font found; text is drawn as bars");
      return false;
    }
    if (FT_New_Face(library, path.constData(), 0, &face) != 0) {
      qWarning("stand-in scanner: cannot load the font %s; text is drawn as bars", path.constData());
      // Later calls answer from this pointer alone, so it must be null after a failure.
      face = nullptr;
      return false;
    }
    return true;
  }
};

Font& font() {
  static Font* f = new Font;  // lives as long as the process
  return *f;
}

// Darkens the pixels under the glyph's coverage (black ink on the page).
void blend(QImage& image, const FT_Bitmap& bitmap, int left, int top) {
  // drawTextLine admits only RGB888 and Grayscale8, so anything else here has one byte per pixel.
  const int channels = image.format() == QImage::Format_RGB888 ? 3 : 1;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const int y = top + int(row);
    if (y < 0 || y >= image.height()) continue;
    uint8_t* line = image.scanLine(y);
    // Rows lie pitch bytes apart, which may differ from the width.
    const uint8_t* src = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
    for (unsigned col = 0; col < bitmap.width; ++col) {
      const int x = left + int(col);
      if (x < 0 || x >= image.width()) continue;
      const unsigned coverage = src[col];
      if (!coverage) continue;
      for (int c = 0; c < channels; ++c) {
        uint8_t& p = line[x * channels + c];
        // Scales towards black: white 255 under coverage 128 becomes 255 * 127 / 255 = 127, and
        // full coverage gives 0. Overlapping glyphs can only darken further.
        p = uint8_t(p * (255 - coverage) / 255);
      }
    }
  }
}

}  // namespace

// Every check that returns false comes before the first pixel is changed, so the caller can still
// draw something else in place of the text.
bool drawTextLine(QImage& image, double x, double baseline, int pixelSize, const QString& text) {
  if (image.format() != QImage::Format_Grayscale8 && image.format() != QImage::Format_RGB888) return false;
  Font& f = font();
  std::lock_guard<std::mutex> lock(f.m);
  if (!f.load()) return false;
  // Width 0 means the same as the height; the floor of 1 keeps a zero or negative size out of the
  // unsigned cast.
  if (FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(std::max(1, pixelSize))) != 0) return false;
  const bool kerning = FT_HAS_KERNING(f.face);
  // Kept fractional and rounded only when a glyph is placed, so rounding errors do not add up
  // along the line.
  double pen = x;
  FT_UInt previous = 0;
  for (const uint ucs : text.toUcs4()) {
    const FT_UInt glyph = FT_Get_Char_Index(f.face, ucs);
    // Index 0 is the font's missing glyph, which takes no part in kerning.
    if (kerning && previous && glyph) {
      FT_Vector delta;
      if (FT_Get_Kerning(f.face, previous, glyph, FT_KERNING_DEFAULT, &delta) == 0) pen += delta.x / 64.0;
    }
    // A glyph that fails to load is skipped without moving the pen.
    if (FT_Load_Glyph(f.face, glyph, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = f.face->glyph;
    // bitmap_top counts upwards from the baseline while image rows count downwards: baseline 100
    // and top 12 start at row 88.
    blend(image, slot->bitmap, int(std::lround(pen)) + slot->bitmap_left, int(std::lround(baseline)) - slot->bitmap_top);
    // Advances are in 1/64 pixel, so 640 moves the pen by 10 pixels.
    pen += slot->advance.x / 64.0;
    previous = glyph;
  }
  return true;
}

}  // namespace ostrel::standin
