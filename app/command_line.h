#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace kl {

// An argument as a switch test reads it: cut to the reading length and lower-cased.
std::string ReadArgument(const std::string& argument, size_t readingLength);

// Whether any argument, read with the reading length, contains the switch text.
bool HasSwitch(const std::vector<std::string>& args, const char* switchText, size_t readingLength);

// How many arguments contain the switch text.
int CountSwitch(const std::vector<std::string>& args, const char* switchText, size_t readingLength);

// The start options of /auto, /start and /std: for each argument /auto is tried first, then
// /start, then /std; between /auto and /std the last argument wins.
struct StartSwitches {
  bool autoOn = false;
  bool startNow = false;
};
StartSwitches ReadStartSwitches(const std::vector<std::string>& args, bool autoFromSettings);

// Reads the number of a /z argument after its first two characters: leading blanks, then digits
// up to the end; anything else makes it 0.
unsigned ZoneNumberOf(const std::string& readArgument);

}  // namespace kl
