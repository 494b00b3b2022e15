/*
 * Asks a web address whether a newer version exists and, if so, offers the download page in an
 * alert. checkNewVersion starts a request through priStart, and the reply's signals lead to a
 * redirect, a silent failure or the alert. The answer lies in the HTTP status alone: 200 means
 * newer, and the body is collected up to a limit but not interpreted. The running reply and its
 * data are static, so there is one check at a time for all objects, and handlers ignore a reply
 * that is not the current one. The time of the last alert is kept in a property list to limit how
 * often it appears.
 */
#include "CheckNewVersionURL.h"

#include "DocumentOpener.h"
#include "FAlert.h"
#include "FDebug.h"
#include "FException.h"
#include "FFileSpace.h"
#include "FLocalizedString.h"
#include "FPropList.h"
#include "FUserDefaults.h"
#include "FXmlParser.h"

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>

const char* const CheckNewVersionURL::mAppNameStr = "VBN3";
const char* const CheckNewVersionURL::mAppVersionStr = "v300";
const char* const CheckNewVersionURL::lastCheckedDateKeyStr = "newVersionLastCheckedDate";
const char* const CheckNewVersionURL::saveCheckDateDir = "TORVA/";
const char* const CheckNewVersionURL::saveCheckDateFile = "newVersionAvailable";
QNetworkReply* CheckNewVersionURL::checkNewVersionConnection = nullptr;
std::unique_ptr<QByteArray> CheckNewVersionURL::checkNewVersionReceivedData;
int CheckNewVersionURL::mCheckVersionStatusCode = 0;

namespace
{
const char* const kAddressKey = "NewVersionCheckURL";
const char* const kDownloadKey = "NewVersionDownloadURL";
const char* const kArchiveRoot = "newVersionAvailable";

std::mutex& HooksMutex()
{
    static std::mutex m;
    return m;
}
// Returns a reference to the shared hook, so callers hold HooksMutex while they use it. An empty
// function means the system clock.
std::function<double()>& Clock()
{
    static std::function<double()> clock;
    return clock;
}
std::function<int(const std::string&)>& Opener()
{
    static std::function<int(const std::string&)> opener;
    return opener;
}

// The archive's URL: the preferences folder, "TORVA/", "newVersionAvailable".
FUnicodeStr ArchiveURL()
{
    FUnicodeStr url;
    // An empty result tells the callers that there is no archive to read or write.
    if (!FFileSpace::GetStandardFolderURL(FFileSpace::kPreferencesFolder, url))
        return FUnicodeStr();
    url += CheckNewVersionURL::saveCheckDateDir;
    url += CheckNewVersionURL::saveCheckDateFile;
    return url;
}

bool IsLoopback(const QString& host)
{
    const QHostAddress address(host);
    return !address.isNull() && (address == QHostAddress(QHostAddress::LocalHost) ||
                                 address == QHostAddress(QHostAddress::LocalHostIPv6));
}

// A web address the program may open or ask: http or https with a host.
bool IsWebAddress(const QUrl& url)
{
    return url.isValid() && (url.scheme() == "https" || url.scheme() == "http") && !url.host().isEmpty();
}
} // namespace

CheckNewVersionURL::CheckNewVersionURL() = default;

CheckNewVersionURL::~CheckNewVersionURL()
{
    // The manager is a child of this object and takes its replies with it.
    if (checkNewVersionConnection != nullptr && checkNewVersionConnection->manager() == m_manager)
    {
        checkNewVersionConnection = nullptr;
        checkNewVersionReceivedData.reset();
    }
}

double CheckNewVersionURL::Now()
{
    {
        // The hook runs with the mutex held, and the mutex is not recursive, so a test clock must
        // not call the setters.
        std::lock_guard<std::mutex> lock(HooksMutex());
        if (Clock())
            return Clock()();
    }
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void CheckNewVersionURL::SetClockForTesting(std::function<double()> clock)
{
    std::lock_guard<std::mutex> lock(HooksMutex());
    Clock() = std::move(clock);
}

void CheckNewVersionURL::SetURLOpenerForTesting(std::function<int(const std::string&)> opener)
{
    std::lock_guard<std::mutex> lock(HooksMutex());
    Opener() = std::move(opener);
}

// Stricter than IsWebAddress: plain http passes here for a loopback literal and for no other host.
// It is applied to the first address and again to redirect targets.
bool CheckNewVersionURL::IsUsableAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == "https")
        return true;
    return url.scheme() == "http" && IsLoopback(url.host());
}

QUrl CheckNewVersionURL::CheckURL()
{
    // A non-empty user default takes precedence over the localized text.
    std::u16string address = FUserDefaults::Standard().GetText(kAddressKey);
    if (address.empty())
        address = FLocalizedString::Get(kAddressKey);
    if (address.empty())
        return QUrl();
    QString text = QString::fromStdU16String(address).trimmed();
    // The name and version become the end of the path: a base ending in "update/" gives
    // "update/VBN3/v300/". No slash is inserted before the name, so the base has to bring its own.
    text += QString::fromLatin1(mAppNameStr) + "/" + QString::fromLatin1(mAppVersionStr) + "/";
    // Strict parsing makes a malformed address invalid instead of repairing it, and
    // IsUsableAddress then refuses it.
    const QUrl url(text, QUrl::StrictMode);
    if (!IsUsableAddress(url))
    {
        FDebugPrintf("CheckNewVersionURL: the update address is not https (or http to this machine); "
                     "no check is made\n");
        return QUrl();
    }
    return url;
}

void CheckNewVersionURL::checkNewVersion()
{
    mCheckVersionStatusCode = 0;
    const QUrl url = CheckURL();
    if (url.isEmpty())
        return;
    if (checkNewVersionConnection != nullptr)
        return;  // one check at a time
    // Reset here and not in priStart, which runs again for a redirect and would otherwise restart
    // the count.
    m_redirects = 0;
    priStart(url);
}

// Asks `url`. Redirects are followed here, one request after the other, so
// that each new address is checked before it is asked.
void CheckNewVersionURL::priStart(const QUrl& url)
{
    if (m_manager == nullptr)
        m_manager = new QNetworkAccessManager(this);
    // A proxy could not reach this machine's own server.
    m_manager->setProxy(IsLoopback(url.host()) ? QNetworkProxy(QNetworkProxy::NoProxy)
                                               : QNetworkProxy(QNetworkProxy::DefaultProxy));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    // With automatic redirects Qt would follow the target itself and connectionWillSendRequest
    // could not check it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The interval is in seconds, the transfer timeout in milliseconds.
    request.setTransferTimeout(static_cast<int>(mTimeoutInterval * 1000));
    m_tooLarge = false;
    QNetworkReply* reply = m_manager->get(request);
    if (reply == nullptr)
        return;
    // Stored before the signals are connected, because the handlers compare their reply with it.
    checkNewVersionConnection = reply;
    checkNewVersionReceivedData = std::make_unique<QByteArray>();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, this,
                     [this, reply] { connectionDidReceiveResponse(reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, this, [this, reply] { connectionDidReceiveData(reply); });
    // Qt also emits finished after an error or an abort, so this one handler ends the request in
    // all these cases.
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply->error() != QNetworkReply::NoError || m_tooLarge)
        {
            connectionDidFailWithError(reply);
            return;
        }
        const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (target.isValid() && mCheckVersionStatusCode >= 300 && mCheckVersionStatusCode < 400)
        {
            // A redirect target may be relative, so it is resolved against the address that was
            // asked.
            const QUrl next = reply->url().resolved(target.toUrl());
            if (connectionWillSendRequest(reply, next))
            {
                // The old reply is released first: priStart stores the new one in the same
                // statics, and a release afterwards would clear it.
                priRelease(reply);
                priStart(next);
            }
            else
            {
                connectionDidFailWithError(reply);
            }
            return;
        }
        connectionDidFinishLoading(reply);
    });
}

void CheckNewVersionURL::connectionDidReceiveResponse(QNetworkReply* connection)
{
    if (connection != checkNewVersionConnection || !checkNewVersionReceivedData)
        return;
    checkNewVersionReceivedData->clear();
    const QVariant status = connection->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP status the code is 0, which is never taken for a newer version.
    mCheckVersionStatusCode = status.isValid() ? status.toInt() : 0;
    // An answer announced as too large is not waited for.
    const QVariant length = connection->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > kMaxBodyBytes)
    {
        // Set before abort, which can emit finished at once; that handler reads the flag.
        m_tooLarge = true;
        connection->abort();
    }
}

bool CheckNewVersionURL::connectionWillSendRequest(QNetworkReply* connection, const QUrl& url)
{
    if (connection != checkNewVersionConnection)
        return false;
    // The redirect is counted before the comparison, so exactly kMaxRedirects are followed and the
    // next one is refused.
    if (++m_redirects > kMaxRedirects || !IsUsableAddress(url))
    {
        FDebugPrintf("CheckNewVersionURL: a redirect to an address that is not asked is not followed\n");
        return false;
    }
    return true;
}

void CheckNewVersionURL::connectionDidReceiveData(QNetworkReply* connection)
{
    if (connection != checkNewVersionConnection || !checkNewVersionReceivedData)
    {
        // Data of a reply that is no longer current is drained and dropped.
        connection->readAll();
        return;
    }
    // Room for one byte beyond the limit lets an oversized body be recognised. With 10 bytes left
    // below the limit, room is 11; reading all 11 puts the size one over and the request is
    // aborted, while a body of exactly the limit passes.
    const qint64 room = kMaxBodyBytes + 1 - checkNewVersionReceivedData->size();
    checkNewVersionReceivedData->append(connection->read(std::max<qint64>(room, 0)));
    if (checkNewVersionReceivedData->size() > kMaxBodyBytes)
    {
        m_tooLarge = true;
        connection->abort();
    }
}

void CheckNewVersionURL::connectionDidFailWithError(QNetworkReply* connection)
{
    // A failed check is silent: the user sees no alert and no date is stored.
    if (connection != checkNewVersionConnection)
        return;
    priRelease(connection);
}

void CheckNewVersionURL::connectionDidFinishLoading(QNetworkReply* connection)
{
    if (connection != checkNewVersionConnection)
        return;
    const bool newer = mCheckVersionStatusCode == 200;
    // Released before the alert, which waits for the user's answer, so the finished request does
    // not count as running meanwhile.
    priRelease(connection);
    if (newer)
        showNewVersionAvailableAlert();
}

void CheckNewVersionURL::priRelease(QNetworkReply* connection)
{
    checkNewVersionConnection = nullptr;
    checkNewVersionReceivedData.reset();
    // Deletion is deferred because this runs inside the reply's own signal; deleting the sender
    // there would pull it away from under Qt.
    connection->deleteLater();
}

// Returns the stored time in whole seconds, or nothing when the folder, the file or the key is
// missing or the text is not an integer.
std::optional<double> CheckNewVersionURL::LastCheckedDate()
{
    FUnicodeStr url = ArchiveURL();
    if (url.GetLength() == 0)
        return std::nullopt;
    FPropList* tree = nullptr;
    try
    {
        FXmlParser parser;
        tree = parser.ParseFile(url);
    }
    catch (const FException&)
    {
        tree = nullptr;
    }
    catch (const std::exception&)
    {
        tree = nullptr;
    }
    if (tree == nullptr)
        return std::nullopt;
    bool found = false;
    const std::string text =
        FUnicodeStr(tree->GetStrPropValue(FUnicodeStr(lastCheckedDateKeyStr), FUnicodeStr(), &found)).GetASCIIString();
    // The text is already a separate std::string, so the tree can be freed before parsing.
    FPropList::DeleteFPropList(tree);
    long long seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The number must fill the whole text: "1700000000" is accepted, "12x" and "12.5" are not,
    // since parsing stops before their end.
    if (!found || ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return static_cast<double>(seconds);
}

bool CheckNewVersionURL::priStoreCheckedDate(double now)
{
    FUnicodeStr url = ArchiveURL();
    // A value that is not finite has no defined conversion to long long.
    if (url.GetLength() == 0 || !std::isfinite(now))
        return false;
    FPropList tree(nullptr, kArchiveRoot);
    // Rounded down to whole seconds, the form LastCheckedDate can read: 1700000000.9 is stored as
    // "1700000000".
    const std::string seconds = std::to_string(static_cast<long long>(std::floor(now)));
    tree.SetStrPropValue(FUnicodeStr(lastCheckedDateKeyStr), FUnicodeStr(seconds.c_str()));
    try
    {
        FXmlParser parser;
        if (parser.WriteXMLFile(&tree, url))
            return true;
    }
    catch (const FException& e)
    {
        FDebugPrintf("CheckNewVersionURL: the date cannot be stored: %s\n", e.Why());
        return false;
    }
    catch (const std::exception& e)
    {
        FDebugPrintf("CheckNewVersionURL: the date cannot be stored: %s\n", e.what());
        return false;
    }
    FDebugPrintf("CheckNewVersionURL: the date cannot be stored\n");
    return false;
}

void CheckNewVersionURL::showNewVersionAvailableAlert()
{
    const double now = Now();
    // Without a stored date, minus infinity makes the elapsed time infinite, so the alert is
    // shown.
    const double last = LastCheckedDate().value_or(-HUGE_VAL);
    const double elapsed = now - last;
    // A stored date in the future does not silence the alert: one an hour ahead gives -3600, which
    // fails the first test.
    if (elapsed > 0 && elapsed < checkNewVersionAlertInterval)
        return;
    // Stored before the alert opens, so the interval runs from its appearance whatever the answer.
    // A failed store does not stop the alert; the next check then finds the old date or none.
    priStoreCheckedDate(now);
    const int answer = FAlert::Run(FAlert::kInformationalStyle, FLocalizedString::Get("NewVersionAvailableMessageText"),
                                   FLocalizedString::Get("NewVersionAvailableInformativeText"),
                                   {FLocalizedString::Get("NewVersionAvailableOpenURL"),
                                    FLocalizedString::Get("NewVersionAvailableOK")});
    if (answer != FAlert::kFirstButton)
        return;
    const std::string download = FLocalizedString::GetUTF8(kDownloadKey);
    const QUrl url(QString::fromStdString(download).trimmed(), QUrl::StrictMode);
    if (!IsWebAddress(url))
    {
        FDebugPrintf("CheckNewVersionURL: the download address is not a web address; nothing is opened\n");
        return;
    }
    std::function<int(const std::string&)> opener;
    {
        // The hook is copied under the lock and called after it is released, so it may take long
        // or use the setters.
        std::lock_guard<std::mutex> lock(HooksMutex());
        opener = Opener();
    }
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    // The program's opener says itself, in an alert, when the page cannot be opened.
    const int err = opener ? opener(text) : DocumentOpener::OpenURL(text);
    if (err != 0)
        FDebugPrintf("CheckNewVersionURL: the download page cannot be opened (%d)\n", err);
}
