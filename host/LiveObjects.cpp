#include "LiveObjects.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace notilka::host {

namespace {

constexpr std::size_t kProbes = 2000;
constexpr std::size_t kMaxProbes = 40000;
constexpr int kRun = 32;

int SlotOf(const void* h) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(h) & 0xFFFF); }

// Fresh handles are made until the table's holes are all filled: from then
// on each new one takes the next slot above the top, so a run of slots one
// stride apart shows it (holes come back in the order they were freed,
// last first, and the probes are freed lowest first). Every slot up to the
// highest is then live or a probe.
template <class Handle, class Make, class Free>
int LiveCount(Make make, Free free) {
  std::vector<Handle> made;
  made.reserve(kProbes * 2);
  const auto add = [&] {
    Handle h = make();
    if (!h) return false;
    made.push_back(h);
    return true;
  };
  for (std::size_t i = 0; i < kProbes; ++i) {
    if (!add()) break;
  }
  std::vector<int> slots;
  for (Handle h : made) slots.push_back(SlotOf(h));
  std::sort(slots.begin(), slots.end());
  int stride = 0xFFFF;
  for (std::size_t i = 1; i < slots.size(); ++i) {
    if (slots[i] > slots[i - 1]) stride = std::min(stride, slots[i] - slots[i - 1]);
  }
  int run = 0;
  for (std::size_t i = 1; i < made.size(); ++i) {
    run = SlotOf(made[i]) == SlotOf(made[i - 1]) + stride ? run + 1 : 0;
  }
  while (run < kRun && made.size() < kMaxProbes && add()) {
    const std::size_t n = made.size();
    run = SlotOf(made[n - 1]) == SlotOf(made[n - 2]) + stride ? run + 1 : 0;
  }
  int highest = 0;
  for (Handle h : made) highest = std::max(highest, SlotOf(h));
  const int count = static_cast<int>(made.size());
  std::sort(made.begin(), made.end(),
            [](Handle a, Handle b) { return SlotOf(a) < SlotOf(b); });
  for (Handle h : made) free(h);
  if (stride == 0xFFFF) return 0;
  return highest / stride - count;
}

}  // namespace

int LiveGdiObjects() {
  return LiveCount<HBRUSH>([] { return CreateSolidBrush(RGB(1, 2, 3)); },
                           [](HBRUSH b) { DeleteObject(b); });
}

int LiveUserObjects() {
  return LiveCount<HMENU>([] { return CreatePopupMenu(); }, [](HMENU m) { DestroyMenu(m); });
}

std::size_t HeapBytesInUse() {
  std::vector<HANDLE> heaps(64);
  DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  if (count > heaps.size()) {
    heaps.resize(count);
    count = GetProcessHeaps(count, heaps.data());
  }
  std::size_t bytes = 0;
  for (DWORD i = 0; i < count && i < heaps.size(); ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return bytes;
}

}  // namespace notilka::host
