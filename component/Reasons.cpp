// Reasons for failures, told to the host before a method reports failure.
#include "Notilka.h"

namespace notilka::component {

namespace {

constexpr wchar_t kErrorSource[] = L"NOTILKA";

std::wstring Trimmed(std::wstring text) {
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  return text;
}

long FailureCode(DWORD error) {
  return error ? static_cast<long>(HRESULT_FROM_WIN32(error)) : static_cast<long>(E_FAIL);
}

}  // namespace

std::wstring SystemMessage(DWORD error) {
  if (!error) return L"причина не сообщена";
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring message = n && text ? Trimmed(std::wstring(text, n)) : std::wstring();
  if (text) LocalFree(text);
  if (message.empty()) message = L"ошибка " + std::to_wstring(error);
  return message;
}

void ReportFailure(TV8UserObject* object, const std::wstring& description, long scode) {
  if (!object) return;
  bridge::CallAddError(object->Connection, bridge::ADDIN_E_FAIL, kErrorSource,
                       description.c_str(), scode ? scode : static_cast<long>(E_FAIL));
}

void ReportNotice(TV8UserObject* object, const std::wstring& description) {
  if (!object) return;
  bridge::CallAddError(object->Connection, bridge::ADDIN_E_ATTENTION, kErrorSource,
                       description.c_str(), 0);
}

FileFailure DiagnosePictureFile(const std::string& ansiPath, PictureKind kind) {
  const bool bitmap = kind == PictureKind::Bitmap;
  HANDLE file = CreateFileA(ansiPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return {SystemMessage(error), FailureCode(error)};
  }
  unsigned char head[4] = {};
  DWORD read = 0;
  const BOOL ok = ReadFile(file, head, sizeof head, &read, nullptr);
  const DWORD error = ok ? 0 : GetLastError();
  CloseHandle(file);
  if (!ok) return {SystemMessage(error), FailureCode(error)};
  const bool headed = bitmap ? read >= 2 && head[0] == 'B' && head[1] == 'M'
                             : read >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 &&
                                   head[3] == 0;
  const long invalid = FailureCode(ERROR_INVALID_DATA);
  if (!headed) {
    return {bitmap ? L"в файле нет точечного рисунка BMP" : L"в файле нет значка ICO", invalid};
  }
  return {bitmap ? L"рисунок в файле повреждён или записан так, как система не читает"
                 : L"значок в файле повреждён или записан так, как система не читает",
          invalid};
}

void ReportUnreadablePicture(TV8UserObject* object, const std::wstring& path,
                             const std::string& ansiPath, PictureKind kind) {
  const FileFailure failure = DiagnosePictureFile(ansiPath, kind);
  const wchar_t* what = kind == PictureKind::Bitmap ? L"картинку" : L"значок";
  ReportFailure(object,
                std::wstring(L"Не удалось прочитать ") + what + L" из файла \"" + path + L"\": " +
                    failure.cause,
                failure.scode);
}

void ReportRefusedTimer(TV8UserObject* object, std::uint32_t interval, DWORD error) {
  ReportFailure(object,
                L"Система не запустила таймер на " + std::to_wstring(interval) + L" мс: " +
                    SystemMessage(error),
                FailureCode(error));
}

}  // namespace notilka::component
