/*
 * Defines the two constant tables that map what a TIFF file stores to the text keys of a tag set,
 * one for plain TIFF fields and one for the four-letter entries of the tag record. They hold data
 * only, so a row's position and its flags carry the rules for code that walks them. The header has
 * to be included ahead of the definitions: its extern declarations give these const arrays
 * external linkage, which they would otherwise lack.
 */
#include "TiffTagKeys.h"

#include <tiffio.h>

// The first kTiffNumberFieldCount rows must stay the numeric ones, so a new text field goes after
// ResolutionUnits. TIFFTAG_SOFTWARE is the one row whose keys differ: text written under
// CameraSoftware is read back as ProcessingSoftware, so a copy from file to file has to rename it,
// as TurnedTags does.
const std::array<TiffDescriptiveField, 10> kTiffDescriptiveFields = {{
    {TIFFTAG_XRESOLUTION, "XResolution", "XResolution", "FTiffLineWriter: while writing XResolution tag."},
    {TIFFTAG_YRESOLUTION, "YResolution", "YResolution", "FTiffLineWriter: while writing YResolution tag."},
    {TIFFTAG_RESOLUTIONUNIT, "ResolutionUnits", "ResolutionUnits",
     "FTiffLineWriter: while writing ResolutionUnits tag."},
    {TIFFTAG_DOCUMENTNAME, "DocumentName", "DocumentName", "FTiffLineWriter: while writing DocumentName tag."},
    {TIFFTAG_IMAGEDESCRIPTION, "Description", "Description", "FTiffLineWriter: while writing Description tag."},
    {TIFFTAG_MAKE, "CameraMake", "CameraMake", "FTiffLineWriter: while writing CameraMake tag."},
    {TIFFTAG_MODEL, "CameraModel", "CameraModel", "FTiffLineWriter: while writing CameraModel tag."},
    {TIFFTAG_SOFTWARE, "CameraSoftware", "ProcessingSoftware", "FTiffLineWriter: while writing CameraSoftware tag."},
    {TIFFTAG_ARTIST, "Photographer", "Photographer", "FTiffLineWriter: while writing Photographer tag."},
    {TIFFTAG_DATETIME, "DateTime", "DateTime", "FTiffLineWriter: while writing DateTime tag."},
}};

// Change the array size together with the rows: with too few rows the rest are zero-filled and
// have a null key, and too many do not compile. Only ctmp and roln are marked read-only.
const std::array<TiffRecordKey, 28> kTiffRecordKeys = {{
    {MakeBrenikSignature("lens"), "Lens", false},
    {MakeBrenikSignature("lnuq"), "LensUnique", false},
    {MakeBrenikSignature("focl"), "FocalLength", false},
    {MakeBrenikSignature("sfsp"), "ApertureString", false},
    {MakeBrenikSignature("issd"), "Exposure", false},
    {MakeBrenikSignature("sssd"), "ShutterString", false},
    {MakeBrenikSignature("drks"), "DarkShortFilename", false},
    {MakeBrenikSignature("drkl"), "DarkLongFilename", false},
    {MakeBrenikSignature("camf"), "CamFilename", false},
    {MakeBrenikSignature("ctmp"), "ColorTemperature", true},
    {MakeBrenikSignature("imgn"), "ImageNumber", false},
    {MakeBrenikSignature("roln"), "RollNumber", true},
    {MakeBrenikSignature("came"), "CameraSerialNumber", false},
    {MakeBrenikSignature("excp"), "ExposureCompensation", false},
    {MakeBrenikSignature("blkn"), "Blackness", false},
    {MakeBrenikSignature("cont"), "Contrast", false},
    {MakeBrenikSignature("hilt"), "Highlight", false},
    {MakeBrenikSignature("cadr"), "ColorAdjustRed", false},
    {MakeBrenikSignature("cadg"), "ColorAdjustGreen", false},
    {MakeBrenikSignature("cadb"), "ColorAdjustBlue", false},
    {MakeBrenikSignature("nred"), "NeutralRed", false},
    {MakeBrenikSignature("ngrn"), "NeutralGreen", false},
    {MakeBrenikSignature("nblu"), "NeutralBlue", false},
    {MakeBrenikSignature("ndat"), "NeutralDate", false},
    {MakeBrenikSignature("nfnm"), "NeutralFilename", false},
    {MakeBrenikSignature("nptx"), "NeutralPointX", false},
    {MakeBrenikSignature("npty"), "NeutralPointY", false},
    {MakeBrenikSignature("clsp"), "ColorSpaceIndex", false},
}};
