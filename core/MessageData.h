#pragma once

#include <map>
#include <string>

// Payload of every native message: a "messageData" document with one child
// element per field (the element's text is the field's value), and its flat
// JSON form for the HTML page. The four builders empty out first.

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
// inner markup) ending in "\n"; "null\n" for no fields. Text that is not XML stays.
void getMessageJsonForXml(std::string& text);
