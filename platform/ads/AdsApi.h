// The ADS calls of the operator program's PLC link. Results are the
// protocol's codes: 0 is success. The link settings come from the host
// program (AdsSetLinkSettings) before the port is opened; without them the
// link looks for a PLC on this machine.
#pragma once

#include "platform/ads/AdsDef.h"

#include <cstdint>

// Settings for the next AdsPortOpen.
void AdsSetLinkSettings(const TAdsLinkSettings& settings);

// Opens the process's ADS port and returns its AMS port number, 0 on
// failure. While it is open, a second call returns the same port.
int32_t AdsPortOpen();
// Closes the port: deletes its notifications at the PLC, fails pending
// requests and ends the connection. Not from a notification callback.
int32_t AdsPortClose();
// The local AMS address: the own NetId and the open port.
int32_t AdsGetLocalAddress(TAmsAddr* addr);

int32_t AdsSyncReadWriteReq(TAmsAddr* addr, uint32_t indexGroup, uint32_t indexOffset, uint32_t readLength,
                            void* readData, uint32_t writeLength, const void* writeData);
int32_t AdsSyncWriteReq(TAmsAddr* addr, uint32_t indexGroup, uint32_t indexOffset, uint32_t length,
                        const void* data);
int32_t AdsSyncAddDeviceNotificationReq(TAmsAddr* addr, uint32_t indexGroup, uint32_t indexOffset,
                                        const TAdsNotificationAttrib* attrib, PAdsNotificationFunc callback,
                                        uintptr_t user, uint32_t* notification);
int32_t AdsSyncDelDeviceNotificationReq(TAmsAddr* addr, uint32_t notification);
