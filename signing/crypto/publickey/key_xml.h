// The flat XML form in which key materials exchange their integers (XML-DSig key values such as
// RSAKeyValue): one element of a fixed name whose children each hold one base64 big-endian integer.
// Deliberately minimal: no attributes, entities or namespaces are interpreted.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"

// In their own namespace: the XML layer has functions of the same names and signatures that follow
// other rules (leading zeros kept, other characters skipped).
namespace vr::key_xml {

// One decoded value per requested child name, in the order of the names.
using TXMLParamValues = std::vector<ByteArray>;

// Base64 of the value without its leading zero bytes, on one line; "" for an empty or all-zero value.
String ConvertToBase64String(const ByteArray& Value);
// Characters whose low byte is 32 or less are dropped, the rest decoded strictly.
ByteArray ConvertFromBase64String(const String& Text);
String RemoveXmlComments(const String& Text);
// Reads the next element from Position (1-based; in and out). At the end of the text Name and Content
// come back empty. Name is returned without its prefix.
void ParseXmlElement(const String& Text, String& Name, int32_t& Position, String& Content);
void ParseXmlString(const String& Text, const String& RootName, std::initializer_list<String> ChildNames,
                    TXMLParamValues& Values);

}  // namespace vr::key_xml
