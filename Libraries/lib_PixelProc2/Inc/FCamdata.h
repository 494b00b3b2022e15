// The camera calibration block that every raw file carries, parsed in place,
// and its blocks looked up by name (compared without regard to the case of
// ASCII letters; the first block of a name wins).
//
// The buffer is a calibration file (a 28-byte "FCMb" header, then "CMbH"
// sections, each holding a list of blocks) or a bare block list. Blocks:
// "CMbP" property list, "CMbT" text, "CMbB" opaque data, "CMbM" typed matrix.
// Its natural order is little-endian; a buffer in the other order is
// recognised by its first word and turned native in place.
//
// Buffers: an FCamdata does not own its buffer, which must outlive it.
// Looked-up names, texts, property strings and matrix elements point into
// it. Over a native buffer an FCamdata writes nothing, so any number of them
// may parse one shared buffer at once. Over a reversed buffer it rewrites the
// buffer native as it parses, so such a buffer must be private to it; turn a
// buffer native once with NormalizeByteOrder before sharing it.
//
// Everything in the buffer is outside input: sizes, offsets and counts are
// checked before use. A malformed header or section makes the constructor
// throw FException; a block that fails its checks drops the blocks of its
// section (the other sections still parse); a block size that is invalid
// ends its section's list, keeping the blocks before it.
#pragma once

#include <cstddef>
#include <memory>

#include "FCamMatrix.h"

class FCamdataImpl;
class FPropList;

class FCamdata
{
public:
    // Buffers above this size are refused.
    static constexpr std::size_t kMaxBufferSize = 64u * 1024u * 1024u;

    // Parses the buffer; throws FException when it is malformed.
    FCamdata(void* buffer, std::size_t size);
    // Parses a buffer that must not be written (a shared one): a buffer in
    // the reversed order throws FException as well.
    FCamdata(const void* buffer, std::size_t size);
    ~FCamdata();

    FCamdata(const FCamdata&) = delete;
    FCamdata& operator=(const FCamdata&) = delete;

    // Turns a calibration buffer in the reversed byte order native in place
    // (true), or leaves a native one untouched (false). Throws FException as
    // the constructor does for a malformed buffer. Blocks that fail their
    // checks keep their stored order; no parse ever reads them.
    static bool NormalizeByteOrder(void* buffer, std::size_t size);

    // The matrix of the first block of the name, when that block is a matrix
    // of exactly the type, with `numDims` dimensions (0: any count) and, when
    // `sizes` is given, the first (matrix dimension count) of those sizes;
    // else null (also for a null name).
    const FCamMatrix* FindMatrix(const char* name, FCamMatrix::Type type, unsigned int numDims,
                                 const unsigned int* sizes) const;
    // The matrix of the first block of the name without any check; null when
    // there is none or that block is no matrix.
    const FCamMatrix* FindMatrix(const char* name) const;

    // Appends every key/value pair of the named version-1 "CMbP" block, in
    // stored order, to the list (true); false for a null name or list, a
    // missing name or another kind of block.
    bool ReadPropList(const char* name, FPropList* list) const;

    // The text of the named version-1 "CMbT" block (not zero-terminated) and
    // its length; null and length 0 otherwise.
    const char* FindTextBlock(const char* name, unsigned int& length) const;

    // The entries of the block table: one per block counted. Entries that no
    // block filled (their section was dropped) have a null name.
    unsigned int GetBlockCount() const;
    const char* GetBlockName(unsigned int index) const;
    // True when the buffer was found in the reversed byte order.
    bool WasReversed() const;

private:
    std::unique_ptr<FCamdataImpl> m_pImpl;
};
