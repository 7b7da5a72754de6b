#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/log_font.h"
#include "platform/profile.h"

namespace kl {

// Sections of the settings file. Names compare without regard to case; the mixed-case forms are
// how the program writes a section that is not in the file yet.
constexpr const char* kTarif = "tarif";
constexpr const char* kFont = "font";
constexpr const char* kOptionen = "optionen";
constexpr const char* kIntern = "intern";
constexpr const char* kProtokoll = "protokoll";
constexpr const char* kProtokollWritten = "Protokoll";
constexpr const char* kAuto = "auto";
constexpr const char* kAlarm = "alarm";
constexpr const char* kOptionenWritten = "Optionen";
constexpr const char* kAutoWritten = "Auto";
constexpr const char* kAlarmWritten = "Alarm";

// The longest log folder [protokoll] protokollpfad holds, in bytes; a longer one would be read
// back cut, naming another folder.
constexpr size_t kLogFolderMax = 255;

// Where [protokoll] puts the log; an empty folder: logging is off.
struct LogLocation {
  std::string folder, fileName;
  std::string Path() const;  // empty while logging is off
};
LogLocation ReadLogLocation(const Profile& profile);

// [protokoll] pf_gesamt, the charges of all runs in hundredths: 32 bits, so that an old file's
// 16-bit figure reads as it is; a value that is no such number reads as 0.
uint32_t TotalCharges(const Profile& profile);
// The longest end line [protokoll] letzter_lauf keeps of the run the totals took last.
constexpr size_t kLastRunMax = 160;

// The display font as the settings file holds it in [font].
LogFont ReadDisplayFont(const Profile& profile);

}  // namespace kl
