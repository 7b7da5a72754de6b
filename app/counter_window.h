#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop_entry.h"
#include "app/keyboard.h"
#include "automode/call_list.h"
#include "automode/call_monitor.h"
#include "automode/parallel_calls.h"
#include "automode/router_calls.h"
#include "counting/billed_run.h"
#include "counting/contract/contract.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/library.h"
#include "platform/profile.h"
#include "platform/serial/port_watch.h"
#include "platform/serial/serial_system.h"
#include "tariff/tariff_binding.h"
#include "tariff/tariff_files.h"

namespace kl {

constexpr const char* kWindowTitle = "Kostenlupe by ZAK'96";
constexpr const char* kVersionText = "Version: 3.0-01/07/96";
constexpr int kMainTimer = 101;
constexpr int kAutoTimer = 102;
constexpr int kDisplayId = 101;

// Menu commands.
enum Command : int {
  kCmdStartStop = 101,
  kCmdLogSettings = 301,
  kCmdOptions = 302,
  kCmdFont = 303,
  kCmdAutoMode = 304,
  kCmdAlarm = 305,
  kCmdLogViewer = 311,
  kCmdRouterCallList = 312,
  kCmdRouterCallListAtStart = 313,
  kCmdInfo = 401,
  kCmdHelpSearch = 402,
  kCmdHelpContents = 403,
  kCmdHelpZones = 404,
  kCmdStatistics = 501,
  kCmdExit = 601,
  kCmdZoneBase = 1000,
};

// What the program was started with.
struct StartInfo {
  std::string programPath;        // full file name of the program
  std::vector<std::string> args;  // the words after the program name
};

// The counter window: the program's only top-level window and the owner of the state that the
// subsystems share. Its operations are defined in the folder of the subsystem that owns them.
class CounterWindow : public WindowEvents {
 public:
  CounterWindow(Host& host, Clock& clock, LibraryLoader& loader, StartInfo start);
  ~CounterWindow() override;
  CounterWindow(const CounterWindow&) = delete;
  CounterWindow& operator=(const CounterWindow&) = delete;

  // Construction and set-up (app/counter_window.cpp). Fatal failures end through Host::ExitNow.
  void Create();
  void TearDown();

  // WindowEvents
  void OnTimer(int id) override;
  void OnCommand(int id) override;
  void OnLeftButtonDown(Point client) override;
  void OnLeftButtonUp(Point client) override;
  void OnMouseMove(Point client, bool leftButtonAlone) override;
  void OnRightButtonDown(Point client) override;
  void OnKeyDown(KeyPress key) override;
  void OnKeyUp(KeyPress key) override;
  void OnKeyFocusLost() override;
  void OnPaint() override;
  bool OnCloseQuery() override;
  void OnScreensChanged() override;

  // app/
  void Paint();
  // Handles what is pending, else waits for the next event, at most maxWaitMs.
  void PumpOneMessage(int maxWaitMs);
  void FirstStartWelcome();
  void BuildPopupMenu();
  void ShowHint();
  void CloseHint();
  void HintTest();
  void InfoDialog();
  void Exit();
  void StartStopCommand();
  // The tray entry and the notifications (app/desktop_entry.cpp), as [optionen] tray and
  // meldungen switch them on.
  void ApplyDesktopOptions();
  void ShowChargeInTray(uint32_t charges);
  void ToggleCounterWindow();
  // A desktop notification, sent where the user switched them on.
  void Notify(const std::string& title, const std::string& text);

  // counting/
  void Start();
  // Start for a call to the dialled number: the run is charged in the zone the tariff library
  // finds for the number, else in the menu's zone. The number is not kept.
  void StartCall(const std::string& dialledNumber);
  uint16_t RunZone() const;
  std::string RunZoneName() const;
  // The zone the tariff library finds for a call's number (TariffLibrary::kNoCharge for one that
  // costs nothing), else 0; the zone a call of that result is charged in, and its name.
  uint16_t CallZone(const std::string& dialledNumber) const;
  uint16_t ChargedZone(uint16_t callZone) const;
  std::string ZoneNameOf(uint16_t callZone) const;
  void Stop();
  void ResetRun(bool force);
  void ResetTotals();
  std::string DateTimeText() const;
  static std::string DateTimeText(const LocalTime& t);
  void Tick();
  void CountingTick(int32_t now);
  // What a counting tick shows of its run.
  struct RunFigures {
    uint32_t charges = 0;
    int32_t totalSeconds = 0;
    int16_t percent = 0;
    std::string status;  // the hint's last line
  };
  bool UnitFigures(RunFigures& run);
  bool BilledFigures(RunFigures& run);
  void DearerTariffBox();
  void IdleDisplay(int32_t now);
  void SetDisplayText(const std::string& text);
  void GiveAlarm(const std::string& text);
  // Seconds of the present timing (since the run's start or its last tariff change).
  int32_t ElapsedSeconds() const;
  // The run's charges after `elapsed` seconds of the present timing, as the tick counts them.
  uint32_t ChargesAfter(int32_t elapsed);
  std::string CounterText(uint32_t charges, int32_t totalSeconds, int16_t percent) const;
  // A finished run into the log (when logging is on) and the totals; the end line has the present
  // moment.
  void LogRun(const std::string& runStartLine, uint32_t charges, int32_t seconds, const std::string& zoneName);
  void AddToTotals(uint32_t charges, int32_t seconds, const std::string& lastRun);
  // After a kill between a run's log line and its totals: the totals take the log's last run.
  void RepairTotals();
  void WaitAfterStop();
  void DrawUnitBar(int percent, int height);

  // tariff/
  // Binds a library; a failure ends the program. With a rulesFile, a rules file of the user's
  // tariff folder, the rules library answers from that file.
  bool LoadTariffLibrary(const std::string& fileName, const std::string& rulesFile = "");
  // Says why a library cannot be bound and ends the program.
  void RefuseTariffLibrary(TariffLibrary::BindResult result, const std::string& fileName);
  // The rules file a rules library answers from: the user's file, else the one beside it.
  std::string RulesPathOf(const std::string& libraryName, const std::string& rulesFile) const;
  // Where the user's own rules files lie, empty when no home folder is known.
  static std::string UserTariffFolder();
  // [tarif] tarifdatei while the rules library is the one named: a plain file name, else empty.
  std::string UserTariffSetting() const;
  void OfferOtherTariff();
  void BuildZoneMenus();
  void ApplyZoneSwitch();
  bool IsZoneCode(uint16_t code) const;
  bool IsZoneCommand(int id) const;
  void MarkActiveZone(bool checked);
  void TakeTariffAnswer(const TariffAnswer& answer, bool withChange);
  void SelectZone(int id);
  void CountryTariffDialog();
  void BindTodaysTariff();
  bool BindChosenTariff(const std::string& library, const std::string& rulesFile);
  void StatisticsDialog();
  void FillStatistics();

  void LogSettingsDialog();
  void LogViewerDialog();

  // automode/
  void AutoModeOn(int reason);
  void AutoModeOff();
  void AutoModeCommand();
  void AutoTick();
  void AutoTimerTick();
  void AutoTickWithMainTick();
  void ReportPortError(int16_t& code, int flags);
  std::string PortErrorText(int16_t code) const;
  int16_t FindPort(bool keepPort);
  int16_t FindCallMonitor(const std::string& address);
  void MonitorTick();
  void FollowCallMonitor();
  bool FollowCallStep();
  bool FollowBackgroundStep();
  void BeginBackgroundCall(const BackgroundCall& call);
  void EndBackgroundCall(const BackgroundCall& call, int64_t endedMs);
  void EndBackgroundCalls();
  std::string ParallelCallsText() const;
  // The outgoing calls of the router's list that the log lacks into the log and the totals; a
  // box tells what was taken, unless quiet (a take-over at start).
  void TakeOverCalls(const CallListRead& read, const Dialog* owner, bool quiet);
  // The same from the CSV file the router's web interface exports, chosen in a file dialog.
  void TakeOverCallFile(const Dialog* owner);
  // The same from the router's TR-064 interface, in the background: on request, and at start
  // when the settings ask for it and the secret store keeps the password.
  void RouterCallListCommand();
  void RouterCallListAtStart();
  std::optional<RouterAccess> RouterAccessSetting() const;
  void StartRouterFetch(RouterAccess access, bool quiet, bool keepPassword);
  bool AskRouterCredentials(RouterAccess& access, bool& keep);
  void FinishRouterCallList();
  // The click on a run in monitor mode; false where it does not end the run.
  bool EndMonitorRunByHand();
  void NoteMonitorReach();
  void RestMonitorTimer();
  void SetMonitorAway(const std::string& since);
  std::string MonitorAwayText() const;
  std::string AutoModeItemText() const;
  void RestartAutoMode();
  int16_t CheckLines();
  void StopWatching();
  void WatchPortEvents();
  SerialSystem& Serial();
  // The options dialog's "&COM-Test" on the port chosen in its list; true when the dialog is to
  // run its OK.
  bool PortTest(Dialog& options);
  bool RunPortTest(Dialog& options);
  // A message box of automatic mode, owned by the dialog whose port test is running, if any.
  MsgResult AutoModeBox(MessageBoxSpec box);

  // dialogs/
  void OptionsDialog();
  void FontDialog();
  void AlarmDialog();

  // What the program is made of.
  Host& host;
  Clock& clock;
  LibraryLoader& loader;
  StartInfo start;
  std::unique_ptr<Profile> profile;
  std::unique_ptr<Library> bwccLibrary;
  TariffLibrary tariff;
  RulesFileChecks tariffFiles;

  // Fields of the counter window.
  std::array<std::string, 9> statText;
  std::string versionText;
  std::string basisText;
  LogFont displayLogFont;
  FontId displayFont = 0;
  FontId smallFont = 0;
  MenuPtr popupMenu, optionsMenu, helpMenu;
  std::array<MenuPtr, 6> zoneMenus;
  bool pendingChange = false;
  uint8_t dmSymbol = 0;
  uint8_t percentUsed = 0;
  uint8_t tariffBand = 0;
  uint8_t autoReset = 0;
  uint8_t yellowPercent = 0, redPercent = 0;
  uint8_t clockMode = 0;
  uint16_t unitPrice = 0, connectionPrice = 0;
  uint16_t activeZone = 0;
  // The zone of the run in progress when its call's number gave one (TariffLibrary::kNoCharge for
  // a call that costs nothing), else 0: the run is charged in activeZone.
  uint16_t runZone = 0;
  uint16_t zoneLayout = 0;
  uint32_t chargeBase = 0;
  BilledRun billedRun;  // the run's bill, where the tariff bills its zone by the call's duration
  Contract contract;    // the run under the contract of the bound rules file, if it has one
  uint16_t alarmCharges = 0;
  uint16_t alarmMinutes = 0;
  uint16_t autoMethod = 0;
  uint16_t comPort = 0;
  uint16_t portAddress = 0;
  std::array<uint16_t, 6> zonesPerGroup{};
  int32_t secondsToChange = 0, lastTickSecond = 0, carriedSeconds = 0;
  int64_t runStartMs = 0;  // monotonic milliseconds where the present timing began
  Color textColor = 0;
  uint32_t lastMouseMove = 0;
  int32_t ringTime = 0;
  int32_t unitLength = 0, nextUnitLength = 0;
  int32_t lastDisplayChange = 0;
  int16_t grabX = 0, grabY = 0;
  double changeMoment = 0;
  Rect unitBar;  // left, top, width, height on this platform
  std::string currencySymbol;
  std::string comName;
  std::string startCaption, stopCaption;
  std::string startLine;
  std::string tariffLibraryName;
  std::string userTariffFile;  // [tarif] tarifdatei: the rules file of the user's folder served, or empty
  std::string logFileName;
  Rect windowRect;

  // Program-wide values.
  std::string programFolder;  // libraries, help and the country list; iniFileName may lie elsewhere
  std::string iniFileName;
  std::string helpFileName;
  std::string helpFileSecondary;
  std::string logFilePath;
  int mainTimerId = 0;
  int autoTimerId = 0;
  bool windowReady = false;
  uint8_t counting = 0, autoMode = 0, callKind = 0, ringing = 0, manualStartInAuto = 0;
  uint8_t timeAlarmGiven = 0, chargeAlarmGiven = 0;
  // Every full start begins a new run and every counting tick shown is a new tick, so a tick that
  // returns from a box knows whether its run and its text are still current.
  uint32_t runSerial = 0, tickSerial = 0;
  bool closing = false;
  bool quitRequested = false, waitingAfterStop = false;
  bool leftButtonDown = false, dragging = false, mouseBusy = false;
  bool hintVisible = false;
  bool exitAfterStop = false;
  HeldKeys heldKeys;
  DesktopEntry desktopEntry{host.Desktop()};

  // Automatic mode: the serial ports (the machine's when none is set) and the watched port.
  SerialSystem* serialSystem = nullptr;
  std::unique_ptr<SerialSystem> ownSerialSystem;
  std::unique_ptr<PortWatch> portWatch;
  int portEventDescriptor = -1;  // the watcher's, as the host watches it
  // Or a router's call monitor: its connection, and its address as the messages show it (also
  // when it is no address at all).
  std::unique_ptr<CallMonitor> callMonitor;
  std::string monitorAddressText;
  uint32_t followedCall = 0;                     // the monitor's number of the call whose run is or was last counted
  ParallelCalls parallelCalls;                   // the calls of ours that run beside the counted one
  std::unique_ptr<RouterCallFetch> routerFetch;  // the router's call list being fetched
  bool monitorReached = false;                   // connected at least once since the program started
  bool monitorSwitchOnBox = false;               // the mode went on and the router has not been reached yet
  bool monitorReportsFailures = false;           // the stored auto_methode asks for reports while waiting
  bool monitorTimerResting = false;              // timer 102 stopped while the monitor is connected
  std::string monitorAwaySince;                  // "hh:mm" while the monitor cannot be reached, else empty
  int16_t portErrorShown = 0;                    // code of the port failure box a tick has open, 0 for none
  const Dialog* portBoxOwner = nullptr;
  int autoInterval = 0;      // of timer 102, in milliseconds
  uint32_t autoTickDue = 0;  // tick count of its next tick
  bool autoInStep = false;   // its ticks fall on the main timer's

 private:
  void SetUp();
  void ReadOptions();
  void SetUpLogPath();
  void MeasureInitialSize();
  void DragLoop();
  void SaveWindowPosition();
  void MoveByKey(Point step);
  // The window's rectangle (client size, as the host takes it) moved to where it lies whole on
  // the screens.
  Rect OnScreens(Rect rect) const;
  // Moves the window onto the screens and saves where it is then.
  void KeepOnScreens();
  bool tornDown_ = false;
  bool created_ = false;
};

}  // namespace kl
