// The window layer's side of the client libraries: the host dialog of the study-server connection, the
// message boxes of the connection and the study tables, the hourglass while a table refreshes and the
// timer of master-detail tables. The libraries below the window layer declare what they need
// (ClientPrompts.h, the connection's SetHostDialog, TableWindowHooks.h); this installs it.
#pragma once

// Installs the window layer's dialogs, cursor and timer into the connection and the study tables. Call
// once at start-up, before the first table or connection is used; calling it again does no harm.
void RegisterClientDialogs();
