// The simulated PLC's control commands, one line each, for tests that run
// it as a separate program (its standard input is the control channel):
//   datain <40 hex digits>   set DATAIN (notified at once when it changed)
//   get datain | get dataout print the image as 40 hex digits
//   requests                 print the number of requests received
//   drop                     drop every connection
//   delay <ms>               delay every answer
//   refuse on|off            record requests without answering them
//   quit                     end the program
#pragma once

#include <string>

class TPlcSim;

// Carries out one command line and returns the reply line ("ok", a value, or
// "error: " and the reason); quit is set by "quit".
std::string PlcSimCommand(TPlcSim& sim, const std::string& line, bool& quit);
