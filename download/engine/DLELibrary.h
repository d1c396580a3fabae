#pragma once

#include "download/engine/DLEStructs.h"
#include "download/engine/FileDownloadManager.h"

// Engine version written at the start of the log.
extern const char* const kGDEVersion;

// Starts the engine log and makes a zeroed library reference: 0, or 30 when
// the reference is already set (it is kept).
int createDLELibRef(DLELibraryStruct*& ref);
// Ends the engine log and frees the reference: 0, or -3 for a null one.
int closeDLELibRef(DLELibraryStruct*& ref);

// A new file downloader: 0; -3 without a library reference; 30 when the
// handle is already set; -1 when it cannot be made.
int createFileDownloader(DLELibraryStruct*& ref, DLEFileDownloadHandle*& handle);
// Closes the download and destroys the handle: closeDownloader's result, or
// -3 for a null handle.
int closeFileDownloader(DLEFileDownloadHandle*& handle);
