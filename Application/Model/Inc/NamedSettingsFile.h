// settings.xml, the file of the named settings, in the program's own folder
// (getUserApplicationSuportFolderTORVA):
//
//   <CUSTOM>
//   	<SETTINGS>
//   		<SETTING Name="...">
//   			<DATA Blackness="0.00" Contrast=... Exposure Highlight Saturation Sharpness Retinex/>
//   			<DATA ColorSpace="4" ColorAdjustR="1.00000" ColorAdjustG=... ColorAdjustB=.../>
//   		</SETTING>
//   	</SETTINGS>
//   </CUSTOM>
//
// one SETTING per stored entry in list order, written by the property tree's
// writer (UTF-16 with its byte order mark, tabs, a complete new file put in
// place of the old one). Numbers use a full stop whatever the locale: two
// decimals for the seven values, five for the colour-adjust gains, a whole
// number for the colour space.
//
// No Qt: the panel's controller and its dialogs call these, and failures
// reach the user as alerts. Main thread only.
#pragma once

#include "FIPSettings.h"
#include "FUnicodeStr.h"

class FIFolder;
class FPropList;
class SettingEntryList;

class NamedSettingsFile
{
public:
    // The title of the alert shown when the program's folder cannot be
    // opened (its URL is the alert's text).
    static constexpr char kFolderErrorTitle[] = "Fail to get our \"Application Support\" folder";

    // The built-in first entry: named after "EditPanelWBSettingOriginal",
    // the seven values 0.0, colour adjust (1, 1, 1), colour space 2.
    static FUnicodeStr BuiltInName();
    static FIPSettings BuiltInSettings();

    // Rebuilds `list` from the file: empties it, adds the built-in entry
    // (id "Custom0", both flags cleared), then every SETTING of the file in
    // order (ids "Custom1", "Custom2", ...; a repeated name gives the
    // earlier entry the later values). A setting named like the built-in
    // entry is listed as that name followed by a number no other setting
    // has ("Original 2"), and so written back under it. A name is listed
    // without its control characters (CleanName), "Setting_Name" when none
    // or nothing else is left. A value that is not a finite number reads as
    // a missing one (1.0, colour space 1); values beyond their controls are
    // brought into their ranges (EditPanelRules::WithinControls: a slider
    // value beyond -2..2 to its end, a colour-adjust gain above 1 to 1, one
    // of 0 or less to 1.0); an unknown colour space reads 1. Returns the
    // number of SETTING elements read, which enables the panel's delete
    // button when above 0, or -1 when the folder could not be opened (the
    // button stays).
    // - No folder: an alert with kFolderErrorTitle and the folder's URL.
    // - No file (or a folder in its place), no tree, or a tree other than
    //   CUSTOM > SETTINGS: nothing said.
    // - A file that cannot be opened or parsed: the "MissingSourceError457S"
    //   alert.
    // In each of these cases the list holds the built-in entry alone.
    static int ReadSettings(SettingEntryList& list);

    // Writes every stored entry of `list` into the file. True when the file
    // now holds them. When the folder cannot be opened nothing is written
    // and nothing shown; when the writer fails (throws, or refuses the tree
    // or the file) the "MissingSourceError457S" alert is shown and the old
    // file stays as it was.
    static bool WriteSettings(const SettingEntryList& list);

    // `name` without its control characters (VisibleText::IsControl): a
    // name read from the file is listed so, since a line break or a zero
    // unit would show in no list as one line, and a zero unit cannot be
    // written back.
    static FUnicodeStr CleanName(const FUnicodeStr& name);

    // The tree WriteSettings writes (owned by the caller).
    static FPropList* MakeTree(const SettingEntryList& list);

private:
    // The program's folder, or null (the URL it tried in `url`). A URL that
    // names a file is no folder.
    static FIFolder* OpenFolder(FUnicodeStr& url);
    static void ShowFileErrorAlert();
};
