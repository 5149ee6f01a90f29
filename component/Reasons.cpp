// Reasons for failures and notices, told to the host in the language of the
// object called (ReasonTexts.cpp holds their wordings).
#include "Notilka.h"
#include "platform/SystemErrors.h"

namespace notilka::component {

namespace {

constexpr char16_t kErrorSource[] = u"NOTILKA";

std::u16string Trimmed(std::u16string text) {
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ' ||
                           text.back() == u'.')) {
    text.pop_back();
  }
  return text;
}

// Decimal digits; the library's wide formatting would bring the C
// library's whole wide printf into the add-in.
std::u16string Decimal(std::uint32_t value) {
  char16_t digits[11];
  int n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value);
  std::u16string out;
  while (n) out += digits[--n];
  return out;
}

long FailureCode(std::uint32_t error) { return platform::FailureCodeOf(error); }

std::u16string FormattedSystemMessage(std::uint32_t error, platform::TSystemTextLanguage language) {
  return Trimmed(platform::SystemErrorText(error, language));
}

}  // namespace

std::u16string SystemMessage(std::uint32_t error, TReasonLanguage language) {
  if (!error) return ReasonText(language, TReasonText::NoCauseGiven);
  // A system without the message in that language (no language pack) has
  // it in its own.
  const platform::TSystemTextLanguage wanted = language == TReasonLanguage::English
                                                   ? platform::TSystemTextLanguage::English
                                                   : platform::TSystemTextLanguage::Russian;
  std::u16string message = FormattedSystemMessage(error, wanted);
  if (message.empty()) message = FormattedSystemMessage(error, platform::TSystemTextLanguage::Any);
  if (message.empty()) message = ReasonText(language, TReasonText::ErrorNumber, {Decimal(error)});
  return message;
}

void ReportFailure(TV8UserObject* object, const std::u16string& description, long scode) {
  if (!object) return;
  bridge::CallAddError(object->Connection, bridge::ADDIN_E_FAIL, kErrorSource,
                       description.c_str(), scode ? scode : FailureCode(0));
}

void ReportNotice(TV8UserObject* object, const std::u16string& description) {
  if (!object) return;
  bridge::CallAddError(object->Connection, bridge::ADDIN_E_ATTENTION, kErrorSource,
                       description.c_str(), 0);
}

FileFailure DiagnosePictureFile(const std::u16string& path, PictureKind kind,
                                TReasonLanguage language) {
  const bool bitmap = kind == PictureKind::Bitmap;
  unsigned char head[4] = {};
  std::size_t read = 0;
  std::uint32_t error = 0;
  if (!platform::ReadFileHead(path, head, sizeof head, read, error)) {
    return {SystemMessage(error, language), FailureCode(error)};
  }
  const bool headed = bitmap ? read >= 2 && head[0] == 'B' && head[1] == 'M'
                             : read >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 &&
                                   head[3] == 0;
  const long invalid = FailureCode(platform::InvalidDataError());
  if (!headed) {
    return {ReasonText(language, bitmap ? TReasonText::NoBitmapInFile : TReasonText::NoIconInFile),
            invalid};
  }
  return {ReasonText(language, bitmap ? TReasonText::DamagedBitmap : TReasonText::DamagedIcon),
          invalid};
}

void ReportUnreadablePicture(TV8UserObject* object, const std::u16string& path, PictureKind kind) {
  const TReasonLanguage language = ReasonLanguageOf(object);
  const FileFailure failure = DiagnosePictureFile(path, kind, language);
  const TReasonText text =
      kind == PictureKind::Bitmap ? TReasonText::UnreadablePicture : TReasonText::UnreadableIcon;
  ReportFailure(object, ReasonText(language, text, {path, failure.cause}), failure.scode);
}

void ReportRefusedTimer(TV8UserObject* object, std::uint32_t interval, std::uint32_t error) {
  const TReasonLanguage language = ReasonLanguageOf(object);
  ReportFailure(object,
                ReasonText(language, TReasonText::RefusedTimer,
                           {Decimal(interval), SystemMessage(error, language)}),
                FailureCode(error));
}

namespace {

using bridge::THostValueKind;

// A text that the host's number reading takes for zero: blanks, a sign, a
// hexadecimal prefix, then zeros only.
bool ZeroText(const std::u16string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  if (i < text.size() && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
    ++i;
  } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    i += 2;
  }
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] != u'0') return false;
  }
  return true;
}

bool NumberText(const tVariant* value) {
  const std::u16string text = bridge::GetValueText(value);
  return bridge::GetValueInt(value) != 0 || ZeroText(text);
}

TReasonText KindName(ParamKind kind) {
  switch (kind) {
    case ParamKind::Number:
      return TReasonText::KindNumber;
    case ParamKind::Boolean:
      return TReasonText::KindBoolean;
    case ParamKind::Text:
      break;
  }
  return TReasonText::KindText;
}

std::u16string Given(TReasonLanguage language, const tVariant* value) {
  switch (bridge::ValueKind(value)) {
    case THostValueKind::Text: {
      std::u16string text = bridge::GetValueText(value);
      if (text.size() > 40) text = text.substr(0, 40) + u"…";
      return ReasonText(language, TReasonText::GivenText, {text});
    }
    case THostValueKind::Boolean:
      return ReasonText(language, TReasonText::GivenBoolean);
    case THostValueKind::Number:
      return ReasonText(language, TReasonText::GivenNumber);
    case THostValueKind::Date:
      return ReasonText(language, TReasonText::GivenDate);
    case THostValueKind::Binary:
      return ReasonText(language, TReasonText::GivenBinary);
    case THostValueKind::Object:
      return ReasonText(language, TReasonText::GivenObject);
    case THostValueKind::Empty:
      return ReasonText(language, TReasonText::GivenEmpty);
    case THostValueKind::Other:
      break;
  }
  return ReasonText(language, TReasonText::GivenOther);
}

TReasonText TakenAs(ParamKind kind) {
  switch (kind) {
    case ParamKind::Number:
      return TReasonText::TakenZero;
    case ParamKind::Boolean:
      return TReasonText::TakenFalse;
    case ParamKind::Text:
      break;
  }
  return TReasonText::TakenEmptyText;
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

void CheckParamKinds(TV8UserObject* object, const char16_t* nameEn, const char16_t* nameRu,
                     const tVariant* params, std::initializer_list<ParamKind> kinds) {
  if (!params) return;
  int position = 1;
  for (ParamKind kind : kinds) {
    const tVariant* value = params + (position - 1);
    if (!ReadableAs(value, kind)) {
      const TReasonLanguage language = ReasonLanguageOf(object);
      ReportNotice(object, ReasonText(language, TReasonText::MethodParamKind,
                                      {nameEn, nameRu, Decimal(static_cast<std::uint32_t>(position)),
                                       ReasonText(language, KindName(kind)),
                                       Given(language, value),
                                       ReasonText(language, TakenAs(kind))}));
    }
    ++position;
  }
}

bool SystemCarriesOut(TV8UserObject* object, platform::TSystemPart part, const char16_t* nameEn,
                      const char16_t* nameRu) {
  if (platform::SystemCarriesOut(part)) return true;
  ReportFailure(object,
                ReasonText(ReasonLanguageOf(object), TReasonText::NotYetOnSystem, {nameEn, nameRu}),
                0);
  return false;
}

void CheckPropertyKind(TV8UserObject* object, const char16_t* nameRu, const tVariant* value,
                       ParamKind kind) {
  if (ReadableAs(value, kind)) return;
  const TReasonLanguage language = ReasonLanguageOf(object);
  ReportNotice(object, ReasonText(language, TReasonText::PropertyKind,
                                  {nameRu, ReasonText(language, KindName(kind)),
                                   Given(language, value), ReasonText(language, TakenAs(kind))}));
}

}  // namespace notilka::component
