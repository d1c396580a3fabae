#pragma once

// Small helpers shared by the fuzz targets of fuzz/. A target is one
// LLVMFuzzerTestOneInput that feeds its bytes to the program's own entry
// points; these only prepare what those entry points read (a scratch file,
// split fields) and check what a target must never see happen.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace lffuzz {

// This process's scratch folder: made on first use under $TMPDIR (else /tmp),
// removed with everything in it when the process exits.
const std::string& ScratchFolder();

// Writes the bytes to name inside the scratch folder (replacing it); its path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size, unsigned mode = 0600);

// Writes text to the absolute path (replacing it).
void WriteFileAt(const std::string& path, const std::string& text);

// The content of the file at path; "" when it cannot be read.
std::string ReadFileAt(const std::string& path);

// Every path under folder (relative, folders with a trailing "/"), to compare before and after.
std::set<std::string> Listing(const std::string& folder);

// Fails the run when the scratch folder holds anything but the given names
// (as Listing gives them) and what lies in the given folders ("home/"): for a
// target that only reads, whatever else appeared was written by the code under
// test where it must not write.
void CheckScratchHoldsOnly(const std::set<std::string>& names, const std::vector<std::string>& folders = {});

// Splits at NUL bytes into at most count fields; the last one takes the rest
// (with its NUL bytes). Missing fields are empty.
std::vector<std::string> SplitFields(const uint8_t* data, size_t size, size_t count);

// Installs a process-wide log function that formats every line (so that a
// bad format argument is seen) and drops it.
void QuietLog();

// The identity SDK's targets: the quiet log, and the console home (with the
// SDK's log) and the system root under the scratch folder.
void QuietSdkInScratch();

// Prints the failed expectation and aborts: a finding like any crash.
[[noreturn]] void Fail(const char* file, int line, const char* what);

}  // namespace lffuzz

#define LF_FUZZ_CHECK(condition)                                          \
    do {                                                                  \
        if (!(condition)) ::lffuzz::Fail(__FILE__, __LINE__, #condition); \
    } while (0)
