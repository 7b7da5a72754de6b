#pragma once
// Which keys of the counter window are held down.
#include <array>
#include <cstdint>

#include "platform/host.h"

namespace kl {

// Tells a key's first press from the presses its auto-repeat sends. The X server repeats a held
// key as a release and a press with the same time; the window system marks them as repeats only
// when it reads the two together, which a busy program does not. So a press is a repeat when it
// is marked as one, when its key is held (no release came), or when it follows the key's release
// closer than a hand can lift and press a key.
class HeldKeys {
 public:
  static constexpr uint32_t kRepeatGapMs = 25;

  // True for a first press; the key is held from now on.
  bool Pressed(const KeyPress& key);
  void Released(const KeyPress& key);
  // The releases of the keys held now go to another window.
  void Forget();

 private:
  struct State {
    bool held = false;
    uint64_t releasedAt = 0;  // 0: no release time known
  };
  State& Of(Key key) { return keys_[static_cast<size_t>(key)]; }

  std::array<State, kKeyCount> keys_{};
};

}  // namespace kl
