// Method and property names by their collation keys (platform/Collation.h):
// one key and one probe per lookup.
#include <cstring>
#include <string>

#include "BridgeInternals.h"
#include "platform/Collation.h"

namespace notilka::bridge {

namespace {

std::uint32_t HashKey(const unsigned char* key, std::uint32_t length) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (std::uint32_t i = 0; i < length; ++i) h = (h ^ key[i]) * 16777619u;
  return h;
}

}  // namespace

std::string NameSortKey(const char16_t* name, std::size_t length) {
  platform::TNameKey key;
  platform::MakeNameKey(name ? name : u"", name ? length : 0, key);
  return key.Length ? std::string(reinterpret_cast<const char*>(key.Data), key.Length)
                    : std::string();
}

void TNameIndex::Add(const std::u16string& nameRu, const std::u16string& nameEn,
                     std::int32_t number) {
  Insert(nameRu, number);
  Insert(nameEn, number);
}

void TNameIndex::Insert(const std::u16string& name, std::int32_t number) {
  platform::TNameKey key;
  platform::MakeNameKey(name.c_str(), name.size(), key);
  // A name the system gives no key for can be compared by nothing either.
  if (!key.Length) return;
  if ((used_ + 1) * 2 > slots_.size()) Grow();
  const std::uint32_t hash = HashKey(key.Data, key.Length);
  Slot* slot = Probe(key.Data, key.Length, hash);
  if (!slot->keyLength) {
    slot->hash = hash;
    slot->keyOffset = static_cast<std::uint32_t>(keys_.size());
    slot->keyLength = key.Length;
    keys_.append(reinterpret_cast<const char*>(key.Data), key.Length);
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
  platform::TNameKey key;
  platform::MakeNameKey(name, length, key);
  if (!key.Length) return -1;
  const Slot* slot = Probe(key.Data, key.Length, HashKey(key.Data, key.Length));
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
