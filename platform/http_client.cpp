/*
 * Sends requests to one HTTP server over plain TCP, with a new connection for each exchange, and
 * answers a Digest challenge with the user's name and password. Request writes the request text
 * and hands it to Exchange, which connects, sends, and reads until the answer is complete, using
 * ParseHttpHead for the head and DecodeChunked for a chunked body. A 401 makes Request compute an
 * Authorization field from the challenge and run Exchange a second time. The sockets are
 * non-blocking, so waiting is done in poll against the exchange's deadline.
 */
#include "platform/http_client.h"

#include <netdb.h>
#include <nettle/md5.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace kl {
namespace {

using Clock = std::chrono::steady_clock;

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Never below 0, because poll takes a negative timeout as a wait without end.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is ready for events or the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // The time left is worked out anew on each round, so a signal that interrupts poll does not
    // lengthen the wait. An error or hang-up on the socket counts as ready too; the caller's next
    // call on it then reports what happened.
    pollfd p{fd, events, 0};
    const int ready = poll(&p, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// A connected socket to one of the host's addresses, or -1 with the outcome.
int Connect(const std::string& host, uint16_t port, Clock::time_point deadline, HttpAnswer::Outcome& why) {
  addrinfo hints{};
  // The address family stays open, so both IPv4 and IPv6 addresses may come back; AI_ADDRCONFIG
  // leaves out families this machine has no address for.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    why = HttpAnswer::Outcome::NoName;
    return -1;
  }
  int result = -1;
  // Addresses are tried in the resolver's order until one connects, and all of them share the one
  // deadline.
  for (const addrinfo* a = found; a && result < 0; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    bool connected = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    // A non-blocking connect usually reports EINPROGRESS. The socket turns writable when the
    // attempt ends, whether it succeeded or failed, so SO_ERROR has to tell which.
    if (!connected && errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
      int error = 0;
      socklen_t length = sizeof error;
      connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (connected) {
      result = fd;
    } else {
      close(fd);
    }
  }
  freeaddrinfo(found);
  if (result < 0) why = HttpAnswer::Outcome::Unreachable;
  return result;
}

bool SendAll(int fd, const std::string& data, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL makes a connection closed by the server an ordinary error here; otherwise
    // SIGPIPE would end the program. send may take only part of the data, hence the running
    // offset.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

std::string ClientNonce() {
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto now = Clock::now().time_since_epoch().count();
    std::memcpy(bytes, &now, sizeof bytes);
  }
  char hex[17];
  // Each call writes two digits and a terminator, which the next call overwrites; 8 bytes make 16
  // digits, and the 17th place keeps the last terminator.
  for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return hex;
}

}  // namespace

// The digits are lower case, as Digest needs: the hex text itself goes into the next hash, so
// other letters would change the result.
std::string Md5Hex(const std::string& text) {
  md5_ctx context;
  md5_init(&context);
  md5_update(&context, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&context, sizeof digest, digest);
  char hex[2 * MD5_DIGEST_SIZE + 1];
  for (size_t i = 0; i < sizeof digest; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// Expects the head with the line break of its last field but without the empty line after it.
// Fields may be filled in even when the result is false.
bool ParseHttpHead(const std::string& head, HttpHead& parsed) {
  int major = 0, minor = 0;
  if (std::sscanf(head.c_str(), "HTTP/%d.%d %d", &major, &minor, &parsed.status) != 3) return false;
  size_t pos = head.find("\r\n");
  // pos stands on the line break before the next field; at the last one nothing follows, which
  // ends the loop.
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const size_t end = head.find("\r\n", pos + 2);
    const std::string line = head.substr(pos + 2, (end == std::string::npos ? head.size() : end) - pos - 2);
    // Must come before the colon check, since its continue would otherwise read the same line for
    // ever.
    pos = end;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Lower(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    // Challenges of other schemes are passed over, which leaves the field empty and makes Request
    // return the 401 as it is. Of several Digest challenges the last one stays.
    if (name == "www-authenticate" && Lower(value).starts_with("digest")) parsed.authenticate = value;
    if (name == "content-length") parsed.contentLength = std::strtoll(value.c_str(), nullptr, 10);
    if (name == "transfer-encoding" && Lower(value).find("chunked") != std::string::npos) parsed.chunked = true;
  }
  return parsed.status >= 100 && parsed.status <= 599;
}

// Joins the chunks of a complete body. For "5\r\nhello\r\n0\r\n\r\n" the size 5 is read at 0, the
// data starts at 3, and the next size is read at 10, where 0 ends the body. On false, body may
// hold the chunks decoded so far.
bool DecodeChunked(const std::string& raw, std::string& body) {
  body.clear();
  size_t pos = 0;
  for (;;) {
    const size_t lineEnd = raw.find("\r\n", pos);
    if (lineEnd == std::string::npos) return false;
    char* end = nullptr;
    // The size is hexadecimal, and parsing stops at the first other character, so an extension
    // after ";" is ignored.
    const unsigned long long size = std::strtoull(raw.c_str() + pos, &end, 16);
    if (end == raw.c_str() + pos) return false;
    pos = lineEnd + 2;
    if (size == 0) return true;
    // Compared with what is left rather than by adding to pos, which a huge size could overflow.
    if (size > raw.size() - pos) return false;
    body.append(raw, pos, size);
    pos += size + 2;
    if (pos > raw.size()) return false;
  }
}

// The name must be given in lower case, because it is looked up in a lower-case copy; the value is
// cut from the challenge itself and keeps its case, which the hashes depend on. A missing
// parameter gives an empty string.
std::string DigestParameter(const std::string& challenge, const std::string& name) {
  const std::string lower = Lower(challenge);
  size_t at = 0;
  for (;;) {
    at = lower.find(name + "=", at);
    if (at == std::string::npos) return "";
    // Only a match at the start of a parameter counts, so that looking for "nonce" does not stop
    // inside "cnonce=".
    const bool starts = at == 0 || lower[at - 1] == ' ' || lower[at - 1] == ',' || lower[at - 1] == '\t';
    if (starts) break;
    at += name.size();
  }
  size_t from = at + name.size() + 1;
  if (from < challenge.size() && challenge[from] == '"') {
    const size_t to = challenge.find('"', from + 1);
    return to == std::string::npos ? "" : challenge.substr(from + 1, to - from - 1);
  }
  const size_t to = challenge.find_first_of(", \t", from);
  return challenge.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::string DigestAuthorization(const std::string& challenge, const std::string& method, const std::string& uri,
                                const std::string& user, const std::string& password, uint32_t nonceCount,
                                const std::string& clientNonce) {
  const std::string realm = DigestParameter(challenge, "realm"), nonce = DigestParameter(challenge, "nonce");
  const std::string opaque = DigestParameter(challenge, "opaque");
  // qop may be a list. With the comma added, "auth-int,auth" contains "auth," and counts, while
  // "auth-int" alone does not. Without "auth" the older form of the response is used, which has no
  // count and no client nonce.
  const bool auth = (", " + Lower(DigestParameter(challenge, "qop")) + ",").find("auth,") != std::string::npos ||
                    Lower(DigestParameter(challenge, "qop")) == "auth";
  const std::string ha1 = Md5Hex(user + ":" + realm + ":" + password);
  const std::string ha2 = Md5Hex(method + ":" + uri);
  char count[9];
  // The count is exactly eight hex digits, 1 being "00000001", and the same text must be both
  // hashed and sent, or the server computes another response.
  std::snprintf(count, sizeof count, "%08x", nonceCount);
  const std::string response = auth ? Md5Hex(ha1 + ":" + nonce + ":" + count + ":" + clientNonce + ":auth:" + ha2)
                                    : Md5Hex(ha1 + ":" + nonce + ":" + ha2);
  std::string value = "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" +
                      uri + "\", algorithm=MD5, response=\"" + response + "\"";
  if (auth) value += std::string(", qop=auth, nc=") + count + ", cnonce=\"" + clientNonce + "\"";
  if (!opaque.empty()) value += ", opaque=\"" + opaque + "\"";
  return value;
}

HttpClient::HttpClient(std::string host, uint16_t port, std::string user, std::string password)
    : host_(std::move(host)), port_(port), user_(std::move(user)), password_(std::move(password)) {}

HttpClient::~HttpClient() {
  // The password leaves no copy in freed memory.
  volatile char* p = password_.data();
  // Written through a volatile pointer because the compiler may drop plain stores to memory that
  // is about to be freed.
  for (size_t i = 0; i < password_.size(); ++i) p[i] = 0;
}

HttpAnswer HttpClient::Request(const std::string& method, const std::string& path, const std::string& headers,
                               const std::string& body) {
  // An IPv6 address needs brackets to set its colons apart from the port: "::1" with port 80
  // becomes "[::1]:80".
  const std::string hostField = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
  // Builds the same request with or without authorization. The caller's headers must end each line
  // with "\r\n" themselves, since the next field or the empty line follows directly.
  auto request = [&](const std::string& authorization) {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: " + hostField + ":" + std::to_string(port_) +
                       "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers;
    if (!authorization.empty()) text += "Authorization: " + authorization + "\r\n";
    return text + "\r\n" + body;
  };
  // The first try carries no credentials, as the server's nonce is needed to compute them. There
  // is only one retry, so a refused password comes back as the second 401.
  HttpAnswer answer = Exchange(request(""));
  if (answer.outcome != HttpAnswer::Outcome::Answered || answer.status != 401) return answer;
  const std::string challenge = answer.body;  // Exchange leaves the challenge there for a 401
  if (challenge.empty()) return answer;
  return Exchange(
      request(DigestAuthorization(challenge, method, path, user_, password_, ++nonceCount_, ClientNonce())));
}

HttpAnswer HttpClient::Exchange(const std::string& request) {
  HttpAnswer answer;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const int fd = Connect(host_, port_, deadline, answer.outcome);
  if (fd < 0) return answer;
  if (!SendAll(fd, request, deadline)) {
    close(fd);
    answer.outcome = HttpAnswer::Outcome::Unreachable;
    return answer;
  }
  std::string raw;
  HttpHead head;
  size_t bodyStart = std::string::npos;
  // Set ahead of reading, so that every way out that finds the answer incomplete or unreadable
  // reports Malformed without setting it again.
  answer.outcome = HttpAnswer::Outcome::Malformed;
  char buffer[1 << 16];
  for (;;) {
    // With a content length, reading stops as soon as that many bytes follow the head. With
    // neither a length nor chunks, the body runs until the server closes the connection.
    if (bodyStart != std::string::npos && head.contentLength >= 0 &&
        raw.size() - bodyStart >= static_cast<size_t>(head.contentLength))
      break;
    // Decoded only once the last chunk may have come, so that a large answer is not gone through again and again.
    if (bodyStart != std::string::npos && head.chunked && raw.ends_with("0\r\n\r\n") &&
        DecodeChunked(raw.substr(bodyStart), answer.body))
      break;
    if (!WaitFor(fd, POLLIN, deadline)) {
      answer.outcome = HttpAnswer::Outcome::TimedOut;
      close(fd);
      return answer;
    }
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The end of the connection is no error yet; the checks after the loop decide whether what
    // came is complete.
    if (got <= 0) break;
    // The limit covers head and body together and is checked before the bytes are stored.
    if (raw.size() + static_cast<size_t>(got) > maxBytes) {
      answer.outcome = HttpAnswer::Outcome::TooLarge;
      close(fd);
      return answer;
    }
    raw.append(buffer, static_cast<size_t>(got));
    if (bodyStart == std::string::npos) {
      const size_t end = raw.find("\r\n\r\n");
      if (end != std::string::npos) {
        // end + 2 keeps the line break of the last field, where ParseHttpHead stops; the body
        // starts after all four characters. If the head cannot be read, bodyStart stays unset and
        // the outcome Malformed.
        if (!ParseHttpHead(raw.substr(0, end + 2), head)) break;
        bodyStart = end + 4;
      }
    }
  }
  close(fd);
  if (bodyStart == std::string::npos) return answer;
  if (!head.chunked) {
    answer.body = raw.substr(bodyStart);
    if (head.contentLength >= 0) {
      // Fewer bytes than announced mean the connection broke off, so the answer stays Malformed;
      // surplus bytes are cut off below.
      if (answer.body.size() < static_cast<size_t>(head.contentLength)) return answer;
      answer.body.resize(static_cast<size_t>(head.contentLength));
    }
  } else if (!DecodeChunked(raw.substr(bodyStart), answer.body)) {
    return answer;
  }
  answer.outcome = HttpAnswer::Outcome::Answered;
  answer.status = head.status;
  // For a 401 the page sent by the server gives way to the challenge, which is empty when no
  // Digest was offered.
  if (head.status == 401) answer.body = head.authenticate;
  return answer;
}

}  // namespace kl
