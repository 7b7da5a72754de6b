#pragma once
#include <string>

namespace kl {

// The help engine. A help file name is the help file's full path, optionally followed by
// ">secnd" to show the topic in the secondary help window instead of the main one.
class HelpEngine {
 public:
  virtual ~HelpEngine() = default;
  // Shows the topic of a context number.
  virtual void ShowContext(const std::string& helpFile, int context) = 0;
  // Opens the help file's index of topics to search in (a partial-key search with an empty key).
  virtual void ShowSearch(const std::string& helpFile) = 0;
  // Closes every help window.
  virtual void Quit() = 0;
};

}  // namespace kl
