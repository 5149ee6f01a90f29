// No picture reader yet: every icon is empty.
#include "platform/linux/Pixels.h"

namespace notilka::platform {

TArgbImage IconImageAt(const TIcon&, int) { return {}; }

}  // namespace notilka::platform
