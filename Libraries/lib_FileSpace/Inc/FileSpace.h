// Everything a user of the file space needs: the facade, the storage-class,
// folder and file interfaces, and the path functions.
#pragma once

#include "FCopyableFile.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FIFolder.h"
#include "FIFolderListener.h"
#include "FIStorageClass.h"
#include "FListingFolder.h"
#include "FNullFolder.h"
#include "FSCEnumFolder.h"
#include "PathUtils.h"
