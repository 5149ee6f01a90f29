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
    {T::NoCauseGiven, u"причина не сообщена", u"no cause given"},
    {T::ErrorNumber, u"ошибка %1", u"error %1"},
    {T::NoBitmapInFile, u"в файле нет точечного рисунка BMP", u"the file holds no BMP bitmap"},
    {T::NoIconInFile, u"в файле нет значка ICO", u"the file holds no ICO icon"},
    {T::DamagedBitmap, u"рисунок в файле повреждён или записан так, как система не читает",
     u"the picture in the file is damaged or written in a way the system does not read"},
    {T::DamagedIcon, u"значок в файле повреждён или записан так, как система не читает",
     u"the icon in the file is damaged or written in a way the system does not read"},
    {T::UnreadablePicture, u"Не удалось прочитать картинку из файла \"%1\": %2",
     u"Could not read the picture from the file \"%1\": %2"},
    {T::UnreadableIcon, u"Не удалось прочитать значок из файла \"%1\": %2",
     u"Could not read the icon from the file \"%1\": %2"},
    {T::RefusedTimer, u"Система не запустила таймер на %1 мс: %2",
     u"The system did not start a timer of %1 ms: %2"},
    {T::PictureFileMissing,
     u"Картинка из файла \"%1\" не показана: такого файла нет; показана встроенная картинка",
     u"The picture from the file \"%1\" is not shown: there is no such file; the built-in "
     u"picture is shown"},
    {T::PictureNotBitmap,
     u"Картинка из файла \"%1\" не показана: это не файл .BMP; показана встроенная картинка",
     u"The picture from the file \"%1\" is not shown: it is not a .BMP file; the built-in "
     u"picture is shown"},
    {T::IconFileMissing,
     u"Значок из файла \"%1\" не загружен: такого файла нет; значок не изменился",
     u"The icon from the file \"%1\" is not loaded: there is no such file; the icon is "
     u"unchanged"},
    {T::MethodParamKind, u"Метод %1 (%2), параметр %3: ожидается %4, передано: %5; %6",
     u"Method %1 (%2), parameter %3: expected %4, passed: %5; %6"},
    {T::PropertyKind, u"Свойство %1: ожидается %2, передано: %3; %4",
     u"Property %1: expected %2, passed: %3; %4"},
    {T::KindNumber, u"число", u"a number"},
    {T::KindBoolean, u"булево", u"a boolean"},
    {T::KindText, u"строка", u"a string"},
    {T::GivenText, u"строка \"%1\"", u"the string \"%1\""},
    {T::GivenBoolean, u"булево", u"a boolean"},
    {T::GivenNumber, u"число", u"a number"},
    {T::GivenDate, u"дата", u"a date"},
    {T::GivenBinary, u"двоичные данные", u"binary data"},
    {T::GivenObject, u"объект", u"an object"},
    {T::GivenEmpty, u"пусто", u"nothing"},
    {T::GivenOther, u"значение другого вида", u"a value of another kind"},
    {T::TakenZero, u"взято 0", u"0 is used"},
    {T::TakenFalse, u"взято Ложь", u"False is used"},
    {T::TakenEmptyText, u"взята пустая строка", u"an empty string is used"},
    {T::NotYetOnSystem, u"Метод %1 (%2) пока не работает в этой системе",
     u"The method %1 (%2) does not work on this system yet"},
    {T::NoBalloonServer, u"На рабочем столе нет сервера уведомлений: баллон не показан",
     u"No notification server on this desktop: the balloon is not shown"},
    {T::NoDesktopForAlert,
     u"Нет рабочего стола, на котором можно показать оповещение: оповещение не показано",
     u"There is no desktop to show the alert on: the alert is not shown"},
};

static_assert(std::size(kTexts) == static_cast<std::size_t>(T::Count));

constexpr bool InOrder() {
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    if (kTexts[i].id != static_cast<T>(i)) return false;
  }
  return true;
}
static_assert(InOrder(), "one entry per text, in the order of TReasonText");

char16_t LowerLatin(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// The language part of a code or a locale name: what comes before the first
// "_", "-", "." or "@", in lower-case Latin letters ("ru_RU" and "ru-RU" give
// "ru", "Russian_Russia.1251" gives "russian").
std::u16string LanguagePart(const std::u16string& code) {
  std::u16string part;
  for (char16_t c : code) {
    if (c == u'_' || c == u'-' || c == u'.' || c == u'@') break;
    part += LowerLatin(c);
  }
  // Blanks around a code are no part of its language.
  const std::size_t first = part.find_first_not_of(u' ');
  if (first == std::u16string::npos) return std::u16string();
  const std::size_t last = part.find_last_not_of(u' ');
  return part.substr(first, last - first + 1);
}

}  // namespace

std::span<const TReasonTextEntry> ReasonTextTable() { return kTexts; }

std::u16string FormatReason(const char16_t* pattern, std::initializer_list<std::u16string> inserts) {
  std::u16string out;
  if (!pattern) return out;
  // One pass over the pattern: a "%1" inside an insert stays as it is.
  for (const char16_t* p = pattern; *p; ++p) {
    if (p[0] == u'%' && p[1] >= u'1' && p[1] <= u'9') {
      const auto n = static_cast<std::size_t>(p[1] - u'1');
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

std::u16string ReasonText(TReasonLanguage language, TReasonText text,
                        std::initializer_list<std::u16string> inserts) {
  const auto index = static_cast<std::size_t>(text);
  if (index >= std::size(kTexts)) return std::u16string();
  const TReasonTextEntry& entry = kTexts[index];
  return FormatReason(language == TReasonLanguage::English ? entry.en : entry.ru, inserts);
}

TReasonLanguage ReasonLanguage(const std::u16string& interfaceCode, const std::u16string& locale) {
  std::u16string language = LanguagePart(interfaceCode);
  if (language.empty()) language = LanguagePart(locale);
  if (language.empty() || language == u"ru" || language == u"rus" || language == u"russian") {
    return TReasonLanguage::Russian;
  }
  return TReasonLanguage::English;
}

TReasonLanguage ReasonLanguageOf(const TV8UserObject* object) {
  if (!object) return TReasonLanguage::Russian;
  return ReasonLanguage(object->UserInterfaceLanguage, object->Locale);
}

}  // namespace notilka::component
