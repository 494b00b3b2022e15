// FIFolderListener: an observer that a folder handle keeps after
// RegisterEventHandler. No storage class delivers events to it yet.
#pragma once

class FIFolderListener
{
public:
    virtual ~FIFolderListener() = default;
};
