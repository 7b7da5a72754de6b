// The hint window: a small light yellow window above the counter window while the pointer rests
// on it.
#include <algorithm>
#include <cstdio>

#include "app/counter_window.h"
#include "platform/every_second.h"

namespace kl {
namespace {
// The format may use %d only, at most four times; printf ignores surplus arguments. The result is
// cut at 63 characters.
std::string Amount(const char* format, int a, int b, int c = 0, int d = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
  return buffer;
}
}  // namespace

KL_EVERY_SECOND void CounterWindow::HintTest() {
  bool overWindow = host.PointerOverCounterWindow();
  // An open hint is only checked for the pointer having left; its text is not renewed here.
  if (hintVisible) {
    if (!overWindow) CloseHint();
    return;
  }
  // The tick count wraps: the rest since the last move is taken as a difference.
  bool rested = static_cast<uint32_t>(clock.TickCount() - lastMouseMove) > 500;
  if (overWindow && rested && host.IsWindowVisible() && !mouseBusy) ShowHint();
}

void CounterWindow::ShowHint() {
  Rect window = host.WindowRect();
  Rect hint;
  hint.left = window.left + 5;
  std::string text;
  int lines = 0;
  if (!counting) {
    text = "linke Taste: " + startCaption + "\rlinks halten: Verschieben\rrechts: Menü";
    hint.width = host.TextExtent(smallFont, "links halten: Verschieben").width + 2;
    lines = 3;
    for (const std::string& line : {ParallelCallsText(), MonitorAwayText()}) {
      if (line.empty()) continue;
      text += "\r" + line;
      hint.width = std::max(hint.width, host.TextExtent(smallFont, line).width + 2);
      ++lines;
    }
  } else {
    // A run charged in the zone of its call's number shows that zone above the band.
    if (runZone != 0) {
      std::string zoneLine = RunZoneName();
      hint.width = host.TextExtent(smallFont, zoneLine).width + 2;
      text = zoneLine + "\r";
      ++lines;
    }
    // Marks where the band's line begins, so that its width is measured without the zone line
    // above it.
    size_t bandStart = text.size();
    text += tariff.Name(1, tariffBand);
    if (unitPrice == 0) {
      text += Amount(": Verbindung für %d.%02d ", connectionPrice / 100, connectionPrice % 100);
      lines += 1;
    } else {
      // Lengths and prices are held in hundredths: a unitLength of 9000 and a unitPrice of 12 read
      // "90.00 Sek für 0.12".
      text +=
          Amount(": %d.%02d Sek für %d.%02d ", unitLength / 100, unitLength % 100, unitPrice / 100, unitPrice % 100);
      lines += 2;
    }
    text += currencySymbol + "\r";
    // The 1 taken off is the closing "\r", which is not part of the measured line.
    std::string bandLine = text.substr(bandStart, text.size() - 1 - bandStart);
    hint.width = std::max(hint.width, host.TextExtent(smallFont, bandLine).width + 2);
    if (ringing) {
      text += "Anruf (kein Protokoll)\r";
      ++lines;
    }
    for (const std::string& line : {ParallelCallsText(), MonitorAwayText()}) {
      if (line.empty()) continue;
      text += line + "\r";
      hint.width = std::max(hint.width, host.TextExtent(smallFont, line).width + 2);
      ++lines;
    }
  }
  // Takes the measured height as that of one line: 13 at three lines gives 41. Each added text
  // line must therefore raise the line count too.
  hint.height = host.TextExtent(smallFont, text).height * lines + 2;
  hint.top = window.top - hint.height - 1;
  Size screen = host.ScreenSize();
  // A hint past the right edge is moved left until it ends there. One without room above goes
  // below the window: at window.top 20 a height of 41 gives -22, so with a window height of 16 the
  // top becomes 37.
  if (hint.left + hint.width > screen.width) hint.left = screen.width - hint.width;
  if (hint.top < 0) hint.top = window.top + window.height + 1;
  host.ShowHint(hint, text, smallFont);
  hintVisible = true;
}

void CounterWindow::CloseHint() {
  host.CloseHint();
  hintVisible = false;
}

}  // namespace kl
