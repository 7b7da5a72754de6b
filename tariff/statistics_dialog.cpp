// The statistics and tariff information dialog: the tariff of the present moment and the
// call totals since their last reset.
#include <cstdio>
#include <cstdlib>

#include "app/counter_window.h"
#include "app/settings_keys.h"
#include "app/templates.h"
#include "platform/text_limits.h"

namespace kl {
namespace {

constexpr int kResetButton = 301;
constexpr int kLogButton = 311;
// The text controls 101 to 109 belong to statText[0] to statText[8] in the order of their ids; the
// handler and FillStatistics both count from here.
constexpr int kFirstText = 101;

// Writes a decimal point, always two decimals and a space before the currency: 1234 becomes 12.34.
std::string Money(unsigned value, const std::string& currency) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%u.%02u ", value / 100, value % 100);
  return buffer + currency;
}

// Controls with the id 200 are never addressed by the code here. The value fields are not in the
// order of their ids: from top to bottom they are 101, 102, 105, 104, 103 and 109, so a text must
// be matched to its label by position, not by number.
DialogTemplate MakeTemplate() {
  using K = ControlKind;
  return DialogTemplate{.name = "DIALOG_4",
                        .caption = "Statistik und Tarifinformation",
                        .x = 18,
                        .y = 18,
                        .width = 190,
                        .height = 137,
                        .controls = {
                            {K::Static, 200, "Tagestarif:", 3, 5, 34, 8},
                            {K::Static, 200, "Tarifzone:", 3, 13, 34, 8},
                            {K::Static, 200, "Geltender Tarif:", 3, 21, 62, 8},
                            {K::Static, 200, "Dauer einer Einheit:", 3, 29, 67, 8},
                            {K::Static, 200, "Preis einer Einheit:", 3, 37, 64, 8},
                            {K::Static, 200, "Preis Verbindung:", 3, 45, 68, 8},
                            {K::ShadeFrame, 200, "", 74, 4, 112, 51},
                            {K::Static, 101, "", 77, 5, 105, 8},
                            {K::Static, 102, "", 77, 13, 107, 8},
                            {K::Static, 105, "", 77, 21, 107, 8},
                            {K::Static, 104, "", 77, 29, 107, 8},
                            {K::Static, 103, "", 77, 37, 106, 8},
                            {K::Static, 109, "", 77, 45, 106, 8},
                            {K::ShadeHLine, 200, "", -1, 58, 191, 1},
                            {K::Static, 200, "Interner Zähler:", 3, 64, 62, 8},
                            {K::Static, 200, "seit:", 3, 80, 62, 8},
                            {K::ShadeFrame, 200, "", 74, 63, 112, 26},
                            {K::Static, 106, "", 77, 64, 66, 8},
                            {K::Static, 107, "", 77, 72, 67, 8},
                            {K::Static, 108, "", 77, 80, 106, 8},
                            {K::PushButton, kResetButton, "&Reset", 145, 65, 38, 11},
                            {K::Static, 200, "Externes Protokoll:", 3, 99, 68, 8},
                            {K::PushButton, kLogButton, "&Protokolldatei einsehen", 74, 94, 112, 14},
                            {K::ShadeHLine, 200, "", 0, 112, 192, 1},
                            {K::DefaultButton, kIdOk, "&Schließen", 74, 118, 41, 14},
                        }};
}

// Keeps only a reference, so the window must outlive the dialog.
class StatisticsHandler : public DialogHandler {
 public:
  explicit StatisticsHandler(CounterWindow& window) : window_(window) {}
  void OnInit(Dialog& dialog) override {
    // Shows what statText holds already; FillStatistics must have run before the dialog opens.
    for (int i = 0; i < 9; ++i) dialog.SetItemText(kFirstText + i, window_.statText[static_cast<size_t>(i)]);
  }
  bool OnControl(Dialog& dialog, int id, Notify notify) override {
    if (notify != Notify::Clicked) return false;
    if (id == kResetButton) {
      // The texts on screen were copied when the dialog opened, so after the totals are reset each
      // affected field is set again by hand. Index 7 is the text of control 108, the time of the
      // last reset.
      window_.ResetTotals();
      dialog.SetItemText(106, "0.00");
      dialog.SetItemText(107, "00:00");
      window_.statText[7] = window_.DateTimeText();
      dialog.SetItemText(108, window_.statText[7]);
      return true;
    }
    if (id == kLogButton) {
      // The viewer is only requested by a posted command, not run from within this handler.
      window_.host.PostCommand(kCmdLogViewer);
      return true;
    }
    return false;
  }

 private:
  CounterWindow& window_;
};

}  // namespace

const DialogTemplate& StatisticsDialogTemplate() {
  // Built at the first call and kept until the program ends, so the reference returned stays
  // valid.
  static const DialogTemplate t = MakeTemplate();
  return t;
}

void CounterWindow::FillStatistics() {
  TariffAnswer answer = tariff.Call(activeZone);
  // The answer is taken over before the texts are made, because price, length and band below are
  // read from the window's members; only the day type comes from the answer itself.
  TakeTariffAnswer(answer, false);
  auto text = [this](int id) -> std::string& { return statText[static_cast<size_t>(id - kFirstText)]; };
  text(101) = tariff.Name(2, answer.dayType);
  text(102) = tariff.Name(0, activeZone);
  text(103) = Money(unitPrice, currencySymbol);
  text(109) = Money(connectionPrice, currencySymbol);
  char buffer[40];
  // unitLength counts hundredths of a second: 1234 is shown as 12.34 sec. A unit that costs
  // nothing shows no length at all.
  std::snprintf(buffer, sizeof buffer, "%d.%02d sec", unitLength / 100, unitLength % 100);
  text(104) = unitPrice == 0 ? "unendlich" : buffer;
  text(105) = tariff.Name(1, tariffBand);
  text(106) = Money(TotalCharges(*profile), currencySymbol);
  // The total is stored in two settings, the second holding the multiples of 65536. With 2 there
  // and 5 in the first it is 131077 seconds, shown as 36:24:37. Missing settings count as 0.
  uint32_t seconds =
      profile->ReadInt(kProtokoll, "sec_gesamt_2", 0) * 65536u + profile->ReadInt(kProtokoll, "sec_gesamt_1", 0);
  std::snprintf(buffer, sizeof buffer, "%u:%02u:%02u", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
  text(107) = buffer;
  text(108) = profile->ReadString(kProtokoll, "letzter_reset", "keiner", 31);
  // Done last, so that names, amounts and settings all go through the same limit.
  for (std::string& t : statText) CutText(t, 30);
}

// The texts are filled first, because OnInit only copies them. The help wrapper refers to the
// handler, so the handler is declared before it and outlives it; both are locals and must last as
// long as the dialog runs.
void CounterWindow::StatisticsDialog() {
  FillStatistics();
  StatisticsHandler handler(*this);
  WithHelpTopic withHelp(handler, [this] { host.Help().ShowContext(helpFileSecondary, 201); });
  host.RunDialog(StatisticsDialogTemplate(), withHelp);
}

}  // namespace kl
