/*
 * Answers --help and --version with plain text that main prints before it sets up the platform.
 * ReadInfoRequest picks the answer from the arguments. HelpText joins the fixed list of switches
 * with the paths of the settings file and the log, which it works out from the program folder
 * without creating either.
 */
#include "app/usage.h"

#include <sys/stat.h>

#include "app/settings_folder.h"
#include "app/settings_keys.h"
#include "platform/profile.h"

namespace kl {
namespace {

constexpr const char* kSwitches =
    "Aufruf: kostlupe [Schalter...]\n"
    "\n"
    "Kostenlupe zählt die Telefongebühren, während ein Gespräch oder eine Verbindung läuft.\n"
    "Ein Linksklick auf das Fenster startet und stoppt die Zählung, die rechte Maustaste\n"
    "öffnet das Menü.\n"
    "\n"
    "Schalter (groß oder klein geschrieben):\n"
    "  /start        beginnt beim Start sofort eine Zählung\n"
    "  /auto         schaltet beim Start den Auto-Modus ein\n"
    "  /std          lässt den Auto-Modus beim Start aus\n"
    "  /z<Code>      beginnt mit der Tarifzone dieses Codes, etwa /z1\n"
    "  /p:<Datei>    Name der Protokolldatei für diesen Lauf, höchstens 12 Zeichen\n"
    "  /reset        setzt die Gesprächssummen zurück\n"
    "  /exit         beendet Kostenlupe 5 Sekunden nach dem Ende einer Zählung\n"
    "  /onceonly     endet still, wenn Kostenlupe schon läuft\n"
    "  --help        zeigt diese Hilfe (kurz: -h)\n"
    "  --version     zeigt die Version\n"
    "\n";

// stat follows symbolic links, so a link to a settings file counts as one; a folder of that name
// or a path that cannot be reached does not.
bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The log as the program would write it at its next start without /p:.
std::string LogLine(const std::string& settingsFolder, const std::string& settingsFile) {
  // Without a settings file there is no entry to read, so the default log beside the future file
  // is named, marked as valid from the first start.
  if (!IsFile(settingsFile)) return settingsFolder + "/kostlupe.log (ab dem ersten Start)";
  const Profile settings(settingsFile);
  const std::string folder = settings.ReadString(kProtokoll, "protokollpfad", "", 79);
  // A missing entry and an empty one both mean that logging is off. Returning here also keeps
  // folder.back() below from being called on an empty string.
  if (folder.empty()) return "aus (einzuschalten im Menü unter Optionen, Protokoll...)";
  const std::string name = settings.ReadString(kProtokoll, "protokolldatei", "kostlupe.log", 13);
  return folder + (folder.back() == '/' ? "" : "/") + name;
}

}  // namespace

InfoRequest ReadInfoRequest(const std::vector<std::string>& args) {
  // Other arguments are passed over, not refused: "/start --version --help" gives Version.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return InfoRequest::Help;
    if (arg == "--version") return InfoRequest::Version;
  }
  return InfoRequest::None;
}

std::string VersionText() { return "Kostenlupe " KOSTLUPE_VERSION "\n"; }

std::string HelpText(const std::string& programFolder) {
  // SettingsFolderName only names the folder; SettingsFolder would create it, and asking for help
  // must leave the disk as it is.
  const std::string folder = SettingsFolderName(programFolder);
  const std::string settingsFile = folder + "/kostlupe.ini";
  return std::string(kSwitches) + "Einstellungen: " + settingsFile + "\n" +
         "Protokoll:     " + LogLine(folder, settingsFile) + "\n";
}

}  // namespace kl
