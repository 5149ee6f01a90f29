// The shared object loads on glibc 2.28 (Astra Linux 1.7, RED OS 7.3): it
// needs no glibc symbol version newer than GLIBC_2.28. The C++ runtime that
// is linked in (libstdc++, libgcc) was built against the build machine's
// glibc and refers to newer versions; the link (cmake/Linux.cmake) turns
// each such reference to a symbol S into one to __wrap_S, defined here:
//
// - pthread_once, __pthread_key_create, pthread_create, pthread_join,
//   pthread_detach: glibc 2.34 moved them from libpthread into libc under a
//   new version. Bound here to their first version, GLIBC_2.2.5, which every
//   glibc has: in libpthread up to 2.33, in libc from 2.34 (which still
//   answers to it). The object names libpthread.so.0 as needed, so that an
//   older system finds them in the object's own scope.
// - __libc_single_threaded (2.32): the runtime skips atomic reference counts
//   while it is set. Ours is never set: the library always counts
//   atomically, as it must inside a client with threads of its own.
// - _dl_find_object (2.35): the unwinder's way to the exception frames of
//   the code at an address. Answered here from dl_iterate_phdr (2.2.5), as
//   the unwinder did before 2.35.
// - arc4random (2.36): random bytes for std::random_device, from getrandom
//   (2.25).
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

extern "C" {

int notilka_pthread_once(pthread_once_t*, void (*)());
int notilka_pthread_key_create(pthread_key_t*, void (*)(void*));
int notilka_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int notilka_pthread_join(pthread_t, void**);
int notilka_pthread_detach(pthread_t);

__asm__(".symver notilka_pthread_once, pthread_once@GLIBC_2.2.5");
__asm__(".symver notilka_pthread_key_create, __pthread_key_create@GLIBC_2.2.5");
__asm__(".symver notilka_pthread_create, pthread_create@GLIBC_2.2.5");
__asm__(".symver notilka_pthread_join, pthread_join@GLIBC_2.2.5");
__asm__(".symver notilka_pthread_detach, pthread_detach@GLIBC_2.2.5");

int __wrap_pthread_once(pthread_once_t* control, void (*routine)()) {
  return notilka_pthread_once(control, routine);
}

int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  return notilka_pthread_key_create(key, destructor);
}

int __wrap_pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  return notilka_pthread_key_create(key, destructor);
}

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                          void* (*routine)(void*), void* argument) {
  return notilka_pthread_create(thread, attributes, routine, argument);
}

int __wrap_pthread_join(pthread_t thread, void** result) {
  return notilka_pthread_join(thread, result);
}

int __wrap_pthread_detach(pthread_t thread) { return notilka_pthread_detach(thread); }

char __wrap___libc_single_threaded = 0;

namespace {

struct TFind {
  std::uintptr_t address;
  dl_find_object* result;
  bool found;
};

int VisitObject(dl_phdr_info* info, std::size_t, void* data) {
  auto* find = static_cast<TFind*>(data);
  const ElfW(Phdr)* containing = nullptr;
  const ElfW(Phdr)* frames = nullptr;
  std::uintptr_t start = UINTPTR_MAX;
  std::uintptr_t end = 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_GNU_EH_FRAME) frames = &segment;
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t first = info->dlpi_addr + segment.p_vaddr;
    const std::uintptr_t last = first + segment.p_memsz;
    if (first < start) start = first;
    if (last > end) end = last;
    if (find->address >= first && find->address < last) containing = &segment;
  }
  if (!containing) return 0;
  std::memset(find->result, 0, sizeof *find->result);
  find->result->dlfo_map_start = reinterpret_cast<void*>(start);
  find->result->dlfo_map_end = reinterpret_cast<void*>(end);
  find->result->dlfo_eh_frame =
      frames ? reinterpret_cast<void*>(info->dlpi_addr + frames->p_vaddr) : nullptr;
  find->found = true;
  return 1;
}

}  // namespace

int __wrap__dl_find_object(void* address, dl_find_object* result) {
  TFind find{reinterpret_cast<std::uintptr_t>(address), result, false};
  dl_iterate_phdr(&VisitObject, &find);
  return find.found ? 0 : -1;
}

std::uint32_t __wrap_arc4random() {
  std::uint32_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  while (got < sizeof value) {
    const ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (errno != EINTR) break;
  }
  return value;
}

}  // extern "C"
