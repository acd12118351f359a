#include "app/linux/installed_fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace quillmoor {
namespace {

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetFree {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct FontSetFree {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

}  // namespace

bool font_family_installed(const std::string& family) {
  // Listing (unlike matching) substitutes nothing: only fonts of that very
  // family answer. The first call loads fontconfig's configuration and caches.
  std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
  std::unique_ptr<FcObjectSet, ObjectSetFree> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
  if (!pattern || !objects) return true;  // cannot tell: keep the family
  if (FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str())) == FcFalse) {
    return true;
  }
  std::unique_ptr<FcFontSet, FontSetFree> fonts(FcFontList(nullptr, pattern.get(), objects.get()));
  if (!fonts) return true;
  return fonts->nfont > 0;
}

}  // namespace quillmoor
