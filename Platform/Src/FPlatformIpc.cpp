/*
 * Lets one process send commands to another of the same user over a Unix socket and get one line
 * back. A request is a row of NUL-ended fields, the command first, and ends when the client shuts
 * down its writing side. Start takes a lock file, binds the socket and starts the thread in
 * priRun, which reads a request, finds the handler that AddCommand stored and runs it directly or
 * through the dispatcher. Stop wakes and joins that thread. Send is the client side and needs no
 * server object.
 */
#include "FPlatformIpc.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "FDebug.h"
#include "FPlatformFolders.h"
#include "FPlatformPath.h"

// The handlers, shared with work still queued after the server stopped.
struct FPlatformIpc::Shared
{
    // Guards handlers, which AddCommand may change while the server thread looks one up.
    std::mutex lock;
    std::map<std::string, Handler> handlers;
};

// Helpers of this file only (named, so that no file compiled with it in one
// unit can clash with them).
namespace ipc_detail
{
constexpr int kClientIoMs = 2000; // the server's patience with one client

// The name becomes part of a file name, so it is checked before a path is built from it.
bool IsValidServerName(const std::string& name)
{
    return FPlatformPath::IsPortableName(name, 64);
}

// A folder of this user only: made with 0700, never through a link, its
// group and other bits cleared.
bool PrivateFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    // lstat looks at a link itself, so a link to a folder fails the S_ISDIR test.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if ((st.st_mode & 0077) != 0 && chmod(path.c_str(), st.st_mode & 0700) != 0)
        return false;
    return true;
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The closing NUL needs room too: with the 108 bytes Linux has here, 107 characters fit and
    // 108 do not.
    if (path.size() >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// 1500 ms becomes 1 s and 500000 us. The limit holds for one blocking call, not for the whole
// exchange, and 0 means no limit.
void SetTimeouts(int fd, int ms)
{
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Both ends use this, the server on a client and Send on the server. The user id comes from the
// kernel, not from bytes the peer sends.
bool PeerIsThisUser(int fd)
{
    ucred cred{};
    socklen_t size = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == getuid();
}

// Sends all bytes; false on failure (never raises SIGPIPE).
bool SendAll(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        // send may take only part of the data, so the loop goes on from what was done.
        const ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The line feed marks the end of the answer, so those inside it become spaces: "a", line feed, "b"
// is sent as "a b" and one line feed. A failed send is ignored, as the client then no longer
// listens.
void Answer(int fd, std::string line)
{
    for (char& c : line)
    {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    line += '\n';
    SendAll(fd, line.data(), line.size());
}

// Reads a request until the client's end of writing; false (with `request`
// longer than the limit) when it does not fit.
bool ReadRequest(int fd, std::string& request, bool& complete)
{
    // Callers tell three endings apart: false is too long, true with complete set is a whole
    // request, and true without it is one cut off by a timeout or error.
    complete = false;
    char buf[16384];
    for (;;)
    {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return true; // timed out or broken: incomplete
        }
        if (n == 0)
        {
            complete = true;
            return true;
        }
        request.append(buf, static_cast<size_t>(n));
        if (request.size() > FPlatformIpc::kMaxRequest)
            return false;
    }
}

// Splits a request into its NUL-ended fields; false when it is empty or
// its last field has no end.
bool SplitFields(const std::string& request, std::vector<std::string>& fields)
{
    // The closing NUL makes sure that each find below succeeds. "open", NUL, "a b", NUL gives two
    // fields; empty fields are kept, except that an empty first one, the command, is refused.
    if (request.empty() || request.back() != '\0')
        return false;
    size_t start = 0;
    while (start < request.size())
    {
        const size_t end = request.find('\0', start);
        fields.push_back(request.substr(start, end - start));
        start = end + 1;
    }
    return !fields.front().empty();
}

// A descriptor closed when the last holder lets go.
struct Connection
{
    // Owns the descriptor. A copy would close it a second time, so work that outlives a scope
    // shares one object through a shared_ptr.
    explicit Connection(int f) : fd(f) {}
    ~Connection() { close(fd); }
    int fd;
};
}

FPlatformIpc::FPlatformIpc(std::string name, Dispatcher dispatcher)
    : m_strName(std::move(name)), m_Dispatcher(std::move(dispatcher)), m_pShared(std::make_shared<Shared>())
{
}

FPlatformIpc::~FPlatformIpc()
{
    Stop();
}

// A second handler for the same command replaces the first. Commands can be added before or after
// Start.
void FPlatformIpc::AddCommand(const std::string& command, Handler handler)
{
    std::lock_guard<std::mutex> guard(m_pShared->lock);
    m_pShared->handlers[command] = std::move(handler);
}

// Server and client meet only when both arrive at the same folder, so they need the same
// XDG_RUNTIME_DIR or the same temporary folder. The folder is made when missing, also when a
// client asks.
std::string FPlatformIpc::Folder()
{
    std::string runtime;
    const char* env = getenv("XDG_RUNTIME_DIR");
    struct stat st{};
    if (env != nullptr && env[0] == '/' && stat(env, &st) == 0 && S_ISDIR(st.st_mode))
        runtime = env;
    else
        runtime = FPlatformFolders::TemporaryItems();
    if (runtime.empty())
        return "";
    const std::string folder = runtime + "/LumiVane";
    return ipc_detail::PrivateFolder(folder) ? folder : "";
}

std::string FPlatformIpc::SocketPath(const std::string& name)
{
    if (!ipc_detail::IsValidServerName(name))
        return "";
    const std::string folder = Folder();
    return folder.empty() ? "" : folder + "/" + name + ".sock";
}

// Returns 0 or an errno value; a server that already runs gives 0.
int FPlatformIpc::Start()
{
    if (IsRunning())
        return 0;
    if (!ipc_detail::IsValidServerName(m_strName))
        return EINVAL;
    const std::string folder = Folder();
    if (folder.empty())
        return EACCES;
    const std::string socketPath = folder + "/" + m_strName + ".sock";
    sockaddr_un address{};
    if (!ipc_detail::FillAddress(socketPath, address))
    {
        FDebugPrintf("FPlatformIpc::Start: socket path too long for a socket address (%zu bytes): %s\n",
                     socketPath.size(), socketPath.c_str());
        return ENAMETOOLONG;
    }

    // One server per name: the lock decides, and whoever holds it may
    // replace a socket that nobody serves any more.
    const std::string lockPath = folder + "/" + m_strName + ".lock";
    // O_CLOEXEC keeps a started program from inheriting the descriptor and holding the lock on
    // after this server has gone.
    const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return errno;
    // The kernel lets go of the lock when its holder ends, even by a crash, so a lock file left
    // behind blocks nobody. LOCK_NB reports a second server at once instead of waiting.
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        const int err = errno == EWOULDBLOCK ? EADDRINUSE : errno;
        close(lockFd);
        return err;
    }
    // bind fails on a path that exists, so a leftover socket is removed first; the lock held here
    // shows that no server still uses it.
    unlink(socketPath.c_str());
    const int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int wakeFd = eventfd(0, EFD_CLOEXEC);
    int err = 0;
    if (listenFd < 0 || wakeFd < 0)
        err = errno;
    else if (bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
             listen(listenFd, 16) != 0)
        err = errno;
    struct stat st{};
    if (err == 0 && lstat(socketPath.c_str(), &st) != 0)
        err = errno;
    if (err != 0)
    {
        if (listenFd >= 0)
            close(listenFd);
        if (wakeFd >= 0)
            close(wakeFd);
        close(lockFd);
        return err;
    }
    m_strSocketPath = socketPath;
    // Stop compares this number to tell its own socket from one put at the same path later.
    m_ulSocketInode = st.st_ino;
    m_iLockFd = lockFd;
    m_iListenFd = listenFd;
    m_iWakeFd = wakeFd;
    // Started last, because priRun reads the descriptors set just above.
    m_Thread = std::thread([this] { priRun(); });
    return 0;
}

void FPlatformIpc::Stop()
{
    if (!IsRunning())
        return;
    const uint64_t one = 1;
    while (write(m_iWakeFd, &one, sizeof one) < 0 && errno == EINTR)
    {
    }
    // The thread must be done with the descriptors before they are closed. A handler running on it
    // without a dispatcher is waited for.
    m_Thread.join();
    close(m_iListenFd);
    close(m_iWakeFd);
    // The socket goes while the lock is still held, and only when it is
    // still the one this server made.
    struct stat st{};
    if (lstat(m_strSocketPath.c_str(), &st) == 0 && st.st_ino == m_ulSocketInode)
        unlink(m_strSocketPath.c_str());
    // Closing releases the lock, but the file stays: if it were removed, one server could lock the
    // old file and another a new one of the same name.
    close(m_iLockFd);
    m_iListenFd = m_iWakeFd = m_iLockFd = -1;
}

void FPlatformIpc::priRun()
{
    for (;;)
    {
        pollfd fds[2] = {{m_iListenFd, POLLIN, 0}, {m_iWakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            FDebugPrintf("FPlatformIpc: poll failed with %d\n", errno);
            return;
        }
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int fd = accept4(m_iListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Owned from here on, so that each continue below closes the client's descriptor.
        auto connection = std::make_shared<ipc_detail::Connection>(fd);
        if (!ipc_detail::PeerIsThisUser(fd))
        {
            FDebugPrintf("FPlatformIpc: a request of another user was refused\n");
            continue;
        }
        ipc_detail::SetTimeouts(fd, ipc_detail::kClientIoMs);
        std::string request;
        bool complete = false;
        if (!ipc_detail::ReadRequest(fd, request, complete))
        {
            ipc_detail::Answer(fd, "ERROR request too long");
            continue;
        }
        std::vector<std::string> fields;
        // A client that sends too slowly or never ends its writing lands here too, as an
        // incomplete request.
        if (!complete || !ipc_detail::SplitFields(request, fields))
        {
            ipc_detail::Answer(fd, "ERROR malformed request");
            continue;
        }
        // The handler is copied out so that it runs without the lock and may itself call
        // AddCommand.
        Handler handler;
        {
            std::lock_guard<std::mutex> guard(m_pShared->lock);
            const auto found = m_pShared->handlers.find(fields.front());
            if (found != m_pShared->handlers.end())
                handler = found->second;
        }
        if (!handler)
        {
            ipc_detail::Answer(fd, "ERROR unknown command");
            continue;
        }
        // The handler gets the arguments without the command: "open", "a" arrives as "a" alone.
        fields.erase(fields.begin());
        // The work holds the connection, handler and arguments but not the server, so it can still
        // answer after Stop. If the dispatcher drops it unrun, the connection closes and the
        // client's Send returns ECONNRESET.
        auto work = [connection, handler = std::move(handler), args = std::move(fields)] {
            ipc_detail::Answer(connection->fd, handler(args));
        };
        // Without a dispatcher the handler runs on this thread, and the next client waits until it
        // returns.
        if (m_Dispatcher)
            m_Dispatcher(std::move(work));
        else
            work();
    }
}

// Returns 0 with the server's line in reply, or an errno value with reply empty. A refusal such as
// "ERROR unknown command" is also a line and so comes with 0.
int FPlatformIpc::Send(const std::string& name, const std::vector<std::string>& request, std::string& reply,
                       int timeoutMs)
{
    reply.clear();
    if (!ipc_detail::IsValidServerName(name) || request.empty())
        return EINVAL;
    const std::string folder = Folder();
    if (folder.empty())
        return ENOENT;
    sockaddr_un address{};
    if (!ipc_detail::FillAddress(folder + "/" + name + ".sock", address))
        return ENAMETOOLONG;
    std::string bytes;
    for (const std::string& field : request)
    {
        // A field must not hold a NUL itself, or the server would read it as two.
        bytes += field;
        bytes += '\0';
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    ipc_detail::Connection connection(fd);
    ipc_detail::SetTimeouts(fd, timeoutMs);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno;
    if (!ipc_detail::PeerIsThisUser(fd))
        return EPERM;
    // A server that refuses a long request answers before reading it all:
    // the answer is still read when sending breaks off.
    const bool sent = ipc_detail::SendAll(fd, bytes.data(), bytes.size());
    // Kept now, because shutdown and recv may overwrite errno.
    const int sendErr = errno;
    // Tells the server that the request is whole. Without it ReadRequest would wait until its
    // timeout and the request would count as malformed.
    shutdown(fd, SHUT_WR);
    std::string text;
    char buf[4096];
    for (;;)
    {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            // A timeout counts as failure even when part of an answer has come; other errors after
            // some text fall through to the check for a full line.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return ETIMEDOUT;
            if (text.empty())
                return sent ? errno : sendErr;
            break;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        if (text.find('\n') != std::string::npos || text.size() > kMaxRequest)
            break;
    }
    const size_t end = text.find('\n');
    // No text at all means the server closed without answering, or that sending failed and its
    // error is returned. Text without a line feed is a cut answer and gives EPROTO.
    if (end == std::string::npos)
        return text.empty() ? (sent ? ECONNRESET : sendErr) : EPROTO;
    reply = text.substr(0, end);
    return 0;
}
