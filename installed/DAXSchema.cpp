#include "installed/DAXSchema.h"

namespace DAXSchema {
namespace {

struct Column {
    const char* name;
    const char* type;
    bool key;
    bool sinceV2;  // the processor-family columns were added by version 2
};

struct Table {
    const char* name;
    std::vector<Column> columns;
};

constexpr const char* V = "varchar(36)";

// In creation order.
const std::vector<Table>& tables() {
    static const std::vector<Table> t = {
        {"product_installation_info",
         {{"KorrCode", V, true, false},
          {"ProductVersion", V, true, false},
          {"ProcessorFamily", V, true, true},
          {"Status", "INT", false, false}}},
        {"package_installation_info",
         {{"KorrCode", V, true, false},
          {"ProductVersion", V, true, false},
          {"ProcessorFamily", V, true, true},
          {"PackageName", V, true, false},
          {"PackageVersion", V, true, false}}},
        {"product_installation_meta_info",
         {{"KorrCode", V, true, false},
          {"ProductVersion", V, true, false},
          {"ProcessorFamily", V, true, true},
          {"Key", "TEXT", true, false},
          {"Value", "TEXT", false, false}}},
        {"package_installation_meta_info",
         {{"KorrCode", V, true, false},
          {"ProductVersion", V, true, false},
          {"ProcessorFamily", V, true, true},
          {"PackageName", V, true, false},
          {"PackageVersion", V, true, false},
          {"Key", "TEXT", true, false},
          {"Value", "TEXT", false, false}}},
        {"product_reference_info",
         {{"KorrCode", V, true, false},
          {"ProductVersion", V, true, false},
          {"ProcessorFamily", V, true, true},
          {"ReferencingKorrCode", V, true, false},
          {"ReferencingProductVersion", V, true, false},
          {"ReferencingProcessorFamily", V, true, true},
          {"Type", "varchar", false, false}}},
        {"Package_reference_info",
         {{"PackageName", V, true, false},
          {"PackageVersion", V, true, false},
          {"KorrCode", V, true, false},
          {"ProductVersion", V, true, false},
          {"ProcessorFamily", V, true, true},
          {"Type", "TEXT", false, false}}},
        {"user_action_info",
         {{"KorrCode", V, true, false},
          {"ProductVersion", V, true, false},
          {"ProcessorFamily", V, true, true},
          {"Action", "TEXT", true, false},
          {"TimeOfAction", "TEXT", true, false}}},
        {"dax_meta", {{"Key", "TEXT", true, false}, {"Value", "TEXT", false, false}}},
    };
    return t;
}

std::string createTable(const Table& t, const std::string& name) {
    std::string sql = "CREATE TABLE " + name + " (";
    std::string keys;
    for (const Column& c : t.columns) {
        sql += std::string(c.name) + " " + c.type + ", ";
        if (c.key) keys += (keys.empty() ? "" : ", ") + std::string(c.name);
    }
    return sql + "CONSTRAINT pk PRIMARY KEY (" + keys + "))";
}

std::vector<std::string> buildUpgrade1To2() {
    std::vector<std::string> s = {
        "DROP INDEX PackageInstallationInfo_index_all",
        "DROP INDEX PackageInstallationMetaInfo_index_all",
        "DROP INDEX ProductInstallationInfo_index_all",
        "DROP INDEX ProductInstallationMetaInfo_index_all",
    };
    const char* order[] = {"product_installation_info",      "product_installation_meta_info",
                           "package_installation_info",      "package_installation_meta_info",
                           "product_reference_info",         "Package_reference_info",
                           "user_action_info"};
    for (const char* name : order) {
        const Table* table = nullptr;
        for (const Table& t : tables())
            if (std::string(t.name) == name) table = &t;
        const std::string fresh = std::string(name) + "_new";
        std::string oldColumns;
        for (const Column& c : table->columns)
            if (!c.sinceV2) oldColumns += (oldColumns.empty() ? "" : ", ") + std::string(c.name);
        s.push_back(createTable(*table, fresh));
        s.push_back("INSERT INTO " + fresh + " (" + oldColumns + ") SELECT " + oldColumns + " FROM " + name);
        for (const Column& c : table->columns)
            if (c.sinceV2) s.push_back("UPDATE " + fresh + " SET " + c.name + " = '64Bit'");
        s.push_back(std::string("DROP TABLE ") + name);
        s.push_back("ALTER TABLE " + fresh + " RENAME TO " + name);
    }
    return s;
}

}  // namespace

const std::vector<std::string>& createStatements() {
    static const std::vector<std::string> s = [] {
        std::vector<std::string> out;
        for (const Table& t : tables()) out.push_back(createTable(t, t.name));
        return out;
    }();
    return s;
}

const std::string& createMetaTable() { return createStatements().back(); }

const std::vector<std::string>& upgradeScript(int fromVersion) {
    static const std::vector<std::string> none;
    static const std::vector<std::string> v1 = buildUpgrade1To2();
    return fromVersion == 1 ? v1 : none;
}

}  // namespace DAXSchema
