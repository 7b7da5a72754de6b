#pragma once
// One HTTP/1.1 exchange at a time over a TCP socket, for a router's TR-064 interface: digest
// authentication with MD5 as routers ask for it, the answer's size and the whole exchange bounded.
// It blocks: run it in a thread of its own, never in the event loop.
#include <cstdint>
#include <string>

namespace kl {

struct HttpAnswer {
  enum class Outcome {
    Answered,     // status holds the router's answer
    NoName,       // the name is not known, or not in time
    Unreachable,  // no connection (refused, no route, no answer in time)
    TimedOut,     // connected, but the answer did not come in time
    TooLarge,     // more than the bound allows
    Malformed,    // no HTTP answer
  };
  Outcome outcome = Outcome::Malformed;
  int status = 0;
  std::string body;
};

class HttpClient {
 public:
  // host: a name or an address; the password is held only as long as this object.
  HttpClient(std::string host, uint16_t port, std::string user, std::string password);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // A request to path ("/upnp/control/x_contact?..."); a 401 with a digest challenge is answered
  // once with the user's credentials. Headers: extra lines, each ended by CR LF.
  HttpAnswer Request(const std::string& method, const std::string& path, const std::string& headers,
                     const std::string& body);

  int timeoutMs = 15000;               // for the connection and for each answer
  size_t maxBytes = size_t{32} << 20;  // of an answer

 private:
  HttpAnswer Exchange(const std::string& request);
  std::string host_;
  uint16_t port_;
  std::string user_, password_;
  uint32_t nonceCount_ = 0;
};

// The parts of an answer, for the client and its tests.
struct HttpHead {
  int status = 0;
  std::string authenticate;  // WWW-Authenticate
  int64_t contentLength = -1;
  bool chunked = false;
};
// Reads the status line and headers up to the empty line; false when they are no HTTP answer.
bool ParseHttpHead(const std::string& head, HttpHead& parsed);
// The body of a chunked answer; false while it is incomplete or when it is no chunked body.
bool DecodeChunked(const std::string& raw, std::string& body);
// The value of name="..." or name=... in a digest challenge; empty when absent.
std::string DigestParameter(const std::string& challenge, const std::string& name);
// The Authorization header's value answering the challenge for method and uri (RFC 7616 with
// MD5, qop "auth" when offered, else the RFC 2069 form).
std::string DigestAuthorization(const std::string& challenge, const std::string& method, const std::string& uri,
                                const std::string& user, const std::string& password, uint32_t nonceCount,
                                const std::string& clientNonce);
std::string Md5Hex(const std::string& text);

}  // namespace kl
