// The collation of method and property names, as the name index uses it:
// a key per name, equal for two names exactly when the system calls them
// the same name in any letter case, and the comparison, letter case
// counting, that settles a choice between names of equal keys.
//
// The Windows collation is the system's own (the user's default locale);
// a system without one keys names by the case folding of NameFolding.h and
// compares them unit for unit.
//
// Portable: no system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace notilka::platform {

// A name's key. It is made into the inline buffer first; only longer names
// need the heap.
struct TNameKey {
  unsigned char Inline[512];
  std::string Heap;
  const unsigned char* Data = nullptr;
  std::uint32_t Length = 0;  // bytes; 0: the name has no key
};

// Makes the key of a name of `length` units (the empty name included); a
// name the system gives no key for is left with none.
void MakeNameKey(const char16_t* name, std::size_t length, TNameKey& key);

// Whether two names are the same name with letter case counting. A null
// name with no units is the empty one.
bool NamesMatchExactly(const char16_t* a, std::size_t aLength, const char16_t* b,
                       std::size_t bLength);

}  // namespace notilka::platform
