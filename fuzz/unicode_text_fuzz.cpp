// The text helpers: any bytes or UTF-16 units become well-formed UTF-8 (checked by the JSON
// library's own strict writer), well-formed text passes unchanged, and trimming and taking the
// last characters stay within the text and count as they say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "lib/command.hpp"
#include "lib/unicode_text.hpp"

namespace {

bool is_well_formed(const std::string& text) {
  try {
    (void)wrenmoor::Json(text).dump();
    return true;
  } catch (const wrenmoor::Json::type_error&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = wrenmoor::utf8_lossy(bytes);
  FUZZ_CHECK(is_well_formed(text));
  FUZZ_CHECK(wrenmoor::utf8_lossy(text) == text);
  if (is_well_formed(bytes)) FUZZ_CHECK(text == bytes);
  FUZZ_CHECK(wrenmoor::path_text(std::filesystem::path(bytes)) == text);

  std::u16string units(size / 2, u'\0');
  std::memcpy(units.data(), data, units.size() * 2);
  const std::string from_units = wrenmoor::utf8_lossy(units);
  FUZZ_CHECK(is_well_formed(from_units));
  std::size_t characters = units.size();
  for (std::size_t i = 0; i + 1 < units.size(); ++i) {
    if (units[i] >= 0xD800 && units[i] <= 0xDBFF && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      --characters;
      ++i;
    }
  }
  FUZZ_CHECK(wrenmoor::count_code_points(from_units) == characters);

  const std::string_view trimmed = wrenmoor::trim_unicode_space(text);
  FUZZ_CHECK(trimmed.data() >= text.data() &&
             trimmed.data() + trimmed.size() <= text.data() + text.size());
  FUZZ_CHECK(wrenmoor::trim_unicode_space(trimmed) == trimmed);

  const std::size_t count = size == 0 ? 0 : data[0] % 16;
  const std::string_view last = wrenmoor::last_code_points(text, count);
  FUZZ_CHECK(std::string_view(text).ends_with(last));
  FUZZ_CHECK(wrenmoor::count_code_points(last) ==
             std::min(count, wrenmoor::count_code_points(text)));
  return 0;
}
