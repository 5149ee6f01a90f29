// Redirects one imported function of one loaded module, for tests that watch
// what a module asks of the system: the module's import table entry that
// holds the function's address is made to point at a replacement, and put
// back on destruction (when the module is still loaded).
#pragma once

#include <windows.h>

namespace notilka::host {

class ImportPatch {
 public:
  // dll and function name the export; every entry of the module's import
  // table that holds its address is redirected.
  ImportPatch(HMODULE module, const char* dll, const char* function, void* replacement);
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;
  ~ImportPatch();

  bool Installed() const { return count_ > 0; }
  void* Original() const { return original_; }

 private:
  static constexpr int kMaxSlots = 8;
  HMODULE module_;
  void* original_ = nullptr;
  void** slots_[kMaxSlots] = {};
  int count_ = 0;
};

}  // namespace notilka::host
