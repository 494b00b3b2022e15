// The new-version check: once per start, after launching has finished, the
// program asks the update server whether a newer version exists and, when
// it answers 200, offers to open the download page, at most once every 7
// days. This is the program's only network access.
//
// The request is an HTTP GET of <address>VBN3/v300/, where the address is
// the user default "NewVersionCheckURL" when set, else the string table's
// value of that key; both ship empty, and an empty address means no request
// at all. Only https addresses are asked, and plain http to a loopback host
// (127.0.0.1 or ::1); at most 5 redirects are followed, each to such an
// address. The answer's body is not examined, but one above 64 KiB ends the
// request with nothing shown. Any complete 200 means "newer".
//
// The date the alert was last shown is kept in the file "newVersionAvailable"
// of the folder "TORVA" of the preferences folder, a property-tree XML file
// holding the seconds since 1970 under "newVersionLastCheckedDate"; it is
// written before the alert is shown. The download page is only the string
// table's "NewVersionDownloadURL", opened when it is an http or https URL;
// nothing from the answer is ever opened.
//
// The state is process-wide; the callbacks run on the main thread.
#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QByteArray;
class QNetworkAccessManager;
class QNetworkReply;

class CheckNewVersionURL : public QObject
{
public:
    // Product and major version, then the running version: the two path
    // components after the address.
    static const char* const mAppNameStr;
    static const char* const mAppVersionStr;
    // Transfer time-out of the request, in seconds.
    static constexpr double mTimeoutInterval = 60.0;
    // Least time between two alerts, in seconds (7 days).
    static constexpr double checkNewVersionAlertInterval = 604800.0;
    // The date's key in the archive, the archive's folder (relative to the
    // preferences folder) and its file name.
    static const char* const lastCheckedDateKeyStr;
    static const char* const saveCheckDateDir;
    static const char* const saveCheckDateFile;
    // The running request, or null; the bytes received; the HTTP status of
    // the last response (0 before one arrives).
    static QNetworkReply* checkNewVersionConnection;
    static std::unique_ptr<QByteArray> checkNewVersionReceivedData;
    static int mCheckVersionStatusCode;

    // The largest answer taken, and the most redirects followed.
    static constexpr qint64 kMaxBodyBytes = 64 * 1024;
    static constexpr int kMaxRedirects = 5;

    CheckNewVersionURL();
    ~CheckNewVersionURL() override;

    // Starts the request (nothing when there is no usable address).
    void checkNewVersion();

    // The request's callbacks; each acts only for the running request.
    void connectionDidReceiveResponse(QNetworkReply* connection);
    // A redirect to `url` (resolved): true, and it is asked next, when it is
    // a usable address and fewer than kMaxRedirects were followed; else the
    // check ends.
    bool connectionWillSendRequest(QNetworkReply* connection, const QUrl& url);
    void connectionDidReceiveData(QNetworkReply* connection);
    void connectionDidFailWithError(QNetworkReply* connection);
    void connectionDidFinishLoading(QNetworkReply* connection);

    // The alert, unless it was shown less than 7 days ago.
    void showNewVersionAvailableAlert();

    // The request URL: the address + "VBN3/v300/"; empty when no address is
    // set or it is not usable.
    static QUrl CheckURL();
    // https with a host, or http to 127.0.0.1 or ::1.
    static bool IsUsableAddress(const QUrl& url);

    // Now, in seconds since 1970; tests set the clock (null: the system's).
    static double Now();
    static void SetClockForTesting(std::function<double()> clock);
    // What opens the download page (default: the user's web browser through
    // the workspace); tests record instead. Answers 0 or an errno value.
    static void SetURLOpenerForTesting(std::function<int(const std::string&)> opener);

    // The date stored in the archive, when there is a readable one.
    static std::optional<double> LastCheckedDate();

private:
    void priStart(const QUrl& url);
    void priRelease(QNetworkReply* connection);
    static bool priStoreCheckedDate(double now);

    QNetworkAccessManager* m_manager = nullptr;
    int m_redirects = 0;
    bool m_tooLarge = false;
};
