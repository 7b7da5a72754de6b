#include "counting/log_viewer_bill.h"

#include <filesystem>

namespace kl {
namespace {

constexpr int kPanelHeight = 84;

}  // namespace

DialogTemplate WithBillPanel(DialogTemplate dialog) {
  using K = ControlKind;
  const int top = dialog.height;
  dialog.height += kPanelHeight;
  dialog.controls.push_back({K::ListBox, kViewerBill, "Rechnung", 6, top, 266, kPanelHeight - 20,
                             kStyleVScroll | kStyleHScroll | kStyleBorder | kStyleGreyFace});
  dialog.controls.push_back({K::PushButton, kViewerCompare, "&Vertrag vergleichen…", 188, top + kPanelHeight - 17, 84, 14});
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
  const BillingPeriod period =
      contract_.terms.PeriodOf(DayNumber(dateKey / 10000, dateKey / 100 % 100, dateKey % 100));
  if (period.first == shownFirst_) return;
  shownFirst_ = period.first;
  const std::vector<PeriodBill> bills = BillPeriodsLike(contract_.terms, {period}, calls_(period.first), contract_.bills);
  ShowText(dialog, PeriodsText(contract_.terms, bills));
}

void ViewerBill::Compare(Dialog& dialog) {
  const std::string path = host_.OpenFileDialog(
      {"Vertrag vergleichen", contract_.tariffFolder, "", "Tarifdateien", "*.tarif", "tarif", &dialog});
  if (path.empty() || !contract_.loader) return;
  TariffLibrary library;
  ContractOffer other{std::filesystem::path(path).filename().string(), {}, {}};
  std::vector<std::string> lineFaults;
  if (const std::string failed = BindContract(*contract_.loader, path, library, other.terms, lineFaults);
      !failed.empty()) {
    host_.MessageBox({failed, "", MsgIcon::Stop, MsgButtons::Ok, true, &dialog});
    return;
  }
  other.bills = BillsOf(library);
  const ContractOffer own{contract_.name, contract_.terms, contract_.bills};
  shownFirst_ = -1;
  ShowText(dialog, CompareContracts({own, other}, calls_(INT64_MIN), 3));
}

}  // namespace kl
