// Seeds of the user defaults' file: a store written by FUserDefaults itself
// with a value of every type (texts with escapes, a lone surrogate and
// other scripts, doubles of every kind, bytes), and an empty store.
#include <cmath>
#include <limits>

#include "FUserDefaults.h"
#include "Seeds.h"
#include "Support/FileTestSupport.h"

LV_FUZZ_SEEDS(user_defaults)
{
    lvtest::TempFolder folder;
    {
        FUserDefaults store(folder.Path() + "/every-type");
        store.SetInteger("ThumbnailViewSize", 160);
        store.SetInteger("Negative", -9223372036854775807LL);
        store.SetDouble("ReviewWindowZoom", 0.125);
        store.SetDouble("Huge", 1.7976931348623157e308);
        store.SetDouble("Tiny", 5e-324);
        store.SetDouble("Infinite", std::numeric_limits<double>::infinity());
        store.SetDouble("NotANumber", std::nan(""));
        store.SetBool("MainSaveOverwrite", true);
        store.SetText("CurrentDir", u"/home/user/Bilder \\ caf\u00e9\n\ttab\r");
        store.SetText("Odd text", std::u16string(u"lone \xD800 and \U0001F4F7 \x01"));
        store.SetText("Empty", u"");
        store.SetData("Bytes", {0x00, 0x7F, 0x80, 0xFF});
        store.SetText("key with \\ and \xE9", u"v");
        if (store.Synchronize())
            seeds.Add("every-type", lvtest::ReadFileBytes(store.FilePath()));
    }
    {
        FUserDefaults store(folder.Path() + "/empty");
        store.SetInteger("gone", 1);
        store.Remove("gone");
        if (store.Synchronize())
            seeds.Add("empty", lvtest::ReadFileBytes(store.FilePath()));
    }
}
