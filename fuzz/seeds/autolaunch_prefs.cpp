// Seeds of the automatic-launch preference file: the file as the programs
// write it (UTF-16 with its mark) in both states, the same line as 8-bit
// text, and a file with other attributes and elements beside "State".
#include "FPropList.h"
#include "FXmlParser.h"
#include "Seeds.h"
#include "Support/FileTestSupport.h"

LV_FUZZ_SEEDS(autolaunch_prefs)
{
    lvtest::TempFolder folder;
    const auto write = [&](const std::string& name, FPropList* tree) {
        const std::string path = folder / (name + ".xml");
        FUnicodeStr url = lvtest::DiskURL(path);
        FXmlParser writer;
        if (writer.WriteXMLFile(tree, url))
            seeds.Add(name, lvtest::ReadFileBytes(path));
        FPropList::DeleteFPropList(tree);
    };
    for (const char* state : {"True", "False"})
    {
        FPropList* root = new FPropList(nullptr, "AUTO_LAUNCH_PREFS");
        root->AddPropPair("State", state);
        write(state[0] == 'T' ? "written-on" : "written-off", root);
    }
    FPropList* root = new FPropList(nullptr, "AUTO_LAUNCH_PREFS");
    root->AddPropPair("Before", "1");
    root->AddPropPair("State", "False");
    FPropList* extra = new FPropList(root, "EXTRA");
    extra->AddPropPair("Name", "kept");
    new FPropList(extra, "INNER");
    write("written-with-more", root);
    seeds.Add("8-bit-line", "<AUTO_LAUNCH_PREFS State=\"True\" />\n");
}
