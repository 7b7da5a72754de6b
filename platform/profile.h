#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

// The settings file. Every read sees the file as it is on disk at that moment and every write
// goes to the file at once; a parsed copy is reused only while the file is unchanged on disk.
//
// Format of the Windows profile files: "[section]" lines and "key=value" lines, names matched
// without regard to (ASCII) case, blanks around names and values ignored, ";" lines are comments,
// the first of two equal sections or keys counts. A written key keeps its line up to the "=" and
// gets the new value right after it, in place of all of the old one. A write keeps every other
// byte of the file and replaces the file atomically (temporary file "<path>.tmp", fsync, rename),
// serialised between processes by a lock on the folder, so two copies of the program never lose
// each other's writes. A settings file that is a symbolic link stays one: its final target is
// replaced.
class Profile {
 public:
  // The keys one operation writes, put into the file in one replace, in the order given: the
  // bytes are those of the same writes made one after the other.
  class Batch {
   public:
    Batch& WriteString(std::string_view section, std::string_view key, std::string_view value);
    Batch& WriteInt(std::string_view section, std::string_view key, int value);            // "%d"
    Batch& WriteUnsigned(std::string_view section, std::string_view key, unsigned value);  // "%u"

   private:
    friend class Profile;
    struct Entry {
      std::string section, key, value;
    };
    std::vector<Entry> entries_;
  };

  explicit Profile(std::string path);  // full path of the settings file
  ~Profile();
  Profile(Profile&&) noexcept;
  Profile& operator=(Profile&&) noexcept;
  const std::string& Path() const;
  // Integer read: 16-bit word; the default when the key is missing or the file cannot be read.
  uint16_t ReadInt(std::string_view section, std::string_view key, int defaultValue) const;
  // String read into a buffer of bufferSize (including the terminating zero): at most
  // bufferSize-1 bytes, cut between characters. The bytes come back as the file holds them: the
  // program's own UTF-8, or the one-byte characters of an old file, where every byte is one.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue,
                         size_t bufferSize) const;
  // Writes a value; false when the write could not be made (callers ignore it). A value ends at
  // its first zero byte, as a C string would; a value with a line break is refused, since it
  // would add lines to the file.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Formatting helpers for the writers' formats ("%d", "%u", "%i").
  bool WriteInt(std::string_view section, std::string_view key, int value);            // "%d"
  bool WriteUnsigned(std::string_view section, std::string_view key, unsigned value);  // "%u"
  // Writes the batch in one replace of the file; a refused entry is left out as WriteString would
  // refuse it. True when every entry was written.
  bool Write(const Batch& batch);

 private:
  struct Snapshot;
  enum class FileState { Read, Missing, Unreadable };
  FileState Refresh(const std::string& file) const;
  const std::string* Value(std::string_view section, std::string_view key) const;

  std::string path_;
  mutable std::unique_ptr<Snapshot> snapshot_;  // the file as last read or written
};

}  // namespace kl
