#pragma once
#include <string>
#include <vector>

namespace kl {

// --help and --version, taken before anything else: they print and end the program, also while a
// copy runs. Only the whole argument counts, so every other argument is read as the switches
// read it; of the two, the first given answers.
enum class InfoRequest { None, Help, Version };
InfoRequest ReadInfoRequest(const std::vector<std::string>& args);

std::string VersionText();
// The usage: the switches, and where the settings and the log of this program folder live. Reads
// the settings file if there is one; creates nothing.
std::string HelpText(const std::string& programFolder);

}  // namespace kl
