// The Linux host against the probe add-in: the client's ABI as the host
// declares it, and every rule the host enforces, each broken once by the
// probe on purpose.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstring>
#include <string>
#include <functional>
#include <thread>

#include "BreachesFail.h"
#include "LinuxHost.h"
#include "bridge/Abi.h"
#include "ProcessCounts.h"

using namespace notilka::host;

namespace {

// Most tests need no main window.
HostOptions NoWindow() {
  HostOptions options;
  options.createMainWindow = false;
  return options;
}

// ---- The ABI ----------------------------------------------------------------------

// The table slot of a virtual operation, from its member pointer: in the
// Itanium ABI the pointer of a virtual member is one plus its byte offset in
// the table.
template <class C, class F>
long SlotOf(F C::*member) {
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } raw;
  static_assert(sizeof raw == sizeof member);
  std::memcpy(&raw, &member, sizeof raw);
  if ((raw.ptr & 1) == 0) return -1;  // not virtual
  return static_cast<long>((raw.ptr - 1) / sizeof(void*));
}

TEST(LinuxAbi, EveryOperationSitsInTheClientsSlot) {
  struct Row {
    const char* name;
    long slot;
    long expected;
  } rows[] = {
      {"AllocMemory", SlotOf(&IMemoryManager::AllocMemory), 2},
      {"FreeMemory", SlotOf(&IMemoryManager::FreeMemory), 3},
      {"AddError", SlotOf(&IAddInDefBase::AddError), 2},
      {"Read", SlotOf(&IAddInDefBase::Read), 3},
      {"Write", SlotOf(&IAddInDefBase::Write), 4},
      {"RegisterProfileAs", SlotOf(&IAddInDefBase::RegisterProfileAs), 5},
      {"SetEventBufferDepth", SlotOf(&IAddInDefBase::SetEventBufferDepth), 6},
      {"GetEventBufferDepth", SlotOf(&IAddInDefBase::GetEventBufferDepth), 7},
      {"ExternalEvent", SlotOf(&IAddInDefBase::ExternalEvent), 8},
      {"CleanEventBuffer", SlotOf(&IAddInDefBase::CleanEventBuffer), 9},
      {"SetStatusLine", SlotOf(&IAddInDefBase::SetStatusLine), 10},
      {"ResetStatusLine", SlotOf(&IAddInDefBase::ResetStatusLine), 11},
      {"GetInterface", SlotOf(&IAddInDefBaseEx::GetInterface), 12},
      {"Init", SlotOf(&IInitDoneBase::Init), 2},
      {"setMemManager", SlotOf(&IInitDoneBase::setMemManager), 3},
      {"GetInfo", SlotOf(&IInitDoneBase::GetInfo), 4},
      {"Done", SlotOf(&IInitDoneBase::Done), 5},
      {"RegisterExtensionAs", SlotOf(&ILanguageExtenderBase::RegisterExtensionAs), 2},
      {"GetNProps", SlotOf(&ILanguageExtenderBase::GetNProps), 3},
      {"FindProp", SlotOf(&ILanguageExtenderBase::FindProp), 4},
      {"GetPropName", SlotOf(&ILanguageExtenderBase::GetPropName), 5},
      {"GetPropVal", SlotOf(&ILanguageExtenderBase::GetPropVal), 6},
      {"SetPropVal", SlotOf(&ILanguageExtenderBase::SetPropVal), 7},
      {"IsPropReadable", SlotOf(&ILanguageExtenderBase::IsPropReadable), 8},
      {"IsPropWritable", SlotOf(&ILanguageExtenderBase::IsPropWritable), 9},
      {"GetNMethods", SlotOf(&ILanguageExtenderBase::GetNMethods), 10},
      {"FindMethod", SlotOf(&ILanguageExtenderBase::FindMethod), 11},
      {"GetMethodName", SlotOf(&ILanguageExtenderBase::GetMethodName), 12},
      {"GetNParams", SlotOf(&ILanguageExtenderBase::GetNParams), 13},
      {"GetParamDefValue", SlotOf(&ILanguageExtenderBase::GetParamDefValue), 14},
      {"HasRetVal", SlotOf(&ILanguageExtenderBase::HasRetVal), 15},
      {"CallAsProc", SlotOf(&ILanguageExtenderBase::CallAsProc), 16},
      {"CallAsFunc", SlotOf(&ILanguageExtenderBase::CallAsFunc), 17},
      {"SetLocale", SlotOf(&LocaleBase::SetLocale), 2},
      {"SetUserInterfaceLanguageCode", SlotOf(&UserLanguageBase::SetUserInterfaceLanguageCode), 2},
  };
  for (const auto& r : rows) EXPECT_EQ(r.slot, r.expected) << r.name;
}

TEST(LinuxAbi, RecordAndObjectLayout) {
  EXPECT_EQ(sizeof(long), 8u);
  EXPECT_EQ(sizeof(Value), 64u);
  EXPECT_EQ(kTagOffset, 60u);
  EXPECT_EQ(kLengthOffset, 8u);
  EXPECT_EQ(kElementsOffset, 56u);
  // The host and the bridge describe the client's ABI each on its own.
  constexpr const auto& abi = notilka::bridge::kAbiLinux64;
  static_assert(abi.RecordSize == kValueSize && abi.TagOffset == kTagOffset &&
                abi.TextLengthOffset == kLengthOffset && abi.ElementsOffset == kElementsOffset &&
                abi.LongSize == sizeof(long) && abi.FirstSlot == 2 && abi.InstanceTables == 4);
  // The object's four table pointers, at 0, 8, 16 and 24, as the client
  // reaches the interfaces of the object it was handed.
  Host host(NoWindow());
  ASSERT_TRUE(host.Load(NOTILKA_PROBE)) << host.LoadError();
  Component* c = host.Attach(u"Probe");
  ASSERT_NE(c, nullptr);
  auto* base = reinterpret_cast<char*>(c->Object());
  EXPECT_EQ(reinterpret_cast<char*>(static_cast<IInitDoneBase*>(c->Object())) - base, 0);
  EXPECT_EQ(reinterpret_cast<char*>(static_cast<ILanguageExtenderBase*>(c->Object())) - base, 8);
  EXPECT_EQ(reinterpret_cast<char*>(static_cast<LocaleBase*>(c->Object())) - base, 16);
  EXPECT_EQ(reinterpret_cast<char*>(static_cast<UserLanguageBase*>(c->Object())) - base, 24);
  for (int word = 0; word < 4; ++word) {
    void* table = nullptr;
    std::memcpy(&table, base + 8 * word, sizeof table);
    EXPECT_NE(table, nullptr) << word;
  }
}

TEST(LinuxTexts, Utf8AndUtf16BothWays) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"NOTILKA", u"NOTILKA"},
      {"Учёт: 3 новых", u"Учёт: 3 новых"},
      {"1С:Предприятие", u"1С:Предприятие"},
      {"\xF0\x9F\x94\x94", u"\U0001F514"},  // beyond the basic plane: a surrogate pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromUtf8(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
  EXPECT_EQ(FromUtf8("a\xFF" "b"), u"a\uFFFDb");
}

// ---- A host with the probe ------------------------------------------------------------

class ProbeHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Load(NOTILKA_PROBE)) << host.LoadError();
    probe = host.Attach(u"Probe");
    ASSERT_NE(probe, nullptr);
  }

  static bool Has(const std::vector<std::string>& list, const std::string& part) {
    for (const auto& s : list) {
      if (s.find(part) != std::string::npos) return true;
    }
    return false;
  }
  static std::string Joined(const std::vector<std::string>& list) {
    std::string all;
    for (const auto& s : list) all += s + "\n";
    return all;
  }

  Host host{NoWindow()};
  Component* probe = nullptr;
};

// The client's order of setting an object up, with its language.
TEST(LinuxHost, AttachSetsTheObjectUpAsTheClientDoes) {
  struct Case {
    ClientLanguage language;
    const char16_t* setUp;
  } cases[] = {
      {{u"ru_RU", u"ru"},
       u"setMemManager Init SetLocale(ru_RU) SetUserInterfaceLanguageCode(ru) RegisterExtensionAs "},
      {{u"en_US", u"en"},
       u"setMemManager Init SetLocale(en_US) SetUserInterfaceLanguageCode(en) RegisterExtensionAs "},
      // A client older than UserLanguageBase never calls it.
      {{u"en", std::nullopt}, u"setMemManager Init SetLocale(en) RegisterExtensionAs "},
  };
  for (const auto& c : cases) {
    HostOptions options = NoWindow();
    options.language = c.language;
    Host host(options);
    ASSERT_TRUE(host.Load(NOTILKA_PROBE)) << host.LoadError();
    Component* probe = host.Attach(u"Probe");
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(host.GetProp(*probe, u"SetUp")->Text(), c.setUp);
  }
}

// ---- Texts handed over ------------------------------------------------------------------

TEST_F(ProbeHost, TextsHandedOverAreFreedWithTheHostsManager) {
  const std::size_t before = host.memory.HostFrees();
  auto r = host.Call(*probe, u"Echo", {Arg::Text(u"Привет")});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.resultText, u"Привет");
  auto name = host.GetProp(*probe, u"name");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->Text(), u"probe");
  EXPECT_EQ(probe->MethodName(0, 1), std::optional<std::u16string>(u"Эхо"));
  EXPECT_EQ(host.memory.HostFrees() - before, 3u);
  EXPECT_EQ(host.memory.AddInLive(), 0u);
  EXPECT_EQ(host.memory.LiveCount(), 0u);  // the host's own argument texts too
  BreachCapture capture;
  EXPECT_TRUE(host.Unload());
  EXPECT_TRUE(capture.Breaches().empty()) << Joined(capture.Breaches());
}

TEST_F(ProbeHost, EveryFaultWithATextIsABreach) {
  struct Case {
    const char16_t* method;
    const char* breach;  // what the report says
  } cases[] = {
      {u"StaticText", "the host freed a text of the add-in at"},
      {u"StaticText", "never gave out"},
      {u"FreedText", "which was freed before"},
      {u"FreeTwice", "the add-in freed"},
      {u"FreeTwice", "which was freed before"},
  };
  for (const auto& c : cases) {
    BreachCapture capture;
    host.Call(*probe, c.method);
    EXPECT_TRUE(Has(capture.Breaches(), c.breach))
        << ToUtf8(c.method) << " gave:\n" << Joined(capture.Breaches());
  }
}

TEST_F(ProbeHost, ATextNeverFreedIsABreachAtTheUnload) {
  host.Call(*probe, u"Leak");
  EXPECT_EQ(host.memory.AddInLive(), 1u);
  BreachCapture capture;
  host.Unload();
  EXPECT_TRUE(Has(capture.Breaches(), "were never freed")) << Joined(capture.Breaches());
}

TEST_F(ProbeHost, ATextFromAnotherObjectsManagerIsABreach) {
  MemoryManager other;
  Component* second = host.Attach(u"Probe", &other);
  ASSERT_NE(second, nullptr);
  host.Call(*second, u"UseFirstManager");
  BreachCapture capture;
  auto r = host.Call(*second, u"Echo", {Arg::Text(u"x")});
  EXPECT_TRUE(r.ok);
  // The host frees the text with the manager of the object that handed it
  // over, which never gave it out; the first manager keeps it.
  EXPECT_TRUE(Has(capture.Breaches(), "never gave out")) << Joined(capture.Breaches());
  EXPECT_EQ(host.memory.AddInLive(), 1u);
  host.Unload();
  EXPECT_TRUE(Has(capture.Breaches(), "were never freed")) << Joined(capture.Breaches());
}

TEST_F(ProbeHost, TheHostHearsTheAddInsSystemLog) {
  const AddInFailures before = CaughtFailures();
  const std::size_t lines = SystemLogLines().size();
  ASSERT_TRUE(host.Call(*probe, u"LogFailure").ok);
  const AddInFailures after = CaughtFailures();
  EXPECT_EQ(after.count, before.count + 1);
  EXPECT_EQ(after.reported, 3u);
  EXPECT_EQ(after.last, "CallAsProc: probe failure");
  const auto log = SystemLogLines();
  ASSERT_EQ(log.size(), lines + 1);
  EXPECT_EQ(log.back().ident, "notilka");
  EXPECT_EQ(log.back().priority, LOG_ERR);
}

// ---- The connection after Done ---------------------------------------------------------

TEST_F(ProbeHost, TheConnectionIsPoisonedAfterDone) {
  // The probe keeps the first connection it was given in a global.
  {
    BreachCapture capture;
    EXPECT_TRUE(host.Call(*probe, u"CallOldConnection").ok);
    EXPECT_TRUE(capture.Breaches().empty()) << Joined(capture.Breaches());
  }
  Connection* first = host.ConnectionOf(*probe);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Errors().size(), 1u);
  host.Detach(probe);
  EXPECT_TRUE(first->Poisoned());
  Component* second = host.Attach(u"Probe");
  ASSERT_NE(second, nullptr);
  BreachCapture capture;
  EXPECT_FALSE(host.Call(*second, u"CallOldConnection").ok);
  EXPECT_TRUE(Has(capture.Breaches(), "called AddError through the connection of an object after "
                                      "its Done"))
      << Joined(capture.Breaches());
  EXPECT_EQ(first->Errors().size(), 1u);
}

TEST_F(ProbeHost, QueuedEventsGoWithTheObjectsDone) {
  host.Call(*probe, u"Raise", {Arg::Int(1)});
  Connection* c = host.ConnectionOf(*probe);
  EXPECT_EQ(c->Queued(), 1u);
  host.Detach(probe);
  EXPECT_EQ(c->Queued(), 0u);
  host.Pump(20);
  EXPECT_TRUE(host.Events().empty());
}

// ---- The event queue --------------------------------------------------------------------

TEST_F(ProbeHost, TheQueueHoldsTheDepthTheAddInAskedFor) {
  struct Case {
    int depth;  // 0: never asked, so the client's 1
    int raised;
    int kept;
  } cases[] = {{0, 1, 1}, {0, 3, 1}, {2, 5, 2}, {5, 3, 3}, {100, 100, 100}};
  for (const auto& c : cases) {
    Component* object = host.Attach(u"Probe");
    ASSERT_NE(object, nullptr);
    Connection* connection = host.ConnectionOf(*object);
    if (c.depth) {
      ASSERT_TRUE(host.Call(*object, u"SetDepth", {Arg::Int(c.depth)}).result.BoolByte());
    }
    const std::size_t before = host.Events().size();
    // Raised in one call, before the host's loop runs again.
    auto r = host.Call(*object, u"Raise", {Arg::Int(c.raised)});
    EXPECT_EQ(r.result.Int(), c.kept) << c.depth << "/" << c.raised;
    EXPECT_EQ(connection->LostEvents(), static_cast<std::size_t>(c.raised - c.kept));
    EXPECT_EQ(host.Events().size(), before) << "delivered inside ExternalEvent";
    ASSERT_TRUE(host.DeliverEvents());
    const auto events = host.Events();
    ASSERT_EQ(events.size() - before, static_cast<std::size_t>(c.kept));
    for (int k = 0; k < c.kept; ++k) {
      EXPECT_EQ(events[before + k].data, FromUtf8(std::to_string(k)));  // in order
      EXPECT_EQ(events[before + k].source, u"PROBE");
    }
    host.Detach(object);
  }
}

TEST_F(ProbeHost, ADepthBelowOneIsRefused) {
  for (int depth : {0, -1}) {
    EXPECT_FALSE(host.Call(*probe, u"SetDepth", {Arg::Int(depth)}).result.BoolByte()) << depth;
    EXPECT_EQ(host.ConnectionOf(*probe)->Depth(), 1);
  }
  EXPECT_EQ(host.GetProp(*probe, u"Depth")->Int(), 1);
}

TEST_F(ProbeHost, ABusyScriptGetsItsEventsAfterwards) {
  host.Call(*probe, u"SetDepth", {Arg::Int(3)});
  host.SetScriptBusy(true);
  host.Call(*probe, u"Raise", {Arg::Int(2)});
  host.Pump(30);
  host.Call(*probe, u"Raise", {Arg::Int(2)});  // one fits, one is lost
  // The loop waits while the events wait: it does not spin over them.
  const std::clock_t cpu = std::clock();
  host.Pump(300);
  EXPECT_LT(static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC, 0.15);
  EXPECT_TRUE(host.Events().empty());
  EXPECT_EQ(host.LostEvents(), 1u);
  host.SetScriptBusy(false);
  ASSERT_TRUE(host.DeliverEvents());
  EXPECT_EQ(host.Events().size(), 3u);
}

TEST_F(ProbeHost, TheConnectionsOtherSlotsAsTheAddInCallsThem) {
  // Through the interface, as the add-in holds it.
  IAddInDefBaseEx* connection =
      static_cast<IAddInDefBaseEx*>(static_cast<IAddInDefBase*>(probe->ConnectionInterface()));
  Connection* c = host.ConnectionOf(*probe);
  EXPECT_TRUE(connection->AddError(1006, u"NOTILKA", u"Текст", -2147467259L));
  const auto errors = c->Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 1006);
  EXPECT_EQ(errors[0].source, u"NOTILKA");
  EXPECT_EQ(errors[0].description, u"Текст");
  EXPECT_EQ(errors[0].scode, -2147467259L);  // a long is 8 bytes: passed whole
  std::u16string line = u"Строка";
  EXPECT_TRUE(connection->SetStatusLine(line.data()));
  EXPECT_EQ(c->StatusLines(), std::vector<std::u16string>{u"Строка"});
  EXPECT_EQ(connection->GetInterface(0), nullptr);
  EXPECT_FALSE(connection->Read(line.data(), nullptr, nullptr, nullptr));
  // CleanEventBuffer drops what waits.
  ASSERT_TRUE(connection->SetEventBufferDepth(3));
  EXPECT_EQ(connection->GetEventBufferDepth(), 3);
  host.Call(*probe, u"Raise", {Arg::Int(2)});
  EXPECT_EQ(c->Queued(), 2u);
  connection->CleanEventBuffer();
  EXPECT_EQ(c->Queued(), 0u);
  host.Pump(20);
  EXPECT_TRUE(host.Events().empty());
}

// ---- Threads ------------------------------------------------------------------------------

TEST_F(ProbeHost, AnEventFromAnotherThreadRunsLaterOnTheHostsThread) {
  auto r = host.Call(*probe, u"RaiseFromThread", {Arg::Int(1)});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.result.Int(), 1);
  EXPECT_TRUE(host.Events().empty()) << "the handler ran on the raising thread";
  ASSERT_TRUE(host.DeliverEvents());
  const auto events = host.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].raisedOn, host.Thread());
  EXPECT_EQ(events[0].deliveredOn, host.Thread());
}

TEST_F(ProbeHost, TheLoopWakesForAnEventRaisedWhileItWaits) {
  Connection* c = host.ConnectionOf(*probe);
  std::thread raiser([c] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::u16string source = u"PROBE", message = u"Late", data = u"";
    c->ExternalEvent(source.data(), message.data(), data.data());
  });
  const bool got = host.WaitForEvent(u"Late", 3000);
  raiser.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(host.Events().back().deliveredOn, host.Thread());
}

// The client's interfaces belong to its thread: another thread may call
// them only while the host's thread waits inside a call to the add-in.
// ExternalEvent alone may come at any time.
TEST_F(ProbeHost, OnlyEventsMayComeFromAnotherThreadOutsideACall) {
  Connection* c = host.ConnectionOf(*probe);
  ASSERT_NE(c, nullptr);
  struct Case {
    const char* slot;
    std::function<void()> call;
  } cases[] = {
      {"AddError", [c] { c->AddError(1002, u"PROBE", u"late", 0); }},
      {"SetEventBufferDepth", [c] { c->SetEventBufferDepth(2); }},
      {"GetEventBufferDepth", [c] { c->GetEventBufferDepth(); }},
      {"SetStatusLine", [c] {
         std::u16string text = u"late";
         c->SetStatusLine(text.data());
       }},
      {"AllocMemory", [this] {
         void* p = nullptr;
         if (host.memory.AllocMemory(&p, 8)) host.memory.FreeMemory(&p);
       }},
      {"ExternalEvent", [c] {
         std::u16string source = u"PROBE", message = u"Late", data = u"";
         c->ExternalEvent(source.data(), message.data(), data.data());
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.slot);
    BreachCapture capture;
    std::thread(k.call).join();
    const auto breaches = capture.Breaches();
    if (std::string(k.slot) == "ExternalEvent") {
      EXPECT_TRUE(breaches.empty()) << Joined(breaches);
    } else {
      EXPECT_TRUE(Has(breaches, std::string("called ") + k.slot + " on a thread of its own"))
          << Joined(breaches);
    }
  }
  host.DeliverEvents();
  // Inside a call the same slots are the add-in's to use from any thread.
  BreachCapture capture;
  EXPECT_TRUE(host.Call(*probe, u"RaiseFromThread", {Arg::Int(1)}).ok);
  EXPECT_TRUE(capture.Breaches().empty()) << Joined(capture.Breaches());
}

TEST_F(ProbeHost, SynchronousHandlersRunAtOnceOnTheRaisingThread) {
  host.SetSynchronousEvents(true);
  auto r = host.Call(*probe, u"RaiseFromThread", {Arg::Int(1)});
  ASSERT_EQ(r.result.Int(), 1);
  auto events = host.Events();
  ASSERT_EQ(events.size(), 1u) << "the handler did not run inside ExternalEvent";
  EXPECT_EQ(events[0].deliveredOn, events[0].raisedOn);
  EXPECT_NE(events[0].deliveredOn, host.Thread());
  // No queue: the depth does not bound them, and a handler may call back
  // into the add-in from inside ExternalEvent.
  std::vector<std::u16string> echoed;
  host.onEvent = [&](const ExternalEvent& e) {
    echoed.push_back(host.Call(*probe, u"Echo", {Arg::Text(e.data)}).resultText);
  };
  r = host.Call(*probe, u"Raise", {Arg::Int(3)});
  EXPECT_EQ(r.result.Int(), 3);
  EXPECT_EQ(host.LostEvents(), 0u);
  EXPECT_EQ(echoed, (std::vector<std::u16string>{u"0", u"1", u"2"}));
}

// ---- Parameter arrays ---------------------------------------------------------------------

TEST_F(ProbeHost, TheArrayHasExactlyTheMethodsParameters) {
  const std::vector<Arg> args = {Arg::Int(1), Arg::Int(2), Arg::Int(3)};
  auto r = host.Call(*probe, u"Three", args);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.passed.size(), 3u);
  EXPECT_EQ(r.result.Int(), 6);
  // The probe refuses an array of another length, as a sound add-in does.
  for (long count : {0L, 2L, 4L}) {
    auto wrong = host.CallWithCount(*probe, u"Three", args, count);
    EXPECT_FALSE(wrong.ok) << count;
    EXPECT_EQ(wrong.passed.size(), static_cast<std::size_t>(count));
  }
  // A short array is never longer than the method's own.
  EXPECT_FALSE(host.CallShort(*probe, u"Three", args, 1).ok);
  EXPECT_EQ(host.CallShort(*probe, u"Three", args, 5).passed.size(), 3u);
}

TEST_F(ProbeHost, AReadPastTheArrayFaultsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(host.Call(*probe, u"ReadPast", {Arg::Int(1)}), "");
}

// ---- The fourth table, the unload ----------------------------------------------------------

TEST(LinuxHost, AnObjectWithoutItsFourthTableIsABreach) {
  Host host(NoWindow());
  ASSERT_TRUE(host.Load(NOTILKA_PROBE)) << host.LoadError();
  BreachCapture capture;
  ASSERT_NE(host.Attach(u"Old"), nullptr);
  const auto breaches = capture.Breaches();
  ASSERT_EQ(breaches.size(), 1u);
  EXPECT_NE(breaches[0].find("no UserLanguageBase table"), std::string::npos) << breaches[0];
}

TEST(LinuxHost, TheUnloadReallyUnmapsTheAddIn) {
  struct Case {
    const char* path;
    bool unmapped;
  } cases[] = {{NOTILKA_PROBE, true}, {NOTILKA_PROBE_UNIQUE, false}};
  for (const auto& c : cases) {
    Host host(NoWindow());
    ASSERT_TRUE(host.Load(c.path)) << host.LoadError();
    ASSERT_NE(host.Attach(u"Probe"), nullptr);
    BreachCapture capture;
    EXPECT_EQ(host.Unload(), c.unmapped) << c.path;
    EXPECT_EQ(capture.Breaches().size(), c.unmapped ? 0u : 1u) << c.path;
    void* still = dlopen(c.path, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still == nullptr, c.unmapped) << c.path;
    if (still) dlclose(still);
  }
}

// What the process holds before a host and after it: threads, descriptors
// (the host's X connection among them), the add-in's mappings.
TEST(LinuxHost, AHostLeavesNothingBehind) {
  QueuedEvents();  // the event queue and its wake-up descriptor last as long as the process
  const std::size_t threads = ThreadCount();
  const std::size_t descriptors = OpenDescriptors().size();
  ASSERT_EQ(MappingsOf(NOTILKA_PROBE), 0u);
  {
    Host host;
    ASSERT_NE(host.MainWindow(), 0u) << host.MainWindowError();
    ASSERT_TRUE(host.Load(NOTILKA_PROBE));
    EXPECT_GT(MappingsOf(NOTILKA_PROBE), 0u);
    Component* c = host.Attach(u"Probe");
    ASSERT_NE(c, nullptr);
    host.Call(*c, u"RaiseFromThread", {Arg::Int(2)});
    EXPECT_EQ(ThreadCount(), threads);  // the probe's thread was joined
    EXPECT_GT(OpenDescriptors().size(), descriptors);
    host.Unload();
    EXPECT_EQ(MappingsOf(NOTILKA_PROBE), 0u);
  }
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(OpenDescriptors().size(), descriptors);
}

TEST(LinuxHost, ALibraryWithoutTheExportsIsNotLoaded) {
  Host host(NoWindow());
  EXPECT_FALSE(host.Load("libm.so.6"));
  EXPECT_NE(host.LoadError().find("does not export GetClassNames"), std::string::npos)
      << host.LoadError();
  EXPECT_FALSE(host.Load("/nonexistent/libNotilkaLin64.so"));
}

// ---- The main window -----------------------------------------------------------------------

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

TEST(LinuxHost, TheMainWindowIsAManagedNormalWindowOfThisProcess) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/rig-linux.sh";
  Host host;
  ASSERT_NE(host.MainWindow(), 0u) << host.MainWindowError();
  ASSERT_TRUE(host.WaitForMainWindowManaged()) << "the window manager never listed it";
  MainWindowState s = host.MainWindowNow();
  EXPECT_TRUE(s.exists);
  EXPECT_TRUE(s.viewable);
  EXPECT_FALSE(s.skipTaskbar);
  EXPECT_EQ(s.pid, static_cast<std::uint32_t>(getpid()));
  // As another client of the display sees it.
  const std::string props = Capture("xprop -id " + std::to_string(host.MainWindow()) +
                                " _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR _NET_WM_NAME");
  EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos) << props;
  EXPECT_NE(props.find("WM_TRANSIENT_FOR:  not found"), std::string::npos) << props;
  EXPECT_NE(props.find("1С:Предприятие"), std::string::npos) << props;
  host.DestroyMainWindow();
  host.Pump(20);
  EXPECT_FALSE(host.MainWindowNow().exists);
}

// The scene the add-in's lookup of the main window faces: other top-level
// windows of the process, managed before the main one.
TEST(LinuxHost, OtherWindowsOfTheProcessComeFirstInTheClientList) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/rig-linux.sh";
  HostOptions options;
  options.windowsBeforeMain = {OtherWindow::Unmapped, OtherWindow::Transient, OtherWindow::Dialog,
                               OtherWindow::Splash, OtherWindow::Foreign};
  Host host(options);
  ASSERT_TRUE(host.MainWindowError().empty()) << host.MainWindowError();
  ASSERT_EQ(host.OtherWindows().size(), 5u);
  // _NET_CLIENT_LIST in the window manager's order, as hexadecimal ids.
  const std::string list = Capture("xprop -root _NET_CLIENT_LIST");
  auto at = [&](std::uint32_t w) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%x", w);
    for (std::size_t from = 0;;) {
      const std::size_t i = list.find(hex, from);
      if (i == std::string::npos) return std::string::npos;
      const char next = i + std::strlen(hex) < list.size() ? list[i + std::strlen(hex)] : '\n';
      if (next == ',' || next == '\n') return i;
      from = i + 1;
    }
  };
  const std::size_t main = at(host.MainWindow());
  ASSERT_NE(main, std::string::npos) << list;
  const auto& others = host.OtherWindows();
  EXPECT_EQ(at(others[0]), std::string::npos) << "the unmapped window is listed";
  for (std::size_t k = 1; k < others.size(); ++k) {
    EXPECT_LT(at(others[k]), main) << k << ": " << list;
    EXPECT_TRUE(host.WindowNow(others[k]).viewable) << k;
  }
  EXPECT_NE(Capture("xprop -id " + std::to_string(others[1]) + " WM_TRANSIENT_FOR")
                .find("window id"),
            std::string::npos);
  EXPECT_EQ(host.WindowNow(others[2]).pid, static_cast<std::uint32_t>(getpid()));
  EXPECT_NE(host.WindowNow(others[4]).pid, static_cast<std::uint32_t>(getpid()));
  EXPECT_EQ(host.MainWindowNow().pid, static_cast<std::uint32_t>(getpid()));
}

}  // namespace
