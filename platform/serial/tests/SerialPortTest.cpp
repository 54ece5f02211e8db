/*
 * Drives TSerialPort against pseudo-terminals that PtyLink links into a private program directory
 * as COMn, checking port naming, line configuration, exclusive opening, the limits of reads and
 * writes, and received-byte events. The program directory is a global gtest environment, so
 * LUMENO_HOME points at a fresh folder with a ports subfolder before any test runs. Each test uses
 * its own port number, so no two tests share a link.
 */
#include <thread>

#include "platform/serial/SerialPort.h"
#include "platform/serial/tests/PtyLink.h"

// Defined apart in SpeedProbe.cpp; it returns the termios2 output rate, or 0 when the ioctl fails,
// so a failed probe never matches a positive rate.
uint32_t OutputSpeed(int Fd);  // SpeedProbe.cpp

namespace {

// gtest takes ownership of the environment and calls its SetUp before the first test and its
// TearDown, which removes the folder, after the last.
const auto* const env = ::testing::AddGlobalTestEnvironment(new PrivateProgramDir);


}  // namespace

TEST(SerialPortTest, NamesFollowThePortDirectory) {
  EXPECT_EQ(ComPortName(3), "COM3");
  EXPECT_EQ(ComPortName(12), "COM12");
  EXPECT_EQ(ComPortPath(12), PrivateProgramDir::Dir() + "/ports/COM12");
  // No link exists for 41 yet; the PtyLink in the block creates one and its destructor removes it,
  // so the check after the block is false again.
  EXPECT_FALSE(ComPortPresent(41));
  {
    PtyLink pty(41);
    EXPECT_TRUE(ComPortPresent(41));
  }
  EXPECT_FALSE(ComPortPresent(41));
}

TEST(SerialPortTest, ConfiguresEveryRateAndRefusesWhatLinuxCannotDo) {
  PtyLink pty(2);
  TSerialPort port;
  std::string error;
  ASSERT_TRUE(port.Open(2, error)) << error;
  // Rates such as 56195 or 128000 are not in the fixed termios speed list; reading c_ospeed back
  // shows that the exact rate reached the driver.
  for (int32_t rate : {50, 110, 14400, 56195, 115200, 128000, 256000, 921600}) {
    TSerialLineConfig c;
    c.BaudRate = rate;
    ASSERT_TRUE(port.Configure(c, error)) << rate << ": " << error;
    EXPECT_EQ(OutputSpeed(port.Fd()), static_cast<uint32_t>(rate));
  }
  for (TSerialParity p : {TSerialParity::Mark, TSerialParity::Space, TSerialParity::Odd}) {
    TSerialLineConfig c;
    c.Parity = p;
    c.DtrOn = true;  // a pseudo-terminal has no DTR line: accepted all the same
    EXPECT_TRUE(port.Configure(c, error)) << error;
  }
  // A default configuration with one field changed, so each refusal can be traced to that field
  // alone; the reason is matched by substring.
  TSerialLineConfig c;
  c.StopBits = 1;
  EXPECT_FALSE(port.Configure(c, error));
  EXPECT_NE(error.find("1.5 stop bits"), std::string::npos);
  c.StopBits = 0;
  c.DataBits = 4;
  EXPECT_FALSE(port.Configure(c, error));
  EXPECT_NE(error.find("4 data bits"), std::string::npos);
}

TEST(SerialPortTest, OpenFailsForAMissingOrBusyPort) {
  std::string error;
  TSerialPort missing;
  // Port 43 has no link in the port directory.
  EXPECT_FALSE(missing.Open(43, error));
  PtyLink pty(4);
  TSerialPort first, second;
  ASSERT_TRUE(first.Open(4, error)) << error;
  // The second opener is refused while the first holds the device; once the first closes, the same
  // object opens it, so closing releases the exclusive hold.
  EXPECT_FALSE(second.Open(4, error));
  EXPECT_NE(error.find("in use"), std::string::npos);
  first.Close();
  EXPECT_TRUE(second.Open(4, error)) << error;
}

TEST(SerialPortTest, ReadStopsAtCountTimeOutOrWake) {
  PtyLink pty(5);
  TSerialPort port;
  std::string error;
  ASSERT_TRUE(port.Open(5, error)) << error;
  ASSERT_TRUE(port.Configure(TSerialLineConfig{}, error));
  pty.Send("abcdef");
  char buf[16] = {};
  // Six bytes are waiting; a read of 4 stops at its count, which leaves "ef" for the next read.
  EXPECT_EQ(port.Read(buf, 4, 5000), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  // Two bytes left: a read of 8 ends at its time-out with what came.
  EXPECT_EQ(port.Read(buf, 8, 20), 2);
  // The bytes written reach the master side of the pseudo-terminal, where Receive collects them.
  EXPECT_EQ(port.Write("xyz", 3, 1000), 3);
  EXPECT_EQ(pty.Receive(3), "xyz");
  // A read without a time-out ends when the port is woken.
  int32_t got = -2;
  // The value -2 tells a read that never returned apart from -1 (error) and 0 (woken). The thread
  // may not yet be reading when Wake runs, so the test also relies on Wake ending a later wait.
  std::thread reader([&] { got = port.Read(buf, 8, -1); });
  port.Wake();
  reader.join();
  EXPECT_EQ(got, 0);
}

TEST(SerialPortTest, ReceivedBytesAreReportedOnceAndWakeEndsTheWait) {
  PtyLink pty(6);
  TSerialPort port;
  std::string error;
  ASSERT_TRUE(port.Open(6, error)) << error;
  ASSERT_TRUE(port.Configure(TSerialLineConfig{}, error));
  pty.Send("12");
  // The returned bits must be exactly EV_RXCHAR, although the mask also asks for EV_CTS.
  EXPECT_EQ(port.WaitEvent(EV_RXCHAR | EV_CTS), EV_RXCHAR);
  // The same unread bytes do not fire again; new ones do.
  std::thread sender([&] { pty.Send("3"); });
  // "12" is still unread; this wait returns only because the sender thread adds "3".
  EXPECT_EQ(port.WaitEvent(EV_RXCHAR), EV_RXCHAR);
  sender.join();
  uint32_t ev = 99;
  // The value 99 shows whether the waiter ever stored a result.
  std::thread waiter([&] { ev = port.WaitEvent(EV_RXCHAR); });
  port.Wake();
  waiter.join();
  EXPECT_EQ(ev, 0u);
}
