// Windows carries out every part of the add-in.
#include "platform/SystemParts.h"

namespace notilka::platform {

bool SystemCarriesOut(TSystemPart) { return true; }

}  // namespace notilka::platform
