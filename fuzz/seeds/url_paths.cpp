// Seeds of the URL and path target: URLs and native paths of each kind the
// program handles (disk URLs with escapes, other schemes, relative and
// absolute native paths with "." and ".."), as 8-bit and as UTF-16 text.
#include "Seeds.h"

namespace
{
lvfuzz::Bytes Texts(uint8_t mode, const std::vector<std::string>& texts)
{
    lvfuzz::Bytes seed{mode};
    const bool wide = (mode & 0x80) != 0;
    for (const std::string& text : texts)
    {
        for (const char c : text)
        {
            seed.push_back(static_cast<uint8_t>(c));
            if (wide)
                seed.push_back(static_cast<uint8_t>(c) >= 0xC0 ? 0x03 : 0x00);
        }
        seed.push_back(0);
        if (wide)
            seed.push_back(0);
    }
    return seed;
}
} // namespace

LV_FUZZ_SEEDS(url_paths)
{
    const std::vector<std::string> urls = {
        "disk://Computer/home/ann/Pictures/",
        "disk://Computer/tmp/a%0025b%002Fc.k7r",
        "camera://Model 7/DCIM/100/IMG_0001.K7R",
        "Computer/usr//share/./x",
        "name.tar.gz",
        "%zz%00",
    };
    const std::vector<std::string> natives = {"/home/ann/../bob/./photo.jpg", "relative/dir/", "/", "a:b\\c*?"};
    seeds.Add("urls-set0", Texts(0, urls));
    seeds.Add("urls-set1-wide", Texts(0x81, urls));
    seeds.Add("urls-set2", Texts(2, urls));
    seeds.Add("natives", Texts(0, natives));
    seeds.Add("natives-wide", Texts(0x80, natives));
}
