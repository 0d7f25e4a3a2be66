// Free-standing helpers the XML signature layer uses to move values between its objects and the DOM.
#pragma once

#include "signing/foundation/asn1/asn1_time.h"
#include "signing/foundation/core/bytes.h"
#include "signing/xml/xml_dom.h"

namespace vr {

// Gives the signature code free functions for three jobs: turning bytes, big integers,
// canonicalization methods and dates into the text that XML carries and back, reading and writing
// element text, and finding or parsing DOM nodes. Strings are taken by const reference and DOM
// objects by raw pointer.
String ConvertToBase64String(const ByteArray& bytes);
ByteArray ConvertFromBase64String(const String& text);
// Signedness can be stated only in this direction; the reverse function takes a flag about hex
// instead, so a caller cannot pass it on the way back.
String ConvertBinaryToBigInt(const ByteArray& bytes, bool isSigned);
ByteArray ConvertBigIntToBinary(const String& text, bool allowHex);
ByteArray ConvertHexToBinary(const String& text);

void AddTextToXMLElement(const String& text, TVrXMLDOMElement* element);
void InsertTextBeforeXMLElement(const String& text, TVrXMLDOMElement* element, TVrXMLDOMNode* refChild);
String GetTextFromXMLElement(TVrXMLDOMElement* element);
String GetStrictTextFromXMLElement(TVrXMLDOMElement* element);

// Takes no namespace, so it cannot tell apart children that share a local name in different
// namespaces; use FindChildElement where that matters.
TVrXMLDOMElement* FindChildElementByLocalName(TVrXMLDOMElement* element, const String& localName);
TVrXMLDOMElement* FindChildElement(TVrXMLDOMElement* element, const String& localName, const String& namespaceURI,
                                   const String& prefix);
TVrXMLDOMElement* FindElementById(TVrXMLDOMElement* element, const String& id);
TVrXMLDOMElement* FindElementByName(TVrXMLDOMElement* element, const String& localName, const String& namespaceURI);
bool ExtractIdFromLocalURI(const String& uri, String& id);

String CanonicalizationMethodToURI(TVrXMLCanonicalizationMethod method);
TVrXMLCanonicalizationMethod URIToCanonicalizationMethod(const String& uri);

void AddPrefixes(TVrXMLDOMElement* element, const String& prefixes, const String& uri);

TVrXMLDOMElement* ParseElementFromXMLString(const String& value, TVrXMLDOMDocument* document);
TVrXMLDOMNodeList* ParseNodeListFromXMLString(const String& value, TVrXMLDOMDocument* document);

String DateTimeToXMLString(TDateTime value);
TDateTime XMLStringToDateTime(const String& text);

}  // namespace vr
