// The tray's balloon on Linux: the one notice of
// org.freedesktop.Notifications it is, on the worker's bus. Loop thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/TrayIcon.h"

namespace notilka::platform {

class TNoticeClient {
 public:
  struct THandlers {
    std::function<void()> Expired;  // the server ended it early by expiry
    std::function<void()> Clicked;  // its default action was invoked
  };
  explicit TNoticeClient(THandlers handlers);
  ~TNoticeClient();  // closes the notice shown, drops its matches
  TNoticeClient(const TNoticeClient&) = delete;
  TNoticeClient& operator=(const TNoticeClient&) = delete;

  // Shows the notice, or replaces the one shown, asking it to last until it
  // is closed. False when no server is on the bus and none can be started
  // on demand.
  bool Show(const std::u16string& title, const std::u16string& text, TBalloonKind kind);
  // Closes the one shown; nothing when none is.
  void Close();

  struct TImpl;

 private:
  std::unique_ptr<TImpl> impl_;
};

}  // namespace notilka::platform
