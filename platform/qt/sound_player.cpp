/*
 * Plays sounds through function pointers looked up in libcanberra at run time. Play has Open load
 * the library and create the context on first use, then works down its fallbacks until one call
 * reports success. The context and the pointers are kept for later sounds and released by the
 * destructor.
 */
#include "platform/qt/sound_player.h"

#include <canberra.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <cstring>

namespace kl {

struct SoundPlayer::Entries {
  decltype(&ca_context_create) create;
  decltype(&ca_context_destroy) destroy;
  decltype(&ca_context_change_props) changeProps;
  decltype(&ca_context_play) play;
};

namespace {

template <typename Entry>
bool Bind(void* library, const char* name, Entry& entry) {
  entry = reinterpret_cast<Entry>(dlsym(library, name));
  return entry != nullptr;
}

}  // namespace

SoundPlayer::~SoundPlayer() {
  // destroy is code inside the library, so the context goes first and the library last.
  if (context_) entries_->destroy(context_);
  delete entries_;
  if (library_) dlclose(library_);
}

bool SoundPlayer::IsWaveFile(const std::string& path) {
  if (path.empty()) return false;
  // O_NONBLOCK lets open return at once on a FIFO nobody writes to; O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  char header[12] = {};
  // A file shorter than 12 bytes fails on the count read. Bytes 4 to 7 lie between the two tags
  // and are not compared.
  const bool wave = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read(fd, header, sizeof header) == sizeof header &&
                    std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0;
  close(fd);
  return wave;
}

// Only an alarm or the sound preview plays a sound, so the library is not loaded before.
bool SoundPlayer::Open() {
  if (context_) return true;
  if (failed_) return false;
  // Set before the first attempt and cleared only at the end, so that each early return leaves it
  // set and later calls do not try to load again.
  failed_ = true;
  library_ = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library_) return false;
  auto* entries = new Entries{};
  entries_ = entries;
  if (!Bind(library_, "ca_context_create", entries->create) ||
      !Bind(library_, "ca_context_destroy", entries->destroy) ||
      !Bind(library_, "ca_context_change_props", entries->changeProps) ||
      !Bind(library_, "ca_context_play", entries->play)) {
    return false;
  }
  if (entries_->create(&context_) != CA_SUCCESS) {
    context_ = nullptr;
    return false;
  }
  entries_->changeProps(context_, CA_PROP_APPLICATION_NAME, "Kostenlupe", nullptr);
  failed_ = false;
  return true;
}

void SoundPlayer::Play(const std::string& path) {
  int result = CA_ERROR_NOTAVAILABLE;
  if (Open()) {
    ++playId_;
    if (IsWaveFile(path)) {
      result = entries_->play(context_, playId_, CA_PROP_MEDIA_FILENAME, path.c_str(), nullptr);
    }
    if (result != CA_SUCCESS) {
      result = entries_->play(context_, playId_, CA_PROP_EVENT_ID, "bell-window-system", CA_PROP_EVENT_DESCRIPTION,
                              "Kostenlupe", nullptr);
    }
  }
  if (result != CA_SUCCESS) QApplication::beep();
}

}  // namespace kl
