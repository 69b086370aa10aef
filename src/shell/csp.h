#pragma once
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/page_assets.h"

namespace vespra::shell {

// The page's content security policy as configured. connect-src holds only "ipc:": the command
// channel is a script message handler and has no HTTP origin.
inline constexpr std::string_view kConfiguredCsp =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src ipc:; object-src 'none'; base-uri 'self'; form-action 'none'; "
    "frame-src 'none'";

// Directives served exactly as configured. A hash or nonce in style-src would switch off its
// 'unsafe-inline', which the page's inline styles need.
inline constexpr std::array<std::string_view, 1> kCspKeptAsWritten{"style-src"};

// Text in served HTML that each becomes a fresh nonce, allowed by script-src.
inline constexpr std::string_view kScriptNoncePlaceholder = "__VESPRA_SCRIPT_NONCE__";

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Splits a policy into its directives, in the order written; empty directives are skipped.
std::vector<CspDirective> parse_csp(std::string_view policy);

// Joins directives back into policy text ("name src src; name src").
std::string render_csp(const std::vector<CspDirective>& directives);

// The policy served with an HTML page: script-src gains "'self'" when missing (and is added when
// absent), one "'nonce-N'" per nonce and every script hash; style hashes go to style-src unless it
// is kept as written. Sources already present are not repeated; directive order is kept.
std::string served_csp(std::string_view configured, std::span<const HashSource> hashes,
                       std::span<const std::string> nonces = {});

}  // namespace vespra::shell
