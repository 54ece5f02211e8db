// The output rate of a terminal as termios2 reports it (kept apart from
// <termios.h>, which the kernel header cannot be mixed with).
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

uint32_t OutputSpeed(int Fd) {
  struct termios2 t;
  if (ioctl(Fd, TCGETS2, &t) != 0) return 0;
  return t.c_ospeed;
}
