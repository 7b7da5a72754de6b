// Font and colour of the counter display, chosen in the font dialog and kept in [font].
#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "platform/text_limits.h"

namespace kl {
namespace {

// All keys go into the file in one write, the colour first.
void WriteFontKeys(Profile& profile, const LogFont& f, Color color) {
  const std::pair<const char*, int> numbers[] = {
      {"colorR", RedOf(color)}, {"colorG", GreenOf(color)}, {"colorB", BlueOf(color)}, {"he", f.height},
      {"wi", f.width},          {"es", f.escapement},       {"or", f.orientation},     {"we", f.weight},
      {"it", f.italic},         {"ul", f.underline},        {"so", f.strikeOut},       {"cs", f.charSet},
      {"op", f.outPrecision},   {"cp", f.clipPrecision},    {"qu", f.quality},         {"pf", f.pitchAndFamily},
  };
  Profile::Batch keys;
  for (const auto& [key, value] : numbers) keys.WriteInt(kFont, key, value);
  keys.WriteString(kFont, "fn", f.faceName);
  profile.Write(keys);
}

}  // namespace

void CounterWindow::FontDialog() {
  LogFont chosen = displayLogFont;
  Color color = textColor;
  if (!host.ChooseFont(chosen, color)) return;
  displayLogFont = chosen;
  if (displayFont != 0) host.DeleteFont(displayFont);
  textColor = color;
  displayFont = host.CreateFont(displayLogFont);
  host.SetDisplayLook(displayFont, textColor);
  if (!counting) {
    Size extent = host.TextExtent(displayFont, CutCopy(host.DisplayText(), 69) + " ");
    Rect rect = host.WindowRect();
    host.MoveWindow({rect.left, rect.top, extent.width + 5, extent.height}, false);
    host.MoveDisplay({5, 0, extent.width, extent.height}, true);
  }
  WriteFontKeys(*profile, displayLogFont, textColor);
}

}  // namespace kl
