/*
 * Talks to gauges on a serial bus. The constructor fills a TSerial with fixed line settings and
 * replaces them with the settings saved in a per-name file when that file is complete, while bus
 * exchanges go through a separate TSerialPort. OpenBusPort checks the line parameters, opens and
 * configures the port and raises DTR. Each request then goes through Transact, which under
 * busLock_ appends a CRC, writes the request, reads the reply into the same buffer and checks the
 * reply's CRC, sender and function. The gauge calls build short requests and pick fields out of
 * the reply, and ReadMeasurement needs a successful OpenBus first.
 */
#include "gca/Sensor.h"

#include "platform/base/ByteOrder.h"

#include <time.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/QomSys.h"
#include "core/Serial.h"
#include "platform/serial/SerialPort.h"

namespace {

// nanosleep writes the time left back into ts, so a sleep cut short by a signal resumes with the
// rest; 1500 ms becomes 1 s plus 500000000 ns.
void SleepMs(int32_t Ms) {
  if (Ms <= 0) return;
  timespec ts{Ms / 1000, (Ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

TSensor::TSensor(const std::string& Name) : name_(Name), serial_(std::make_unique<TSerial>()),
                                            port_(std::make_unique<TSerialPort>()) {
  TSerial& s = *serial_;
  s.SetBaudrate(115200);
  s.SetDataBits(db_8);
  s.SetParityBit(none);
  s.SetStopBits(sb_1);
  s.SetBufSizeTrm(16384);
  s.SetBufSizeRec(16384);
  s.HandshakeRtsCts = s.HandshakeDtrDsr = s.HandshakeXOnXOff = false;
  s.RTSActive = s.DTRActive = false;
  s.XOnChar = 17;
  s.XOffChar = 19;
  s.SetXOffLimit(8192);
  s.SetXOnLimit(512);
  s.ErrorChar = '?';
  s.EofChar = 26;
  s.EventChar = 13;
  s.SetDataSize(16);
  s.ContinueOnXOff = s.UseErrorChar = s.EliminateNullChar = false;
  s.AbortOnError = true;
  s.SetRecTimeOut(100);
  s.SetTrmTimeOut(100);
  s.SyncEventHandling = true;
  s.EnableEvents = false;
  s.SyncWait = true;
  s.ThreadPriority = tpNormal;
  // Saved settings replace the defaults only when the file exists and is of full size.
  if (LoadComSettings()) s.SetSettings(settings_);
}

// The bus port is closed under the lock, so an exchange that is still running finishes first.
TSensor::~TSensor() {
  CloseBusPort();
  serial_->Close();
}

std::string TSensor::SettingsFileName() const { return AppDir + "/" + name_ + "Lumeno.ini"; }

// fclose is checked as well, since buffered bytes may only be written at close; a failure of
// either step throws.
void TSensor::SaveComSettings() {
  uint8_t bytes[TSerialSettings::ByteSize];
  settings_.Encode(bytes);
  const std::string file = SettingsFileName();
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) throw ESettingsFileError(file + ": " + std::strerror(errno));
  bool ok = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) throw ESettingsFileError(file + ": write failed");
}

bool TSensor::LoadComSettings() {
  const std::string file = SettingsFileName();
  FILE* f = std::fopen(file.c_str(), "rb");
  // A missing file only means there are no saved settings, while any other open error throws.
  if (!f) {
    if (errno == ENOENT) return false;
    throw ESettingsFileError(file + ": " + std::strerror(errno));
  }
  uint8_t bytes[TSerialSettings::ByteSize];
  size_t n = std::fread(bytes, 1, sizeof bytes, f);
  bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) throw ESettingsFileError(file + ": read failed");
  // A short file is ignored, and settings_ keeps its previous value.
  if (n != sizeof bytes) return false;
  settings_.Decode(bytes);
  return true;
}

bool TSensor::ReloadSettings() {
  bool ok = LoadComSettings();
  // The serial object takes the settings only when they were read in full.
  if (ok) serial_->SetSettings(settings_);
  return ok;
}

bool TSensor::SetComPort(int32_t N) {
  // Only the port number changes here; OpenBus reads it back the next time it opens the port.
  serial_->SetCOMPort(N);
  std::lock_guard g(busLock_);
  port_->Close();  // callers have closed the bus; a stale descriptor is dropped
  return true;
}

void TSensor::Pause() const { SleepMs(timeOut_); }

int16_t TSensor::OpenBusPort(int16_t Port, int16_t ReadTimeOut, int32_t BaudRate, int16_t Parity) {
  static constexpr int32_t rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  bool rateOk = false;
  // Only these eight rates pass.
  for (int32_t r : rates) rateOk = rateOk || r == BaudRate;
  // Any open port is closed first; port numbers 0 to 99 and parities 0 to 4 are accepted.
  if (!rateOk || CloseBusPort() != 0 || Port < 0 || Port > 99 || Parity < 0 || Parity > 4) return -1;
  // A read timeout of 0 or less falls back to 500 ms, and the same value sets the pause after a
  // failed exchange.
  timeOut_ = ReadTimeOut > 0 ? ReadTimeOut : 500;
  bool ok = false;
  {
    std::lock_guard g(busLock_);
    std::string error;
    if (port_->Open(Port, error)) {
      TSerialLineConfig c;
      c.BaudRate = BaudRate;
      c.DataBits = 8;
      c.Parity = static_cast<TSerialParity>(Parity);
      c.StopBits = 0;
      ok = port_->Configure(c, error) && port_->SetDTR(true);
      // A port that opened but could not be set up is closed again, so no half-configured port
      // stays open.
      if (!ok) port_->Close();
    }
  }
  if (!ok) {
    // On failure the caller is held for the read timeout before -1 is returned.
    Pause();
    return -1;
  }
  // Give the gauges time to power up on the raised DTR line.
  SleepMs(500);
  return 0;
}

int16_t TSensor::CloseBusPort() {
  std::lock_guard g(busLock_);  // an exchange in progress ends first
  port_->Close();
  return 0;
}

bool TSensor::OpenBus() {
  if (OpenBusPort(static_cast<int16_t>(serial_->COMPort()), 100, 115200, 0) != 0) return false;
  open_ = true;
  return true;
}

bool TSensor::CloseBus() {
  if (CloseBusPort() != 0) return false;
  open_ = false;
  return true;
}

uint16_t TSensor::Crc16(const uint8_t* Buffer, int16_t Start, int16_t Count) {
  // Reflected CRC-16 starting from 0xFFFF: each byte is XORed into the low end, followed by eight
  // right shifts that fold in 0xA001 whenever a 1 bit drops out, with no final XOR.
  uint16_t crc = 0xFFFF;
  for (int16_t i = 0; i < Count; ++i) {
    crc ^= Buffer[Start + i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

int16_t TSensor::Transact(std::span<uint8_t> Buffer, int16_t RequestLen, int16_t ReplyLen) {
  // The buffer must hold the request, its 2 CRC bytes, the reply and the reply's 2 CRC bytes; for
  // ReadGaugeValue that is 3 + 2 + 7 + 2 = 14 bytes.
  if (RequestLen < 2 || ReplyLen < 1 ||
      Buffer.size() < static_cast<size_t>(RequestLen) + static_cast<size_t>(ReplyLen) + 4)
    throw ERangeError("gauge-bus buffer too small for the exchange");
  bool pauseAfter = false;
  int16_t rc;
  {
    std::lock_guard g(busLock_);
    // Only the exchange runs under the lock; the pause after a failure happens outside it, so
    // another thread can use the bus meanwhile.
    rc = Exchange(Buffer, RequestLen, ReplyLen, pauseAfter);
  }
  if (pauseAfter) Pause();
  return rc;
}

int16_t TSensor::Exchange(std::span<uint8_t> Buffer, int16_t RequestLen, int16_t ReplyLen, bool& PauseAfter) {
  uint8_t* b = Buffer.data();
  // Leftover errors and stale bytes in both directions are cleared before each request, so an old
  // reply cannot be taken for the new one.
  if (!port_->IsOpen() || !port_->ClearErrors() || !port_->Purge(true, true)) {
    PauseAfter = true;
    return ErrPortState;
  }
  const uint16_t crc = Crc16(b, 0, RequestLen);
  // The CRC follows the request, high byte first.
  b[RequestLen] = static_cast<uint8_t>(crc >> 8);
  b[RequestLen + 1] = static_cast<uint8_t>(crc & 0xFF);
  const int32_t sendLen = RequestLen + 2;
  if (port_->Write(b, sendLen, 200) != sendLen) {
    PauseAfter = true;
    return ErrWrite;
  }
  // Address 0 gets no reply, so the call ends after the write.
  if (b[0] == 0) {
    PauseAfter = true;
    return Broadcast;
  }
  int32_t total;
  if (echoMode_) {
    // With echo on, the line returns the request first, so the read starts at the head of the
    // buffer and its count includes the echoed bytes.
    int32_t n = port_->Read(b, sendLen + ReplyLen + 2, timeOut_);
    if (n < 0) {
      PauseAfter = true;
      return ErrRead;
    }
    total = n;
  } else {
    int32_t n = port_->Read(b + sendLen, ReplyLen + 2, timeOut_);
    if (n < 0) {
      PauseAfter = true;
      return ErrRead;
    }
    total = n + sendLen;
  }
  // If nothing arrives past the request, there is no reply.
  if (total <= sendLen) return ErrNoReply;
  const int32_t replyLen = total - sendLen;  // with its CRC
  // The shortest reply, the error form, is five bytes including the CRC.
  if (replyLen < 5) return ErrBadReply;
  const uint8_t* r = b + sendLen;
  // The reply's CRC is computed over the reply without its own two CRC bytes.
  const uint16_t rc = Crc16(b, static_cast<int16_t>(sendLen), static_cast<int16_t>(replyLen - 2));
  if (r[replyLen - 2] != (rc >> 8) || r[replyLen - 1] != (rc & 0xFF)) return ErrBadReply;
  // Only this gauge's answer to this request counts: a late reply of another
  // gauge or to another function is refused.
  const uint8_t fn = b[1];
  // For function 0x42 the gauge may answer from the new address held in the request's third byte.
  bool idOk = r[0] == b[0] || (fn == 0x42 && r[0] == b[2]);
  if (!idOk) return ErrBadReply;
  // A 5-byte reply that carries the function with its top bit set is an error reply; codes 1, 2, 3
  // and 32 are passed back as the result, and any other code counts as a bad reply.
  if (replyLen == 5 && r[1] == static_cast<uint8_t>(fn + 0x80)) {
    uint8_t code = r[2];
    return (code == 1 || code == 2 || code == 3 || code == 32) ? static_cast<int16_t>(code) : static_cast<int16_t>(ErrBadReply);
  }
  // A normal reply must echo the function and have exactly the expected length plus its CRC.
  if (r[1] != fn || replyLen != ReplyLen + 2) return ErrBadReply;
  return 0;
}

int16_t TSensor::ReadGaugeValue(uint8_t ID, uint8_t Selector, float& Value, uint8_t& Status) {
  // The request is the ID, the function and the selector, and the 7-byte reply starts at buf + 5.
  uint8_t buf[3 + 7 + 4 + 2] = {ID, 0x49, Selector};
  int16_t rc = Transact(buf, 3, 7);
  if (rc == 0) {
    const uint8_t* r = buf + 5;  // after the request and its CRC (also in echo mode)
    // The reply holds the ID and the function, then a big-endian float in bytes 2 to 5 and the
    // status in byte 6.
    Value = GetBeF32(r + 2);
    Status = r[6];
  }
  return rc;
}

int16_t TSensor::ReadGaugeParameter(uint8_t ID, uint8_t Parameter, float& Value) {
  uint8_t buf[3 + 6 + 4] = {ID, 0x1E, Parameter};
  int16_t rc = Transact(buf, 3, 6);
  // The 6-byte reply carries the float in bytes 2 to 5.
  if (rc == 0) Value = GetBeF32(buf + 5 + 2);
  return rc;
}

int16_t TSensor::WriteGaugeParameter(uint8_t ID, uint8_t Parameter, float Value) {
  uint8_t buf[7 + 3 + 4] = {ID, 0x1F, Parameter};
  // The float follows the ID, the function and the parameter, making a 7-byte request; the reply
  // is 3 bytes.
  PutBeF32(buf + 3, Value);
  return Transact(buf, 7, 3);
}

int16_t TSensor::SetGaugeBusId(uint8_t OldID, uint8_t NewID, uint8_t& EchoID) {
  uint8_t buf[3 + 3 + 4] = {OldID, 0x42, NewID};
  int16_t rc = Transact(buf, 3, 3);
  // The reply's third byte, after the 5-byte request and its CRC, is the ID the gauge now answers
  // to.
  if (rc == 0) EchoID = buf[5 + 2];
  return rc;
}

int16_t TSensor::ReadIdentity(uint8_t ID, uint8_t& I0, uint8_t& I1, uint8_t& I2, uint8_t& I3, uint8_t& I4,
                              uint8_t& I5) {
  uint8_t buf[2 + 8 + 4] = {ID, 0x30};
  int16_t rc = Transact(buf, 2, 8);
  if (rc == 0) {
    // Skips the 2-byte request, its CRC and the reply's ID and function bytes, leaving the six
    // identity bytes.
    const uint8_t* r = buf + 4 + 2;
    I0 = r[0], I1 = r[1], I2 = r[2], I3 = r[3], I4 = r[4], I5 = r[5];
  }
  return rc;
}

bool TSensor::IdentifyGauge(int32_t ID, uint8_t& DeviceType) {
  // Unlike ReadMeasurement, this accepts any 8-bit ID, 0 included.
  if (ID < 0 || ID > 255) throw ERangeError("gauge id " + std::to_string(ID) + " out of range");
  auto& i = identity_;
  int16_t rc = ReadIdentity(static_cast<uint8_t>(ID), i[0], i[1], i[2], i[3], i[4], i[5]);
  // The identity bytes stay in identity_, and only the first one is handed back as the device
  // type.
  if (rc == 0) DeviceType = i[0];
  return rc == 0;
}

bool TSensor::ReadMeasurement(int32_t ID, double& Value, int32_t Sign) {
  // Without a successful OpenBus, nothing is sent.
  if (!open_) return false;
  if (ID < 1 || ID > 249) throw ERangeError("gauge id " + std::to_string(ID) + " out of range");
  const auto id = static_cast<uint8_t>(ID);
  // A zero entry means nothing is cached, so the identity is read again; a gauge whose sixth
  // identity byte is 0 is therefore read every time.
  if (identityCache_[id] == 0) {
    auto& i = identity_;
    ReadIdentity(id, i[0], i[1], i[2], i[3], i[4], i[5]);
    identityCache_[id] = identity_[5];
  }
  float reading = 0.0f;
  // The status byte is written over identity_[5].
  int16_t rc = ReadGaugeValue(id, 1, reading, identity_[5]);
  if (rc == 0) {
    // Sign scales the reading, so -1 flips it.
    Value = Sign * static_cast<double>(reading);
    ++goodReads_;
    return true;
  }
  Value = 0.0;
  // A failed read clears the cache entry, so the next call reads the identity again.
  identityCache_[id] = 0;
  return false;
}
