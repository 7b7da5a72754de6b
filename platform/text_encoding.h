#pragma once
#include <string>
#include <string_view>

namespace kl {

// The log file and the tariff libraries hold Windows-1252 bytes; the rest of the program is UTF-8.
// The five bytes without a 1252 character (81 8D 8F 90 9D) map to the C1 controls of the same
// number, so a round trip keeps them.
std::string Cp1252ToUtf8(std::string_view bytes);
// Characters without a 1252 form and invalid UTF-8 bytes become '?'.
std::string Utf8ToCp1252(std::string_view utf8);
// The length of the well-formed UTF-8 sequence that starts at text[pos]; 0 where none does.
size_t Utf8SequenceLength(std::string_view text, size_t pos);

}  // namespace kl
