#include "Script.h"

namespace notilka::host {

ParseResult ParseScriptLine(const std::wstring& text, int number) {
  return ParseScriptLineOf<Arg>(text, number);
}

}  // namespace notilka::host
