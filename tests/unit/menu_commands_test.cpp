// Menu command identifiers: handed out in turn, wrapping at the end of their
// range without ever giving out one that a live entry holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "platform/ClassLibrary.h"

using notilka::platform::MenuCommandIds;
using notilka::platform::TCommandIds;
using notilka::platform::TMenuItem;
using notilka::platform::TPopupMenu;

namespace {

// A step: give back `release` (0: none), then ask for one and expect `got`.
struct Step {
  std::uint32_t release;
  std::uint32_t got;
};

TEST(MenuCommands, TheWrapSkipsIdentifiersStillHeld) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"in turn, then none left", {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 0}, {0, 0}}},
      // 1 and 3 stay held; the wrap finds 2, then 4.
      {"wrap skips live ones", {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {2, 2}, {4, 4}, {0, 0}}},
      // The search goes on after the last one handed out, not from the start.
      {"after the last one", {{0, 1}, {0, 2}, {1, 3}, {0, 4}, {0, 1}, {0, 0}}},
      {"a freed one waits its turn", {{0, 1}, {0, 2}, {2, 3}, {0, 4}, {0, 2}, {0, 0}}},
      {"giving back twice or a stranger", {{0, 1}, {1, 2}, {1, 3}, {9, 4}, {0, 1}, {0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCommandIds ids(1, 4);
    std::set<std::uint32_t> held;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (s.release) {
        ids.Release(s.release);
        held.erase(s.release);
      }
      const std::uint32_t got = ids.Acquire();
      EXPECT_EQ(got, s.got) << "step " << i;
      if (got) {
        EXPECT_FALSE(held.count(got)) << "step " << i << " handed out a live identifier";
        held.insert(got);
      }
      EXPECT_EQ(ids.InUse(), held.size()) << "step " << i;
    }
  }
}

TEST(MenuCommands, ManyTurnsRoundTheRangeNeverMeetALiveEntry) {
  // The tray menu's case: three entries live for good, two made and
  // destroyed again and again, many times round a small range.
  TCommandIds ids(1, 7);
  const std::uint32_t kept[] = {ids.Acquire(), ids.Acquire(), ids.Acquire()};
  for (int turn = 0; turn < 100; ++turn) {
    const std::uint32_t a = ids.Acquire();
    const std::uint32_t b = ids.Acquire();
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    for (std::uint32_t k : kept) {
      ASSERT_NE(a, k) << turn;
      ASSERT_NE(b, k) << turn;
    }
    ids.Release(a);
    ids.Release(b);
  }
  EXPECT_EQ(ids.InUse(), 3u);
}

TEST(MenuCommands, MenuItemsHoldTheirIdentifierForTheirLife) {
  const std::size_t before = MenuCommandIds().InUse();
  auto menu = std::make_unique<TPopupMenu>(nullptr);
  auto* a = new TMenuItem(menu.get());
  auto* b = new TMenuItem(menu.get());
  menu->Add(a);
  menu->Add(b);
  EXPECT_NE(a->Command(), 0u);
  EXPECT_NE(a->Command(), b->Command());
  EXPECT_EQ(MenuCommandIds().InUse(), before + 2);
  menu->Delete(0);  // destroys the entry
  EXPECT_EQ(MenuCommandIds().InUse(), before + 1);
  menu.reset();     // and its owner the rest
  EXPECT_EQ(MenuCommandIds().InUse(), before);
}

// A picked command clicks the entry that holds it, shown or not; no other.
TEST(MenuCommands, APickClicksTheEntryThatHoldsTheCommand) {
  TPopupMenu menu(nullptr);
  std::vector<int> clicks(3, 0);
  std::vector<TMenuItem*> items;
  for (int i = 0; i < 3; ++i) {
    auto* item = new TMenuItem(&menu);
    item->OnClick = [&clicks, i](notilka::platform::TComponent*) { ++clicks[i]; };
    menu.Add(item);
    items.push_back(item);
  }
  items[2]->Visible = false;
  struct Case {
    const char* name;
    std::uint32_t command;
    std::vector<int> clicks;
  } cases[] = {
      {"the first", items[0]->Command(), {1, 0, 0}},
      {"the second", items[1]->Command(), {0, 1, 0}},
      {"a hidden one", items[2]->Command(), {0, 0, 1}},
      {"no command", 0, {0, 0, 0}},
      {"a stranger", 0xDFFFu, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(clicks.begin(), clicks.end(), 0);
    menu.Pick(c.command);
    EXPECT_EQ(clicks, c.clicks);
  }
  EXPECT_FALSE(menu.IsOpen());
}

TEST(MenuCommands, AClickMayDestroyTheEntry) {
  TPopupMenu menu(nullptr);
  auto* item = new TMenuItem(&menu);
  menu.Add(item);
  item->OnClick = [&menu](notilka::platform::TComponent*) { menu.Delete(0); };
  menu.Pick(item->Command());
  EXPECT_EQ(menu.Count(), 0u);
}

}  // namespace
