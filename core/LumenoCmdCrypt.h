// Command and error vocabulary of the measurement, and the codec between the
// command record, the channel images, the PLC telegram and the command word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/ChannelImage.h"
#include "core/CommandRecord.h"

// Command codes: the index into Lumeno_Command. Packed codes are 5 bits wide.
enum : int32_t {
  Cmd_Null = 0, Cmd_Reset, Cmd_Error, Cmd_Automatic, Cmd_Manuell, Cmd_ScanRequest,
  Cmd_StartScan, Cmd_StopScan, Cmd_PartReady, Cmd_ScanBreak, Cmd_RequestValue,
  Cmd_SelectPartType, Cmd_SelectSeries, Cmd_DoubleSensor, Cmd_Zeroing, Cmd_Calibration,
  Cmd_EndCalibrate, Cmd_SetDoubleZero, Cmd_CloseDAQ, CMD_ShowDAQ, CMD_CheckCom,
  Cmd_DataStreamFull, Cmd_SampleDelay, Cmd_ShowSensor, Cmd_Extra1, Cmd_ReadDataStream,
  Cmd_OnlineValues, Cmd_OnlineSamples, Cmd_Extra2, Cmd_DAQWriteAmpError, Cmd_SendSecName,
  Cmd_ScanStarted
};

// Error codes: 0 is no error; code n has the name Lumeno_Error[n - 1].
enum : int32_t {
  Err_None = 0, Err_MissingPrePartProgram, Err_MissingPostPartProgram,
  Err_MissingPreSectionProgram, Err_MissingPostSectionProgram, Err_LoadProgram,
  Err_CompileProgram, Err_ExecuteProgram, Err_ChannelNumberWrong, Err_SectionNumberWrong,
  Err_ChannelBusy, Err_PartTypeNotAvailable, Err_WrongPartId, Err_MissingDAQ,
  Err_VarNotFound, Err_WrongSensorID, Err_VarIDnotValid, Err_BoreEdges, Err_ShaftEdges,
  Err_SectionNameWrong, Err_CalcDiaAtMark, Err_NotEnoughDatapoints, Err_ReadingMapFile,
  Err_DataStreamOverflow, Err_CmdMismatch, Err_OutOfRange, Err_TimeOut, Err_GaugeAnotfound,
  Err_GaugeBnotfound
};

// The 32 command names, indexed by command code.
extern const std::array<std::string_view, 32> Lumeno_Command;
// The 28 error names, each blank-padded to 29 characters; error code n is at index n - 1.
extern const std::array<std::string, 28> Lumeno_Error;

// The PLC's 10-byte per-channel telegram and its 20-byte image (A at 0, B at 10).
constexpr std::size_t PlcTelegramSize = 10;
constexpr std::size_t PlcImageSize = 20;
using TPlcTelegram = std::array<uint8_t, PlcTelegramSize>;
using TPlcImage = std::array<uint8_t, PlcImageSize>;

// Packs both channel images into the PLC output image. A command above 31 or a
// section above 63 in either image raises ERangeError before any byte is
// written. Bytes 9 and 19 are left as they are.
void EncodePlcImage(TPlcImage& Image, const TTransmitImage& Tx);
// Unpacks one telegram (10 bytes) into a command record; F2 and Text are not touched.
void DecodePlcTelegram(const uint8_t* T, TCommandRecord& R);
// Unpacks the PLC image into two channel images.
void DecodePlcImage(const TPlcImage& Image, TTransmitImage& Tx);

// The 16-bit command word (command << 10 | channel << 8 | section << 4 | extra),
// the message number of the posted online values.
bool MakeMessageWord(int32_t& W, uint8_t Command, uint8_t Channel, uint8_t Section, uint8_t Extra);
bool SplitCommandWord(int16_t W, uint8_t& Command, uint8_t& Channel, uint8_t& Section, uint8_t& Extra);

// The 12-byte command telegram: position and speed (int32 LE), extra, section,
// channel, command. Both return false on a buffer shorter than 12 bytes.
constexpr std::size_t CommandTelegramSize = 12;
bool EncodeCommandTelegram(std::span<uint8_t> Buf, uint8_t Command, uint8_t Channel, uint8_t Section,
                           uint8_t Extra, int32_t Speed, int32_t Position);
bool DecodeCommandTelegram(std::span<const uint8_t> Buf, int32_t& W, int32_t& Speed, int32_t& Position);
