// Commands between this user's programs over a private local socket.
//
// A server of a name listens on <runtime>/LumiVane/<name>.sock, <runtime>
// being $XDG_RUNTIME_DIR or else FPlatformFolders::TemporaryItems(); the
// folder LumiVane is made with mode 0700 and used only when it is a real
// folder of this user. One server per name: the server holds an exclusive
// lock on <name>.lock beside the socket while it runs, so a second one is
// refused and a socket left by a server that died is replaced.
//
// A request is a command and its arguments, each ended by a NUL byte, at
// most kMaxRequest bytes in all, sent before the client shuts its writing
// side; the reply is one line of text ended by "\n". A request from another
// user is closed without a reply; one that is too long, malformed, or names
// a command the server does not know gets a line beginning "ERROR".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FPlatformIpc
{
public:
    static constexpr size_t kMaxRequest = 64 * 1024;

    // The handler of one command: gets the arguments after the command and
    // returns the reply (line breaks in it become blanks).
    using Handler = std::function<std::string(const std::vector<std::string>& args)>;
    // Runs a handler's work where the server's owner wants it (the main
    // queue in the program).
    using Dispatcher = std::function<void(std::function<void()> work)>;

    // A server for `name` (letters, digits, ".", "_", "-"); nothing listens
    // before Start. Without a dispatcher, handlers run on the server's
    // thread.
    explicit FPlatformIpc(std::string name, Dispatcher dispatcher = {});
    ~FPlatformIpc();
    FPlatformIpc(const FPlatformIpc&) = delete;
    FPlatformIpc& operator=(const FPlatformIpc&) = delete;

    // Adds or replaces the handler of `command`; may be called while the
    // server runs.
    void AddCommand(const std::string& command, Handler handler);

    // Starts listening on a thread of its own. Returns 0; EADDRINUSE when
    // another server of the name runs; ENAMETOOLONG when the socket's path
    // does not fit a socket address (reported through the debug print:
    // the path is never cut); EINVAL for a bad name; or the errno of the
    // step that failed.
    int Start();
    // Stops listening, waits for the thread and removes the socket. Work
    // already handed to the dispatcher still answers its client.
    void Stop();
    bool IsRunning() const { return m_Thread.joinable(); }

    // The folder of the sockets, made when missing; "" when no safe folder
    // can be had.
    static std::string Folder();
    // The socket path of `name`; "" for a bad name or no folder.
    static std::string SocketPath(const std::string& name);

    // Sends one request to the server of `name` and reads its reply line
    // (without the "\n"), waiting at most `timeoutMs` for each step.
    // Returns 0; ECONNREFUSED or ENOENT when no server listens; EPERM when
    // the server is another user's; ETIMEDOUT; or another errno value.
    static int Send(const std::string& name, const std::vector<std::string>& request, std::string& reply,
                    int timeoutMs = 5000);

private:
    struct Shared;
    void priRun();

    std::string m_strName;
    Dispatcher m_Dispatcher;
    std::shared_ptr<Shared> m_pShared;
    std::string m_strSocketPath;
    int m_iLockFd = -1;
    int m_iListenFd = -1;
    int m_iWakeFd = -1;
    unsigned long m_ulSocketInode = 0;
    std::thread m_Thread;
};
