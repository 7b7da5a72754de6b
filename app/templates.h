#pragma once
#include "platform/dialog.h"

namespace kl {

// The program's dialog resources, each defined beside its handlers.
const DialogTemplate& PreviousInstanceTemplate();  // DIALOG_1
const DialogTemplate& InfoDialogTemplate();        // DIALOG_2
const DialogTemplate& LogSettingsTemplate();       // DIALOG_3
const DialogTemplate& StatisticsDialogTemplate();  // DIALOG_4
const DialogTemplate& CountryDialogTemplate();     // DIALOG_5
const DialogTemplate& LogViewerTemplate();         // DIALOG_6
const DialogTemplate& AlarmDialogTemplate();       // DIALOG_7
const DialogTemplate& OptionsDialogTemplate();     // DIALOG_9

}  // namespace kl
