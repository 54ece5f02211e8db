/*
 * Implements the process-wide ADS entry points on top of one shared TAdsClient. One mutex guards
 * the link settings, the current client and the last port number. Each request call copies the
 * shared pointer under that mutex and then runs without it. A concurrent AdsPortClose therefore
 * only detaches the client, and calls still running keep it alive while their requests fail. A
 * null address pointer is refused before the port is looked up.
 */
#include "platform/ads/AdsApi.h"

#include "platform/ads/AdsClient.h"

#include <memory>
#include <mutex>

namespace {

// The process's one port. Calls hold a reference while they run, so closing
// the port fails their requests instead of freeing the client under them.
std::mutex GPortLock;
// Copied into a client only when AdsPortOpen creates one, so later changes do not reach a port
// that is already open.
TAdsLinkSettings GSettings;
std::shared_ptr<TAdsClient> GPort;
// Zero until the first opening; it goes on advancing across openings and closings.
uint16_t GLastPort = 0;

// Returns the current client or an empty pointer; it opens nothing.
std::shared_ptr<TAdsClient> OpenPort() {
  std::lock_guard guard(GPortLock);
  return GPort;
}

constexpr uint16_t FirstLocalPort = 32768;

}  // namespace

void AdsSetLinkSettings(const TAdsLinkSettings& settings) {
  std::lock_guard guard(GPortLock);
  GSettings = settings;
}

int32_t AdsPortOpen() {
  std::lock_guard guard(GPortLock);
  // A second opening creates no client and returns the port number already in use.
  if (GPort) return GPort->LocalAddress().port;
  // Each opening gets a new port number, so that the PLC can tell a new
  // client from the notifications of an old one.
  GLastPort = (GLastPort < FirstLocalPort || GLastPort == 0xFFFF) ? FirstLocalPort : GLastPort + 1;
  try {
    // When construction throws, GLastPort has still advanced, so the next attempt uses the next
    // number; the caller gets 0.
    GPort = std::make_shared<TAdsClient>(GSettings, GLastPort);
  } catch (const std::exception&) {
    return 0;
  }
  return GLastPort;
}

int32_t AdsPortClose() {
  std::shared_ptr<TAdsClient> port;
  {
    std::lock_guard guard(GPortLock);
    if (!GPort) return ADSERR_CLIENT_PORTNOTOPEN;
    // Close joins the notification thread, so a close from one of its callbacks would wait on
    // itself and is refused.
    if (GPort->InNotificationThread()) return ADSERR_CLIENT_ERROR;
    // The client is moved out under the lock so new calls find no port. Close then runs outside
    // the lock, because it sends requests and joins threads.
    port = std::move(GPort);
  }
  port->Close();
  return ADSERR_NOERR;
}

int32_t AdsGetLocalAddress(TAmsAddr* addr) {
  if (addr == nullptr) return ADSERR_CLIENT_INVALIDPARM;
  auto port = OpenPort();
  if (!port) return ADSERR_CLIENT_PORTNOTOPEN;
  *addr = port->LocalAddress();
  return ADSERR_NOERR;
}

int32_t AdsSyncReadWriteReq(TAmsAddr* addr, uint32_t indexGroup, uint32_t indexOffset, uint32_t readLength,
                            void* readData, uint32_t writeLength, const void* writeData) {
  if (addr == nullptr) return ADSERR_CLIENT_INVALIDPARM;
  auto port = OpenPort();
  if (!port) return ADSERR_CLIENT_PORTNOTOPEN;
  // No bytes-read count is asked for here.
  return port->ReadWrite(*addr, indexGroup, indexOffset, readLength, readData, writeLength, writeData);
}

int32_t AdsSyncWriteReq(TAmsAddr* addr, uint32_t indexGroup, uint32_t indexOffset, uint32_t length,
                        const void* data) {
  if (addr == nullptr) return ADSERR_CLIENT_INVALIDPARM;
  auto port = OpenPort();
  if (!port) return ADSERR_CLIENT_PORTNOTOPEN;
  return port->Write(*addr, indexGroup, indexOffset, length, data);
}

int32_t AdsSyncAddDeviceNotificationReq(TAmsAddr* addr, uint32_t indexGroup, uint32_t indexOffset,
                                        const TAdsNotificationAttrib* attrib, PAdsNotificationFunc callback,
                                        uintptr_t user, uint32_t* notification) {
  if (addr == nullptr || attrib == nullptr || notification == nullptr) return ADSERR_CLIENT_INVALIDPARM;
  auto port = OpenPort();
  if (!port) return ADSERR_CLIENT_PORTNOTOPEN;
  return port->AddNotification(*addr, indexGroup, indexOffset, *attrib, callback, user, *notification);
}

int32_t AdsSyncDelDeviceNotificationReq(TAmsAddr* addr, uint32_t notification) {
  if (addr == nullptr) return ADSERR_CLIENT_INVALIDPARM;
  auto port = OpenPort();
  if (!port) return ADSERR_CLIENT_PORTNOTOPEN;
  return port->DelNotification(*addr, notification);
}
