// The crossing between the add-in's UTF-16 texts and the system's wide ones:
// a copy of the units both ways, whatever they hold, never a transcoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/win32/WideText.h"

using namespace notilka::platform;

namespace {

template <class Text>
std::string Units(const Text& text) {
  std::string out;
  char unit[8];
  for (auto c : text) {
    std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

TEST(WideText, EveryUnitCrossesAsItIs) {
  const std::u16string cases[] = {
      u"",
      u"NOTILKA",
      u"1\u0421:Предприятие",           // the Cyrillic Es
      u"\xD83D\xDE00",                  // a pair
      std::u16string(1, u'\xD83D'),     // a lone high surrogate
      u"a\xDE00z",                      // a lone low surrogate
      u"\xDE00\xD83D",                  // a pair the wrong way round
      std::u16string(u"a\0b", 3),       // a zero inside
      u"\xFFFF\xFFFE\xFEFF",            // noncharacters and the byte order mark
      std::u16string(70000, u'Ж'),      // longer than any field of the system
  };
  for (const std::u16string& text : cases) {
    SCOPED_TRACE(Units(text.substr(0, 8)));
    const std::wstring wide = WideText(text);
    EXPECT_EQ(Units(wide), Units(text));
    EXPECT_EQ(Utf16Text(wide), text);
    EXPECT_EQ(Units(std::wstring_view(WidePointer(text.data()), text.size())), Units(text));
  }
}

}  // namespace
