// The text forms the console reads and writes on the wire: form bodies and query strings,
// percent-encoded path parts, cookies, random tokens and their digests.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::server {

// A form body (application/x-www-form-urlencoded) bounds: more fields or longer values are
// refused rather than cut, so that a truncated value is never taken for the one sent.
inline constexpr std::size_t kMaxFormFields = 16;
inline constexpr std::size_t kMaxFormValueBytes = 1024;

// name -> value; nullopt when the text breaks the bounds or has a malformed escape. A name
// given twice keeps its first value.
std::optional<std::map<std::string, std::string>> parseForm(std::string_view body);
// "%XX" and "+" decoded; nullopt on a malformed escape.
std::optional<std::string> percentDecode(std::string_view text);
// Every byte but the unreserved ones (RFC 3986) as %XX: safe in a path part and a query value.
std::string percentEncode(std::string_view text);
// The value of cookie `name` in a Cookie header; empty when absent.
std::string cookieValue(std::string_view header, std::string_view name);

// `bytes` random bytes (OpenSSL's generator) as lower-case hex.
std::string randomHex(std::size_t bytes);
std::string sha256Hex(std::string_view text);
// Compares in time independent of where they differ.
bool sameSecret(std::string_view a, std::string_view b);

}  // namespace ostrel::server
