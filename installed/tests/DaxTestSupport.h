#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "installed/QVDAXDB.h"
#include "testing/support/ScratchDir.h"

namespace daxtest {

// Runs SQL on a database file with a connection of its own.
inline void RunSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    sqlite3_free(error);
    sqlite3_close(db);
}

inline std::set<std::string> SchemaNames(const std::string& path, const char* type) {
    std::set<std::string> out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, type, -1, SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW) out.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

inline void MakeDirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    }
}

// A scratch system root with the installed-products folder in it.
class ScratchRoot {
public:
    ScratchRoot() : env_("TRV_ROOT", dir_.path()) { MakeDirs(tally()); }
    const std::string& root() const { return dir_.path(); }
    std::string tally() const { return dir_.path() + "/Library/Application Support/Tarvo/tally"; }
    std::string daxPath() const { return tally() + "/qvdax.db"; }
    std::string pdbPath() const { return tally() + "/pdb.db"; }
    std::string operator/(const std::string& rel) const { return dir_ / rel; }

    // Creates the installed-products database with its schema and fills it.
    void seedDax(const std::string& sql) const {
        void* session = nullptr;
        ASSERT_EQ(daxDbCreateSession(&session, kDBOpenReadWrite), 0u);
        ASSERT_EQ(daxDbBeginTransaction(session, "QVDAXDLL-transaction"), 0u);
        ASSERT_EQ(daxDbEndTransaction(session, "QVDAXDLL-transaction"), 0u);
        ASSERT_EQ(daxDbCloseSession(session), 0u);
        if (!sql.empty()) RunSql(daxPath(), sql);
    }

private:
    lftest::ScratchDir dir_;
    lftest::ScopedEnv env_;
};

// Base64 of a text, for alias and bookmark data.
inline std::string Base64(const std::string& in) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
    }
    if (i + 1 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16;
        out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
    }
    return out;
}

// A meta-information row of a product (family "64Bit").
inline std::string MetaRow(const std::string& code, const std::string& version, const std::string& key,
                           const std::string& value) {
    char* sql = sqlite3_mprintf("INSERT INTO product_installation_meta_info VALUES (%Q, %Q, '64Bit', %Q, %Q);",
                                code.c_str(), version.c_str(), key.c_str(), value.c_str());
    std::string out = sql;
    sqlite3_free(sql);
    return out;
}

}  // namespace daxtest
