// The keys under which the program keeps its settings in the user defaults
// (FUserDefaults::Standard()) and its own preferences (Preferences, the same
// store, written through at once), and the fixed texts some of them hold.
// Keys are spelled exactly as the program has always stored them, so files
// of earlier runs keep their meaning. Constants: kDefault_<key> for user
// defaults, kPref_<key> for preferences, kDefaultValue_<text> for values.
#pragma once

// --- Main window and grid -----------------------------------------------------
// The frame of a window kept under its autosave name: the prefix and the
// name, as in kDefault_NSWindowFrameMainWindow.
inline constexpr char kDefault_NSWindowFramePrefix[] = "NSWindow Frame ";
inline constexpr char kDefault_NSWindowFrameMainWindow[] = "NSWindow Frame MainWindow";
inline constexpr char kDefault_ThumbnailViewKind[] = "ThumbnailViewKind";                      // integer
inline constexpr char kDefault_ThumbnailViewMode[] = "ThumbnailViewMode";                      // integer
inline constexpr char kDefault_ThumbnailSize[] = "ThumbnailSize";                              // double
inline constexpr char kDefault_ThumbnailSortDescent[] = "ThumbnailSortDescent";                // flag
inline constexpr char kDefault_ThumbnailSortBy[] = "ThumbnailSortBy";                          // integer
inline constexpr char kDefault_splitLeftWidthInMainWindow[] = "splitLeftWidthInMainWindow";    // double
inline constexpr char kDefault_ThumbnailViewDetailedButtonState[] = "ThumbnailViewDetailedButtonState"; // integer
inline constexpr char kDefault_IsOpenImageInfoPanel[] = "IsOpenImageInfoPanel";                // "open" / "close"
inline constexpr char kDefaultValue_open[] = "open";
inline constexpr char kDefaultValue_close[] = "close";

// --- First run and preferences window ----------------------------------------
inline constexpr char kDefault_LicenseAgreeChecked[] = "LicenseAgreeChecked";                  // "CHECKED"
inline constexpr char kDefaultValue_CHECKED[] = "CHECKED";
inline constexpr char kDefault_OpeningAdjustmentMode[] = "OpeningAdjustmentMode";              // integer

// --- Batch save and export from the main window ------------------------------
inline constexpr char kDefault_MainSaveTargetGroup[] = "MainSaveTargetGroup";                  // integer
inline constexpr char kDefault_MainSaveAdjustMode[] = "MainSaveAdjustMode";                    // integer
inline constexpr char kDefault_MainSaveOutputSize[] = "MainSaveOutputSize";                    // integer
inline constexpr char kDefault_MainSaveColorSpace[] = "MainSaveColorSpace";                    // integer
inline constexpr char kDefault_MainSaveFileFormat[] = "MainSaveFileFormat";                    // integer
inline constexpr char kDefault_MainSaveQualityValue[] = "MainSaveQualityValue";                // integer
inline constexpr char kDefault_MainSaveK7RSettingChBState[] = "MainSaveK7RSettingChBState";    // integer
inline constexpr char kDefault_MainSaveK7RSettingChBEnabled[] = "MainSaveK7RSettingChBEnabled"; // flag
inline constexpr char kDefault_MainSaveCustomSetting[] = "MainSaveCustomSetting";              // text, a named setting's name
inline constexpr char kDefault_MainSaveQualityNeedSetZero[] = "MainSaveQualityNeedSetZero";    // "ToDefault" / "ToZero"
inline constexpr char kDefault_MainJPEGExportTargetGroup[] = "MainJPEGExportTargetGroup";      // integer
inline constexpr char kDefaultValue_ToDefault[] = "ToDefault";
inline constexpr char kDefaultValue_ToZero[] = "ToZero";

// --- Review window and its save-as panel --------------------------------------
inline constexpr char kDefault_ReviewWindowLeft[] = "ReviewWindowLeft";                        // double: origin x
inline constexpr char kDefault_ReviewWindowRight[] = "ReviewWindowRight";                      // double: origin y
inline constexpr char kDefault_ReviewWindowWidth[] = "ReviewWindowWidth";                      // double
inline constexpr char kDefault_ReviewWindowHeight[] = "ReviewWindowHeight";                    // double
inline constexpr char kDefault_ReviewLoupeButtonPushed[] = "ReviewLoupeButtonPushed";          // flag
inline constexpr char kDefault_ReviewLoupeRatioIndex[] = "ReviewLoupeRatioIndex";              // integer
inline constexpr char kDefault_ReviewIsLoupeRatioIndexSaved[] = "ReviewIsLoupeRatioIndexSaved"; // flag
inline constexpr char kDefault_ReviewSaveOutputSize[] = "ReviewSaveOutputSize";                // integer
inline constexpr char kDefault_ReviewSaveColorSpace[] = "ReviewSaveColorSpace";                // integer
inline constexpr char kDefault_ReviewSaveFileFormat[] = "ReviewSaveFileFormat";                // integer
inline constexpr char kDefault_ReviewSaveQualityValue[] = "ReviewSaveQualityValue";            // integer
inline constexpr char kDefault_ReviewSaveQualityNeedSetZero[] = "ReviewSaveQualityNeedSetZero"; // "ToDefault" / "ToZero"
inline constexpr char kDefault_ReviewSaveK7RSettingChBState[] = "ReviewSaveK7RSettingChBState"; // integer, read as flag
inline constexpr char kDefault_ReviewSaveK7RSettingChBEnabled[] = "ReviewSaveK7RSettingChBEnabled"; // flag

// --- Adjustment modes and custom settings -------------------------------------
// Raw files.
inline constexpr char kDefault_K7RAdjustmentMode[] = "K7RAdjustmentMode";                      // integer
inline constexpr char kDefault_K7RCustomExposure[] = "K7RCustomExposure";                      // double
inline constexpr char kDefault_K7RCustomBlackness[] = "K7RCustomBlackness";                    // double
inline constexpr char kDefault_K7RCustomContrast[] = "K7RCustomContrast";                      // double
inline constexpr char kDefault_K7RCustomHighlight[] = "K7RCustomHighlight";                    // double
inline constexpr char kDefault_K7RCustomSaturation[] = "K7RCustomSaturation";                  // double
inline constexpr char kDefault_K7RCustomSharpness[] = "K7RCustomSharpness";                    // double
inline constexpr char kDefault_K7RCustomRetinex[] = "K7RCustomRetinex";                        // double
inline constexpr char kDefault_K7RCustomColorAdjustR[] = "K7RCustomColorAdjustR";              // double
inline constexpr char kDefault_K7RCustomColorAdjustG[] = "K7RCustomColorAdjustG";              // double
inline constexpr char kDefault_K7RCustomColorAdjustB[] = "K7RCustomColorAdjustB";              // double
inline constexpr char kDefault_K7RCustomColorSpace[] = "K7RCustomColorSpace";                  // integer
inline constexpr char kDefault_K7RCustomChromaNoise[] = "K7RCustomChromaNoise";                // double
inline constexpr char kDefault_K7RCustomLumaNoise[] = "K7RCustomLumaNoise";                    // double
// JPEG and TIFF files.
inline constexpr char kDefault_JTAdjustmentMode[] = "JTAdjustmentMode";                        // integer
inline constexpr char kDefault_JTCustomExposure[] = "JTCustomExposure";                        // double
inline constexpr char kDefault_JTCustomBlackness[] = "JTCustomBlackness";                      // double
inline constexpr char kDefault_JTCustomContrast[] = "JTCustomContrast";                        // double
inline constexpr char kDefault_JTCustomHighlight[] = "JTCustomHighlight";                      // double
inline constexpr char kDefault_JTCustomSaturation[] = "JTCustomSaturation";                    // double
inline constexpr char kDefault_JTCustomSharpness[] = "JTCustomSharpness";                      // double
inline constexpr char kDefault_JTCustomColorAdjustR[] = "JTCustomColorAdjustR";                // double
inline constexpr char kDefault_JTCustomColorAdjustG[] = "JTCustomColorAdjustG";                // double
inline constexpr char kDefault_JTCustomColorAdjustB[] = "JTCustomColorAdjustB";                // double
inline constexpr char kDefault_JTCustomColorSpace[] = "JTCustomColorSpace";                    // integer

// --- Adjustment panel -----------------------------------------------------------
inline constexpr char kDefault_EditPanelSettingName[] = "EditPanelSettingName";                // text
inline constexpr char kDefault_EditPanelIsGrayPointMode[] = "EditPanelIsGrayPointMode";        // flag
inline constexpr char kDefault_EditPanelIsWarningCheckBoxPushed[] = "EditPanelIsWarningCheckBoxPushed"; // flag
inline constexpr char kDefault_EditPanelRedCounterValue[] = "EditPanelRedCounterValue";        // integer
inline constexpr char kDefault_EditPanelBlueCounterValue[] = "EditPanelBlueCounterValue";      // integer
inline constexpr char kDefault_EditPanelRedAndBlueValueSaved[] = "EditPanelRedAndBlueValueSaved"; // flag
inline constexpr char kDefault_EditPanelRectSaved[] = "EditPanelRectSaved";                    // flag
inline constexpr char kDefault_EditPanelRectLeft[] = "EditPanelRectLeft";                      // double
inline constexpr char kDefault_EditPanelRectTop[] = "EditPanelRectTop";                        // double
inline constexpr char kDefault_IsClosedEditPanelKey[] = "IsClosedEditPanelKey";                // flag
// Sections closed by the user (true = closed).
inline constexpr char kDefault_EditPanelIsImageModeViewClose[] = "EditPanelIsImageModeViewClose";
inline constexpr char kDefault_EditPanelIsImageCompensationViewClose[] = "EditPanelIsImageCompensationViewClose";
inline constexpr char kDefault_EditPanelIsWhiteBalanceViewClose[] = "EditPanelIsWhiteBalanceViewClose";
inline constexpr char kDefault_EditPanelIsColroModeViewClose[] = "EditPanelIsColroModeViewClose";
inline constexpr char kDefault_EditPanelIsColorAdjustViewClose[] = "EditPanelIsColorAdjustViewClose";
inline constexpr char kDefault_EditPanelIsNoiseReductionViewClose[] = "EditPanelIsNoiseReductionViewClose";
inline constexpr char kDefault_EditPanelIsHistogramViewClose[] = "EditPanelIsHistogramViewClose";

// --- Slide show ------------------------------------------------------------------
inline constexpr char kDefault_slideshow_selected_duration[] = "slideshow_selected_duration";  // text "1".."10"
inline constexpr char kDefault_slideshow_selected_transition[] = "slideshow_selected_transition"; // text
inline constexpr char kDefault_slideshow_loop[] = "slideshow_loop";                            // "ON" / "OFF"
inline constexpr char kDefaultValue_ON[] = "ON";
inline constexpr char kDefaultValue_OFF[] = "OFF";

// --- The application's own preferences (Preferences) ---------------------------
// Text: the POSIX path of the folder the main window shows.
inline constexpr char kPref_CurrentDir[] = "CurrentDir";
// Print options.
inline constexpr char kPref_Print_Size_Index[] = "Print_Size_Index";                          // integer
inline constexpr char kPref_Auto_Rotate_Enable[] = "Auto_Rotate_Enable";                      // flag
inline constexpr char kPref_Auto_Crop_Enable[] = "Auto_Crop_Enable";                          // flag
inline constexpr char kPref_Image_Dup_Num_Enable[] = "Image_Dup_Num_Enable";                  // flag
inline constexpr char kPref_Image_Dup_Num[] = "Image_Dup_Num";                                // integer
inline constexpr char kPref_Enable_Print_Info[] = "Enable_Print_Info";                        // flag
inline constexpr char kPref_Enable_Basic_Print_Info[] = "Enable_Basic_Print_Info";            // flag
inline constexpr char kPref_Enable_Capture_Print_Info[] = "Enable_Capture_Print_Info";        // flag
inline constexpr char kPref_Print_Info_Font[] = "Print_Info_Font";                            // bytes
inline constexpr char kPref_Print_Info_Text_Color[] = "Print_Info_Text_Color";                // bytes
inline constexpr char kPref_Print_Info_Position_Index[] = "Print_Info_Position_Index";        // integer
inline constexpr char kPref_Enable_Print_HeaderFooter[] = "Enable_Print_HeaderFooter";        // flag
inline constexpr char kPref_Print_HeaderFooter_Strijng[] = "Print_HeaderFooter_Strijng";      // text
inline constexpr char kPref_Print_HF_Font[] = "Print_HF_Font";                                // bytes
inline constexpr char kPref_Print_HF_Text_Color[] = "Print_HF_Text_Color";                    // bytes
inline constexpr char kPref_Print_HeaderFooter_Position_Index[] = "Print_HeaderFooter_Position_Index"; // integer
