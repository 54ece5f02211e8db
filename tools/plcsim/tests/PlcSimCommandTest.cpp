/*
 * Drives every control command through PlcSimCommand against an in-process simulator, checking the
 * values each read command returns. It then feeds one malformed line per parsing rule and expects
 * an "error: " reply for each, with DATAIN left as before.
 */
#include "tools/plcsim/PlcSim.h"
#include "tools/plcsim/PlcSimCommand.h"

#include <gtest/gtest.h>

TEST(PlcSimCommand, ControlsTheSimulator) {
  TPlcSim sim;
  bool quit = false;
  // The last byte ff checks that both nibbles parse at the top of the hex range.
  const std::string hex = "0102030405060708090a0b0c0d0e0f10111213ff";
  EXPECT_EQ(PlcSimCommand(sim, "datain " + hex, quit), "ok");
  EXPECT_EQ(sim.DataIn()[0], 1);
  EXPECT_EQ(sim.DataIn()[19], 0xFF);
  EXPECT_EQ(PlcSimCommand(sim, "get datain", quit), hex);
  // A new simulator is expected to report DATAOUT as all zeros.
  EXPECT_EQ(PlcSimCommand(sim, "get dataout", quit), std::string(40, '0'));
  EXPECT_EQ(PlcSimCommand(sim, "requests", quit), "0");
  EXPECT_EQ(PlcSimCommand(sim, "delay 20", quit), "ok");
  EXPECT_EQ(PlcSimCommand(sim, "refuse on", quit), "ok");
  EXPECT_EQ(PlcSimCommand(sim, "drop", quit), "ok");
  EXPECT_FALSE(quit);
  // The lines cover a short image, a non-hex digit, a signed delay, trailing junk after a number,
  // a bad refuse argument, an unknown word and a third word.
  for (const char* bad : {"datain 0102", "datain zz02030405060708090a0b0c0d0e0f1011121314", "delay -1",
                          "delay 5x", "refuse maybe", "frobnicate", "get dataout now"})
    EXPECT_EQ(PlcSimCommand(sim, bad, quit).rfind("error: ", 0), 0u) << bad;
  EXPECT_EQ(sim.DataIn()[0], 1);   // refused commands changed nothing
  EXPECT_EQ(PlcSimCommand(sim, "quit", quit), "ok");
  EXPECT_TRUE(quit);
}
