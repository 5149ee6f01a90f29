// Start-up registration of the component and the hooks the bridge runs.
#include "Notilka.h"

namespace notilka::component {

void RegisterComponent() {}

}  // namespace notilka::component

namespace notilka::bridge {

const TComponentHooks& ComponentHooks() {
  static const TComponentHooks hooks{&component::RegisterComponent, nullptr, nullptr};
  return hooks;
}

}  // namespace notilka::bridge
