// The once-a-second update: charges, time, the unit bar, tariff changes, limits and the idle
// clock.
#include <cstdio>

#include "app/counter_window.h"
#include "counting/log_file.h"
#include "platform/every_second.h"
#include "platform/text_limits.h"

namespace kl {
namespace {

// Has to equal the constant of the same name in run.cpp: ResetRun does nothing unless it finds
// this bit set.
constexpr uint16_t kResetModeBit = 0x1000;
constexpr Color kGreen = Rgb(0, 128, 0);
constexpr Color kYellow = Rgb(255, 255, 0);
constexpr Color kRed = Rgb(255, 0, 0);

std::string Format(const char* format, int a, int b = 0, int c = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

}  // namespace

KL_EVERY_SECOND void CounterWindow::Tick() {
  int32_t now = clock.Seconds();
  parallelCalls.Tick(clock.Milliseconds());
  HintTest();
  if (counting) {
    CountingTick(now);
  } else {
    IdleDisplay(now);
  }
}

void CounterWindow::CountingTick(int32_t now) {
  // Several ticks within one second do the work once. Start sets lastTickSecond back to 0, so a
  // new run need not wait for the next second.
  if (now <= lastTickSecond) return;
  lastTickSecond = now;
  const uint32_t thisRun = runSerial;
  const uint32_t thisTick = ++tickSerial;
  // Ticks go on while a box is open: after it, a nested stop, start or reset may have begun
  // another run, or a later tick may already have shown newer values.
  auto superseded = [&] { return !counting || runSerial != thisRun || tickSerial != thisTick; };

  RunFigures run;
  if (!(billedRun.Active() ? BilledFigures(run) : UnitFigures(run))) return;
  // The contract may replace the charge, so this comes before the limit, the display and the tray
  // use it.
  run.charges = contract.RunCharge(run.totalSeconds, run.charges);
  if (const std::string notice = contract.TakeNotice(); !notice.empty()) Notify("Kostenlupe", notice);
  run.status = contract.HintStatus(run.status);
  const int32_t total = run.totalSeconds;
  if (alarmMinutes > 0 && !timeAlarmGiven && total / 60 >= alarmMinutes) {
    // Set before the box opens, since a tick during the box would otherwise give the alarm again.
    // Whole minutes are compared: a limit of 10 is reached at 600 s.
    timeAlarmGiven = 1;
    GiveAlarm("Sie haben Ihr festgelegtes Zeitlimit überschritten.");
    if (superseded()) return;
  }
  if (alarmCharges > 0 && !chargeAlarmGiven && run.charges / 100 >= alarmCharges) {
    chargeAlarmGiven = 1;
    GiveAlarm("Sie haben Ihr festgelegtes Gebührenlimit überschritten.");
    if (superseded()) return;
  }
  bool resetCountdown = (autoMethod & kResetModeBit) && autoMode && autoReset > 0;
  if (resetCountdown && total >= autoReset) {
    // Cleared first so that the countdown does not fire again for the restarted run; Stop reads
    // the setting anew. The figures at hand belong to the run just dropped, hence the return.
    autoReset = 0;
    ResetRun(true);
    return;
  }

  SetDisplayText(CounterText(run.charges, total, run.percent));
  DrawUnitBar(run.percent, unitBar.height);
  ShowChargeInTray(run.charges);

  if (hintVisible) {
    const std::string status = resetCountdown ? Format("Reset in %d Sek.", autoReset - total) : run.status;
    std::string hint = CutCopy(host.HintText(), 255);
    size_t lastBreak = hint.rfind('\r');
    // Only what follows the last \r gives way to the status; a hint without \r is replaced whole.
    hint = (lastBreak == std::string::npos ? std::string() : hint.substr(0, lastBreak + 1)) + status;
    host.SetHintText(hint);
  }
}

// Units as they begin, with a tariff change that stretches the unit in progress; false where the
// tick ends at the change.
bool CounterWindow::UnitFigures(RunFigures& run) {
  // Unit lengths are in hundredths of a second. With unitLength 9000 at 100 s, one unit beyond
  // chargeBase is charged, 1000 of the next is used, 80 s are left and percent is 12.
  int32_t elapsed = ElapsedSeconds();
  uint32_t charges = chargeBase + unitPrice * static_cast<uint32_t>((elapsed * 100) / unitLength);
  int32_t used = (elapsed * 100) % unitLength;
  int secondsLeft = unitPrice == 0 ? 100 : static_cast<uint16_t>((unitLength - used) / 100);
  int16_t percent =
      static_cast<int16_t>(100 - static_cast<int32_t>(static_cast<uint16_t>(secondsLeft * 100)) / (unitLength / 100));

  if (pendingChange) {
    charges = chargeBase;
    if (static_cast<double>(elapsed) >= changeMoment) {
      pendingChange = false;
      // The old price has to be added before Start fetches the new answer. As counting is still
      // set, Start returns early and leaves chargeBase and carriedSeconds alone. Moving runStartMs
      // by whole seconds keeps the fraction of the current one.
      chargeBase += unitPrice;
      charges = chargeBase;
      carriedSeconds += elapsed;
      runStartMs += int64_t{elapsed} * 1000;
      elapsed = 0;
      Start();
    }
  } else if (elapsed >= secondsToChange) {
    // The unused share of the unit runs on at the new length: at 150 s, with lengths 12000 and
    // then 8000, a quarter is used, the rest takes 60 s and changeMoment is 210.
    changeMoment = elapsed + (1.0 - static_cast<double>(used) / unitLength) * nextUnitLength / 100.0;
    chargeBase = charges;
    pendingChange = true;
    secondsToChange = 0;
    if (popupMenu) popupMenu->GrayPosition(1, true);
    host.SetWindowTitle("Neuer Tarif!");
    // Comes last because ticks go on behind the box: they must already find pendingChange set, or
    // they would announce the change again.
    if (nextUnitLength < unitLength) DearerTariffBox();
    return false;
  }
  run.charges = charges;
  run.totalSeconds = elapsed + carriedSeconds;
  run.percent = percent;
  run.status = secondsLeft == unitLength / 100 ? "Die Telekom dankt." : Format("noch %d Sek.", secondsLeft);
  return true;
}

// The bill's figure at this second; a band of a higher price per minute is told as a dearer
// tariff is, and that tick shows nothing more.
bool CounterWindow::BilledFigures(RunFigures& run) {
  run.totalSeconds = ElapsedSeconds();
  const BilledRun::Shown shown = billedRun.At(tariff, run.totalSeconds);
  if (shown.dearer) {
    DearerTariffBox();
    return false;
  }
  run.charges = shown.charges;
  run.percent = shown.percent;
  run.status = shown.secondsLeft < 0 ? "Der Preis steigt nicht mehr." : Format("noch %d Sek.", shown.secondsLeft);
  return true;
}

void CounterWindow::DearerTariffBox() {
  host.MessageBox({"Achtung: Von nun an gilt ein neuer, teurerer Tarif.", "Kostenlupe", MsgIcon::Information,
                   MsgButtons::Ok, true});
}

// The counter's text of a run; a percent below 0 leaves the share of the unit out.
std::string CounterWindow::CounterText(uint32_t charges, int32_t totalSeconds, int16_t percent) const {
  // Charges are in hundredths: 1205 gives "12.05 ".
  std::string text = std::to_string(charges / 100) + Format(".%02d ", static_cast<int>(charges % 100));
  text += dmSymbol ? currencySymbol + " - " : "- ";
  text += RunDurationText(totalSeconds);
  if (percentUsed && percent >= 0) text += Format(" - (%02d%%)", percent);
  return text;
}

void CounterWindow::DrawUnitBar(int percent, int height) {
  uint16_t p = static_cast<uint16_t>(percent);
  // Red is tested last and so wins over yellow. The bar grows from the bottom: at height 20 and 25
  // percent, top is 15 and the lowest 5 pixels are coloured.
  Color color = p < yellowPercent ? kGreen : kYellow;
  if (p >= redPercent) color = kRed;
  host.FillClientRect({unitBar.left, 0, unitBar.width, height}, kLightGrey);
  int top = height * (100 - percent) / 100;
  host.FillClientRect({unitBar.left, top, unitBar.width, height - top}, color);
}

KL_EVERY_SECOND void CounterWindow::IdleDisplay(int32_t now) {
  // Stop sets lastDisplayChange, so a finished run's figures stay readable for six seconds before
  // the clock replaces them.
  if (clockMode == 0 || now - lastDisplayChange < 6) return;
  LocalTime t = clock.Now();
  std::string date = Format("%02d.%02d.%04d", t.day, t.month, t.year);
  std::string time = Format("%02d:%02d:%02d", t.hour, t.minute, t.second);
  switch (clockMode) {
    case 1:
      SetDisplayText(time);
      break;
    case 3:
      SetDisplayText(date + " - " + time);
      break;
    case 4:
      // Five seconds of time, then five of date: seconds 0 to 4 of each ten show the time.
      SetDisplayText(t.second % 10 < 5 ? time : date);
      break;
    default:
      SetDisplayText(date);
      break;
  }
}

// Fits the window to the text, keeping its top left corner and 5 pixels on either side. It also
// sets unitBar.height, which is why CountingTick calls it before DrawUnitBar.
void CounterWindow::SetDisplayText(const std::string& text) {
  Size extent = host.TextExtent(displayFont, text + " ");
  Rect rect = host.WindowRect();
  host.MoveWindow({rect.left, rect.top, extent.width + 10, extent.height}, false);
  host.MoveDisplay({5, 0, extent.width, extent.height}, false);
  host.SetDisplayText(text);
  unitBar.height = extent.height;
}

}  // namespace kl
