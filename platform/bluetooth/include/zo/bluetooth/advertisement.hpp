#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zo/bluetooth/uuid.hpp"

namespace zo::bt {

using Bytes = std::vector<std::uint8_t>;

// The advertisement dictionary of a discovery callback; an absent key is an empty optional.
struct AdvertisementData {
    std::optional<std::string> localName;                            // LocalNameKey
    std::optional<std::vector<Uuid>> serviceUuids;                   // ServiceUUIDsKey
    std::optional<std::vector<Uuid>> overflowServiceUuids;           // OverflowServiceUUIDsKey
    std::optional<std::vector<std::pair<Uuid, Bytes>>> serviceData;  // ServiceDataKey
    std::optional<Bytes> manufacturerData;                           // ManufacturerDataKey
    std::optional<bool> isConnectable;                               // IsConnectable
};

}  // namespace zo::bt
