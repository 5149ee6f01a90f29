// The runner's little script language: one call, wait, property access or
// user action per line, so that the add-in can be tried without 1C.
//
//   # a comment
//   SetHint "Привет"              call a method by either name, with arguments
//   Баллун "Текст" "Заголовок" 1 30
//   get ПоказыватьМеню            read a property
//   set ПоказыватьМеню false      write a property
//   wait 1500                     pump messages for that many milliseconds
//   click-icon | doubleclick-icon | rightclick-icon | hover-icon
//   balloon-timeout | balloon-click          notifications as the shell sends them
//   screenshot FILE.bmp | menu-screenshot FILE.bmp
//   click-alert                   click the message of the desktop alert shown
//   main-window                   print whether the 1C main window is shown and on the taskbar
//   move-cursor X Y | click X Y
//
// Arguments: integers (decimal, may be negative), numbers with a point,
// true/false (or истина/ложь), and texts in double quotes read as 1C's script
// language reads them: "" inside a text is one quote, and a backslash is an
// ordinary character ("C:\Temp\new" is that path). The parser is shared with
// the Linux host (ScriptParser.h).
#pragma once

#include <string>

#include "HostEmulator.h"
#include "ScriptParser.h"

namespace notilka::host {

using ScriptLine = BasicScriptLine<Arg>;
using ParseResult = BasicParseResult<Arg>;

// Parses one line; no line for a blank or comment line. A malformed line
// gives an error text (without the line number).
ParseResult ParseScriptLine(const std::wstring& text, int number);

}  // namespace notilka::host
