// A shared object built as the add-in is (the C++ runtime linked in, the
// glibc baseline's own _dl_find_object), whose one export throws an
// exception through frames of its own and catches it: the unwinder finds
// the object's exception frames without the C library's newer lookup.
#include <stdexcept>
#include <string>

namespace {

__attribute__((noinline)) int Deepest(int depth) {
  if (depth == 0) throw std::runtime_error("unwound");
  return Deepest(depth - 1) + 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ThrowAndCatch(int depth) {
  try {
    return Deepest(depth);
  } catch (const std::runtime_error& e) {
    return std::string(e.what()) == "unwound" ? depth : -1;
  } catch (...) {
    return -2;
  }
}
