#pragma once
// The texts of a country library and how GETLIBINFO, GETZONEN and GETNAME read them.
#include <cstddef>
#include <cstdint>

namespace kl::tariff {

// A text of the library: at most 21 Windows-1252 characters and the terminating null.
using NameSlot = char[22];

template <size_t Bands, size_t DayTypes>
class NameTables {
 public:
  // zoneNames[group][zone number]: zone number 0 and the slots after a group's last name stay empty.
  constexpr NameTables(uint16_t zoneLayout, const NameSlot (&libInfo)[3], const NameSlot (&zoneNames)[4][10],
                       const NameSlot (&bandNames)[Bands], const NameSlot (&dayTypeNames)[DayTypes])
      : zoneLayout_(zoneLayout),
        libInfo_(libInfo),
        zoneNames_(zoneNames),
        bandNames_(bandNames),
        dayTypeNames_(dayTypeNames) {}

  const char* LibInfo(uint8_t kind) const { return kind < 3 ? libInfo_[kind] : Empty(); }

  // Group 0: the layout; a further group: its names up to the first empty slot.
  uint16_t ZoneCount(uint16_t group) const {
    if (group == 0) return zoneLayout_;
    if (group > 3) return 0;
    uint16_t count = 0;
    while (count < 9 && zoneNames_[group][count + 1][0] != '\0') ++count;
    return count;
  }

  // kind 0 zone code, 1 band, 2 day type; an empty text where there is no name.
  const char* Name(uint8_t kind, uint16_t index) const {
    switch (kind) {
      case 0:
        return ZoneName(index);
      case 1:
        return index < Bands ? bandNames_[index] : Empty();
      case 2:
        return index < DayTypes ? dayTypeNames_[index] : Empty();
      default:
        return Empty();
    }
  }

  const char* ZoneName(uint16_t zone) const {
    int group = zone >> 8, number = zone & 0xFF;
    return group <= 3 && number <= 9 ? zoneNames_[group][number] : Empty();
  }

 private:
  const char* Empty() const { return zoneNames_[0][0]; }

  uint16_t zoneLayout_;
  const NameSlot (&libInfo_)[3];
  const NameSlot (&zoneNames_)[4][10];
  const NameSlot (&bandNames_)[Bands];
  const NameSlot (&dayTypeNames_)[DayTypes];
};

}  // namespace kl::tariff
