#pragma once

#include <string>

// Stored folder references of the installed-products database. On this
// platform alias data is the Base64 of the path's UTF-8 bytes and bookmark
// data the Base64 of a "file://" URL; writers of the database store them so.
namespace InstallDirAlias {

// Absolute path of alias data; false for empty or undecodable data.
bool ResolveAliasData(const std::string& stored, std::string& path);
// Path of bookmark data (characters outside Base64 are ignored); false when
// it does not decode to an absolute "file://" URL.
bool ResolveBookmarkData(const std::string& stored, std::string& path);

}  // namespace InstallDirAlias
