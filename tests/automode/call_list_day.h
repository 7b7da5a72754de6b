#pragma once
// A day of calls, some counted by the program and some only in the router's list, with a tariff
// of two bands and the log the take-over must leave.
#include <string>
#include <vector>

#include "platform/text_encoding.h"
#include "support/log_header.h"

namespace kl::test {

// Two bands, so that a price shows the moment it was taken at: 8 to 18 o'clock "Tag".
inline constexpr char kRules[] =
    "[Bibliothek]\nWährung = €\nName = Heute\nTakt = 60/60\nVerbindungspreis = 0\n"
    "[Tagesarten]\n0 = Werktag\n[Kalender]\nRegel = sonst -> Werktag\n[Bänder]\n1 = Tag\n2 = Abend\n"
    "[Plan P]\nalle = 0:00 2, 8:00 1, 18:00 2\n"
    "[Zone 1]\nName = Ortsnetz\nPlan = P\nMinutenpreis = 0,01\n"
    "[Zone 2]\nName = Festnetz Deutschland\nPlan = P\nMinutenpreis = 1:0,04 2:0,02\n"
    "[Gruppe 1]\nName = Mobil ...\n[Zone 1]\nName = Mobilfunk\nPlan = P\nMinutenpreis = 1:0,09 2:0,05\n"
    "[Rufnummern]\nLandesvorwahl = 49\nOrtsnetz = Ortsnetz\n0 = Festnetz Deutschland\n016 = Mobilfunk\n"
    "017 = Mobilfunk\n";

// Monday 4 January 2027: two calls the program counted itself.
inline const std::vector<std::string> kLogged = {
    "> Mo 04.01.2027 09:15:20\t\t\t(auto)",
    "  Mo 04.01.2027 09:20:00\t0.45 €\t04:40\tMobilfunk",
    "> Mo 04.01.2027 14:30:05\t\t\t(auto)",
    "  Mo 04.01.2027 14:32:36\t0.27 €\t02:31\tMobilfunk",
};
// The two the router adds. 11:02, 12 minutes to a fixed line by day: 12 x 0.04 = 0.48 €.
// 19:45, 7 minutes to a mobile by evening: 7 x 0.05 = 0.35 €.
inline const std::vector<std::string> kExpected = {
    kLogged[0],
    kLogged[1],
    "> Mo 04.01.2027 11:02:00\t\t\t(Router: Minuten)",
    "  Mo 04.01.2027 11:14:00\t0.48 €\t12:00\tFestnetz Deutschland",
    kLogged[2],
    kLogged[3],
    "> Mo 04.01.2027 19:45:00\t\t\t(Router: Minuten)",
    "  Mo 04.01.2027 19:52:00\t0.35 €\t07:00\tMobilfunk",
};
inline const char* const kDialled[] = {"1601234567", "1711234567", "891234567", "301234567", "891112222"};

// The same day in the router's list as its TR-064 interface serves it.
inline const std::vector<std::string> kRouterDay = {
    "3;01601234567;04.01.27 19:45;0:07", "1;0301234567;04.01.27 16:10;0:10", "3;01711234567;04.01.27 14:30;0:03",
    "2;0891112222;04.01.27 12:40;0:00",  "3;0891234567;04.01.27 11:02;0:12", "3;01711234567;04.01.27 09:15;0:05",
};

inline std::string LogBytes(const std::vector<std::string>& lines) {
  std::string bytes = kLogHeaderBytes;
  for (const std::string& line : lines) bytes += Utf8ToCp1252(line) + "\r\n";
  return bytes;
}

}  // namespace kl::test
