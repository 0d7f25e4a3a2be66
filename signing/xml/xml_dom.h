// The XML document object model: nodes, their collections, the element and the document. One header
// per class family; this one gathers them, so that a user includes the model as one.
#pragma once

#include <unordered_set>  // its users have had it from here

#include "signing/xml/xml_node.h"
#include "signing/xml/xml_collections.h"
#include "signing/xml/xml_character_data.h"
#include "signing/xml/xml_entity.h"
#include "signing/xml/xml_element.h"
#include "signing/xml/xml_doctype.h"
#include "signing/xml/xml_document.h"
