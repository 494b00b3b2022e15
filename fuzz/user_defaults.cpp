// Fuzz target of the user defaults' file: the input is the file "defaults"
// of a store in a private folder. The store reads it, takes one change and
// writes it out, and a second store reads the result. Nothing is documented
// to throw. Checks:
// - a file that does not parse is set aside whole as "defaults.bad" and the
//   store starts empty; one that parses stays where it is;
// - every value read converts to each type without harm;
// - the written file parses: the second store reads the same keys and values
//   (doubles bit for bit), and the change.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "FUserDefaults.h"
#include "FuzzTarget.h"
#include "QuietHome.h"

namespace
{
constexpr const char* kTarget = "user_defaults";
constexpr char kChangedKey[] = "UserDefaultsFuzzChange";

const std::string& Folder()
{
    static const std::string folder = lvfuzz::QuietHome::Get() / "defaults-store";
    return folder;
}

bool Exists(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Equal values; doubles compare by their bits, so that a NaN read equals
// itself.
bool SameValue(const FDefaultsValue& a, const FDefaultsValue& b)
{
    if (a.index() != b.index())
        return false;
    if (const auto* x = std::get_if<double>(&a))
    {
        const double y = std::get<double>(b);
        return std::memcmp(x, &y, sizeof y) == 0 || (std::isnan(*x) && std::isnan(y));
    }
    return a == b;
}

void Convert(const FDefaultsValue& value)
{
    lvfuzz::Consume(static_cast<unsigned>(FDefaultsAsInteger(value)));
    lvfuzz::Consume(static_cast<unsigned>(FDefaultsAsDouble(value) != 0.0));
    lvfuzz::Consume(FDefaultsAsBool(value) ? 1u : 0u);
    lvfuzz::Consume(static_cast<unsigned>(FDefaultsAsText(value).size()));
    lvfuzz::Consume(static_cast<unsigned>(FDefaultsAsData(value).size()));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = Folder();
    mkdir(folder.c_str(), 0700);
    const std::string file = folder + "/defaults";
    const std::string bad = file + ".bad";
    unlink(file.c_str());
    unlink(bad.c_str());
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out.flush())
            lvfuzz::Finding(kTarget, "cannot write the input file", file.c_str());
    }
    lvfuzz::Guard<>(kTarget, [&] {
        FUserDefaults store(folder);
        const std::vector<std::string> keys = store.Keys();
        const std::string input(reinterpret_cast<const char*>(data), size);
        if (Exists(bad))
        {
            lvfuzz::Expect(keys.empty(), kTarget, "a file set aside left keys behind");
            lvfuzz::Expect(ReadFile(bad) == input, kTarget, "the file set aside is not the file read");
            lvfuzz::Expect(!Exists(file), kTarget, "a file set aside is still in place");
        }
        else
            lvfuzz::Expect(ReadFile(file) == input, kTarget, "reading changed a file that parses");
        for (const std::string& key : keys)
        {
            lvfuzz::Expect(!key.empty(), kTarget, "an empty key was read");
            const std::optional<FDefaultsValue> value = store.Get(key);
            lvfuzz::Expect(value.has_value(), kTarget, "a listed key has no value");
            Convert(*value);
        }

        store.SetInteger(kChangedKey, 7);
        lvfuzz::Expect(store.Synchronize(), kTarget, "the store was not written");
        FUserDefaults again(folder);
        lvfuzz::Expect(again.GetInteger(kChangedKey) == 7, kTarget, "the change was not written");
        lvfuzz::Expect(!Exists(bad) || ReadFile(bad) == input, kTarget, "the written file does not parse");
        std::vector<std::string> expected = keys;
        if (std::find(expected.begin(), expected.end(), kChangedKey) == expected.end())
            expected.insert(std::upper_bound(expected.begin(), expected.end(), std::string(kChangedKey)),
                            kChangedKey);
        lvfuzz::Expect(again.Keys() == expected, kTarget, "the keys changed on their way through the file");
        for (const std::string& key : keys)
            if (key != kChangedKey)
                lvfuzz::Expect(SameValue(*again.Get(key), *store.Get(key)), kTarget,
                               "a value changed on its way through the file");
    });
    return 0;
}
