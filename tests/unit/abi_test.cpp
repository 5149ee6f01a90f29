// The host's binary interface as the bridge describes it, per target, held
// to the known facts of each client: the value record, the slots of every
// operation the bridge calls or fills, the width of long, the instance
// record. The Linux row is checked here long before a Linux build exists.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "bridge/Abi.h"
#include "bridge/BridgeInternals.h"

using namespace notilka::bridge;

namespace {

struct RecordCase {
  const TAbi* abi;
  std::size_t recordSize;
  std::size_t tagOffset;
  std::size_t textLengthOffset;
  std::size_t elementsOffset;
  int firstSlot;
  std::size_t longSize;
  std::size_t instanceRecordSize;
  TCxxAbi cxx;
};

const RecordCase kRecordCases[] = {
    {&kAbiWin32, 48, 44, 4, 40, 1, 4, 32, TCxxAbi::Microsoft},
    {&kAbiWin64, 48, 44, 8, 40, 1, 4, 64, TCxxAbi::Microsoft},
    {&kAbiLinux64, 64, 60, 8, 56, 2, 8, 64, TCxxAbi::Itanium},
};

TEST(AbiDescription, ValueRecordSlotsLongAndInstanceRecordPerTarget) {
  for (const RecordCase& c : kRecordCases) {
    const TAbi& abi = *c.abi;
    SCOPED_TRACE(abi.Name);
    EXPECT_EQ(abi.RecordSize, c.recordSize);
    EXPECT_EQ(abi.RecordAlign, 8u);
    EXPECT_EQ(abi.TextOffset, 0u);
    EXPECT_EQ(abi.TextLengthOffset, c.textLengthOffset);
    EXPECT_EQ(abi.ElementsOffset, c.elementsOffset);
    EXPECT_EQ(abi.TagOffset, c.tagOffset);
    // The tag is the record's last word, the element count the one before.
    EXPECT_EQ(abi.TagOffset + 4, abi.RecordSize);
    EXPECT_EQ(abi.ElementsOffset + 4, abi.TagOffset);
    // The text's length follows its pointer.
    EXPECT_EQ(abi.TextLengthOffset, abi.TextOffset + abi.PointerSize);
    EXPECT_EQ(abi.FirstSlot, c.firstSlot);
    EXPECT_EQ(abi.FirstSlot, abi.Cxx == TCxxAbi::Itanium ? 2 : 1)
        << "one destructor slot in the Microsoft ABI, two in the Itanium ABI";
    EXPECT_EQ(abi.Cxx, c.cxx);
    EXPECT_EQ(abi.LongSize, c.longSize);
    EXPECT_EQ(abi.InstanceTables, 4u);
    EXPECT_EQ(InstanceRecordSize(abi), c.instanceRecordSize);
    EXPECT_EQ(TableWordOffset(abi, abi.InstanceTables), c.instanceRecordSize / 2)
        << "the first object word follows the table words";
  }
}

TEST(AbiDescription, LinuxInstanceRecordHasFourTablePointersOneWordApart) {
  const std::size_t expected[] = {0, 8, 16, 24};
  ASSERT_EQ(kAbiLinux64.InstanceTables, std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(TableWordOffset(kAbiLinux64, i), expected[i]) << "table " << i;
  }
}

struct SlotCase {
  const char* operation;
  int index;  // the operation's number in its interface
  int win;    // its slot on both Windows targets
  int linux64;  // its slot on Linux 64
};

const SlotCase kSlotCases[] = {
    {"IMemoryManager::AllocMemory", kMemoryAllocMemory, 1, 2},
    {"IMemoryManager::FreeMemory", kMemoryFreeMemory, 2, 3},
    {"IAddInDefBase::AddError", kConnectionAddError, 1, 2},
    {"IAddInDefBase::Read", kConnectionRead, 2, 3},
    {"IAddInDefBase::Write", kConnectionWrite, 3, 4},
    {"IAddInDefBase::RegisterProfileAs", kConnectionRegisterProfileAs, 4, 5},
    {"IAddInDefBase::SetEventBufferDepth", kConnectionSetEventBufferDepth, 5, 6},
    {"IAddInDefBase::GetEventBufferDepth", kConnectionGetEventBufferDepth, 6, 7},
    {"IAddInDefBase::ExternalEvent", kConnectionExternalEvent, 7, 8},
    {"IAddInDefBase::CleanEventBuffer", kConnectionCleanEventBuffer, 8, 9},
    {"IAddInDefBase::SetStatusLine", kConnectionSetStatusLine, 9, 10},
    {"IAddInDefBase::ResetStatusLine", kConnectionResetStatusLine, 10, 11},
    {"IInitDoneBase::Init", kInitDoneInit, 1, 2},
    {"IInitDoneBase::setMemManager", kInitDoneSetMemManager, 2, 3},
    {"IInitDoneBase::GetInfo", kInitDoneGetInfo, 3, 4},
    {"IInitDoneBase::Done", kInitDoneDone, 4, 5},
    {"ILanguageExtenderBase::RegisterExtensionAs", kLanguageRegisterExtensionAs, 1, 2},
    {"ILanguageExtenderBase::GetNProps", kLanguageGetNProps, 2, 3},
    {"ILanguageExtenderBase::FindProp", kLanguageFindProp, 3, 4},
    {"ILanguageExtenderBase::GetPropName", kLanguageGetPropName, 4, 5},
    {"ILanguageExtenderBase::GetPropVal", kLanguageGetPropVal, 5, 6},
    {"ILanguageExtenderBase::SetPropVal", kLanguageSetPropVal, 6, 7},
    {"ILanguageExtenderBase::IsPropReadable", kLanguageIsPropReadable, 7, 8},
    {"ILanguageExtenderBase::IsPropWritable", kLanguageIsPropWritable, 8, 9},
    {"ILanguageExtenderBase::GetNMethods", kLanguageGetNMethods, 9, 10},
    {"ILanguageExtenderBase::FindMethod", kLanguageFindMethod, 10, 11},
    {"ILanguageExtenderBase::GetMethodName", kLanguageGetMethodName, 11, 12},
    {"ILanguageExtenderBase::GetNParams", kLanguageGetNParams, 12, 13},
    {"ILanguageExtenderBase::GetParamDefValue", kLanguageGetParamDefValue, 13, 14},
    {"ILanguageExtenderBase::HasRetVal", kLanguageHasRetVal, 14, 15},
    {"ILanguageExtenderBase::CallAsProc", kLanguageCallAsProc, 15, 16},
    {"ILanguageExtenderBase::CallAsFunc", kLanguageCallAsFunc, 16, 17},
    {"LocaleBase::SetLocale", kLocaleSetLocale, 1, 2},
    {"UserLanguageBase::SetUserInterfaceLanguageCode", kUserLanguageSetUserInterfaceLanguageCode,
     1, 2},
};

TEST(AbiDescription, EveryOperationSlotPerTarget) {
  for (const SlotCase& c : kSlotCases) {
    SCOPED_TRACE(c.operation);
    EXPECT_EQ(SlotOf(kAbiWin32, c.index), c.win);
    EXPECT_EQ(SlotOf(kAbiWin64, c.index), c.win);
    EXPECT_EQ(SlotOf(kAbiLinux64, c.index), c.linux64);
  }
}

// What ClearValue releases a record's contents through: a host text or
// buffer through the memory manager's FreeMemory, which follows the host's
// destructor slots, and an interface value through IUnknown's Release, which
// COM puts at the start of the table with no destructor slot before it.
TEST(AbiDescription, TheSlotsClearValueReleasesThroughPerTarget) {
  struct Case {
    const TAbi* abi;
    int freeMemory;
    int unknownQueryInterface;
    int unknownRelease;
  };
  const Case cases[] = {
      {&kAbiWin32, 2, 0, 2},
      {&kAbiWin64, 2, 0, 2},
      // The interface value's layout on Linux is assumed to be COM's.
      {&kAbiLinux64, 3, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.abi->Name);
    EXPECT_EQ(SlotOf(*c.abi, kMemoryFreeMemory), c.freeMemory);
    EXPECT_EQ(UnknownSlotOf(*c.abi, kUnknownQueryInterface), c.unknownQueryInterface);
    EXPECT_EQ(UnknownSlotOf(*c.abi, kUnknownAddRef), c.unknownRelease - 1);
    EXPECT_EQ(UnknownSlotOf(*c.abi, kUnknownRelease), c.unknownRelease);
  }
  EXPECT_EQ(offsetof(IMemoryManagerTable, FreeMemory),
            static_cast<std::size_t>(SlotOf(kAbi, kMemoryFreeMemory)) * sizeof(void*));
  EXPECT_EQ(kUnknownReleaseSlot, UnknownSlotOf(kAbi, kUnknownRelease));
}

TEST(AbiDescription, TablesEndAfterTheirLastOperation) {
  struct Case {
    const char* table;
    int operations;
    std::size_t win;
    std::size_t linux64;
  };
  const Case cases[] = {
      {"IMemoryManager", kMemoryManagerOperations, 3, 4},
      {"IAddInDefBase", kConnectionOperations, 11, 12},
      {"IInitDoneBase", kInitDoneOperations, 5, 6},
      {"ILanguageExtenderBase", kLanguageExtenderOperations, 17, 18},
      {"LocaleBase", kLocaleOperations, 2, 3},
      {"UserLanguageBase", kUserLanguageOperations, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(TableSlots(kAbiWin32, c.operations), c.win);
    EXPECT_EQ(TableSlots(kAbiWin64, c.operations), c.win);
    EXPECT_EQ(TableSlots(kAbiLinux64, c.operations), c.linux64);
  }
}

// The build's own target: the description the bridge compiles with, and the
// tables it fills, with null destructor slots and every operation present.
TEST(AbiDescription, TargetDescriptionAndTheBridgesTables) {
#if defined(_WIN64)
  EXPECT_EQ(&kAbi, &kAbiWin64);
#elif defined(_WIN32)
  EXPECT_EQ(&kAbi, &kAbiWin32);
#else
  EXPECT_EQ(&kAbi, &kAbiLinux64);
#endif
  EXPECT_EQ(sizeof(tVariant), kAbi.RecordSize);
  EXPECT_EQ(sizeof(TV8InstanceRec), InstanceRecordSize(kAbi));
  EXPECT_EQ(kAddErrorSlot, SlotOf(kAbi, kConnectionAddError));
  EXPECT_EQ(kSetEventBufferDepthSlot, SlotOf(kAbi, kConnectionSetEventBufferDepth));
  EXPECT_EQ(kExternalEventSlot, SlotOf(kAbi, kConnectionExternalEvent));

  FillOperationTables();
  struct Table {
    const char* name;
    std::vector<void*> slots;
    int operations;
  };
  auto slotsOf = [](const auto& table) { return std::vector<void*>(table.begin(), table.end()); };
  const Table tables[] = {
      {"IInitDoneBase", slotsOf(Tables.InitDone), kInitDoneOperations},
      {"ILanguageExtenderBase", slotsOf(Tables.LanguageExtender), kLanguageExtenderOperations},
      {"LocaleBase", slotsOf(Tables.Locale), kLocaleOperations},
      {"UserLanguageBase", slotsOf(Tables.UserLanguage), kUserLanguageOperations},
  };
  for (const Table& t : tables) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.slots.size(), TableSlots(kAbi, t.operations));
    for (std::size_t i = 0; i < t.slots.size(); ++i) {
      if (static_cast<int>(i) < kAbi.FirstSlot) {
        EXPECT_EQ(t.slots[i], nullptr) << "destructor slot " << i;
      } else {
        EXPECT_NE(t.slots[i], nullptr) << "operation slot " << i;
      }
    }
  }
  // Every operation in its own slot: no two slots hold the same function.
  std::vector<void*> all;
  for (const Table& t : tables) {
    for (std::size_t i = static_cast<std::size_t>(kAbi.FirstSlot); i < t.slots.size(); ++i) {
      all.push_back(t.slots[i]);
    }
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i], all[j]) << i << " " << j;
  }
}

}  // namespace
