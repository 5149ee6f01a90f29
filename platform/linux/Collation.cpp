// Names collated without the system: Linux has no collation that the
// client's names follow, so a name's key is its portable case folding
// (NameFolding.h), and the exact comparison is unit for unit.
#include <cstring>

#include "platform/Collation.h"
#include "platform/NameFolding.h"

namespace notilka::platform {

void MakeNameKey(const char16_t* name, std::size_t length, TNameKey& key) {
  key.Data = nullptr;
  key.Length = 0;
  if (length > 0x0FFFFFFF) return;
  const std::u16string folded = FoldName(std::u16string_view(length ? name : u"", length));
  // The empty name has a key too, of one zero byte, so that it is not
  // taken for a name without one.
  const std::size_t bytes = folded.size() * sizeof(char16_t);
  unsigned char* target = key.Inline;
  if (bytes + 1 > sizeof key.Inline) {
    key.Heap.assign(bytes + 1, '\0');
    target = reinterpret_cast<unsigned char*>(key.Heap.data());
  }
  if (bytes) std::memcpy(target, folded.data(), bytes);
  target[bytes] = 0;
  key.Data = target;
  key.Length = static_cast<std::uint32_t>(bytes + 1);
}

bool NamesMatchExactly(const char16_t* a, std::size_t aLength, const char16_t* b,
                       std::size_t bLength) {
  if (aLength != bLength) return false;
  if (!aLength) return true;
  if (!a || !b) return false;
  return std::memcmp(a, b, aLength * sizeof(char16_t)) == 0;
}

}  // namespace notilka::platform
