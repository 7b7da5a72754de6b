#pragma once
#include <memory>
#include <optional>
#include <string>

namespace kl {

// What a second copy of the program may ask of the first one. Nothing else is accepted.
enum class PeerRequest { IsVisible, FocusAndPopup, Show, Command501, Command601, CloseStatistics };

// The first copy's side: answers the requests of a second copy. The link calls it from the
// event loop, outside its own reading, so a request may open a menu or a dialog at once.
class PeerRequestHandler {
 public:
  virtual ~PeerRequestHandler() = default;
  virtual bool IsVisible() = 0;
  virtual void FocusAndPopup() = 0;    // focus, then the popup menu at (5, 5); an open menu to the front
  virtual void Show() = 0;             // show the window without activating it
  virtual void Command(int id) = 0;    // 501 (an open statistics dialog to the front) or 601, posted
  virtual void CloseStatistics() = 0;  // OK to an open statistics dialog, posted
};

// The second copy's link to the first one.
class FirstCopy {
 public:
  virtual ~FirstCopy() = default;
  // Whether the first copy's window is there and visible; nullopt when it cannot be reached.
  virtual std::optional<bool> IsVisible() = 0;
  // Sends a request; false when the first copy cannot be reached.
  virtual bool Send(PeerRequest request) = 0;
};

// The single-instance guard: a lock file and a local socket in the user's runtime folder.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // True when this copy holds the lock (no other copy runs).
  virtual bool IsFirst() = 0;
  // For the first copy: starts answering second copies.
  virtual void Serve(PeerRequestHandler& handler) = 0;
  // For a second copy: the link to the first.
  virtual std::unique_ptr<FirstCopy> ConnectToFirst() = 0;
};

// Wire form of the requests: one line each.
std::string EncodeRequest(PeerRequest request);
std::optional<PeerRequest> DecodeRequest(const std::string& line);

}  // namespace kl
