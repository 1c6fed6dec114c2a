#pragma once

#include <string>

#include "Classes.h"

// The run log of the front end: one file per run, <PROGRAMDATA>/ZEL_KESTRA_Twain/LOGs/<start stamp>.LOG,
// where each line is the local time in the long time format, " -> " and the message. The lines are kept in
// memory and the whole list replaces the file after every line, so the file is complete at every moment.
// Logging never disturbs the program: every failure while logging is swallowed.
class TRunLog {
 public:
  // Determines and creates the log folders and names this run's file from the clock's present time. A folder
  // that cannot be created is no error; the lines are then kept in memory only. Temporary files that
  // interrupted saves of earlier runs' logs left in the log folder are removed (see SaveLeftovers.h).
  void InitFolders();
  // Appends the line and writes the whole log to its file.
  void AddLog(const std::string& Message);

  // "YYYY-MM-DD_hh-mm-ss" of the clock's present local time.
  static std::string LogFileStamp();
  // Decimal text of Number with "0" added on the left up to Width characters.
  static std::string ZeroPad(int Number, int Width);

  std::string FLogFolder;
  std::string FLogFileName;
  TStringList FLogList;
};

// The messages of the run log, exactly as service technicians know them.
namespace LogText {
inline constexpr const char* CreateTwainInterface = "Create Twain interface ---------------------->";
inline constexpr const char* LoadFilterListStart = "Load filter List - START";
inline constexpr const char* LoadFilterListDone = "Load filter List - DONE";
inline constexpr const char* LoadOptionsStart = "Load Options - START";
inline constexpr const char* LoadOptionsDone = "Load Options - DONE";
inline constexpr const char* FormActivated = "Form activated. Enabled statur timer";
inline constexpr const char* StartAcquisitionProcedure = "Start Acquisition Procedure";
inline constexpr const char* StartupStep1 = "Startup - Step 1";
inline constexpr const char* StartupStep2 = "Startup - Step 2";
inline constexpr const char* StartupStep3 = "Startup - Step 3";
inline constexpr const char* StartupStep4 = "Startup - Step 4";
inline constexpr const char* StartupStep5 = "Startup - Step 5";
inline constexpr const char* StartupRunVKey = "Startup - Run VKey: ";      // + program path
inline constexpr const char* StartupVKeyTitle = "Startup - VKey Title: ";  // + window title
inline constexpr const char* CannotStartVirtualKeyboard = "Cannot Start Virtual keyboard";
inline constexpr const char* StartVirtualKeyboard = "Start Virtual keyboard --------------------->";
inline constexpr const char* InitTempFolderStart = "Startup - Initialize temporary folder - Start";
inline constexpr const char* InitTempFolderDone = "Startup - Initialize temporary folder - Done";
inline constexpr const char* AppRunStartupCode = "Startup - App Run strtup code:";  // + shell result
inline constexpr const char* ErrorRunningVirtualKeyboard = "Startup - Error running virtual keyboard";
inline constexpr const char* CannotStartTheVirtualKeyboard =
    "Cannot start the Virtual Keyboard (";  // + path + ")"
inline constexpr const char* WaitVKeyActivation = "Startup - Wait VKey activation";
inline constexpr const char* VKeyActivated = "Startup - VKey activated";
inline constexpr const char* WaitVKeyTerminate = "Startup - Wait VKey terminate";
inline constexpr const char* VKeyTerminated = "Startup - VKey terminated";
inline constexpr const char* LookForAcquiredImages = "Look for acquired images";
inline constexpr const char* ImageAcquired = "Image acquired: ";  // + file path
inline constexpr const char* TryToLoadDicomImage = "Try to load dicom image";
inline constexpr const char* LoadDicomImage = "Load dicom image: ";        // + file path
inline constexpr const char* DicomImageLoaded = "Dicom image loaded: ";    // + file path
inline constexpr const char* ApplyPluginFilter = "Apply plugin filter: ";  // + combo index
inline constexpr const char* FilterClose = "Filter close";
inline constexpr const char* AssignDicomImageToBitmap = "Assign Dicom image to bitmap";
inline constexpr const char* DicomImageAssignedToBitmap = "Dicom image assigned to bitmap";
inline constexpr const char* SaveBitmapFileTo = "Save bitmap file to: ";  // + file path + ".BMP"
inline constexpr const char* BitmapFileSaved = "Bitmap file saved";
inline constexpr const char* OpenBitmapImage = "Open bitmap image";
inline constexpr const char* CreateBitmapToSend = "Create bitmap to send";
inline constexpr const char* ConvertToGrayscale = "Convert to grayscale";
inline constexpr const char* SaveConvertedImageToFile = "Save converted image to file: ";  // + file path
inline constexpr const char* ImageConvertedToGrayscale = "Image converted to grayscale";
inline constexpr const char* LoadFinalImageToSend = "Load final image to send";
inline constexpr const char* LoadFinalBitmapVersionToSend = "Load final bitmap version to send";
inline constexpr const char* AssignImageToPicture = "Assign Image To Picture";
inline constexpr const char* ImageToPictureAssigned = "Image To Picture Assigned";
inline constexpr const char* StartupImagesAcquired = "Startup - Images acquired";
inline constexpr const char* StartupNoImagesAcquired = "Startup - NO Images acquired";
inline constexpr const char* CloseTwainInterface = "Close TWAIN interface ---------------------> DONE";
inline constexpr const char* DestroyTwainInterface = "Destroy Twain interface ---------------------->";
}  // namespace LogText
