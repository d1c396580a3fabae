#pragma once

#include <string>
#include <utility>
#include <vector>

// The privacy-notice preferences file: a "prefs" document of "property"
// elements, each a key attribute and a text value, in the console user's
// preferences folder.
namespace wfprivacy {

// "" when the user's preferences folder cannot be resolved.
std::string preferencesFilePath();

// The file's text; false for anything but a plain file of sensible size.
bool readPreferences(const std::string& path, std::string& text);

// Whether the file's text records the notice as shown ("piiNoticeShown" is
// "YES"); text that is not such a document records nothing.
bool noticeShown(const std::string& fileText);

// Writes the properties, in order, as the whole file (its folder made when
// missing); never through a link.
bool writePreferences(const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& properties);

}  // namespace wfprivacy
