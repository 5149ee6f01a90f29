// Counting what a process holds, for leak checks under Wine.
//
// Handles. GetGuiResources is a stub under Wine, and Wine hands out the most
// recently freed slot of its handle tables first, so one fresh handle shows
// only the slot freed last. After K fresh handles the holes below the
// table's top are filled and the rest go above it: the highest slot is then
// the live count plus K (in the table's slot stride), whatever the order of
// the holes. The counts below are that, less K: the live count plus a
// constant of the table, exact in their differences.
//
// Memory. The process's private bytes read 0 under Wine; the bytes held in
// the blocks of every heap of the process (the C runtime's among them) are
// what the program's own allocations occupy.
#pragma once

#include <cstddef>

namespace notilka::host {

// GDI objects (probed with brushes) and USER objects (probed with menus).
int LiveGdiObjects();
int LiveUserObjects();
// Bytes in busy blocks of all heaps of the process.
std::size_t HeapBytesInUse();

}  // namespace notilka::host
