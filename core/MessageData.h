#pragma once

#include <map>
#include <string>

namespace AMBRELUtils {
class XMLParser1;
}

// Payload of every native message: a "messageData" document with one child
// element per field (the element's text is the field's value), and its flat
// JSON form for the HTML page. The four builders empty out first.
//
// Every value goes into its element by one rule, so that any byte string
// comes back unchanged: a value that XML 1.0 carries as it is (valid UTF-8
// whose characters are all XML characters) is the element's text, exactly as
// before; any other value (not UTF-8, C0 controls other than tab, line feed
// and carriage return, a zero byte, U+FFFE, U+FFFF) is written Base64-encoded
// with the attribute encoding="base64" on its element. The envelope of the
// message gateway carries its name and data by the same rule. Readers go
// through getMessageFieldValue, which decodes.

void getMessageXMLForData(std::string& out, const std::string& name, const std::string& value);
void getMessageXMLForData(std::string& out, const std::map<std::string, std::string>& fields);
// One "errorData" field: errorCode, isResumable, then moreInfoLink and
// errorDetail when they are not empty.
void getMessageXMLForError(std::string& out, int errorCode, bool resumable, const std::string& moreInfoLink,
                           const std::string& detail);
// "progressPercentage" ("%f"), then the root element of fragment when it parses.
void getMessageXMLForProgress(std::string& out, float percentage, const std::string& fragment);

// The same documents as return values.
std::string getMessageXMLForData(const std::string& name, const std::string& value);
std::string getMessageXMLForData(const std::map<std::string, std::string>& fields);
std::string getMessageXMLForError(int errorCode, bool resumable, const std::string& moreInfoLink,
                                  const std::string& detail);

// JSON object text to a message data document; scalar members become fields
// in name order, arrays and objects are dropped. Text that is not JSON stays.
void getMessageXMLForJson(std::string& text);
// Message data document to a compact JSON object of strings (each field's
// inner markup) ending in "\n"; "null\n" for no fields. Text that is not XML
// stays. An encoded field is given decoded, with its markup characters
// written as entities like any other field's; bytes that are not UTF-8
// become U+FFFD.
void getMessageJsonForXml(std::string& text);

// The value at xpath (for example "/messageData/path"): the text of the
// first node it selects, decoded when its element says encoding="base64".
// False, with out unchanged, when the text is not XML, nothing is selected
// or an encoded value does not decode.
bool getMessageFieldValue(const std::string& data, const std::string& xpath, std::string& out);
bool getMessageFieldValue(AMBRELUtils::XMLParser1& document, const std::string& xpath, std::string& out);

// Whether value is written as plain text (true) or Base64-encoded (false).
bool isPlainMessageValue(const std::string& value);
// Appends the element name holding value under parent by the rule above.
bool addMessageValue(AMBRELUtils::XMLParser1& document, void* parent, const std::string& name,
                     const std::string& value);
