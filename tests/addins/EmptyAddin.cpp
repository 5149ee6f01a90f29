// An add-in that registers no class at all.
#include "bridge/AddInBridge.h"

namespace notilka::bridge {
const TComponentHooks& ComponentHooks() {
  static const TComponentHooks hooks{};
  return hooks;
}
}  // namespace notilka::bridge
