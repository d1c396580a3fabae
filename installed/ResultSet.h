#pragma once

#include <string>
#include <vector>

// In-memory table that SELECT results are read into. The column names are
// fixed at construction; every row holds one text per column.
class ResultSet {
public:
    explicit ResultSet(const std::vector<std::string>& columnNames = {});

    void getColumnNames(std::vector<std::string>& names) const { names = columns_; }
    int getNumberOfRows() const { return static_cast<int>(rows_.size()); }
    int getNumberOfColumns() const { return static_cast<int>(columns_.size()); }
    // Exact, case-sensitive; -1 when absent.
    int getColumnIndex(const std::string& name) const;

    bool getValueAtRowAndColumn(int row, int column, std::string& value) const;
    bool setValueAtRowAndColumn(int row, int column, const std::string& value);
    bool setValueForKeyAtRow(const std::string& columnName, int row, const std::string& value);
    // Appends a row of empty texts and reports its index.
    bool addNewRecord(int& row);

private:
    bool valid(int row, int column) const;

    std::vector<std::string> columns_;
    std::vector<std::vector<std::string>> rows_;
};
