// A call's arguments as the bridge reads them: anything but JSON the library would also read is
// refused, and what is accepted is an object that writes back to text and reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "lib/command_args.hpp"
#include "lib/json_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto library = wrenmoor::Json::parse(text, nullptr, false);
  const auto read = wrenmoor::parse_json_text(text);
  if (library.is_discarded()) FUZZ_CHECK(!read);
  if (read) {
    // The library's reader keeps a repeated key's last value in the first one's place too.
    FUZZ_CHECK(*read == library);
    const auto again = wrenmoor::parse_json_text(read->dump());
    FUZZ_CHECK(again && *again == *read);
  } else {
    FUZZ_CHECK(!read.error().empty());
  }

  const auto args = wrenmoor::parse_arguments(text);
  if (args) {
    FUZZ_CHECK(args->is_object());
    FUZZ_CHECK(read || text.find_first_not_of(" \t\r\n") == std::string_view::npos);
  } else {
    FUZZ_CHECK(args.error().starts_with("invalid args: "));
  }
  return 0;
}
