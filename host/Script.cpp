#include "Script.h"

#include <cwctype>

namespace notilka::host {

namespace {

bool IsInteger(const std::wstring& w) {
  std::size_t i = (w[0] == L'-' || w[0] == L'+') ? 1 : 0;
  if (i >= w.size()) return false;
  for (; i < w.size(); ++i) {
    if (w[i] < L'0' || w[i] > L'9') return false;
  }
  return true;
}

bool IsNumber(const std::wstring& w) {
  std::size_t i = (w[0] == L'-' || w[0] == L'+') ? 1 : 0;
  bool digits = false, point = false;
  for (; i < w.size(); ++i) {
    if (w[i] >= L'0' && w[i] <= L'9') {
      digits = true;
    } else if (w[i] == L'.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits && point;
}

}  // namespace

ParseResult ParseScriptLine(const std::wstring& text, int number) {
  ParseResult result;
  ScriptLine line;
  line.number = number;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip = [&] {
    while (i < n && std::iswspace(text[i])) ++i;
  };
  skip();
  if (i >= n || text[i] == L'#') return result;
  while (i < n && !std::iswspace(text[i])) line.verb += text[i++];
  if (line.verb == L"get" || line.verb == L"set") {
    // The first word is a property name, taken as written.
    skip();
    std::wstring name;
    while (i < n && !std::iswspace(text[i])) name += text[i++];
    if (name.empty()) {
      result.error = line.verb + L" needs a property name";
      return result;
    }
    line.words.push_back(name);
  }
  for (;;) {
    skip();
    if (i >= n || text[i] == L'#') break;
    if (text[i] == L'"') {
      // As 1C's script language reads a text: a doubled quote is one quote,
      // and every other character, the backslash among them, is itself.
      const std::size_t from = i++;
      std::wstring value;
      bool closed = false;
      while (i < n) {
        if (text[i] == L'"') {
          if (i + 1 < n && text[i + 1] == L'"') {
            value += L'"';
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        value += text[i++];
      }
      if (!closed) {
        result.error = L"the text that starts at column " + std::to_wstring(from + 1) +
                       L" is not closed with \" (a quote inside a text is written \"\")";
        return result;
      }
      line.words.push_back(text.substr(from, i - from));
      line.args.push_back(Arg::Text(value));
      continue;
    }
    std::wstring word;
    while (i < n && !std::iswspace(text[i])) word += text[i++];
    line.words.push_back(word);
    if (word == L"true" || word == L"истина" || word == L"Истина") {
      line.args.push_back(Arg::Bool(true));
    } else if (word == L"false" || word == L"ложь" || word == L"Ложь") {
      line.args.push_back(Arg::Bool(false));
    } else if (IsInteger(word)) {
      const long long v = std::stoll(word);
      if (v < INT32_MIN || v > INT32_MAX) {
        result.error = L"the number " + word + L" does not fit in 32 bits";
        return result;
      }
      line.args.push_back(Arg::Int(static_cast<std::int32_t>(v)));
    } else if (IsNumber(word)) {
      line.args.push_back(Arg::Double(std::stod(word)));
    } else {
      result.error = L"cannot read the argument " + word +
                     L" (texts go in double quotes; numbers, true and false go bare)";
      return result;
    }
  }
  result.line = line;
  return result;
}

}  // namespace notilka::host
