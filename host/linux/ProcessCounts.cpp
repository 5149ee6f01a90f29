#include "ProcessCounts.h"

#include <dirent.h>
#include <limits.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace notilka::host {

namespace {
std::vector<std::string> Entries(const char* dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir)) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}
}  // namespace

std::size_t ThreadCount() { return Entries("/proc/self/task").size(); }

std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> out;
  for (const std::string& fd : Entries("/proc/self/fd")) {
    char target[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + fd;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    // The listing's own descriptor is gone by now and names nothing.
    if (n > 0) out.push_back(std::string(target, static_cast<std::size_t>(n)));
  }
  return out;
}

std::size_t MappingsOf(const std::string& path) {
  char full[PATH_MAX];
  const std::string wanted = realpath(path.c_str(), full) ? std::string(full) : path;
  std::ifstream maps("/proc/self/maps");
  std::size_t n = 0;
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.find('/');
    if (slash != std::string::npos && line.compare(slash, std::string::npos, wanted) == 0) ++n;
  }
  return n;
}

std::size_t HeapBytesInUse() { return mallinfo2().uordblks; }

}  // namespace notilka::host
