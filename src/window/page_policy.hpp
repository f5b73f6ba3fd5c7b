#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/command.hpp"

namespace wrenmoor {

// Rules every window backend applies to its page, whatever its webview.

// True when `uri` lies on `origin` ("scheme://host"). URIs are compared as webviews hand them
// over: scheme and host already lower-cased.
bool is_on_origin(std::string_view uri, std::string_view origin);

// Content the page made itself (a blob: URL of `origin`, or a data: URL). Navigating to it is how
// the page hands a file over as a download; it must never replace the page.
bool is_page_made_content(std::string_view uri, std::string_view origin);

// A click on a link, as the webview reports it.
struct LinkActivation {
  std::string_view uri;
  bool primary_button = false;
  bool user_gesture = false;
  // The link asked for a new window (target "_blank").
  bool new_window = false;
  bool ctrl_or_shift = false;
  bool meta_or_alt = false;
};

// The link-opening service: a user's primary click on a "_blank" (or Ctrl/Shift) link to an
// http, https, mailto or tel URL goes to the system's default handler; nothing else does.
bool opens_in_default_handler(const LinkActivation& link);

// One command call from the page: {command: text, args: object, id?: number}. A webview whose
// messages are one-way has the page number its calls; the answer carries the number back.
struct BridgeCall {
  std::string command;
  Json args;
  std::optional<std::uint64_t> id;
};
// A refused message, with the call's id when it could be read, so the refusal still reaches the
// call that sent it.
struct BridgeRefusal {
  std::string error;
  std::optional<std::uint64_t> id;
};
std::expected<BridgeCall, BridgeRefusal> decode_bridge_call(std::string_view message_json);

// The page's answer envelope: {"ok": true, "value": …} or {"ok": false, "error": "…"}, led by
// "id": n when the call had one.
std::string bridge_answer(const CommandResult& result, std::optional<std::uint64_t> id = {});

// The name a download takes when `file_name` is already taken in the folder: "name (1).ext",
// "name (2).ext", … The number goes before the last extension ("archive.tar (1).gz"); a name
// without one, or a dotfile such as ".profile", takes it at the end. Number 0 is the name itself.
std::string numbered_file_name(std::string_view file_name, unsigned number);

}  // namespace wrenmoor
