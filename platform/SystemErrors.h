// The system's error codes as the add-in reports them: their texts, the
// failure code the host is given for them, and the one read of a file the
// reasons need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace notilka::platform {

// The language a system text is asked for in; Any lets the system choose
// (its own language).
enum class TSystemTextLanguage { Russian, English, Any };

// The system's text for an error code, exactly as the system gives it (line
// ends and final period included); empty when it has none in that language.
std::u16string SystemErrorText(std::uint32_t error, TSystemTextLanguage language);

// The failure code a failure with this system error reports to the host:
// the system's result code for the error, and the general failure's code
// for 0.
std::int32_t FailureCodeOf(std::uint32_t error);
// The system's error code of data that is not what it should be.
std::uint32_t InvalidDataError();

// Reads up to `size` bytes from the start of a file into `head`. False, with
// the system's error code, when the file cannot be opened or read; `read`
// tells how many bytes came.
bool ReadFileHead(const std::u16string& path, unsigned char* head, std::size_t size,
                  std::size_t& read, std::uint32_t& error);

}  // namespace notilka::platform
