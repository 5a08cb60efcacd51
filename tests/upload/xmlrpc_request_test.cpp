// The request body must read back, through an XML-RPC parser we did not write, as the method
// name and the very argument texts, whatever they contain and however curl slices the reads.
#include <gtest/gtest.h>

#include <fstream>

#include "formats/base64.h"
#include "faultpost/upload/file_uploader_exception.h"
#include "faultpost/upload/pack_file_text.h"
#include "faultpost/upload/xmlrpc_request.h"
#include "upload_fixture.h"

namespace upload_test {
namespace {

using faultpost::XmlRpcRequest;

using XmlRpcRequestFormat = ConfigFixture;

TEST_F(XmlRpcRequestFormat, PythonReadsBackTheSameCall) {
    // Covers an empty argument, XML special characters, the text that ends a CDATA section, bare
    // CR and CRLF, and multibyte UTF-8.
    const std::vector<std::string> arguments{"QUJD", "", "a & b <c> ]]> d", "line\r\nbreak\r",
                                             "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"};
    XmlRpcRequest request("ostrelcommunity.uploadQualityReport", arguments);
    const std::string body = request.text();
    // size() must agree with the text actually produced.
    EXPECT_EQ(request.size(), body.size());

    std::ofstream(dir() / "call.xml", std::ios::binary) << body;
    // An external parser reads the body and writes the method and parameters as JSON.
    ASSERT_TRUE(runProgram({"python3", peerScript("parse_call.py"), (dir() / "call.xml").string(),
                            (dir() / "call.json").string()}));
    // The CRs survive, so the body must keep them from XML line-end normalisation, which would
    // turn CRLF and bare CR into LF.
    EXPECT_EQ(readFile(dir() / "call.json"),
              R"({"method": "ostrelcommunity.uploadQualityReport", "params": ["QUJD", "", )"
              R"("a & b <c> ]]> d", "line\r\nbreak\r", "\u00e9t\u00e9 \u20ac"]})");
}

TEST(XmlRpcRequest, ReadsOutInAnySliceSizeAndRewinds) {
    const std::vector<std::string> arguments{std::string(10000, 'Q'), "x<y"};
    XmlRpcRequest request("m", arguments);
    const std::string whole = request.text();
    // From single bytes up to a buffer larger than the whole body; the rewind before each pass
    // restarts the reading.
    for (std::size_t slice : {1u, 7u, 4096u, 100000u}) {
        request.rewind();
        std::string readBack;
        std::vector<char> buffer(slice);
        // A read of 0 bytes ends the body.
        while (std::size_t n = request.read(buffer.data(), buffer.size())) {
            readBack.append(buffer.data(), n);
        }
        EXPECT_EQ(readBack, whole) << slice;
    }
}

// The body streamed from the file is the very body made from the whole base64 text in memory:
// sizes around the base64 groups and the encoder's slices, any read size, and again after a
// rewind (curl rewinds to resend after a redirect or an authentication round).
TEST_F(XmlRpcRequestFormat, StreamedFileTextIsTheBodyOfTheWholeText) {
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
          std::size_t{48 * 1024 - 1}, std::size_t{48 * 1024 + 1}, std::size_t{200000}}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // Truncated to char, the pattern gives varied byte values.
            bytes[i] = static_cast<char>((i * 7919) >> 3);
        }
        std::ofstream(dir() / "r.pack", std::ios::binary) << bytes;
        const std::vector<std::string> whole{ostrel::formats::base64Encode(bytes.data(), bytes.size())};
        // The reference body built from the whole base64 text in memory.
        const std::string expected = XmlRpcRequest("m.upload", whole).text();

        faultpost::PackFileText text((dir() / "r.pack").string());
        XmlRpcRequest request("m.upload", text);
        EXPECT_EQ(request.size(), expected.size()) << size;
        for (std::size_t slice : {1u, 1000u, 65536u}) {
            std::string readBack;
            std::vector<char> buffer(slice);
            for (std::size_t n; (n = request.read(buffer.data(), buffer.size())) != 0;) {
                readBack.append(buffer.data(), n);
            }
            EXPECT_EQ(readBack, expected) << size << " " << slice;
            // Rewinds after each pass, so each slice size reads the body from its start.
            request.rewind();
        }
    }
}

TEST_F(XmlRpcRequestFormat, FileThatShrinksWhileSentFailsInsteadOfSendingLess) {
    const std::filesystem::path pack = dir() / "r.pack";
    std::ofstream(pack, std::ios::binary) << std::string(300000, 'x');
    faultpost::PackFileText text(pack.string());
    // The file shrinks after PackFileText was made, so text.size() below still gives the length
    // from before.
    std::filesystem::resize_file(pack, 1000);
    std::vector<char> buffer(text.size());
    try {
        // Asking for the whole length must raise CannotReadPackage instead of returning fewer
        // bytes.
        text.read(buffer.data(), buffer.size());
        ADD_FAILURE() << "read past the end of the file";
    } catch (const faultpost::FileUploaderException& error) {
        EXPECT_EQ(error.code(), faultpost::UploadError::CannotReadPackage);
        EXPECT_EQ(error.message(), L"Can't read the report package \"" + pack.wstring() +
                                       L"\": it became shorter while it was sent");
    }
}

TEST(XmlRpcRequest, MethodNamesFollowTheProtocol) {
    EXPECT_TRUE(faultpost::isValidMethodName("ostrelcommunity.uploadQualityReport"));
    // Letters, digits, '.', ':', '/' and '_' are accepted.
    EXPECT_TRUE(faultpost::isValidMethodName("a:b/c_d.9"));
    // Rejected: empty, a space, '<', '&' and non-ASCII bytes.
    for (const char* bad : {"", "two words", "a<b", "x&y", "caf\xc3\xa9"}) {
        EXPECT_FALSE(faultpost::isValidMethodName(bad)) << bad;
    }
}

}  // namespace
}  // namespace upload_test
