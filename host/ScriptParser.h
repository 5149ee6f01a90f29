// The runner's script language, shared by the hosts of every system: one
// call, wait, property access or user action per line (see Script.h for the
// lines). Portable: the parser is written once over the host's own argument
// type, whose text is the host's string of UTF-16 units (std::wstring on
// Windows, std::u16string on Linux). ArgT provides Kind {Int, Bool, Text,
// Double, ...}, the factories Int, Bool, Text and Double, and `text`.
//
// Arguments: integers (decimal, may be negative), numbers with a point,
// true/false (or истина/ложь), and texts in double quotes read as 1C's script
// language reads them: "" inside a text is one quote, and a backslash is an
// ordinary character ("C:\Temp\new" is that path).
#pragma once

#include <cstdint>
#include <cwctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace notilka::host {

template <class ArgT>
struct BasicScriptLine {
  using String = decltype(ArgT::text);
  int number = 0;
  String verb;
  std::vector<ArgT> args;
  std::vector<String> words;  // the arguments as written (a text with its quotes)
};

// One parsed line; no line for a blank or comment line. A malformed line
// gives an error text (without the line number).
template <class ArgT>
struct BasicParseResult {
  std::optional<BasicScriptLine<ArgT>> line;
  typename BasicScriptLine<ArgT>::String error;
};

namespace script_detail {

template <class String>
String Ascii(const char* text) {
  String out;
  for (; *text; ++text) out += static_cast<typename String::value_type>(*text);
  return out;
}

// Literals of the language in the host's string type; every one is ASCII or
// Cyrillic, written here as UTF-16 units.
template <class String>
String Units(const char16_t* text) {
  String out;
  for (; *text; ++text) out += static_cast<typename String::value_type>(*text);
  return out;
}

template <class String>
std::string Narrow(const String& w) {
  std::string out;
  for (auto c : w) out += (c >= 0 && c < 0x80) ? static_cast<char>(c) : '?';
  return out;
}

template <class Char>
bool IsSpace(Char c) {
  return std::iswspace(static_cast<std::wint_t>(c)) != 0;
}

template <class String>
bool IsInteger(const String& w) {
  std::size_t i = (w[0] == '-' || w[0] == '+') ? 1 : 0;
  if (i >= w.size()) return false;
  for (; i < w.size(); ++i) {
    if (w[i] < '0' || w[i] > '9') return false;
  }
  return true;
}

template <class String>
bool IsNumber(const String& w) {
  std::size_t i = (w[0] == '-' || w[0] == '+') ? 1 : 0;
  bool digits = false, point = false;
  for (; i < w.size(); ++i) {
    if (w[i] >= '0' && w[i] <= '9') {
      digits = true;
    } else if (w[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits && point;
}

}  // namespace script_detail

template <class ArgT>
BasicParseResult<ArgT> ParseScriptLineOf(const typename BasicScriptLine<ArgT>::String& text,
                                         int number) {
  using String = typename BasicScriptLine<ArgT>::String;
  using namespace script_detail;
  BasicParseResult<ArgT> result;
  BasicScriptLine<ArgT> line;
  line.number = number;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip = [&] {
    while (i < n && IsSpace(text[i])) ++i;
  };
  skip();
  if (i >= n || text[i] == '#') return result;
  while (i < n && !IsSpace(text[i])) line.verb += text[i++];
  if (line.verb == Ascii<String>("get") || line.verb == Ascii<String>("set")) {
    // The first word is a property name, taken as written.
    skip();
    String name;
    while (i < n && !IsSpace(text[i])) name += text[i++];
    if (name.empty()) {
      result.error = line.verb + Ascii<String>(" needs a property name");
      return result;
    }
    line.words.push_back(name);
  }
  for (;;) {
    skip();
    if (i >= n || text[i] == '#') break;
    if (text[i] == '"') {
      // As 1C's script language reads a text: a doubled quote is one quote,
      // and every other character, the backslash among them, is itself.
      const std::size_t from = i++;
      String value;
      bool closed = false;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            value += '"';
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
        result.error = Ascii<String>("the text that starts at column ") +
                       Ascii<String>(std::to_string(from + 1).c_str()) +
                       Ascii<String>(" is not closed with \" (a quote inside a text is written \"\")");
        return result;
      }
      line.words.push_back(text.substr(from, i - from));
      line.args.push_back(ArgT::Text(value));
      continue;
    }
    String word;
    while (i < n && !IsSpace(text[i])) word += text[i++];
    line.words.push_back(word);
    if (word == Ascii<String>("true") || word == Units<String>(u"истина") ||
        word == Units<String>(u"Истина")) {
      line.args.push_back(ArgT::Bool(true));
    } else if (word == Ascii<String>("false") || word == Units<String>(u"ложь") ||
               word == Units<String>(u"Ложь")) {
      line.args.push_back(ArgT::Bool(false));
    } else if (IsInteger(word)) {
      // Only ASCII digits and a sign here, so the narrow copy is exact.
      long long v = 0;
      bool fits = true;
      try {
        v = std::stoll(Narrow(word));
      } catch (const std::out_of_range&) {
        fits = false;
      }
      if (!fits || v < INT32_MIN || v > INT32_MAX) {
        result.error = Ascii<String>("the number ") + word + Ascii<String>(" does not fit in 32 bits");
        return result;
      }
      line.args.push_back(ArgT::Int(static_cast<std::int32_t>(v)));
    } else if (IsNumber(word)) {
      line.args.push_back(ArgT::Double(std::stod(Narrow(word))));
    } else {
      result.error = Ascii<String>("cannot read the argument ") + word +
                     Ascii<String>(" (texts go in double quotes; numbers, true and false go bare)");
      return result;
    }
  }
  result.line = line;
  return result;
}

}  // namespace notilka::host
