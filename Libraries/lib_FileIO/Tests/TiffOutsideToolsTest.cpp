// Files written by the TIFF line writer, read by tools from outside the
// project: tiffdump and tiffinfo (libtiff's tools) and exiftool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FPropList.h"
#include "Support/TiffTestSupport.h"
#include "TiffImageIO.h"

using namespace tifftest;
using Bytes = std::vector<unsigned char>;

namespace
{
// The search is case-sensitive and matches anywhere in the output, so an expected text may be just
// the start of a line when the rest varies.
bool Has(const std::string& text, const std::string& what)
{
    return text.find(what) != std::string::npos;
}
} // namespace

class TiffOutsideToolsTest : public TiffTest
{
protected:
    // The save manager's sequence: dimensions, thumbnail, properties,
    // profile, rows.
    void Save(const std::string& name, FPixmap::Type stored)
    {
        // All properties go in as text, and the tests look for the converted values: "1/250" comes
        // back from exiftool as 0.004, and "5.6" from tiffinfo as 5.600000.
        FPropList props(nullptr, "props");
        props.AddPropPair("CAMMANUF", "Maker");
        props.AddPropPair("CAMMODEL", "Model 7");
        props.AddPropPair("rpSoftware", "Developer 3.1");
        props.AddPropPair("ISO", "400");
        props.AddPropPair("SH_DESC", "1/250");
        props.AddPropPair("AP_DESC", "5.6");
        props.AddPropPair("FLENGTH", "50");
        props.AddPropPair("CAMSERIAL", "SN-1234");
        props.AddPropPair("rpUniqueID", "0123456789ABCDEF0123456789ABCDEF");
        // 160 * 120 * 3 gives 57600 bytes of pixels; the tests expect a Photoshop field of 57640,
        // so 40 bytes besides the pixels. Changing the thumbnail size means changing those counts
        // too.
        Bytes thumbPixels(160 * 120 * 3, 0x80);
        const FPixmapTemplate<FPixelClass24RGB> thumb(thumbPixels.data(), 160, 120, 0);
        const Bytes profile = MakeIccProfile(256);
        const int cols = 64, rows = 48;
        FTiffLineWriter writer(FileURL(name).GetUnicodeString(), false);
        writer.SetDimensions(cols, rows, stored);
        writer.WriteThumbnail(&thumb);
        writer.WriteProperties(&props);
        writer.WriteProfile(static_cast<unsigned>(profile.size()), profile.data());
        // Six bytes a pixel are three 16-bit samples, 384 bytes a row. Rows are handed over as
        // type 15 whatever `stored` is, so only the file's type differs between runs.
        Bytes row(cols * 6);
        for (int r = 0; r < rows; ++r)
        {
            // The cast keeps the low byte: row 47, byte 383 gives 430, stored as 174.
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<unsigned char>(r + i);
            writer.WriteLine(row.data(), 15);
        }
        writer.Finish();
    }
};

TEST_F(TiffOutsideToolsTest, TiffdumpAndTiffinfoListOurFields)
{
    // Both passes write the same file name, so each must run its tools before the next Save; the
    // trace tells which type failed.
    for (const FPixmap::Type stored : {7, 15})
    {
        SCOPED_TRACE(stored);
        Save("tools.tif", stored);
        const std::string dump = RunTool("tiffdump " + Path("tools.tif") + " 2>&1").out;
        // ASCII counts include the final NUL: "Maker" is 5 + 1 = 6. Entries ending at "<" leave
        // out values that change with the time or the file layout.
        for (const char* field : {"Make (271) ASCII (2) 6<Maker\\0>", "Model (272) ASCII (2) 8<Model 7\\0>",
                                  "XResolution (282) RATIONAL (5) 1<180>", "YResolution (283) RATIONAL (5) 1<180>",
                                  "ResolutionUnit (296) SHORT (3) 1<2>",
                                  "Software (305) ASCII (2) 14<Developer 3.1\\0>", "DateTime (306) ASCII (2) 20<",
                                  "34665 (0x8769) LONG (4) 1<", "ICC Profile (34675) UNDEFINED (7) 256<",
                                  "34377 (0x8649) BYTE (1) 57640<", "37717 (0x9355) LONG (4)"})
            EXPECT_TRUE(Has(dump, field)) << field << "\n" << dump;

        const std::string info = RunTool("tiffinfo " + Path("tools.tif") + " 2>&1").out;
        // The last three entries are Exif tags, so finding them shows that tiffinfo followed the
        // link in tag 34665.
        for (const char* line : {"Image Width: 64 Image Length: 48", "Resolution: 180, 180 pixels/inch",
                                 "Make: Maker", "Model: Model 7", "Software: Developer 3.1",
                                 "ICC Profile: <present>, 256 bytes", "Photoshop Data: <present>, 57640 bytes",
                                 "ISOSpeedRatings: 400", "FNumber: 5.600000", "PixelXDimension: 64"})
            EXPECT_TRUE(Has(info, line)) << line << "\n" << info;
        EXPECT_FALSE(Has(info, "Error")) << info;
    }
}

TEST_F(TiffOutsideToolsTest, ExiftoolReadsTheExifAndTheProfile)
{
    Save("exif.tif", 15);
    // With -n exiftool prints raw numbers, such as 2 for the resolution unit, and -s prints tag
    // names, padded to 32 columns; the spaces in the expected texts must match that.
    const std::string out = RunTool("exiftool -s -a -n " + Path("exif.tif") + " 2>&1").out;
    for (const char* line :
         {"Make                            : Maker", "Model                           : Model 7",
          "Software                        : Developer 3.1", "XResolution                     : 180",
          "ResolutionUnit                  : 2", "ISO                             : 400",
          "ExposureTime                    : 0.004", "FNumber                         : 5.6",
          "FocalLength                     : 50", "ExifImageWidth                  : 64",
          "ExifImageHeight                 : 48", "ImageUniqueID                   : 0123456789ABCDEF0123456789ABCDEF",
          "ProfileClass                    : mntr", "ColorSpaceData                  : RGB", "ProfileVersion                  : 528",
          "ProfileCopyright                : LumiVane test", "BitsPerSample                   : 16 16 16",
          "PhotoshopBGRThumbnail"})
        EXPECT_TRUE(Has(out, line)) << line << "\n" << out;
    // This second run asks for the Warning and Error tags alone, which exiftool prints just when
    // it has something to report.
    const std::string warnings = RunTool("exiftool -warning -error " + Path("exif.tif") + " 2>&1").out;
    EXPECT_FALSE(Has(warnings, "Error")) << warnings;
    EXPECT_FALSE(Has(warnings, "Warning")) << warnings;
}
