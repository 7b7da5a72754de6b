#pragma once
// Event sounds through libcanberra: a wave file, or the desktop's bell when the file cannot
// be played; the Qt beep when no sound can be played at all.
#include <string>

struct ca_context;

namespace kl {

class SoundPlayer {
 public:
  SoundPlayer() = default;
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Starts playing and returns at once.
  void Play(const std::string& path);

  static bool IsWaveFile(const std::string& path);

 private:
  bool Open();
  ca_context* context_ = nullptr;
  bool failed_ = false;
  unsigned playId_ = 0;
};

}  // namespace kl
