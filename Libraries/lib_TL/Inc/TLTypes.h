// Basic integer types and conventions of the C utility library lib_TL.
//
// The library is a set of plain functions over plain records. Failures are
// returned as null or 0; nothing here throws. Records hold pointer-sized
// fields, so their sizes are those of a 64-bit host.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 8, "lib_TL is built for 64-bit hosts");

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s8 = std::int8_t;
using s16 = std::int16_t;
using s32 = std::int32_t;
using s64 = std::int64_t;
