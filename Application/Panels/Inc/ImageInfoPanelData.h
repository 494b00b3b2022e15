// What the image information panel shows, without a widget: the capture
// table (how the camera took the picture), the development-settings table
// (how a raw file will be developed, or how a saved JPEG or TIFF file was
// made), the vocabulary that turns the camera's short property values into
// texts, and the texts of the file facts.
//
// Each table is a dictionary of texts addressed by a capital letter:
//   capture:  "imageInfoPanel_CaptureInfo_KEY_" + letter (label),
//             "imageInfoPanel_CaptureInfo_VALUE_" + letter (value), and the
//             value key + "_ICON" (name of an icon strip, empty for none) and
//             + "_ICON_POS" (frame index as text);
//   settings: "imageInfoPanel_K7RInfo_KEY_" + letter, "..._VALUE_" + letter.
// Texts are looked up by key through a lookup the owner gives (the string
// table in the program; the key itself in tests). Numbers take the locale's
// decimal separator except where a fixed point is asked for.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class FPropList;

class ImageInfoPanelData
{
public:
    using Lookup = std::function<std::u16string(std::string_view key)>;
    using Dict = std::map<std::string, std::u16string>;

    // Letters of the two tables in display order; the first is the header.
    static constexpr std::string_view kIndexCharList_CaptureInfo = "A,B,C,D,E,Q,F,G,H,I,J,K,L,M,N,O,P";
    static constexpr std::string_view kIndexCharList_K7RInfo = "A,B,C,D,E,F,G,H,I,J,K,L,M";
    // Icon strips: four frames stacked, frame n counted upward from the
    // bottom of the strip.
    static constexpr std::string_view kMeteringModeIconName = "MeteringModeIconsSm";
    static constexpr float kMeteringModeIconWidth = 16.0F;
    static constexpr float kMeteringModeIconHeight = 11.0F;
    static constexpr std::string_view kResolutionModeIconName = "ImgRes-12px-Icons-4frame";
    static constexpr float kResolutionModeIconWidth = 12.0F;
    static constexpr float kResolutionModeIconHeight = 12.0F;
    static constexpr char kMissingKey[] = "InfWinUnavailable473S";
    static constexpr char kBlankKey[] = "imageInfoPanelBlank";

    // `lookup` gives the text of a key; an empty function gives the key.
    explicit ImageInfoPanelData(Lookup lookup = {});

    // The letters of a list such as "A,B,C".
    static std::vector<char> Letters(std::string_view list);

    // --- Vocabulary ---
    // Stores `longKey` under "<function>_<shortKey>".
    void addShortKeyDict(std::string_view function, std::string_view shortKey, std::string_view longKey);
    // Fills the whole vocabulary.
    void setShortKeyDict();
    // The localization key of a short value in `function`, or the missing
    // key when the vocabulary has none.
    std::string getLongKeyName(std::string_view shortValue, std::string_view function) const;
    // The icon strip and its frame index of a short value, or "".
    std::string getIconName(std::string_view shortValue, std::string_view function) const;
    std::string getIconPos(std::string_view shortValue, std::string_view function) const;
    // Frame index of a frame text: 1, 2 or 3 for "1", "2", "3", else 0.
    static int FrameIndex(std::u16string_view text);
    const Dict& shortKeyDict() const { return _shortKeyDict; }

    // --- Capture table ---
    static std::string CaptureLabelKey(char letter);
    static std::string CaptureValueKey(char letter);
    // Labels as cleared, every value the blank text, no icons.
    void clearCaptureInfoDict();
    // Stores one entry; the owner is told (it shows the box again).
    void setCaptureInfoDictValue(const std::u16string& value, const std::string& key);
    // Fills the values from a file's property list; returns whether the file
    // is high ISO ("ISO" of 400 or more).
    bool setCaptureInfo(const FPropList& props);
    std::u16string captureLabel(char letter) const;
    std::u16string captureValue(char letter) const;
    std::string captureIconName(char letter) const;
    std::string captureIconPos(char letter) const;
    const Dict& captureInfoDict() const { return _CaptureInfoDict; }

    // --- Development-settings table ---
    static std::string K7RLabelKey(char letter);
    static std::string K7RValueKey(char letter);
    void clearK7RInfoDict();
    void setK7RInfoDictValue(const std::u16string& value, const std::string& key);
    // The part read from the property list.
    void setK7RInfoFromProps(const FPropList& props, bool rawFile);
    // The part that runs with or without a list: the raw file's header and
    // noise rows, the JPEG file's colour setting (`props` may be null).
    void setK7RInfoForKind(const FPropList* props, bool rawFile, bool jpegFile, bool highISO);
    std::u16string k7rLabel(char letter) const;
    std::u16string k7rValue(char letter) const;
    const Dict& k7rInfoDict() const { return _K7RInfoDict; }

    // Called after each stored entry.
    void setCaptureInfoChanged(std::function<void()> changed) { m_captureChanged = std::move(changed); }
    void setK7RInfoChanged(std::function<void()> changed) { m_k7rChanged = std::move(changed); }

    // --- File facts ---
    // "1024 B", "1.0 KB", "1024.0 KB", "1024.00 MB", "3.00 GB" (strict
    // thresholds, in the locale).
    static std::u16string fileSizeStrWithUnit(unsigned long long bytes);

    // The text of a key through the lookup.
    std::u16string Localized(std::string_view key) const;
    std::u16string missingText() const { return Localized(kMissingKey); }
    std::u16string blankText() const { return Localized(kBlankKey); }

    // The last chroma and luma noise reduction read (0.5 until a raw file's
    // list gives them).
    double chromaNoise() const { return m_chromaNoise; }
    double lumaNoise() const { return m_lumaNoise; }

private:
    std::u16string LongName(const std::u16string& shortValue, std::string_view function) const;
    std::u16string DescriptionValue(const FPropList& props, const char* key, const char* origKey,
                                    std::string_view function) const;

    Lookup m_lookup;
    Dict _CaptureInfoDict;
    Dict _K7RInfoDict;
    Dict _shortKeyDict;
    double m_chromaNoise = 0.5;
    double m_lumaNoise = 0.5;
    std::function<void()> m_captureChanged;
    std::function<void()> m_k7rChanged;
};
