#pragma once
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/instance.h"
#include "platform/library.h"

namespace kl {

class CounterWindow;

// A second copy of the program: ends silently, points to the visible first copy, or offers what
// the hidden first copy shall do. first is nullptr when no first copy could be reached.
// DIALOG_1 takes the controls library from loader.
void HandlePreviousInstance(Host& host, LibraryLoader& loader, FirstCopy* first, const std::vector<std::string>& args);

// The first copy's answers to a second copy.
class CounterWindowPeer : public PeerRequestHandler {
 public:
  explicit CounterWindowPeer(CounterWindow& window) : window_(window) {}
  bool IsVisible() override;
  void FocusAndPopup() override;
  void Show() override;
  void Command(int id) override;
  void CloseStatistics() override;

 private:
  CounterWindow& window_;
};

}  // namespace kl
