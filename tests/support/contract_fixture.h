#pragma once
// The tariff, the two contracts and the log of three billing periods that the contract bills'
// tests share: each period's bill is worked out by hand in the tests that read it.
#include <string>

#include "support/log_header.h"

namespace kl::test {

// 60/60 everywhere.
inline constexpr char kRules[] =
    "[Bibliothek]\nWährung = €\nName = Vertrag\nTakt = 60/60\nVerbindungspreis = 0\n"
    "[Tagesarten]\n0 = Werktag\n[Kalender]\nRegel = sonst -> Werktag\n[Bänder]\n1 = Standard\n"
    "[Plan P]\nalle = 0:00 1\n"
    "[Zone 1]\nName = Ortsnetz\nPlan = P\nMinutenpreis = 0,01\n"
    "[Zone 2]\nName = Festnetz Deutschland\nPlan = P\nMinutenpreis = 0,02\n"
    "[Gruppe 1]\nName = Mobil ...\n[Zone 1]\nName = Mobilfunk\nPlan = P\nMinutenpreis = 0,09\n";

inline constexpr char kContractA[] =
    "[Vertrag]\nGrundgebühr = 10,00\nAbrechnung = monatlich ab 1.\nFlat = Festnetz Deutschland\n"
    "Inklusiv = 10 Min: Mobilfunk\n";
inline constexpr char kContractB[] =
    "[Vertrag]\nGrundgebühr = 5\nAbrechnung = monatlich ab 1.\nInklusiv = 30 Min: Mobilfunk; Festnetz Deutschland\n"
    "Mindestumsatz = 2,00\n";

inline std::string Run(const char* start, const char* end, const char* duration, const char* zone) {
  return std::string("> ") + start + "\t\t\t(auto)\r\n  " + end + "\t0.00 \x80\t" + duration + "\t" + zone + "\r\n";
}

inline const std::string kThreePeriodsLog =
    kLogHeaderBytes + Run("Di 05.01.2027 10:00:00", "Di 05.01.2027 10:08:00", "08:00", "Mobilfunk") +
    Run("Mi 06.01.2027 10:00:00", "Mi 06.01.2027 10:04:30", "04:30", "Mobilfunk") +
    Run("Do 07.01.2027 10:00:00", "Do 07.01.2027 10:20:00", "20:00", "Festnetz Deutschland") +
    Run("Mi 10.02.2027 10:00:00", "Mi 10.02.2027 10:02:00", "02:00", "Ortsnetz") +
    Run("Mi 03.03.2027 10:00:00", "Mi 03.03.2027 10:15:00", "15:00", "Mobilfunk") +
    Run("Do 04.03.2027 10:00:00", "Do 04.03.2027 10:20:00", "20:00", "Festnetz Deutschland");

}  // namespace kl::test
