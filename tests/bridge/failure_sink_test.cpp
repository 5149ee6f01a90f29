// The failure sink: every failure a guard catches is counted and its reason
// kept, and the host reads both from the add-in's debug output. The cases go
// through each kind of entry: a table slot, an export, an unload hook.
#include <functional>

#include "support.h"

using namespace notilka::host;
using notilka::test::AddinPath;
using notilka::test::ProbeTest;

namespace {

// What one action adds to the host's reading of the debug output.
struct FailureDelta {
  std::size_t lines;
  std::uint32_t reported;  // the add-in's count in the last line
  std::string last;
};

FailureDelta Across(const std::function<void()>& action) {
  const AddInFailures before = CaughtFailures();
  action();
  const AddInFailures after = CaughtFailures();
  return {after.count - before.count, after.reported, after.last};
}

}  // namespace

TEST_F(ProbeTest, EachCaughtFailureReachesTheSinkWithItsEntryAndReason) {
  const long thrower = probe->FindMethod(L"Throw");
  const long throwing = probe->FindProp(L"Throwing");
  ASSERT_GE(thrower, 0);
  ASSERT_GE(throwing, 0);
  struct Case {
    const char* name;
    std::function<bool()> call;  // the entry's result
    const char* reason;
  };
  Value result{}, value{};
  void* iface = nullptr;
  const Case cases[] = {
      {"function", [&] { return probe->CallAsFunc(thrower, &result, nullptr, 0); },
       "CallAsFunc: handler fails"},
      {"as procedure", [&] { return probe->CallAsProc(thrower, nullptr, 0); },
       "CallAsProc: handler fails"},
      {"property write", [&] { return probe->SetPropVal(throwing, &value); },
       "SetPropVal: property fails"},
      {"constructor", [&] { return host.GetClassObject(L"TBroken", &iface) != 0; },
       "GetClassObject: constructor: construction fails"},
  };
  std::uint32_t reported = CaughtFailures().reported;
  for (const Case& c : cases) {
    bool answer = true;
    const FailureDelta delta = Across([&] { answer = c.call(); });
    EXPECT_FALSE(answer) << c.name;
    EXPECT_EQ(delta.lines, 1u) << c.name;
    EXPECT_EQ(delta.last, c.reason) << c.name;
    // The add-in's own count goes up one by one with the host's.
    if (reported != 0) {
      EXPECT_EQ(delta.reported, reported + 1) << c.name;
    }
    reported = delta.reported;
  }
  EXPECT_EQ(iface, nullptr);
}

TEST_F(ProbeTest, CallsThatDoNotFailLeaveTheSinkAlone) {
  const long fail = probe->FindMethod(L"Fail");
  Value result{};
  const FailureDelta delta = Across([&] {
    // A handler's own false, a number outside the range, an unknown class:
    // defined results, no failure.
    EXPECT_FALSE(probe->CallAsFunc(fail, &result, nullptr, 0));
    EXPECT_FALSE(probe->CallAsFunc(99, &result, nullptr, 0));
    void* iface = nullptr;
    EXPECT_EQ(host.GetClassObject(L"TNobody", &iface), 0);
    EXPECT_TRUE(host.Call(*probe, L"NoParams").ok);
  });
  EXPECT_EQ(delta.lines, 0u);
}

TEST(FailureSink, AFailingUnloadHookIsReportedAndTheNextStepsRun) {
  Host host;
  ASSERT_TRUE(host.Load(AddinPath(L"BridgeProbe.dll")));
  // The probe's menu hook fails; the unload goes on to the end, and the
  // process with it.
  const FailureDelta delta = Across([&] { host.Unload(); });
  EXPECT_EQ(delta.lines, 1u);
  EXPECT_EQ(delta.last, "unload: DestroyMenus: menu destruction fails");
  EXPECT_FALSE(host.Loaded());
}
