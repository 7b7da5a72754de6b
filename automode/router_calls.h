#pragma once
// The counter window's side of taking calls over from the router's list: priced by the bound
// tariff, written into its log and its totals, told in a box.
#include "automode/call_list.h"

namespace kl {

class CounterWindow;
class Dialog;
class TariffLibrary;
class Profile;

// Zones and charges as the counter finds them: the zone of the number through the tariff (a number
// of the own area as a local one), the menu's zone where it finds none; the charges at the call's
// own moment.
CallPricing CallListPricing(const TariffLibrary& tariff, const Profile& profile, uint16_t menuZone,
                            std::string currency);

}  // namespace kl
