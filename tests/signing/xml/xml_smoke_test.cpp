/*
 * Loads one small document from memory and compares both its plain save and its canonical form,
 * byte for byte.
 */
#include <gtest/gtest.h>

#include "xml_test_util.h"

using namespace vrtest;

TEST(XmlSmoke, LoadSave) {
    auto doc =
        Load("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x='1' xmlns:p=\"u\"><p:b>t&amp;x</p:b><!--c--></a>\n");
    ASSERT_NE(doc->DocumentElement(), nullptr);
    EXPECT_EQ(Save(*doc),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a x='1' "
              "xmlns:p=\"u\"><p:b>t&amp;x</p:b><!--c--></a>\n");
    // The canonical form puts namespace declarations before attributes and uses double quotes.
    EXPECT_EQ(U8(doc->DocumentElement()->GetOuterXMLCanonical(vr::xcmCanonComment, doc.get())),
              "<a xmlns:p=\"u\" x=\"1\"><p:b>t&amp;x</p:b><!--c--></a>");
}
