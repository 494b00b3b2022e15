// The built-in profiles, written at compile time by FICCProfileWriter.
//
// The description, copyright and device texts are this program's own; their
// lengths give each profile its fixed size (3144, 560, 552, 560, 940 and
// 1000 bytes), which the writer checks.
#include "ICCProfiles.h"

#include "FICCProfileWriter.h"

namespace
{
using FPixelProc2::FICCDateTime;
using FPixelProc2::FICCProfileWriter;
using FPixelProc2::FICCXYZ;
using FPixelProc2::ICCSignature;

constexpr FICCDateTime kCreated{2026, 1, 1, 0, 0, 0};
constexpr const char kCopyright[] = "Copyright LumiVane authors. Free to copy and embed.";
constexpr const char kCopyrightLong[] =
    "Copyright LumiVane authors. Free to copy and embed in images of any kind, with or without changes.";
constexpr const char kManufacturer[] = "LumiVane.";

constexpr FICCXYZ kWhiteD65{0.9505, 1.0, 1.0891};
constexpr FICCXYZ kBlack{0.0, 0.0, 0.0};

// Natural logarithm and exponential good to about 1e-16 relative, usable in
// constant expressions (std::pow is not).
constexpr double kLn2 = 0.69314718055994530942;

constexpr double ConstLn(double x)
{
    int k = 0;
    while (x > 2.0)
    {
        x /= 2.0;
        ++k;
    }
    while (x < 1.0)
    {
        x *= 2.0;
        --k;
    }
    // ln x = 2 atanh(z) with z = (x − 1) / (x + 1) ≤ 1/3.
    const double z = (x - 1.0) / (x + 1.0);
    const double z2 = z * z;
    double term = z;
    double sum = 0.0;
    for (int n = 1; n < 100; n += 2)
    {
        sum += term / n;
        term *= z2;
    }
    return 2.0 * sum + k * kLn2;
}

constexpr double ConstExp(double y)
{
    // exp(y) = 2^n · exp(r) with |r| ≤ ln 2 / 2.
    const int n = static_cast<int>(y / kLn2 + (y < 0.0 ? -0.5 : 0.5));
    const double r = y - n * kLn2;
    double term = 1.0;
    double sum = 1.0;
    for (int i = 1; i < 30; ++i)
    {
        term *= r / i;
        sum += term;
    }
    for (int i = 0; i < n; ++i)
        sum *= 2.0;
    for (int i = 0; i > n; --i)
        sum /= 2.0;
    return sum;
}

// The sRGB transfer function of IEC 61966-2-1 (encoded to linear) at
// 1024 evenly spaced codes, as 16-bit curve entries.
constexpr std::array<uint16_t, 1024> SRGBCurve()
{
    std::array<uint16_t, 1024> curve{};
    for (int i = 0; i < 1024; ++i)
    {
        const double v = i / 1023.0;
        const double linear = v <= 0.04045 ? v / 12.92 : ConstExp(2.4 * ConstLn((v + 0.055) / 1.055));
        curve[static_cast<std::size_t>(i)] = static_cast<uint16_t>(linear * 65535.0 + 0.5);
    }
    return curve;
}

// A matrix/TRC display profile of the three colorants and one curve shared
// by the three channels.
constexpr void AddColorants(FICCProfileWriter& w, FICCXYZ red, FICCXYZ green, FICCXYZ blue)
{
    w.AddXYZ(ICCSignature("rXYZ"), red);
    w.AddXYZ(ICCSignature("gXYZ"), green);
    w.AddXYZ(ICCSignature("bXYZ"), blue);
}

constexpr void ShareTRC(FICCProfileWriter& w)
{
    w.AddShared(ICCSignature("gTRC"), ICCSignature("rTRC"));
    w.AddShared(ICCSignature("bTRC"), ICCSignature("rTRC"));
}

constexpr FICCProfileWriter DisplayProfile()
{
    return FICCProfileWriter(ICCSignature("mntr"), ICCSignature("RGB "), ICCSignature("XYZ "), kCreated);
}

// The working spaces with a gamma curve, a copyright, a description and a
// black point.
template <std::size_t N>
constexpr std::array<uint8_t, N> GammaProfile(const char* copyright, const char* description, FICCXYZ white,
                                              FICCXYZ red, FICCXYZ green, FICCXYZ blue, uint16_t gamma)
{
    FICCProfileWriter w = DisplayProfile();
    w.AddText(ICCSignature("cprt"), copyright);
    w.AddDescription(ICCSignature("desc"), description);
    w.AddXYZ(ICCSignature("wtpt"), white);
    w.AddXYZ(ICCSignature("bkpt"), kBlack);
    AddColorants(w, red, green, blue);
    w.AddGamma(ICCSignature("rTRC"), gamma);
    ShareTRC(w);
    return w.Finish<N>();
}

constexpr uint16_t kGamma18 = 461;  // 1.8008 in 8.8 fixed point
constexpr uint16_t kGamma22 = 563;  // 2.1992
constexpr uint16_t kGamma10 = 256;

constexpr FICCXYZ kROMMRed{0.7977, 0.2880, 0.0};
constexpr FICCXYZ kROMMGreen{0.1352, 0.7119, 0.0};
constexpr FICCXYZ kROMMBlue{0.0313, 0.0001, 0.8249};

// ROMM and RIMM: device texts and a make-and-model tag instead of a black
// point.
constexpr void AddReferenceMediumTags(FICCProfileWriter& w, const char* description, const char* model,
                                      FICCXYZ white, uint16_t gamma)
{
    w.AddText(ICCSignature("cprt"), kCopyrightLong);
    w.AddDescription(ICCSignature("desc"), description);
    w.AddXYZ(ICCSignature("wtpt"), white);
    AddColorants(w, kROMMRed, kROMMGreen, kROMMBlue);
    w.AddGamma(ICCSignature("rTRC"), gamma);
    ShareTRC(w);
    w.AddDescription(ICCSignature("dmnd"), kManufacturer);
    w.AddDescription(ICCSignature("dmdd"), model);
    w.AddZeroed(ICCSignature("mmod"), ICCSignature("mmod"), 32);
}

constexpr std::array<uint8_t, 3144> MakeSRGB()
{
    constexpr std::array<uint16_t, 1024> curve = SRGBCurve();
    FICCProfileWriter w = DisplayProfile();
    w.AddText(ICCSignature("cprt"), kCopyright);
    w.AddDescription(ICCSignature("desc"), "sRGB IEC61966-2.1");
    w.AddXYZ(ICCSignature("wtpt"), kWhiteD65);
    w.AddXYZ(ICCSignature("bkpt"), kBlack);
    AddColorants(w, {0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141});
    w.AddDescription(ICCSignature("dmnd"), kManufacturer);
    w.AddDescription(ICCSignature("dmdd"), "sRGB display: IEC 61966-2-1 default RGB space");
    w.AddDescription(ICCSignature("vued"), "Reference viewing conditions of IEC 61966-2-1.");
    // The reference viewing of IEC 61966-2-1: a D50 illuminant of 64 lux
    // (in cd/m²) and a surround of 20 % of it.
    w.AddViewingConditions(ICCSignature("view"), {19.6445, 20.3718, 16.8089}, {3.92889, 4.07439, 3.36179}, 1);
    w.AddXYZ(ICCSignature("lumi"), {76.04, 80.0, 87.12});
    w.AddMeasurement(ICCSignature("meas"), 1, kBlack, 0, 0.01, 2);
    w.AddSignature(ICCSignature("tech"), ICCSignature("CRT "));
    w.AddCurve(ICCSignature("rTRC"), curve.data(), curve.size());
    ShareTRC(w);
    return w.Finish<3144>();
}

constexpr std::array<uint8_t, 940> MakeROMM()
{
    FICCProfileWriter w = DisplayProfile();
    AddReferenceMediumTags(
        w, "ROMM RGB",
        "ROMM RGB: reference output medium metric RGB colour encoding of ISO 22028-2, for output-referred images and prints of any size",
        {0.9642, 1.0, 0.8249}, kGamma18);
    return w.Finish<940>();
}

constexpr std::array<uint8_t, 1000> MakeRIMM()
{
    FICCProfileWriter w = DisplayProfile();
    AddReferenceMediumTags(w, "RIMM RGB (linear)",
                           "RIMM RGB: the reference input medium metric RGB colour encoding, linear",
                           {0.8581, 0.8900, 0.7341}, kGamma10);
    w.AddText(ICCSignature("lvtx"), "Scene-referred linear encoding of the raw development");
    w.AddDateTime(ICCSignature("calt"), kCreated);
    return w.Finish<1000>();
}
} // namespace

constexpr std::array<uint8_t, 3144> ICCProfile_sRGB = MakeSRGB();

constexpr std::array<uint8_t, 560> ICCProfile_AdobeRGB = GammaProfile<560>(
    "Copyright LumiVane authors. Free to copy and embed in images of any kind.", "Adobe RGB (1998)", kWhiteD65,
    {0.6097, 0.3111, 0.0195}, {0.2053, 0.6257, 0.0609}, {0.1492, 0.0632, 0.7446}, kGamma22);

constexpr std::array<uint8_t, 552> ICCProfile_AppleRGB = GammaProfile<552>(
    "Copyright LumiVane authors. Free to copy and embed in images of all kinds.", "Apple RGB", kWhiteD65,
    {0.4755, 0.2552, 0.0184}, {0.3397, 0.6726, 0.1133}, {0.1490, 0.0723, 0.6931}, kGamma18);

constexpr std::array<uint8_t, 560> ICCProfile_ColorMatchRGB = GammaProfile<560>(
    "Copyright LumiVane authors. Free to copy and embed in images of any kind.", "ColorMatch RGB",
    {0.9643, 1.0, 0.8251}, {0.5094, 0.2749, 0.0243}, {0.3208, 0.6581, 0.1087}, {0.1339, 0.0670, 0.6919}, kGamma18);

constexpr std::array<uint8_t, 940> ICCProfile_ROMMRGB = MakeROMM();
constexpr std::array<uint8_t, 1000> ICCProfile_RIMMRGB = MakeRIMM();
