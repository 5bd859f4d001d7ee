#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zo {

// A decoded TXT record: UTF-8 keys, each once (ASCII case aside), in record order, with their
// UTF-8 values.
using TxtEntries = std::vector<std::pair<std::string, std::string>>;

// Decodes raw TXT bytes (network data: any bytes at all, up to 65535 of them). A key that is
// empty or not UTF-8 drops its item; a value that is not UTF-8 is read as ISO 8859-1; of keys
// equal but for ASCII case, the first item wins, spelled as it is there.
TxtEntries decodeTxt(std::uint16_t length, const unsigned char *bytes);

}  // namespace zo
