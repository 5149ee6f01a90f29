// Method and property names by sort key: one key and one probe per lookup.
#include <cstring>
#include <string>

#include "BridgeInternals.h"

namespace notilka::bridge {

namespace {

constexpr DWORD kNameKeyFlags = LCMAP_SORTKEY | NORM_IGNORECASE;

// A key is made into this buffer first; only longer names need the heap.
struct KeyBuffer {
  unsigned char inline_[512];
  std::string heap;
  const unsigned char* data = nullptr;
  std::uint32_t length = 0;  // bytes, the final zero included; 0: no key
};

void MakeKey(const char16_t* name, std::size_t length, KeyBuffer& out) {
  out.data = nullptr;
  out.length = 0;
  if (length > 0x0FFFFFFF) return;
  // An empty text is refused with a length of 0; its key (that of a text of
  // nothing but ignorable characters) is what the zero-terminated form gives.
  static const char16_t kEmpty[] = u"";
  const char16_t* source = length ? name : kEmpty;
  const int count = length ? static_cast<int>(length) : -1;
  int n = LCMapStringW(LOCALE_USER_DEFAULT, kNameKeyFlags, platform::WidePointer(source), count,
                       reinterpret_cast<LPWSTR>(out.inline_), sizeof out.inline_);
  if (n > 0) {
    out.data = out.inline_;
    out.length = static_cast<std::uint32_t>(n);
    return;
  }
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return;
  n = LCMapStringW(LOCALE_USER_DEFAULT, kNameKeyFlags, platform::WidePointer(source), count, nullptr, 0);
  if (n <= 0) return;
  out.heap.assign(static_cast<std::size_t>(n), '\0');
  n = LCMapStringW(LOCALE_USER_DEFAULT, kNameKeyFlags, platform::WidePointer(source), count,
                   reinterpret_cast<LPWSTR>(out.heap.data()), n);
  if (n <= 0) return;
  out.data = reinterpret_cast<const unsigned char*>(out.heap.data());
  out.length = static_cast<std::uint32_t>(n);
}

std::uint32_t HashKey(const unsigned char* key, std::uint32_t length) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (std::uint32_t i = 0; i < length; ++i) h = (h ^ key[i]) * 16777619u;
  return h;
}

}  // namespace

std::string NameSortKey(const char16_t* name, std::size_t length) {
  KeyBuffer key;
  MakeKey(name ? name : u"", name ? length : 0, key);
  return key.length ? std::string(reinterpret_cast<const char*>(key.data), key.length)
                    : std::string();
}

void TNameIndex::Add(const std::u16string& nameRu, const std::u16string& nameEn,
                     std::int32_t number) {
  Insert(nameRu, number);
  Insert(nameEn, number);
}

void TNameIndex::Insert(const std::u16string& name, std::int32_t number) {
  KeyBuffer key;
  MakeKey(name.c_str(), name.size(), key);
  // A name the system gives no key for can be compared by nothing either.
  if (!key.length) return;
  if ((used_ + 1) * 2 > slots_.size()) Grow();
  const std::uint32_t hash = HashKey(key.data, key.length);
  Slot* slot = Probe(key.data, key.length, hash);
  if (!slot->keyLength) {
    slot->hash = hash;
    slot->keyOffset = static_cast<std::uint32_t>(keys_.size());
    slot->keyLength = key.length;
    keys_.append(reinterpret_cast<const char*>(key.data), key.length);
    ++used_;
  }
  slot->candidates.push_back({number, &name});
}

void TNameIndex::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
  for (Slot& s : old) {
    if (!s.keyLength) continue;
    Slot* target =
        Probe(reinterpret_cast<const unsigned char*>(keys_.data()) + s.keyOffset, s.keyLength,
              s.hash);
    *target = std::move(s);
  }
}

const TNameIndex::Slot* TNameIndex::Probe(const unsigned char* key, std::uint32_t length,
                                          std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.keyLength) return &s;
    if (s.hash == hash && s.keyLength == length &&
        std::memcmp(keys_.data() + s.keyOffset, key, length) == 0) {
      return &s;
    }
  }
}

TNameIndex::Slot* TNameIndex::Probe(const unsigned char* key, std::uint32_t length,
                                    std::uint32_t hash) {
  return const_cast<Slot*>(static_cast<const TNameIndex*>(this)->Probe(key, length, hash));
}

std::int32_t TNameIndex::Find(const char16_t* name) const {
  if (slots_.empty()) return -1;
  if (!name) name = u"";
  const std::size_t length = std::char_traits<char16_t>::length(name);
  KeyBuffer key;
  MakeKey(name, length, key);
  if (!key.length) return -1;
  const Slot* slot = Probe(key.data, key.length, HashKey(key.data, key.length));
  if (!slot->keyLength) return -1;
  const auto& candidates = slot->candidates;
  if (candidates.size() > 1) {
    for (const Candidate& c : candidates) {
      if (NamesMatch(*c.name, name, length)) return c.number;
    }
  }
  return candidates.front().number;
}

}  // namespace notilka::bridge
