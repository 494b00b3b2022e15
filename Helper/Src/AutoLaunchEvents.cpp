#include "LumiVaneHelper.h"

namespace
{
// The switches' reply "0", assigned as one character: gcc 12 takes the copy
// of a string literal into a string passed in for an overlapping copy and
// warns (-Wrestrict) where nothing overlaps.
void ReplyDone(std::string& reply)
{
    reply.assign(1, '0');
}
} // namespace

int HandleQuery(std::string& reply)
{
    reply = std::to_string(gAutoLaunchEnabled);
    return 0;
}

int StartAutoLaunch(std::string& reply)
{
    gAutoLaunchEnabled = 1;
    SetEnableStatePref(true);
    ReplyDone(reply);
    return 0;
}

int StopAutoLaunch(std::string& reply)
{
    gAutoLaunchEnabled = 0;
    SetEnableStatePref(false);
    ReplyDone(reply);
    return 0;
}

std::string HandleAutoLaunchEvent(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return "ERROR one event expected";
    int (*const handlers[])(std::string&) = {HandleQuery, StartAutoLaunch, StopAutoLaunch};
    const char* const events[] = {kQueryEventID, kStartEventID, kStopEventID};
    for (size_t i = 0; i < std::size(events); ++i)
    {
        if (args[0] != events[i])
            continue;
        std::string reply;
        handlers[i](reply);
        return reply;
    }
    return "ERROR unknown event";
}
