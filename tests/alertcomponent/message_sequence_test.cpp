// Message sequences of the alert, in the manner of Wine's conformance tests:
// a hook records what reaches the windows of this thread, and each case
// compares that record with a table of the messages it must and must not see.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Desktop.h"
#include "HostEmulator.h"
#include "alerts/DesktopAlert.h"
#include "platform/win32/AlertForm.h"

using namespace notilka::alerts;
using notilka::host::Host;

namespace {

// One entry of a recorded sequence: a message (sent or taken from the queue)
// and the window it went to, or a mark a test wrote in between.
struct TEntry {
  HWND window = nullptr;
  UINT message = 0;
  std::string mark;  // set for a mark, empty for a message
};

// Records, while it lives, every message sent to a window of this thread and
// every one dispatched from its queue, in the order the windows got them.
class TMessageRecorder {
 public:
  TMessageRecorder() {
    current_ = this;
    sent_ = SetWindowsHookExW(WH_CALLWNDPROC, &Sent, nullptr, GetCurrentThreadId());
    posted_ = SetWindowsHookExW(WH_GETMESSAGE, &Posted, nullptr, GetCurrentThreadId());
  }
  ~TMessageRecorder() {
    UnhookWindowsHookEx(sent_);
    UnhookWindowsHookEx(posted_);
    current_ = nullptr;
  }
  TMessageRecorder(const TMessageRecorder&) = delete;
  TMessageRecorder& operator=(const TMessageRecorder&) = delete;

  bool Hooked() const { return sent_ && posted_; }
  void Mark(const std::string& what) { entries_.push_back({nullptr, 0, what}); }
  const std::vector<TEntry>& Entries() const { return entries_; }

  // The messages of one window among `wanted`, with the marks, in order.
  std::vector<std::string> Sequence(HWND window, const std::vector<UINT>& wanted) const {
    std::vector<std::string> out;
    for (const TEntry& e : entries_) {
      if (!e.mark.empty()) {
        out.push_back(e.mark);
      } else if (e.window == window &&
                 std::find(wanted.begin(), wanted.end(), e.message) != wanted.end()) {
        out.push_back(Name(e.message));
      }
    }
    return out;
  }
  // How many times `message` reached any window of the thread.
  int Count(UINT message) const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const TEntry& e) {
      return e.mark.empty() && e.message == message;
    }));
  }
  // The last message a window got.
  UINT LastMessage(HWND window) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->mark.empty() && it->window == window) return it->message;
    }
    return 0;
  }

  static std::string Name(UINT message) {
    switch (message) {
      case WM_ACTIVATE: return "WM_ACTIVATE";
      case WM_NCACTIVATE: return "WM_NCACTIVATE";
      case WM_ACTIVATEAPP: return "WM_ACTIVATEAPP";
      case WM_SETFOCUS: return "WM_SETFOCUS";
      case WM_KILLFOCUS: return "WM_KILLFOCUS";
      case WM_SHOWWINDOW: return "WM_SHOWWINDOW";
      case WM_WINDOWPOSCHANGED: return "WM_WINDOWPOSCHANGED";
      case WM_DESTROY: return "WM_DESTROY";
      case WM_NCDESTROY: return "WM_NCDESTROY";
      case notilka::platform::WM_ALERT_RELEASE: return "WM_ALERT_RELEASE";
      case notilka::platform::WM_ALERT_DESTROY: return "WM_ALERT_DESTROY";
      default: return "message " + std::to_string(message);
    }
  }

 private:
  static LRESULT CALLBACK Sent(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && current_) {
      const auto* m = reinterpret_cast<const CWPSTRUCT*>(lp);
      current_->entries_.push_back({m->hwnd, m->message, {}});
    }
    return CallNextHookEx(nullptr, code, wp, lp);
  }
  static LRESULT CALLBACK Posted(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && wp == PM_REMOVE && current_) {
      const auto* m = reinterpret_cast<const MSG*>(lp);
      if (m->hwnd) current_->entries_.push_back({m->hwnd, m->message, {}});
    }
    return CallNextHookEx(nullptr, code, wp, lp);
  }

  static TMessageRecorder* current_;
  HHOOK sent_ = nullptr;
  HHOOK posted_ = nullptr;
  std::vector<TEntry> entries_;
};
TMessageRecorder* TMessageRecorder::current_ = nullptr;

using Sequence = std::vector<std::string>;

std::unique_ptr<TDesktopAlert> MakeAlert() {
  auto a = std::make_unique<TDesktopAlert>(nullptr);
  a->SetHeaderText(u"Header");
  a->SetMessageText(u"Message");
  a->StyleOptions()->SetDisplayDuration(0);  // stays until closed
  return a;
}

class MessageSequenceTest : public testing::Test {
 protected:
  void SetUp() override { notilka::host::MoveCursorTo(5, 5); }
};

// ---- Showing ------------------------------------------------------------------------

TEST_F(MessageSequenceTest, ShowingAnAlertActivatesNothing) {
  const UINT forbidden[] = {WM_ACTIVATE, WM_NCACTIVATE, WM_ACTIVATEAPP, WM_SETFOCUS,
                            WM_KILLFOCUS};
  struct Case {
    const char* name;
    bool activeWindow;  // a window of this thread is active and has the focus
    TAlertStyle style;
  } cases[] = {
      {"fade, active window", true, asFade},
      {"fade, nothing active", false, asFade},
      {"centre grow, active window", true, asCenterGrow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND other = nullptr;
    if (c.activeWindow) {
      other = CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 300, 200,
                              100, nullptr, nullptr, nullptr, nullptr);
      SetForegroundWindow(other);
      SetActiveWindow(other);
      SetFocus(other);
    }
    Host::Pump(50);
    auto alert = MakeAlert();
    alert->SetAlertStyle(c.style);
    HWND window = notilka::platform::WindowOf(alert->AlertWindow());
    {
      TMessageRecorder recorder;
      ASSERT_TRUE(recorder.Hooked());
      ASSERT_TRUE(alert->Execute());
      Host::Pump(400);  // the whole start phase
      for (UINT message : forbidden) {
        EXPECT_EQ(recorder.Count(message), 0) << TMessageRecorder::Name(message);
      }
      // The record is not empty: the window was shown, as the messages say.
      const Sequence shown = recorder.Sequence(window, {WM_SHOWWINDOW});
      EXPECT_EQ(shown, Sequence{"WM_SHOWWINDOW"});
    }
    EXPECT_TRUE(alert->IsShowing());
    if (other) {
      EXPECT_EQ(GetActiveWindow(), other);
      EXPECT_EQ(GetFocus(), other);
    }
    alert.reset();
    if (other) DestroyWindow(other);
    Host::Pump(50);
  }
}

// ---- Release --------------------------------------------------------------------------

// The alert that marks its own destruction in the recorder's sequence.
class TMarkedAlert : public TDesktopAlert {
 public:
  TMarkedAlert(TMessageRecorder& recorder) : TDesktopAlert(nullptr), recorder_(recorder) {}
  ~TMarkedAlert() override { recorder_.Mark("alert destroyed"); }

 private:
  TMessageRecorder& recorder_;
};

TEST_F(MessageSequenceTest, TheReleaseRunsInItsOrderAndEndsWithNcDestroy) {
  const std::vector<UINT> protocol = {notilka::platform::WM_ALERT_RELEASE,
                                      notilka::platform::WM_ALERT_DESTROY, WM_DESTROY,
                                      WM_NCDESTROY};
  struct Case {
    const char* name;
    bool autoFree;  // the closed alert hands itself over with its window
    Sequence expected;
  } cases[] = {
      {"AutoFree close",
       true,
       {"closed", "WM_ALERT_RELEASE", "alert destroyed", "WM_ALERT_DESTROY", "WM_DESTROY",
        "WM_NCDESTROY"}},
      {"alert destroyed",
       false,
       {"closed", "alert destroyed", "WM_ALERT_DESTROY", "WM_DESTROY", "WM_NCDESTROY"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMessageRecorder recorder;
    ASSERT_TRUE(recorder.Hooked());
    auto* alert = new TMarkedAlert(recorder);
    alert->SetMessageText(u"Message");
    alert->StyleOptions()->SetDisplayDuration(0);
    alert->AutoFree = c.autoFree;
    ASSERT_TRUE(alert->Execute());
    Host::Pump(50);
    HWND window = notilka::platform::WindowOf(alert->AlertWindow());
    alert->CloseAlert(true);
    recorder.Mark("closed");
    if (!c.autoFree) delete alert;
    Host::PumpUntil([&] { return !IsWindow(window); }, 1000);
    Host::Pump(50);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(recorder.Sequence(window, protocol), c.expected);
    EXPECT_EQ(recorder.LastMessage(window), static_cast<UINT>(WM_NCDESTROY))
        << TMessageRecorder::Name(recorder.LastMessage(window));
  }
}

}  // namespace
