#pragma once
// A router's TR-064 interface of the tests' own, on a loopback port: GetCallList of X_AVM-DE_OnTel
// behind digest authentication, and the call list's URL, answered in chunks as routers answer.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kl::test {

class FakeTr064 {
 public:
  FakeTr064(std::string user, std::string password);
  ~FakeTr064();
  uint16_t Port() const { return port_; }
  void SetCallList(std::string xml);
  // Every request as it came (head and body), for the tests to look into.
  std::vector<std::string> Requests() const;
  int Authorized() const { return authorized_; }  // GetCallList answered with the URL
  int ListsServed() const { return listsServed_; }

 private:
  void Serve();
  void Answer(int fd);
  std::string Respond(const std::string& head, const std::string& body);
  bool DigestValid(const std::string& head, const std::string& method, const std::string& uri) const;

  std::string user_, password_, nonce_;
  int listener_ = -1, stop_[2] = {-1, -1};
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::string callList_;
  std::vector<std::string> requests_;
  std::atomic<int> authorized_{0}, listsServed_{0};
  std::thread thread_;
};

// The call list XML of the router for calls given as "Type;Called;dd.mm.yy hh:mm;h:mm".
std::string CallListXml(const std::vector<std::string>& calls);

}  // namespace kl::test
