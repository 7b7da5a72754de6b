#include "platform/qt/sound_player.h"

#include <canberra.h>

#include <QApplication>
#include <cstring>
#include <fstream>

namespace kl {

SoundPlayer::~SoundPlayer() {
  if (context_) ca_context_destroy(context_);
}

bool SoundPlayer::IsWaveFile(const std::string& path) {
  if (path.empty()) return false;
  std::ifstream file(path, std::ios::binary);
  char header[12] = {};
  if (!file.read(header, sizeof header)) return false;
  return std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0;
}

bool SoundPlayer::Open() {
  if (context_) return true;
  if (failed_) return false;
  if (ca_context_create(&context_) != CA_SUCCESS) {
    context_ = nullptr;
    failed_ = true;
    return false;
  }
  ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Kostenlupe", nullptr);
  return true;
}

void SoundPlayer::Play(const std::string& path) {
  int result = CA_ERROR_NOTAVAILABLE;
  if (Open()) {
    ++playId_;
    if (IsWaveFile(path)) {
      result = ca_context_play(context_, playId_, CA_PROP_MEDIA_FILENAME, path.c_str(), nullptr);
    }
    if (result != CA_SUCCESS) {
      result = ca_context_play(context_, playId_, CA_PROP_EVENT_ID, "bell-window-system", CA_PROP_EVENT_DESCRIPTION,
                               "Kostenlupe", nullptr);
    }
  }
  if (result != CA_SUCCESS) QApplication::beep();
}

}  // namespace kl
