// Stands in for the helper program in the tests: it runs until it is
// stopped. "--ignore-term" makes it ignore SIGTERM, so that only SIGKILL
// ends it; "--ready=<file>" makes it create that file once its signals are
// set up.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv)
{
    const char* ready = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--ignore-term") == 0)
            signal(SIGTERM, SIG_IGN);
        else if (std::strncmp(argv[i], "--ready=", 8) == 0)
            ready = argv[i] + 8;
    }
    if (ready != nullptr)
    {
        const int fd = open(ready, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0)
            close(fd);
    }
    for (;;)
        pause();
}
