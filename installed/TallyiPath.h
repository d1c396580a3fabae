#pragma once

#include <cstdint>
#include <string>

// Paths of the payload database: "<local Application Support>/Tarvo/tally".
// Results of the create and access functions are payload-database codes.

bool tallyiDbPath(std::string& path);
// false when the two lengths together exceed 1024.
bool tallyiPathAppend(const std::string& base, const std::string& name, std::string& out);
bool tallyiPathParent(const std::string& path, std::string& parent);
// Existence tests do not follow symbolic links.
bool tallyiPathExists(const std::string& path);
bool tallyiFileExists(const std::string& path);
bool tallyiDirectoryExists(const std::string& path);
uint32_t tallyiCreateDirectory(const std::string& path);
uint32_t tallyiCreatePath(const std::string& path);
// Root-owned, admin-group folder 0755 and file 0644.
void tallyiSetDbAccess(const std::string& folder, const std::string& fileName);
