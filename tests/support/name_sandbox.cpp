/*
 * Moves the process into namespaces of its own and answers its name lookups from a small DNS
 * server on the loopback address. The steps build on each other: the namespaces give the rights to
 * raise the loopback interface, to mount other resolver files and to bind port 53. A detached
 * thread then counts each well-formed question by name under the mutex, and tests read those
 * counts. Whether entry worked, and why not, is written only during entry.
 */
#include "support/name_sandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kl::test {
namespace {

struct Sandbox {
  bool entered = false;
  std::string reason = "name sandbox not entered";
  std::mutex mutex;
  std::map<std::string, int> queries;
};

Sandbox& State() {
  static Sandbox sandbox;
  return sandbox;
}

// Reads errno, so it must be called before anything else can change it. It returns false so that
// callers can fail in one statement.
bool Fail(const std::string& what) {
  State().reason = "no name sandbox: " + what + ": " + std::strerror(errno);
  return false;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // Flushed before the check, because the kernel's refusal of a /proc file shows only when the
  // buffered text is written.
  return static_cast<bool>(out.flush());
}

// Our own user namespace gives the rights for the others; root may do without it.
bool Unshare() {
  // Read before unshare: in a new user namespace without a mapping, both calls would report the
  // overflow id.
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) == 0) {
    // Without extra rights the kernel accepts a gid_map only after setgroups is denied. Each map
    // holds one id, for example "1000 1000 1", so the process keeps its own ids.
    return WriteFile("/proc/self/setgroups", "deny") &&
           WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
           WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
  }
  return unshare(CLONE_NEWNS | CLONE_NEWNET) == 0;
}

// A new network namespace starts with its loopback interface down, and nothing could reach
// 127.0.0.1.
bool LoopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return up;
}

// The resolver's files replaced by ours, seen by this process only.
bool OwnResolverFiles() {
  // Where the root mount is shared, the binds below could otherwise spread beyond this namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail("mount private");
  char folder[] = "/tmp/kostlupe-names-XXXXXX";
  if (!mkdtemp(folder)) return Fail("mkdtemp");
  const std::pair<const char*, const char*> files[] = {
      // A silent server is asked once and waited for long, beyond any test's bound.
      {"/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n"},
      {"/etc/nsswitch.conf", "hosts: files dns\n"},
      {"/etc/hosts", "127.0.0.1 localhost\n::1 localhost\n"},
  };
  bool mounted = true;
  for (const auto& [target, text] : files) {
    std::string source = std::string(folder) + std::strrchr(target, '/');
    mounted = mounted && WriteFile(source, text) && mount(source.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
    if (!mounted) Fail(std::string("bind ") + target);
    // The bind mount keeps the file itself alive, so its name can go at once and the folder is
    // empty for rmdir.
    unlink(source.c_str());
  }
  rmdir(folder);
  return mounted;
}

// The question's name in lower case, and the end of the question; false for a malformed one.
bool ReadQuestion(const unsigned char* packet, size_t size, std::string& name, size_t& end) {
  // Names start after the 12-byte header as labels with a length in front. For fritz.box the
  // labels take 6 and 4 bytes, the closing zero is at 22 and the question ends at 27. Lengths
  // above 63 are no plain labels and are refused, as is a name that runs past the packet.
  size_t at = 12;
  name.clear();
  while (at < size && packet[at] != 0) {
    size_t length = packet[at];
    if (length > 63 || at + 1 + length >= size) return false;
    if (!name.empty()) name += '.';
    for (size_t i = 0; i < length; ++i) name += static_cast<char>(std::tolower(packet[at + 1 + i]));
    at += 1 + length;
  }
  end = at + 1 + 4;  // the zero, type and class
  return end <= size;
}

std::vector<unsigned char> Answer(const unsigned char* query, size_t questionEnd, const std::string& name) {
  // Copying the header and question returns the query's id, by which the resolver matches the
  // answer. Anything after the question is dropped.
  std::vector<unsigned char> reply(query, query + questionEnd);
  uint16_t type = static_cast<uint16_t>(query[questionEnd - 4] << 8 | query[questionEnd - 3]);
  bool known = name == kNamedRouter;
  reply[2] = static_cast<unsigned char>(0x80 | (query[2] & 0x79));  // an answer, opcode and RD kept
  reply[3] = known ? 0x80 : 0x83;                                   // RA, no error or no such name
  // Clears the answer, authority and additional counts, since the query may have announced records
  // that were not copied.
  std::fill(reply.begin() + 6, reply.begin() + 12, 0);
  reply[5] = 1;
  // For another type, such as AAAA, the known name gets no error and no records: it exists, but
  // has no such address.
  if (known && type == 1) {
    reply[7] = 1;
    // C0 12 points back to the name at offset 12; then come type A, class IN, 60 seconds to live
    // and the 4 bytes of 127.0.0.1.
    const unsigned char record[] = {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1};
    reply.insert(reply.end(), std::begin(record), std::end(record));
  }
  return reply;
}

void Serve(int fd) {
  unsigned char packet[1500];
  for (;;) {
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    ssize_t got = recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&peer), &peerSize);
    std::string name;
    size_t end = 0;
    // The size test also catches a failed receive, -1, before the cast would make it huge.
    if (got < 12 || !ReadQuestion(packet, static_cast<size_t>(got), name, end)) continue;
    {
      std::lock_guard<std::mutex> lock(State().mutex);
      // Counted before the silent names are sorted out, so a test can wait for a question that
      // gets no answer. A lookup asking for both A and AAAA counts twice.
      ++State().queries[name];
    }
    if (name.starts_with("stumm")) continue;
    std::vector<unsigned char> reply = Answer(packet, end, name);
    sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerSize);
  }
}

bool StartNameServer() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Fail("bind port 53");
  // The socket is already bound, so a question sent before the thread runs waits in its queue.
  std::thread(Serve, fd).detach();
  return true;
}

}  // namespace

// Call it before starting any thread: the kernel refuses a new user namespace to a process with
// several, and other threads would stay in the old namespaces. A failure halfway does not undo the
// earlier steps.
bool EnterNameSandbox() {
  if (!Unshare()) return Fail("unshare");
  if (!LoopbackUp()) return Fail("loopback up");
  if (!OwnResolverFiles() || !StartNameServer()) return false;
  State().entered = true;
  State().reason.clear();
  return true;
}

bool InNameSandbox() { return State().entered; }

const std::string& NameSandboxReason() { return State().reason; }

// Names are stored in lower case without a final dot, so ask for them that way.
int NameQueries(const std::string& name) {
  std::lock_guard<std::mutex> lock(State().mutex);
  auto found = State().queries.find(name);
  return found == State().queries.end() ? 0 : found->second;
}

// Counts are never reset, so a question from before the call also satisfies it at once.
bool WaitForNameQuery(const std::string& name, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (NameQueries(name) == 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace kl::test
