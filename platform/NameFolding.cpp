// The case folding of names: a unit's lower-case partner in the covered
// ranges, the expansions the system's sort keys make there, and every other
// unit as it is.
#include "NameFolding.h"

namespace notilka::platform {

namespace {

// Letters of Latin Extended-A and Cyrillic come in pairs of adjacent units;
// the capital is the even or the odd one of the pair.
constexpr char16_t EvenCapital(char16_t c) { return (c & 1) ? c : static_cast<char16_t>(c + 1); }
constexpr char16_t OddCapital(char16_t c) { return (c & 1) ? static_cast<char16_t>(c + 1) : c; }

constexpr char16_t Plus(char16_t c, int offset) { return static_cast<char16_t>(c + offset); }

constexpr char16_t LowerLatin(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? Plus(c, 0x20) : c;
  if (c < 0x100) return (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? Plus(c, 0x20) : c;
  // İ and ı stay apart from i and I; ĸ, ŉ and ſ have no partner.
  if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
  if (c == 0x178) return 0xFF;  // Ÿ, whose partner ÿ is in Latin-1
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return OddCapital(c);
  return EvenCapital(c);  // U+0100-U+0137, U+014A-U+0177
}

constexpr char16_t LowerGreek(char16_t c) {
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return Plus(c, 0x25);
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return Plus(c, 0x3F);
  if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return Plus(c, 0x20);
  if (c == 0x3C2) return 0x3C3;  // the final sigma is a sigma
  return c;
}

constexpr char16_t LowerCyrillic(char16_t c) {
  if (c < 0x410) return Plus(c, 0x50);  // Ѐ-Џ: Ё, Є, І, Ї, Ў and the others
  if (c < 0x430) return Plus(c, 0x20);
  if (c < 0x460) return c;
  if (c < 0x482 || (c >= 0x48A && c < 0x4C0) || c >= 0x4D0) return EvenCapital(c);
  if (c == 0x4C0) return 0x4CF;  // the palochka, whose small form ends the run
  if (c >= 0x4C1 && c <= 0x4CE) return OddCapital(c);
  return c;  // the signs U+0482-U+0489 and U+04CF
}

constexpr char16_t Lower(char16_t c) {
  if (c < 0x180) return LowerLatin(c);
  if (c >= 0x386 && c <= 0x3CE) return LowerGreek(c);
  if (c >= 0x400 && c < 0x500) return LowerCyrillic(c);
  return c;
}

// The two letters a unit stands for in the system's keys, or null.
constexpr const char16_t* Expansion(char16_t c) {
  switch (c) {
    case 0xC6: case 0xE6: return u"ae";
    case 0xDE: case 0xFE: return u"th";
    case 0xDF: return u"ss";
    case 0x132: case 0x133: return u"ij";
    case 0x152: case 0x153: return u"oe";
    default: return nullptr;
  }
}

}  // namespace

std::u16string FoldName(std::u16string_view name) {
  std::u16string key;
  key.reserve(name.size());
  for (char16_t c : name) {
    if (const char16_t* pair = Expansion(c)) {
      key.append(pair, 2);
    } else {
      key.push_back(Lower(c));
    }
  }
  return key;
}

bool FoldedNamesMatch(std::u16string_view a, std::u16string_view b) {
  return FoldName(a) == FoldName(b);
}

}  // namespace notilka::platform
