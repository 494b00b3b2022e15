#include "FQtServices.h"

#include <memory>

#include "FAlert.h"
#include "FEventStateFilter.h"
#include "FMainQueue.h"
#include "FMainQueueLoop.h"
#include "FQtAlertPresenter.h"
#include "FQtMainQueue.h"
#include "FWindowFit.h"

void FQtServices::Install()
{
    FMainQueue::SetBackend(std::make_shared<FQtMainQueue>());
    FAlert::SetPresenter(std::make_shared<FQtAlertPresenter>());
    FEventStateFilter::Install();
    FWindowFit::Install();
}

void FQtServices::Uninstall()
{
    FWindowFit::Uninstall();
    FEventStateFilter::Uninstall();
    FAlert::SetPresenter(nullptr);
    // The queue's own loop takes over, so that nothing reaches Qt once the
    // application object is gone.
    FMainQueue::SetBackend(std::make_shared<FMainQueueLoop>());
}
