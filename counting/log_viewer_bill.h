#pragma once
// The log viewer's bill: under a contract, the billing period of the selected line as its bill
// states it, and the question which of two contracts would have been cheaper.
#include <functional>
#include <string>
#include <vector>

#include "counting/contract/period_bills.h"
#include "platform/dialog.h"
#include "platform/host.h"
#include "platform/library.h"

namespace kl {

constexpr int kViewerBill = 205;
constexpr int kViewerCompare = 206;

// The contract the counter counts with.
struct ViewerContract {
  std::string name;  // its rules file's name
  ContractTerms terms;
  CallBills bills;  // of the bound library
  LibraryLoader* loader = nullptr;
  std::string tariffFolder;  // where the comparison's open dialog starts
  // Tells the bound library its own rules file again after another was bound to the same loaded
  // rules library.
  std::function<void()> rebind;
};

// The viewer's template with room below the list for the bill and the comparison's button.
DialogTemplate WithBillPanel(DialogTemplate dialog);

class ViewerBill {
 public:
  // The calls of the log whose start may lie on or after the day (a day number).
  using CallsFrom = std::function<std::vector<BilledCall>(int64_t firstDay)>;
  ViewerBill(Host& host, ViewerContract contract, CallsFrom calls);

  void OnInit(Dialog& dialog, const LogFont& font);
  // Shows the bill of the period holding the day yyyymmdd (none: the panel is emptied).
  void ShowPeriodOf(Dialog& dialog, int32_t dateKey);
  // Asks for a second rules file and shows what both contracts would have cost.
  void Compare(Dialog& dialog);

 private:
  void ShowText(Dialog& dialog, const std::string& text);

  Host& host_;
  ViewerContract contract_;
  CallsFrom calls_;
  int64_t shownFirst_ = -1;  // the first day of the period shown
};

}  // namespace kl
