// The three exports and the instance record, through the host emulator.
#include <cstring>

#include "support.h"

using namespace notilka;
using notilka::host::Host;
using notilka::test::AddinPath;
using notilka::test::ProbeTest;

namespace {

TEST(Exports, ClassNamesOfAnEmptyRegistryIsAnEmptyText) {
  Host host;
  ASSERT_TRUE(host.Load(AddinPath(L"EmptyAddin.dll")));
  const wchar_t* names = host.GetClassNamesRaw();
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names, L"");
  void* iface = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(host.GetClassObject(L"", &iface), 0);
  EXPECT_EQ(iface, reinterpret_cast<void*>(0x1234));
}

TEST(Exports, ClassNamesListsEveryClassInOrder) {
  Host host;
  ASSERT_TRUE(host.Load(AddinPath(L"BridgeProbe.dll")));
  const wchar_t* names = host.GetClassNamesRaw();
  EXPECT_STREQ(names, L"TBridgeProbe|TSecond|TBridgeProbe|TBroken|TNull");
  // The text is the library's own and stays where it is.
  EXPECT_EQ(host.GetClassNamesRaw(), names);
  EXPECT_FALSE(host.memory.IsLive(names));
}

struct CreateCase {
  const wchar_t* name;
  long expected;
};

TEST(Exports, GetClassObjectCreatesOnlyExactObjectNames) {
  Host host;
  ASSERT_TRUE(host.Load(AddinPath(L"BridgeProbe.dll")));
  const CreateCase cases[] = {
      {L"TBridgeProbe", 1}, {L"TSecond", 1},     {L"tbridgeprobe", 0}, {L"BridgeProbe", 0},
      {L"TBridgeProbe ", 0}, {L"TBridge", 0},    {L"", 0},             {nullptr, 0},
      {L"TBroken", 0},      {L"TNull", 0},       {L"TBridgeProbe|TSecond", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : L"(null)");
    void* sentinel = reinterpret_cast<void*>(0x5A5A);
    void* iface = sentinel;
    EXPECT_EQ(host.GetClassObject(c.name, &iface), c.expected);
    if (c.expected) {
      EXPECT_NE(iface, sentinel);
      EXPECT_EQ(host.DestroyObject(&iface), 0);
    } else {
      EXPECT_EQ(iface, sentinel);
    }
  }
  EXPECT_EQ(host.GetClassObject(L"TBridgeProbe", nullptr), 0);
}

TEST(Exports, InstanceRecordLayout) {
  Host host;
  ASSERT_TRUE(host.Load(AddinPath(L"BridgeProbe.dll")));
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(host.GetClassObject(L"TBridgeProbe", &a), 1);
  ASSERT_EQ(host.GetClassObject(L"TBridgeProbe", &b), 1);
  ASSERT_NE(a, b);
  auto wa = static_cast<void* const*>(a);
  auto wb = static_cast<void* const*>(b);
  // Four distinct tables shared by every record, then the object four
  // times: each object word lies four words behind its table word, and the
  // first three table words and their objects keep the offsets of the
  // record a client without the fourth interface reads.
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(wa[i], nullptr) << i;
    EXPECT_EQ(wa[i], wb[i]) << i;
    for (int j = 0; j < i; ++j) EXPECT_NE(wa[i], wa[j]) << i << " " << j;
  }
  EXPECT_NE(wa[4], nullptr);
  for (int i = 5; i < 8; ++i) EXPECT_EQ(wa[i], wa[4]) << i;
  EXPECT_NE(wa[4], wb[4]);
  // Slot 0 of each table is empty; the tables have 5, 17, 2 and 2 slots.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<void* const*>(wa[i])[0], nullptr);
  for (int s = 1; s < 5; ++s) EXPECT_NE(static_cast<void* const*>(wa[0])[s], nullptr);
  for (int s = 1; s < 17; ++s) EXPECT_NE(static_cast<void* const*>(wa[1])[s], nullptr);
  EXPECT_NE(static_cast<void* const*>(wa[2])[1], nullptr);
  EXPECT_NE(static_cast<void* const*>(wa[3])[1], nullptr);
  host.DestroyObject(&a);
  host.DestroyObject(&b);
}

TEST(Exports, TheFirstOfTwoEqualObjectNamesWins) {
  Host host;
  ASSERT_TRUE(host.Load(AddinPath(L"BridgeProbe.dll")));
  host::Component* c = host.Attach(L"TBridgeProbe");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ExtensionName().value_or(L"?"), L"BridgeProbe");
  EXPECT_EQ(c->GetNMethods(), 10);
}

TEST(Exports, DestroyObjectAlwaysReturnsZeroAndLeavesTheReference) {
  Host host;
  ASSERT_TRUE(host.Load(AddinPath(L"BridgeProbe.dll")));
  void* iface = nullptr;
  ASSERT_EQ(host.GetClassObject(L"TSecond", &iface), 1);
  void* kept = iface;
  EXPECT_EQ(host.DestroyObject(&iface), 0);
  EXPECT_EQ(iface, kept);
  // Destroying the same record again, a null record and a null address are
  // all harmless.
  EXPECT_EQ(host.DestroyObject(&iface), 0);
  void* null = nullptr;
  EXPECT_EQ(host.DestroyObject(&null), 0);
  EXPECT_EQ(host.DestroyObject(nullptr), 0);
}

TEST(Exports, TheNewestInitialisedObjectDecidesTheConnection) {
  Host host;
  ASSERT_TRUE(host.Load(AddinPath(L"BridgeProbe.dll")));
  host::Connection& second = host.NewConnection();
  host::Component* a = host.Attach(L"TBridgeProbe");
  host::Component* b = host.Attach(L"TBridgeProbe");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(b->Init(second.Interface()));
  host.Call(*a, L"NoParams");
  ASSERT_TRUE(host.DeliverEvents());
  EXPECT_EQ(host.ConnectionOf(*a)->events.size(), 0u);
  ASSERT_EQ(second.events.size(), 1u);
  EXPECT_EQ(second.events[0].message, L"NOPARAMS");
  // After b's Done its connection is gone: events go through a's again.
  b->Done();
  host.Call(*b, L"NoParams");
  ASSERT_TRUE(host.DeliverEvents());
  EXPECT_EQ(second.events.size(), 1u);
  ASSERT_EQ(host.ConnectionOf(*a)->events.size(), 1u);
  // A new Init makes a the newest again, with the new connection.
  host::Connection& third = host.NewConnection();
  ASSERT_TRUE(a->Init(third.Interface()));
  host.Call(*b, L"NoParams");
  ASSERT_TRUE(host.DeliverEvents());
  EXPECT_EQ(third.events.size(), 1u);
  EXPECT_EQ(host.ConnectionOf(*a)->events.size(), 1u);
  // With every object done, events are dropped.
  a->Done();
  host.Call(*a, L"NoParams");
  ASSERT_TRUE(host.DeliverEvents());
  EXPECT_EQ(third.events.size(), 1u);
  EXPECT_EQ(host.events.size(), 3u);
}

TEST_F(ProbeTest, TheMainWindowIsTheHostFrame) {
  host.Call(*probe, L"MainWindowClass");
  EXPECT_EQ(LastEvent(L"MAINWINDOW"), L"V8TopLevelFrame");
}

}  // namespace
