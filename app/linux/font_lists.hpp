#pragma once
// The style sheet's font lists fitted to the fonts one machine has. The page
// is built with the families each system may have; where one is missing the
// webview still looks it up, for every size and weight the page uses, before
// it falls back to the next family of the list (in WebKitGTK about 30 ms for
// one missing family on this page). Leaving out the families the machine
// lacks gives the same fonts without those lookups.
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace quillmoor {

/** The named (not generic) families of every `font-family` list in a style sheet, unquoted. */
std::set<std::string> named_font_families(std::string_view css);

/**
 * The style sheet with the families in `missing` left out of every
 * `font-family` list; a list is kept whole where nothing of it would be left.
 */
std::string without_font_families(std::string_view css, const std::set<std::string>& missing);

/** The families of the sheet's lists for which `installed` says no. */
std::set<std::string> missing_font_families(std::string_view css,
                                            const std::function<bool(const std::string&)>& installed);

}  // namespace quillmoor
