// Host value records: reading parameters of every type, clearing, writing
// booleans and making host texts, against the host emulator's memory manager.
#include <gtest/gtest.h>

#include <cstring>

#include "HostEmulator.h"
#include "bridge/BridgeInternals.h"

using namespace notilka::bridge;
namespace host = notilka::host;

namespace {

tVariant Record(std::uint32_t tagWord) {
  tVariant v{};
  SetVariantTypeWord(&v, tagWord);
  return v;
}
template <class T>
tVariant RecordOf(std::uint32_t tag, T value) {
  tVariant v = Record(tag);
  std::memcpy(v.bytes, &value, sizeof value);
  return v;
}
tVariant TextRecord(const char16_t* text, std::uint32_t length) {
  tVariant v = Record(VTYPE_PWSTR);
  SetVariantPointer(&v, text);
  SetVariantLength(&v, length);
  return v;
}

struct ReadCase {
  const char* name;
  tVariant record;
  std::int32_t asInt;
  bool asBool;
  std::u16string asText;
};

TEST(HostValues, ReadsEveryType) {
  static const char16_t k123[] = u"123", k12a[] = u"12a", kEmpty[] = u"", kHex[] = u"$10",
                       kNeg[] = u" -5", kCyr[] = u"Привет", kLonger[] = u"7\0tail";
  const ReadCase cases[] = {
      {"empty", Record(VTYPE_EMPTY), 0, false, u""},
      {"i2 -300", RecordOf<std::int16_t>(VTYPE_I2, -300), -300, true, u""},
      {"i4", RecordOf<std::int32_t>(VTYPE_I4, -123456), -123456, true, u""},
      {"i4 zero", RecordOf<std::int32_t>(VTYPE_I4, 0), 0, false, u""},
      {"r4", RecordOf<float>(VTYPE_R4, 7.75f), 7, true, u""},
      {"r8 2.9", RecordOf<double>(VTYPE_R8, 2.9), 2, true, u""},
      {"r8 -2.9", RecordOf<double>(VTYPE_R8, -2.9), -2, true, u""},
      {"r8 0.4", RecordOf<double>(VTYPE_R8, 0.4), 0, false, u""},
      {"date", RecordOf<double>(VTYPE_DATE, 45000.75), 45000, true, u""},
      {"error", RecordOf<std::int32_t>(VTYPE_ERROR, 9), 9, true, u""},
      {"bool 1", RecordOf<std::uint8_t>(VTYPE_BOOL, 1), 0, true, u""},
      {"bool 0", RecordOf<std::uint8_t>(VTYPE_BOOL, 0), 0, false, u""},
      {"bool 0x80", RecordOf<std::uint8_t>(VTYPE_BOOL, 0x80), 0, true, u""},
      {"ui1 200", RecordOf<std::uint8_t>(VTYPE_UI1, 200), 200, true, u""},
      {"text 123", TextRecord(k123, 3), 123, true, u"123"},
      {"text 12a", TextRecord(k12a, 3), 0, false, u"12a"},
      {"text empty", TextRecord(kEmpty, 0), 0, false, u""},
      {"text $10", TextRecord(kHex, 3), 16, true, u"$10"},
      {"text -5", TextRecord(kNeg, 3), -5, true, u" -5"},
      {"text cyrillic", TextRecord(kCyr, 6), 0, false, u"Привет"},
      {"text null", TextRecord(nullptr, 5), 0, false, u""},
      {"text stops at zero", TextRecord(kLonger, 6), 7, true, u"7"},
      {"pstr", RecordOf<const void*>(VTYPE_PSTR, "5"), 0, false, u""},
      {"blob", RecordOf<const void*>(VTYPE_BLOB, "5"), 0, false, u""},
      {"unknown tag 7", RecordOf<std::int32_t>(7, 5), 0, false, u""},
      {"unknown tag 0xFFF", RecordOf<std::int32_t>(0xFFF, 5), 0, false, u""},
      // Only the low 12 bits of the tag word count.
      {"i4 with high tag bits", RecordOf<std::int32_t>(0xF003, 77), 77, true, u""},
      {"text with high tag bits", [&] {
         tVariant v = TextRecord(k123, 3);
         SetVariantTypeWord(&v, 0x7000 | VTYPE_PWSTR);
         return v;
       }(), 123, true, u"123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetValueInt(&c.record), c.asInt);
    EXPECT_EQ(GetValueBool(&c.record), c.asBool);
    EXPECT_EQ(GetValueText(&c.record), c.asText);
  }
}

// The record as raw bytes: the reference at offset 0, pointer-wide; the text
// length right after it (offset 4 in a 32-bit host, 8 in a 64-bit one); the
// tag word at offset 44 of 48. The host emulator reads the same bytes alike.
TEST(HostValues, TextRecordLayoutOfTheArchitecture) {
  constexpr std::size_t kLengthAt = sizeof(void*) == 8 ? 8 : 4;
  static const char16_t kText[] = u"abc";
  tVariant v{};
  SetVariantPointer(&v, kText);
  SetVariantLength(&v, 0x01020304u);
  SetVariantTypeWord(&v, VTYPE_PWSTR);

  const void* p = nullptr;
  std::memcpy(&p, v.bytes, sizeof p);
  EXPECT_EQ(p, kText);
  std::uint32_t length = 0;
  std::memcpy(&length, v.bytes + kLengthAt, sizeof length);
  EXPECT_EQ(length, 0x01020304u);
  std::uint32_t tag = 0;
  std::memcpy(&tag, v.bytes + 44, sizeof tag);
  EXPECT_EQ(tag, 22u);
  for (std::size_t i = sizeof(void*); i < 44; ++i) {
    if (i >= kLengthAt && i < kLengthAt + 4) continue;
    EXPECT_EQ(v.bytes[i], 0) << i;
  }

  host::Value seen;
  std::memcpy(seen.bytes, v.bytes, sizeof seen.bytes);
  EXPECT_EQ(seen.Pointer(), kText);
  EXPECT_EQ(seen.Length(), 0x01020304u);
  EXPECT_EQ(seen.TagDword(), 22u);
  EXPECT_EQ(GetValueText(&v), u"abc");
}

TEST(HostValues, TextRefOnlyForTextTag) {
  static const char16_t kText[] = u"x";
  tVariant text = TextRecord(kText, 1);
  EXPECT_EQ(GetValueTextRef(&text), kText);
  tVariant other = RecordOf<const void*>(VTYPE_PSTR, kText);
  EXPECT_EQ(GetValueTextRef(&other), nullptr);
  EXPECT_EQ(GetValueTextRef(nullptr), nullptr);
}

class HostMemoryTest : public testing::Test {
 protected:
  void SetUp() override { object.MemManager = reinterpret_cast<IMemoryManager*>(&memory); }
  host::MemoryManager memory;
  TV8UserObject object;
};

TEST_F(HostMemoryTest, SetValueBoolReleasesHeldMemoryFirst) {
  for (std::uint32_t tag : {VTYPE_PWSTR, VTYPE_PSTR, VTYPE_BLOB}) {
    SCOPED_TRACE(tag);
    tVariant v = Record(tag);
    void* p = memory.Allocate(16);
    SetVariantPointer(&v, p);
    SetVariantLength(&v, 7);
    v.bytes[30] = 0xAA;
    const std::size_t freesBefore = memory.freeCalls;
    SetValueBool(&object, &v, true);
    EXPECT_EQ(memory.freeCalls, freesBefore + 1);
    EXPECT_FALSE(memory.IsLive(p));
    // tag 11 as a whole 32-bit word, the value byte, zeros elsewhere
    std::uint32_t word;
    std::memcpy(&word, v.bytes + 44, 4);
    EXPECT_EQ(word, 11u);
    EXPECT_EQ(v.bytes[0], 1);
    for (std::size_t i = 1; i < 44; ++i) EXPECT_EQ(v.bytes[i], 0) << i;
  }
}

TEST_F(HostMemoryTest, ClearValueLeavesRecordsWithoutHostMemoryAlone) {
  tVariant v = RecordOf<std::int32_t>(VTYPE_I4, 5);
  SetValueBool(&object, &v, false);
  EXPECT_EQ(memory.freeCalls, 0u);
  EXPECT_EQ(v.bytes[0], 0);
  EXPECT_EQ(VariantType(&v), VTYPE_BOOL);
  // A text record with a null reference frees nothing.
  tVariant t = TextRecord(nullptr, 0);
  ClearValue(&object, &t);
  EXPECT_EQ(memory.freeCalls, 0u);
}

TEST_F(HostMemoryTest, ClearValueWithoutMemoryManagerOnlyZeroes) {
  TV8UserObject bare;
  void* p = memory.Allocate(8);
  tVariant v = Record(VTYPE_PWSTR);
  SetVariantPointer(&v, p);
  ClearValue(&bare, &v);
  EXPECT_EQ(VariantType(&v), 0u);
  EXPECT_EQ(VariantPointer(&v), nullptr);
  EXPECT_TRUE(memory.IsLive(p));
  ClearValue(nullptr, &v);
  ClearValue(&object, nullptr);
}

struct FakeInterface {
  void* const* table;
  int releases = 0;
  static unsigned long __stdcall Release(FakeInterface* self) { return ++self->releases; }
};

TEST_F(HostMemoryTest, ClearValueReleasesAnInterfaceOnce) {
  static void* const table[] = {nullptr, nullptr,
                                reinterpret_cast<void*>(&FakeInterface::Release)};
  FakeInterface iface{table};
  tVariant v = RecordOf<void*>(VTYPE_INTERFACE, &iface);
  ClearValue(&object, &v);
  EXPECT_EQ(iface.releases, 1);
  EXPECT_EQ(VariantPointer(&v), nullptr);
  ClearValue(&object, &v);
  EXPECT_EQ(iface.releases, 1);
}

TEST_F(HostMemoryTest, MakeHostText) {
  WCHAR_T* empty = MakeHostText(object.MemManager, u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(memory.SizeOf(empty), 2u);
  EXPECT_EQ(empty[0], 0);
  WCHAR_T* text = MakeHostText(object.MemManager, u"Имя");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(memory.SizeOf(text), 8u);
  EXPECT_EQ(std::u16string(text), u"Имя");
  memory.Free(empty);
  memory.Free(text);

  memory.refuse = true;
  EXPECT_EQ(MakeHostText(object.MemManager, u"x"), nullptr);
  EXPECT_EQ(MakeHostText(nullptr, u"x"), nullptr);
}

TEST(AnsiCodePage, IsWindows1251InTheRig) {
  EXPECT_EQ(GetACP(), 1251u);
  EXPECT_EQ(WideToAnsi(u"Ёж"), "\xA8\xE6");
  EXPECT_EQ(AnsiToWide("\xA8\xE6"), u"Ёж");
  // Characters outside the code page are lost, not kept.
  EXPECT_EQ(WideToAnsi(u"漢"), "?");
}

}  // namespace
