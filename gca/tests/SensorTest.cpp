/*
 * Tests the gauge-bus master against a simulated gauge line. Each fixture test creates a simulator
 * on COM3 with gauges 5 and 7, rescans the COM ports, points a new sensor at that port and opens
 * the bus. The tests cover framing (CRC and big-endian floats), the result codes for exception
 * replies and injected faults, the identity cache behind ReadMeasurement, echo mode, and a close
 * that waits for an exchange in progress. They also cover OpenBusPort's argument checks and the
 * round trip of the settings file in the program directory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/COMManager.h"
#include "core/QomSys.h"
#include "core/Serial.h"
#include "core/tests/TestProcess.h"
#include "gca/Sensor.h"
#include "platform/base/ByteOrder.h"
#include "platform/serial/tests/PtyLink.h"
#include "tools/gaugesim/GaugeSim.h"

namespace {

// Registering at static initialisation installs both scratch directories before any test runs; the
// returned pointers are kept only so that the calls are made.
const auto* const runtimeDir = ::testing::AddGlobalTestEnvironment(new PrivateRuntimeDir);
const auto* const programDir = ::testing::AddGlobalTestEnvironment(new PrivateProgramDir);

// A bus on COM<port> with gauges 5 and 7 on the simulated line.
class SensorBus : public ::testing::Test {
protected:
  static constexpr int Port = 3;
  void SetUp() override {
    AppDir = PrivateProgramDir::Dir();
    // The simulated line is created before the rescan, and the rescan runs before SetComPort is
    // given the same port number.
    sim_ = std::make_unique<TGaugeSim>(Port);
    sim_->AddGauge(5, 1.25);
    sim_->AddGauge(7, -0.5);
    COMManager().Rescan();
    sensor_ = std::make_unique<TSensor>("SensorCH0");
    // A fresh sensor is not open, so SetComPort must succeed; OpenBus then opens the port with the
    // holder's settings.
    ASSERT_TRUE(sensor_->SetComPort(Port));
    ASSERT_TRUE(sensor_->OpenBus());
  }
  std::unique_ptr<TGaugeSim> sim_;
  std::unique_ptr<TSensor> sensor_;
};

}  // namespace

TEST(SensorCrcTest, ModbusPolynomialSentHighByteFirst) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(TSensor::Crc16(check, 0, 9), 0x4B37);  // the MODBUS check value
  const uint8_t req[] = {0xFF, 0x01, 0x49, 0x01};
  // The range form starts at offset 1, so the leading 0xFF is left out; the simulator's own CRC
  // over the same three bytes must agree.
  EXPECT_EQ(TSensor::Crc16(req, 1, 3), TGaugeSim::Crc16(req + 1, 3));
  uint8_t f[4];
  // 1.5 is sign 0, exponent 127 and fraction .1 in binary, i.e. 0x3FC00000, so big-endian order
  // puts 0x3F and 0xC0 first.
  PutBeF32(f, 1.5f);
  EXPECT_EQ(f[0], 0x3F);
  EXPECT_EQ(f[1], 0xC0);
  EXPECT_EQ(GetBeF32(f), 1.5f);
}

TEST_F(SensorBus, ReadsValuesParametersAndIdentity) {
  float v = 0;
  // Status starts at 9, not 3, so a value left unchanged would fail the check.
  uint8_t status = 9;
  sim_->SetStatus(5, 3);
  EXPECT_EQ(sensor_->ReadGaugeValue(5, 1, v, status), 0);
  EXPECT_FLOAT_EQ(v, 1.25f);
  EXPECT_EQ(status, 3);

  // The written value is checked in the simulator and then read back over the bus.
  EXPECT_EQ(sensor_->WriteGaugeParameter(7, 65, 2.5f), 0);
  EXPECT_FLOAT_EQ(sim_->Parameter(7, 65), 2.5f);
  EXPECT_EQ(sensor_->ReadGaugeParameter(7, 65, v), 0);
  EXPECT_FLOAT_EQ(v, 2.5f);

  uint8_t type = 0;
  EXPECT_TRUE(sensor_->IdentifyGauge(7, type));
  EXPECT_EQ(type, 5);
  EXPECT_EQ(sensor_->Identity()[1], 0x11);
  // 256 does not fit a one-byte bus id.
  EXPECT_THROW(sensor_->IdentifyGauge(256, type), ERangeError);

  uint8_t echo = 0;
  EXPECT_EQ(sensor_->SetGaugeBusId(7, 9, echo), 0);
  EXPECT_EQ(echo, 9);
  // Gauge 9 then answers with gauge 7's value, so the gauge was readdressed rather than added.
  EXPECT_TRUE(sim_->HasGauge(9));
  EXPECT_EQ(sensor_->ReadGaugeValue(9, 1, v, status), 0);
  EXPECT_FLOAT_EQ(v, -0.5f);
}

TEST_F(SensorBus, ExceptionRepliesAndFaults) {
  float v = 0;
  uint8_t status = 0;
  EXPECT_EQ(sensor_->ReadGaugeParameter(5, 99, v), 2);  // unknown parameter
  EXPECT_EQ(sensor_->ReadGaugeValue(5, 2, v, status), 3);  // unknown selector
  // No gauge has id 8, so nothing answers within the time-out.
  EXPECT_EQ(sensor_->ReadGaugeValue(8, 1, v, status), TSensor::ErrNoReply);  // nobody there

  struct {
    TGaugeFault fault;
    int16_t want;
  } cases[] = {{TGaugeFault::NoReply, TSensor::ErrNoReply},
               {TGaugeFault::BadCrc, TSensor::ErrBadReply},
               {TGaugeFault::ShortReply, TSensor::ErrBadReply},
               {TGaugeFault::LateOtherGauge, TSensor::ErrBadReply},
               {TGaugeFault::SwappedCrc, TSensor::ErrBadReply}};
  // Each fault spoils one exchange only: the failed read must leave v at 42, and the read after it
  // must succeed.
  for (const auto& c : cases) {
    sim_->InjectFault(5, c.fault);
    v = 42.0f;
    EXPECT_EQ(sensor_->ReadGaugeValue(5, 1, v, status), c.want) << static_cast<int>(c.fault);
    EXPECT_EQ(v, 42.0f);  // nothing taken from a refused reply
    EXPECT_EQ(sensor_->ReadGaugeValue(5, 1, v, status), 0);  // the next exchange is clean
    EXPECT_FLOAT_EQ(v, 1.25f);
  }
  // Exception replies: the codes 1, 2, 3 and 32 are passed on, others are a bad reply.
  for (auto [code, want] : {std::pair<uint8_t, int16_t>{2, 2}, {32, 32}, {1, 1}, {4, TSensor::ErrBadReply}}) {
    sim_->InjectException(5, code);
    EXPECT_EQ(sensor_->ReadGaugeValue(5, 1, v, status), want) << int(code);
  }
  // Broadcast: sent, nothing read.
  uint8_t echo;
  // Bus id 0 is a broadcast, so the result is Broadcast and no echo is read.
  EXPECT_EQ(sensor_->SetGaugeBusId(0, 3, echo), TSensor::Broadcast);
}

TEST_F(SensorBus, MeasurementCachesTheIdentity) {
  double value = 0;
  // Sign -1 turns the reading 1.25 into -1.25. The first call also fetches the identity, which is
  // cached per id.
  EXPECT_TRUE(sensor_->ReadMeasurement(5, value, -1));
  EXPECT_DOUBLE_EQ(value, -1.25);
  int64_t before = sim_->Requests();
  EXPECT_TRUE(sensor_->ReadMeasurement(5, value, 1));
  EXPECT_EQ(sim_->Requests(), before + 1);  // value only
  sim_->InjectFault(5, TGaugeFault::NoReply);
  EXPECT_FALSE(sensor_->ReadMeasurement(5, value, 1));
  EXPECT_EQ(value, 0.0);
  before = sim_->Requests();
  EXPECT_TRUE(sensor_->ReadMeasurement(5, value, 1));
  // The failed read dropped the cached identity, so the identity and the value are both requested,
  // and the good-read count reaches 3.
  EXPECT_EQ(sim_->Requests(), before + 2);  // identity asked again
  EXPECT_EQ(sensor_->GoodReads(), 3);
  EXPECT_THROW(sensor_->ReadMeasurement(250, value, 1), ERangeError);
  EXPECT_THROW(sensor_->ReadMeasurement(0, value, 1), ERangeError);
  EXPECT_TRUE(sensor_->CloseBus());
  value = 7;
  // With the bus closed, nothing is read and value keeps its 7.
  EXPECT_FALSE(sensor_->ReadMeasurement(5, value, 1));
  EXPECT_EQ(value, 7);
}

TEST_F(SensorBus, EchoMode) {
  // Both sides use echo mode, so the sensor must skip its own request's echo before the reply.
  sim_->SetEcho(true);
  sensor_->SetEchoMode(true);
  float v = 0;
  uint8_t status;
  EXPECT_EQ(sensor_->ReadGaugeValue(7, 1, v, status), 0);
  EXPECT_FLOAT_EQ(v, -0.5f);
  sim_->InjectFault(7, TGaugeFault::NoReply);
  // With NoReply injected only the echo arrives, and it must not count as a reply.
  EXPECT_EQ(sensor_->ReadGaugeValue(7, 1, v, status), TSensor::ErrNoReply);  // only the echo came
}

// Closing the bus from another thread (the program's shut-down while the
// sampling thread still reads) waits for the exchange in progress: the
// descriptor is never closed under a read or write of that exchange.
TEST_F(SensorBus, ClosingWaitsForTheExchangeInProgress) {
  // The 5000 ms read time-out leaves room for the 300 ms reply delay, so the exchange can finish
  // normally.
  ASSERT_EQ(sensor_->OpenBusPort(Port, 5000, 115200, 0), 0);
  sim_->SetReplyDelayUs(300000);  // the reply is on its way while the bus closes
  const int64_t before = sim_->Requests();
  float v = 0;
  uint8_t status = 0;
  int16_t rc = 99;
  std::thread reader([&] { rc = sensor_->ReadGaugeValue(5, 1, v, status); });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The wait ends once the simulator has counted the request, so the close below begins during the
  // exchange.
  while (sim_->Requests() == before && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // CloseBusPort must wait on the bus lock; rc 0 and the value 1.25 show the exchange completed
  // instead of being cut off.
  EXPECT_EQ(sensor_->CloseBusPort(), 0);
  reader.join();
  EXPECT_EQ(rc, 0);
  EXPECT_FLOAT_EQ(v, 1.25f);
}

TEST(SensorTest, OpenBusPortRefusesBadArguments) {
  AppDir = PrivateProgramDir::Dir();
  TGaugeSim sim(4);
  TSensor s("Refusals");
  // The baud rate 14400, the port 100 and the parity 7 are each refused with -1.
  EXPECT_EQ(s.OpenBusPort(4, 100, 14400, 0), -1);
  EXPECT_EQ(s.OpenBusPort(100, 100, 115200, 0), -1);
  EXPECT_EQ(s.OpenBusPort(4, 100, 115200, 7), -1);
  // The time-out keeps its default 500, so a refused call leaves no setting half applied.
  EXPECT_EQ(s.TimeOut(), 500);  // nothing opened, nothing changed
}

TEST(SensorTest, SettingsFileRoundTripAndShortFile) {
  AppDir = PrivateProgramDir::Dir();
  PtyLink pty(6);
  COMManager().Rescan();
  {
    TSensor s("Bus");
    // No file exists yet, so the defaults of 115200 baud and 100 ms remain.
    EXPECT_FALSE(s.LoadComSettings());
    EXPECT_EQ(s.Serial().Baudrate(), 115200);
    EXPECT_EQ(s.Serial().RecTimeOut(), 100);
    s.Serial().SetCOMPort(6);
    s.Serial().SetBaudrate(57600);
    // The serial settings are copied into the record before saving, because SaveComSettings writes
    // the record and not the serial object.
    s.Serial().GetSettings(s.Settings());
    s.SaveComSettings();
    EXPECT_EQ(std::filesystem::file_size(s.SettingsFileName()), 56u);
  }
  {
    // A sensor with the same name finds the same file and applies it at construction.
    TSensor s("Bus");  // applies the saved record
    EXPECT_EQ(s.Serial().COMPort(), 6);
    EXPECT_EQ(s.Serial().Baudrate(), 57600);
    // Cut to 40 bytes, the file is no longer exactly 56, so both loading calls report false.
    std::filesystem::resize_file(s.SettingsFileName(), 40);
    EXPECT_FALSE(s.LoadComSettings());
    EXPECT_FALSE(s.ReloadSettings());
  }
}
