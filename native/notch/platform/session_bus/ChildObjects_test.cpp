// The child objects read from object descriptions as a portal answers
// them, and from documents no portal should send.

#include <gtest/gtest.h>

#include "native/notch/platform/session_bus/ChildObjects.h"

namespace mirel::notch {
namespace {

// Each case pairs a document with the names expected, and the comparison is ordered, so the nodes'
// document order must be kept.
TEST(ChildObjects, AreTheNodesOneLevelDown)
{
    struct Case {
        const char* name;
        const char* xml;
        QStringList children;
    };
    const char* doctype = "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                          "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n";
    // "cut short" reads a child before the document ends unclosed, which checks that the error
    // discards it. "a name reaching further" covers a slash, an empty name and a missing attribute
    // at once.
    const std::vector<Case> cases = {
        {"a portal's sessions", "<node><node name=\"1_42\"/><node name=\"1_57\"/></node>", {"1_42", "1_57"}},
        {"with interfaces beside them",
            "<node><interface name=\"org.freedesktop.DBus.Introspectable\"><method name=\"Introspect\">"
            "<arg type=\"s\" direction=\"out\"/></method></interface><node name=\"mirel_session\"/></node>",
            {"mirel_session"}},
        {"grandchildren are not children", "<node><node name=\"a\"><node name=\"b\"/></node><node name=\"c\"/></node>",
            {"a", "c"}},
        {"no children", "<node/>", {}},
        {"a name reaching further", "<node><node name=\"a/b\"/><node name=\"\"/><node/><node name=\"d\"/></node>",
            {"d"}},
        {"not XML", "session 1_42", {}},
        {"cut short", "<node><node name=\"1_42\"/>", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(childObjects(QString::fromUtf8(c.xml)), c.children);
    }
    // A doctype before the root, as introspection replies carry, must not shift the depth count.
    EXPECT_EQ(childObjects(QString::fromUtf8(doctype) + "<node><node name=\"x\"/></node>"), QStringList{"x"});
}

} // namespace
} // namespace mirel::notch
