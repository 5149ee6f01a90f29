// The alert stack's layout and slot list, and an alert's tie to its stacks.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "alerts/DesktopAlert.h"

using namespace notilka::alerts;

namespace {

constexpr TRect kWorkArea{0, 0, 1024, 1000};

// Windows as the window layer would keep them, with StackMoveTo's own rule:
// a window under the cursor or already in place is left alone.
class FakeWindows : public TStackWindows {
 public:
  struct Window {
    TStackWindowState state;
    TPoint at;
  };

  TAlertWindowId Add(std::int32_t width, std::int32_t height, TPoint at = {-1, -1}) {
    const TAlertWindowId id = windows_.size() + 1;
    windows_[id] = Window{{true, width, height, false}, at};
    return id;
  }
  Window& operator[](TAlertWindowId id) { return windows_.at(id); }
  TPoint At(TAlertWindowId id) const { return windows_.at(id).at; }

  TStackWindowState StackState(TAlertWindowId id) const override {
    return windows_.at(id).state;
  }
  void StackMoveTo(TAlertWindowId id, std::int32_t left, std::int32_t top) override {
    ++calls;
    Window& w = windows_.at(id);
    if (w.state.CursorInside || (w.at == TPoint{left, top})) return;
    w.at = TPoint{left, top};
  }

  int calls = 0;

 private:
  std::map<TAlertWindowId, Window> windows_;
};

std::vector<TAlertWindowId> Slots(const TDesktopAlertStack& stack) {
  std::vector<TAlertWindowId> slots;
  for (std::size_t i = 0; i < stack.SlotCount(); ++i) slots.push_back(stack.SlotWindow(i));
  return slots;
}

// ---- Layout ------------------------------------------------------------------

TEST(StackArrange, BottomRightColumnGrowsUpward) {
  FakeWindows windows;
  TDesktopAlertStack stack;
  EXPECT_EQ(stack.Position(), dapBottomRight);
  TAlertWindowId ids[3];
  for (TAlertWindowId& id : ids) {
    id = windows.Add(329, 76);
    ASSERT_TRUE(stack.AddWindow(id, kWorkArea, windows));
  }
  EXPECT_EQ(windows.At(ids[0]), (TPoint{695, 924}));
  EXPECT_EQ(windows.At(ids[1]), (TPoint{695, 848}));
  EXPECT_EQ(windows.At(ids[2]), (TPoint{695, 772}));
}

struct CornerCase {
  TDesktopAlertPosition position;
  TPoint first, second;  // a 329 x 76 window, then a 200 x 100 one
};

class StackCornerTest : public testing::TestWithParam<CornerCase> {};

TEST_P(StackCornerTest, AlignsEachWindowOnTheCornersSide) {
  const CornerCase& c = GetParam();
  FakeWindows windows;
  TDesktopAlertStack stack;
  stack.SetPosition(c.position);
  const TAlertWindowId a = windows.Add(329, 76);
  const TAlertWindowId b = windows.Add(200, 100);
  stack.AddWindow(a, TRect{10, 20, 1010, 720}, windows);
  stack.AddWindow(b, TRect{10, 20, 1010, 720}, windows);
  EXPECT_EQ(windows.At(a), c.first);
  EXPECT_EQ(windows.At(b), c.second);
}

INSTANTIATE_TEST_SUITE_P(Corners, StackCornerTest,
                         testing::Values(CornerCase{dapTopLeft, {10, 20}, {10, 96}},
                                         CornerCase{dapTopRight, {681, 20}, {810, 96}},
                                         CornerCase{dapBottomLeft, {10, 644}, {10, 544}},
                                         CornerCase{dapBottomRight, {681, 644}, {810, 544}}));

class StackNonCornerTest : public testing::TestWithParam<int> {};

TEST_P(StackNonCornerTest, MovesNothing) {
  FakeWindows windows;
  TDesktopAlertStack stack;
  stack.SetPosition(static_cast<TDesktopAlertPosition>(GetParam()));
  const TAlertWindowId a = windows.Add(329, 76, {5, 6});
  stack.AddWindow(a, kWorkArea, windows);
  stack.AddWindow(windows.Add(329, 76, {7, 8}), kWorkArea, windows);
  stack.RemoveWindow(a, kWorkArea, windows);
  EXPECT_EQ(windows.calls, 0);
}

INSTANTIATE_TEST_SUITE_P(AllOtherPositions, StackNonCornerTest,
                         testing::Range(int{dapCustom}, kDesktopAlertPositionCount));

TEST(StackArrange, HiddenWindowsAndEmptySlotsTakeNoRoom) {
  FakeWindows windows;
  TDesktopAlertStack stack;
  const TAlertWindowId a = windows.Add(329, 76);
  const TAlertWindowId hidden = windows.Add(329, 500);
  const TAlertWindowId b = windows.Add(329, 76);
  const TAlertWindowId c = windows.Add(329, 76);
  windows[hidden].state.Visible = false;
  for (TAlertWindowId id : {a, hidden, b, c}) stack.AddWindow(id, kWorkArea, windows);
  EXPECT_EQ(windows.At(hidden), (TPoint{-1, -1}));
  EXPECT_EQ(windows.At(b), (TPoint{695, 848}));
  EXPECT_EQ(windows.At(c), (TPoint{695, 772}));

  // b under the cursor keeps slot 2 when a goes; the hidden window and c
  // move down.
  windows[b].state.CursorInside = true;
  stack.RemoveWindow(a, kWorkArea, windows);
  EXPECT_EQ(Slots(stack), (std::vector<TAlertWindowId>{hidden, c, b}));
  EXPECT_EQ(windows.At(c), (TPoint{695, 924}));
  EXPECT_EQ(windows.At(b), (TPoint{695, 848}));
}

TEST(StackArrange, PositionChangeWaitsForTheNextAddOrRemove) {
  FakeWindows windows;
  TDesktopAlertStack stack;
  const TAlertWindowId a = windows.Add(329, 76);
  stack.AddWindow(a, kWorkArea, windows);
  stack.SetPosition(dapTopLeft);
  EXPECT_EQ(windows.At(a), (TPoint{695, 924}));
  stack.AddWindow(windows.Add(100, 50), kWorkArea, windows);
  EXPECT_EQ(windows.At(a), (TPoint{0, 0}));
}

TEST(StackArrange, ColumnRunsPastTheWorkArea) {
  FakeWindows windows;
  TDesktopAlertStack stack;
  const TRect small{0, 0, 400, 100};
  stack.AddWindow(windows.Add(329, 76), small, windows);
  const TAlertWindowId second = windows.Add(329, 76);
  stack.AddWindow(second, small, windows);
  EXPECT_EQ(windows.At(second), (TPoint{71, -52}));
}

// ---- Removal -------------------------------------------------------------------

TEST(StackRemove, LaterWindowsMoveDown) {
  FakeWindows windows;
  TDesktopAlertStack stack;
  const TAlertWindowId a = windows.Add(329, 76);
  const TAlertWindowId b = windows.Add(329, 76);
  const TAlertWindowId c = windows.Add(329, 76);
  for (TAlertWindowId id : {a, b, c}) stack.AddWindow(id, kWorkArea, windows);

  stack.RemoveWindow(b, kWorkArea, windows);  // the middle one
  EXPECT_EQ(windows.At(a), (TPoint{695, 924}));
  EXPECT_EQ(windows.At(c), (TPoint{695, 848}));

  stack.RemoveWindow(a, kWorkArea, windows);  // the first one
  EXPECT_EQ(windows.At(c), (TPoint{695, 924}));
  EXPECT_EQ(Slots(stack), (std::vector<TAlertWindowId>{c}));
}

TEST(StackRemove, WindowUnderCursorKeepsItsSlotAndPlace) {
  FakeWindows windows;
  TDesktopAlertStack stack;
  const TAlertWindowId a = windows.Add(329, 76);
  const TAlertWindowId b = windows.Add(329, 76);
  const TAlertWindowId c = windows.Add(329, 100);
  const TAlertWindowId d = windows.Add(329, 50);
  for (TAlertWindowId id : {a, b, c, d}) stack.AddWindow(id, kWorkArea, windows);
  EXPECT_EQ(windows.At(c), (TPoint{695, 748}));

  windows[c].state.CursorInside = true;
  stack.RemoveWindow(b, kWorkArea, windows);
  EXPECT_EQ(Slots(stack), (std::vector<TAlertWindowId>{a, d, c}));
  EXPECT_EQ(windows.At(d), (TPoint{695, 874}));  // next to a
  EXPECT_EQ(windows.At(c), (TPoint{695, 748}));  // declined the move to 774
}

struct RemoveCase {
  const char* name;
  std::vector<TAlertWindowId> slots;  // 0 makes an empty slot
  std::vector<TAlertWindowId> underCursor;
  TAlertWindowId removed;
  std::vector<TAlertWindowId> expected;
};

void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.name; }

class StackRemoveSlotsTest : public testing::TestWithParam<RemoveCase> {};

TEST_P(StackRemoveSlotsTest, CompactsTheSlotList) {
  const RemoveCase& c = GetParam();
  FakeWindows windows;
  for (int i = 0; i < 6; ++i) windows.Add(10, 10);  // ids 1 ... 6
  for (TAlertWindowId id : c.underCursor) windows[id].state.CursorInside = true;
  TDesktopAlertStack stack;
  stack.SetPosition(dapCustom);
  for (TAlertWindowId id : c.slots) stack.AddWindow(id, kWorkArea, windows);
  stack.RemoveWindow(c.removed, kWorkArea, windows);
  EXPECT_EQ(Slots(stack), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StackRemoveSlotsTest,
    testing::Values(
        RemoveCase{"middle", {1, 2, 3, 4}, {}, 2, {1, 3, 4}},
        RemoveCase{"later under cursor", {1, 2, 3, 4}, {3}, 2, {1, 4, 3}},
        RemoveCase{"all later under cursor", {1, 2, 3}, {2, 3}, 1, {0, 2, 3}},
        RemoveCase{"last one trims", {1, 2, 3}, {}, 3, {1, 2}},
        RemoveCase{"trims every empty tail slot", {1, 0, 0, 4}, {}, 4, {1}},
        RemoveCase{"nearest of several gaps", {0, 1, 2}, {}, 1, {0, 2}},
        RemoveCase{"only one", {1}, {}, 1, {}},
        RemoveCase{"two under cursor, one free", {1, 2, 3, 4, 5}, {3, 4}, 2, {1, 5, 3, 4}},
        RemoveCase{"nearest gap below", {1, 2, 3, 4, 5}, {2}, 1, {3, 2, 4, 5}},
        RemoveCase{"duplicate: first slot goes", {1, 2, 1}, {}, 1, {2, 1}},
        RemoveCase{"not in the list", {1, 2}, {}, 5, {1, 2}},
        RemoveCase{"none", {1, 2}, {}, kNoAlertWindow, {1, 2}}),
    [](const testing::TestParamInfo<RemoveCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(StackRemove, UnknownWindowLaysNothingOut) {
  FakeWindows windows;
  TDesktopAlertStack stack;
  stack.AddWindow(windows.Add(329, 76), kWorkArea, windows);
  windows.calls = 0;
  stack.RemoveWindow(99, kWorkArea, windows);
  stack.RemoveWindow(kNoAlertWindow, kWorkArea, windows);
  EXPECT_EQ(windows.calls, 0);
}

TEST(StackForget, EmptiesEverySlotOfTheWindowWithoutLayout) {
  FakeWindows windows;
  TDesktopAlertStack stack;
  const TAlertWindowId a = windows.Add(329, 76);
  const TAlertWindowId b = windows.Add(329, 76);
  for (TAlertWindowId id : {a, b, a}) stack.AddWindow(id, kWorkArea, windows);
  windows.calls = 0;
  stack.Forget(a);
  EXPECT_EQ(Slots(stack), (std::vector<TAlertWindowId>{kNoAlertWindow, b}));
  EXPECT_EQ(windows.calls, 0);
  stack.Forget(b);
  EXPECT_EQ(stack.SlotCount(), 0u);
}

// ---- An alert's stacks -----------------------------------------------------------

class StackLinkTest : public testing::Test {
 protected:
  void SetUp() override { SharedStack().SetPosition(dapBottomRight); }
  void TearDown() override { SharedStack().SetPosition(dapBottomRight); }
};

TEST_F(StackLinkTest, AlertStackReadHidesTheSharedStack) {
  TAlertStackLink link;
  TDesktopAlertStack own;
  EXPECT_EQ(link.AlertStack(), nullptr);
  EXPECT_EQ(&link.EffectiveStack(), &SharedStack());

  EXPECT_FALSE(link.SetAlertStack(nullptr));
  EXPECT_TRUE(link.SetAlertStack(&own));
  EXPECT_FALSE(link.SetAlertStack(&own));  // already assigned: nothing to do
  EXPECT_EQ(link.AlertStack(), &own);
  EXPECT_EQ(&link.EffectiveStack(), &own);

  EXPECT_TRUE(link.SetAlertStack(&SharedStack()));
  EXPECT_EQ(link.AlertStack(), nullptr);
  EXPECT_EQ(&link.EffectiveStack(), &SharedStack());
}

TEST_F(StackLinkTest, RemovalNoticeForgetsOnlyTheAssignedStack) {
  TAlertStackLink link;
  TDesktopAlertStack own, other;
  link.SetAlertStack(&own);
  link.StackDestroyed(&other);
  EXPECT_EQ(link.AlertStack(), &own);
  link.StackDestroyed(&own);
  EXPECT_EQ(link.AlertStack(), nullptr);
  EXPECT_EQ(&link.EffectiveStack(), &SharedStack());
}

TEST_F(StackLinkTest, SharedStackFollowsTheLocation) {
  TAlertStackLink first, second;
  EXPECT_EQ(first.LocationRule(dapDesktopCenter), std::nullopt);
  EXPECT_EQ(SharedStack().Position(), dapDesktopCenter);
  EXPECT_EQ(second.LocationRule(dapTopLeft), std::nullopt);
  EXPECT_EQ(SharedStack().Position(), dapTopLeft);
  EXPECT_EQ(second.LocationRule(dapTopLeft), std::nullopt);
  EXPECT_EQ(SharedStack().Position(), dapTopLeft);
}

TEST_F(StackLinkTest, AssignedStackHoldsTheLocation) {
  TAlertStackLink link;
  TDesktopAlertStack own;
  own.SetPosition(dapTopLeft);
  link.SetAlertStack(&own);
  for (int p = 0; p < kDesktopAlertPositionCount; ++p) {
    const auto position = static_cast<TDesktopAlertPosition>(p);
    const auto required = link.LocationRule(position);
    if (position == dapTopLeft) {
      EXPECT_EQ(required, std::nullopt);
    } else {
      EXPECT_EQ(required, dapTopLeft) << "position " << p;
    }
  }
  EXPECT_EQ(own.Position(), dapTopLeft);
  EXPECT_EQ(SharedStack().Position(), dapBottomRight);
}

struct UserMoveCase {
  bool alwaysReset;
  TDesktopAlertPosition position;
  bool leaves;
};

class UserMoveTest : public testing::TestWithParam<UserMoveCase> {};

TEST_P(UserMoveTest, LeavesOnlyWithoutResetAndNotCustom) {
  const UserMoveCase& c = GetParam();
  EXPECT_EQ(UserMoveLeavesStack(c.alwaysReset, c.position), c.leaves);
}

INSTANTIATE_TEST_SUITE_P(Table, UserMoveTest,
                         testing::Values(UserMoveCase{true, dapBottomRight, false},
                                         UserMoveCase{true, dapCustom, false},
                                         UserMoveCase{false, dapCustom, false},
                                         UserMoveCase{false, dapBottomRight, true},
                                         UserMoveCase{false, dapDesktopCenter, true}));

}  // namespace
