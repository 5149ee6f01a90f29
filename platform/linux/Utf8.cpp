/*
 * Converts text between UTF-16 and UTF-8, one code point at a time. Both public ways into UTF-8
 * run through the same encoder and differ just in what they hand it for a lone surrogate. The way
 * back is a strict decoder that gives up at the first malformed sequence. An empty result can mean
 * empty input or refused text; the decoder's flag tells the two apart.
 */
#include "platform/linux/Utf8.h"

#include <cstdint>

namespace notilka::platform {

namespace {

// Lies above U+10FFFF, so it can't collide with a replacement code point.
constexpr std::uint32_t kRefuse = 0xFFFFFFFF;

// `lone`: what a lone surrogate becomes, kRefuse to refuse the text.
std::string Encode(std::u16string_view text, std::uint32_t lone) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Stepping i past the low
      // half keeps the next round from taking it for a lone surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (lone == kRefuse) return std::string();
      c = lone;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string Utf8Of(std::u16string_view text, char replacement) {
  // Without the cast, a byte such as 0xE9 would sign-extend to a huge value where char is signed;
  // with it, it is encoded as U+00E9.
  return Encode(text, replacement ? static_cast<unsigned char>(replacement) : kRefuse);
}

std::string Utf8ForScreen(std::u16string_view text) { return Encode(text, 0xFFFD); }

std::u16string Utf16Of(std::string_view text, bool* ok) {
  std::u16string out;
  out.reserve(text.size());
  const auto refuse = [&] {
    if (ok) *ok = false;
    return std::u16string();
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t c = 0;
    // The smallest value that needs this many bytes: C0 80 decodes to 0, below 0x80, and is
    // refused.
    std::uint32_t least = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
      return refuse();
    }
    // The trailing bytes must all lie inside the text before the loop below reads them: E2 82
    // alone has i + extra = 2 with size 2, and is refused.
    if (i + extra >= text.size() && extra) return refuse();
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return refuse();
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
    if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return refuse();
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += extra + 1;
  }
  if (ok) *ok = true;
  return out;
}

}  // namespace notilka::platform
