#pragma once

#include <cstdint>

#include "zo/bluetooth/error.hpp"

// Platform errors as the simulated radio produces them, each with a description of its own.
namespace zo::bt::sim {

// CBError codes of the local central.
enum CentralErrorCode : std::int64_t {
    kCentralErrorUnknown = 0,
    kCentralErrorInvalidParameters = 1,
    kCentralErrorInvalidHandle = 2,
    kCentralErrorNotConnected = 3,
    kCentralErrorOutOfSpace = 4,
    kCentralErrorOperationCancelled = 5,
    kCentralErrorConnectionTimeout = 6,
    kCentralErrorPeripheralDisconnected = 7,
    kCentralErrorUuidNotAllowed = 8,
    kCentralErrorAlreadyAdvertising = 9,
    kCentralErrorConnectionFailed = 10,
    kCentralErrorConnectionLimitReached = 11,
    kCentralErrorUnknownDevice = 12,
    kCentralErrorOperationNotSupported = 13,
    kCentralErrorPeerRemovedPairingInformation = 14,
    kCentralErrorEncryptionTimedOut = 15,
    kCentralErrorTooManyLEPairedDevices = 16,
};

// CBATTError codes that the simulated peripheral sends back by itself.
enum AttErrorCode : std::int64_t {
    kAttErrorInvalidHandle = 0x01,
    kAttErrorReadNotPermitted = 0x02,
    kAttErrorWriteNotPermitted = 0x03,
    kAttErrorRequestNotSupported = 0x06,
};

// An error of CBErrorDomain.
Error centralError(std::int64_t code);
// An error of CBATTErrorDomain, as a remote device returns it.
Error attError(std::int64_t code);
// The link timed out (what a peripheral walking out of range gives).
inline Error linkLost() {
    return centralError(kCentralErrorConnectionTimeout);
}
// The peripheral ended the link itself.
inline Error remoteDisconnect() {
    return centralError(kCentralErrorPeripheralDisconnected);
}

}  // namespace zo::bt::sim
