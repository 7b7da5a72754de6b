#pragma once
// Event sounds through libcanberra, loaded when the first sound plays: a wave file, or the
// desktop's bell when the file cannot be played; the Qt beep when no sound can be played at all.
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

  // A regular file with a wave header. Never waits: a FIFO or a device is no wave file.
  static bool IsWaveFile(const std::string& path);

 private:
  struct Entries;
  bool Open();
  void* library_ = nullptr;
  const Entries* entries_ = nullptr;
  ca_context* context_ = nullptr;
  bool failed_ = false;
  unsigned playId_ = 0;
};

}  // namespace kl
