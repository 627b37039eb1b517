#pragma once
// Host parsing and serialization (https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/support/error.hpp"

namespace shell::url {

enum class HostKind { special, opaque };

// https://url.spec.whatwg.org/#concept-host-parser, giving the serialized host: a lower-case
// ASCII domain, a dotted IPv4 address, a bracketed compressed IPv6 address, or an opaque host.
// `input` is UTF-8 and may hold percent-escapes.
Result<std::string> parse_host(std::string_view input, HostKind kind);

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false.
Result<std::string> domain_to_ascii(std::string_view domain);

// https://url.spec.whatwg.org/#concept-ipv4-parser; the error names the fault.
Result<uint32_t> parse_ipv4(std::string_view input);
std::string serialize_ipv4(uint32_t address);

// https://url.spec.whatwg.org/#concept-ipv6-parser (input without the brackets).
using Ipv6Address = std::array<uint16_t, 8>;
Result<Ipv6Address> parse_ipv6(std::string_view input);
// Without brackets, the first longest run of two or more zero pieces compressed to "::".
std::string serialize_ipv6(const Ipv6Address& address);

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view domain);

bool is_forbidden_host_code_point(char32_t c);
bool is_forbidden_domain_code_point(char32_t c);

}  // namespace shell::url
