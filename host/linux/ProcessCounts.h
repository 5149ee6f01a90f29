// Counting what the process holds, for leak and unload checks on Linux: its
// threads, its open file descriptors (an X or D-Bus connection, an eventfd,
// a timerfd each hold one), the mappings of a file, and the bytes the C
// library's allocator has handed out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace notilka::host {

std::size_t ThreadCount();                  // entries of /proc/self/task
std::vector<std::string> OpenDescriptors();  // what each open descriptor names
// Mappings of the process whose file path is `path` (as /proc/self/maps
// names it, after the links are resolved).
std::size_t MappingsOf(const std::string& path);
std::size_t HeapBytesInUse();  // mallinfo2's bytes in use

}  // namespace notilka::host
