// Reasons for failures: a method that fails for a reason the script can act
// on tells the host why (AddError) before it reports false, and a call that
// succeeds tells nothing.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <functional>
#include <optional>

#include "Desktop.h"
#include "support.h"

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
      {"an icon file", L"SetTrayIcon", {Arg::Text(BuiltFile(L"C1.ico"))}},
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

// A value of a kind the method cannot read is told as a notice (the call
// goes on and reports what it always did); a value it reads is not.
TEST_F(ReasonsTest, WrongKindsOfArgumentAreNoticed) {
  constexpr unsigned short kAttention = 1002;  // ADDIN_E_ATTENTION
  host::Value blob{};
  blob.SetTag(host::TagBlob);
  host::Value empty{};
  const auto text = [](const wchar_t* t) { return Arg::Text(t); };
  struct Case {
    const char* label;
    std::wstring method;
    std::vector<Arg> args;
    int noticedParam;  // 0: no notice
    std::vector<std::wstring> mentions;
  } cases[] = {
      {"a word as an interval", L"SetMainTimer", {text(L"soon")}, 1,
       {L"SetMainTimer", L"УстановитьГлавныйТаймер", L"параметр 1", L"число", L"\"soon\""}},
      {"a boolean as a delay", L"Задержка", {Arg::Bool(true)}, 1, {L"SleepTime", L"булево"}},
      {"binary data as a back timer", L"SetBackTimer", {Arg::Raw(blob)}, 1,
       {L"двоичные данные"}},
      {"a number as a hint", L"Хинт", {Arg::Int(5)}, 1, {L"SetHint", L"строка", L"число"}},
      {"a word as an icon kind", L"ShowBalloon",
       {text(L"t"), text(L"h"), text(L"info"), Arg::Int(0)}, 3, {L"ShowBalloon", L"параметр 3"}},
      {"a word as the centre flag", L"CreateDesktopAlert",
       {text(L"h"), text(L"m"), text(L""), Arg::Int(1), text(L"да")}, 5,
       {L"CreateDesktopAlert", L"параметр 5", L"булево", L"\"да\""}},
      {"a date as a picture path", L"CreateDesktopAlert",
       {text(L"h"), text(L"m"), Arg::Date(45000)}, 3, {L"параметр 3", L"дата"}},
      {"a number as an icon path", L"SetTrayIcon", {Arg::Double(1.5)}, 1, {L"SetTrayIcon"}},
      // What the methods read as the kind they need.
      {"a number as text", L"SetMainTimer", {text(L"60000")}, 0, {}},
      {"a hexadecimal text", L"SetMainTimer", {text(L"$EA60")}, 0, {}},
      {"a zero as text", L"SleepTime", {text(L" -0")}, 0, {}},
      {"a fraction", L"SleepTime", {Arg::Double(2.5)}, 0, {}},
      {"no value", L"SetHint", {Arg::Raw(empty)}, 0, {}},
      {"a number as a flag", L"CreateDesktopAlert",
       {text(L"h"), text(L"m"), text(L""), Arg::Int(1), Arg::Int(0)}, 0, {}},
      {"texts everywhere", L"ShowBalloon", {text(L"t"), text(L"h"), text(L"2"), text(L"0")}, 0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    bool ok = false;
    const auto errors = CallCollecting(c.method, c.args, ok);
    EXPECT_TRUE(ok);
    if (!c.noticedParam) {
      EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : host::ToUtf8(errors[0].description));
      continue;
    }
    EXPECT_EQ(errors.size(), 1u);
    if (errors.size() != 1) continue;
    EXPECT_EQ(errors[0].code, kAttention);
    EXPECT_EQ(errors[0].source, L"NOTILKA");
    EXPECT_EQ(errors[0].scode, 0);
    for (const std::wstring& part : c.mentions) {
      EXPECT_NE(errors[0].description.find(part), std::wstring::npos)
          << host::ToUtf8(errors[0].description) << " lacks " << host::ToUtf8(part);
    }
  }
  EXPECT_TRUE(Call(L"KillMainTimer").ok);
  // A property written with a word: noticed, and written as false.
  const std::size_t before = host.Errors().size();
  EXPECT_TRUE(host.SetProp(*notilka, L"ПоказыватьДополнительныеПунктыМеню", Arg::Text(L"yes")));
  const auto errors = host.Errors();
  ASSERT_EQ(errors.size(), before + 1);
  EXPECT_EQ(errors.back().code, kAttention);
  EXPECT_NE(errors.back().description.find(L"ПоказыватьДополнительныеПунктыМеню"),
            std::wstring::npos);
  EXPECT_TRUE(host.SetProp(*notilka, L"ПоказыватьМеню", Arg::Bool(true)));
  EXPECT_EQ(host.Errors().size(), before + 1);
}

// ---- The client's language -------------------------------------------------

enum class TReasonLanguage { Russian, English };

bool HasCyrillic(const std::wstring& text) {
  for (wchar_t c : text) {
    if (c >= 0x0400 && c <= 0x04FF) return true;
  }
  return false;
}

// What a reason of each kind says in each language: the method's notice on
// a kind, the failure with the system's message, the missing icon.
struct Wordings {
  std::wstring kind, timerStart, icon;
};
Wordings WordingsIn(TReasonLanguage language, const std::wstring& missingIcon) {
  if (language == TReasonLanguage::English) {
    return {L"Method SetMainTimer (УстановитьГлавныйТаймер), parameter 1: expected a number, "
            L"passed: the string \"soon\"; 0 is used",
            L"The system did not start a timer of 1500 ms: ",
            L"The icon from the file \"" + missingIcon +
                L"\" is not loaded: there is no such file; the icon is unchanged"};
  }
  return {L"Метод SetMainTimer (УстановитьГлавныйТаймер), параметр 1: ожидается число, "
          L"передано: строка \"soon\"; взято 0",
          L"Система не запустила таймер на 1500 мс: ",
          L"Значок из файла \"" + missingIcon +
              L"\" не загружен: такого файла нет; значок не изменился"};
}

// Objects attached with a language of their own, each with its connection.
class LanguageTest : public ReasonsTest {
 protected:
  host::Component* AttachWith(const host::ClientLanguage& language) {
    host.SetClientLanguage(language);
    host::Component* c = host.Attach(L"TV8Notilka");
    host.SetClientLanguage({});
    return c;
  }
  // The AddError calls one call on `c` made, through c's own connection.
  std::vector<host::AddErrorCall> CallOn(host::Component& c, const std::wstring& method,
                                         const std::vector<Arg>& args, bool* ok = nullptr) {
    host::Connection* connection = host.ConnectionOf(c);
    const std::size_t before = connection->errors.size();
    const std::size_t allBefore = host.Errors().size();
    const bool result = host.Call(c, method, args).ok;
    if (ok) *ok = result;
    std::vector<host::AddErrorCall> out(connection->errors.begin() +
                                            static_cast<std::ptrdiff_t>(before),
                                        connection->errors.end());
    // Nothing went through another object's connection.
    EXPECT_EQ(host.Errors().size() - allBefore, out.size());
    return out;
  }
  // The text of the one notice a call on `c` gave, or "(none)".
  std::wstring NoticeOf(host::Component& c, const std::wstring& method,
                        const std::vector<Arg>& args) {
    const auto errors = CallOn(c, method, args);
    if (errors.size() != 1) return errors.empty() ? L"(none)" : L"(several)";
    EXPECT_EQ(errors[0].code, 1002);
    return errors[0].description;
  }
  // The language of an object's reasons, told by three reasons of it.
  void ExpectLanguage(host::Component& c, TReasonLanguage language) {
    const std::wstring missingIcon = Dir() + L"\\missing.ico";
    const Wordings w = WordingsIn(language, missingIcon);
    EXPECT_EQ(NoticeOf(c, L"SetMainTimer", {Arg::Text(L"soon")}), w.kind);
    EXPECT_EQ(NoticeOf(c, L"SetTrayIcon", {Arg::Text(missingIcon)}), w.icon);
    ImportPatch patch(host.Module(), "user32.dll", "SetTimer",
                      reinterpret_cast<void*>(&RefusedSetTimer));
    ASSERT_TRUE(patch.Installed());
    const auto errors = CallOn(c, L"SetMainTimer", {Arg::Int(1500)});
    ASSERT_EQ(errors.size(), 1u);
    const std::wstring& timer = errors[0].description;
    EXPECT_EQ(timer.rfind(w.timerStart, 0), 0u) << host::ToUtf8(timer);
    EXPECT_GT(timer.size(), w.timerStart.size()) << host::ToUtf8(timer);
    // The system's message comes in English for an English client: the
    // system has every message in English. A Russian client gets it in
    // Russian where the system has that (Wine has).
    const std::wstring cause = timer.substr(w.timerStart.size());
    if (language == TReasonLanguage::English) {
      EXPECT_FALSE(HasCyrillic(timer)) << host::ToUtf8(timer);
    } else if (SystemHasRussianMessages()) {
      EXPECT_TRUE(HasCyrillic(cause)) << host::ToUtf8(timer);
    }
  }
  static bool SystemHasRussianMessages() {
    wchar_t text[256];
    return FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                          ERROR_NO_SYSTEM_RESOURCES, MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT),
                          text, 256, nullptr) != 0 &&
           HasCyrillic(text);
  }
};

TEST_F(LanguageTest, ReasonsComeInTheLanguageTheClientGives) {
  using L = TReasonLanguage;
  struct Case {
    const char* label;
    std::optional<std::wstring> code;  // SetUserInterfaceLanguageCode; none: an older client
    std::wstring locale;               // SetLocale
    L language;
  } cases[] = {
      {"English interface, Russian locale", L"en", L"ru_RU", L::English},
      {"Russian interface, English locale", L"ru", L"en_US", L::Russian},
      {"German interface", L"de", L"ru_RU", L::English},
      {"an older client, English locale", std::nullopt, L"en_US", L::English},
      {"an older client, locale en", std::nullopt, L"en", L::English},
      {"an older client, Russian locale", std::nullopt, L"ru_RU", L::Russian},
      {"an empty code, English locale", L"", L"en_US", L::English},
      {"no language at all", std::nullopt, L"", L::Russian},
      {"an empty code, no locale", L"", L"", L::Russian},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    host::Component* c = AttachWith({k.locale, k.code});
    ASSERT_NE(c, nullptr);
    ExpectLanguage(*c, k.language);
    host.Detach(c);
  }
}

// The language goes with the object: two objects of two clients' languages
// at once each tell their reasons in their own, whichever came last; the
// object follows what its client tells it later, a null code included.
TEST_F(LanguageTest, EachObjectKeepsItsOwnLanguage) {
  using L = TReasonLanguage;
  host::Component* english = AttachWith({L"en_US", L"en"});
  host::Component* russian = AttachWith({L"ru_RU", L"ru"});
  ASSERT_TRUE(english && russian);
  ExpectLanguage(*english, L::English);
  ExpectLanguage(*russian, L::Russian);
  ExpectLanguage(*english, L::English);

  struct Step {
    const char* label;
    bool locale;        // SetLocale, else SetUserInterfaceLanguageCode
    const wchar_t* text;
    L language;
  } steps[] = {
      {"code ru", false, L"ru", L::Russian},
      {"code null: the locale en_US", false, nullptr, L::English},
      {"code en", false, L"en", L::English},
      {"code empty: the locale", false, L"", L::English},
      {"locale null, no code", true, nullptr, L::Russian},
      {"locale en", true, L"en", L::English},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    if (step.locale) {
      english->SetLocale(step.text);
    } else {
      english->SetUserInterfaceLanguageCode(step.text);
    }
    ExpectLanguage(*english, step.language);
  }
  ExpectLanguage(*russian, L::Russian);
}

// A picture that is given but not used: the result and the rules stay (the
// built-in picture, the icon unchanged), and a notice names the path and
// why, in the object's language. An empty path, the default, tells nothing.
TEST_F(LanguageTest, APictureNotUsedIsNoticed) {
  const std::wstring fine = Dir() + L"\\fine.bmp";
  const std::wstring png = Dir() + L"\\picture.png";
  const std::wstring temp = Dir() + L"\\notilka-picture";
  const std::wstring folderBmp = Dir() + L"\\folder.bmp";
  const std::wstring folderIco = Dir() + L"\\folder.ico";
  for (const auto& path : {fine, png, temp}) WriteBytes(path, SmallBitmap());
  CreateDirectoryW(folderBmp.c_str(), nullptr);
  CreateDirectoryW(folderIco.c_str(), nullptr);
  const std::wstring missingBmp = Dir() + L"\\missing.bmp";
  const std::wstring missingPng = Dir() + L"\\missing.png";
  const std::wstring missingIco = Dir() + L"\\missing.ico";

  enum Why { None, NoFile, NotBmp, NoIconFile };
  struct Case {
    const char* label;
    bool alert;  // CreateDesktopAlert, else SetTrayIcon
    std::wstring path;
    Why why;
  } cases[] = {
      {"no picture", true, L"", None},
      {"a bitmap", true, fine, None},
      {"a .bmp with no file", true, missingBmp, NoFile},
      {"a folder named .bmp", true, folderBmp, NoFile},
      {"a .png that exists", true, png, NotBmp},
      {"a .png with no file", true, missingPng, NotBmp},
      {"a temporary file without extension", true, temp, NotBmp},
      {"a .bmp followed by a blank", true, fine + L" ", NotBmp},
      {"no icon", false, L"", None},
      {"an icon", false, BuiltFile(L"C1.ico"), None},
      {"an .ico with no file", false, missingIco, NoIconFile},
      {"a folder named .ico", false, folderIco, NoIconFile},
  };
  const auto expected = [](TReasonLanguage language, Why why, const std::wstring& path) {
    const bool en = language == TReasonLanguage::English;
    switch (why) {
      case NoFile:
        return en ? L"The picture from the file \"" + path +
                        L"\" is not shown: there is no such file; the built-in picture is shown"
                  : L"Картинка из файла \"" + path +
                        L"\" не показана: такого файла нет; показана встроенная картинка";
      case NotBmp:
        return en ? L"The picture from the file \"" + path +
                        L"\" is not shown: it is not a .BMP file; the built-in picture is shown"
                  : L"Картинка из файла \"" + path +
                        L"\" не показана: это не файл .BMP; показана встроенная картинка";
      case NoIconFile:
        return en ? L"The icon from the file \"" + path +
                        L"\" is not loaded: there is no such file; the icon is unchanged"
                  : L"Значок из файла \"" + path +
                        L"\" не загружен: такого файла нет; значок не изменился";
      case None:
        break;
    }
    return std::wstring(L"(none)");
  };
  host::Component* english = AttachWith({L"en_US", L"en"});
  ASSERT_NE(english, nullptr);
  for (auto [object, language] : {std::pair{notilka, TReasonLanguage::Russian},
                                  std::pair{english, TReasonLanguage::English}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) +
                   (language == TReasonLanguage::English ? " (English)" : " (Russian)"));
      const std::vector<Arg> args =
          c.alert ? std::vector<Arg>{Arg::Text(L"h"), Arg::Text(L"m"), Arg::Text(c.path)}
                  : std::vector<Arg>{Arg::Text(c.path)};
      bool ok = false;
      const auto errors = CallOn(*object, c.alert ? L"CreateDesktopAlert" : L"SetTrayIcon",
                                 args, &ok);
      EXPECT_TRUE(ok);
      if (c.why == None) {
        EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : host::ToUtf8(errors[0].description));
        continue;
      }
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].code, 1002);
      EXPECT_EQ(errors[0].source, L"NOTILKA");
      EXPECT_EQ(errors[0].scode, 0);
      EXPECT_EQ(errors[0].description, expected(language, c.why, c.path));
    }
  }
  // The default path of both methods tells nothing either.
  EXPECT_TRUE(CallOn(*notilka, L"CreateDesktopAlert", {}).empty());
  EXPECT_TRUE(CallOn(*notilka, L"SetTrayIcon", {}).empty());
  for (const auto& path : {fine, png, temp}) DeleteFileW(path.c_str());
  RemoveDirectoryW(folderBmp.c_str());
  RemoveDirectoryW(folderIco.c_str());
}

}  // namespace
}  // namespace notilka::test
