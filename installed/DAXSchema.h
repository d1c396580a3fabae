#pragma once

#include <string>
#include <vector>

// Statements of the installed-products database schema.
namespace DAXSchema {

constexpr int kLatestVersion = 2;
constexpr const char* kSchemaVersionKey = "schema_version";
constexpr const char* kCompatibilityVersionKey = "schema_compatibility_version";
constexpr const char* kLatestVersionText = "2";
constexpr const char* kCompatibilityVersionText = "1";

// CREATE TABLE statements of the latest schema, dax_meta last.
const std::vector<std::string>& createStatements();
// The CREATE TABLE statement of dax_meta alone.
const std::string& createMetaTable();
// The script that brings version v to v + 1; empty when there is none.
const std::vector<std::string>& upgradeScript(int fromVersion);

}  // namespace DAXSchema
