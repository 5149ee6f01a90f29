// No X connection yet: the add-in works without a display.
#include "platform/linux/Display.h"

namespace notilka::platform {

bool OpenWorkerDisplay(TEventLoop&) { return false; }
void CloseWorkerDisplay() {}
xcb_connection_t* WorkerDisplay() { return nullptr; }

}  // namespace notilka::platform
