#pragma once
// The header a new log file begins with: its bytes, and the lines the viewer lists of it.
#include <string>
#include <vector>

namespace kl::test {

inline const std::string kLogHeaderBytes =
    "257\r\n"
    "Kostenlupe (Version: 3.0-01/07/96) Protokoll\r\n"
    "---------------------------------------------------------\r\n"
    "> BEGINN: Datum     Zeit\t\t\tModus\r\n"
    "  ENDE:   Datum     Zeit\tKosten\tZeit\tTarifzone\r\n"
    "---------------------------------------------------------\r\n";
inline const std::vector<std::string> kLogHeaderEntries = {
    "Kostenlupe (Version: 3.0-01/07/96) Protokoll",
    "---------------------------------------------------------",
    "> BEGINN: Datum     Zeit\t\t\tModus",
    "  ENDE:   Datum     Zeit\tKosten\tZeit\tTarifzone",
    "---------------------------------------------------------",
};

}  // namespace kl::test
