// The component TV8Notilka: its class, module-level state, handlers and the
// start-up registration.
#pragma once

#include "../bridge/AddInBridge.h"

namespace notilka::component {

// Registers TV8Notilka with the class registry; run by the bridge at load.
void RegisterComponent();

}  // namespace notilka::component
