// Stand-ins while the alert window is not linked in: both commands fail.
#include "Notilka.h"

namespace notilka::component {
bool CreateDesktopAlert(TV8UserObject*, tVariant*, tVariant*, std::int32_t) { return false; }
bool RepaintDesktopAlert(TV8UserObject*, tVariant*, tVariant*, std::int32_t) { return false; }
}  // namespace notilka::component
