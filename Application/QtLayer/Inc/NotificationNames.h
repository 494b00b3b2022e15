// The names of the notifications the windows post on the default centre
// (FNotificationCenter::Default()) and the keys of their user information.
// Names and keys are spelled exactly as the program has always stored and
// posted them. Constants: kNote_<name> for names, kInfo_<key> for keys.
#pragma once

// --- Main window, grid and folder tree --------------------------------------
// Object: the grid or the controller that changed the selection.
inline constexpr char kNote_SelectThumbnail[] = "SelectThumbnail";
// No object: the grid's shown-items array was rebuilt.
inline constexpr char kNote_ThumbnailViewArrayUpdated[] = "ThumbnailViewArrayUpdated";
// No object: a drawing pass or a thumbnail worker ended.
inline constexpr char kNote_UpdatingControlsAfterMakingThumbnail[] = "UpdatingControlsAfterMakingThumbnail";
// Object: the main window controller; locks or marks changed.
inline constexpr char kNote_ImageStatusIsUpdated[] = "ImageStatusIsUpdated";
// Object: a file path; a colour mode or white balance was written into it.
inline constexpr char kNote_ImagePropertyUpdatedNotification[] = "ImagePropertyUpdatedNotification";
// Object: a file path; the noise settings of the file changed.
inline constexpr char kNote_NoiseSettingsPropertyUpdatedNotification[] = "NoiseSettingsPropertyUpdatedNotification";
// No object: files were moved to the Trash.
inline constexpr char kNote_ImageDeleteNc[] = "ImageDeleteNc";
// Object: the main window controller; launching has finished.
inline constexpr char kNote_VBN_SPLASH_OFF[] = "VBN_SPLASH_OFF";
// The mark toggled between the main window and the slide show.
inline constexpr char kNote_VBN_DIDSET_MARK_FROM_MAINWINDOW[] = "VBN_DIDSET_MARK_FROM_MAINWINDOW";
inline constexpr char kNote_VBN_SET_MARK_FROM_SLIDESHOW[] = "VBN_SET_MARK_FROM_SLIDESHOW";
inline constexpr char kNote_VBN_SLIDESHOW_TOGGLE_MARKICON[] = "VBN_SLIDESHOW_TOGGLE_MARKICON";
// The camera view was clicked, or a camera with a card was attached.
inline constexpr char kNote_kCameraViewClickedNotification[] = "kCameraViewClickedNotification";
// No object: an import deleted images from the camera.
inline constexpr char kNote_CameraListIsUpdated[] = "CameraListIsUpdated";
// Object: the tree item; user information kInfo_OldPath, kInfo_NewPath.
inline constexpr char kNote_FolderRenamedNotification[] = "FolderRenamedNotification";
// No object: the folder tree deleted a folder.
inline constexpr char kNote_FolderDeleteNc[] = "FolderDeleteNc";
// Object: the list of file names copied or moved.
inline constexpr char kNote_FileCopiedFromDriveNotification[] = "FileCopiedFromDriveNotification";
// A rename panel renamed files. From the batch panel, object: the old
// paths; user information kInfo_filePath, kInfo_fileName, kInfo_newName.
inline constexpr char kNote_FileRenameNc[] = "FileRenameNc";
// Object: the held button.
inline constexpr char kNote_ImageButtonDown[] = "ImageButtonDown";
// Object: the control; user information kInfo_modeValue.
inline constexpr char kNote_ModeChangerSetModeValue[] = "ModeChangerSetModeValue";
// A review window deleted a file of the main window's folder.
inline constexpr char kNote_HandleDeleteInReviewSyncSameDir[] = "HandleDeleteInReviewSyncSameDir";

// --- Review window, adjustment panel, saving and slide show -----------------
inline constexpr char kNote_AReviewWindowWillClose[] = "AReviewWindowWillClose";
inline constexpr char kNote_SettingComboBoxSetTitleUnTitled[] = "SettingComboBoxSetTitleUnTitled";
// User information kInfo_SettingName.
inline constexpr char kNote_SettingComboBoxSetTitleNotification[] = "SettingComboBoxSetTitleNotification";
// User information kInfo_grayPointButtonState.
inline constexpr char kNote_EditPanelGrayPointButtonStateChanged[] = "EditPanelGrayPointButtonStateChanged";
inline constexpr char kNote_SavingWillStart[] = "SavingWillStart";
// User information kInfo_outputDirPath.
inline constexpr char kNote_ImageSaveingCompleteNotification[] = "ImageSaveingCompleteNotification";

// --- The workspace and the window layer --------------------------------------
// User information kInfo_path: the mount point.
inline constexpr char kNote_NSWorkspaceDidMountNotification[] = "NSWorkspaceDidMountNotification";
inline constexpr char kNote_NSWorkspaceDidUnmountNotification[] = "NSWorkspaceDidUnmountNotification";
inline constexpr char kNote_NSWorkspaceDidPerformFileOperationNotification[] = "NSWorkspaceDidPerformFileOperationNotification";
// Object: the edited text field.
inline constexpr char kNote_NSControlTextDidChangeNotification[] = "NSControlTextDidChangeNotification";
// Object: the view whose bounds changed.
inline constexpr char kNote_NSViewBoundsDidChangeNotification[] = "NSViewBoundsDidChangeNotification";

// --- User-information keys ---------------------------------------------------
inline constexpr char kInfo_modeValue[] = "modeValue";
inline constexpr char kInfo_OldPath[] = "OldPath";
inline constexpr char kInfo_NewPath[] = "NewPath";
inline constexpr char kInfo_outputDirPath[] = "outputDirPath";
inline constexpr char kInfo_SettingName[] = "SettingName";
inline constexpr char kInfo_grayPointButtonState[] = "grayPointButtonState";
inline constexpr char kInfo_filepathStr[] = "filepathStr";
inline constexpr char kInfo_indexNumber[] = "indexNumber";
inline constexpr char kInfo_markState[] = "markState";
inline constexpr char kInfo_filePath[] = "filePath";
inline constexpr char kInfo_fileName[] = "fileName";
inline constexpr char kInfo_newName[] = "newName";
inline constexpr char kInfo_path[] = "path";
