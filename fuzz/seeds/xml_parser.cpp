// Seeds of the XML reader: hand-written files of the dialect (8-bit, UTF-16
// in both byte orders, comments, texts, includes, "File_" names, conditional
// directives) and a file written by the parser's own writer.
#include "FPropList.h"
#include "FXmlParser.h"
#include "Seeds.h"
#include "Support/FileTestSupport.h"

namespace
{
const std::string kSeparator = "\n--next-file--\n";

lvfuzz::Bytes Utf16(const std::string& text, bool bigEndian)
{
    lvfuzz::Bytes bytes = bigEndian ? lvfuzz::Bytes{0xFE, 0xFF} : lvfuzz::Bytes{0xFF, 0xFE};
    for (const char c : text)
    {
        const auto unit = static_cast<uint8_t>(c);
        bytes.push_back(bigEndian ? 0 : unit);
        bytes.push_back(bigEndian ? unit : 0);
    }
    return bytes;
}
} // namespace

LV_FUZZ_SEEDS(xml_parser)
{
    const std::string plain =
        "<!-- settings -->\n<ROOT version=\"2\" name=\"a b\">\n\t<ITEM key=\"k1\" value=\"1.5\"/>\n"
        "\t<ITEM key=\"k2\">some text</ITEM>\n\t<GROUP><LEAF a=\"\" b=\"x\"/><!-- c --></GROUP>\n</ROOT>\n";
    seeds.Add("plain-8bit", plain);
    seeds.Add("utf16-little-endian", Utf16(plain, false));
    seeds.Add("utf16-big-endian", Utf16(plain, true));
    seeds.Add("includes",
              "<ROOT><xi:include href=\"f1.xml\"/><A/></ROOT>" + kSeparator +
                  "<LIB File_icon=\"f2.xml\"><xi:include href=\"f2.xml\"/></LIB>" + kSeparator + "<LEAF x=\"1\"/>");
    seeds.Add("include-root", "<xi:include href=\"f1.xml\"/>" + kSeparator + "<ROOT><B c=\"d\"/></ROOT>");
    seeds.Add("conditionals", "<ROOT><xi:define name=\"X\"/><xi:ifdef name=\"X\"><A/></xi:ifdef>"
                              "<xi:ifndef name=\"X\"><B/></xi:ifndef></ROOT>");

    // A tree written by the writer (UTF-16 little-endian with its mark).
    lvtest::TempFolder folder;
    FPropList* tree = new FPropList(nullptr, "SETTINGS");
    tree->AddPropPair("version", "3");
    FPropList* child = new FPropList(tree, "CAMERA");
    child->AddPropPair("model", "Model-7");
    child->AddPropPair("iso", "400");
    new FPropList(child, "LENS");
    FUnicodeStr url = lvtest::DiskURL(folder / "written.xml");
    FXmlParser writer;
    if (writer.WriteXMLFile(tree, url))
        seeds.Add("written-by-xml-writer", lvtest::ReadFileBytes(folder / "written.xml"));
    FPropList::DeleteFPropList(tree);
}
