/*
 * Runs an Xvfb server for the tests, starts the built program and, on request, icewm on it, and
 * drives and inspects their windows. The constructor settles on a display number and StartServer
 * stores the process and display name that the later calls use, so nothing else works until Ok()
 * holds. Input, searches and positions go through one xdotool process per call, while pixels and
 * properties are read over a short xcb connection of their own. The waiting methods poll these
 * reads through WaitUntil. Started programs are ChildProcess objects, which record how the process
 * ended exactly once.
 */
#include "e2e/x11_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "e2e/exec_program.h"

namespace kl::test {
namespace {

// How often the X server is asked again while waiting: each question starts a client.
constexpr int kAskAgainMs = 50;

// Takes what the command prints and trims line ends and blanks from its end only. Line ends
// between results stay, since CountLines and VisibleWindows split on them. A pipe that cannot be
// opened gives the same empty string as a command that prints nothing.
std::string Run(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 256> buffer;
    while (fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    pclose(pipe);
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return output;
}

// Expects text trimmed by Run: "11\n22" has one line end and counts as 2. With a line end left at
// the back the result would be one too high.
int CountLines(const std::string& text) {
  return text.empty() ? 0 : 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void CopyBuiltProgram(const std::string& binDir, const std::string& folder) {
  namespace fs = std::filesystem;
  // A file missing from binDir makes copy_file throw, so a test cannot go on with half a program
  // folder. Files already in the folder are replaced.
  for (const char* file : {"kostlupe", "kostlupe.hlp", "kostar01.dll", "kostar02.dll", "bwcc.dll"}) {
    fs::copy_file(fs::path(binDir) / file, fs::path(folder) / file, fs::copy_options::overwrite_existing);
  }
  fs::permissions(fs::path(folder) / "kostlupe", fs::perms::owner_exec, fs::perm_options::add);
}

// A display number drawn at random from a wide range, so that tests running side by side do not
// take over a number that a server of a test just ending still gives up; -displayfd tells when
// the server accepts connections.
X11Session::X11Session() {
  // The process id in the seed gives test processes started within the same second different
  // numbers.
  std::srand(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
  // Stops at the first server that reports its display. After 20 failed tries server_ is still
  // negative and Ok() tells the tests to skip.
  for (int attempt = 0; attempt < 20 && server_ <= 0; ++attempt) {
    int number = 100 + std::rand() % 4000;
    struct stat st;
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    // Either file marks the number, one of 100 to 4099, as taken or not yet cleared up. The
    // skipped number still uses up one of the 20 tries.
    if (stat(socket.c_str(), &st) == 0 || stat(lock.c_str(), &st) == 0) continue;
    StartServer(number);
  }
}

void X11Session::StartServer(int number) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return;
  std::string display = ":" + std::to_string(number);
  server_ = fork();
  if (server_ == 0) {
    close(pipeFds[0]);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::string fd = std::to_string(pipeFds[1]);
    // The write end of the pipe stays open across the exec, and Xvfb writes its display number and
    // a line end to it.
    execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           nullptr);
    // Reached only when Xvfb cannot be run. _exit leaves out the exit handlers and buffered output
    // that the child copied from the test process.
    _exit(127);
  }
  // The parent must drop its own write end: otherwise the read below would never see the end of
  // the pipe when the server dies without reporting, and would hang.
  close(pipeFds[1]);
  std::string reported;
  char c;
  while (read(pipeFds[0], &c, 1) == 1 && c != '\n') reported += c;
  close(pipeFds[0]);
  if (reported != std::to_string(number)) {  // the server could not take the display
    kill(server_, SIGKILL);
    waitpid(server_, nullptr, 0);
    // Back to -1, so that the constructor's loop draws another number.
    server_ = -1;
    return;
  }
  // Has to be set before the wait below, because XDoTool builds its command from display_.
  display_ = display;
  // A client must get through before the tests start theirs.
  WaitUntil([this] { return !XDoTool("getmouselocation").empty(); }, kGenerousMs, kAskAgainMs);
}

// The window manager runs with a home folder of its own, so that no settings of the user's apply.
bool X11Session::StartWindowManager() {
  if (!Ok() || std::system("command -v icewm >/dev/null 2>&1") != 0) return false;
  // The process id keeps the home folders of test programs running side by side apart.
  windowManagerHome_ = std::filesystem::temp_directory_path() / ("kostlupe-wm-" + std::to_string(getpid()));
  std::filesystem::create_directories(windowManagerHome_);
  windowManager_ = fork();
  if (windowManager_ == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    // Set in the child only, so the test process keeps its own DISPLAY and HOME.
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("HOME", windowManagerHome_.c_str(), 1);
    execlp("icewm", "icewm", nullptr);
    _exit(127);
  }
  // It manages the screen once it has set its check window on the root window.
  WaitUntil(
      [this] { return !WindowProperty(XDoTool("search --maxdepth 0 --name ''"), "_NET_SUPPORTING_WM_CHECK").empty(); },
      kGenerousMs, kAskAgainMs);
  return windowManager_ > 0;
}

// The window manager goes first, as it is a client of the server. Its home folder is removed only
// after waitpid, when it can no longer write there. SIGTERM lets the server take its socket and
// lock file away itself, which frees the display number.
X11Session::~X11Session() {
  if (windowManager_ > 0) {
    kill(windowManager_, SIGTERM);
    waitpid(windowManager_, nullptr, 0);
    std::filesystem::remove_all(windowManagerHome_);
  }
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
}

// A starved X server now and then turns a new client away (seen with every client, Xvfb and
// xdotool alike, under full load); such a call is made again.
std::string X11Session::XDoTool(const std::string& arguments) const {
  std::string output;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The arguments pass through a shell, so patterns and other special characters must come
    // quoted. Error output is joined in because the refusal looked for in the next line is printed
    // there.
    output = Run("DISPLAY=" + display_ + " xdotool " + arguments + " 2>&1");
    if (output.find("Can't open display") == std::string::npos) break;
    SleepMs(100);
  }
  return output;
}

std::string X11Session::WaitForWindow(const std::string& titlePattern, int timeoutMs) const {
  std::string found;
  // The pattern stands between single quotes in the shell command, so it must not contain one
  // itself.
  WaitUntil([&] { return !(found = XDoTool("search --onlyvisible --name '" + titlePattern + "'")).empty(); }, timeoutMs,
            kAskAgainMs);
  // Several matches come one id to a line and the first is taken. After a timeout found is empty
  // and so is the result.
  return found.substr(0, found.find('\n'));
}

bool X11Session::WaitForNoWindow(const std::string& titlePattern, int timeoutMs) const {
  return WaitUntil([&] { return XDoTool("search --onlyvisible --name '" + titlePattern + "'").empty(); }, timeoutMs,
                   kAskAgainMs);
}

std::vector<std::string> X11Session::VisibleWindows(pid_t pid) const {
  std::vector<std::string> windows;
  const std::string found = XDoTool("search --onlyvisible --pid " + std::to_string(pid));
  for (size_t begin = 0; begin < found.size();) {
    // The last id has no line end behind it, so the end of the text closes it: "11\n22" gives "11"
    // from 0 to 2, then "22" from 3 to 5.
    const size_t end = std::min(found.find('\n', begin), found.size());
    windows.push_back(found.substr(begin, end - begin));
    begin = end + 1;
  }
  return windows;
}

bool X11Session::WaitForMenus(pid_t pid, int count, int timeoutMs) const {
  // With --all a window must match both the process and the empty title; xdotool would otherwise
  // accept either one.
  const std::string search = "search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^$'";
  // The count must match exactly, so 0 waits until the last menu has closed.
  return WaitUntil([&] { return CountLines(XDoTool(search)) == count; }, timeoutMs, kAskAgainMs);
}

bool X11Session::WaitForPosition(const std::string& window, int x, int y, int timeoutMs) const {
  // The blank at the end keeps a wanted y of 5 from matching a window at 50.
  const std::string position = "Position: " + std::to_string(x) + "," + std::to_string(y) + " ";
  return WaitUntil([&] { return XDoTool("getwindowgeometry " + window).find(position) != std::string::npos; },
                   timeoutMs, kAskAgainMs);
}

bool X11Session::TurnedAway(ChildProcess& program) const {
  WaitUntil([&] { return !program.Running() || !VisibleWindows(program.Pid()).empty(); }, kGenerousMs, kAskAgainMs);
  // A program still running was accepted, even if it showed no window within the time.
  if (program.Running()) return false;
  const int code = program.Wait();
  // Running() codes a death by signal as 128 plus its number, so these are 134 and 141. Another
  // exit code is the program's own result and must reach the test instead of causing a new start.
  return code == 128 + SIGABRT || code == 128 + SIGPIPE;
}

std::unique_ptr<ProgramProcess> X11Session::StartProgram(const std::string& folder,
                                                         const std::vector<std::string>& args,
                                                         const std::string& runtimeDir,
                                                         const std::string& program) const {
  for (int attempt = 0;; ++attempt) {
    auto started = std::make_unique<ProgramProcess>(folder, args, display_, runtimeDir, program);
    // At most three starts. The third is returned unchecked, so a lasting failure shows up in the
    // test. A rejected object is destroyed before the next start.
    if (attempt == 2 || !TurnedAway(*started)) return started;
  }
}

void X11Session::ResetInput() const {
  // A test that failed halfway may have left keys or buttons down, and the server is shared by the
  // tests that follow.
  XDoTool("keyup Shift_L Shift_R Control_L Control_R Alt_L Alt_R Super_L Super_R Menu mouseup 1 mouseup 2 mouseup 3");
  XDoTool("mousemove 1023 767");
}

namespace {

// A connection to the session's server; a starved server may turn one away, so it is asked again.
xcb_connection_t* Connect(const std::string& display) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (!xcb_connection_has_error(connection)) return connection;
    // xcb_connect returns an object even on failure, and that object has to be released as well.
    xcb_disconnect(connection);
    SleepMs(100);
  }
  return nullptr;
}

}  // namespace

// The part of the window on the screen: the server gives no pixels of a window that reaches
// past the screen's edge.
std::string X11Session::WindowImage(const std::string& window) const {
  std::string pixels;
  xcb_connection_t* connection = Connect(display_);
  if (!connection) return pixels;
  // Ids are the decimal numbers xdotool prints. stoul throws on an empty string, so callers check
  // the result of WaitForWindow first.
  const auto id = static_cast<xcb_window_t>(std::stoul(window));
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
  xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, id, screen->root, 0, 0), nullptr);
  if (geometry && origin) {
    // Window coordinates of the visible part. For a window 200 wide at x = -30, left is 30 and
    // right is 200; at x = 900 on a screen 1024 wide, left is 0 and right is 124.
    const int left = std::max(0, -origin->dst_x), top = std::max(0, -origin->dst_y);
    const int right = std::min<int>(geometry->width, screen->width_in_pixels - origin->dst_x);
    const int bottom = std::min<int>(geometry->height, screen->height_in_pixels - origin->dst_y);
    // A window wholly off the screen has no visible part, and the result stays empty.
    if (right > left && bottom > top) {
      xcb_get_image_cookie_t request = xcb_get_image(
          connection, XCB_IMAGE_FORMAT_Z_PIXMAP, id, static_cast<int16_t>(left), static_cast<int16_t>(top),
          static_cast<uint16_t>(right - left), static_cast<uint16_t>(bottom - top), ~0u);
      if (xcb_get_image_reply_t* image = xcb_get_image_reply(connection, request, nullptr)) {
        pixels.assign(reinterpret_cast<const char*>(xcb_get_image_data(image)),
                      static_cast<size_t>(xcb_get_image_data_length(image)));
        free(image);
      }
    }
  }
  // Replies from xcb belong to the caller. One that never came is null, which free accepts.
  free(origin);
  free(geometry);
  xcb_disconnect(connection);
  return pixels;
}

std::string X11Session::WaitForSettledImage(const std::string& window, const std::string& unlike, int timeoutMs) const {
  std::string last;
  auto since = std::chrono::steady_clock::now();
  const bool settled = WaitUntil(
      [&] {
        std::string now = WindowImage(window);
        // An unreadable image, the unlike image or a change since the last look starts the 300 ms
        // again. Only an image found equal at each look for that long counts as settled.
        if (now.empty() || now == unlike || now != last) {
          last = now == unlike ? "" : std::move(now);
          since = std::chrono::steady_clock::now();
          return false;
        }
        return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(300);
      },
      timeoutMs, kAskAgainMs);
  // After a timeout last may hold a half-drawn image, so it is not handed out.
  return settled ? last : "";
}

std::vector<uint32_t> X11Session::WindowProperty(const std::string& window, const std::string& name) const {
  std::vector<uint32_t> values;
  xcb_connection_t* connection = Connect(display_);
  if (!connection) return values;
  const auto id = static_cast<xcb_window_t>(std::stoul(window));
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  if (atom && atom->atom != XCB_ATOM_NONE) {
    xcb_get_property_cookie_t request =
        xcb_get_property(connection, 0, id, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
    if (xcb_get_property_reply_t* property = xcb_get_property_reply(connection, request, nullptr)) {
      // A property the window lacks comes back with format 0 and is passed over here.
      if (property->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(property));
        // The length is in bytes: 16 bytes of _NET_FRAME_EXTENTS give 4 values. The request above
        // limits the answer to 64 values.
        values.assign(data, data + xcb_get_property_value_length(property) / 4);
      }
      free(property);
    }
  }
  free(atom);
  xcb_disconnect(connection);
  return values;
}

std::vector<std::string> X11Session::WindowAtoms(const std::string& window, const std::string& name) const {
  std::vector<std::string> names;
  const std::vector<uint32_t> atoms = WindowProperty(window, name);
  if (atoms.empty()) return names;
  xcb_connection_t* connection = Connect(display_);
  if (!connection) return names;
  for (const uint32_t atom : atoms) {
    if (xcb_get_atom_name_reply_t* reply =
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr)) {
      // The name in the reply has no terminating zero, so its length must be given.
      names.emplace_back(xcb_get_atom_name_name(reply), static_cast<size_t>(xcb_get_atom_name_name_length(reply)));
      free(reply);
    }
  }
  xcb_disconnect(connection);
  return names;
}

void X11Session::PressKeys(const std::string& window, const std::string& keys) const {
  // --sync waits until the focus has moved; without it the first keys could go to the window
  // focused before.
  XDoTool("windowfocus --sync " + window);
  XDoTool("key --clearmodifiers " + keys);
}

ProgramProcess::ProgramProcess(const std::string& folder, const std::vector<std::string>& args,
                               const std::string& display, const std::string& runtimeDir,
                               const std::string& programName) {
  pid_ = fork();
  // The parent is done here, with the child's id in pid_; the rest of the constructor runs in the
  // child only.
  if (pid_ != 0) return;
  // What the program says goes to a file of its folder, for the test to show when it fails.
  int log = open((folder + "/" + programName + ".stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ExecProgram(folder, programName, args, display, runtimeDir, log);
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Also collects the exit status: 0 to 255 for an exit, 143 for a death by SIGTERM (128 + 15).
// status_ stays -1 until then. Once it is set, waitpid is not called again, since the id no longer
// belongs to this child.
bool ChildProcess::Running() {
  if (status_ != -1 || pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

int ChildProcess::Wait(int timeoutMs) {
  if (WaitUntil([this] { return !Running(); }, timeoutMs)) return status_;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Anything but -1 marks the process as collected, so that Running() and the destructor leave its
  // id alone.
  status_ = -2;
  return -1;
}

void ChildProcess::Signal(int signal) const { kill(pid_, signal); }

}  // namespace kl::test
