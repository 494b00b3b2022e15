/*
 * Tests the check for a new version against a small HTTP server on loopback, with the clock, the
 * URL opener and the alert replaced. A typical test gives the server its answers, calls RunCheck()
 * for one complete check, and then looks at the paths asked, the alerts shown, the addresses
 * opened and the archive file that holds the date. The stored date carries over from one check to
 * the next within a test, so tests that run several cases either leave none behind or remove the
 * archive between them.
 */
#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CheckNewVersionURL.h"
#include "FAlert.h"
#include "FFileSpace.h"
#include "FPlatformFolders.h"
#include "FUserDefaults.h"
#include "SCDiskPosix.h"
#include "AlertResponder.h"
#include "TestFolders.h"

namespace check_new_version_tests
{
// A small HTTP server on 127.0.0.1 that answers each request from a table
// of answers by path ("" for any other path): raw bytes to send, then the
// connection is closed. It records the paths asked and the connections made.
class TestServer
{
public:
    TestServer()
    {
        // Port 0 lets the system pick a free port, which Base() reads back, so test runs side by
        // side do not collide.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { Accept(); });
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + "/"; }
    void Answer(const std::string& path, const std::string& bytes) { m_answers[path] = bytes; }
    const std::vector<std::string>& Paths() const { return m_paths; }
    int Connections() const { return m_connections; }

    // Builds a complete answer with a matching Content-Length. Each line in `headers` has to bring
    // its own CRLF, because the blank line that ends the head is added straight after them.
    static std::string Response(const std::string& status, const std::string& body,
                                const std::string& headers = "")
    {
        return "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n" + headers + "\r\n" + body;
    }

private:
    void Accept()
    {
        // One newConnection signal can stand for several waiting sockets, so they are taken until
        // none is left.
        while (QTcpSocket* socket = m_server.nextPendingConnection())
        {
            ++m_connections;
            // One request per connection: the answer closes it.
            auto buffer = std::make_shared<QByteArray>();
            // Both are shared pointers because `serve` is copied into the signal connection and
            // also called directly below; the copies have to work on the same bytes and the same
            // flag.
            auto answered = std::make_shared<bool>(false);
            auto serve = [this, socket, buffer, answered] {
                // A request may arrive in pieces, so the bytes are gathered until the blank line
                // that ends its head is there.
                buffer->append(socket->readAll());
                // Later bytes are still read from the socket but get no second answer and no
                // second entry in m_paths.
                if (*answered)
                    return;
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // A first line such as "GET /VBN3/v300/ HTTP/1.1" splits into three words, of
                // which the second is the path.
                const QList<QByteArray> words = buffer->left(buffer->indexOf("\r\n")).split(' ');
                const std::string path = words.size() > 1 ? words[1].toStdString() : "";
                m_paths.push_back(path);
                *answered = true;
                const auto it = m_answers.find(path);
                // Without a fallback entry, operator[] creates an empty answer, so the connection
                // is closed with nothing sent.
                const std::string bytes = it != m_answers.end() ? it->second : m_answers[""];
                socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
                // Qt closes the socket only after the bytes still waiting have been written, so
                // the answer is not cut off.
                socket->disconnectFromHost();
            };
            QObject::connect(socket, &QTcpSocket::readyRead, socket, serve);
            // Bytes may have arrived before readyRead was connected, and no signal need follow for
            // them.
            if (socket->bytesAvailable() > 0)
                serve();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QTcpServer m_server;
    std::map<std::string, std::string> m_answers;
    std::vector<std::string> m_paths;
    int m_connections = 0;
};

// Gives each test a server of its own, an emptied archive folder, a clock that stands still until
// m_now is changed, and an opener that only records addresses.
class CheckNewVersion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FUnicodeStr path;
        // Registers the disk class only if none answers yet, since several tests may run in one
        // process.
        if (GetSCFromURL(FUnicodeStr("disk://").GetUnicodeString(), path) == nullptr)
            RegisterStorageClassDisk();
        // XDG_CONFIG_HOME has to be set for the test run: a string built from a null pointer is
        // undefined behaviour. The TORVA folder below it is deleted before and after each test, so
        // it must not be a folder in real use.
        m_torva = std::string(std::getenv("XDG_CONFIG_HOME")) + "/TORVA";
        lvtest::TempFolder::Remove(m_torva);
        ASSERT_TRUE(FPlatformFolders::MakeFolders(m_torva, 0700));
        // The lambda reads m_now at each call, so a test moves the clock by changing that member.
        CheckNewVersionURL::SetClockForTesting([this] { return m_now; });
        CheckNewVersionURL::SetURLOpenerForTesting([this](const std::string& url) {
            m_opened.push_back(url);
            return 0;
        });
        // The alert records whether the date was stored before it showed.
        m_responder = std::make_unique<lvtest::AlertResponder>();
        UseAddress(m_server.Base());
    }
    void TearDown() override
    {
        m_responder.reset();
        // Both lambdas hold this fixture, so they are taken out before it is destroyed.
        CheckNewVersionURL::SetClockForTesting(nullptr);
        CheckNewVersionURL::SetURLOpenerForTesting(nullptr);
        FUserDefaults::Standard().Remove("NewVersionCheckURL");
        lvtest::TempFolder::Remove(m_torva);
    }

    // Removes the default for an empty address, which leaves the check with what the string table
    // offers. Characters are widened one by one, so the address has to be ASCII.
    static void UseAddress(const std::string& address)
    {
        if (address.empty())
            FUserDefaults::Standard().Remove("NewVersionCheckURL");
        else
            FUserDefaults::Standard().SetText("NewVersionCheckURL",
                                              std::u16string(address.begin(), address.end()));
    }

    // One start: the check runs until its request ended.
    void RunCheck()
    {
        CheckNewVersionURL check;
        check.checkNewVersion();
        // The static connection pointer goes back to null when the request has ended. Waiting for
        // it turns the event loop, which the server needs too, as it lives in the same thread.
        EXPECT_TRUE(QTest::qWaitFor([] { return CheckNewVersionURL::checkNewVersionConnection == nullptr; }, 10000));
        // A little more of the event loop lets work still queued, such as the deletion of closed
        // sockets, take place before the test looks at the results.
        QTest::qWait(20);
    }
    std::string Archive() const { return m_torva + "/newVersionAvailable"; }

    TestServer m_server;
    std::string m_torva;
    // Seconds, as are the check's intervals; a fixed start makes the stored dates exactly
    // comparable.
    double m_now = 1.8e9;
    std::vector<std::string> m_opened;
    std::unique_ptr<lvtest::AlertResponder> m_responder;
};

TEST_F(CheckNewVersion, ConstantsOfTheRequest)
{
    // This and the next text form the path /VBN3/v300/ that the requests in the other tests are
    // expected to ask for.
    EXPECT_STREQ(CheckNewVersionURL::mAppNameStr, "VBN3");
    EXPECT_STREQ(CheckNewVersionURL::mAppVersionStr, "v300");
    EXPECT_EQ(CheckNewVersionURL::mTimeoutInterval, 60.0);
    // 7 x 24 x 3600 seconds, one week.
    EXPECT_EQ(CheckNewVersionURL::checkNewVersionAlertInterval, 604800.0);
    EXPECT_STREQ(CheckNewVersionURL::lastCheckedDateKeyStr, "newVersionLastCheckedDate");
    EXPECT_STREQ(CheckNewVersionURL::saveCheckDateFile, "newVersionAvailable");
}

TEST_F(CheckNewVersion, A200AnswerShowsTheAlertOnceAWeek)
{
    m_server.Answer("", TestServer::Response("200 OK", ""));
    // The first button is the one that opens the download page, so the one after it must leave
    // m_opened empty.
    m_responder->Answer(FAlert::kFirstButton + 1);
    RunCheck();
    EXPECT_EQ(m_server.Paths(), std::vector<std::string>{"/VBN3/v300/"});
    ASSERT_EQ(m_responder->Count(), 1u);
    const FAlert::Request alert = m_responder->Alerts()[0].request;
    EXPECT_EQ(alert.style, FAlert::kInformationalStyle);
    EXPECT_EQ(alert.buttons.size(), 2u);
    EXPECT_EQ(CheckNewVersionURL::mCheckVersionStatusCode, 200);
    EXPECT_EQ(CheckNewVersionURL::LastCheckedDate(), m_now);
    EXPECT_TRUE(m_opened.empty()) << "the second button opens nothing";

    // Within 7 days: nothing; 7 days later, or with the clock set back: again.
    m_now += CheckNewVersionURL::checkNewVersionAlertInterval - 1;
    RunCheck();
    EXPECT_EQ(m_responder->Count(), 1u);
    // The clock now reads 1.8e9 + 604800, exactly one interval after the stored date, so the limit
    // itself already counts as due.
    m_now += 1;
    RunCheck();
    EXPECT_EQ(m_responder->Count(), 2u);
    // The date just stored now lies 3600 seconds ahead of the clock. If a negative age counted as
    // recent, a clock once set too far ahead would silence the check for a long time.
    m_now -= 3600;
    RunCheck();
    EXPECT_EQ(m_responder->Count(), 3u);
    EXPECT_EQ(CheckNewVersionURL::LastCheckedDate(), m_now);
}

// Proves the order by looking for the archive from inside the alert. With the date on disk first,
// a program ended while the alert is up does not show it again at its next start.
TEST_F(CheckNewVersion, TheDateIsStoredBeforeTheAlertShows)
{
    m_server.Answer("", TestServer::Response("200 OK", "anything"));
    // A presenter that looks at the archive while the alert is up.
    struct Peek : FAlert::Presenter
    {
        std::string path;
        bool sawArchive = false;
        int Run(const FAlert::Request&) override
        {
            // SetUp() emptied the folder, so a file found here was written by this very check.
            sawArchive = lvtest::Exists(path);
            return FAlert::kFirstButton + 1;
        }
    };
    auto peek = std::make_shared<Peek>();
    peek->path = Archive();
    const auto previous = FAlert::SetPresenter(peek);
    RunCheck();
    // Put back before the assertions, so teardown and later tests find the presenter they had.
    FAlert::SetPresenter(previous);
    EXPECT_TRUE(peek->sawArchive);
}

TEST_F(CheckNewVersion, AnswersThatShowNothing)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // "cut short" promises 100 bytes and sends 11, so a 200 status alone is not enough. The two
    // large bodies exceed the limit by one byte, once with the length announced and once with it
    // known only from counting. The redirect target is in a block reserved for documentation, so
    // no real host would be reached.
    const Case cases[] = {
        {"404", TestServer::Response("404 Not Found", "")},
        {"500", TestServer::Response("500 Internal Server Error", "")},
        {"dropped", ""},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part"},
        {"too large", TestServer::Response("200 OK", std::string(CheckNewVersionURL::kMaxBodyBytes + 1, 'x'))},
        {"too large, no length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" +
                                     std::string(CheckNewVersionURL::kMaxBodyBytes + 1, 'x')},
        {"redirect outside", TestServer::Response("302 Found", "", "Location: http://192.0.2.1/VBN3/v300/\r\n")},
    };
    for (const Case& c : cases)
    {
        m_server.Answer("", c.bytes);
        RunCheck();
        EXPECT_EQ(m_responder->Count(), 0u) << c.what;
        // No date may be stored for a failed check, or the next start would stay silent for a
        // week. It also means that no case here is held back by the one before it.
        EXPECT_FALSE(lvtest::Exists(Archive())) << c.what;
    }
}

// The limit is inclusive: this body is one byte shorter than the ones refused in the test before.
TEST_F(CheckNewVersion, ABodyOfExactlyTheLimitStillCounts)
{
    m_server.Answer("", TestServer::Response("200 OK", std::string(CheckNewVersionURL::kMaxBodyBytes, 'x')));
    RunCheck();
    EXPECT_EQ(m_responder->Count(), 1u);
}

// A chain of redirects /VBN3/v300/ -> /r1 -> ... -> /r<n>, which answers 200.
TEST_F(CheckNewVersion, FollowsAtMostFiveRedirects)
{
    for (const int length : {CheckNewVersionURL::kMaxRedirects, CheckNewVersionURL::kMaxRedirects + 1})
    {
        // A new server for each length starts with an empty list of paths.
        TestServer server;
        UseAddress(server.Base());
        std::string from = "/VBN3/v300/";
        for (int i = 1; i <= length; ++i)
        {
            // The length is part of the name, so the two rounds use different paths: /r5-1 to
            // /r5-5, then /r6-1 to /r6-6.
            const std::string to = "/r" + std::to_string(length) + "-" + std::to_string(i);
            server.Answer(from, TestServer::Response("302 Found", "", "Location: " + to + "\r\n"));
            from = to;
        }
        // After the loop `from` is the last target, the one path that answers 200.
        server.Answer(from, TestServer::Response("200 OK", ""));
        m_responder->Clear();
        RunCheck();
        const std::set<std::string> asked(server.Paths().begin(), server.Paths().end());
        if (length <= CheckNewVersionURL::kMaxRedirects)
        {
            // The first path and one for each redirect: 1 + 5 = 6.
            EXPECT_EQ(asked.size(), 1u + length);
            EXPECT_EQ(m_responder->Count(), 1u);
        }
        else
        {
            EXPECT_EQ(asked.count(from), 0u) << "the sixth redirect is not followed";
            // Again 6 paths, the first and /r6-1 to /r6-5; /r6-6 would need a sixth redirect.
            EXPECT_EQ(asked.size(), 1u + CheckNewVersionURL::kMaxRedirects);
            EXPECT_EQ(m_responder->Count(), 0u);
        }
        // The clock stands still, so a date left by the first round would keep the second from
        // showing an alert for the wrong reason.
        lvtest::TempFolder::Remove(Archive());
    }
}

TEST_F(CheckNewVersion, FollowsARedirectOnThisMachine)
{
    m_server.Answer("/VBN3/v300/", TestServer::Response("301 Moved Permanently", "",
                                                         "Location: " + m_server.Base() + "moved/here\r\n"));
    m_server.Answer("/moved/here", TestServer::Response("200 OK", ""));
    // The fallback is a 404, so a check that went to some other path could not produce the alert
    // expected below.
    m_server.Answer("", TestServer::Response("404 Not Found", ""));
    RunCheck();
    EXPECT_EQ(m_server.Paths(), (std::vector<std::string>{"/VBN3/v300/", "/moved/here"}));
    EXPECT_EQ(m_responder->Count(), 1u);
}

TEST_F(CheckNewVersion, AddressesThatAreNeverAsked)
{
    m_server.Answer("", TestServer::Response("200 OK", ""));
    // The localhost and ftp addresses carry the test server's real port, so a request made against
    // the rules would arrive there and show up in Connections().
    const std::string port = std::to_string(QUrl(QString::fromStdString(m_server.Base())).port());
    const std::vector<std::string> addresses = {"", "http://localhost:" + port + "/", "http://192.0.2.1/",
                                                "ftp://127.0.0.1:" + port + "/", "not an address", "file:///etc/"};
    for (const std::string& address : addresses)
    {
        UseAddress(address);
        RunCheck();
    }
    // The address is not resolved: loopback by number only.
    EXPECT_EQ(m_server.Connections(), 0);
    EXPECT_EQ(m_responder->Count(), 0u);
    // The string table ships no address.
    UseAddress("");
    EXPECT_TRUE(CheckNewVersionURL::CheckURL().isEmpty());
}

// Checks the address rules without a request. The program and version are added behind the path
// the address already has; plain http is accepted for a numeric loopback address, IPv4 or IPv6,
// and refused for another host, and an address without a host gives an empty URL.
TEST_F(CheckNewVersion, URLsOfTheCheck)
{
    struct Case
    {
        const char* address;
        const char* url;
    };
    const Case cases[] = {
        {"https://updates.example.org/check/", "https://updates.example.org/check/VBN3/v300/"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/VBN3/v300/"},
        {"http://[::1]:8080/a/", "http://[::1]:8080/a/VBN3/v300/"},
        {"http://example.org/", ""},
        {"https:///nohost/", ""},
    };
    for (const Case& c : cases)
    {
        UseAddress(c.address);
        EXPECT_EQ(CheckNewVersionURL::CheckURL().toString().toStdString(), c.url) << c.address;
    }
}

// The first button opens the string table's download page, and only a web
// address.
TEST_F(CheckNewVersion, TheFirstButtonOpensTheDownloadPage)
{
    struct Case
    {
        const char* value;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"https://lumivane.example/download", {"https://lumivane.example/download"}},
        {"not a url", {}},
        {"", {}},
        {"file:///bin/sh", {}},
        {"javascript:alert(1)", {}},
        {"--help", {}},
    };
    m_server.Answer("", TestServer::Response("200 OK", ""));
    for (const Case& c : cases)
    {
        lvtest::TempFolder resources;
        ASSERT_EQ(mkdir((resources / "strings").c_str(), 0700), 0);
        ASSERT_TRUE(lvtest::WriteFile(resources / "strings/en.strings",
                                      std::string("NewVersionDownloadURL = ") + c.value + "\n"));
        // Points the program at this case's folder until the end of the loop body, where the old
        // value comes back. LC_ALL is fixed as well, so the choice of string table does not follow
        // the tester's own language.
        lvtest::ScopedEnv env("LUMIVANE_RESOURCES", resources.Path().c_str());
        lvtest::ScopedEnv language("LC_ALL", "C");
        m_opened.clear();
        // The date left by the case before would hold back this alert, as the clock does not move.
        lvtest::TempFolder::Remove(Archive());
        m_responder->Answer(FAlert::kFirstButton);
        RunCheck();
        EXPECT_EQ(m_opened, c.opened) << c.value;
    }
    // The alert appears for all six cases: an unusable download address stops the opening, not the
    // message.
    EXPECT_EQ(m_responder->Count(), std::size(cases));
}
}
