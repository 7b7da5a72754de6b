/*
 * Turns entries of the settings file into the values the program works with: the log's path, the
 * total of charges and the display font. Each reader takes a Profile, changes nothing in it and
 * supplies a default for a missing key.
 */
#include "app/settings_keys.h"

namespace kl {

std::string LogLocation::Path() const {
  if (folder.empty()) return "";
  return folder.back() == '/' ? folder + fileName : folder + "/" + fileName;
}

uint32_t TotalCharges(const Profile& profile) {
  const std::string text = profile.ReadString(kProtokoll, "pf_gesamt", "0", 31);
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after every digit, so the 64-bit value cannot overflow however long the text is.
    // "4294967296" gives 0, while "12a" stops at the letter and gives 12.
    if (value > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(value);
}

LogLocation ReadLogLocation(const Profile& profile) {
  return {profile.ReadString(kProtokoll, "protokollpfad", "", kLogFolderMax + 1),
          profile.ReadString(kProtokoll, "protokolldatei", "kostlupe.log", 13)};
}

LogFont ReadDisplayFont(const Profile& profile) {
  // Numbers are cut to the field's width, not clamped: 65535 becomes -1 here, and 256 becomes 0 in
  // byte below.
  auto word = [&](const char* key, int fallback) {
    return static_cast<int16_t>(profile.ReadInt(kFont, key, fallback));
  };
  auto byte = [&](const char* key, int fallback) {
    return static_cast<uint8_t>(profile.ReadInt(kFont, key, fallback));
  };
  LogFont font;
  font.height = word("he", 17);
  font.width = word("wi", 0);
  font.escapement = word("es", 0);
  font.orientation = word("or", 0);
  font.weight = word("we", 0);
  font.italic = byte("it", 0);
  font.underline = byte("ul", 0);
  font.strikeOut = byte("so", 0);
  font.charSet = byte("cs", 0);
  font.outPrecision = byte("op", 3);
  font.clipPrecision = byte("cp", 2);
  font.quality = byte("qu", 0);
  font.pitchAndFamily = byte("pf", 2);
  font.faceName = profile.ReadString(kFont, "fn", "System", kFaceNameMax + 1);
  return font;
}

}  // namespace kl
