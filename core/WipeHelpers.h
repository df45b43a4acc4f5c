#pragma once

#include "core/SecureString.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace vmq {

// The text that overwrites a wiped edit or text: 38 "X", "Morvik", 101 "X" (145 characters).
extern const char* const kWipeMarker;

// Zeroes the text's memory with a store the compiler keeps (OPENSSL_cleanse); the text keeps its
// length as zero characters. A QString shares its buffer with its copies: the shared buffer is
// zeroed in place, so every copy of the text reads zeros afterwards (a literal is left alone).
void WipeString(std::string& text);
void WipeString(QString& text);
void WipeString(SecureString& text);
// Zeroes, overwrites with the marker, and leaves the text empty.
void WipeStringWithMarker(std::string& text);
void WipeStringWithMarker(QString& text);
void WipeStringWithMarker(SecureString& text);
// Every line zeroed in place; the lines remain.
void WipeStringList(std::vector<std::string>& lines);
void WipeStringList(QStringList& lines);

} // namespace vmq
