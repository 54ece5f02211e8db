// Types and constants of the PLC link: AMS addresses, notification attributes,
// the notification callback, the link settings and the protocol's result codes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// AMS NetId: six bytes, written "a.b.c.d.e.f".
struct TAmsNetId {
  std::array<uint8_t, 6> b{};
  bool operator==(const TAmsNetId&) const = default;
};

// AMS address: NetId and AMS port.
struct TAmsAddr {
  TAmsNetId netId;
  uint16_t port = 0;
  bool operator==(const TAmsAddr&) const = default;
};

// "a.b.c.d.e.f" into a NetId; nothing for any other text.
std::optional<TAmsNetId> AmsNetIdFromString(const std::string& text);
std::string AmsNetIdToString(const TAmsNetId& netId);

// Transmission modes of a device notification.
constexpr uint32_t ADSTRANS_NOTRANS = 0;
constexpr uint32_t ADSTRANS_CLIENTCYCLE = 1;
constexpr uint32_t ADSTRANS_CLIENTONCHA = 2;
constexpr uint32_t ADSTRANS_SERVERCYCLE = 3;
constexpr uint32_t ADSTRANS_SERVERONCHA = 4;

// Attributes of a device notification. The maximum delay and the cycle time
// are passed to the PLC as they stand (the library's time unit, 100 ns).
struct TAdsNotificationAttrib {
  uint32_t cbLength = 0;    // sample length in bytes
  uint32_t nTransMode = ADSTRANS_SERVERONCHA;
  uint32_t nMaxDelay = 0;
  uint32_t nCycleTime = 0;
};

// What a notification callback receives: the notification handle, the time
// stamp of the sample (FILETIME: 100 ns units since 1601-01-01, UTC) and the
// sample bytes. The bytes are valid only during the call.
struct TAdsNotificationHeader {
  uint32_t hNotification = 0;
  int64_t nTimeStamp = 0;
  uint32_t cbSampleSize = 0;
  const uint8_t* data = nullptr;
};

// Called in the link's notification thread, one sample at a time, in the
// order the PLC sent them. The reader thread goes on matching answers
// meanwhile, so a callback may wait for a lock whose holder waits for an
// answer, and may make requests itself; closing the port from it is refused
// (ADSERR_CLIENT_ERROR).
using PAdsNotificationFunc = void (*)(const TAmsAddr* addr, const TAdsNotificationHeader* header,
                                      uintptr_t user);

// Where the PLC is: there is no local AMS router, so the link connects
// straight to the PLC's AMS/TCP port. A request addressed to the local
// address (what AdsGetLocalAddress gives) goes to TargetNetId and, when
// TargetPort is not 0, to TargetPort; any other address is sent as it is.
struct TAdsLinkSettings {
  std::string PlcHost = "127.0.0.1";   // address or host name of the PLC
  uint16_t PlcTcpPort = 48898;         // the PLC's AMS/TCP port
  TAmsNetId LocalNetId{{127, 0, 0, 1, 1, 1}};   // our own NetId (a route on the PLC names it)
  std::optional<TAmsNetId> TargetNetId;          // the PLC's NetId; unset: the local NetId
  uint16_t TargetPort = 0;             // 0: the port the caller names (301 for the first PLC runtime)
  uint32_t TimeoutMs = 5000;           // answer time-out of one request, also of the connect
};

// Result codes (the protocol's own numbers).
constexpr int32_t ADSERR_NOERR = 0x000;
constexpr int32_t ERR_INTERNAL = 0x001;
constexpr int32_t ERR_TARGETPORTNOTFOUND = 0x006;
constexpr int32_t ERR_TARGETMACHINENOTFOUND = 0x007;
constexpr int32_t ERR_UNKNOWNCMDID = 0x008;
constexpr int32_t ERR_PORTNOTCONNECTED = 0x00D;
constexpr int32_t ERR_INVALIDAMSLENGTH = 0x00E;
constexpr int32_t ERR_TCPSEND = 0x01A;
constexpr int32_t ERR_HOSTUNREACHABLE = 0x01B;
constexpr int32_t ADSERR_DEVICE_ERROR = 0x700;
constexpr int32_t ADSERR_DEVICE_SRVNOTSUPP = 0x701;
constexpr int32_t ADSERR_DEVICE_INVALIDGRP = 0x702;
constexpr int32_t ADSERR_DEVICE_INVALIDOFFSET = 0x703;
constexpr int32_t ADSERR_DEVICE_INVALIDSIZE = 0x705;
constexpr int32_t ADSERR_DEVICE_SYMBOLNOTFOUND = 0x710;
constexpr int32_t ADSERR_DEVICE_TRANSMODENOTSUPP = 0x713;
constexpr int32_t ADSERR_DEVICE_NOTIFYHNDINVALID = 0x714;
constexpr int32_t ADSERR_CLIENT_ERROR = 0x740;
constexpr int32_t ADSERR_CLIENT_INVALIDPARM = 0x741;
constexpr int32_t ADSERR_CLIENT_SYNCTIMEOUT = 0x745;
constexpr int32_t ADSERR_CLIENT_PORTNOTOPEN = 0x748;
constexpr int32_t ADSERR_CLIENT_SYNCRESINVALID = 0x754;

// Index groups this system uses.
constexpr uint32_t ADSIGRP_SYM_HNDBYNAME = 0xF003;
constexpr uint32_t ADSIGRP_SYM_VALBYHND = 0xF005;
constexpr uint32_t ADSIGRP_SYM_RELEASEHND = 0xF006;
constexpr uint32_t ADSIGRP_IOIMAGE_CLEARI = 0xF040;
constexpr uint32_t ADSIGRP_IOIMAGE_CLEARO = 0xF050;
