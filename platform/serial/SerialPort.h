// Serial ports on termios.
//
// Ports keep their "COMn" names: COMn is the symbolic link <program
// directory>/ports/COMn, pointing at a serial device (/dev/ttyUSB0, /dev/ttyS0,
// or a pseudo-terminal in tests). The program directory is the folder named by
// LUMENO_HOME, or the folder of the executable.
//
// A port is opened exclusively (TIOCEXCL and an flock on the device), so a
// port that another program holds fails to open, in raw mode, non-blocking.
// Every wait of a port (reads, writes, WaitEvent) also ends when Wake is
// called, so a closing owner can stop a thread that waits on the port.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// The folder of the COMn links.
std::string SerialPortDirectory();
// "COM" followed by the number in decimal.
std::string ComPortName(int32_t Port);
// The link of port N: <port directory>/COMn.
std::string ComPortPath(int32_t Port);
// True when the link of port N leads to a character device.
bool ComPortPresent(int32_t Port);

enum class TSerialParity : uint8_t { None, Odd, Even, Mark, Space };

// The line configuration that termios can express.
struct TSerialLineConfig {
  int32_t BaudRate = 9600;
  int32_t DataBits = 8;      // 5..8; 4 is refused
  TSerialParity Parity = TSerialParity::None;
  int32_t StopBits = 0;      // 0: one, 1: one and a half (refused), 2: two
  bool ParityCheck = false;  // check the parity of received bytes
  bool RtsCts = false;       // hardware flow control
  bool XOnXOff = false;      // software flow control in both directions
  uint8_t XOnChar = 17;
  uint8_t XOffChar = 19;
  bool DtrOn = false;        // line levels when not used by a handshake
  bool RtsOn = false;
};

// Communication events, with the bit values that the event masks use.
enum : uint32_t {
  EV_RXCHAR = 0x01,
  EV_RXFLAG = 0x02,
  EV_TXEMPTY = 0x04,
  EV_CTS = 0x08,
  EV_DSR = 0x10,
  EV_RLSD = 0x20,
  EV_BREAK = 0x40,
  EV_ERR = 0x80,
  EV_RING = 0x100,
};

class TSerialPort {
public:
  TSerialPort();
  ~TSerialPort();
  TSerialPort(const TSerialPort&) = delete;
  TSerialPort& operator=(const TSerialPort&) = delete;

  // Opens COMn exclusively. False, with the reason in Error, when the link or
  // device is missing, the device is not a terminal, or another holder has it.
  bool Open(int32_t Port, std::string& Error);
  // Opens a device path directly (the simulator's own side uses this).
  bool OpenPath(const std::string& Path, std::string& Error);
  // Applies raw mode and the line configuration. What Linux cannot do (1.5
  // stop bits, 4 data bits, a rate of 0 or less) fails with a clear error.
  bool Configure(const TSerialLineConfig& Config, std::string& Error);
  // Closes the port. Threads that wait on it must have been woken and joined.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // Ends every current and later wait on this port until Close.
  void Wake();

  // Reads until Count bytes have arrived, the total time-out has passed
  // (TimeOutMs < 0: no time-out), or Wake. Returns the bytes read, -1 on an
  // error with nothing read.
  int32_t Read(void* Buf, int32_t Count, int32_t TimeOutMs);
  // Reads what is waiting, at most Count bytes, without waiting.
  int32_t ReadAvailable(void* Buf, int32_t Count);
  // Writes all Count bytes unless the time-out passes (TimeOutMs < 0: none).
  // Returns the bytes written, -1 on an error with nothing written.
  int32_t Write(const void* Buf, int32_t Count, int32_t TimeOutMs);

  // Bytes in the receive and transmit queues; -1 when the call fails.
  int32_t InQueue() const;
  int32_t OutQueue() const;
  // Discards the transmit and / or receive queue.
  bool Purge(bool Tx, bool Rx);
  // Takes the line's error counters as seen, so that later errors stand out.
  // True also where the device keeps no counters.
  bool ClearErrors();

  // Modem output lines. A device without modem lines (a pseudo-terminal)
  // accepts the call and nothing happens.
  bool SetDTR(bool On);
  bool SetRTS(bool On);
  // Sends a break of about Ms milliseconds.
  bool SendBreak(int32_t Ms);

  // Waits for the next event of Mask and returns its bits; 0 when woken or
  // when Mask is 0. Received bytes are reported once when they arrive (EV_RXCHAR);
  // line and error changes are followed where the device reports them.
  // EV_RXFLAG cannot be seen without consuming the bytes and is never reported.
  uint32_t WaitEvent(uint32_t Mask);

private:
  struct TCounts {
    int32_t Breaks = 0, Errors = 0;
  };
  bool ReadCounts(TCounts& C) const;
  int32_t ModemLines() const;
  bool WaitFd(short Events, int TimeOutMs);  // false when woken

  int fd_ = -1;
  int wakeFd_ = -1;
  std::atomic<bool> woken_{false};
  std::atomic<bool> txPending_{false};
  void TookBytes();
  // Bytes in the receive queue already reported (EV_RXCHAR); readers lower it.
  std::atomic<int32_t> rxSeen_{0};
  int32_t lastModem_ = -1;         // event thread only
  std::mutex countsLock_;          // ClearErrors runs in the caller's thread
  TCounts lastCounts_;
  bool haveCounts_ = false;
};

// Follows the port directory: calls Changed whenever a link appears or goes
// (also once the directory itself appears). Runs its own thread; destruction
// stops and joins it.
class TPortDirWatcher {
public:
  using TChanged = void (*)(void* Context, bool Arrival);
  TPortDirWatcher(TChanged Changed, void* Context);
  ~TPortDirWatcher();
  TPortDirWatcher(const TPortDirWatcher&) = delete;
  TPortDirWatcher& operator=(const TPortDirWatcher&) = delete;
  bool Watching() const { return inotifyFd_ >= 0; }

private:
  void Run();
  TChanged changed_;
  void* context_;
  int inotifyFd_ = -1;
  int stopFd_ = -1;
  int dirWatch_ = -1;
  int homeWatch_ = -1;
  std::string dir_;
  std::thread thread_;
};
