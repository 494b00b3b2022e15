/*
 * Runs the local socket server and its client against each other over real Unix sockets. The
 * fixture points XDG_RUNTIME_DIR at a fresh temporary folder, so socket files of one test cannot
 * meet those of another. Requests normally go through FPlatformIpc::Send, while SendRaw puts
 * chosen bytes on the wire. A handler is registered before Start, and its answer comes back to the
 * sender as one reply line.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "FPlatformIpc.h"
#include "DebugCapture.h"
#include "TestFolders.h"

// A named namespace: the test files are compiled together in one unit.
namespace ipc_tests
{
// Handlers run at once on the server's thread.
void RunHere(std::function<void()> work)
{
    work();
}

class FPlatformIpcTest : public ::testing::Test
{
protected:
    lvtest::TempFolder m_root;
    // Must stay below m_root: its initializer reads that folder's path, and members are built in
    // the order of declaration.
    lvtest::ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_root.Path().c_str()};
};

// Sends raw bytes and reads the reply line.
std::string SendRaw(const std::string& name, const std::string& bytes)
{
    const std::string path = FPlatformIpc::SocketPath(name);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and at most size - 1 bytes are copied, so the path keeps its final
    // NUL.
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // could end the whole test program.
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // Ends only the sending half: the server sees the end of the request, and the reply can
        // still be read.
        shutdown(fd, SHUT_WR);
        char c;
        // Stops at the newline, at the end of the stream or on an error. When the connection fails
        // the reply stays empty, which matches no expected error line.
        while (recv(fd, &c, 1, 0) == 1 && c != '\n')
            reply += c;
    }
    close(fd);
    return reply;
}

TEST_F(FPlatformIpcTest, OneServerPerNameInAPrivateFolder)
{
    FPlatformIpc first("LumiVane", RunHere);
    FPlatformIpc second("LumiVane", RunHere);
    FPlatformIpc other("LumiVaneHelper", RunHere);
    ASSERT_EQ(first.Start(), 0);
    EXPECT_EQ(second.Start(), EADDRINUSE);
    EXPECT_EQ(other.Start(), 0);

    struct stat st{};
    ASSERT_EQ(stat((m_root / "LumiVane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(FPlatformIpc::SocketPath("LumiVane"), m_root / "LumiVane/LumiVane.sock");

    first.Stop();
    EXPECT_FALSE(lvtest::Exists(m_root / "LumiVane/LumiVane.sock"));
    // The object whose first Start failed can start later, once Stop has freed the name.
    EXPECT_EQ(second.Start(), 0);
    std::string reply;
    // Send's result tells whether the exchange worked. An ERROR reply is still a successful
    // exchange, hence 0 here and the refusal in the reply.
    EXPECT_EQ(FPlatformIpc::Send("LumiVane", {"QUIT"}, reply), 0);
    EXPECT_EQ(reply, "ERROR unknown command");
    second.Stop();
    EXPECT_NE(FPlatformIpc::Send("LumiVane", {"QUIT"}, reply), 0);
    EXPECT_EQ(FPlatformIpc("../x", RunHere).Start(), EINVAL);
}

TEST_F(FPlatformIpcTest, RequestsArriveWholeAndAnswersAreOneLine)
{
    std::mutex lock;
    std::vector<std::string> received;
    FPlatformIpc server("LumiVane", RunHere);
    server.AddCommand("OPEN", [&](const std::vector<std::string>& args) {
        // The handler runs on the server's thread while the test reads the vector on its own, so
        // both take the lock.
        std::lock_guard<std::mutex> guard(lock);
        received = args;
        return "OK " + std::to_string(args.size()) + "\nsecond line";
    });
    ASSERT_EQ(server.Start(), 0);

    std::string big(60000, 'x');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    // Arguments that a text protocol easily damages: a space, an empty string, a newline, a long
    // run and a byte that is not UTF-8.
    const std::vector<std::string> args = {"/home/u/a b.K7R", "", "line\nbreak", big, "\xC3\xBC\xFF"};
    std::vector<std::string> request = {"OPEN"};
    request.insert(request.end(), args.begin(), args.end());
    std::string reply;
    ASSERT_EQ(FPlatformIpc::Send("LumiVane", request, reply), 0);
    // Six strings were sent, but the command is not among the handler's arguments, so it counts 5.
    // The newline in its answer arrives as a space.
    EXPECT_EQ(reply, "OK 5 second line");
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(received, args);
}

TEST_F(FPlatformIpcTest, BadRequestsGetAnErrorLine)
{
    FPlatformIpc server("LumiVane", RunHere);
    int calls = 0;
    server.AddCommand("OPEN", [&](const std::vector<std::string>&) {
        ++calls;
        return std::string("OK");
    });
    ASSERT_EQ(server.Start(), 0);
    std::string reply;
    // 70 KiB: over the limit.
    ASSERT_EQ(FPlatformIpc::Send("LumiVane", {"OPEN", std::string(70 * 1024, 'p')}, reply), 0);
    EXPECT_EQ(reply, "ERROR request too long");
    ASSERT_EQ(FPlatformIpc::Send("LumiVane", {"ACTIVATE"}, reply), 0);
    EXPECT_EQ(reply, "ERROR unknown command");
    // The length is given because the literal alone would end at the NUL: four letters, the NUL
    // and "/a" make 7 bytes.
    EXPECT_EQ(SendRaw("LumiVane", std::string("OPEN\0/a", 7)), "ERROR malformed request");
    EXPECT_EQ(SendRaw("LumiVane", std::string("\0", 1)), "ERROR malformed request");
    EXPECT_EQ(SendRaw("LumiVane", ""), "ERROR malformed request");
    // None of the five refused requests above reached the handler.
    EXPECT_EQ(calls, 0);
    // The server still serves.
    ASSERT_EQ(FPlatformIpc::Send("LumiVane", {"OPEN", std::string(60 * 1024, 'p')}, reply), 0);
    EXPECT_EQ(reply, "OK");
}

TEST_F(FPlatformIpcTest, AStaleSocketIsReplaced)
{
    // A socket left by a server that died: bound, never unlinked.
    ASSERT_EQ(mkdir((m_root / "LumiVane").c_str(), 0755), 0);
    const std::string path = m_root / "LumiVane/LumiVane.sock";
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    std::string reply;
    // The file is there but nobody listens behind it, so the client gets ECONNREFUSED and not
    // ENOENT.
    EXPECT_EQ(FPlatformIpc::Send("LumiVane", {"ACTIVATE"}, reply), ECONNREFUSED);

    FPlatformIpc server("LumiVane", RunHere);
    server.AddCommand("ACTIVATE", [](const std::vector<std::string>&) { return std::string("OK"); });
    ASSERT_EQ(server.Start(), 0);
    ASSERT_EQ(FPlatformIpc::Send("LumiVane", {"ACTIVATE"}, reply), 0);
    EXPECT_EQ(reply, "OK");
    // The folder found open to others was closed to them.
    struct stat st{};
    ASSERT_EQ(stat((m_root / "LumiVane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FPlatformIpcTest, ASocketPathTooLongIsRefusedNeverCut)
{
    std::string deep = m_root.Path();
    // On Linux sun_path holds 108 bytes, so a folder of 120 is too long before the socket's name
    // is added. Each turn adds 18 characters and creates that one level.
    while (deep.size() < 120)
    {
        deep += "/deeper-and-deeper";
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    // Replaces the fixture's value until this test ends, for the server and the client alike.
    lvtest::ScopedEnv runtime("XDG_RUNTIME_DIR", deep.c_str());
    lvtest::DebugCapture debug;
    FPlatformIpc server("LumiVane", RunHere);
    EXPECT_EQ(server.Start(), ENAMETOOLONG);
    EXPECT_FALSE(server.IsRunning());
    ASSERT_EQ(debug.LinesStartingWith("FPlatformIpc::Start: socket path too long").size(), 1u);
    std::string reply;
    EXPECT_EQ(FPlatformIpc::Send("LumiVane", {"OPEN"}, reply), ENAMETOOLONG);
}
}
