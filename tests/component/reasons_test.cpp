// Reasons for failures: a method that fails for a reason the script can act
// on tells the host why (AddError) before it reports false, and a call that
// succeeds tells nothing.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <functional>
#include <optional>

#include "Desktop.h"
#include "notilka_fixture.h"

namespace notilka::test {
namespace {

using host::Arg;
using host::Host;
using host::ImportPatch;

constexpr unsigned short kAddinFail = 1006;  // ADDIN_E_FAIL

std::wstring Dir() { return Host::ExeDir(); }

// Wide paths throughout: the narrow ones of the C++ library take the ANSI
// code page.
void WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
}

std::string ReadBytes(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes(GetFileSize(f, nullptr), '\0');
  DWORD read = 0;
  ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(f);
  bytes.resize(read);
  return bytes;
}

std::string SmallBitmap() {
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = 2;
  info.biHeight = 2;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = 16;
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + info.biSizeImage;
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  bytes.append(16, '\x40');
  return bytes;
}

UINT_PTR WINAPI RefusedSetTimer(HWND, UINT_PTR, UINT, TIMERPROC) {
  SetLastError(ERROR_NO_SYSTEM_RESOURCES);
  return 0;
}

class ReasonsTest : public NotilkaTest {
 protected:
  // The AddError calls that one script call made.
  std::vector<host::AddErrorCall> CallCollecting(const std::wstring& method,
                                                 const std::vector<Arg>& args, bool& ok) {
    const std::size_t before = host.Errors().size();
    ok = Call(method, args).ok;
    const auto all = host.Errors();
    return std::vector<host::AddErrorCall>(all.begin() + static_cast<std::ptrdiff_t>(before),
                                           all.end());
  }
};

TEST_F(ReasonsTest, FailuresTellTheHostWhy) {
  const std::wstring textBmp = Dir() + L"\\текст.bmp";
  const std::wstring damagedBmp = Dir() + L"\\damaged.BMP";
  const std::wstring lockedBmp = Dir() + L"\\locked.bmp";
  const std::wstring textIco = Dir() + L"\\text.ico";
  const std::wstring damagedIco = Dir() + L"\\damaged.ico";
  const std::wstring lockedIco = Dir() + L"\\locked.ico";
  WriteBytes(textBmp, "not a bitmap at all");
  WriteBytes(damagedBmp, std::string("BM\x10\x00\x00\x00", 6));
  WriteBytes(lockedBmp, SmallBitmap());
  WriteBytes(textIco, "not an icon at all");
  WriteBytes(damagedIco, std::string("\x00\x00\x01\x00\x05", 5));
  WriteBytes(lockedIco, ReadBytes(BuiltFile(L"C1.ico")));
  const long invalidData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  const long sharing = HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
  const long noResources = HRESULT_FROM_WIN32(ERROR_NO_SYSTEM_RESOURCES);

  struct Case {
    const char* label;
    std::wstring method;
    std::vector<Arg> args;
    std::wstring lockedFile;  // held open without sharing during the call
    bool refuseTimers;
    std::vector<std::wstring> mentions;  // parts of the description
    long scode;
  } cases[] = {
      {"a text file as a picture", L"CreateDesktopAlert",
       {Arg::Text(L"h"), Arg::Text(L"m"), Arg::Text(textBmp)}, L"", false,
       {textBmp, L"BMP"}, invalidData},
      {"a damaged picture", L"Оповещение",
       {Arg::Text(L"h"), Arg::Text(L"m"), Arg::Text(damagedBmp)}, L"", false,
       {damagedBmp, L"повреждён"}, invalidData},
      {"a picture another program holds", L"CreateDesktopAlert",
       {Arg::Text(L"h"), Arg::Text(L"m"), Arg::Text(lockedBmp)}, lockedBmp, false,
       {lockedBmp}, sharing},
      {"a text file as an icon", L"SetTrayIcon", {Arg::Text(textIco)}, L"", false,
       {textIco, L"ICO"}, invalidData},
      {"a damaged icon", L"Иконка", {Arg::Text(damagedIco)}, L"", false,
       {damagedIco, L"повреждён"}, invalidData},
      {"an icon another program holds", L"SetTrayIcon", {Arg::Text(lockedIco)}, lockedIco,
       false, {lockedIco}, sharing},
      {"a main timer the system refuses", L"SetMainTimer", {Arg::Int(1500)}, L"", true,
       {L"таймер", L"1500"}, noResources},
      {"a back timer the system refuses", L"УстановитьОбратныйТаймер", {Arg::Int(2500)}, L"",
       true, {L"таймер", L"2500"}, noResources},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HANDLE lock = INVALID_HANDLE_VALUE;
    if (!c.lockedFile.empty()) {
      lock = CreateFileW(c.lockedFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
      ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    }
    std::optional<ImportPatch> patch;
    if (c.refuseTimers) {
      patch.emplace(host.Module(), "user32.dll", "SetTimer",
                    reinterpret_cast<void*>(&RefusedSetTimer));
      ASSERT_TRUE(patch->Installed());
    }
    bool ok = true;
    const auto errors = CallCollecting(c.method, c.args, ok);
    patch.reset();
    if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);

    EXPECT_FALSE(ok);
    EXPECT_EQ(errors.size(), 1u);
    if (errors.size() != 1) continue;
    const host::AddErrorCall& e = errors[0];
    EXPECT_EQ(e.code, kAddinFail);
    EXPECT_EQ(e.source, L"NOTILKA");
    EXPECT_EQ(e.scode, c.scode);
    for (const std::wstring& part : c.mentions) {
      EXPECT_NE(e.description.find(part), std::wstring::npos)
          << host::ToUtf8(e.description) << " lacks " << host::ToUtf8(part);
    }
    // A cause follows the colon.
    const std::size_t colon = e.description.rfind(L": ");
    EXPECT_NE(colon, std::wstring::npos) << host::ToUtf8(e.description);
    if (colon != std::wstring::npos) {
      EXPECT_GT(e.description.size(), colon + 4) << host::ToUtf8(e.description);
    }
  }
  // The add-in is still whole: the timers start again once the system lets them.
  EXPECT_TRUE(Call(L"SetMainTimer", {Arg::Int(60000)}).ok);
  EXPECT_TRUE(Call(L"KillMainTimer").ok);
  for (const auto& path : {textBmp, damagedBmp, lockedBmp, textIco, damagedIco, lockedIco}) {
    DeleteFileW(path.c_str());
  }
}

TEST_F(ReasonsTest, CallsThatSucceedTellNothing) {
  const std::wstring picture = Dir() + L"\\fine.bmp";
  WriteBytes(picture, SmallBitmap());
  struct Case {
    const char* label;
    std::wstring method;
    std::vector<Arg> args;
  } cases[] = {
      {"the built-in picture", L"CreateDesktopAlert", {}},
      {"a picture file", L"CreateDesktopAlert",
       {Arg::Text(L"h"), Arg::Text(L"m"), Arg::Text(picture)}},
      {"a picture path with no file", L"CreateDesktopAlert",
       {Arg::Text(L"h"), Arg::Text(L"m"), Arg::Text(Dir() + L"\\missing.bmp")}},
      {"an icon file", L"SetTrayIcon", {Arg::Text(BuiltFile(L"C1.ico"))}},
      {"an icon path with no file", L"SetTrayIcon", {Arg::Text(Dir() + L"\\missing.ico")}},
      {"a main timer", L"SetMainTimer", {Arg::Int(60000)}},
      {"a back timer", L"SetBackTimer", {Arg::Int(60000)}},
      {"no main timer", L"KillMainTimer", {}},
      {"a balloon", L"ShowBalloon", {Arg::Text(L"t"), Arg::Text(L"h"), Arg::Int(1), Arg::Int(5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bool ok = false;
    const auto errors = CallCollecting(c.method, c.args, ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : host::ToUtf8(errors[0].description));
  }
  DeleteFileW(picture.c_str());
}

}  // namespace
}  // namespace notilka::test
