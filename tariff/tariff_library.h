// The calling interface of a country tariff library (kostar01.dll, kostar02.dll, ...).
//
// A tariff library is a shared object that exports exactly these six entries by name,
// keeps no state and has no start-up work. Every answer depends only on the arguments
// and the local date and time, read anew with time() and localtime_r() at every call.
// The program calls from one thread only.
//
// Zone code: high byte = zone group (0 = main zones, 1..5 = further groups),
// low byte = zone number in the group, from 1. With m main zones, the name of further
// group g is the group-0 name with zone number m + g.
//
// Texts are Windows-1252, null-terminated, at most 21 characters, in the library's
// static data; a pointer stays valid while the library is loaded.
//
//   GETVER()            interface version, high byte major, low byte minor (0x0101, or
//                       0x0102 for a library that answers GETLIBINFO 3).
//   GETLIBINFO(kind)    low byte of kind: 0 currency symbol, 1 display name of the
//                       tariff basis, 2 date and version of the tariff basis;
//                       3 (from version 0x0102 on) what is wrong with the library's tariff,
//                       empty when nothing is: for a tariff read from a file, which file,
//                       which line and why ("kostar05.tarif, Zeile 12: Uhrzeit 25:00
//                       ungültig"), up to 255 characters. While it is not empty, the program
//                       does not count with the library. Libraries of version 0x0101 answer
//                       kind 3 with an empty text, and the program asks only from 0x0102 on.
//   GETZONEN(group)     0: low byte = number of main zones, high byte = number of
//                       further groups; g >= 1: number of zones of group g.
//   GETNAME(kind, i)    low byte of kind: 0 name of zone code i (group names as above),
//                       1 name of tariff band i (from 1), 2 name of day type i (from 0).
//   CALLTARIF(...)      for *zone now: price of a unit and of the connection in
//                       hundredths of the currency, unit length now and after the next
//                       tariff change in hundredths of a second, seconds to that change
//                       (a full hour, up to 86400 and more for zones without a change
//                       within the day), the tariff band now and the day type of today.
//   WEP(code)           exit procedure, returns 1.
//
// One further entry is optional; the program looks it up by name and does without it, so a
// library without it (kostar01.dll, kostar02.dll, any older one) works exactly as before:
//
//   GETZONEFORNUMBER(digits)  the zone code for a call to the dialled number, as the telephone
//                       or the router's call monitor reports it (digits, maybe with "+", "*"
//                       or "#"); 0 when the library does not know, KOSTAR_NO_CHARGE when the
//                       number is no chargeable call (an internal number, "**610"). The program
//                       asks once per call that it starts counting and keeps the number for
//                       that call only. The program passes a local number without the national
//                       "0" as dialled, except that a number of the user's own area (the
//                       settings' [auto] ortsvorwahl) comes without that area code.
//   CALLCHARGE(zone, start, seconds, charge)  for zones charged by the call's duration (prices
//                       per minute with a billing step): the bill of a call in zone that began at
//                       start (seconds since the epoch) and has lasted seconds, as the bill
//                       states it, with the billing step in progress and the second from which
//                       the amount next rises. Returns 1 with *charge filled, 0 where the zone
//                       counts in units (then CALLTARIF's answers count). Unlike the other
//                       entries it reads the clock only through start, so the program, the log
//                       command and the checker get the same bill for the same call.
//
// The rules library (kostar03.dll) has one more entry, which only it needs:
//
//   SETRULESFILE(path)  answer from the rules file at path (a tariff in the user's own folder)
//                       instead of the one beside the library; null or "" goes back to that one.
//                       The program calls it right after binding the library, also with "",
//                       since one loaded library serves every file chosen through it.
//   RULESFILEINFO(path, kind)  what the rules file at path would answer, without changing what
//                       the library answers: kind 1 its name, 3 its fault (as GETLIBINFO), 0x101
//                       the name read from the top of the file alone, unchecked (empty when not
//                       found there). Null or "": the library's own file. The text stays valid
//                       until the next call. The program lists files with it.
//
// Arguments outside the library's tables are answered without a fault, so that a caller
// that passes them anyway gets something it can show and divide by:
//   - a kind, group, band, day type or zone without a name gives an empty text (never a
//     null pointer), GETZONEN of a group the library does not have gives 0;
//   - CALLTARIF for a zone code the library does not have answers as for zone code 1,
//     the first main zone; unitLength and nextUnitLength are never below 100.
#ifndef KOSTLUPE_TARIFF_LIBRARY_H
#define KOSTLUPE_TARIFF_LIBRARY_H

#include <stdint.h>

#define KOSTAR_EXPORT __attribute__((visibility("default")))
#define KOSTAR_NO_CHARGE 0xFFFF

#ifdef __cplusplus
extern "C" {
#endif

/* The bill of a call, for CALLCHARGE. */
typedef struct KostarCharge {
  uint32_t amount;     /* hundredths of the currency, as the bill states it: rounded once per call */
  int32_t stepStart;   /* second of the call where the billing step in progress began */
  int32_t stepLength;  /* its length in seconds; 0 while no step runs (free seconds, the cap reached) */
  int32_t nextRise;    /* second of the call from which the amount is higher; -1: it rises no more */
  int32_t minutePrice; /* ten-thousandths per minute of the band in force at the call's second */
  uint8_t band;        /* that band */
} KostarCharge;

uint16_t GETVER(void);
const char* GETLIBINFO(uint16_t kind); /* only the low byte counts */
uint16_t GETZONEN(uint16_t group);
const char* GETNAME(uint16_t kind, uint16_t index); /* kind: only the low byte counts */
void CALLTARIF(uint16_t* zone, uint16_t* unitPrice, uint16_t* connectionPrice, int32_t* unitLength,
               int32_t* nextUnitLength, int32_t* secondsToChange, uint8_t* tariffBand, uint8_t* dayType);
int16_t WEP(int16_t exitCode);
uint16_t GETZONEFORNUMBER(const char* digits);                                           /* optional */
void SETRULESFILE(const char* path);                                                     /* the rules library only */
const char* RULESFILEINFO(const char* path, uint16_t kind);                              /* the rules library only */
int16_t CALLCHARGE(uint16_t zone, int64_t start, int32_t seconds, KostarCharge* charge); /* optional */

#ifdef __cplusplus
}

namespace kl {

// The entries as the program binds them by name.
using GetVerFn = uint16_t (*)();
using GetLibInfoFn = const char* (*)(uint16_t kind);
using GetZonenFn = uint16_t (*)(uint16_t group);
using GetNameFn = const char* (*)(uint16_t kind, uint16_t index);
using CallTarifFn = void (*)(uint16_t* zone, uint16_t* unitPrice, uint16_t* connectionPrice, int32_t* unitLength,
                             int32_t* nextUnitLength, int32_t* secondsToChange, uint8_t* tariffBand, uint8_t* dayType);
using WepFn = int16_t (*)(int16_t exitCode);
using GetZoneForNumberFn = uint16_t (*)(const char* digits);
using CallChargeFn = int16_t (*)(uint16_t zone, int64_t start, int32_t seconds, KostarCharge* charge);
using SetRulesFileFn = void (*)(const char* path);
using RulesFileInfoFn = const char* (*)(const char* path, uint16_t kind);

}  // namespace kl
#endif

#endif
