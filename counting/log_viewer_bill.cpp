/*
 * Adds a bill panel to a dialog template and fills its list with one of two texts: the bill of the
 * period around a given day, or a comparison of the own contract with a second rules file. Both
 * price the calls fetched through calls_ and end in ShowText, which replaces what the list held.
 * shownFirst_ remembers which period is on show, so both paths must keep it in step with the list.
 */
#include "counting/log_viewer_bill.h"

#include <filesystem>

namespace kl {
namespace {

constexpr int kPanelHeight = 84;

}  // namespace

DialogTemplate WithBillPanel(DialogTemplate dialog) {
  using K = ControlKind;
  // The old height is where the panel starts: for a height of 245 the list covers 245 to 309, the
  // button 312 to 326, and the dialog becomes 329 high.
  const int top = dialog.height;
  dialog.height += kPanelHeight;
  dialog.controls.push_back({K::ListBox, kViewerBill, "Rechnung", 6, top, 266, kPanelHeight - 20,
                             kStyleVScroll | kStyleHScroll | kStyleBorder | kStyleGreyFace});
  dialog.controls.push_back(
      {K::PushButton, kViewerCompare, "&Vertrag vergleichen…", 188, top + kPanelHeight - 17, 84, 14});
  return dialog;
}

ViewerBill::ViewerBill(Host& host, ViewerContract contract, CallsFrom calls)
    : host_(host), contract_(std::move(contract)), calls_(std::move(calls)) {}

void ViewerBill::OnInit(Dialog& dialog, const LogFont& font) {
  dialog.SetItemFont(kViewerBill, font);
  dialog.ListSetHorizontalExtent(kViewerBill, 1000);
}

void ViewerBill::ShowText(Dialog& dialog, const std::string& text) {
  dialog.ListClear(kViewerBill);
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    // Empty lines are dropped; a last line without a newline is still added.
    if (end > from) dialog.ListAdd(kViewerBill, std::string_view(text).substr(from, end - from));
    from = end + 1;
  }
}

void ViewerBill::ShowPeriodOf(Dialog& dialog, int32_t dateKey) {
  if (dateKey < 0) {
    shownFirst_ = -1;
    dialog.ListClear(kViewerBill);
    return;
  }
  const BillingPeriod period = contract_.terms.PeriodOf(DayNumber(dateKey / 10000, dateKey / 100 % 100, dateKey % 100));
  // Moving between lines of one period fetches and prices nothing again.
  if (period.first == shownFirst_) return;
  shownFirst_ = period.first;
  const std::vector<PeriodBill> bills =
      BillPeriodsLike(contract_.terms, {period}, calls_(period.first), contract_.bills);
  ShowText(dialog, PeriodsText(contract_.terms, bills));
}

// The own contract is priced first: the other's rules file may be served by the same loaded rules
// library as the counter's, which is told its own file again before anything else asks it.
void ViewerBill::Compare(Dialog& dialog) {
  const std::string path = host_.OpenFileDialog(
      {"Vertrag vergleichen", contract_.tariffFolder, "", "Tarifdateien", "*.tarif", "tarif", &dialog});
  if (path.empty() || !contract_.loader) return;
  ContractComparison comparison(calls_(INT64_MIN), 3);
  comparison.Add(contract_.name, contract_.terms, contract_.bills);
  std::string failed;
  {
    TariffLibrary library;
    ContractTerms terms;
    std::vector<std::string> lineFaults;
    failed = BindContract(*contract_.loader, path, library, terms, lineFaults);
    if (failed.empty()) comparison.Add(std::filesystem::path(path).filename().string(), terms, BillsOf(library));
  }
  if (contract_.rebind) contract_.rebind();
  if (!failed.empty()) {
    host_.MessageBox({failed, "", MsgIcon::Stop, MsgButtons::Ok, true, &dialog});
    return;
  }
  // The list no longer shows a period's bill, so the next selected line must draw its own, even
  // within the same period.
  shownFirst_ = -1;
  ShowText(dialog, comparison.Text());
}

}  // namespace kl
