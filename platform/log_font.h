#pragma once
#include <cstdint>
#include <string>

namespace kl {

// Description of a font with the fields of the old logical font record. The face name holds
// at most 31 characters.
struct LogFont {
  int16_t height = 0;  // > 0 cell height, < 0 character height, in pixels
  int16_t width = 0;   // average character width, 0 = chosen by the system
  int16_t escapement = 0;
  int16_t orientation = 0;
  int16_t weight = 0;  // 0 default, 400 normal, 700 bold
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = 0;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  std::string faceName;
  bool operator==(const LogFont&) const = default;
};

constexpr size_t kFaceNameMax = 31;

}  // namespace kl
