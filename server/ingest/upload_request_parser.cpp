/*
 * Drives expat over the upload body piece by piece and tracks the open element names in a path,
 * which decides where each piece of text belongs. The C callbacks forward to State. State refuses
 * anything outside the one accepted call shape, checks the method name once, and streams decoded
 * base64 to the sink. A refusal is recorded once and the parser is stopped; feed() or finish()
 * then throws it. Every feed() must come before finish().
 */
#include "upload_request_parser.h"

#include <expat.h>

#include <optional>
#include <string>
#include <vector>

#include "server/ingest/base64_stream.h"
#include "server/ingest/upload_refusal.h"

namespace ostrel::server {
namespace {

// Deeper than the call ever goes; bounds what a hostile body can make the parser track.
constexpr std::size_t kMaxDepth = 8;
// Caps the method name text gathered across pieces, so a long name cannot grow memory; past it the
// method is refused.
constexpr std::size_t kMaxNameLength = 256;

// Where the parser stands in the one document shape it accepts.
enum class Place { Other, MethodName, Value, String };

}  // namespace

struct UploadRequestParser::State {
    explicit State(Sink s) : sink(std::move(s)), parser(XML_ParserCreate("UTF-8")) {}
    ~State() { XML_ParserFree(parser); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    Sink sink;
    XML_Parser parser;
    // Only the first reason is kept; once it is set, guarded() turns every further callback into a
    // no-op.
    std::optional<Refusal> refusal;
    // Names of the open elements, root first; place() matches this path against the three accepted
    // positions.
    std::vector<std::string> path;
    std::string methodName;
    bool methodChecked = false;
    // Set when the methodName element closes; a name still open, or never seen, fails
    // checkMethod().
    bool methodEnded = false;
    int params = 0;
    bool valueHasText = false;  // text straight inside <value>: an untyped string
    bool valueTyped = false;    // <string> inside <value>
    bool rootClosed = false;
    Base64Stream base64;
    // Filled by base64.decode for each text piece, then handed to the sink.
    std::vector<std::uint8_t> decoded;

    void refuse(Refusal why) {
        if (!refusal)
            refusal = why;
        // XML_FALSE stops for good rather than suspending; the XML_Parse that is running then
        // returns an error, which does not overwrite this reason.
        XML_StopParser(parser, XML_FALSE);
    }

    Place place() const {
        // Exact match: the path must have just these names in this order, so a string at any other
        // depth or position is Other.
        const auto at = [&](std::initializer_list<const char*> names) {
            if (path.size() != names.size())
                return false;
            std::size_t i = 0;
            for (const char* name : names) {
                if (path[i++] != name)
                    return false;
            }
            return true;
        };
        if (at({"methodCall", "methodName"}))
            return Place::MethodName;
        if (at({"methodCall", "params", "param", "value"}))
            return Place::Value;
        if (at({"methodCall", "params", "param", "value", "string"}))
            return Place::String;
        return Place::Other;
    }

    void checkMethod() {
        if (methodChecked)
            return;
        methodChecked = true;
        // Runs when params opens or when value text first arrives, whichever is first, so no byte
        // reaches the sink before the name is known.
        if (!methodEnded || methodName != kUploadMethod)
            refuse(Refusal::UnknownMethod);
    }

    void start(const std::string& name) {
        // Refuses before pushing, so the path never holds more than 8 names.
        if (path.size() >= kMaxDepth)
            return refuse(Refusal::DamagedRequest);
        const Place parent = place();
        if (path.empty() && name != "methodCall")
            return refuse(Refusal::UnknownMethod);
        // Inside value only one string element may open, and not after untyped text: both
        // <value>abc<string> and two strings are WrongParameter.
        if (parent == Place::Value && (name != "string" || valueHasText || valueTyped))
            return refuse(Refusal::WrongParameter);
        // A string holds text only; any child element is refused.
        if (parent == Place::String)
            return refuse(Refusal::WrongParameter);
        path.push_back(name);
        // Counts param only directly under params (depth 3); a second one is refused as it opens,
        // before its text can reach the sink.
        if (name == "param" && path.size() == 3 && ++params > 1)
            return refuse(Refusal::WrongParameter);
        if (name == "params")
            checkMethod();
        // Marks the value as typed when the element just opened is the accepted string.
        if (place() == Place::String)
            valueTyped = true;
    }

    void end() {
        const Place was = place();
        if (was == Place::MethodName)
            methodEnded = true;
        path.pop_back();
        if (path.empty())
            rootClosed = true;
        if (was == Place::Value && !valueHasText && !valueTyped)
            valueHasText = true;  // <value></value>: an empty string
    }

    void text(std::string_view data) {
        const Place where = place();
        // The name may arrive in several pieces, so it is appended and compared only in
        // checkMethod().
        if (where == Place::MethodName) {
            methodName.append(data);
            if (methodName.size() > kMaxNameLength)
                refuse(Refusal::UnknownMethod);
            return;
        }
        if (where != Place::Value && where != Place::String)
            return;  // white space between elements; expat already checked the structure
        if (where == Place::Value) {
            // White space alone straight inside value is skipped, so indentation around string
            // keeps the value typed; any other character makes it an untyped string, decoded the
            // same way.
            if (data.find_first_not_of(" \t\r\n") == std::string_view::npos)
                return;  // white space around a typed value
            valueHasText = true;
        }
        checkMethod();
        if (refusal)
            return;
        // Base64Stream carries state across pieces because expat may split the text anywhere.
        if (!base64.decode(data, decoded))
            return refuse(Refusal::BadBase64);
        // The sink may throw UploadRefused, for example a size refusal; guarded() turns it into
        // the kept refusal.
        sink(decoded.data(), decoded.size());
    }
};

namespace {

UploadRequestParser::State& stateOf(void* user) {
    return *static_cast<UploadRequestParser::State*>(user);
}

// Expat is C: nothing may unwind through it, so a refusal from the sink is kept and the parser
// stopped.
template <typename Action>
void guarded(void* user, Action action) {
    auto& state = stateOf(user);
    // Callbacks that still arrive after a refusal do nothing.
    if (state.refusal)
        return;
    try {
        action(state);
    } catch (const UploadRefused& refused) {
        state.refuse(refused.refusal);
    } catch (...) {
        state.refuse(Refusal::StoreFailed);
    }
}

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char**) {
    guarded(user, [&](auto& state) { state.start(name); });
}

void XMLCALL onEnd(void* user, const XML_Char*) {
    guarded(user, [&](auto& state) { state.end(); });
}

void XMLCALL onText(void* user, const XML_Char* data, int length) {
    guarded(user, [&](auto& state) {
        state.text(std::string_view(data, static_cast<std::size_t>(length)));
    });
}

// A call has no document type: one could declare entities that grow without bound.
void XMLCALL onDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    stateOf(user).refuse(Refusal::DamagedRequest);
}

}  // namespace

UploadRequestParser::UploadRequestParser(Sink sink) : state_(std::make_unique<State>(std::move(sink))) {
    // expat returns null when it cannot allocate; the upload is refused as a store failure.
    if (!state_->parser)
        throw UploadRefused{Refusal::StoreFailed};
    // Every callback casts this pointer back to State; the unique_ptr keeps its address fixed for
    // the parser's life.
    XML_SetUserData(state_->parser, state_.get());
    XML_SetElementHandler(state_->parser, onStart, onEnd);
    XML_SetCharacterDataHandler(state_->parser, onText);
    XML_SetStartDoctypeDeclHandler(state_->parser, onDoctype);
}

UploadRequestParser::~UploadRequestParser() = default;

void UploadRequestParser::feed(std::string_view bytes) {
    auto& state = *state_;
    // Anything but white space after the closed root is refused as damaged.
    if (!state.refusal && state.rootClosed && !bytes.empty() &&
        bytes.find_first_not_of(" \t\r\n") != std::string_view::npos)
        state.refuse(Refusal::DamagedRequest);
    while (!state.refusal && !bytes.empty()) {
        // XML_Parse takes an int length; a piece of the body is never near that, but be exact.
        const std::size_t piece = std::min<std::size_t>(bytes.size(), 1 << 20);
        // A parse error becomes DamagedRequest only when no callback has already given a more
        // specific reason.
        if (XML_Parse(state.parser, bytes.data(), static_cast<int>(piece), XML_FALSE) ==
                XML_STATUS_ERROR &&
            !state.refusal)
            state.refusal = Refusal::DamagedRequest;
        bytes.remove_prefix(piece);
    }
    if (state.refusal)
        throw UploadRefused{*state.refusal};
}

void UploadRequestParser::finish() {
    auto& state = *state_;
    // XML_TRUE marks the last piece, so expat reports an unclosed document as an error.
    if (!state.refusal && XML_Parse(state.parser, nullptr, 0, XML_TRUE) == XML_STATUS_ERROR &&
        !state.refusal)
        state.refusal = Refusal::DamagedRequest;
    // Covers a body in which params never opened and no text reached decoding, such as a call
    // without params.
    if (!state.refusal && !state.methodChecked)
        state.checkMethod();
    // Exactly one param: zero is refused here, and a second was refused as it opened.
    if (!state.refusal && state.params != 1)
        state.refusal = Refusal::WrongParameter;
    // Base64 that ends partway through a group is refused even though every piece decoded.
    if (!state.refusal && !state.base64.complete())
        state.refusal = Refusal::BadBase64;
    if (state.refusal)
        throw UploadRefused{*state.refusal};
}

}  // namespace ostrel::server
