// Three desktop alerts of one stack, laid out against each other from the
// bottom-right corner, on X11; writes a PNG screenshot of them (of them
// alone, with a margin). The alerts live on the worker thread that owns
// them, as in the add-in; the screenshot is taken from a connection of the
// program's own.
//   stack-demo PICTURE.bmp OUT.png
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScreenActions.h"
#include "StackDemo.h"
#include "platform/OwnerThread.h"
#include "platform/linux/Utf8.h"

using namespace notilka;

namespace {

// The alerts' side, touched on the worker thread only.
std::unique_ptr<platform::TPicture> picture;
std::vector<std::unique_ptr<alerts::TDesktopAlert>> shown;
int next = 0;

template <class Work>
bool OnWorker(Work work) {
  return platform::RunOnOwnerThread(
      [](void* context) {
        try {
          (*static_cast<Work*>(context))();
        } catch (...) {
          std::fputs("stack-demo: an alert failed\n", stderr);
        }
      },
      &work);
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::u16string path = platform::Utf16Of(argv[1]);
  if (!platform::StartOwnerThread([] {})) return 1;
  bool ok = OnWorker([&] { picture = platform::PictureFromFile(path); });
  for (int i = 0; ok && i < demo::kStackAlerts; ++i) {
    ok = OnWorker([] {
      shown.push_back(demo::MakeStackAlert(next++, picture.get()));
      shown.back()->Execute();
    });
    Pause(400);
  }
  Pause(500);
  host::TScreen screen;
  const std::vector<host::TScreenRect> alerts = screen.Alerts();
  ok = ok && screen.Connected() && alerts.size() == demo::kStackAlerts;
  if (ok) {
    constexpr int kMargin = 12;
    int left = alerts[0].left, top = alerts[0].top;
    int right = left + alerts[0].width, bottom = top + alerts[0].height;
    for (const auto& r : alerts) {
      left = std::min(left, r.left);
      top = std::min(top, r.top);
      right = std::max(right, r.left + r.width);
      bottom = std::max(bottom, r.top + r.height);
    }
    const host::TScreenRect stack{left - kMargin, top - kMargin, right - left + 2 * kMargin,
                                  bottom - top + 2 * kMargin};
    ok = screen.SavePng(argv[2], stack);
  } else {
    std::fprintf(stderr, "stack-demo: %zu of %d alerts shown\n", alerts.size(),
                 demo::kStackAlerts);
  }
  OnWorker([] {
    shown.clear();
    picture.reset();
    alerts::FlushReleasedAlertWindows();
    alerts::ReleaseSharedAlertState();
  });
  platform::StopOwnerThread();
  return ok ? 0 : 1;
}
