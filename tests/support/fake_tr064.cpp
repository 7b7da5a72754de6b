/*
 * Plays a router's SOAP service on a loopback port, with one thread that takes one connection at a
 * time. It reads a request whole, records it, picks an answer from its head and body, sends that
 * and closes the connection. A client normally posts GetCallList, receives a digest challenge,
 * posts again with credentials, and then fetches the list from the URL in the reply. The mutex
 * guards the recorded requests and the call list, which the test's thread and the serving thread
 * share.
 */
#include "support/fake_tr064.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/http_client.h"

namespace kl::test {
namespace {

constexpr const char* kRealm = "F!Box SOAP-Auth";
constexpr const char* kSid = "5a1d0f";

// Needs the line break before the name, so the request line is never taken for a field, and
// matches the name's case exactly. A missing field and an empty one both give an empty string.
std::string Field(const std::string& head, const std::string& name) {
  const size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t from = at + 4 + name.size();
  return head.substr(from, head.find("\r\n", from) - from);
}

// The sizes are hexadecimal: 2500 bytes become chunks of 3e8, 3e8 and 1f4, then the closing 0. An
// empty body skips the loop, since a chunk of size zero would itself end the body.
std::string Chunked(const std::string& body) {
  std::string out;
  for (size_t at = 0; at < body.size(); at += 1000) {
    const std::string piece = body.substr(at, 1000);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

}  // namespace

FakeTr064::FakeTr064(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)), nonce_("7CB0B44E4FA35A28") {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at zero, so the kernel picks a free one at bind; getsockname then tells
  // which.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  port_ = ntohs(address.sin_port);
  if (pipe(stop_) != 0) std::abort();
  // Started last, because the thread polls the listener and the pipe at once.
  thread_ = std::thread([this] { Serve(); });
}

FakeTr064::~FakeTr064() {
  // The byte makes the pipe readable and so wakes a poll that has no timeout. The descriptors are
  // closed only after the join, while nobody can still be using them. A connection already being
  // answered is finished first.
  [[maybe_unused]] const ssize_t n = write(stop_[1], "x", 1);
  thread_.join();
  close(listener_);
  close(stop_[0]);
  close(stop_[1]);
}

void FakeTr064::SetCallList(std::string xml) {
  std::lock_guard<std::mutex> lock(mutex_);
  callList_ = std::move(xml);
}

std::vector<std::string> FakeTr064::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void FakeTr064::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Looked at before the listener, so that a waiting connection does not delay the end.
    if (fds[1].revents) return;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Answer(fd);
    close(fd);
  }
}

void FakeTr064::Answer(int fd) {
  std::string raw;
  char buffer[4096];
  size_t headEnd = std::string::npos;
  size_t wanted = 0;
  // Until the blank line is found the body's length is unknown. With the blank line at offset 200
  // and a Content-Length of 50, reading goes on to 254 bytes, the 4 being the two line breaks.
  while (headEnd == std::string::npos || raw.size() < headEnd + 4 + wanted) {
    pollfd p{fd, POLLIN, 0};
    // Thirty seconds of silence, an error or an early close drop the connection with no answer and
    // no record.
    if (poll(&p, 1, 30000) <= 0) return;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    raw.append(buffer, static_cast<size_t>(got));
    if (headEnd == std::string::npos && (headEnd = raw.find("\r\n\r\n")) != std::string::npos) {
      // A request without Content-Length, such as a GET, gives atol an empty string and so a body
      // of 0 bytes.
      wanted = static_cast<size_t>(std::atol(Field(raw.substr(0, headEnd + 2), "Content-Length").c_str()));
    }
  }
  const std::string head = raw.substr(0, headEnd + 2), body = raw.substr(headEnd + 4);
  {
    // Recorded before the answer goes out, so a client that has its answer finds its request in
    // the list. The lock must end here: Respond takes the same mutex, which is not recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(raw);
  }
  const std::string answer = Respond(head, body);
  for (size_t sent = 0; sent < answer.size();) {
    // send may take only a part, hence the loop. MSG_NOSIGNAL turns a client that has gone into an
    // error instead of a SIGPIPE that would end the test.
    const ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// The router's own check, written from the rules of RFC 2617: the client's response recomputed.
bool FakeTr064::DigestValid(const std::string& head, const std::string& method, const std::string& uri) const {
  const std::string authorization = Field(head, "Authorization");
  if (authorization.rfind("Digest ", 0) != 0) return false;
  const auto part = [&](const char* name) { return DigestParameter(authorization, name); };
  if (part("username") != user_ || part("realm") != kRealm || part("nonce") != nonce_ || part("uri") != uri ||
      part("qop") != "auth")
    return false;
  const std::string ha1 = Md5Hex(user_ + ":" + kRealm + ":" + password_);
  const std::string ha2 = Md5Hex(method + ":" + uri);
  // The literal "auth" can stand for the client's qop because any other value was refused above.
  return part("response") == Md5Hex(ha1 + ":" + nonce_ + ":" + part("nc") + ":" + part("cnonce") + ":auth:" + ha2);
}

std::string FakeTr064::Respond(const std::string& head, const std::string& body) {
  const std::string line = head.substr(0, head.find("\r\n"));
  const std::string challenge = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"" + std::string(kRealm) +
                                "\", nonce=\"" + nonce_ +
                                "\", algorithm=MD5, qop=\"auth\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  if (line == "POST /upnp/control/x_contact HTTP/1.1") {
    // The form is checked before the credentials, so a malformed call gets 500 even without a
    // login.
    if (Field(head, "SOAPAction") != "\"urn:dslforum-org:service:X_AVM-DE_OnTel:1#GetCallList\"" ||
        body.find("<u:GetCallList") == std::string::npos)
      return "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
    // A first request carries no Authorization field, fails the check and gets the challenge; only
    // a repeat with a valid digest is counted.
    if (!DigestValid(head, "POST", "/upnp/control/x_contact")) return challenge;
    ++authorized_;
    // The router names itself by its own name; the program asks the address it knows.
    const std::string answer =
        "<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<u:GetCallListResponse xmlns:u=\"urn:dslforum-org:service:X_AVM-DE_OnTel:1\">"
        "<NewCallListURL>http://fritz.box:49000/calllist.lua?sid=" +
        std::string(kSid) + "</NewCallListURL></u:GetCallListResponse></s:Body></s:Envelope>\n";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " +
           std::to_string(answer.size()) + "\r\n\r\n" + answer;
  }
  // The session id must be the one handed out above, and days must follow it, with whatever value.
  if (line.rfind("GET /calllist.lua?sid=" + std::string(kSid) + "&days=", 0) == 0) {
    ++listsServed_;
    std::lock_guard<std::mutex> lock(mutex_);
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(callList_);
  }
  return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
}

// Each call needs all four fields, since they are read by index. Ids count down, so of three calls
// the first gets 3 and the last 1.
std::string CallListXml(const std::vector<std::string>& calls) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n<timestamp>1767600000</timestamp>\n";
  int id = static_cast<int>(calls.size());
  for (const std::string& call : calls) {
    std::vector<std::string> f;
    size_t from = 0;
    for (size_t at; (at = call.find(';', from)) != std::string::npos; from = at + 1)
      f.push_back(call.substr(from, at - from));
    f.push_back(call.substr(from));
    // Type 3 is treated as outgoing: the given number becomes the called one and 5550001 the
    // caller. For every other type the two change places.
    const bool out = f[0] == "3";
    xml += "<Call>\n<Id>" + std::to_string(id--) + "</Id>\n<Type>" + f[0] + "</Type>\n<Caller>" +
           (out ? "5550001" : f[1]) + "</Caller>\n<Called>" + (out ? f[1] : "5550001") + "</Called>\n<CalledNumber>" +
           (out ? f[1] : "5550001") +
           "</CalledNumber>\n<Name></Name>\n<Numbertype>sip</Numbertype>\n"
           "<Device>Telefon Flur</Device>\n<Port>10</Port>\n<Date>" +
           f[2] + "</Date>\n<Duration>" + f[3] + "</Duration>\n<Count></Count>\n<Path />\n</Call>\n";
  }
  return xml + "</root>\n";
}

}  // namespace kl::test
