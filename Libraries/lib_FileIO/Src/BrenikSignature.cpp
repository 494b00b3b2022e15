/*
 * Maps each known signature to the type of its value. The table starts with 33 listed signatures,
 * followed by 160 consecutive ones counted up from the value of "dish", whose types DishBlockType
 * derives from their distance k to it. MakeTable joins the two parts during compilation, and the
 * build stops when the row count, the uniqueness or the type range is broken. At run time
 * BrenikSignatureType just searches the finished TagInfo, so no set-up call is needed.
 */
#include "BrenikSignature.h"

#include <array>

namespace
{
constexpr BrenikSignature kDish = MakeBrenikSignature("dish");

constexpr bool In(int k, int first, int last)
{
    return k >= first && k <= last;
}

// Types of the block of 160 signatures that follows the value of "dish".
constexpr int DishBlockType(int k)
{
    if (k == 1 || k == 3 || In(k, 8, 16) || k == 32 || k == 35 || k == 38 || k == 41 || In(k, 43, 50) ||
        k == 64 || In(k, 146, 150))
        return kBrenikTagInt;
    if (k == 4 || In(k, 17, 27) || In(k, 58, 63) || k == 65)
        return kBrenikTagDouble;
    // From 66 to 138 every eighth offset is a string: 66, 74, 82 and so on. This test must stay
    // ahead of the one for 67 to 145, which would otherwise take 74 for a double array.
    if (k == 2 || k == 6 || k == 7 || k == 31 || k == 34 || k == 37 || k == 40 || (In(k, 66, 138) && (k - 66) % 8 == 0))
        return kBrenikTagString;
    if (k == 0 || k == 33 || k == 36 || k == 39 || k == 42 || In(k, 51, 57))
        return kBrenikTagIntArray;
    if (k == 5 || In(k, 28, 30) || In(k, 67, 145) || In(k, 151, 159))
        return kBrenikTagDoubleArray; // 67..145 minus the texts taken above
    // Offsets 0 to 159 are all covered by the tests above, so only a k outside the block gets
    // here.
    return kBrenikTagUnknown;
}

constexpr BrenikTagInfo kNamed[] = {
    {MakeBrenikSignature("lens"), kBrenikTagString}, {MakeBrenikSignature("lnuq"), kBrenikTagString},
    {MakeBrenikSignature("focl"), kBrenikTagDouble}, {MakeBrenikSignature("sfsp"), kBrenikTagString},
    {MakeBrenikSignature("issd"), kBrenikTagInt},    {MakeBrenikSignature("sssd"), kBrenikTagString},
    {MakeBrenikSignature("ctmp"), kBrenikTagDouble}, {MakeBrenikSignature("drks"), kBrenikTagString},
    {MakeBrenikSignature("drkl"), kBrenikTagString}, {MakeBrenikSignature("camf"), kBrenikTagString},
    {MakeBrenikSignature("imgn"), kBrenikTagInt},    {MakeBrenikSignature("roln"), kBrenikTagInt},
    {MakeBrenikSignature("came"), kBrenikTagString}, {MakeBrenikSignature("excp"), kBrenikTagDouble},
    {MakeBrenikSignature("blkn"), kBrenikTagDouble}, {MakeBrenikSignature("cont"), kBrenikTagDouble},
    {MakeBrenikSignature("hilt"), kBrenikTagDouble}, {MakeBrenikSignature("cadr"), kBrenikTagDouble},
    {MakeBrenikSignature("cadg"), kBrenikTagDouble}, {MakeBrenikSignature("cadb"), kBrenikTagDouble},
    {MakeBrenikSignature("clsp"), kBrenikTagInt},    {MakeBrenikSignature("nred"), kBrenikTagDouble},
    {MakeBrenikSignature("ngrn"), kBrenikTagDouble}, {MakeBrenikSignature("nblu"), kBrenikTagDouble},
    {MakeBrenikSignature("ndat"), kBrenikTagString}, {MakeBrenikSignature("nfnm"), kBrenikTagString},
    {MakeBrenikSignature("nptx"), kBrenikTagInt},    {MakeBrenikSignature("npty"), kBrenikTagInt},
    {MakeBrenikSignature("exst"), kBrenikTagString}, {MakeBrenikSignature("exsu"), kBrenikTagInt},
    {MakeBrenikSignature("ffsp"), kBrenikTagDouble}, {MakeBrenikSignature("fssd"), kBrenikTagDouble},
    {MakeBrenikSignature("rawh"), kBrenikTagIntArray},
};
constexpr int kNamedRows = sizeof kNamed / sizeof kNamed[0];
constexpr int kDishRows = 160;
// A new row in kNamed needs kTagInfoRows raised with it; at present 33 + 160 = 193.
static_assert(kNamedRows + kDishRows == kTagInfoRows, "the table has 193 rows");

constexpr std::array<BrenikTagInfo, kTagInfoRows> MakeTable()
{
    std::array<BrenikTagInfo, kTagInfoRows> table{};
    for (int i = 0; i < kNamedRows; ++i)
        table[i] = kNamed[i];
    // k = 0 fills row 33 and k = 159 fills row 192, the last one.
    for (int k = 0; k < kDishRows; ++k)
        table[kNamedRows + k] = {kDish + BrenikSignature(k), DishBlockType(k)};
    return table;
}

constexpr std::array<BrenikTagInfo, kTagInfoRows> kTable = MakeTable();

constexpr bool RowsAreDistinctAndTyped()
{
    for (int i = 0; i < kTagInfoRows; ++i)
    {
        if (kTable[i].type < kBrenikTagInt || kTable[i].type > kBrenikTagDoubleArray)
            return false;
        for (int j = i + 1; j < kTagInfoRows; ++j)
            if (kTable[i].signature == kTable[j].signature)
                return false;
    }
    return true;
}
static_assert(RowsAreDistinctAndTyped(), "every signature appears once, with a type of 1 to 5");
} // namespace

// Initialised from a compile-time constant, so static initialisers elsewhere can already search
// it.
const std::array<BrenikTagInfo, kTagInfoRows> TagInfo = kTable;

int BrenikSignatureType(BrenikSignature signature)
{
    // Linear search; as no signature occurs twice, the order of the rows does not affect the
    // result.
    for (const BrenikTagInfo& row : TagInfo)
        if (row.signature == signature)
            return row.type;
    return kBrenikTagUnknown;
}
