#include "ImportPatch.h"

#include <cstddef>

namespace notilka::host {

namespace {
bool Write(void** slot, void* value) {
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) return false;
  InterlockedExchangePointer(slot, value);
  DWORD ignored = 0;
  VirtualProtect(slot, sizeof(void*), old, &ignored);
  return true;
}
}  // namespace

ImportPatch::ImportPatch(HMODULE module, const char* dll, const char* function,
                         void* replacement)
    : module_(module) {
  HMODULE exporter = GetModuleHandleA(dll);
  if (!module || !exporter) return;
  original_ = reinterpret_cast<void*>(GetProcAddress(exporter, function));
  if (!original_) return;
  auto base = reinterpret_cast<unsigned char*>(module);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return;
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress || !dir.Size) return;
  for (auto desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       desc->Name; ++desc) {
    auto iat = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
    for (std::size_t i = 0; iat[i].u1.Function && count_ < kMaxSlots; ++i) {
      void** slot = reinterpret_cast<void**>(&iat[i].u1.Function);
      if (*slot == original_ && Write(slot, replacement)) slots_[count_++] = slot;
    }
  }
}

ImportPatch::~ImportPatch() {
  HMODULE still = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(module_), &still) ||
      still != module_) {
    return;  // the module is gone, and its table with it
  }
  for (int i = 0; i < count_; ++i) Write(slots_[i], original_);
}

}  // namespace notilka::host
