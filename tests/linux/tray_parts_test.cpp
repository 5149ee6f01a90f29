// The tray's pure parts on Linux: the click timing both tray paths share,
// the XSETTINGS parser that gives the double-click time, the menu labels
// and the pixmaps as the protocols carry them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ClickTiming.h"
#include "platform/linux/StatusItemFormats.h"
#include "platform/linux/XSettings.h"

using namespace notilka::platform;

namespace {

// ---- Click timing -----------------------------------------------------------------------

// What the caller reports, step by step, as letters: c a click, d a double
// click, + the delay started, - the delay stopped, . nothing.
std::string Letters(const TClickSteps& steps) {
  std::string out;
  if (steps.stopDelay) out += '-';
  if (steps.startDelay) out += '+';
  if (steps.click) out += 'c';
  if (steps.doubleClick) out += 'd';
  return out.empty() ? "." : out;
}

TEST(ClickTiming, ClicksAndDoubleClicksAsWindowsTimesThem) {
  // Inputs: P a press, R a release, T the delay's end; e/E the icon
  // disabled/enabled from then on; n/h no double-click handler / one.
  struct Case {
    const char* name;
    const char* inputs;
    const char* steps;  // one entry per P, R or T, space-separated
  } cases[] = {
      {"one click: reported when the delay ends", "hPRT", "+ . c"},
      {"two clicks within the delay: one double click", "hPRPR", "+ . -d ."},
      {"a stale tick after the double click reports nothing", "hPRPRT", "+ . -d . ."},
      {"two clicks apart: two clicks", "hPRTPRT", "+ . c + . c"},
      {"a third press after a double click starts anew", "hPRPRPRT", "+ . -d . + . c"},
      {"two double clicks", "hPRPRPRPR", "+ . -d . + . -d ."},
      {"no double-click handler: every release is a click at once", "nPRPR", ". c . c"},
      {"no handler: a press alone is nothing", "nPT", ". ."},
      {"disabled: nothing counts", "ehPRPRT", ". . . . ."},
      {"disabled: the release without a handler is nothing", "enPR", ". ."},
      {"disabled while the delay runs: its end reports nothing", "hPeRT", "+ . ."},
      {"disabled while waiting: a press does not cancel the delay", "hPePEPR", "+ . -d ."},
      {"enabled again: clicks count again", "ehPRTEPRT", ". . . + . c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TClickTiming timing;
    TClickSetup setup;
    std::string got;
    for (const char* p = c.inputs; *p; ++p) {
      TClickInput input;
      switch (*p) {
        case 'e': setup.enabled = false; continue;
        case 'E': setup.enabled = true; continue;
        case 'n': setup.doubleClickHandler = false; continue;
        case 'h': setup.doubleClickHandler = true; continue;
        case 'P': input = TClickInput::Press; break;
        case 'R': input = TClickInput::Release; break;
        default: input = TClickInput::DelayEnded; break;
      }
      if (!got.empty()) got += ' ';
      got += Letters(timing.Step(input, setup));
    }
    EXPECT_EQ(got, c.steps);
  }
}

TEST(ClickTiming, ResetForgetsTheDelay) {
  TClickTiming timing;
  const TClickSetup setup{true, true};
  timing.Step(TClickInput::Press, setup);
  EXPECT_TRUE(timing.Waiting());
  timing.Reset();
  EXPECT_FALSE(timing.Waiting());
  EXPECT_EQ(Letters(timing.Step(TClickInput::DelayEnded, setup)), ".");
  EXPECT_EQ(Letters(timing.Step(TClickInput::Press, setup)), "+");
}

// ---- XSETTINGS ------------------------------------------------------------------------------

// An _XSETTINGS_SETTINGS property, written in either byte order.
class TSettingsWriter {
 public:
  explicit TSettingsWriter(bool big, std::uint8_t order = 0xFF) : big_(big) {
    bytes_.assign(4, 0);
    bytes_[0] = order != 0xFF ? order : (big ? 1 : 0);
    Card32(7);  // serial
    countAt_ = bytes_.size();
    Card32(0);
  }
  TSettingsWriter& Integer(const std::string& name, std::int32_t value) {
    Header(0, name);
    Card32(static_cast<std::uint32_t>(value));
    return Counted();
  }
  TSettingsWriter& Text(const std::string& name, const std::string& value) {
    Header(1, name);
    Card32(static_cast<std::uint32_t>(value.size()));
    Pad(value);
    return Counted();
  }
  TSettingsWriter& Colour(const std::string& name) {
    Header(2, name);
    for (int k = 0; k < 4; ++k) Card16(0xFFFF);
    return Counted();
  }
  TSettingsWriter& Raw(std::uint8_t type, const std::string& name) {
    Header(type, name);
    return Counted();
  }
  std::vector<std::uint8_t> Bytes() const { return bytes_; }

 private:
  void Card16(std::uint32_t v) {
    for (int k = 0; k < 2; ++k)
      bytes_.push_back(static_cast<std::uint8_t>(v >> (big_ ? 8 * (1 - k) : 8 * k)));
  }
  void Card32(std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
      bytes_.push_back(static_cast<std::uint8_t>(v >> (big_ ? 8 * (3 - k) : 8 * k)));
  }
  void Pad(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.insert(bytes_.end(), (4 - s.size() % 4) % 4, 0);
  }
  void Header(std::uint8_t type, const std::string& name) {
    bytes_.push_back(type);
    bytes_.push_back(0);
    Card16(static_cast<std::uint32_t>(name.size()));
    Pad(name);
    Card32(3);  // last change
  }
  TSettingsWriter& Counted() {
    ++count_;
    for (int k = 0; k < 4; ++k)
      bytes_[countAt_ + k] = static_cast<std::uint8_t>(count_ >> (big_ ? 8 * (3 - k) : 8 * k));
    return *this;
  }
  bool big_;
  std::size_t countAt_ = 0;
  std::uint32_t count_ = 0;
  std::vector<std::uint8_t> bytes_;
};

std::optional<std::int32_t> Find(const std::vector<std::uint8_t>& bytes, const char* name) {
  return XSettingsInteger(bytes.data(), bytes.size(), name);
}

TEST(XSettings, TheIntegerSettingByName) {
  const char* kTime = "Net/DoubleClickTime";
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    const auto full = TSettingsWriter(big)
                          .Text("Net/ThemeName", "Adwaita")
                          .Colour("Gtk/Color")
                          .Integer("Net/DoubleClick", 1)
                          .Integer(kTime, 250)
                          .Integer("Xft/DPI", 98304)
                          .Bytes();
    struct Case {
      const char* name;
      std::vector<std::uint8_t> bytes;
      const char* setting;
      std::optional<std::int32_t> want;
    } cases[] = {
        {"after a string, a colour and a prefix of its name", full, kTime, 250},
        {"the last one", full, "Xft/DPI", 98304},
        {"a string is no integer", full, "Net/ThemeName", std::nullopt},
        {"not there", full, "Net/CursorBlinkTime", std::nullopt},
        {"names are exact", full, "net/doubleclicktime", std::nullopt},
        {"none at all", TSettingsWriter(big).Bytes(), kTime, std::nullopt},
        {"negative", TSettingsWriter(big).Integer(kTime, -5).Bytes(), kTime, -5},
        {"a name of four letters, no padding",
         TSettingsWriter(big).Integer("Abcd", 1).Integer(kTime, 300).Bytes(), kTime, 300},
        {"an unknown type before it ends the reading",
         TSettingsWriter(big).Raw(9, "X").Integer(kTime, 300).Bytes(), kTime, std::nullopt},
        {"cut inside the value", [&] {
           auto b = TSettingsWriter(big).Integer(kTime, 300).Bytes();
           b.resize(b.size() - 1);
           return b;
         }(), kTime, std::nullopt},
        {"cut inside the name", [&] {
           auto b = TSettingsWriter(big).Integer(kTime, 300).Bytes();
           b.resize(20);
           return b;
         }(), kTime, std::nullopt},
        {"a string longer than the property", [&] {
           auto b = TSettingsWriter(big).Text("A", "xyz").Integer(kTime, 300).Bytes();
           // The string's length, right after the first record's header.
           const std::size_t at = 12 + 4 + 4 + 4;
           for (int k = 0; k < 4; ++k) b[at + k] = 0x7F;
           return b;
         }(), kTime, std::nullopt},
        {"more settings counted than there are", [&] {
           auto b = TSettingsWriter(big).Integer("A", 1).Bytes();
           b[big ? 11 : 8] = 5;
           return b;
         }(), kTime, std::nullopt},
        {"the protocol's letter for the byte order",
         TSettingsWriter(big, big ? 'B' : 'l').Integer(kTime, 320).Bytes(), kTime, 320},
        {"an unknown byte order", TSettingsWriter(big, 7).Integer(kTime, 320).Bytes(), kTime,
         std::nullopt},
        {"shorter than the head", {0, 0, 0, 0, 1, 0, 0}, kTime, std::nullopt},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Find(c.bytes, c.setting), c.want);
    }
  }
  EXPECT_EQ(XSettingsInteger(nullptr, 0, kTime), std::nullopt);
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(reply);
  return atom;
}

// The time a settings manager of the test's own publishes on the rig's
// display; without a display, without a manager, or with no such setting,
// the default.
TEST(XSettings, TheDoubleClickTimeOfTheSettingsManager) {
  EXPECT_EQ(DoubleClickTimeMs(nullptr), 400);
  xcb_connection_t* display = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(display)) << "run inside the Linux rig";
  EXPECT_EQ(DoubleClickTimeMs(display), 400);
  xcb_connection_t* manager = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(manager)).data;
  const xcb_window_t window = xcb_generate_id(manager);
  xcb_create_window(manager, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t property = Atom(manager, "_XSETTINGS_SETTINGS");
  const auto publish = [&](const std::vector<std::uint8_t>& bytes) {
    xcb_change_property(manager, XCB_PROP_MODE_REPLACE, window, property, property, 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.data());
    xcb_set_selection_owner(manager, window, Atom(manager, "_XSETTINGS_S0"), XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int want;
  } cases[] = {
      {"the manager's time", TSettingsWriter(false).Integer("Net/DoubleClickTime", 250).Bytes(),
       250},
      {"big-endian", TSettingsWriter(true).Integer("Net/DoubleClickTime", 610).Bytes(), 610},
      {"no such setting", TSettingsWriter(false).Integer("Net/DndDragThreshold", 8).Bytes(), 400},
      {"zero", TSettingsWriter(false).Integer("Net/DoubleClickTime", 0).Bytes(), 400},
      {"malformed", {1, 2, 3}, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.bytes);
    EXPECT_EQ(DoubleClickTimeMs(display), c.want);
  }
  // The default screen's manager: with DISPLAY naming screen 1, a manager
  // owns _XSETTINGS_S1 besides screen 0's. The rig's server has one screen,
  // but the selection's name is all that tells the managers apart.
  publish(TSettingsWriter(false).Integer("Net/DoubleClickTime", 250).Bytes());
  const xcb_window_t second = xcb_generate_id(manager);
  xcb_create_window(manager, XCB_COPY_FROM_PARENT, second, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  const std::vector<std::uint8_t> secondBytes =
      TSettingsWriter(false).Integer("Net/DoubleClickTime", 520).Bytes();
  xcb_change_property(manager, XCB_PROP_MODE_REPLACE, second, property, property, 8,
                      static_cast<std::uint32_t>(secondBytes.size()), secondBytes.data());
  const std::string rigDisplay = std::getenv("DISPLAY");
  std::string screenOne = rigDisplay.substr(0, rigDisplay.find('.', rigDisplay.rfind(':')));
  screenOne += ".1";
  struct ScreenCase {
    const char* name;
    bool ownedOnOne;
    const char* display;
    int want;
  } screens[] = {
      {"screen 1's manager", true, screenOne.c_str(), 520},
      {"none on screen 1: not screen 0's", false, screenOne.c_str(), 400},
      {"screen 0's", true, rigDisplay.c_str(), 250},
  };
  for (const auto& c : screens) {
    SCOPED_TRACE(c.name);
    xcb_set_selection_owner(manager, c.ownedOnOne ? second : xcb_window_t{XCB_WINDOW_NONE},
                            Atom(manager, "_XSETTINGS_S1"), XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));
    setenv("DISPLAY", c.display, 1);
    const int got = DoubleClickTimeMs(display);
    setenv("DISPLAY", rigDisplay.c_str(), 1);
    EXPECT_EQ(got, c.want);
  }
  // The manager gone: the default again.
  xcb_disconnect(manager);
  free(xcb_get_input_focus_reply(display, xcb_get_input_focus(display), nullptr));
  EXPECT_EQ(DoubleClickTimeMs(display), 400);
  xcb_disconnect(display);
}

// ---- Labels and pixmaps ---------------------------------------------------------------------

TEST(StatusItemFormats, MenuCaptionsAsDbusMenuLabels) {
  struct Case {
    std::u16string caption;
    std::string label;
  } cases[] = {
      {u"Закрыть 1C", "Закрыть 1C"},
      {u"Показать окно 1\u0421", "Показать окно 1\u0421"},
      {u"", ""},
      {u"&Открыть", "_Открыть"},
      {u"Сохранить &как", "Сохранить _как"},
      {u"A && B", "A & B"},
      {u"snake_case", "snake__case"},
      {u"_x", "__x"},
      {u"&&&x", "&_x"},
      {u"end&", "end"},
      {u"&_", "__"},
      {u"a&&", "a&"},
      {std::u16string(u"a\xD800z"), "a\xEF\xBF\xBDz"},  // a lone surrogate: U+FFFD
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DbusMenuLabel(c.caption), c.label);
  }
}

TEST(StatusItemFormats, PixelsInNetworkByteOrder) {
  TArgbImage image;
  image.Width = 2;
  image.Height = 2;
  // Top left, top right, bottom left, bottom right.
  image.Pixels = {0xFF102030u, 0x80FF0000u, 0x0000FF00u, 0x12345678u};
  EXPECT_EQ(NetworkOrderPixels(image),
            (std::vector<std::uint8_t>{0xFF, 0x10, 0x20, 0x30, 0x80, 0xFF, 0x00, 0x00, 0x00,
                                       0x00, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78}));
  TArgbImage empty;
  EXPECT_TRUE(NetworkOrderPixels(empty).empty());
  TArgbImage short_ = image;
  short_.Pixels.pop_back();
  EXPECT_TRUE(NetworkOrderPixels(short_).empty());
  TArgbImage zero = image;
  zero.Height = 0;
  EXPECT_TRUE(NetworkOrderPixels(zero).empty());
}

}  // namespace
