// Stopping and starting the helper program, and applying the
// automatic-launch state, for the main window's start-up and its sheet.
//
// The helper is found by the file it runs (LVHelperPath()), among this
// user's processes only: a program of the same name elsewhere is never
// touched. Everything here runs on the main thread.
#pragma once

#include "FMainQueue.h"

namespace HelperControl
{
// How long a stopped helper gets to end after SIGTERM before SIGKILL.
constexpr int kStopWaitMs = 2000;
// The pause before the helper is started again.
constexpr double kLaunchDelaySeconds = 1.0;

// True when a helper runs from our install tree.
bool isExistsHelperProcess();
// True when the helper is installed: an executable file at LVHelperPath().
bool isHelperInstalled();
// Stops every helper that runs from our install tree (SIGTERM, then SIGKILL
// after kStopWaitMs); waits until they ended.
void killAllHelper();
// Starts the helper kLaunchDelaySeconds later, from a one-shot main-queue
// timer (the main thread is not blocked meanwhile). A launch that fails
// shows the warning "GeneralErrorMsg" with one "OK" button.
FMainQueue::TimerId launchHelper();

// The state stored at start-up applied: on writes "True", puts the login
// item at the helper's current path and restarts the helper; off writes
// "False", removes the login item and stops the helper. On with no helper
// installed keeps "True" but acts as off, without an alert: there is nothing
// to start at login or now, and the user asked for nothing at this start.
void ApplyAutoLaunchState(bool enable);

// The choice confirmed on the automatic-launch sheet applied: stores it,
// synchronizes the user defaults, then as ApplyAutoLaunchState.
void ApplyAutoLaunchChoice(bool enable);
}
