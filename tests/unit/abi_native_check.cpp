// Compiled, not run, by the build machine's own compiler for Linux x86_64:
// the description header and the seam headers the bridge uses stay free of
// system headers, and the description's assertions hold the Linux row to
// that compiler's layout of the host's value record, pointer and long.
#include "bridge/Abi.h"
#include "platform/CodePage.h"
#include "platform/Collation.h"
#include "platform/FailureSink.h"
#include "platform/Guard.h"
#include "platform/NameFolding.h"

namespace notilka::bridge {
static_assert(&kAbi == &kAbiLinux64);
static_assert(sizeof(THostValueLayout) == 64 && offsetof(THostValueLayout, vt) == 60);
static_assert(sizeof(struct tm) == 56);
}  // namespace notilka::bridge
