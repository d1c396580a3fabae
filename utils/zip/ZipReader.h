#pragma once

// Zip reader on Debian's minizip 1.1, with the two accessors that release
// lacks. minizip's handle is opaque, so archives opened here read through our
// own positional I/O and are registered, which lets the accessors parse the
// end-of-central-directory records (ZIP64 too) and central headers themselves.

#include <minizip/unzip.h>

// The reader's internal record of the current entry.
struct unz_file_info64_internal {
    ZPOS64_T offset_curfile;  // offset of the entry's local header, as stored
};

// Opens an archive for reading; null on failure (errno tells why when the
// file itself could not be opened).
unzFile unzOpenIndexed(const char* path);

// Closes an archive opened with unzOpenIndexed.
int unzCloseIndexed(unzFile file);

// Offset of the central directory as the end-of-central-directory record
// (or its ZIP64 form) gives it. UNZ_OK, UNZ_PARAMERROR for a null or unknown
// handle, UNZ_BADZIPFILE when the records cannot be read.
int unzGetCentralDirOffset(unzFile file, ZPOS64_T* offset);

// unzGetCurrentFileInfo64, and the offset of the current entry's local header
// read from its central header (ZIP64 extra field when the field is full).
int unzGetCurrentFileInfo2(unzFile file, unz_file_info64* info, unz_file_info64_internal* internal,
                           char* fileName, uLong fileNameSize, void* extraField, uLong extraFieldSize,
                           char* comment, uLong commentSize);
