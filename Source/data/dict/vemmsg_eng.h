// English texts of the toolkit's message block (VemMsg.h).
#pragma once

// Assigns the 251 English texts to their variables of the message block (position 108 is left
// empty). Run once by InitVemMsg().
void AssignVemMsgEng();
