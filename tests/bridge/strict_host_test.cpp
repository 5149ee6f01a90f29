// The host emulator's own rules, as strict as the client's: memory freed
// only once and only if the host gave it out, a connection that dies with its
// object, and the event queue with its depth, a busy script and the
// synchronous mode.
#include <string>
#include <vector>

#include "support.h"

using notilka::host::Arg;
using notilka::host::BreachCapture;
using notilka::host::Connection;
using notilka::host::Host;
using notilka::host::MemoryManager;

namespace {

// The connection's slots as the add-in calls them, in the client's order.
struct Slots {
  explicit Slots(Connection& c) : self(c.Interface()), table(c.table) {}
  bool AddError(unsigned short code, const wchar_t* source, const wchar_t* text, long scode) {
    using Fn = bool(__stdcall*)(void*, unsigned short, const wchar_t*, const wchar_t*, long);
    return reinterpret_cast<Fn>(table[1])(self, code, source, text, scode);
  }
  bool SetDepth(long depth) {
    return reinterpret_cast<bool(__stdcall*)(void*, long)>(table[5])(self, depth);
  }
  long Depth() { return reinterpret_cast<long(__stdcall*)(void*)>(table[6])(self); }
  bool Event(const wchar_t* message) {
    using Fn = bool(__stdcall*)(void*, const wchar_t*, const wchar_t*, const wchar_t*);
    return reinterpret_cast<Fn>(table[7])(self, L"TEST", message, L"data");
  }
  void Clean() { reinterpret_cast<void(__stdcall*)(void*)>(table[8])(self); }
  bool Status(const wchar_t* text) {
    return reinterpret_cast<bool(__stdcall*)(void*, const wchar_t*)>(table[9])(self, text);
  }
  void* self;
  const void* const* table;
};

void FreeThroughSlot(MemoryManager& m, void* p) {
  using Fn = void(__stdcall*)(void*, void**);
  reinterpret_cast<Fn>(m.table[2])(m.Interface(), &p);
}

TEST(StrictHost, ForeignAndRepeatedFreesAreBreaches) {
  MemoryManager memory;
  static int foreign = 0;
  struct Case {
    const char* name;
    bool allocate, freeTwice;
    std::size_t breaches;
    const char* says;
  } cases[] = {
      {"allocated, freed once", true, false, 0, ""},
      {"allocated, freed twice", true, true, 1, "freed before"},
      {"never allocated", false, false, 1, "never gave out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BreachCapture capture;
    void* p = c.allocate ? memory.Allocate(8) : &foreign;
    FreeThroughSlot(memory, p);
    if (c.freeTwice) FreeThroughSlot(memory, p);
    ASSERT_EQ(capture.Breaches().size(), c.breaches);
    if (c.breaches) {
      EXPECT_NE(capture.Breaches()[0].find(c.says), std::string::npos);
    }
  }
  // The host's own frees of add-in texts follow the same rule.
  BreachCapture capture;
  memory.Free(&foreign);
  EXPECT_EQ(capture.Breaches().size(), 1u);
  EXPECT_EQ(memory.LiveCount(), 0u);
}

TEST(StrictHost, AConnectionIsPoisonedAfterItsObjectsDone) {
  Host host;
  ASSERT_TRUE(host.Load(notilka::test::AddinPath(L"BridgeProbe.dll")));
  auto* probe = host.Attach(L"TBridgeProbe");
  ASSERT_NE(probe, nullptr);
  Connection& c = *host.ConnectionOf(*probe);
  Slots slots(c);
  EXPECT_TRUE(slots.Event(L"BEFORE"));
  host.Detach(probe);
  ASSERT_TRUE(c.Poisoned());
  BreachCapture capture;
  EXPECT_FALSE(slots.Event(L"AFTER"));
  EXPECT_FALSE(slots.AddError(1, L"src", L"text", 0));
  EXPECT_EQ(capture.Breaches().size(), 2u);
  // The event queued before Done went with the connection.
  host.DeliverEvents();
  EXPECT_TRUE(host.events.empty());
}

TEST(StrictHost, TheQueueHoldsItsDepthAndLosesWhatComesPastIt) {
  Host host;
  Connection& c = host.NewConnection();
  Slots slots(c);
  EXPECT_EQ(slots.Depth(), 1);
  EXPECT_TRUE(slots.Event(L"E1"));
  EXPECT_FALSE(slots.Event(L"E2"));  // the queue of one is full
  EXPECT_TRUE(host.events.empty());   // nothing runs inside ExternalEvent
  ASSERT_TRUE(host.DeliverEvents());
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].message, L"E1");
  EXPECT_EQ(host.LostEvents(), 1u);
  // A deeper queue, held by a busy script.
  EXPECT_FALSE(slots.SetDepth(0));
  EXPECT_TRUE(slots.SetDepth(3));
  EXPECT_EQ(slots.Depth(), 3);
  host.SetScriptBusy(true);
  const bool results[] = {slots.Event(L"A"), slots.Event(L"B"), slots.Event(L"C"),
                          slots.Event(L"D")};
  EXPECT_EQ(std::vector<bool>(results, results + 4),
            (std::vector<bool>{true, true, true, false}));
  EXPECT_FALSE(host.DeliverEvents(200));
  EXPECT_EQ(host.events.size(), 1u);
  host.SetScriptBusy(false);
  ASSERT_TRUE(host.DeliverEvents());
  std::vector<std::wstring> got;
  for (const auto& e : host.events) got.push_back(e.message);
  EXPECT_EQ(got, (std::vector<std::wstring>{L"E1", L"A", L"B", L"C"}));
  EXPECT_EQ(host.LostEvents(), 2u);
  // CleanEventBuffer drops what waits.
  EXPECT_TRUE(slots.Event(L"X"));
  slots.Clean();
  ASSERT_TRUE(host.DeliverEvents());
  EXPECT_EQ(host.events.size(), 4u);
}

TEST(StrictHost, TheSynchronousModeRunsTheHandlerInsideTheEvent) {
  Host host;
  host.SetSynchronousEvents(true);
  Connection& c = host.NewConnection();
  Slots slots(c);
  int inside = 0;
  host.onEvent = [&](const notilka::host::ExternalEvent&) { ++inside; };
  EXPECT_TRUE(slots.Event(L"A"));
  EXPECT_TRUE(slots.Event(L"B"));  // no queue to fill
  EXPECT_EQ(inside, 2);
  EXPECT_EQ(host.LostEvents(), 0u);
}

TEST(StrictHost, AddErrorAndTheStatusLineAreRecorded) {
  Host host;
  Connection& c = host.NewConnection();
  Slots slots(c);
  EXPECT_TRUE(slots.AddError(1006, L"Notilka", L"Описание", 0x80004005L));
  EXPECT_TRUE(slots.AddError(3, L"", L"", 0));
  const auto errors = host.Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, 1006);
  EXPECT_EQ(errors[0].source, L"Notilka");
  EXPECT_EQ(errors[0].description, L"Описание");
  EXPECT_EQ(errors[0].scode, static_cast<long>(0x80004005L));
  EXPECT_EQ(errors[1].code, 3);
  EXPECT_TRUE(slots.Status(L"строка"));
  EXPECT_EQ(c.statusLines, std::vector<std::wstring>{L"строка"});
}

// A newer client calls SetUserInterfaceLanguageCode through the record's
// fourth word without looking: a record of three interfaces, whose fourth
// word is zero, is a breach (the client would crash), not a call.
TEST(StrictHost, ARecordWithoutTheFourthTableIsABreach) {
  MemoryManager memory;
  static void* table[2] = {nullptr, nullptr};
  struct Case {
    const char* name;
    void* fourth;
  } cases[] = {{"a zero fourth word", nullptr}, {"a table with an empty slot", table}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* record[8] = {table, table, table, c.fourth, nullptr, nullptr, nullptr, nullptr};
    notilka::host::Component component(record, memory);
    BreachCapture capture;
    component.SetUserInterfaceLanguageCode(L"en");
    ASSERT_EQ(capture.Breaches().size(), 1u);
    EXPECT_NE(capture.Breaches()[0].find("UserLanguageBase"), std::string::npos);
  }
}

}  // namespace
