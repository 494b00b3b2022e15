// ExifCarriedEntries: the entries of a JPEG or TIFF file's EXIF directory as
// the file holds them (tag, type, count and value bytes), kept in the file's
// property list so that a picture saved from the file carries its EXIF facts
// over unchanged instead of facts made up from the properties.
//
// The reader keeps the EXIF directory under kExifKey and its
// interoperability directory under kInteropKey; numbers are turned to
// little-endian order on the way in, the order of the blocks this program
// writes. In the list an entry set is a text: per entry 4 hexadecimal digits
// of tag, 4 of type, 8 of count, the value's bytes as pairs of digits, and
// ";".
//
// WriteDirectory lays the entries out again as an EXIF directory at a given
// offset: every value longer than 4 bytes in a data area behind the
// directory, each at an even offset; the interoperability pointer leads to
// the interoperability directory written behind them; a maker note of this
// program's own form (signature "BRENIK" or "TORVA", a directory of texts)
// gets its value offsets set for its new place, any other maker note keeps
// its bytes. The facts of the written picture itself are the new file's:
// its pixel dimensions and its colour space, written whether the source's
// directory had them or not. The versions and the layout that every EXIF
// directory must hold (ExifVersion, FlashpixVersion, and for compressed data
// ComponentsConfiguration) keep the source's values, and are added when the
// source had none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class FPropList;

class ExifCarriedEntries
{
public:
    static constexpr const char* kExifKey = "EXIF_ENTRIES";
    static constexpr const char* kInteropKey = "EXIF_INTEROP_ENTRIES";

    struct Entry
    {
        unsigned int tag = 0;
        unsigned int type = 0;
        std::uint32_t count = 0;
        std::vector<unsigned char> value; // count values, little-endian
    };

    // Appends an entry whose `value` holds count * ExifFormatSize(type)
    // bytes in the given byte order; false (nothing added) for an unknown
    // type.
    bool Add(unsigned int tag, unsigned int type, std::uint32_t count, const unsigned char* value, bool bigEndian);

    const std::vector<Entry>& Entries() const { return m_entries; }
    bool Holds(unsigned int tag) const;

    // The text form, and the set a text names (nothing for a broken text).
    std::string Text() const;
    static std::optional<ExifCarriedEntries> FromText(const std::string& text);

    // The set kept under `key`, nothing when the list keeps none or a broken
    // one; Store keeps this set there.
    static std::optional<ExifCarriedEntries> Read(const FPropList& list, const char* key);
    void Store(FPropList& list, const char* key) const;

    // For the properties of a JPEG or TIFF file: an empty EXIF directory when
    // the file held none, so that a picture saved with them carries no
    // made-up facts, only its own (WriteDirectory).
    static void KeepNoneWhenAbsent(FPropList& list);

    // The directory with its data area, for a place `base` bytes from the
    // origin of the offsets (even). The written picture's own facts are
    // always its own, whether the source had them or not: `width` and
    // `height` as PixelXDimension and PixelYDimension, and its colour space
    // `colorSpace` (the engine's code, "rpColorSpace": 2 sRGB, 3 Adobe RGB
    // ...) as ColorSpace (1 for sRGB, 65535 otherwise) and in the
    // interoperability directory (InteropFor), which follows the directory
    // when it holds anything. Empty when an offset would pass 16 bits.
    // `compressed`: the picture's data is compressed (JPEG), which the
    // layout entry (ComponentsConfiguration, Y Cb Cr) is for.
    std::vector<unsigned char> WriteDirectory(unsigned int base, const ExifCarriedEntries* interop, std::uint32_t width,
                                              std::uint32_t height, unsigned int colorSpace, bool compressed) const;

    // The interoperability directory of a picture saved in `colorSpace`:
    // the `carried` one (may be null) with the index (tag 1) "R03" for Adobe
    // RGB; an index that names another colour space than the picture's
    // ("R98" sRGB, "R03" Adobe RGB) is left out.
    static ExifCarriedEntries InteropFor(const ExifCarriedEntries* carried, unsigned int colorSpace);
    // This set laid out alone as a directory at `base` (as WriteDirectory
    // lays out its own); empty when the set is.
    std::vector<unsigned char> WriteInterop(unsigned int base) const;

private:
    // The entries (in the order given) as a directory at `base` with its
    // values behind it, and the interoperability directory behind those
    // when `interop` is not null (entry 40965 then points at it).
    static std::vector<unsigned char> Lay(std::vector<Entry> entries, unsigned int base,
                                          const ExifCarriedEntries* interop);

    std::vector<Entry> m_entries;
};
