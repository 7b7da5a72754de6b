#pragma once
// The secret store of the desktop through libsecret (the Secret Service on the session bus).
#include "platform/secret_store.h"

namespace kl {

class SecretServiceStore : public SecretStore {
 public:
  bool Available() override;
  std::optional<std::string> Lookup(const std::string& account) override;
  bool Store(const std::string& account, const std::string& label, const std::string& secret) override;
  bool Forget(const std::string& account) override;
};

}  // namespace kl
