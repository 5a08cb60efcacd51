// The upload call read as a stream: what is accepted, what is refused and why, whatever the
// pieces the body arrives in.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/base64.h"
#include "server/ingest/base64_stream.h"
#include "server/ingest/upload_refusal.h"
#include "server/ingest/upload_request_parser.h"

namespace {

using namespace ostrel::server;

// Wraps one param value in a full XML-RPC methodCall, using the upload method unless told
// otherwise, so cases vary only the value or the method name.
std::string call(const std::string& value, const std::string& method = std::string(kUploadMethod)) {
    return "<?xml version=\"1.0\"?>\n<methodCall>\n<methodName>" + method +
           "</methodName>\n<params>\n<param>\n" + value + "\n</param>\n</params>\n</methodCall>\n";
}

// What one parse left behind: the refusal if one was thrown, and every byte the parser handed to
// its sink.
struct Parsed {
    std::optional<Refusal> refusal;
    std::string decoded;
};

// Feeds `body` in pieces of `piece` bytes (0: whole).
Parsed parse(const std::string& body, std::size_t piece) {
    Parsed parsed;
    // The sink appends decoded bytes as they arrive; tests compare the total after the last piece.
    UploadRequestParser parser([&](const std::uint8_t* bytes, std::size_t length) {
        parsed.decoded.append(reinterpret_cast<const char*>(bytes), length);
    });
    try {
        // A piece size of 0 becomes the whole body, so the loop runs once. The last piece may be
        // shorter, since substr stops at the end.
        const std::size_t step = piece == 0 ? body.size() : piece;
        for (std::size_t at = 0; at < body.size(); at += step)
            parser.feed(std::string_view(body).substr(at, step));
        // Either feed or finish may throw; the refusal ends the loop and is recorded instead of
        // escaping the helper.
        parser.finish();
    } catch (const UploadRefused& refused) {
        parsed.refusal = refused.refusal;
    }
    return parsed;
}

TEST(UploadParsing, TheCallYieldsItsDecodedBytesWhateverThePieces) {
    // "PACK\0\0" and more, in the two forms a string takes in XML-RPC.
    const std::vector<std::string> bodies = {
        call("<value><string>UEFDSwAAgAAAAA==</string></value>"),
        call("<value>UEFDSwAAgAAAAA==</value>"),
        call("<value>\n  <string>UEFD\nSwAAgAAAAA==</string>\n</value>"),
    };
    for (const auto& body : bodies) {
        // Pieces of 1 and 7 bytes cut tags, the method name and base64 groups at many different
        // points.
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            const Parsed parsed = parse(body, piece);
            SCOPED_TRACE(body + " in pieces of " + std::to_string(piece));
            EXPECT_FALSE(parsed.refusal);
            // The expected bytes contain zeros, so the string is built with an explicit length of
            // 10.
            EXPECT_EQ(parsed.decoded, std::string("PACK\0\0\x80\0\0\0", 10));
        }
    }
}

TEST(UploadParsing, EveryOtherRequestIsRefusedWithItsReason) {
    const std::string fine = "<value><string>UEFDSw==</string></value>";
    const struct {
        const char* what;
        std::string body;
        Refusal refusal;
    } cases[] = {
        {"another method", call(fine, "system.listMethods"), Refusal::UnknownMethod},
        {"no method name", "<methodCall><params><param>" + fine + "</param></params></methodCall>",
         Refusal::UnknownMethod},
        {"not a call", "<methodResponse><params/></methodResponse>", Refusal::UnknownMethod},
        {"an int", call("<value><int>5</int></value>"), Refusal::WrongParameter},
        {"base64 type", call("<value><base64>UEFDSw==</base64></value>"), Refusal::WrongParameter},
        {"a struct", call("<value><struct></struct></value>"), Refusal::WrongParameter},
        {"two params", call(fine + "</param><param>" + fine), Refusal::WrongParameter},
        {"no params", "<methodCall><methodName>" + std::string(kUploadMethod) +
                          "</methodName><params></params></methodCall>",
         Refusal::WrongParameter},
        {"bad character", call("<value><string>UEF*Sw==</string></value>"), Refusal::BadBase64},
        {"data after padding", call("<value><string>UEE=UEFD</string></value>"), Refusal::BadBase64},
        {"cut group", call("<value><string>UEFDS</string></value>"), Refusal::BadBase64},
        {"not XML", "PACK PACK PACK", Refusal::DamagedRequest},
        {"cut off", call(fine).substr(0, 120), Refusal::DamagedRequest},
        {"two documents", call(fine) + "<methodCall/>", Refusal::DamagedRequest},
        {"a document type", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]>" + call(fine),
         Refusal::DamagedRequest},
    };
    for (const auto& c : cases) {
        // Each case is run whole and in 3-byte pieces, so a refusal must not depend on where the
        // body is split.
        for (const std::size_t piece : {std::size_t{0}, std::size_t{3}}) {
            SCOPED_TRACE(std::string(c.what) + " in pieces of " + std::to_string(piece));
            const Parsed parsed = parse(c.body, piece);
            ASSERT_TRUE(parsed.refusal);
            // Compared by name, so a mismatch prints readable names rather than numbers.
            EXPECT_EQ(refusalName(*parsed.refusal), std::string(refusalName(c.refusal)));
        }
    }
}

TEST(UploadParsing, NothingReachesTheSinkBeforeTheMethodIsKnownToBeTheUpload) {
    // A client naming another method gets nothing written for it, however long its string.
    const Parsed parsed = parse(call("<value><string>" + std::string(4000, 'A') + "</string></value>",
                                     "other.method"),
                                64);
    ASSERT_TRUE(parsed.refusal);
    EXPECT_EQ(*parsed.refusal, Refusal::UnknownMethod);
    // Four thousand valid base64 characters in 64-byte pieces still produce no output, because the
    // method name is checked before any value bytes reach the sink.
    EXPECT_TRUE(parsed.decoded.empty());
}

TEST(Base64Stream, DecodesAcrossAnySplitAndKnowsWhenItIsWhole) {
    // Two groups of four, separated and followed by spaces: "TWFu" gives "Man" and the padded
    // "TWE=" gives "Ma".
    const std::string text = "TWFu TWE= ";
    // Every split from 0 to the full length, including an empty first or second half.
    for (std::size_t split = 0; split <= text.size(); ++split) {
        Base64Stream stream;
        std::vector<std::uint8_t> a, b;
        ASSERT_TRUE(stream.decode(std::string_view(text).substr(0, split), a));
        ASSERT_TRUE(stream.decode(std::string_view(text).substr(split), b));
        a.insert(a.end(), b.begin(), b.end());
        EXPECT_EQ(std::string(a.begin(), a.end()), "ManMa");
        EXPECT_TRUE(stream.complete());
    }
    // Padding at the start of a group or inside it, data after padding, and a control character in
    // place of a base64 character.
    for (const char* bad : {"=AAA", "A===", "AA=A", "TWE=TWE=", "TW\x01=", "TWFuTWE=TWFu", "TWFuTW\x01u"}) {
        Base64Stream stream;
        std::vector<std::uint8_t> out;
        EXPECT_FALSE(stream.decode(bad, out)) << bad;
    }
}

// Long text in pieces of every awkward length, with and without line breaks: the whole-group
// path and the character path must hand over to each other without losing or adding a byte.
TEST(Base64Stream, LongTextInUnevenPiecesDecodesLikeTheReference) {
    // 3001 bytes is not a multiple of 3, so the encoding ends in padding. The values come from a
    // fixed formula, so every run sees the same input.
    std::string bytes(3001, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
    const std::string encoded = ostrel::formats::base64Encode(bytes.data(), bytes.size());
    std::string wrapped;
    // Lines of 76 characters, each ending in CRLF, as MIME wraps base64.
    for (std::size_t i = 0; i < encoded.size(); i += 76)
        wrapped += encoded.substr(i, 76) + "\r\n";
    for (const std::string& text : {encoded, wrapped}) {
        // Piece lengths 1, 3, 5 and 1021 never line up with 4-character groups; 64 does for the
        // unwrapped text.
        for (const std::size_t piece : {1u, 3u, 5u, 64u, 1021u}) {
            Base64Stream stream;
            std::string decoded;
            std::vector<std::uint8_t> out;
            // `out` is reused without being cleared, so the test passes only if decode replaces
            // what `out` held rather than appending to it.
            for (std::size_t at = 0; at < text.size(); at += piece) {
                ASSERT_TRUE(stream.decode(std::string_view(text).substr(at, piece), out));
                decoded.append(out.begin(), out.end());
            }
            EXPECT_EQ(decoded, bytes) << "pieces of " << piece;
            EXPECT_TRUE(stream.complete());
        }
    }
}

}  // namespace
