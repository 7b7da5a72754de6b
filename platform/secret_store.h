#pragma once
// The desktop's store of secrets (the Secret Service on the session bus): the router's password is
// kept there, never in the settings file. Each call may block briefly on the bus.
#include <optional>
#include <string>

namespace kl {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Whether a store answers at all; without one the program asks for the password each time.
  virtual bool Available() = 0;
  // The secret kept for an account (the router's user at its address), if any.
  virtual std::optional<std::string> Lookup(const std::string& account) = 0;
  virtual bool Store(const std::string& account, const std::string& label, const std::string& secret) = 0;
  virtual bool Forget(const std::string& account) = 0;
};

}  // namespace kl
