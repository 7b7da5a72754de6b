#pragma once
// UTF-8 as a person writes the rules file, Windows-1252 as the library answers.
#include <string>
#include <string_view>

namespace kl::kostar03 {

// The length of the valid UTF-8 sequence at the start of text, or 0 when it is not one.
size_t Utf8SequenceLength(std::string_view text);
bool IsValidUtf8(std::string_view text);

// Converts valid UTF-8; on a character without a Windows-1252 form returns false and sets bad
// to that character's code point.
bool ToCp1252(std::string_view utf8, std::string& out, char32_t& bad);

// For texts that must reach the user whatever they hold (file names): '?' for the rest.
std::string ToCp1252Lossy(std::string_view utf8);

// A text the library answers, back in UTF-8 for printing; '?' for the bytes without a character.
std::string FromCp1252(std::string_view cp1252);

}  // namespace kl::kostar03
