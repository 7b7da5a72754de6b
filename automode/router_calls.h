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

#include <memory>
#include <thread>

#include "automode/router_call_list.h"
#include "platform/secret_store.h"

namespace kl {

// The settings of the router's call list in [auto]: the user (the router's address is the call
// monitor's), how many days back, the TR-064 port, and whether to take the list over at start.
constexpr const char* kCallListUser = "anrufliste_benutzer";
constexpr const char* kCallListDays = "anrufliste_tage";
constexpr const char* kCallListPort = "anrufliste_port";
constexpr const char* kCallListAtStart = "anrufliste_beim_start";

// The router's account in the secret store: "user@host".
std::string RouterAccount(const RouterAccess& access);

// One fetch of the router's list in a thread of its own: the password looked up in the secret
// store there when none is given, so that neither the bus nor the network ever holds up the event
// loop. Descriptor() becomes readable when it is done. A fetch still running when this object goes
// finishes alone and is forgotten.
class RouterCallFetch {
 public:
  enum class Result { Fetched, NoPassword, Failed };
  // keep: the password given goes into the store once the router took it.
  RouterCallFetch(RouterAccess access, SecretStore* store, bool keep, int days, int timeoutMs);
  ~RouterCallFetch();
  RouterCallFetch(const RouterCallFetch&) = delete;
  RouterCallFetch& operator=(const RouterCallFetch&) = delete;
  int Descriptor() const;
  // After the descriptor became readable.
  Result Finish(RouterCallListFetch& fetch, bool& passwordFromStore);

  bool quiet = false;   // at start: no box
  RouterAccess access;  // host, port, user; the password stays in the thread

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace kl
