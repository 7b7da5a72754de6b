#pragma once
// Tests of name resolution run in namespaces of their own: a network with nothing but the loopback
// interface, and the C library's resolver asking a name server of the test's own on 127.0.0.1,
// which answers by the name asked for:
//   router.test        127.0.0.1 (and no IPv6 address)
//   stumm*.test        never answered
//   any other name     no such name
// Such a test executable has its own main (name_sandbox_main.cpp), which enters the sandbox while
// the process has one thread only.
#include <string>

namespace kl::test {

constexpr const char* kNamedRouter = "router.test";
constexpr const char* kUnknownName = "nirgends.test";
constexpr const char* kSilentName = "stumm.test";

// True once entered; false, with the reason, where the system gives no namespaces.
bool EnterNameSandbox();
bool InNameSandbox();
const std::string& NameSandboxReason();
// How many queries for the name (any type) the name server has received so far.
int NameQueries(const std::string& name);
// Waits up to timeoutMs for the first query for the name.
bool WaitForNameQuery(const std::string& name, int timeoutMs = 20000);

}  // namespace kl::test

// Skips a test that needs the sandbox where there is none.
#define KL_NEEDS_NAME_SANDBOX()                                                        \
  do {                                                                                 \
    if (!::kl::test::InNameSandbox()) GTEST_SKIP() << ::kl::test::NameSandboxReason(); \
  } while (false)
