/*
 * Defines the process-wide settings and run state with their defaults, lets the settings store
 * override the hand-off key, and resets everything to those defaults.
 */
#include "uConst.h"

#include "Registry.h"

// These initial values must match those in ResetSettings, or a reset run would differ from a fresh
// start.
int AutoFilterIndex = 0;
std::string TcpIpAddress = DefaultTcpIpAddress;
int TcpIpPort = DefaultTcpIpPort;
bool AutoClose = false;
bool AdvancedFilters = false;
int AutoGamma = DefaultAutoGamma;
std::string Language = "ENG";
bool SendRGB = false;
std::string ServicePassword = DefaultServicePassword;
int WindowWaitSeconds = DefaultWindowWaitSeconds;
std::string HandOffKey = DefaultHandOffKey;

int DefaultWindowWidth = 2048;
int DefaultWindowCenter = 2048;
std::string AcquiredImageFile;
std::string AcquisitionFolder;
std::string FilterBaseFolder;

void ReadHandOffKey(TRegistry& Registry) {
  // When the value is absent, HandOffKey is left as it is.
  if (!Registry.ValueExists(HandOffKeyValueName)) return;
  std::string key = Registry.ReadString(HandOffKeyValueName);
  // An empty string is ignored too, so a blank value cannot clear the key.
  if (!key.empty()) HandOffKey = std::move(key);
}

// Besides the settings, this also clears the run state and FilterBaseFolder.
void ResetSettings() {
  AutoFilterIndex = 0;
  TcpIpAddress = DefaultTcpIpAddress;
  TcpIpPort = DefaultTcpIpPort;
  AutoClose = false;
  AdvancedFilters = false;
  AutoGamma = DefaultAutoGamma;
  Language = "ENG";
  SendRGB = false;
  ServicePassword = DefaultServicePassword;
  WindowWaitSeconds = DefaultWindowWaitSeconds;
  HandOffKey = DefaultHandOffKey;
  DefaultWindowWidth = 2048;
  DefaultWindowCenter = 2048;
  AcquiredImageFile.clear();
  AcquisitionFolder.clear();
  FilterBaseFolder.clear();
}
