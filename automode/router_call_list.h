#pragma once
// The call list from the router's TR-064 interface: the action GetCallList of the service
// X_AVM-DE_OnTel names the list's URL, whose XML holds the calls of the last days.
#include <cstdint>
#include <string>

namespace kl {

constexpr uint16_t kTr064Port = 49000;
constexpr const char* kOnTelControl = "/upnp/control/x_contact";
constexpr const char* kOnTelService = "urn:dslforum-org:service:X_AVM-DE_OnTel:1";

struct RouterAccess {
  std::string host;
  uint16_t port = kTr064Port;
  std::string user, password;
};

struct RouterCallListFetch {
  enum class Outcome { Fetched, WrongPassword, NoName, Unreachable, NoAnswer, NoCallList, TooLarge };
  Outcome outcome = Outcome::NoAnswer;
  std::string xml;
};

// Blocks for up to a few times timeoutMs: for a thread of its own. The list's URL is asked of the
// same address and port, whatever host it names, so that the password goes nowhere else.
RouterCallListFetch FetchRouterCallList(const RouterAccess& access, int days, int timeoutMs);

// The path and query of the URL the router answers, with days=N added; empty for no URL.
std::string CallListPath(const std::string& url, int days);

// What a person is told of a fetch that failed.
std::string FetchFailureText(const RouterCallListFetch& fetch, const std::string& where);

}  // namespace kl
