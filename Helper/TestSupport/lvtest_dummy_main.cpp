// Stands in for LumiVane in the helper's tests, at a private install tree's
// bin/LumiVane: it appends "started" to the file $LVTEST_RECORD, serves the
// command socket "main" (each "ACTIVATE" appends "activated" and answers
// "OK"), and ends with status 0 on SIGTERM or SIGINT.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FPlatformIpc.h"

namespace
{
void Record(const char* line)
{
    const char* record = std::getenv("LVTEST_RECORD");
    if (record == nullptr)
        return;
    const int fd = open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = std::string(line) + "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
}
}

int main()
{
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);

    FPlatformIpc server("main");
    server.AddCommand("ACTIVATE", [](const std::vector<std::string>&) {
        Record("activated");
        return std::string("OK");
    });
    server.Start();
    Record("started");

    int signal = 0;
    sigwait(&quit, &signal);
    server.Stop();
    return 0;
}
