/*
 * Finds switches in the program's arguments by searching a shortened, lower-cased copy of each
 * one. A switch therefore matches in either case and need not stand first, but must end within the
 * reading length, and its search text must be given in lower case.
 */
#include "app/command_line.h"

#include <cctype>

namespace kl {

std::string ReadArgument(const std::string& argument, size_t readingLength) {
  std::string read = argument.substr(0, readingLength);
  // tolower is defined only for unsigned char values and EOF, so a negative char must be converted
  // first.
  for (char& c : read) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return read;
}

bool HasSwitch(const std::vector<std::string>& args, const char* switchText, size_t readingLength) {
  return CountSwitch(args, switchText, readingLength) > 0;
}

int CountSwitch(const std::vector<std::string>& args, const char* switchText, size_t readingLength) {
  int count = 0;
  for (const std::string& arg : args) {
    if (ReadArgument(arg, readingLength).find(switchText) != std::string::npos) ++count;
  }
  return count;
}

StartSwitches ReadStartSwitches(const std::vector<std::string>& args, bool autoFromSettings) {
  StartSwitches result{autoFromSettings, false};
  for (const std::string& arg : args) {
    // Seven characters leave room for one before "/start": "x/start" matches, while "xy/start" is
    // cut to "xy/star" and does not.
    std::string read = ReadArgument(arg, 7);
    if (read.find("/auto") != std::string::npos) {
      result.autoOn = true;
    } else if (read.find("/start") != std::string::npos) {
      result.startNow = true;
    } else if (read.find("/std") != std::string::npos) {
      result.autoOn = false;
    }
  }
  return result;
}

unsigned ZoneNumberOf(const std::string& readArgument) {
  if (readArgument.size() <= 2) return 0;
  size_t i = 2;
  while (i < readArgument.size() && readArgument[i] == ' ') ++i;
  if (i == readArgument.size()) return 0;
  unsigned value = 0;
  for (; i < readArgument.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(readArgument[i]))) return 0;
    // "/z 12" skips the blank, then gives 1 and 1 * 10 + 2 = 12.
    value = value * 10 + static_cast<unsigned>(readArgument[i] - '0');
  }
  return value;
}

}  // namespace kl
