// The study-server connection as the study tables see it (TVemCustomDicomConnection): the server's host
// and port and the request operations the tables call. The base answers "nothing received" everywhere;
// a concrete connection (or a test's scripted one) overrides what it serves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "DCM_Attributes.h"

// The answers of the last request: element lists owned by the connection until a caller moves one out.
using TDicomAttributesList = std::vector<std::unique_ptr<TDicomAttributes>>;

class TVemCustomDicomConnection : public TComponent {
 public:
  explicit TVemCustomDicomConnection(TComponent* AOwner);
  ~TVemCustomDicomConnection() override;

  const std::string& GetHost() const { return FHost; }
  virtual void SetHost(const std::string& Value) { FHost = Value; }
  int GetPort() const { return FPort; }
  virtual void SetPort(int Value) { FPort = Value; }

  // The answers of the last request; nullptr when the connection keeps none.
  virtual TDicomAttributesList* GetResults() { return nullptr; }
  virtual void Disconnect() {}
  // The caller has finished with the results of a request.
  virtual void EndRequest() {}
  // Image identifiers of the query (at least the SOP Instance UID each) into GetResults; true when any
  // arrived. The query stays the caller's.
  virtual bool FindDatasets(TDicomAttributes* /*Query*/) { return false; }
  // Whole data sets of the query into GetResults; true when any arrived.
  virtual bool RetrieveDatasets(TDicomAttributes* /*Query*/) { return false; }
  // Sends a private request data set; true when answers arrived (GetResults, the first one carrying the
  // operation result and message). The request stays the caller's.
  virtual bool Execute(TDicomAttributes* /*Request*/) { return false; }
  virtual void GetDefaultHost(std::string& Host) { Host = "127.0.0.1"; }

 private:
  std::string FHost;
  int FPort = 0;
};
