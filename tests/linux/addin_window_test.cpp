// libNotilkaLin64.so and the host's main window, through the Linux host
// under the rig's window manager: the lookup at load among the process's
// other windows, and "HideFromTaskPanel". Every host here keeps its main
// window up to the unload, so the unload returns (the rules that end the
// process are checked in child processes, addin_checks.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "BreachesFail.h"
#include "LinuxHost.h"

using namespace notilka::host;

namespace {

class AddInWindow : public ::testing::Test {
 protected:
  void Open(HostOptions options = {}) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/rig-linux.sh";
    host.emplace(std::move(options));
    ASSERT_NE(host->MainWindow(), 0u) << host->MainWindowError();
    ASSERT_TRUE(host->WaitForMainWindowManaged());
    ASSERT_TRUE(host->Load(NOTILKA_ADDIN)) << host->LoadError();
    object = host->Attach(u"TV8Notilka");
    ASSERT_NE(object, nullptr);
  }
  // Calls "HideFromTaskPanel" by `name`: it answers true and tells nothing.
  void Hide(const char16_t* name, CallResult* result = nullptr) {
    const std::size_t before = host->Errors().size();
    CallResult r = host->Call(*object, name);
    const auto all = host->Errors();
    const std::vector<AddErrorCall> errors(all.begin() + static_cast<std::ptrdiff_t>(before),
                                           all.end());
    EXPECT_TRUE(r.found);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(errors.empty());
    if (result) *result = r;
  }
  void TearDown() override {
    if (!host) return;
    BreachCapture capture;
    EXPECT_TRUE(host->Unload());
    EXPECT_TRUE(capture.Breaches().empty());
  }
  std::optional<Host> host;
  Component* object = nullptr;
};

// In either language and any letter case: off the task panel, still
// viewable and listed; a second call changes nothing.
TEST_F(AddInWindow, HideFromTaskPanelTakesTheMainWindowOffTheTaskPanelOnly) {
  for (const char16_t* name :
       {u"HideFromTaskPanel", u"УбратьИзПанелиЗадач", u"уБРАТЬизпанелизадач"}) {
    SCOPED_TRACE(ToUtf8(name));
    Open();
    ASSERT_FALSE(host->MainWindowNow().skipTaskbar);
    Hide(name);
    EXPECT_TRUE(Host::PumpUntil([&] { return host->MainWindowNow().skipTaskbar; }, 5000));
    Hide(name);
    Host::Pump(200);
    const MainWindowState s = host->MainWindowNow();
    EXPECT_TRUE(s.skipTaskbar);
    EXPECT_TRUE(s.viewable);
    EXPECT_TRUE(s.listed);
    TearDown();
    host.reset();
  }
}

// The lookup at load takes the main window, not the process's unmapped,
// transient, dialog or splash window that the window manager lists first,
// nor another process's: only the main window goes off the task panel.
TEST_F(AddInWindow, TheLookupAtLoadFindsTheMainWindowAmongTheProcesssOtherWindows) {
  HostOptions options;
  options.windowsBeforeMain = {OtherWindow::Unmapped, OtherWindow::Transient, OtherWindow::Dialog,
                               OtherWindow::Splash, OtherWindow::Foreign};
  Open(options);
  Hide(u"HideFromTaskPanel");
  EXPECT_TRUE(Host::PumpUntil([&] { return host->MainWindowNow().skipTaskbar; }, 5000));
  Host::Pump(200);
  const auto& others = host->OtherWindows();
  ASSERT_EQ(others.size(), 5u);
  for (std::size_t i = 0; i < others.size(); ++i)
    EXPECT_FALSE(host->WindowNow(others[i]).skipTaskbar) << "other window " << i;
  EXPECT_TRUE(host->MainWindowNow().viewable);
}

}  // namespace
