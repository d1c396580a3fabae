#include "installed/ResultSet.h"

ResultSet::ResultSet(const std::vector<std::string>& columnNames) : columns_(columnNames) {}

int ResultSet::getColumnIndex(const std::string& name) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i] == name) return static_cast<int>(i);
    return -1;
}

bool ResultSet::valid(int row, int column) const {
    return row >= 0 && column >= 0 && row < getNumberOfRows() && column < getNumberOfColumns();
}

bool ResultSet::getValueAtRowAndColumn(int row, int column, std::string& value) const {
    if (!valid(row, column)) return false;
    value = rows_[row][column];
    return true;
}

bool ResultSet::setValueAtRowAndColumn(int row, int column, const std::string& value) {
    if (!valid(row, column)) return false;
    rows_[row][column] = value;
    return true;
}

bool ResultSet::setValueForKeyAtRow(const std::string& columnName, int row, const std::string& value) {
    return setValueAtRowAndColumn(row, getColumnIndex(columnName), value);
}

bool ResultSet::addNewRecord(int& row) {
    rows_.emplace_back(columns_.size());
    row = getNumberOfRows() - 1;
    return true;
}
