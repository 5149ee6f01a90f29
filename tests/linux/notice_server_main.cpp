// The tests' notification server as a program of its own, for a bus that
// starts it on demand: notilka-test-notices RECORD [CAPABILITY...]. It
// serves the bus that started it (else its environment's session bus) until that bus goes away or it
// is ended, and writes a line "Notify <id> <summary>" into RECORD for each
// notice.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "NoticeServer.h"

namespace {
volatile sig_atomic_t ended = 0;
void End(int) { ended = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // The bus that started it; its environment's session bus may be another.
  const char* address = getenv("DBUS_STARTER_ADDRESS");
  if (!address) address = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) return 2;
  signal(SIGTERM, End);
  std::vector<std::string> capabilities(argv + 2, argv + argc);
  const std::string record = argv[1];
  notilka::host::TNoticeServer server(
      address, capabilities, [record](const notilka::host::TNotifyCall& call) {
        if (FILE* out = std::fopen(record.c_str(), "a")) {
          std::fprintf(out, "Notify %u %s\n", call.id, call.summary.c_str());
          std::fclose(out);
        }
      });
  if (!server.Running()) return 1;
  while (!ended && server.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return 0;
}
