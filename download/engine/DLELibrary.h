#pragma once

#include "download/engine/DLEStructs.h"

// Engine version written at the start of the log.
extern const char* const kGDEVersion;

// Starts the engine log and makes a zeroed library reference: 0, or 30 when
// the reference is already set (it is kept).
int createDLELibRef(DLELibraryStruct*& ref);
// Ends the engine log and frees the reference: 0, or -3 for a null one.
int closeDLELibRef(DLELibraryStruct*& ref);
