// LumiVaneHelper: the background program without windows that starts
// LumiVane when a camera is attached.
//
// It runs from the user's login item or from LumiVane itself. Every 5 seconds
// (the first time 5 seconds after start) it counts the attached cameras; while
// automatic launching is on and a camera has appeared, it starts LumiVane, or
// brings the running one forward, once per appearance: a camera that stays
// attached starts it once, and only a count of 0 followed by a new camera
// starts it again. Several cameras attached at once start it once.
//
// Automatic launching is on or off as the preference file shared with LumiVane
// says ("AutoLaunchPreferences.xml", read once at start); three commands change
// and query it while the helper runs. They arrive over the helper's private
// socket "LumiVaneHelper" (this user only) as the command "alSU" with the
// event as its argument:
//   "alQS"  replies the state, "1" or "0";
//   "alST"  switches it on and stores "True", replies "0";
//   "alSP"  switches it off and stores "False", replies "0".
// LumiVane never sends them: it writes the file itself and restarts the helper.
//
// The install tree: the helper is <prefix>/libexec/lumivane/LumiVaneHelper,
// LumiVane is <prefix>/bin/LumiVane (in a build tree, a link to
// Application/LumiVane). One helper runs per user: the socket is held for the
// helper's life, and a second helper ends at once.
//
// No Qt and no image engine here: the helper links the platform layer, the
// file space, the camera link and the automatic-launch preference library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AutoLaunchPreferences.h"  // gAutoPrefFileName, GetEnableStatePref, SetEnableStatePref

// A four-character code as a 32-bit number, first character highest.
constexpr std::uint32_t FourCharCode(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// LumiVane's creator code: it stands for <prefix>/bin/LumiVane.
constexpr std::uint32_t kLumiVaneCreator = FourCharCode("LMVN");
// The kinds of process that count as an application. Every process the walk
// finds (our user's, running LumiVane's executable) is one.
constexpr std::uint32_t kApplicationProcessTypes[] = {FourCharCode("APPL"), FourCharCode("APPC"),
                                                      FourCharCode("appe"), FourCharCode("APPD")};
// Seconds between two camera counts, and before the first.
constexpr double kCameraCheckInterval = 5.0;

// The helper's socket and its one command, the three events, and LumiVane's
// own command socket and the command that brings it forward.
constexpr char kHelperSocketName[] = "LumiVaneHelper";
constexpr char kAutoLaunchEventClass[] = "alSU";
constexpr char kQueryEventID[] = "alQS";
constexpr char kStartEventID[] = "alST";
constexpr char kStopEventID[] = "alSP";
constexpr char kMainProgramSocketName[] = "main";
constexpr char kActivateCommand[] = "ACTIVATE";

// 1 while automatic launching is on (1 until start-up read the file).
extern std::int16_t gAutoLaunchEnabled;
// 1 once LumiVane was started or brought forward for the camera attached
// now; 0 while no camera is attached, and at start.
extern std::int16_t gLaunched;

// The camera count, every kCameraCheckInterval (neither argument is read).
void CheckCameras(void* timer, void* userData);

// Brings forward the running program of `creator` (our own processes running
// its executable; the first found gets "ACTIVATE" on its socket), else starts
// it (detached, no shell). 0, or the errno value of the first step that
// failed (ENOENT when the program or the helper's own place is missing).
int LaunchAppWithCreator(std::uint32_t creator);

// The helper's own executable (LVOwnExecutable(): /proc/self/exe, which tests
// may point elsewhere) in `bundle`; 0, or ENOENT when it is unknown.
int GetApplicationBundleFSSpec(std::string& bundle);
// The program of `creator` in the install tree around the helper's own
// executable `bundle`: its third parent folder + "/bin/LumiVane". 0, or
// ENOENT (a folder missing above `bundle`) or EINVAL (another creator).
int GetApplicationOfCreator(std::uint32_t creator, const std::string& bundle, std::string& program);

// The three events: each fills `reply` and returns 0 (no error).
int HandleQuery(std::string& reply);
int StartAutoLaunch(std::string& reply);
int StopAutoLaunch(std::string& reply);
// The socket's command "alSU": `args` holds the event; the reply, or a line
// beginning "ERROR" for anything else.
std::string HandleAutoLaunchEvent(const std::vector<std::string>& args);

// Replaces what the camera check calls to launch (tests count the calls and
// may pass them on); null restores LaunchAppWithCreator. Returns the one
// replaced.
using LaunchFunction = std::function<int(std::uint32_t creator)>;
LaunchFunction SetLaunchFunctionForTesting(LaunchFunction launch);

// The helper's steps between start and end, on the main queue of the
// calling thread (the program's loop, or a test's manual clock).
class HelperSession
{
public:
    explicit HelperSession(double interval = kCameraCheckInterval);
    ~HelperSession();
    HelperSession(const HelperSession&) = delete;
    HelperSession& operator=(const HelperSession&) = delete;

    // Claims the socket, registers the "disk" storage class, starts the
    // camera check (first after `interval`), takes the commands and reads
    // the state from the preference file. 0; EADDRINUSE when another
    // helper of this user runs (nothing else is done then); or the errno of
    // the socket.
    int Start();
    // Removes the timer and closes the socket (nothing when not started).
    void Stop();

private:
    struct Parts;
    double m_interval;
    std::unique_ptr<Parts> m_parts;
};

// The program: sets the program's signals (FPlatformProcess::
// TakeProgramSignals: SIGTERM, SIGINT and SIGHUP end the loop, a write
// beyond the file-size limit fails instead of ending the program), starts a
// session on a loop of its own, runs `started` (when given) on the loop's
// thread once the session runs, turns the loop until a quit signal, then
// stops the session. 0 when the loop ended, and at once when another helper
// runs; 1 when the quit signals or the socket cannot be had.
int HelperMain(double interval = kCameraCheckInterval, std::function<void()> started = {});
