/*
 * Builds the text of the page that sends the browser on, escaping the address and the product name
 * before they are joined into the markup; it touches no file.
 */
#include <string>

#include "app/serve/redirect_page.hpp"
#include "product/product.hpp"

namespace quillmoor {

std::string html_escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // Each input character is looked at once, so the ampersand that begins a replacement is not
  // escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string redirect_page_html(std::string_view address) {
  // Goes into two double-quoted attributes, where a raw quote would end the value early; the
  // browser undoes the escaping, so the address arrives unchanged.
  const std::string target = html_escaped(address);
  const std::string name = html_escaped(PRODUCT_NAME);
  // No referrer: the page that follows must not learn this file's path.
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         target + "\">\n<title>" + name + "</title>\n</head>\n<body>\n<p><a href=\"" + target + "\">Open " + name +
         "</a></p>\n</body>\n</html>\n";
}

}  // namespace quillmoor
