// Texts in every language through every path they take: one table of texts,
// checked in the tooltip record, the balloon record, the alert's drawn text
// (read back as its window's text), and the data of each event that carries
// a text. Every text must come back in events exactly as the script gave it
// and show whole, a lone surrogate shown as U+FFFD; the tooltip, the balloon
// text and its title are cut at 127, 255 and 63 UTF-16 units, never inside
// a surrogate pair.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "Desktop.h"
#include "support.h"

using namespace notilka;
using notilka::host::Arg;
using notilka::host::Host;
using notilka::test::BuiltFile;
using notilka::test::VisibleAlerts;

namespace {

const std::wstring kEmoji = L"\xD83D\xDE00";  // U+1F600, one pair
const wchar_t kFffd = L'\xFFFD';

std::wstring Repeat(wchar_t c, std::size_t n) { return std::wstring(n, c); }

struct TextRow {
  const char* name;
  std::wstring text;   // as the script gives it, and as every event brings it back
  std::wstring shown;  // the whole text as the system shows it
  std::wstring tip;    // the tooltip record: cut at 127 units
  std::wstring info;   // the balloon record's text: cut at 255 units
  std::wstring title;  // the balloon record's title: cut at 63 units
};

// A row whose text is short enough for every field.
TextRow Whole(const char* name, std::wstring text, std::wstring shown) {
  return {name, text, shown, shown, shown, shown};
}
TextRow Whole(const char* name, std::wstring text) {
  return Whole(name, text, text);
}

std::vector<TextRow> TextTable() {
  const wchar_t ka = L'\x049A';  // Қ
  const wchar_t ge = L'\x10E5';  // ქ
  const wchar_t el = L'\x03A9';  // Ω
  return {
      Whole("Kazakh", L"Қазақ тілі"),
      Whole("Uzbek Latin with the turned comma", L"Oʻzbek tili: gʻalaba, oʻquvchi"),
      Whole("Georgian", L"ქართული ენა"),
      Whole("Greek", L"Ελληνικά γράμματα"),
      Whole("check mark and arrow", L"✓ Готово → далее"),
      Whole("an emoji pair", L"Привет " + kEmoji + L" мир"),
      Whole("within code page 1251", L"Учёт товаров: №5 «Ёлка»"),
      Whole("a lone high surrogate", std::wstring(L"a\xD800z"), std::wstring(L"a") + kFffd + L"z"),
      Whole("a lone low surrogate first", std::wstring(L"\xDC00z"), std::wstring(1, kFffd) + L"z"),
      Whole("a high surrogate last", std::wstring(L"z\xD83D"), std::wstring(L"z") + kFffd),
      // At and past each limit, the last character a pair.
      {"127 units, a pair last", Repeat(ka, 125) + kEmoji, Repeat(ka, 125) + kEmoji,
       Repeat(ka, 125) + kEmoji, Repeat(ka, 125) + kEmoji, Repeat(ka, 63)},
      {"128 units, a pair across the tooltip's limit", Repeat(ka, 126) + kEmoji,
       Repeat(ka, 126) + kEmoji, Repeat(ka, 126), Repeat(ka, 126) + kEmoji, Repeat(ka, 63)},
      {"255 units, a pair last", Repeat(ge, 253) + kEmoji, Repeat(ge, 253) + kEmoji,
       Repeat(ge, 127), Repeat(ge, 253) + kEmoji, Repeat(ge, 63)},
      {"256 units, a pair across the balloon's limit", Repeat(ge, 254) + kEmoji,
       Repeat(ge, 254) + kEmoji, Repeat(ge, 127), Repeat(ge, 254), Repeat(ge, 63)},
      {"63 units, a pair last", Repeat(el, 61) + kEmoji, Repeat(el, 61) + kEmoji,
       Repeat(el, 61) + kEmoji, Repeat(el, 61) + kEmoji, Repeat(el, 61) + kEmoji},
      {"64 units, a pair across the title's limit", Repeat(el, 62) + kEmoji,
       Repeat(el, 62) + kEmoji, Repeat(el, 62) + kEmoji, Repeat(el, 62) + kEmoji, Repeat(el, 62)},
  };
}

// What a failed comparison prints: the units in hexadecimal.
std::string Units(const std::wstring& text) {
  std::string out;
  char unit[8];
  for (wchar_t c : text.substr(0, 80)) {
    std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(c));
    out += unit;
  }
  if (text.size() > 80) out += "... (" + std::to_string(text.size()) + " units)";
  return out;
}

#define EXPECT_TEXT(actual, expected) \
  EXPECT_TRUE((actual) == (expected)) << "got " << Units(actual) << "\nwant " << Units(expected)

std::wstring WindowText(HWND w) {
  const int n = GetWindowTextLengthW(w);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(w, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

class TextsTest : public test::ShellNotilkaTest {
 protected:
  void SetUp() override {
    ShellNotilkaTest::SetUp();
    host::MoveCursorTo(5, 5);
  }
  // The events with the message that come after the first `before` of them,
  // once at least one has come (or the wait is over).
  std::vector<host::ExternalEvent> EventsAfter(const std::wstring& message, std::size_t before) {
    Host::PumpUntil([&] { return Events(message).size() > before; }, 3000);
    auto all = Events(message);
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
  }
  // Posts a notification as the shell would send it.
  void Notify(LPARAM event) {
    PostIconNotice(event);
    Host::Pump(50);
  }
};

TEST_F(TextsTest, TheTooltipRecordShowsEachTextWholeAndTheClicksBringItBack) {
  // The icon's own hint, within code page 1251, goes through the same record.
  EXPECT_TRUE(added_.wide);
  EXPECT_TEXT(added_.szTipW, std::wstring(L"1C: Предприятие"));
  for (const TextRow& row : TextTable()) {
    SCOPED_TRACE(row.name);
    spy->Clear();
    ASSERT_TRUE(Call(L"SetHint", {Arg::Text(row.text)}).ok);
    auto modify = spy->Last(NIM_MODIFY);
    ASSERT_TRUE(modify.has_value());
    EXPECT_TRUE(modify->wide);
    EXPECT_TRUE(modify->uFlags & NIF_TIP);
    EXPECT_TEXT(modify->szTipW, row.tip);

    const std::size_t clicksBefore = Events(L"TRAY_ICON_CLICK").size();
    Notify(WM_LBUTTONDOWN);
    Notify(WM_LBUTTONUP);
    auto clicks = EventsAfter(L"TRAY_ICON_CLICK", clicksBefore);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_TEXT(clicks[0].data, row.text);

    const std::size_t doublesBefore = Events(L"TRAY_ICON_DBLCLICK").size();
    Notify(WM_LBUTTONDBLCLK);
    auto doubles = EventsAfter(L"TRAY_ICON_DBLCLICK", doublesBefore);
    ASSERT_EQ(doubles.size(), 1u);
    EXPECT_TEXT(doubles[0].data, row.text);
  }
}

TEST_F(TextsTest, TheBalloonRecordShowsEachTextWholeAndTheClickBringsItBack) {
  for (const TextRow& row : TextTable()) {
    SCOPED_TRACE(row.name);
    spy->Clear();
    ASSERT_TRUE(Call(L"ShowBalloon", {Arg::Text(row.text), Arg::Text(row.text), Arg::Int(1),
                                      Arg::Int(0)})
                    .ok);
    auto shown = spy->Last(NIM_MODIFY);
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->wide);
    EXPECT_TRUE(shown->uFlags & NIF_INFO);
    EXPECT_TEXT(shown->szInfoW, row.info);
    EXPECT_TEXT(shown->szInfoTitleW, row.title);

    // Each timeout shows the same again.
    spy->Clear();
    Notify(NIN_BALLOONTIMEOUT);
    auto again = spy->Last(NIM_MODIFY);
    ASSERT_TRUE(again.has_value());
    EXPECT_TEXT(again->szInfoW, row.info);
    EXPECT_TEXT(again->szInfoTitleW, row.title);

    // The event's message is the whole title.
    const std::size_t before = Events(row.text).size();
    Notify(NIN_BALLOONUSERCLICK);
    auto clicks = EventsAfter(row.text, before);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].source, L"NOTILKA");
    EXPECT_TEXT(clicks[0].data, row.text);
  }
}

// The shell's own balloon window, not only the record: Wine's explorer shows
// the balloon about two seconds after the call.
TEST_F(TextsTest, TheShellShowsTheBalloonTextWhole) {
  const std::wstring text = L"Қазақ ✓ → " + kEmoji + L" ქართ";
  ASSERT_TRUE(Call(L"ShowBalloon", {Arg::Text(text), Arg::Text(L"Ελληνικά"), Arg::Int(1),
                                    Arg::Int(0)})
                  .ok);
  std::vector<host::BalloonWindow> balloons;
  ASSERT_TRUE(Host::PumpUntil([&] { return !(balloons = host::VisibleBalloons()).empty(); },
                              8000));
  EXPECT_TEXT(balloons[0].text, text);
  ASSERT_TRUE(Call(L"ShowBalloon", {Arg::Text(L"")}).ok);  // takes it away
}

TEST_F(TextsTest, TheAlertDrawsEachTextWholeAndTheClickBringsItBack) {
  for (const TextRow& row : TextTable()) {
    SCOPED_TRACE(row.name);
    // Header and message; the click reports the message when the hint is
    // empty, and the hint otherwise.
    for (const bool withHint : {false, true}) {
      SCOPED_TRACE(withHint ? "the hint reported" : "the message reported");
      const std::wstring message = withHint ? std::wstring(L"сообщение") : row.text;
      ASSERT_TRUE(Call(L"CreateDesktopAlert",
                       {Arg::Text(row.text), Arg::Text(message), Arg::Text(L""), Arg::Int(0),
                        Arg::Bool(false), Arg::Text(withHint ? row.text : L"")})
                      .ok);
      Host::Pump(300);
      auto alerts = VisibleAlerts();
      ASSERT_EQ(alerts.size(), 1u);
      HWND w = alerts[0];
      const std::wstring shownMessage = withHint ? message : row.shown;
      EXPECT_TEXT(WindowText(w), row.shown + L"\r\n" + shownMessage);

      RECT r{};
      GetWindowRect(w, &r);
      const std::size_t before = Events(L"DESKTOP_ALERT_CLICK").size();
      // The message starts right of the 82-pixel picture, under the header.
      ASSERT_TRUE(host::ClickAt(r.left + 110, r.top + 36));
      EXPECT_TRUE(Host::PumpUntil([&] { return !IsWindowVisible(w); }, 1000));
      auto clicks = EventsAfter(L"DESKTOP_ALERT_CLICK", before);
      ASSERT_EQ(clicks.size(), 1u);
      EXPECT_TEXT(clicks[0].data, row.text);
      host::MoveCursorTo(5, 5);
    }
  }
}

TEST_F(TextsTest, RepaintDrawsEachTextWhole) {
  ASSERT_TRUE(Call(L"CreateDesktopAlert", {Arg::Text(L"Оповещение:"), Arg::Text(L"")}).ok);
  Host::Pump(100);
  auto alerts = VisibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  HWND w = alerts[0];
  // The header alone, without a line for the empty message.
  EXPECT_TEXT(WindowText(w), std::wstring(L"Оповещение:"));
  for (const TextRow& row : TextTable()) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Call(L"RepaintDesktopAlert", {Arg::Text(L"✓ " + row.text), Arg::Text(row.text)}).ok);
    EXPECT_TEXT(WindowText(w), L"✓ " + row.shown + L"\r\n" + row.shown);
  }
  ASSERT_TRUE(Call(L"RepaintDesktopAlert", {Arg::Text(L""), Arg::Text(L"ქართული")}).ok);
  EXPECT_TEXT(WindowText(w), std::wstring(L"ქართული"));
}

// ---- What the alert draws ---------------------------------------------------------------------

// The text as an ANSI call would draw it: through the process's ANSI code
// page and back, letters outside the code page as "?".
std::wstring AnsiImage(const std::wstring& text) {
  const int n = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), n, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), n, ansi.data(), bytes, nullptr, nullptr);
  const int units = MultiByteToWideChar(CP_ACP, 0, ansi.data(), bytes, nullptr, 0);
  std::wstring back(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), bytes, back.data(), units);
  return back;
}

// The alert's client area as it paints itself (WM_PRINTCLIENT into a bitmap
// of ours), one 32-bit value a pixel.
std::vector<std::uint32_t> ClientPixels(HWND w) {
  RECT client{};
  GetClientRect(w, &client);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = client.right;
  info.bmiHeader.biHeight = -client.bottom;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP canvas = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<std::uint32_t> pixels;
  if (dc && canvas) {
    HGDIOBJ old = SelectObject(dc, canvas);
    SendMessageW(w, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    pixels.assign(first, first + static_cast<std::size_t>(client.right) * client.bottom);
    SelectObject(dc, old);
  }
  if (canvas) DeleteObject(canvas);
  if (dc) DeleteDC(dc);
  return pixels;
}

// The window's text says what the alert keeps; this says what it draws. A
// header or message drawn through an ANSI call would look exactly like its
// ANSI image. Texts that the process's code page holds have no other image
// and are left out here: under code page 1251 the Russian row, which the
// second run of these tests, under code page 1252, compares as well.
TEST_F(TextsTest, TheAlertDrawsEachTextAndNotItsAnsiImage) {
  ASSERT_TRUE(Call(L"CreateDesktopAlert", {Arg::Text(L"h"), Arg::Text(L"m"), Arg::Text(L""),
                                           Arg::Int(0), Arg::Bool(false), Arg::Text(L"")})
                  .ok);
  Host::Pump(300);
  auto alerts = VisibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  HWND w = alerts[0];
  int compared = 0;
  for (const TextRow& row : TextTable()) {
    const std::wstring image = AnsiImage(row.text);
    if (image == row.text) continue;
    SCOPED_TRACE(row.name);
    ++compared;
    ASSERT_TRUE(Call(L"RepaintDesktopAlert", {Arg::Text(row.text), Arg::Text(row.text)}).ok);
    const std::vector<std::uint32_t> drawn = ClientPixels(w);
    ASSERT_FALSE(drawn.empty());
    ASSERT_TRUE(Call(L"RepaintDesktopAlert", {Arg::Text(image), Arg::Text(row.text)}).ok);
    EXPECT_TRUE(ClientPixels(w) != drawn) << "the header is drawn as its ANSI image";
    ASSERT_TRUE(Call(L"RepaintDesktopAlert", {Arg::Text(row.text), Arg::Text(image)}).ok);
    EXPECT_TRUE(ClientPixels(w) != drawn) << "the message is drawn as its ANSI image";
  }
  EXPECT_GT(compared, 0);
}

// The code page these tests run under, when the run names one: the second
// run must not quietly fall back to the rig's own.
TEST_F(TextsTest, RunsUnderTheCodePageTheRunNames) {
  const char* expected = std::getenv("NOTILKA_EXPECT_ACP");
  if (!expected) GTEST_SKIP() << "the run names no code page";
  EXPECT_EQ(GetACP(), static_cast<UINT>(std::strtoul(expected, nullptr, 10)));
}

// ---- Paths in any language ------------------------------------------------------------------

// A folder of the build directory named in several scripts at once.
std::wstring ForeignFolder() {
  return Host::ExeDir() + L"\\Қазақ ქართ Ελλ " + kEmoji + L" ✓";
}

TEST_F(TextsTest, PicturesAndIconsLoadFromFoldersNamedInAnyLanguage) {
  const std::wstring folder = ForeignFolder();
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring icon = folder + L"\\ფოტო " + kEmoji + L".ico";
  ASSERT_TRUE(CopyFileW(BuiltFile(L"C1.ico").c_str(), icon.c_str(), FALSE));
  const std::wstring picture = folder + L"\\Сурет ✓.bmp";
  ASSERT_TRUE(test::WriteBitmap(picture, 200, 40, RGB(0x40, 0x40, 0x40)));

  const HICON before = spy->Last()->hIcon;
  spy->Clear();
  ASSERT_TRUE(Call(L"SetTrayIcon", {Arg::Text(icon)}).ok);
  auto modify = spy->Last(NIM_MODIFY);
  ASSERT_TRUE(modify.has_value());
  EXPECT_NE(modify->hIcon, before);  // the file was found and read

  // A 200 x 40 picture gives a 400 x 100 alert; the built-in one 350 x 108.
  ASSERT_TRUE(Call(L"CreateDesktopAlert", {Arg::Text(L"h"), Arg::Text(L"m"),
                                           Arg::Text(picture)})
                  .ok);
  Host::Pump(50);
  auto alerts = VisibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  RECT r{};
  GetWindowRect(alerts[0], &r);
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.bottom - r.top, 100);

  DeleteFileW(icon.c_str());
  DeleteFileW(picture.c_str());
  RemoveDirectoryW(folder.c_str());
}

// ---- The unload record -----------------------------------------------------------------------

TEST_F(TextsTest, UnloadDeletesTheIconWithTheWideRecord) {
  ASSERT_TRUE(Call(L"SetHint", {Arg::Text(L"Қазақ " + kEmoji)}).ok);
  spy->Clear();
  host.Unload();
  auto deleted = spy->CallsOf(NIM_DELETE);
  ASSERT_FALSE(deleted.empty());
  EXPECT_TRUE(deleted[0].wide);
  EXPECT_EQ(deleted[0].cbSize, static_cast<DWORD>(NOTIFYICONDATAW_V2_SIZE));
  EXPECT_EQ(deleted[0].hWnd, added_.hWnd);
  EXPECT_EQ(deleted[0].uID, added_.uID);
  // The copy taken when the icon went up.
  EXPECT_TEXT(deleted[0].szTipW, std::wstring(L"1C: Предприятие"));
}

}  // namespace
