/*
 * Reads single values out of a block of raw header lines and turns the provider's waiting hints
 * into milliseconds. The lookup scans the block afresh on each call and returns a view into it, so
 * the caller's text must outlive the result. Waits pass through two parsers, one for plain numbers
 * and one for durations with units; both take digits off the front of a view and finish in the
 * same rounding and capping step.
 */
#include "openai_proxy/reply_headers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace wrenmoor {
namespace {

using std::chrono::milliseconds;

// Longer waits are not worth telling apart: nobody waits a day for a reply.
constexpr double kLongestWaitMs = 24.0 * 60 * 60 * 1000;

// Folds ASCII letters only, whatever the locale; other bytes pass unchanged.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, {}, lower, lower);
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal number without sign or exponent ("12", "0.5") at the front of `text`, which then
// starts after it.
std::optional<double> leading_number(std::string_view& text) {
  std::size_t end = 0;
  bool digits = false;
  bool point = false;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      // A second point ends the number: "1.2.3" stops after "1.2", and the callers then refuse the
      // ".3" left over.
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return std::nullopt;
  double value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + end, value);
  // Too many digits to hold: longer than any wait worth telling apart.
  if (error == std::errc::result_out_of_range)
    value = kLongestWaitMs;
  else if (error != std::errc() || stop != text.data() + end)
    return std::nullopt;
  text.remove_prefix(end);
  return value;
}

std::optional<milliseconds> as_wait(double ms) {
  if (!std::isfinite(ms) || ms < 0) return std::nullopt;
  // Rounds up so the wait is never cut short: 0.5 ms becomes 1. The cap comes before the cast,
  // which keeps the value within the integer's range.
  return milliseconds(static_cast<milliseconds::rep>(std::ceil(std::min(ms, kLongestWaitMs))));
}

// A plain number of `unit_ms` milliseconds each.
std::optional<milliseconds> number_wait(std::string_view text, double unit_ms) {
  const auto number = leading_number(text);
  // The number must fill the whole text, so a Retry-After holding a date yields none and the
  // caller moves on to its next source.
  if (!number || !text.empty()) return std::nullopt;
  return as_wait(*number * unit_ms);
}

// A duration such as "1h2m3.5s", "6m0s" or "20ms".
std::optional<milliseconds> duration_wait(std::string_view text) {
  // Sums the parts: "1h2m3.5s" gives 3600000 + 120000 + 3500 = 3723500 ms. A number without a unit
  // spoils the whole text.
  double total = 0;
  if (text.empty()) return std::nullopt;
  while (!text.empty()) {
    const auto number = leading_number(text);
    if (!number) return std::nullopt;
    double unit = 0;
    // Tested before "m", or "20ms" would be read as 20 minutes with a stray "s".
    if (text.starts_with("ms")) {
      unit = 1;
      text.remove_prefix(2);
    } else if (text.starts_with("h")) {
      unit = 3600000;
      text.remove_prefix(1);
    } else if (text.starts_with("m")) {
      unit = 60000;
      text.remove_prefix(1);
    } else if (text.starts_with("s")) {
      unit = 1000;
      text.remove_prefix(1);
    } else {
      return std::nullopt;
    }
    total += *number * unit;
  }
  return as_wait(total);
}

}  // namespace

std::optional<std::string_view> header_value(std::string_view headers, std::string_view name) {
  while (!headers.empty()) {
    const auto end = headers.find('\n');
    std::string_view line = headers.substr(0, end);
    // The last line may lack a newline; without this case npos + 1 would wrap to 0 and the loop
    // would never end.
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Splits at the first colon, so a value may hold colons itself; a line without one, such as a
    // status line, is skipped.
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && same_name(trimmed(line.substr(0, colon)), name)) {
      return trimmed(line.substr(colon + 1));
    }
  }
  return std::nullopt;
}

bool delimited_by_close(std::string_view headers) {
  if (header_value(headers, "content-length")) return false;
  const auto encoding = header_value(headers, "transfer-encoding");
  if (!encoding) return true;
  std::string folded(*encoding);
  std::ranges::transform(folded, folded.begin(), lower);
  // A substring search, so a list such as "gzip, chunked" counts as chunked.
  return folded.find("chunked") == std::string::npos;
}

std::optional<milliseconds> retry_wait(std::string_view headers) {
  if (const auto ms = header_value(headers, "retry-after-ms")) {
    if (auto wait = number_wait(*ms, 1)) return wait;
  }
  if (const auto seconds = header_value(headers, "retry-after")) {
    if (auto wait = number_wait(*seconds, 1000)) return wait;
  }
  // With "1s" for requests and "6m0s" for tokens the result is 360000 ms; a missing or unreadable
  // value leaves the other to decide.
  std::optional<milliseconds> latest;
  for (const auto name : {"x-ratelimit-reset-requests", "x-ratelimit-reset-tokens"}) {
    const auto value = header_value(headers, name);
    const auto wait = value ? duration_wait(*value) : std::nullopt;
    if (wait && (!latest || *wait > *latest)) latest = wait;
  }
  return latest;
}

}  // namespace wrenmoor
