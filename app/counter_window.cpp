/*
 * Builds the counter window from the settings file, the command line and the libraries it loads,
 * hands the host's events to the subsystems and releases everything at the end. Create opens the
 * profile early, because the steps after it read their settings from there, and ends in SetUp,
 * which starts the one-second timer. The first paint then chooses between automatic mode, an
 * immediate run and the start prompt, and sets windowReady; timer ticks are dropped until then.
 * Closing, the exit command and the destructor all lead to TearDown, where tornDown_ lets the work
 * happen once.
 */
#include "app/counter_window.h"

#include <algorithm>

#include "app/command_line.h"
#include "app/settings_folder.h"
#include "app/settings_keys.h"
#include "platform/every_second.h"

namespace kl {

CounterWindow::CounterWindow(Host& h, Clock& c, LibraryLoader& l, StartInfo s)
    : host(h), clock(c), loader(l), start(std::move(s)) {}

CounterWindow::~CounterWindow() {
  // created_ is set only after the host has made the window, so an object whose Create did not get
  // that far skips the teardown.
  if (created_) TearDown();
}

// Construction and set-up, up to the one-second timer.
void CounterWindow::Create() {
  programFolder = FolderOf(start.programPath);
  iniFileName = SettingsFolder(programFolder) + "/kostlupe.ini";
  helpFileName = programFolder + "/kostlupe.hlp";
  // In WinHelp file names the part after ">" names the help window in which the topic opens.
  helpFileSecondary = helpFileName + ">secnd";
  profile = std::make_unique<Profile>(iniFileName);

  bwccLibrary = loader.Load("bwcc.dll");
  if (!bwccLibrary) {
    MsgResult answer =
        host.MessageBox({"Datei bwcc.dll kann nicht geladen werden.\rKostenlupe benötigt "
                         "bwcc.dll.\r\rWünschen Sie zusätzliche Informationen?",
                         "", MsgIcon::Stop, MsgButtons::YesNo, false});
    if (answer == MsgResult::Yes) host.Help().ShowContext(helpFileSecondary, 401);
    host.ExitNow(0);
  }
  host.SetControlsLibrary(bwccLibrary.get());

  tariffLibraryName = profile->ReadString(kTarif, "basis", "kostar01.dll", 13);
  userTariffFile = UserTariffSetting();
  LoadTariffLibrary(tariffLibraryName, userTariffFile);

  LogFont small;
  small.height = -13;
  small.weight = 400;
  small.outPrecision = 3;
  small.clipPrecision = 2;
  small.pitchAndFamily = 2;
  small.faceName = "MS Sans Serif";
  smallFont = host.CreateFont(small);

  // Without saved colours the text is Rgb(0, 0, 128), a dark blue.
  textColor = Rgb(profile->ReadInt(kFont, "colorR", 0), profile->ReadInt(kFont, "colorG", 0),
                  profile->ReadInt(kFont, "colorB", 128));
  displayLogFont = ReadDisplayFont(*profile);
  displayFont = host.CreateFont(displayLogFont);

  // The cast restores negative positions, which a window left of or above the main screen has:
  // 65526 becomes -10.
  windowRect.left = static_cast<int16_t>(profile->ReadInt(kOptionen, "position_x", 0));
  windowRect.top = static_cast<int16_t>(profile->ReadInt(kOptionen, "position_y", 0));
  // Needs displayFont, and must run before OnScreens, which can place the window whole on a screen
  // only when its width and height are known.
  MeasureInitialSize();
  // A saved place on a screen that has gone, or past an edge, would leave the window unseen.
  const Rect kept = OnScreens(windowRect);
  windowRect.left = kept.left;
  windowRect.top = kept.top;

  host.CreateCounterWindow(kWindowTitle, windowRect, *this);
  created_ = true;
  host.SetDisplayLook(displayFont, textColor);
  host.MoveDisplay({0, 0, windowRect.width, windowRect.height}, false);
  host.SetDisplayText(" Kostenlupe ");
  SetUp();
}

void CounterWindow::MeasureInitialSize() {
  // Measures 11 of the 12 characters, leaving out the trailing blank. The width never falls below
  // 120, while the height follows the font alone.
  Size extent = host.TextExtent(displayFont, std::string(" Kostenlupe ").substr(0, 11));
  windowRect.width = std::max(extent.width, 120);
  windowRect.height = extent.height;
}

void CounterWindow::SetUp() {
  host.SetTopmost();
  startCaption = "Start";
  stopCaption = "Stop";
  if (profile->ReadInt(kIntern, "firsttime", 0) != 1) FirstStartWelcome();
  OfferOtherTariff();
  unitBar = {1, 0, 3, 0};
  lastMouseMove = clock.TickCount();
  ReadOptions();
  SetUpLogPath();
  // The repair works from the log's last run, so the log path is settled first. The resets come
  // afterwards; a repair following them could put an old run back into the cleared totals.
  RepairTotals();
  if (profile->ReadInt(kProtokoll, "autoresetintern", 0) != 0) ResetTotals();
  exitAfterStop = HasSwitch(start.args, "/exit", 6);
  for (int i = CountSwitch(start.args, "/reset", 7); i > 0; --i) ResetTotals();
  BuildPopupMenu();
  ApplyDesktopOptions();
  lastDisplayChange = clock.Seconds();
  if (!host.SetTimer(kMainTimer, 1000)) {
    host.MessageBox(
        {"Kein Timer mehr frei. Kostenlupe kann nicht ausgeführt werden.", "", MsgIcon::None, MsgButtons::Ok, true});
    // The host was given the raw pointer of this library, so it is told to drop it before the
    // library is released.
    host.SetControlsLibrary(nullptr);
    bwccLibrary.reset();
    tariff.Free();
    host.ExitNow(255);
  }
  mainTimerId = kMainTimer;
  // After the first paint, from the event loop: the fetch itself runs in its own thread.
  if (profile->ReadInt(kAuto, kCallListAtStart, 0) != 0) host.PostCommand(kCmdRouterCallListAtStart);
}

// The first six values keep only their low byte, so a stored 256 reads as 0.
void CounterWindow::ReadOptions() {
  clockMode = static_cast<uint8_t>(profile->ReadInt(kOptionen, "Uhrzeit_Datum", 0));
  dmSymbol = static_cast<uint8_t>(profile->ReadInt(kOptionen, "dm_symbol", 1));
  percentUsed = static_cast<uint8_t>(profile->ReadInt(kOptionen, "Prozent_Verbrauch", 1));
  autoReset = static_cast<uint8_t>(profile->ReadInt(kAuto, "auto_reset", 0));
  yellowPercent = static_cast<uint8_t>(profile->ReadInt(kOptionen, "gelb_prozent", 80));
  redPercent = static_cast<uint8_t>(profile->ReadInt(kOptionen, "rot_prozent", 95));
  autoMethod = profile->ReadInt(kAuto, "auto_methode", 0);
  // A missing entry and a stored 0 both end as 271, so autoMethod is not 0 after this.
  if (autoMethod == 0) autoMethod = 271;
  alarmCharges = profile->ReadInt(kAlarm, "gebuehren", 0);
  alarmMinutes = profile->ReadInt(kAlarm, "zeit", 0);
}

// Takes the log's name from the settings and lets a /p: argument replace it; with several
// acceptable ones the last wins. ReadArgument lower-cases the name. Only the file name changes,
// the folder stays that of the settings.
void CounterWindow::SetUpLogPath() {
  LogLocation location = ReadLogLocation(*profile);
  logFileName = location.fileName;
  for (const std::string& arg : start.args) {
    std::string read = ReadArgument(arg, 17);
    if (read.find("/p:") == std::string::npos) continue;
    // The three characters of "/p:" and twelve of the name make 15. The reading length of 17
    // leaves room to notice a longer name: one of 13 characters reads as 16 and is refused, and
    // logFileName stays as it was.
    if (read.size() > 15) {
      host.MessageBox({"Protokolldateiname darf max 12 Zeichen lang sein!\r\rWechsel auf Standard", "",
                       MsgIcon::Information, MsgButtons::Ok, true});
    } else {
      logFileName = read.substr(std::min<size_t>(3, read.size()));
    }
  }
  location.fileName = logFileName;
  logFilePath = location.Path();
}

void CounterWindow::Paint() {
  if (windowReady) return;
  StartSwitches switches = ReadStartSwitches(start.args, profile->ReadInt(kAuto, "auto", 0) != 0);
  if (switches.autoOn) AutoModeOn(3);
  // Automatic mode goes first; once it is on, neither /start nor the sofort_start option begins a
  // run here.
  if (!autoMode && (switches.startNow || profile->ReadInt(kOptionen, "sofort_start", 0) == 1)) Start();
  // Set before the wait below, because the messages handled there can bring another paint, which
  // then returns at once, and timer ticks, which are let through from here on.
  windowReady = true;
  if (counting || autoMode) return;
  uint32_t waitStart = clock.TickCount();
  // Leaves the opening text up for about a second, less if a run starts or the window closes. The
  // unsigned difference survives a wrap of the tick count: from 4294967196 to 200 it gives 300. As
  // waited is below 1000 inside the loop, the time passed on is at least 1 ms.
  for (uint32_t waited = 0; waited < 1000 && !counting && !tornDown_; waited = clock.TickCount() - waitStart) {
    PumpOneMessage(static_cast<int>(1000 - waited));
  }
  // A message handled in the loop may have torn the window down, so the display must not be
  // touched any more.
  if (tornDown_) return;
  std::string text = host.DisplayText();
  // Index 1 is the "K" behind the leading blank of " Kostenlupe ". If something else has been
  // shown meanwhile, it stays.
  if (text.size() > 1 && text[1] == 'K') host.SetDisplayText(" > Start < ");
  lastDisplayChange = clock.Seconds();
}

void CounterWindow::OnPaint() { Paint(); }

void CounterWindow::PumpOneMessage(int maxWaitMs) { host.PumpOneMessage(maxWaitMs); }

void CounterWindow::FirstStartWelcome() {
  profile->WriteString(kIntern, "firsttime", "1");
  // Cuts off the 13 characters of "/kostlupe.ini" that Create appended; renaming the file there
  // means changing this number. The local variable hides the member programFolder and holds the
  // settings folder, which can be a different one.
  const std::string programFolder = iniFileName.substr(0, iniFileName.size() - 13);
  // A folder the settings cannot hold would be read back cut, naming another one.
  logFilePath = programFolder.size() <= kLogFolderMax ? programFolder : "";
  profile->WriteString(kProtokollWritten, "Protokollpfad", logFilePath);
  ResetTotals();
  MsgResult answer =
      host.MessageBox({"Sie starten Kostenlupe zum ersten Mal.\r\rMaustasten:\r  links: Start/Stop\r  links halten: "
                       "Verschieben\r  rechts: Menü/Optionen\r\rWünschen Sie eine kurze Einführung?",
                       "Willkommen bei Kostenlupe!", MsgIcon::Information, MsgButtons::YesNo, true});
  if (answer == MsgResult::Yes) host.Help().ShowContext(helpFileSecondary, 2);
  BindTodaysTariff();
  CountryTariffDialog();
}

// Always agrees to the close; a run in progress is stopped by TearDown first.
bool CounterWindow::OnCloseQuery() {
  if (!tornDown_) TearDown();
  windowReady = false;
  return true;
}

void CounterWindow::TearDown() {
  if (tornDown_) return;
  // Set before Stop and the other calls, so that a tick, a command or a second close arriving
  // while they run finds the flag and returns.
  tornDown_ = true;
  closing = true;
  if (counting) Stop();
  host.Help().Quit();
  if (mainTimerId != 0) host.KillTimer(mainTimerId);
  if (autoTimerId != 0) host.KillTimer(autoTimerId);
  // The descriptor belongs to the fetch, so the host stops watching it before the fetch is
  // destroyed.
  if (routerFetch) host.UnwatchDescriptor(routerFetch->Descriptor());
  routerFetch.reset();
  mainTimerId = autoTimerId = 0;
  StopWatching();
  if (hintVisible) CloseHint();
  // The tray's menu callback reads popupMenu, so the tray entry goes before the menus are
  // released.
  desktopEntry.Apply(false, false, {}, {});
  host.SetControlsLibrary(nullptr);
  bwccLibrary.reset();
  tariff.Free();
  popupMenu.reset();
  optionsMenu.reset();
  helpMenu.reset();
  zoneMenus = {};
  if (displayFont != 0) host.DeleteFont(displayFont);
  if (smallFont != 0) host.DeleteFont(smallFont);
  displayFont = smallFont = 0;
  windowReady = false;
  host.DestroyCounterWindow();
}

KL_EVERY_SECOND void CounterWindow::OnTimer(int id) {
  if (!windowReady || tornDown_) return;
  // autoTimerId is 0 while no automatic timer is set, hence the first test. Any other id counts as
  // the main timer, whose tick also serves automatic mode.
  if (autoTimerId != 0 && id == autoTimerId) {
    AutoTimerTick();
  } else {
    Tick();
    AutoTickWithMainTick();
  }
}

void CounterWindow::OnCommand(int id) {
  if (tornDown_) return;
  switch (id) {
    case kCmdStartStop:
      StartStopCommand();
      break;
    case kCmdLogSettings:
      LogSettingsDialog();
      break;
    case kCmdOptions:
      OptionsDialog();
      break;
    case kCmdFont:
      FontDialog();
      break;
    case kCmdAutoMode:
      AutoModeCommand();
      break;
    case kCmdAlarm:
      AlarmDialog();
      break;
    case kCmdLogViewer:
      LogViewerDialog();
      break;
    case kCmdRouterCallList:
      RouterCallListCommand();
      break;
    case kCmdRouterCallListAtStart:
      RouterCallListAtStart();
      break;
    case kCmdInfo:
      InfoDialog();
      break;
    case kCmdHelpSearch:
      host.Help().ShowSearch(helpFileName);
      break;
    case kCmdHelpContents:
      host.Help().ShowContext(helpFileName, 1);
      break;
    case kCmdHelpZones:
      host.Help().ShowContext(helpFileSecondary, 501);
      break;
    case kCmdStatistics:
      StatisticsDialog();
      break;
    case kCmdExit:
      Exit();
      break;
    default:
      // Zone entries have no case of their own because their ids depend on the bound tariff; an id
      // that is no zone either is ignored.
      if (IsZoneCommand(id)) SelectZone(id);
      break;
  }
}

void CounterWindow::Exit() {
  // While waitingAfterStop is set, only the wish to quit is recorded and nothing is torn down
  // here.
  if (waitingAfterStop) {
    quitRequested = true;
  } else {
    TearDown();
  }
}

}  // namespace kl
