// The three exports and the instance record on Linux, through the host,
// against the bridge's probe add-ins: the class names, objects made only for
// exact names, a constructor that fails, the record with its four tables in
// the client's ABI, destroying foreign and repeated records, which object's
// connection events take, and the main window the bridge found.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LinuxHost.h"
#include "bridge_support.h"
#include "platform/SystemParts.h"

using namespace notilka::host;
using notilka::test::ProbeTest;
using notilka::test::WithMainWindow;

namespace {

// The exports themselves, for what the host's helpers cannot pass (a null
// name, a null address).
struct Exports {
  explicit Exports(const Host& host)
      : GetClassObject(reinterpret_cast<GetClassObjectFn>(dlsym(host.Module(), "GetClassObject"))),
        DestroyObject(reinterpret_cast<DestroyObjectFn>(dlsym(host.Module(), "DestroyObject"))) {}
  GetClassObjectFn GetClassObject;
  DestroyObjectFn DestroyObject;
};

IComponentBase* const kSentinel = reinterpret_cast<IComponentBase*>(0x5A5A);

TEST(Exports, ClassNamesOfAnEmptyRegistryIsAnEmptyText) {
  Host host(WithMainWindow());
  ASSERT_TRUE(host.Load(NOTILKA_EMPTY_ADDIN)) << host.LoadError();
  const char16_t* names = host.GetClassNamesRaw();
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(std::u16string(names), u"");
  EXPECT_TRUE(host.ClassNames().empty());
  IComponentBase* object = kSentinel;
  EXPECT_EQ(host.GetClassObject(u"", &object), 0);
  EXPECT_EQ(host.GetClassObject(u"TBridgeProbe", &object), 0);
  EXPECT_EQ(object, kSentinel);
}

TEST(Exports, ClassNamesListsEveryClassInOrder) {
  Host host(WithMainWindow());
  ASSERT_TRUE(host.Load(NOTILKA_BRIDGE_PROBE)) << host.LoadError();
  const char16_t* names = host.GetClassNamesRaw();
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(std::u16string(names), u"TBridgeProbe|TSecond|TBridgeProbe|TBroken|TNull");
  // The text is the library's own and stays where it is.
  EXPECT_EQ(host.GetClassNamesRaw(), names);
  EXPECT_FALSE(host.memory.IsLive(names));
}

TEST(Exports, GetClassObjectCreatesOnlyExactObjectNames) {
  Host host(WithMainWindow());
  ASSERT_TRUE(host.Load(NOTILKA_BRIDGE_PROBE)) << host.LoadError();
  const Exports exports(host);
  struct Case {
    const char16_t* name;  // null: a null text
    long expected;
  } cases[] = {
      {u"TBridgeProbe", 1},  {u"TSecond", 1},  {u"tbridgeprobe", 0},  {u"TBRIDGEPROBE", 0},
      {u"BridgeProbe", 0},   {u"TBridgeProbe ", 0}, {u"TBridge", 0},   {u"", 0},
      {nullptr, 0},          {u"TBroken", 0},  {u"TNull", 0},         {u"TBridgeProbe|TSecond", 0},
      {u"TSecond\0x", 1},  // the name ends at its zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? ToUtf8(c.name) : "(null)");
    IComponentBase* object = kSentinel;
    EXPECT_EQ(exports.GetClassObject(c.name, &object), c.expected);
    if (c.expected) {
      EXPECT_NE(object, kSentinel);
      EXPECT_EQ(exports.DestroyObject(&object), 0);
    } else {
      EXPECT_EQ(object, kSentinel);
    }
  }
  EXPECT_EQ(exports.GetClassObject(u"TBridgeProbe", nullptr), 0);
  EXPECT_EQ(host.memory.AddInLive(), 0u);
}

// A constructor that throws and one that gives no object: no record, the
// host's reference untouched, the failure named in the guard's sink; and
// the library goes on making objects.
TEST(Exports, AConstructorThatFailsMakesNoObject) {
  Host host(WithMainWindow());
  ASSERT_TRUE(host.Load(NOTILKA_BRIDGE_PROBE)) << host.LoadError();
  const std::size_t mark = notilka::test::SystemLogMark();
  IComponentBase* object = kSentinel;
  EXPECT_EQ(host.GetClassObject(u"TBroken", &object), 0);
  EXPECT_EQ(object, kSentinel);
  EXPECT_EQ(host.GetClassObject(u"TNull", &object), 0);
  EXPECT_EQ(object, kSentinel);
  EXPECT_EQ(notilka::test::GuardReasonsSince(mark),
            std::vector<std::string>{"GetClassObject: constructor: construction fails"});
  EXPECT_EQ(host.Attach(u"TBroken"), nullptr);
  Component* probe = host.Attach(u"TBridgeProbe");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->GetNMethods(), 10);
}

// The record the client receives: four table words, then the object four
// times, each object word four words behind its table word. Each table has
// the two destructor slots of the Itanium ABI, empty, before its operations.
TEST(Exports, InstanceRecordLayout) {
  Host host(WithMainWindow());
  ASSERT_TRUE(host.Load(NOTILKA_BRIDGE_PROBE)) << host.LoadError();
  IComponentBase* a = nullptr;
  IComponentBase* b = nullptr;
  ASSERT_EQ(host.GetClassObject(u"TBridgeProbe", &a), 1);
  ASSERT_EQ(host.GetClassObject(u"TBridgeProbe", &b), 1);
  ASSERT_NE(a, b);
  auto wa = reinterpret_cast<void* const*>(a);
  auto wb = reinterpret_cast<void* const*>(b);
  // The interfaces sit where the client's compiler puts them in the object.
  EXPECT_EQ(reinterpret_cast<const void*>(static_cast<IInitDoneBase*>(a)), &wa[0]);
  EXPECT_EQ(reinterpret_cast<const void*>(static_cast<ILanguageExtenderBase*>(a)), &wa[1]);
  EXPECT_EQ(reinterpret_cast<const void*>(static_cast<LocaleBase*>(a)), &wa[2]);
  EXPECT_EQ(reinterpret_cast<const void*>(static_cast<UserLanguageBase*>(a)), &wa[3]);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(wa[i], nullptr) << i;
    EXPECT_EQ(wa[i], wb[i]) << i;
    for (int j = 0; j < i; ++j) EXPECT_NE(wa[i], wa[j]) << i << " " << j;
  }
  EXPECT_NE(wa[4], nullptr);
  for (int i = 5; i < 8; ++i) EXPECT_EQ(wa[i], wa[4]) << i;
  EXPECT_NE(wa[4], wb[4]);
  const std::size_t operations[] = {4, 16, 1, 1};
  for (int t = 0; t < 4; ++t) {
    auto table = static_cast<void* const*>(wa[t]);
    EXPECT_EQ(table[0], nullptr) << t;
    EXPECT_EQ(table[1], nullptr) << t;
    for (std::size_t s = 2; s < 2 + operations[t]; ++s) EXPECT_NE(table[s], nullptr) << t << " " << s;
  }
  // The last operation of each is the one the interface declares there.
  EXPECT_EQ(notilka::test::SlotOf(&ILanguageExtenderBase::CallAsFunc), 17u);
  EXPECT_EQ(notilka::test::SlotOf(&IInitDoneBase::Done), 5u);
  EXPECT_EQ(host.DestroyObject(&a), 0);
  EXPECT_EQ(host.DestroyObject(&b), 0);
}

TEST(Exports, TheFirstOfTwoEqualObjectNamesWins) {
  Host host(WithMainWindow());
  ASSERT_TRUE(host.Load(NOTILKA_BRIDGE_PROBE)) << host.LoadError();
  Component* c = host.Attach(u"TBridgeProbe");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ExtensionName().value_or(u"?"), u"BridgeProbe");
  EXPECT_EQ(c->GetNMethods(), 10);
}

// DestroyObject answers 0 for every reference and destroys only a record the
// library handed out and has not destroyed yet: a repeated, a foreign, a
// null record and a null address do nothing.
TEST(Exports, DestroyObjectOfForeignAndRepeatedRecords) {
  Host host(WithMainWindow());
  ASSERT_TRUE(host.Load(NOTILKA_BRIDGE_PROBE)) << host.LoadError();
  const Exports exports(host);
  Component* survivor = host.Attach(u"TBridgeProbe");
  ASSERT_NE(survivor, nullptr);
  IComponentBase* object = nullptr;
  ASSERT_EQ(host.GetClassObject(u"TSecond", &object), 1);
  IComponentBase* const kept = object;
  EXPECT_EQ(exports.DestroyObject(&object), 0);
  EXPECT_EQ(object, kept);
  EXPECT_EQ(exports.DestroyObject(&object), 0);
  // A record of the same shape the library never made: a copy of a live one,
  // whose words name the live object.
  void* words[8];
  std::memcpy(words, survivor->Object(), sizeof words);
  IComponentBase* foreign = reinterpret_cast<IComponentBase*>(words);
  EXPECT_EQ(exports.DestroyObject(&foreign), 0);
  EXPECT_EQ(foreign, reinterpret_cast<IComponentBase*>(words));
  IComponentBase* null = nullptr;
  EXPECT_EQ(exports.DestroyObject(&null), 0);
  EXPECT_EQ(exports.DestroyObject(nullptr), 0);
  // The live object behind the copied words is untouched.
  EXPECT_EQ(survivor->GetNMethods(), 10);
  EXPECT_TRUE(host.Call(*survivor, u"NoParams").ok);
  EXPECT_EQ(notilka::test::LastEvent(host, u"NOPARAMS"), u"0");
}

TEST(Exports, TheNewestInitialisedObjectDecidesTheConnection) {
  Host host(WithMainWindow());
  ASSERT_TRUE(host.Load(NOTILKA_BRIDGE_PROBE)) << host.LoadError();
  Connection& second = host.NewConnection();
  Component* a = host.Attach(u"TBridgeProbe");
  Component* b = host.Attach(u"TBridgeProbe");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(b->Init(second.Interface()));
  host.Call(*a, u"NoParams");
  ASSERT_TRUE(host.DeliverEvents());
  EXPECT_EQ(host.ConnectionOf(*a)->Events().size(), 0u);
  ASSERT_EQ(second.Events().size(), 1u);
  EXPECT_EQ(second.Events()[0].message, u"NOPARAMS");
  // After b's Done its connection is gone (the host poisons it: a call
  // through it would be a breach): events go through a's again.
  b->Done();
  host.Call(*b, u"NoParams");
  ASSERT_TRUE(host.DeliverEvents());
  EXPECT_EQ(second.Events().size(), 1u);
  ASSERT_EQ(host.ConnectionOf(*a)->Events().size(), 1u);
  // A new Init makes a the newest again, with the new connection.
  Connection& third = host.NewConnection();
  ASSERT_TRUE(a->Init(third.Interface()));
  host.Call(*b, u"NoParams");
  ASSERT_TRUE(host.DeliverEvents());
  EXPECT_EQ(third.Events().size(), 1u);
  EXPECT_EQ(host.ConnectionOf(*a)->Events().size(), 1u);
  // With every object done, events are dropped.
  a->Done();
  host.Call(*a, u"NoParams");
  ASSERT_TRUE(host.DeliverEvents());
  EXPECT_EQ(third.Events().size(), 1u);
  EXPECT_EQ(host.Events().size(), 3u);
  EXPECT_EQ(host.LostEvents(), 0u);
}

// The main window the bridge found at load: the host's own, once this
// system looks it up; none until then.
TEST_F(ProbeTest, TheMainWindowIsTheHostsOwn) {
  ASSERT_NE(host.MainWindow(), 0u) << host.MainWindowError();
  host.Call(*probe, u"MainWindowClass");
  const bool looked = notilka::platform::SystemCarriesOut(notilka::platform::TSystemPart::MainWindow);
  EXPECT_EQ(LastEvent(u"MAINWINDOW"),
            looked ? FromUtf8(std::to_string(host.MainWindow())) : std::u16string(u"none"));
}

// A load, objects and an unload leave the library unmapped, and a second
// load starts from a fresh registry.
TEST(Exports, EachLoadStartsAfresh) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Host host(WithMainWindow());
    ASSERT_TRUE(host.Load(NOTILKA_BRIDGE_PROBE)) << host.LoadError();
    EXPECT_EQ(host.ClassNames().size(), 5u);
    Component* c = host.Attach(u"TBridgeProbe");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(host.GetProp(*c, u"Flag")->bytes[0], 0);  // not what the last round left
    EXPECT_TRUE(host.SetProp(*c, u"Flag", Arg::Bool(true)));
    EXPECT_TRUE(host.Unload());
    void* still = dlopen(NOTILKA_BRIDGE_PROBE, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr);
    if (still) dlclose(still);
  }
}

}  // namespace
