// platform/linux as the core uses it, without the host: the code page, the
// system's error texts and file heads, file existence and the names'
// collation.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/ClassLibrary.h"
#include "platform/CodePage.h"
#include "platform/Collation.h"
#include "platform/SystemErrors.h"
#include "platform/linux/Utf8.h"

using namespace notilka::platform;

namespace {

TEST(LinuxCodePage, Utf8BothWays) {
  struct Case {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"", ""},
      {u"42", "42"},
      {u"Привет", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {u"1\u0421:Предприятие", "1\xD0\xA1:\xD0\x9F\xD1\x80\xD0\xB5\xD0\xB4\xD0\xBF\xD1\x80\xD0\xB8"
                               "\xD1\x8F\xD1\x82\xD0\xB8\xD0\xB5"},
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToSystemCodePage(c.text), c.bytes);
    EXPECT_EQ(FromSystemCodePage(c.bytes), c.text);
  }
}

TEST(LinuxCodePage, WhatUtf8CannotCarry) {
  // A lone surrogate is a character the code page lacks.
  EXPECT_EQ(ToSystemCodePage(std::u16string(u"a\xD800" u"b")), "a?b");
  // One unpaired unit gives one question mark, whether it is the high half, as above, or the low
  // half here.
  EXPECT_EQ(ToSystemCodePage(std::u16string(u"\xDC00")), "?");
  // Bytes that are no UTF-8 are refused whole.
  for (const char* bytes : {"\xFF", "a\x80", "\xC0\xAF", "\xE2\x82", "\xED\xA0\x80",
                            "\xF4\x90\x80\x80", "12\xD0"}) {
    // The rows are, in order, a byte UTF-8 never uses, a stray continuation byte, an overlong
    // form, a cut sequence, an encoded surrogate, a value above U+10FFFF and a good start with a
    // cut end. The last must not yield "12". An empty result also comes from empty input, so it
    // alone does not tell a caller that decoding failed.
    EXPECT_EQ(FromSystemCodePage(bytes), u"") << bytes;
  }
}

// What a person reads: a lone surrogate shows as U+FFFD, the rest whole.
TEST(LinuxCodePage, ScreenTextsAreAlwaysValidUtf8) {
  // A low half followed by a high half is no pair, so that row expects two replacement characters
  // of three bytes each.
  struct Case {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"", ""},
      {std::u16string(u"a\xD800" u"b"), "a\xEF\xBF\xBD" "b"},
      {std::u16string(u"\xDC00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::u16string(u"x\xD83D"), "x\xEF\xBF\xBD"},
      {u"\U0001F600 Учёт", "\xF0\x9F\x98\x80 \xD0\xA3\xD1\x87\xD1\x91\xD1\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ForScreen(c.text), c.bytes);
  // Texts that refuse a lone surrogate still do.
  EXPECT_EQ(Utf8Of(std::u16string(u"a\xD800"), 0), "");
}

TEST(LinuxSystemErrors, TextsAndCodes) {
  EXPECT_EQ(SystemErrorText(ENOENT, TSystemTextLanguage::English), u"No such file or directory");
  EXPECT_EQ(SystemErrorText(EACCES, TSystemTextLanguage::English), u"Permission denied");
  EXPECT_FALSE(SystemErrorText(ENOENT, TSystemTextLanguage::Any).empty());
  // Zero still maps to a failure: the constant has its top bit set, so it is negative as a signed
  // 32-bit value, like the negated errno below.
  EXPECT_EQ(FailureCodeOf(0), static_cast<std::int32_t>(0x80004005u));
  EXPECT_EQ(FailureCodeOf(ENOENT), -ENOENT);
  EXPECT_LT(FailureCodeOf(InvalidDataError()), 0);
}

// Gives each test its own temporary directory, so the files of one test can't affect another.
class LinuxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array, copied to dir
    // only after the call succeeds.
    char pattern[] = "/tmp/notilka-platform-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // rmdir removes only empty directories, hence files first, then sub, then the parent. Tests
    // that made no sub just let that call fail.
    for (const auto& f : files) std::remove(f.c_str());
    rmdir((dir + "/sub").c_str());
    rmdir(dir.c_str());
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    files.push_back(path);
    return path;
  }
  static std::u16string Path(const std::string& utf8) { return FromSystemCodePage(utf8); }

  std::string dir;
  std::vector<std::string> files;
};

TEST_F(LinuxFiles, ReadFileHead) {
  const std::string bitmap = Write("a.bmp", "BM123456");
  // The explicit length keeps both zero bytes; without it the string would end at the first one
  // and the file would be empty.
  const std::string shortFile = Write("\xD0\xB7\xD0\xBD\xD0\xB0\xD1\x87\xD0\xBE\xD0\xBA.ico", std::string("\x00\x00", 2));
  const std::string empty = Write("empty", "");
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  struct Case {
    std::u16string path;
    bool ok;
    // A file shorter than the buffer is a success with a smaller count: two bytes give 2, an empty
    // file gives 0.
    std::size_t read;
    std::uint32_t error;
    std::string head;
  } cases[] = {
      {Path(bitmap), true, 4, 0, "BM12"},
      {Path(shortFile), true, 2, 0, std::string("\x00\x00", 2)},
      {Path(empty), true, 0, 0, ""},
      {Path(dir + "/missing.bmp"), false, 0, ENOENT, ""},
      {Path(dir + "/sub"), false, 0, EISDIR, ""},
      {u"", false, 0, ENOENT, ""},
      {std::u16string(u"/tmp/\xD800.bmp"), false, 0, ENOENT, ""},
  };
  for (const auto& c : cases) {
    unsigned char head[4] = {};
    // Starting at 99, a value no row expects, shows that the call sets both outputs on success and
    // on failure alike.
    std::size_t read = 99;
    std::uint32_t error = 99;
    EXPECT_EQ(ReadFileHead(c.path, head, sizeof head, read, error), c.ok);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), read), c.head);
  }
}

TEST_F(LinuxFiles, FileExistsForFilesOnly) {
  const std::string file = Write("\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.ico", "x");
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  EXPECT_TRUE(FileExists(Path(file)));
  EXPECT_FALSE(FileExists(Path(dir + "/sub")));
  EXPECT_FALSE(FileExists(Path(dir + "/missing")));
  EXPECT_FALSE(FileExists(u""));
}

std::string Key(const std::u16string& name) {
  TNameKey key;
  MakeNameKey(name.data(), name.size(), key);
  return key.Data ? std::string(reinterpret_cast<const char*>(key.Data), key.Length) : "<none>";
}

// Only letter case may be ignored: Ё and Е stay different, and a trailing zero unit counts as part
// of the name.
TEST(LinuxCollation, KeysMatchInAnyLetterCaseOnly) {
  const std::u16string longName(300, u'ж');
  const std::u16string longUpper(300, u'Ж');
  struct Case {
    std::u16string a;
    std::u16string b;
    bool same;
  } cases[] = {
      {u"Хинт", u"ХИНТ", true},
      {u"SleepTime", u"sleeptime", true},
      {u"Убить1\u0421", u"убить1\u0441", true},
      {u"Убить1\u0421", u"Убить1C", false},  // Cyrillic against Latin
      {u"Ёлка", u"Елка", false},
      {u"", u"", true},
      {u"", u"a", false},
      {u"a", std::u16string(u"a\0", 2), false},
      {longName, longUpper, true},  // past the inline buffer
      {longName, longName + u"ж", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Key(c.a) == Key(c.b), c.same) << testing::PrintToString(c.a);
  }
  // Two missing keys would also compare equal in the table, so the empty name is checked
  // separately for a real key of at least one byte.
  EXPECT_NE(Key(u""), "<none>");
  EXPECT_NE(Key(u""), "");
}

// The lengths decide what is compared, not the terminator: the first three units of "Хинт" match
// "Хин". A null pointer with length 0 equals an empty name.
TEST(LinuxCollation, TheExactComparisonCountsEveryUnit) {
  struct Case {
    const char16_t* a;
    std::size_t aLength;
    const char16_t* b;
    std::size_t bLength;
    bool same;
  } cases[] = {
      {u"Хинт", 4, u"Хинт", 4, true},
      {u"Хинт", 4, u"хинт", 4, false},
      {u"Хинт", 3, u"Хин", 3, true},
      {u"ab", 2, u"abc", 3, false},
      {nullptr, 0, u"", 0, true},
      {nullptr, 0, nullptr, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamesMatchExactly(c.a, c.aLength, c.b, c.bLength), c.same);
  }
}

// An exception thrown and caught inside a shared object linked as the
// add-in is: the unwinder finds its frames through the baseline's own
// _dl_find_object.
TEST(LinuxGlibcBaseline, ExceptionsUnwindInsideTheObject) {
  // RTLD_NOW resolves all symbols at load, so an unresolved one fails here with dlerror's text and
  // not in the middle of a call.
  void* object = dlopen(NOTILKA_UNWIND_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(object, nullptr) << dlerror();
  auto* throwAndCatch = reinterpret_cast<int (*)(int)>(dlsym(object, "ThrowAndCatch"));
  ASSERT_NE(throwAndCatch, nullptr);
  for (int depth : {0, 1, 5, 50}) EXPECT_EQ(throwAndCatch(depth), depth);
  // Unloading comes last because throwAndCatch points into the object.
  dlclose(object);
}

}  // namespace
