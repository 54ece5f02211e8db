/*
 * Holds the name tables of the command and error codes and converts channel commands between three
 * wire forms. These are the PLC image of two 10-byte telegrams with bit-packed first bytes and
 * big-endian numbers, the 16-bit command word, and the 12-byte little-endian command telegram.
 * Each form is encoded and decoded with the same bit positions, so a value within its field width
 * comes back unchanged.
 */
#include "core/LumenoCmdCrypt.h"

#include "platform/base/ByteOrder.h"
#include "platform/base/Exception.h"

const std::array<std::string_view, 32> Lumeno_Command = {
    "Cmd_Null",           "Cmd_Reset",          "Cmd_Error",          "Cmd_Automatic",
    "Cmd_Manuell",        "Cmd_ScanRequest",    "Cmd_StartScan",      "Cmd_StopScan",
    "Cmd_PartReady",      "Cmd_ScanBreak",      "Cmd_RequestValue",   "Cmd_SelectPartType",
    "Cmd_SelectSeries",   "Cmd_DoubleSensor",   "Cmd_Zeroing",        "Cmd_Calibration",
    "Cmd_EndCalibrate",   "Cmd_SetDoubleZero",  "Cmd_CloseDAQ",       "CMD_ShowDAQ",
    "CMD_CheckCom",       "Cmd_DataStreamFull", "Cmd_SampleDelay",    "Cmd_ShowSensor",
    "Cmd_Extra1",         "Cmd_ReadDataStream", "Cmd_OnlineValues",   "Cmd_OnlineSamples",
    "Cmd_Extra2",         "Cmd_DAQWriteAmpError", "Cmd_SendSecName",  "Cmd_ScanStarted"};

static std::array<std::string, 28> PaddedErrorNames() {
  static constexpr std::string_view names[28] = {
      "Err_MissingPrePartProgram", "Err_MissingPostPartProgram", "Err_MissingPreSectionProgram",
      "Err_MissingPostSectionProgram", "Err_LoadProgram", "Err_CompileProgram",
      "Err_ExecuteProgram", "Err_ChannelNumberWrong", "Err_SectionNumberWrong",
      "Err_ChannelBusy", "Err_PartTypeNotAvailable", "Err_WrongPartId", "Err_MissingDAQ",
      "Err_VarNotFound", "Err_WrongSensorID", "Err_VarIDnotValid", "Err_BoreEdges",
      "Err_ShaftEdges", "Err_SectionNameWrong", "Err_CalcDiaAtMark", "Err_NotEnoughDatapoints",
      "Err_ReadingMapFile", "Err_DataStreamOverflow", "Err_CmdMismatch", "Err_OutOfRange",
      "Err_TimeOut", "Err_GaugeAnotfound", "Err_GaugeBnotfound"};
  std::array<std::string, 28> out;
  for (size_t i = 0; i < 28; ++i) {
    out[i] = std::string(names[i]);
    // The longest name, Err_MissingPostSectionProgram, has 29 characters, so resize only pads and
    // never cuts.
    out[i].resize(29, ' ');
  }
  return out;
}

const std::array<std::string, 28> Lumeno_Error = PaddedErrorNames();

void EncodePlcImage(TPlcImage& Image, const TTransmitImage& Tx) {
  // Check both halves first, so that a refused image leaves no half-written telegram.
  for (const TChannelImage& c : Tx)
    if (c.Command > 31 || c.Section > 63) throw ERangeError();
  for (size_t ch = 0; ch < 2; ++ch) {
    const TChannelImage& c = Tx[ch];
    uint8_t* t = Image.data() + ch * PlcTelegramSize;
    // Command takes the upper five bits and Channel the low bits: command 6 with channel 1 gives 6
    // x 8 | 1 = 49, which decodes as 49 >> 3 = 6 and 49 & 3 = 1.
    t[0] = static_cast<uint8_t>(c.Command * 8 | c.Channel);
    // Section takes the upper six bits and Extra the lower two: section 5 with extra 2 gives 5 x 4
    // | 2 = 22, which decodes as 22 >> 2 = 5 and 22 & 3 = 2.
    t[1] = static_cast<uint8_t>(c.Section * 4 | c.Extra);
    PutBe16(t + 2, static_cast<uint16_t>(c.P1));
    t[4] = static_cast<uint8_t>(c.P2 & 0xFF);
    PutBeF32(t + 5, c.F1);
  }
}

void DecodePlcTelegram(const uint8_t* T, TCommandRecord& R) {
  R.Cmd = T[0] >> 3;
  R.Channel = T[0] & 3;
  R.Section = T[1] >> 2;
  R.Extra = T[1] & 3;
  R.P1 = GetBe16(T + 2);
  R.P2 = T[4];
  R.F1 = GetBeF32(T + 5);
}

void DecodePlcImage(const TPlcImage& Image, TTransmitImage& Tx) {
  for (size_t ch = 0; ch < 2; ++ch) {
    const uint8_t* t = Image.data() + ch * PlcTelegramSize;
    TChannelImage& c = Tx[ch];
    c.Command = static_cast<uint8_t>(t[0] >> 3);
    c.Channel = t[0] & 3;
    c.Section = static_cast<uint8_t>(t[1] >> 2);
    c.Extra = t[1] & 3;
    // The int16_t cast reads the 16 bits as signed, so 0xFFFF becomes -1.
    c.P1 = static_cast<int16_t>(GetBe16(t + 2));
    c.P2 = t[4];
    c.F1 = GetBeF32(t + 5);
  }
}

bool MakeMessageWord(int32_t& W, uint8_t Command, uint8_t Channel, uint8_t Section, uint8_t Extra) {
  // Each field is masked to its width before shifting. For example, command 26, channel 1, section
  // 3 and extra 2 give 26 x 1024 + 256 + 48 + 2 = 26930. Section keeps only four bits here,
  // against six in the PLC telegram, and the result is always true.
  W = (Command & 0x1F) << 10 | (Channel & 3) << 8 | (Section & 0xF) << 4 | (Extra & 0xF);
  return true;
}

bool SplitCommandWord(int16_t W, uint8_t& Command, uint8_t& Channel, uint8_t& Section, uint8_t& Extra) {
  // Shifting an unsigned copy keeps a negative word from sign-extending into the fields; bit 15
  // belongs to no field.
  const uint16_t w = static_cast<uint16_t>(W);
  Extra = w & 0xF;
  Section = (w >> 4) & 0xF;
  Channel = (w >> 8) & 3;
  Command = (w >> 10) & 0x1F;
  return true;
}

bool EncodeCommandTelegram(std::span<uint8_t> Buf, uint8_t Command, uint8_t Channel, uint8_t Section,
                           uint8_t Extra, int32_t Speed, int32_t Position) {
  if (Buf.size() < CommandTelegramSize) return false;
  PutLeI32(Buf.data(), Position);
  PutLeI32(Buf.data() + 4, Speed);
  Buf[8] = Extra;
  Buf[9] = Section;
  Buf[10] = Channel;
  Buf[11] = Command;
  return true;
}

bool DecodeCommandTelegram(std::span<const uint8_t> Buf, int32_t& W, int32_t& Speed, int32_t& Position) {
  if (Buf.size() < CommandTelegramSize) return false;
  // The bytes are not masked, so W matches MakeMessageWord's packing only when each byte fits
  // within its field width.
  W = Buf[11] << 10 | Buf[10] << 8 | Buf[9] << 4 | Buf[8];
  Speed = GetLeI32(Buf.data() + 4);
  Position = GetLeI32(Buf.data());
  return true;
}
