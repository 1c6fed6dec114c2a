/*
 * Out-of-line constructor and defaulted destructor of the base connection.
 */
#include "VemDicomConnection.h"

TVemCustomDicomConnection::TVemCustomDicomConnection(TComponent* AOwner) : TComponent(AOwner) {}

TVemCustomDicomConnection::~TVemCustomDicomConnection() = default;
