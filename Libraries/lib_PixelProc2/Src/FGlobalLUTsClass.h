// The registry of the process-wide look-up tables (see GlobalLUTs.h).
//
// The cube tables are built once each (the first caller builds, concurrent
// callers wait for it) and published through atomic pointers, so a read
// after the first costs one load. The tanh tables are looked up and built
// under one mutex, without time-out; a build that throws registers nothing
// and leaves the mutex free.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "ColorTypes.h"
#include "FCLUT.h"
#include "FLUTTemplate.h"
#include "FTanhLUTContainer.h"

class FGlobalLUTsClass
{
public:
    static constexpr unsigned int kCubeEntries = 65536;

    // The one registry of the process.
    static FGlobalLUTsClass& Instance();

    const FPixelProc2::FLUTTemplate<short>* GetCubeRootLUT();
    const FPixelProc2::FLUTTemplate<short>* GetCubeExpLUT();
    const FPixelProc2::FCLUT* GetTanhLUT(const FColorFloat& limit, const FColorFloat& slope);

    // The number of tanh tables registered.
    std::size_t CountTanhLUTs();

    // The table computations, kCubeEntries entries each.
    static void BuildCubeRoot(short* entries);
    static void BuildCubeExp(short* entries);

private:
    FGlobalLUTsClass() = default;

    std::atomic<const FPixelProc2::FLUTTemplate<short>*> m_pCubeRootLUT{nullptr};
    std::atomic<const FPixelProc2::FLUTTemplate<short>*> m_pCubeExpLUT{nullptr};
    std::once_flag m_CubeRootOnce;
    std::once_flag m_CubeExpOnce;
    std::unique_ptr<short[]> m_pCubeRootData;
    std::unique_ptr<short[]> m_pCubeExpData;
    std::unique_ptr<FPixelProc2::FLUTTemplate<short>> m_pCubeRootRecord;
    std::unique_ptr<FPixelProc2::FLUTTemplate<short>> m_pCubeExpRecord;

    std::mutex m_TanhMutex;
    std::vector<std::unique_ptr<FTanhLUTContainer>> m_TanhLUTs;
};
