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

// Decimal digits; the library's wide formatting would bring the C
// library's whole wide printf into the add-in.
std::wstring Decimal(std::uint32_t value) {
  wchar_t digits[11];
  int n = 0;
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value);
  std::wstring out;
  while (n) out += digits[--n];
  return out;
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
  if (message.empty()) message = L"ошибка " + Decimal(error);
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

FileFailure DiagnosePictureFile(const std::wstring& path, PictureKind kind) {
  const bool bitmap = kind == PictureKind::Bitmap;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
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

void ReportUnreadablePicture(TV8UserObject* object, const std::wstring& path, PictureKind kind) {
  const FileFailure failure = DiagnosePictureFile(path, kind);
  const wchar_t* what = kind == PictureKind::Bitmap ? L"картинку" : L"значок";
  ReportFailure(object,
                std::wstring(L"Не удалось прочитать ") + what + L" из файла \"" + path + L"\": " +
                    failure.cause,
                failure.scode);
}

void ReportRefusedTimer(TV8UserObject* object, std::uint32_t interval, DWORD error) {
  ReportFailure(object,
                L"Система не запустила таймер на " + Decimal(interval) + L" мс: " +
                    SystemMessage(error),
                FailureCode(error));
}

namespace {

using bridge::THostValueKind;

// A text that the host's number reading takes for zero: blanks, a sign, a
// hexadecimal prefix, then zeros only.
bool ZeroText(const std::wstring& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == L' ') ++i;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) ++i;
  if (i < text.size() && (text[i] == L'$' || text[i] == L'x' || text[i] == L'X')) {
    ++i;
  } else if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
    i += 2;
  }
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] != L'0') return false;
  }
  return true;
}

bool NumberText(const tVariant* value) {
  const std::wstring text = bridge::GetValueText(value);
  return bridge::GetValueInt(value) != 0 || ZeroText(text);
}

std::wstring KindName(ParamKind kind) {
  switch (kind) {
    case ParamKind::Number:
      return L"число";
    case ParamKind::Boolean:
      return L"булево";
    case ParamKind::Text:
      return L"строка";
  }
  return std::wstring();
}

std::wstring Given(const tVariant* value) {
  switch (bridge::ValueKind(value)) {
    case THostValueKind::Text: {
      std::wstring text = bridge::GetValueText(value);
      if (text.size() > 40) text = text.substr(0, 40) + L"…";
      return L"строка \"" + text + L"\"";
    }
    case THostValueKind::Boolean:
      return L"булево";
    case THostValueKind::Number:
      return L"число";
    case THostValueKind::Date:
      return L"дата";
    case THostValueKind::Binary:
      return L"двоичные данные";
    case THostValueKind::Object:
      return L"объект";
    case THostValueKind::Empty:
      return L"пусто";
    case THostValueKind::Other:
      break;
  }
  return L"значение другого вида";
}

std::wstring TakenAs(ParamKind kind) {
  switch (kind) {
    case ParamKind::Number:
      return L"взято 0";
    case ParamKind::Boolean:
      return L"взято Ложь";
    case ParamKind::Text:
      return L"взята пустая строка";
  }
  return std::wstring();
}

}  // namespace

bool ReadableAs(const tVariant* value, ParamKind kind) {
  const THostValueKind given = bridge::ValueKind(value);
  if (given == THostValueKind::Empty) return true;
  switch (kind) {
    case ParamKind::Text:
      return given == THostValueKind::Text;
    case ParamKind::Boolean:
      if (given == THostValueKind::Boolean) return true;
      [[fallthrough]];
    case ParamKind::Number:
      switch (given) {
        case THostValueKind::Number:
        case THostValueKind::Date:
          return true;
        case THostValueKind::Text:
          return NumberText(value);
        default:
          return false;
      }
  }
  return true;
}

void CheckParamKinds(TV8UserObject* object, const wchar_t* nameEn, const wchar_t* nameRu,
                     const tVariant* params, std::initializer_list<ParamKind> kinds) {
  if (!params) return;
  int position = 1;
  for (ParamKind kind : kinds) {
    const tVariant* value = params + (position - 1);
    if (!ReadableAs(value, kind)) {
      ReportNotice(object, std::wstring(L"Метод ") + nameEn + L" (" + nameRu + L"), параметр " +
                               Decimal(static_cast<std::uint32_t>(position)) + L": ожидается " + KindName(kind) +
                               L", передано: " + Given(value) + L"; " + TakenAs(kind));
    }
    ++position;
  }
}

void CheckPropertyKind(TV8UserObject* object, const wchar_t* nameRu, const tVariant* value,
                       ParamKind kind) {
  if (ReadableAs(value, kind)) return;
  ReportNotice(object, std::wstring(L"Свойство ") + nameRu + L": ожидается " + KindName(kind) +
                           L", передано: " + Given(value) + L"; " + TakenAs(kind));
}

}  // namespace notilka::component
