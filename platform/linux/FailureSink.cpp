// The guard's failure lines go to the system log (syslog(3)), at LOG_ERR in
// the user facility, as they are: each begins with "notilka: ", which marks
// it as ours.
// The add-in never calls openlog: the ident it sets is the whole process's,
// and the client's own log lines would then carry ours. They are read with
// `journalctl -t <the client's ident> | grep notilka:` or from
// /var/log/syslog.
#include "platform/FailureSink.h"

#include <syslog.h>

namespace notilka::platform {

void SendFailureLine(const char* line) noexcept {
  // syslog adds the line end itself; the one the line carries is harmless.
  syslog(LOG_USER | LOG_ERR, "%s", line ? line : "");
}

}  // namespace notilka::platform
