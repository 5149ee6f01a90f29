// Method and property names compared in any letter case without the system:
// a case folding of our own for the scripts the names are written in.
//
// It agrees with the Windows collation (Collation.h: the system's sort keys,
// letter case ignored, in the Russian or the English locale) on every name
// made of the underscore and the letters and digits of these ranges:
//   - ASCII, Latin-1 and Latin Extended-A (U+0000-U+017F);
//   - the basic Greek letters U+0386-U+03CE;
//   - Cyrillic U+0400-U+04FF, the Ukrainian and Belarusian letters included.
// There a letter and its case partner match; Ё and Е do not (the system
// keeps them apart at the level of marks, which letter case does not reach),
// nor do the digits, the underscore, İ and i, ı and I, ſ and s, µ and μ.
// Æ, Þ, ß, Ĳ and Œ match the two letters the system expands them to (ae, th,
// ss, ij, oe).
//
// Everything else is its own key, so the folding never matches two names the
// system keeps apart. It is stricter where the system equates texts that a
// script's identifier cannot hold or that no registered name is near:
// ignorable units (the soft hyphen), a letter and a combining mark against
// the precomposed letter, ligatures, modifier letters (ʰ and h), the Kelvin
// sign and k, the Greek symbols and Coptic letters (ϵ and ε), and letter
// case beyond these scripts. Surrogates, paired or not, are units like any
// other.
//
// The system's keys follow the user's locale, the folding none: it is the
// Russian and the English keys, which agree on these names. A locale with
// case pairs or contractions of its own (the Turkish I, the Danish aa)
// differs from both.
//
// Portable: no system header. The collation of a system without one of its
// own keys names by it; on Windows it is built into the tests only.
#pragma once

#include <string>
#include <string_view>

namespace notilka::platform {

// The comparison key of a name: equal keys, matching names.
std::u16string FoldName(std::u16string_view name);

// Whether two names match in any letter case.
bool FoldedNamesMatch(std::u16string_view a, std::u16string_view b);

}  // namespace notilka::platform
