// Feeds arbitrary text to the page-message parser. A message that parses must write
// back to JSON that parses to the same message; the content bridge's text extraction
// and sender rule must cope with anything.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/bridge.h"
#include "protocol/from_ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto msg = velko::protocol::parse_from_ui(input);
  if (msg.ok()) {
    auto again = velko::protocol::parse_from_ui(velko::protocol::to_json(*msg));
    if (!again.ok() || !(*again == *msg)) __builtin_trap();
    (void)velko::protocol::content_sender_allowed(input, velko::protocol::kind_of(*msg));
  } else if (msg.error().context().find(" at line ") == std::string::npos) {
    __builtin_trap();  // every error carries its position
  }
  (void)velko::protocol::content_message_text(std::nullopt, input);
  return 0;
}
