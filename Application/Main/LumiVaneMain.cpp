// The program's entry (LumiVane [--screenshot=<png>] [file ...]), shared by
// the program and the test host that drives it on an X screen. In this order: the program's signals are set
// (FPlatformProcess::TakeProgramSignals: a write beyond the file-size limit fails instead of ending the
// program, and the quit signals SIGTERM, SIGINT and SIGHUP are read from a signal descriptor on the main loop);
// the command socket "main" is claimed; when another LumiVane of this user
// holds it, the files are handed to that one (one OPEN with all the absolute
// paths, which it takes as a first launch takes its command line, then
// ACTIVATE) and this one ends. Otherwise the splash window comes up
// (the terms of use first until they are accepted) and the main loop starts,
// which makes the main window. With --screenshot the front window, once
// shown, is saved as a PNG and the program quits.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FApplication.h"
#include "FBundleImage.h"
#include "FMainQueue.h"
#include "FNotificationCenter.h"
#include "FPlatformIpc.h"
#include "FPlatformPath.h"
#include "FPlatformProcess.h"
#include "FPlatformVolumeWatcher.h"
#include "FQtServices.h"
#include "LumiVaneMain.h"
#include "MainWindowController.h"
#include "NotificationNames.h"
#include "splashWindowController.h"

namespace
{
constexpr char kCommandSocket[] = "main";

struct Arguments
{
    std::string screenshot;
    std::vector<std::string> files;
};

bool ParseArguments(int argc, char** argv, Arguments& parsed)
{
    bool filesOnly = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (!filesOnly && argument == "--")
            filesOnly = true;
        else if (!filesOnly && argument.rfind("--screenshot=", 0) == 0)
            parsed.screenshot = argument.substr(13);
        else if (!filesOnly && argument.rfind("-", 0) == 0)
            return false;
        else
            parsed.files.push_back(FPlatformPath::Normalize(argument, FPlatformPath::CurrentFolder()));
    }
    return true;
}

// Hands the files to the LumiVane that runs already, all in one message so
// that it treats them together (only the first is opened); its exit status.
int HandToRunningProgram(const std::vector<std::string>& files)
{
    std::string reply;
    if (!files.empty())
    {
        // Only the first file is opened: the others go along as far as one
        // request holds them (each part is sent with its NUL).
        std::vector<std::string> message = {"OPEN"};
        std::size_t size = message.front().size() + 1;
        for (const std::string& file : files)
        {
            if (message.size() > 1 && size + file.size() + 1 > FPlatformIpc::kMaxRequest)
                break;
            message.push_back(file);
            size += file.size() + 1;
        }
        const int error = FPlatformIpc::Send(kCommandSocket, message, reply);
        if (error != 0)
        {
            std::fprintf(stderr, "LumiVane: the running LumiVane did not take the files (%s)\n",
                         std::strerror(error));
            return 1;
        }
    }
    const int error = FPlatformIpc::Send(kCommandSocket, {"ACTIVATE"}, reply);
    return error == 0 ? 0 : 1;
}

// Work of the command socket waits here until the main queue runs on Qt.
struct Gate
{
    std::mutex lock;
    bool open = false;
    std::vector<std::function<void()>> held;
};
}

int LumiVaneMain(int argc, char** argv)
{
    Arguments arguments;
    if (!ParseArguments(argc, argv, arguments))
    {
        std::fprintf(stderr, "usage: LumiVane [--screenshot=<png>] [file ...]\n");
        return 2;
    }

    const int quitSignals = FPlatformProcess::TakeProgramSignals();
    if (quitSignals < 0)
    {
        std::fprintf(stderr, "LumiVane: cannot take the quit signals (%s)\n", std::strerror(errno));
        return 1;
    }

    auto gate = std::make_shared<Gate>();
    FPlatformIpc server(kCommandSocket, [gate](std::function<void()> work) {
        std::lock_guard<std::mutex> hold(gate->lock);
        if (gate->open)
            FMainQueue::Post(std::move(work));
        else
            gate->held.push_back(std::move(work));
    });
    const int started = server.Start();
    if (started == EADDRINUSE)
        return HandToRunningProgram(arguments.files);
    if (started != 0)
        std::fprintf(stderr, "LumiVane: no command socket (%s); files cannot be handed to this window\n",
                     std::strerror(started));

    FApplication& application = FApplication::Shared();
    application.setScreenshotPath(arguments.screenshot);
    server.AddCommand("OPEN", [](const std::vector<std::string>& paths) {
        return FApplication::Shared().openFiles(paths) ? std::string("OK") : std::string("ERROR quitting");
    });
    server.AddCommand("ACTIVATE", [](const std::vector<std::string>&) {
        FApplication::Shared().activate();
        return std::string("OK");
    });
    server.AddCommand("QUIT", [](const std::vector<std::string>&) {
        FMainQueue::Post(QuitAppleEventHandler);
        return std::string("OK");
    });
    server.AddCommand("STATUS", [](const std::vector<std::string>&) {
        return std::string(FApplication::Shared().hasFinishedLaunching() ? "READY" : "STARTING");
    });
    application.setStopRequests([&server] { server.Stop(); });
    application.openFiles(arguments.files);

    QApplication app(argc, argv);
    // The application name is the windows' class (the desktop entry's
    // StartupWMClass); the desktop file name ties them to the entry where
    // the display has no classes, and the icon is the entry's.
    QApplication::setApplicationName("LumiVane");
    QGuiApplication::setDesktopFileName(QStringLiteral(LV_APPLICATION_ID));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral(LV_APPLICATION_ID), QIcon(QPixmap::fromImage(FBundleImage::Named("LumiVaneIcon")))));
    QApplication::setQuitOnLastWindowClosed(false);
    FQtServices::Install();
    {
        std::lock_guard<std::mutex> hold(gate->lock);
        gate->open = true;
        for (std::function<void()>& work : gate->held)
            FMainQueue::Post(std::move(work));
        gate->held.clear();
    }
    QSocketNotifier signalWatch(quitSignals, QSocketNotifier::Read);
    QObject::connect(&signalWatch, &QSocketNotifier::activated, &app, [quitSignals] {
        signalfd_siginfo info{};
        while (read(quitSignals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        {
        }
        QuitAppleEventHandler();
    });

    // The desktop's volumes, announced as the workspace's notifications.
    FPlatformVolumeWatcher volumes([](const std::vector<std::string>& mounted, const std::vector<std::string>& unmounted) {
        FMainQueue::Post([mounted, unmounted] {
            for (const std::string& path : mounted)
                FNotificationCenter::Default().Post(kNote_NSWorkspaceDidMountNotification, {},
                                                    {{kInfo_path, FPlatformPath::DecodeName(path)}});
            for (const std::string& path : unmounted)
                FNotificationCenter::Default().Post(kNote_NSWorkspaceDidUnmountNotification, {},
                                                    {{kInfo_path, FPlatformPath::DecodeName(path)}});
        });
    });
    volumes.Start();

    int status = 0;
    {
        auto splash = std::make_unique<splashWindowController>();
        splash->window();
        if (!application.isTerminating())
        {
            std::unique_ptr<MainWindowController> controller;
            QTimer::singleShot(0, &app, [&] {
                controller = std::make_unique<MainWindowController>();
                controller->window();
                // Did finish launching: the first turn of the loop with the
                // main window shown. Files handed over at launch come first.
                QTimer::singleShot(0, &app, [&] {
                    if (application.isTerminating() || application.isQuitting())
                        return;
                    const std::vector<std::string> files = application.takePendingFiles();
                    if (!files.empty())
                        controller->application(nullptr, files);
                    controller->applicationDidFinishLaunching();
                    application.setFinishedLaunching(true);
                    if (!application.screenshotPath().empty())
                    {
                        // The picture waits for the splash to go.
                        auto* poll = new QTimer(&app);
                        QObject::connect(poll, &QTimer::timeout, &app, [&, poll] {
                            if (splash->isSplashShown())
                                return;
                            poll->stop();
                            application.saveScreenshotAndQuit(controller->window());
                        });
                        poll->start(50);
                    }
                });
            });
            status = QApplication::exec();
            controller.reset();
        }
    }
    volumes.Stop();
    server.Stop();
    FQtServices::Uninstall();
    close(quitSignals);
    return status;
}
