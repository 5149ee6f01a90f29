// The texts of the reasons the component tells the host, in Russian and in
// English, and the rule that picks the language of an object's client.
#include <iterator>

#include "Notilka.h"

namespace notilka::component {

namespace {

using T = TReasonText;

// One entry per text: its Russian and its English wording. "%1" to "%9"
// stand for the inserts, in each wording's own order. The Russian wordings
// are the ones the add-in has always sent.
constexpr TReasonTextEntry kTexts[] = {
    {T::NoCauseGiven, L"причина не сообщена", L"no cause given"},
    {T::ErrorNumber, L"ошибка %1", L"error %1"},
    {T::NoBitmapInFile, L"в файле нет точечного рисунка BMP", L"the file holds no BMP bitmap"},
    {T::NoIconInFile, L"в файле нет значка ICO", L"the file holds no ICO icon"},
    {T::DamagedBitmap, L"рисунок в файле повреждён или записан так, как система не читает",
     L"the picture in the file is damaged or written in a way the system does not read"},
    {T::DamagedIcon, L"значок в файле повреждён или записан так, как система не читает",
     L"the icon in the file is damaged or written in a way the system does not read"},
    {T::UnreadablePicture, L"Не удалось прочитать картинку из файла \"%1\": %2",
     L"Could not read the picture from the file \"%1\": %2"},
    {T::UnreadableIcon, L"Не удалось прочитать значок из файла \"%1\": %2",
     L"Could not read the icon from the file \"%1\": %2"},
    {T::RefusedTimer, L"Система не запустила таймер на %1 мс: %2",
     L"The system did not start a timer of %1 ms: %2"},
    {T::PictureFileMissing,
     L"Картинка из файла \"%1\" не показана: такого файла нет; показана встроенная картинка",
     L"The picture from the file \"%1\" is not shown: there is no such file; the built-in "
     L"picture is shown"},
    {T::PictureNotBitmap,
     L"Картинка из файла \"%1\" не показана: это не файл .BMP; показана встроенная картинка",
     L"The picture from the file \"%1\" is not shown: it is not a .BMP file; the built-in "
     L"picture is shown"},
    {T::IconFileMissing,
     L"Значок из файла \"%1\" не загружен: такого файла нет; значок не изменился",
     L"The icon from the file \"%1\" is not loaded: there is no such file; the icon is "
     L"unchanged"},
    {T::MethodParamKind, L"Метод %1 (%2), параметр %3: ожидается %4, передано: %5; %6",
     L"Method %1 (%2), parameter %3: expected %4, passed: %5; %6"},
    {T::PropertyKind, L"Свойство %1: ожидается %2, передано: %3; %4",
     L"Property %1: expected %2, passed: %3; %4"},
    {T::KindNumber, L"число", L"a number"},
    {T::KindBoolean, L"булево", L"a boolean"},
    {T::KindText, L"строка", L"a string"},
    {T::GivenText, L"строка \"%1\"", L"the string \"%1\""},
    {T::GivenBoolean, L"булево", L"a boolean"},
    {T::GivenNumber, L"число", L"a number"},
    {T::GivenDate, L"дата", L"a date"},
    {T::GivenBinary, L"двоичные данные", L"binary data"},
    {T::GivenObject, L"объект", L"an object"},
    {T::GivenEmpty, L"пусто", L"nothing"},
    {T::GivenOther, L"значение другого вида", L"a value of another kind"},
    {T::TakenZero, L"взято 0", L"0 is used"},
    {T::TakenFalse, L"взято Ложь", L"False is used"},
    {T::TakenEmptyText, L"взята пустая строка", L"an empty string is used"},
};

static_assert(std::size(kTexts) == static_cast<std::size_t>(T::Count));

constexpr bool InOrder() {
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    if (kTexts[i].id != static_cast<T>(i)) return false;
  }
  return true;
}
static_assert(InOrder(), "one entry per text, in the order of TReasonText");

wchar_t LowerLatin(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// The language part of a code or a locale name: what comes before the first
// "_", "-", "." or "@", in lower-case Latin letters ("ru_RU" and "ru-RU" give
// "ru", "Russian_Russia.1251" gives "russian").
std::wstring LanguagePart(const std::wstring& code) {
  std::wstring part;
  for (wchar_t c : code) {
    if (c == L'_' || c == L'-' || c == L'.' || c == L'@') break;
    part += LowerLatin(c);
  }
  // Blanks around a code are no part of its language.
  const std::size_t first = part.find_first_not_of(L' ');
  if (first == std::wstring::npos) return std::wstring();
  const std::size_t last = part.find_last_not_of(L' ');
  return part.substr(first, last - first + 1);
}

}  // namespace

std::span<const TReasonTextEntry> ReasonTextTable() { return kTexts; }

std::wstring FormatReason(const wchar_t* pattern, std::initializer_list<std::wstring> inserts) {
  std::wstring out;
  if (!pattern) return out;
  // One pass over the pattern: a "%1" inside an insert stays as it is.
  for (const wchar_t* p = pattern; *p; ++p) {
    if (p[0] == L'%' && p[1] >= L'1' && p[1] <= L'9') {
      const auto n = static_cast<std::size_t>(p[1] - L'1');
      if (n < inserts.size()) {
        out += *(inserts.begin() + n);
        ++p;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::wstring ReasonText(TReasonLanguage language, TReasonText text,
                        std::initializer_list<std::wstring> inserts) {
  const auto index = static_cast<std::size_t>(text);
  if (index >= std::size(kTexts)) return std::wstring();
  const TReasonTextEntry& entry = kTexts[index];
  return FormatReason(language == TReasonLanguage::English ? entry.en : entry.ru, inserts);
}

TReasonLanguage ReasonLanguage(const std::wstring& interfaceCode, const std::wstring& locale) {
  std::wstring language = LanguagePart(interfaceCode);
  if (language.empty()) language = LanguagePart(locale);
  if (language.empty() || language == L"ru" || language == L"rus" || language == L"russian") {
    return TReasonLanguage::Russian;
  }
  return TReasonLanguage::English;
}

TReasonLanguage ReasonLanguageOf(const TV8UserObject* object) {
  if (!object) return TReasonLanguage::Russian;
  return ReasonLanguage(platform::WideText(object->UserInterfaceLanguage),
                        platform::WideText(object->Locale));
}

}  // namespace notilka::component
