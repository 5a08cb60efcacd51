// The request body must read back, through an XML-RPC parser we did not write, as the method
// name and the very argument texts, whatever they contain and however curl slices the reads.
#include <gtest/gtest.h>

#include <fstream>

#include "faultpost/upload/xmlrpc_request.h"
#include "upload_fixture.h"

namespace upload_test {
namespace {

using faultpost::XmlRpcRequest;

using XmlRpcRequestFormat = ConfigFixture;

TEST_F(XmlRpcRequestFormat, PythonReadsBackTheSameCall) {
    const std::vector<std::string> arguments{"QUJD", "", "a & b <c> ]]> d", "line\r\nbreak\r",
                                             "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"};
    XmlRpcRequest request("ostrelcommunity.uploadQualityReport", arguments);
    const std::string body = request.text();
    EXPECT_EQ(request.size(), body.size());

    std::ofstream(dir() / "call.xml", std::ios::binary) << body;
    ASSERT_TRUE(runProgram({"python3", peerScript("parse_call.py"), (dir() / "call.xml").string(),
                            (dir() / "call.json").string()}));
    EXPECT_EQ(readFile(dir() / "call.json"),
              R"({"method": "ostrelcommunity.uploadQualityReport", "params": ["QUJD", "", )"
              R"("a & b <c> ]]> d", "line\r\nbreak\r", "\u00e9t\u00e9 \u20ac"]})");
}

TEST(XmlRpcRequest, ReadsOutInAnySliceSizeAndRewinds) {
    const std::vector<std::string> arguments{std::string(10000, 'Q'), "x<y"};
    XmlRpcRequest request("m", arguments);
    const std::string whole = request.text();
    for (std::size_t slice : {1u, 7u, 4096u, 100000u}) {
        request.rewind();
        std::string readBack;
        std::vector<char> buffer(slice);
        while (std::size_t n = request.read(buffer.data(), buffer.size())) {
            readBack.append(buffer.data(), n);
        }
        EXPECT_EQ(readBack, whole) << slice;
    }
}

TEST(XmlRpcRequest, MethodNamesFollowTheProtocol) {
    EXPECT_TRUE(faultpost::isValidMethodName("ostrelcommunity.uploadQualityReport"));
    EXPECT_TRUE(faultpost::isValidMethodName("a:b/c_d.9"));
    for (const char* bad : {"", "two words", "a<b", "x&y", "caf\xc3\xa9"}) {
        EXPECT_FALSE(faultpost::isValidMethodName(bad)) << bad;
    }
}

}  // namespace
}  // namespace upload_test
