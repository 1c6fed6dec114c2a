#pragma once

#include <string>

class TRegistry;

// Process-wide settings and names of the front end.

// ---- Settings of the current user, read when the main window is created ----

// The key of the front end's values in the settings store.
inline constexpr const char* SettingsKey = "\\Software\\Feltrix\\KESTRA_TWAIN";

inline constexpr const char* DefaultTcpIpAddress = "192.168.10.100";
inline constexpr int DefaultTcpIpPort = 8000;
inline constexpr int DefaultAutoGamma = 100;

extern int AutoFilterIndex;       // "AutoFilter": index of the plug-in filter selection, 0 is "NONE"
extern std::string TcpIpAddress;  // "TCPIPAddress": the device's address
extern int TcpIpPort;             // "TCPIPPort": the device's port
extern bool AutoClose;            // "AutoClose": hand over by itself after an acquisition
extern bool AdvancedFilters;      // "AdvancedFilters": the plug-in filter runs in the next acquisition
extern int AutoGamma;             // "AutoGamma": gamma slider after an acquisition, 100 = gamma 1.00
extern std::string Language;      // "Language": kept and written back only
extern bool SendRGB;              // "RGB": hand over the rendering as it is, not 8-bit gray

// The password that opens the calibration program from the options dialog. A setting with this default,
// read from the value "ServicePassword" when it holds a non-empty string; never written by the front end.
extern std::string ServicePassword;
inline constexpr const char* DefaultServicePassword = "9462";
inline constexpr const char* ServicePasswordValueName = "ServicePassword";

// How long the acquisition and calibration programs may take to show their windows, in seconds; the value
// "WindowWaitSeconds" (1 to 3600) replaces the default.
extern int WindowWaitSeconds;
inline constexpr int DefaultWindowWaitSeconds = 60;
inline constexpr const char* WindowWaitSecondsValueName = "WindowWaitSeconds";

// The key of the hand-off name cipher. It must be the key the TWAIN data source enciphers "CheckValue" with,
// so it is a setting: the value "HandOffKey" of the front end's settings key replaces this default when it
// exists (ReadHandOffKey).
extern std::string HandOffKey;
inline constexpr const char* DefaultHandOffKey = "63159847";
inline constexpr const char* HandOffKeyValueName = "HandOffKey";

// Takes HandOffKey from the open key of Registry when it holds a non-empty string value "HandOffKey".
void ReadHandOffKey(TRegistry& Registry);

// Puts every setting above back to its default (a new run, and tests).
void ResetSettings();

// ---- State of the run ----

extern int DefaultWindowWidth;  // window of the image at load, for "Reset"
extern int DefaultWindowCenter;
extern std::string AcquiredImageFile;  // the loaded N.DCM, for "Restore"
extern std::string AcquisitionFolder;  // set when the temporary folder is prepared for an acquisition

// ---- Outside names the front end relies on ----

inline constexpr const char* TwainWindowTitle = ">>Kestra Win10 TWAIN<<";
// Below the Windows folder.
inline constexpr const char* AcquisitionProgramPath = "Twain_32/KESTRA_Win10_TWAIN/Runtime/ZEL16KS.exe";
inline constexpr const char* AcquisitionWindowTitle = "KESTRA_TWAIN_KB";
inline constexpr const char* CalibrationProgramPath =
    "Twain_32/KESTRA_Win10_TWAIN/Runtime/ZIRIrovuzavodi.exe";
inline constexpr const char* CalibrationWindowTitle = "**ZELCALIB***PRNV***";
// Below the temporary folder; the program leaves its images there as 1.DCM ... 1000.DCM.
inline constexpr const char* AcquisitionFolderName = "DICOM16";
inline constexpr int MaxAcquiredImages = 1000;

// The folders of the plug-in filters: FilterBaseFolder is the common data folder + "/" + SuiteFolderName,
// the plug-in files lie in FilterBaseFolder + "/" + PlugInFolderName.
inline constexpr const char* SuiteFolderName = "Quorill Suite";
inline constexpr const char* PlugInFolderName = "CustomFilters/PlugIn";
extern std::string FilterBaseFolder;
