// Importing one 16 MiB picture from a simulated USB camera through the
// import window's controller (Qt's offscreen platform, the window shown and
// repainted as in a run), against the floor measured in the same run: a loop
// of 64 KiB FIFile::Read calls on the same camera file through "camera://",
// the bytes written to a new disk file of the same folder (the previous one
// removed first, as before each import) and synced (the target: at most 1.15
// times the floor). The import adds the temporary
// file's making, the size check, the rename, marking the camera file as
// transferred and the window's repaints.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "BenchTempFolder.h"
#include "CameraLinkage.h"
#include "CameraSim.h"
#include "CameraSimUSB.h"
#include "DriverClientTestSupport.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FImageFileList.h"
#include "FImageFileListEntry.h"
#include "FQtServices.h"
#include "ImportCameraWindowController.h"
#include "SCCamera.h"
#include "SCDiskPosix.h"

namespace
{
using namespace benchfloors;

constexpr u32 kFileBytes = 16u << 20;
constexpr char kCameraPath[] = "/cf/images/IMG_0001.K7R";
constexpr char kCameraURL[] = "camera://USB@1/cf/images/IMG_0001.K7R";

void EnsureApplication()
{
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "bench_import";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        FQtServices::Install();
        return made;
    }();
    (void)app;
}

std::vector<u8> FileBytes()
{
    std::vector<u8> bytes(kFileBytes);
    for (u32 i = 0; i < kFileBytes; ++i)
        bytes[i] = static_cast<u8>(i * 29 + (i >> 13));
    return bytes;
}

// The simulated camera with the picture, on its USB bus, behind the
// "camera" storage class.
struct CameraStack
{
    CameraStack()
    {
        camera.SetTranscript(false);
        usb.SetTranscript(false);
        lvtest::CameraSimFile file;
        file.bytes = FileBytes();
        file.attributes = kFileAttributeNotTransferred;
        camera.AddFile(kCameraPath, file);
        usb.Attach(camera, lvtest::MatchingUSBCamera());
        CleanUpCameraLinkage();
        FFileSpace::UnRegisterAllStorageClasses();
        RegisterStorageClassDisk();
        RegisterStorageClassCamera();
    }
    ~CameraStack()
    {
        FFileSpace::UnRegisterAllStorageClasses();
        CleanUpCameraLinkage();
    }

    lvtest::CameraSim camera;
    lvtest::CameraSimUSB usb;
    lvtest::ScopedPlatformUSB usbScope{&usb};
    lvtest::ScopedDriverClients clients;
};

// The floor: the camera file read in 64 KiB calls into a disk file, synced.
bool CopyBare(const std::string& target)
{
    FIFile* source = FFileSpace::CreateFileHandle(FUnicodeStr(kCameraURL).GetUnicodeString(), FIFile::kOpenRead);
    if (source == nullptr)
        return false;
    // As the import does, the previous copy goes first.
    unlink(target.c_str());
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    std::vector<u8> buffer(65536);
    bool ok = fd >= 0;
    try
    {
        for (u32 at = 0; ok && at < kFileBytes; at += 65536)
        {
            source->Read(buffer.data(), 65536);
            ok = write(fd, buffer.data(), 65536) == 65536;
        }
    }
    catch (...)
    {
        ok = false;
    }
    source->Close();
    if (fd >= 0)
    {
        ok = fsync(fd) == 0 && ok;
        ok = close(fd) == 0 && ok;
    }
    return ok;
}

void BM_ImportOne16MiBPicture(benchmark::State& state)
{
    EnsureApplication();
    BenchTempFolder folder("bench_import");
    CameraStack stack;
    const std::string floorFile = folder.Native() + "/floor.k7r";
    const std::string copy = folder.Native() + "/IMG_0001.K7R";
    if (!CopyBare(floorFile))
    {
        state.SkipWithError("the camera did not deliver the file");
        return;
    }
    const double floor = SecondsPerRun([&] { CopyBare(floorFile); }, 9);

    FImageFileList list;
    auto* entry = new FImageFileListEntry;
    entry->SetImageURL(FUnicodeStr(kCameraURL));
    entry->m_llFileSize = kFileBytes;
    list.m_pFirst = list.m_pLast = entry;
    list.m_iNumFiles = 1;
    list.m_llTotalBytes = kFileBytes;
    std::unique_ptr<ImportCameraWindowController> window = ImportCameraWindowController::Make();
    window->showWindow();
    QApplication::processEvents();
    bool failed = false;
    RunAgainstFloor(state, floor, [&] {
        unlink(copy.c_str());
        window->showWindow();
        window->setCameraImageList(&list);
        window->setNeedDeleteAfterImport(false);
        window->setImportKindTag(0);
        window->setImportDestDirPath(folder.Native());
        window->startImport();
        failed |= !window->failedImages().empty();
    });
    if (failed)
        state.SkipWithError("an import failed");
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kFileBytes) / 1e6 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_ImportOne16MiBPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

const int gContext = (ReportMachine(), 0);
} // namespace
