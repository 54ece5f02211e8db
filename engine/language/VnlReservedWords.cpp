// Reserved-word table of the engine language and its lookups.
#include "engine/language/VnlReservedWords.h"

#include <vector>

#include "engine/storage/VnlCollation.h"

// Rows must stay in the order VnlCollate in mode 0 gives them, because VnlLookupReservedWord
// halves this array. In that order "and" sits between "Alles" and "AndMarks" and "bis" follows
// "Avg". A misplaced row can hide other words from the search. Some rows, such as "Asc" and
// "Ascii", share every number, so searches by group and code return the first of them. Literals
// like "Gr\xF6\xDF" "er" are split because a hex escape keeps taking hex digits and would swallow
// the 'e'.
const TVnlResWord VnlReservedWords[VnlReservedWordCount] = {
    {"Ab", 132, 0, 1, 2, "", 0, "", "Operator to test if left argument is greater or equal to right argument."},
    {"Abs", 1, 202, 2, 1, "Value: Real", 0, "Real", ""},
    {"Access", 22, 203, 2, 3, "Arg1, Arg2: Integer", 0, "", ""},
    {"\xC4hnlich", 136, 0, 1, 2, "", 0, "", ""},
    {"Alles", 211, 0, 1, 0, "", 0, "", ""},
    {"and", 44, 0, 2, 2, "", 0, "", ""},
    {"AndMarks", 53, 203, 2, 0, "", 0, "", ""},
    {"AnsiToOem", 27, 201, 2, 1, "Text: String", 0, "string", ""},
    {"Arctan", 27, 202, 2, 1, "Value: Real", 0, "Real", ""},
    {"Asc", 9, 201, 2, 1, "Text: String", 0, "Integer", ""},
    {"Ascii", 9, 201, 2, 1, "Text: String", 0, "Integer", ""},
    {"Assigned", 91, 207, 2, 1, "Value: Object", 0, "Integer", ""},
    {"Avg", 10, 227, 2, 2, "", 0, "", ""},
    {"bis", 129, 0, 1, 0, "", 0, "", ""},
    {"BitAnd", 68, 207, 2, 1, "Value1, Value2: Integer", 0, "Integer", ""},
    {"BitAndNot", 70, 207, 2, 1, "Value1, Value2: Integer", 0, "Integer", ""},
    {"BitNot", 84, 207, 2, 1, "Value: Integer", 0, "Integer", ""},
    {"BitOr", 71, 207, 2, 1, "Value1, Value2: Integer", 0, "Integer", ""},
    {"BitShl", 86, 207, 2, 1, "Value, Count: Integer", 0, "Integer", ""},
    {"BitShr", 87, 207, 2, 1, "Value, Count: Integer", 0, "Integer", ""},
    {"BitXor", 85, 207, 2, 1, "Value1, Value2: Integer", 0, "Integer", ""},
    {"BlobSize", 67, 207, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"Bold", 1, 209, 2, 0, "", 0, "", ""},
    {"Calc", 26, 207, 2, 0, "", 0, "", ""},
    {"Ceil", 28, 202, 2, 0, "", 0, "", ""},
    {"CgiGetParam", 40, 201, 2, 0, "", 0, "", ""},
    {"CgiWrite", 41, 201, 2, 0, "", 0, "", ""},
    {"CgiWriteHtm", 44, 201, 2, 0, "", 0, "", ""},
    {"CgiWriteLn", 42, 201, 2, 0, "", 0, "", ""},
    {"ChDir", 18, 201, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"Choice", 213, 0, 2, 1, "Select: Integer; ...", 0, "Variant", "Chooses one of several expressions to be calculated by the value of another expression."},
    {"Chr", 10, 202, 2, 1, "Code: Integer", 0, "string", ""},
    {"ClearBlob", 7, 207, 2, 3, "Table: Integer", 0, "", ""},
    {"ClearDat", 47, 203, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"Clip2Text", 62, 207, 2, 3, "", 0, "", ""},
    {"Close", 8, 204, 2, 3, "Table: Integer", 0, "", ""},
    {"ClrArray", 49, 207, 2, 3, "Table: Integer", 0, "", ""},
    {"CombineDateTime", 15, 200, 2, 1, "DatePart: Date; TimePart: Time", 0, "DateTime", ""},
    {"Compile", 24, 201, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"Contains", 187, 203, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"ConvBlob", 61, 203, 2, 0, "", 0, "", ""},
    {"CopyBlob", 6, 207, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"CopyMemo", 5, 207, 2, 3, "Arg1, Arg2, Arg3: Integer", 0, "Integer", ""},
    {"Cos", 6, 202, 2, 1, "Value: Real", 0, "Real", ""},
    {"Count", 9, 227, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"CountRecs", 219, 0, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"CreateObject", 82, 207, 2, 0, "", 0, "", ""},
    {"CreateOleObject", 83, 207, 2, 3, "Table: Integer", 0, "ComObject", ""},
    {"CurrentRecordId", 72, 203, 2, 1, "Table: Integer", 0, "Integer", ""},
    {"C_Form", 88, 0, 2, 0, "", 0, "", ""},
    {"DateStr", 5, 200, 2, 1, "Value: Date", 0, "String", ""},
    {"DateTimeStr", 8, 200, 2, 1, "Value: DateTime; Precision: Integer", 1, "string", ""},
    {"DateTimeVal", 9, 200, 2, 1, "Value: String", 0, "DateTime", ""},
    {"DatToDbf", 63, 203, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"Day", 1, 200, 2, 1, "Value: DateTime", 0, "Integer", ""},
    {"DayOfWeek", 6, 200, 2, 1, "Value: Date", 0, "string", ""},
    {"DbDir", 48, 203, 2, 1, "Table: Integer", 0, "string", ""},
    {"DbfToDat", 81, 207, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"DbName", 16, 203, 2, 3, "Table: Integer", 0, "string", ""},
    {"Default", 223, 0, 2, 0, "", 0, "", ""},
    {"DelFile", 4, 201, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"DelIndex", 30, 203, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"DelMark", 13, 203, 2, 3, "Arg1, Arg2: Integer", 0, "", ""},
    {"DelMarks", 14, 203, 2, 3, "Table: Integer", 0, "", ""},
    {"DelMemo", 24, 202, 2, 3, "Table: Integer", 0, "", ""},
    {"DelRec", 9, 203, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"DigitStr", 11, 202, 2, 1, "Value: Real", 0, "string", ""},
    {"Div", 154, 0, 2, 2, "", 0, "Integer", ""},
    {"EditOff", 34, 203, 2, 3, "Table: Integer", 0, "", ""},
    {"EditOn", 33, 203, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"EmbedBlob", 66, 207, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"Enth\xE4lt", 134, 0, 1, 0, "", 0, "", ""},
    {"EnumStr", 90, 203, 2, 1, "Table, FieldNo, Value: Integer", 0, "String", ""},
    {"EnumVal", 91, 203, 2, 1, "Table, FieldNo: Integer; Name: String", 0, "Integer", ""},
    {"EoT", 7, 204, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"Equal", 130, 0, 2, 0, "", 0, "", ""},
    {"EsGibt", 218, 0, 1, 0, "", 0, "", ""},
    {"EVL", 75, 0, 2, 0, "", 0, "", ""},
    {"Exchange", 28, 207, 2, 1, "Text, OldText, NewText: String", 0, "string", ""},
    {"ExecMacro", 220, 0, 2, 3, "Arg1, Arg2: Integer", 0, "Variant", ""},
    {"ExecProg", 51, 207, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"Exists", 218, 0, 2, 0, "", 0, "", ""},
    {"Exp", 8, 202, 2, 1, "Value: Real", 0, "Real", ""},
    {"Fields", 221, 0, 2, 0, "", 0, "", ""},
    {"FileNo", 9, 207, 2, 3, "", 0, "Integer", ""},
    {"FileNr", 9, 207, 2, 3, "", 0, "Integer", ""},
    {"FileSize", 10, 203, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"FillStr", 73, 207, 2, 1, "Text, Fill: String; Length: Integer", 0, "String", ""},
    {"FindRec", 6, 203, 2, 3, "Arg1, Arg2, Arg3, Arg4: Integer", 0, "Integer", ""},
    {"FindTable", 15, 207, 2, 1, "Name: String", 0, "Integer", ""},
    {"First", 1, 227, 2, 2, "", 0, "", ""},
    {"FirstRec", 2, 203, 2, 3, "Table: Integer", 0, "", ""},
    {"Floor", 29, 202, 2, 0, "", 0, "", ""},
    {"Frac", 2, 202, 2, 1, "Value: Real", 0, "Real", ""},
    {"From", 127, 0, 2, 0, "", 0, "", ""},
    {"FSum", 41, 207, 2, 0, "", 0, "", ""},
    {"FullTextRank", 188, 203, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"GenIndex", 29, 203, 2, 3, "Arg1, Arg2, Arg3, Arg4, Arg5: Integer", 0, "", ""},
    {"GetDir", 17, 202, 2, 1, "Drive: Integer", 0, "string", ""},
    {"GetEnv", 11, 201, 2, 1, "Name: String", 0, "string", ""},
    {"GetField", 42, 203, 2, 3, "Arg1, Arg2: Integer", 0, "string", ""},
    {"GetLinkedFile", 80, 207, 2, 3, "Table: Integer", 0, "String", ""},
    {"GetMarks", 50, 203, 2, 3, "Arg1, Arg2: Integer", 0, "", ""},
    {"GetPara", 25, 201, 2, 1, "Name: String", 0, "Integer", ""},
    {"GetRec", 51, 203, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"GetSize", 38, 201, 2, 1, "FileNo: Integer", 0, "Integer", ""},
    {"GetType", 36, 203, 2, 1, "Table, FieldNo: Integer", 0, "string", ""},
    {"GotoXY", 29, 207, 2, 3, "Arg1, Arg2: Integer", 0, "", ""},
    {"Greater", 133, 0, 2, 2, "", 0, "", ""},
    {"Gro\xDF", 3, 201, 1, 1, "Text: String", 0, "string", ""},
    {"Gr\xF6\xDF" "er", 133, 0, 1, 2, "", 0, "", ""},
    {"Halt", 31, 207, 2, 3, "", 0, "", ""},
    {"Has", 134, 0, 2, 2, "", 0, "", ""},
    {"Hat", 134, 0, 1, 2, "", 0, "", ""},
    {"HexStr", 88, 207, 2, 1, "Value, Digits: Integer", 1, "String", ""},
    {"High", 1, 207, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"HL", 73, 0, 2, 0, "", 0, "", ""},
    {"Hour", 10, 200, 2, 1, "Value: DateTime", 0, "Integer", ""},
    {"in", 138, 0, 2, 0, "", 0, "", ""},
    {"InArray", 46, 207, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"IndDef", 28, 203, 2, 1, "Table, IndexNo, FieldNo: Integer", 0, "string", ""},
    {"IndName", 27, 203, 2, 1, "Table, IndexNo: Integer", 0, "string", ""},
    {"IndNo", 31, 203, 2, 1, "Table: Integer", 0, "Integer", ""},
    {"IndNr", 31, 203, 1, 1, "Table: Integer", 0, "Integer", ""},
    {"InitFont", 35, 201, 2, 3, "Table: Integer", 0, "", ""},
    {"Int", 3, 202, 2, 1, "Value: Real", 0, "Integer", ""},
    {"IntervalBound", 14, 200, 2, 1, "TimeStamp: DateTime; Interval, Bound: Integer; Offset: DateTime", 2, "DateTime", "Returns the indicated bound of the time interval the given time belongs to."},
    {"IsFile", 15, 201, 2, 1, "FileName: String", 0, "Integer", ""},
    {"IsMark", 11, 203, 2, 1, "Table, RecNo: Integer", 0, "Integer", ""},
    {"ist", 130, 0, 1, 0, "", 0, "", ""},
    {"IsUndef", 89, 207, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"Italic", 2, 209, 2, 3, "Table: Integer", 0, "", ""},
    {"Jahr", 3, 200, 1, 1, "Value: DateTime", 0, "Integer", ""},
    {"Klein", 46, 201, 1, 1, "Text: String", 0, "string", ""},
    {"Kleiner", 128, 0, 1, 0, "", 0, "", ""},
    {"Label", 17, 203, 2, 1, "Table, FieldNo, Width: Integer", 0, "string", ""},
    {"LabelNo", 37, 203, 2, 1, "Table: Integer; Name: String", 0, "Integer", ""},
    {"LabelNr", 37, 203, 1, 1, "Table: Integer; Name: String", 0, "Integer", ""},
    {"L\xE4nge", 5, 201, 1, 1, "Text: String", 0, "Integer", ""},
    {"Last", 2, 227, 2, 3, "", 0, "", ""},
    {"LastRec", 3, 203, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"LeftStr", 35, 207, 2, 1, "Text: String; Count: Integer", 0, "string", ""},
    {"Length", 5, 201, 2, 1, "Text: String", 0, "Integer", ""},
    {"Less", 128, 0, 2, 0, "", 0, "", ""},
    {"Like", 135, 0, 2, 0, "", 0, "", ""},
    {"Link", 217, 0, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"LinkBlob", 38, 207, 2, 3, "Arg1, Arg2, Arg3: Integer", 0, "Integer", ""},
    {"LinkCount", 219, 0, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"Links", 35, 207, 1, 1, "Text: String; Count: Integer", 0, "string", ""},
    {"LinkSum", 222, 0, 2, 3, "Table: Integer", 0, "Real", ""},
    {"Lock", 39, 203, 2, 3, "Arg1, Arg2, Arg3: Integer", 0, "Integer", ""},
    {"Log", 7, 202, 2, 1, "Value: Real", 0, "Real", ""},
    {"LoopRecs", 217, 0, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"Lower", 46, 201, 2, 1, "Text: String", 0, "string", ""},
    {"LTrim", 15, 206, 2, 1, "Text: String", 0, "string", ""},
    {"L_Form", 89, 0, 2, 0, "", 0, "", ""},
    {"MakeDate", 17, 200, 2, 1, "Year, Month, Day: Integer", 0, "Date", ""},
    {"MakeDateTime", 19, 200, 2, 1, "Year, Month, Day, Hour, Minute, Second, Millisecond: Integer", 0, "DateTime", ""},
    {"MakeDir", 17, 201, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"MakeTime", 18, 200, 2, 1, "Hour, Minute, Second, Millisecond: Integer", 0, "Time", ""},
    {"MarkRel", 47, 207, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"MarkTable", 60, 203, 2, 3, "Arg1, Arg2, Arg3, Arg4, Arg5, Arg6, Arg7: Integer", 0, "Integer", ""},
    {"Max", 5, 227, 2, 2, "", 0, "", ""},
    {"MaxFile", 14, 207, 2, 1, "", 0, "Integer", ""},
    {"MaxLabel", 38, 203, 2, 1, "Table: Integer", 0, "Integer", ""},
    {"MaxN", 7, 227, 2, 2, "", 0, "", ""},
    {"Mean", 10, 227, 2, 2, "", 0, "", ""},
    {"Memo2Html", 59, 207, 2, 3, "Arg1, Arg2, Arg3, Arg4, Arg5, Arg6: Integer", 0, "String", ""},
    {"MemoLen", 63, 207, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"MemoStr", 57, 207, 2, 3, "Arg1, Arg2: Integer", 0, "String", ""},
    {"Millisecond", 13, 200, 2, 1, "Value: DateTime", 0, "Integer", ""},
    {"Millisekunde", 13, 200, 1, 1, "Value: DateTime", 0, "Integer", ""},
    {"Min", 6, 227, 2, 0, "", 0, "", ""},
    {"MinN", 8, 227, 2, 0, "", 0, "", ""},
    {"Minute", 11, 200, 2, 1, "Value: DateTime", 0, "Integer", ""},
    {"Mod", 153, 0, 2, 0, "", 0, "", ""},
    {"ModifyRec", 77, 203, 2, 3, "Table: Integer", 0, "", ""},
    {"Monat", 2, 200, 1, 1, "Value: DateTime", 0, "Integer", ""},
    {"Month", 2, 200, 2, 1, "Value: DateTime", 0, "Integer", ""},
    {"MoveBegin", 73, 203, 2, 3, "Table: Integer", 0, "", ""},
    {"MoveEnd", 76, 203, 2, 3, "Table: Integer", 0, "", ""},
    {"NetId", 50, 207, 2, 1, "", 0, "String", ""},
    {"NetUsers", 44, 203, 2, 1, "Table: Integer", 0, "Integer", ""},
    {"NewGuid", 90, 207, 2, 1, "", 0, "String", ""},
    {"NewRec", 78, 203, 2, 3, "Table: Integer", 0, "", ""},
    {"NewTable", 55, 203, 2, 3, "Arg1, Arg2, Arg3, Arg4: Integer", 0, "Integer", ""},
    {"NextRec", 4, 203, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"NHandles", 56, 207, 2, 3, "", 0, "Integer", ""},
    {"Nicht", 126, 0, 1, 0, "", 0, "", ""},
    {"NLoop", 215, 0, 2, 3, "Variable, UpperBound: Integer; Expression1, Expression2, ...", 0, "Integer", "Shorthand loop statement"},
    {"NMarks", 15, 203, 2, 1, "Table: Integer", 0, "Integer", ""},
    {"not", 126, 0, 2, 0, "", 0, "", ""},
    {"Note", 2, 207, 2, 1, "Text: String", 0, "String", ""},
    {"NotMarks", 54, 203, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"Not_Equal", 131, 0, 2, 0, "", 0, "", ""},
    {"Now", 34, 207, 2, 1, "", 0, "Time", ""},
    {"NTimes", 27, 207, 2, 1, "Text: String; Count: Integer", 0, "String", ""},
    {"Oder", 92, 0, 1, 0, "", 0, "", ""},
    {"OemToAnsi", 26, 201, 2, 1, "Text: String", 0, "String", ""},
    {"or", 92, 0, 2, 0, "", 0, "", ""},
    {"ParamStr", 25, 202, 2, 1, "Index: Integer", 0, "String", ""},
    {"Pick", 3, 227, 2, 2, "", 0, "", ""},
    {"PlaySound", 37, 207, 2, 0, "Table: Integer", 0, "Integer", ""},
    {"Pos", 1, 206, 2, 1, "SubText, Text: String", 0, "Integer", ""},
    {"PostRec", 79, 203, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"PrevRec", 5, 203, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"PrimFile", 21, 203, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"Print", 210, 0, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"PrivDir", 52, 207, 2, 1, "", 0, "String", ""},
    {"PutMarks", 49, 203, 2, 3, "Arg1, Arg2: Integer", 0, "", ""},
    {"PutRec", 52, 203, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"Random", 4, 202, 2, 1, "Range: Integer", 0, "Integer", ""},
    {"Read", 5, 204, 2, 3, "Arg1, Arg2: Integer", 0, "String", ""},
    {"ReadLn", 6, 204, 2, 3, "Table: Integer", 0, "String", ""},
    {"ReadMemo", 3, 207, 2, 3, "Arg1, Arg2, Arg3: Integer", 0, "Integer", ""},
    {"ReadNext", 74, 203, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"ReadPrev", 75, 203, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"ReadRec", 7, 203, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"RealVal", 47, 201, 2, 1, "Text: String", 0, "Real", ""},
    {"Rechts", 36, 207, 2, 1, "Text: String; Count: Integer", 0, "string", ""},
    {"RecNo", 25, 203, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"RecNr", 25, 203, 1, 3, "Table: Integer", 0, "Integer", ""},
    {"Redim", 43, 207, 2, 3, "Arg1, Arg2, Arg3, Arg4, Arg5, Arg6, Arg7, Arg8, Arg9, Arg10, Arg11: Integer", 0, "", ""},
    {"RegenAll", 23, 203, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"RegenInd", 41, 203, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"RelIndex", 48, 207, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"RemDir", 19, 201, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"Reset", 1, 204, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"Rewrite", 2, 204, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"RightStr", 36, 207, 2, 1, "Text: String; Count: Integer", 0, "string", ""},
    {"RollBack", 20, 203, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"Round", 22, 207, 2, 1, "Value: Real; Precision: Integer", 0, "Real", ""},
    {"RTrim", 16, 206, 2, 1, "Text: String", 0, "string", ""},
    {"R_Form", 90, 0, 2, 2, "", 0, "", ""},
    {"Scan", 2, 206, 2, 1, "SubText, Text: String", 0, "Integer", ""},
    {"ScanRec", 64, 203, 2, 3, "Arg1, Arg2, Arg3, Arg4, Arg5, Arg6, Arg7, Arg8, Arg9, Arg10: Integer", 0, "Integer", ""},
    {"ScanRecs", 59, 203, 2, 3, "Arg1, Arg2, Arg3, Arg4, Arg5, Arg6, Arg7, Arg8, Arg9, Arg10: Integer", 0, "Integer", ""},
    {"Second", 12, 200, 2, 1, "Value: DateTime", 0, "Integer", ""},
    {"Sekunde", 12, 200, 1, 1, "Value: DateTime", 0, "Integer", ""},
    {"Sel", 216, 0, 2, 1, "", 0, "", ""},
    {"SetAuto", 45, 203, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"SetField", 43, 203, 2, 3, "Arg1, Arg2, Arg3: Integer", 0, "", ""},
    {"SetFilter", 62, 203, 2, 3, "Table: Integer; LowerBound: String [; UpperBound: String]", 0, "", "Sets a range with respect to the current index to the table"},
    {"SetMark", 12, 203, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"SetPara", 21, 201, 2, 3, "Table: Integer", 0, "", ""},
    {"SetRecord", 56, 203, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"similar", 136, 0, 2, 2, "", 0, "", ""},
    {"Sin", 5, 202, 2, 1, "Value: Real", 0, "Real", ""},
    {"SortMark", 35, 203, 2, 3, "Arg1, Arg2: Integer", 0, "", ""},
    {"Soundex", 1, 201, 2, 1, "Text: String", 0, "string", ""},
    {"Sqrt", 9, 202, 2, 1, "Value: Real", 0, "Real", ""},
    {"Str", 30, 207, 2, 1, "Value: Real; Width, Precision: Integer; ThousandSeparator, FillChar, DecimalChar: String", 1, "String", "Converts the number to a string."},
    {"StrSort", 17, 207, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"Stunde", 10, 200, 1, 1, "Value: DateTime", 0, "Integer", ""},
    {"Sub", 218, 0, 2, 3, "", 0, "", ""},
    {"SubPath", 10, 206, 2, 1, "Path: String; Level: Integer", 0, "String", ""},
    {"Subst", 74, 207, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"Sum", 4, 227, 2, 2, "", 0, "", ""},
    {"SumRecs", 222, 0, 2, 0, "Table: Integer", 0, "Real", ""},
    {"Swap", 6, 201, 2, 1, "Text: String", 0, "String", ""},
    {"Tag", 1, 200, 1, 1, "Value: DateTime", 0, "Integer", ""},
    {"TAppend", 9, 204, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"TestBit", 10, 207, 2, 1, "Value, BitNo: Integer", 0, "Integer", ""},
    {"TestKeys", 30, 201, 2, 1, "", 0, "", ""},
    {"TestLn", 37, 201, 2, 3, "Table: Integer", 0, "String", ""},
    {"Text2Clip", 61, 207, 2, 3, "", 0, "", ""},
    {"TimeStr", 4, 200, 2, 1, "Value: Time; Precision: Integer", 1, "String", ""},
    {"Today", 33, 207, 2, 1, "", 0, "Date", ""},
    {"ToHtml", 75, 207, 2, 1, "Text: String", 0, "String", ""},
    {"TransOff", 19, 203, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"TransOn", 18, 203, 2, 3, "Table: Integer", 0, "Integer", ""},
    {"und", 44, 0, 1, 2, "", 0, "", ""},
    {"ungleich", 131, 0, 1, 2, "", 0, "", ""},
    {"Unlock", 40, 203, 2, 3, "Arg1, Arg2: Integer", 0, "", ""},
    {"Upper", 3, 201, 2, 1, "Text: String", 0, "string", ""},
    {"upto", 129, 0, 2, 2, "", 0, "", ""},
    {"UserNo", 25, 207, 2, 1, "", 0, "Integer", ""},
    {"Val", 22, 201, 2, 1, "Text: String", 0, "Real", ""},
    {"ValStr", 23, 201, 2, 1, "Text: String", 0, "String", ""},
    {"VL", 74, 0, 2, 2, "", 0, "", ""},
    {"von", 127, 0, 1, 2, "", 0, "", ""},
    {"VX", 76, 0, 2, 2, "", 0, "", ""},
    {"Week", 7, 200, 2, 1, "Value: Date", 0, "Integer", ""},
    {"WeekDayNo", 16, 200, 2, 1, "Value: Date", 0, "Integer", ""},
    {"Wert", 26, 207, 1, 1, "Text: String", 0, "Variant", ""},
    {"WhereX", 39, 207, 2, 1, "", 0, "Integer", ""},
    {"WhereY", 40, 207, 2, 1, "", 0, "Integer", ""},
    {"wie", 135, 0, 1, 2, "", 0, "", ""},
    {"Write", 3, 204, 2, 3, "Arg1, Arg2: Integer", 0, "String", ""},
    {"Writeln", 4, 204, 2, 3, "Arg1, Arg2: Integer", 0, "String", ""},
    {"WriteRec", 8, 203, 2, 3, "Arg1, Arg2: Integer", 0, "Integer", ""},
    {"XMal", 27, 207, 2, 1, "Text: String; Count: Integer", 0, "string", ""},
    {"XWert", 213, 0, 2, 3, "Arg1, Arg2: Integer", 0, "Variant", ""},
    {"Year", 3, 200, 2, 1, "Value: DateTime", 0, "Integer", ""},
    {"ZCount", 12, 227, 2, 2, "", 0, "", ""},
    {"ZSum", 11, 227, 2, 2, "", 0, "", ""},
    {"Zugewiesen", 91, 207, 1, 1, "Value: Object", 0, "Integer", ""},
};

namespace {

// Heap copy of the table made by VnlLoadReservedWords; it is null before loading and after
// unloading. Only VnlReservedWordAt reads it, while the lookups by name or by group and code read
// the constant table.
std::vector<TVnlResWord>* gWordCopy = nullptr;

// Compares with explicit lengths, so name need not be null-terminated. Only the sign of the result
// steers the binary search.
int CompareWordName(std::string_view name, const char* word) {
  const std::string_view w(word);
  return VnlCollate(name.data(), static_cast<int>(name.size()), w.data(), static_cast<int>(w.size()), 0);
}

// Counts arguments as separators plus one. "Table, FieldNo: Integer; Name: String" has one comma
// and one semicolon, so it counts 3.
int CountArguments(const char* parameters) {
  const std::string_view p(parameters);
  // An empty parameter text means no arguments rather than one.
  if (p.empty()) return 0;
  int n = 1;
  // Commas and semicolons count alike, even before "..." or inside brackets. "Select: Integer;
  // ..." counts 2, and "Table: Integer; LowerBound: String [; UpperBound: String]" counts 3.
  for (char c : p)
    if (c == ',' || c == ';') ++n;
  return n;
}

}  // namespace

void VnlLoadReservedWords() {
  // The copy is built only once; later calls keep the first copy.
  if (gWordCopy) return;
  // Copies every row of the constant table in order, so an index means the same row in both.
  gWordCopy = new std::vector<TVnlResWord>(std::begin(VnlReservedWords), std::end(VnlReservedWords));
}

void VnlUnloadReservedWords() {
  // Frees the copy and clears the pointer so a later load builds a new one. With no copy this
  // deletes null, which does nothing. Afterwards VnlReservedWordAt falls back to the constant
  // table.
  delete gWordCopy;
  gWordCopy = nullptr;
}

const TVnlResWord* VnlReservedWordAt(int index) {
  // Takes a 1-based index: 1 is the first row and VnlReservedWordCount the last. 0, negative and
  // larger values give null.
  if (index < 1 || index > VnlReservedWordCount) return nullptr;
  // Before the unit's start-up the constant table answers (both hold the same rows).
  return gWordCopy ? &(*gWordCopy)[index - 1] : &VnlReservedWords[index - 1];
}

// Binary search by name over the constant table. On a hit, group and code receive the row's
// values; on a miss they stay untouched.
bool VnlLookupReservedWord(std::string_view name, uint8_t& group, uint8_t& code) {
  // Names are cut to 255 characters before comparing, so a longer name is matched by its first
  // 255.
  if (name.size() > 255) name = name.substr(0, 255);
  // The bounds are 1-based and held in int16_t, which works while the row count fits that type.
  int16_t low = 1, high = VnlReservedWordCount;
  while (low <= high) {
    // The midpoint of 1-based bounds; the row read is middle - 1. With bounds 1 and 3, middle is 2
    // and the row index is 1.
    const int16_t middle = static_cast<int16_t>((low + high) / 2);
    const TVnlResWord& w = VnlReservedWords[middle - 1];
    const int c = CompareWordName(name, w.Name);
    if (c == 0) {
      group = w.Group;
      code = w.Code;
      return true;
    }
    // A negative result means the name sorts before this row, so the upper half is dropped;
    // otherwise the lower half is dropped.
    if (c < 0)
      high = static_cast<int16_t>(middle - 1);
    else
      low = static_cast<int16_t>(middle + 1);
  }
  // The bounds have crossed, so no row holds this name.
  return false;
}

// Narrows a UTF-16 name to one byte per unit and runs the byte search. A unit of 0xC4 becomes byte
// 0xC4, the value that the table's \xC4 escapes hold.
bool VnlLookupReservedWord(std::u16string_view name, uint8_t& group, uint8_t& code) {
  std::string ansi;
  ansi.reserve(name.size());
  for (char16_t ch : name) {
    if (ch > 255) return false;  // no reserved word holds such a character
    ansi.push_back(static_cast<char>(ch));
  }
  // The narrowed name still gets the 255-character cut of the byte search.
  return VnlLookupReservedWord(std::string_view(ansi), group, code);
}

// Linear scan for the first row with both this group and this code. It answers that row's 1-based
// index, usable with VnlReservedWordAt, or -1 when no row matches.
int VnlFindReservedWord(uint8_t group, uint8_t code) {
  for (int i = 0; i < VnlReservedWordCount; ++i)
    if (VnlReservedWords[i].Group == group && VnlReservedWords[i].Code == code) return i + 1;
  return -1;
}

std::string VnlReservedWordName(uint8_t group, uint8_t code) {
  // Rows whose Language is not 2 are passed over even when they come first. The pair shared by
  // "bis" and "upto" therefore yields "upto".
  for (const TVnlResWord& w : VnlReservedWords)
    if (w.Group == group && w.Code == code && w.Language == 2) return w.Name;
  // No row with Language 2 matched, so the result is an empty string.
  return {};
}

// Counts from the row's parameter text alone.
int VnlRoutineArgumentCount(int index) {
  const TVnlResWord* w = VnlReservedWordAt(index);
  // An out-of-range index gives 0.
  return w ? CountArguments(w->Parameters) : 0;
}

// A non-zero RequiredArguments wins; otherwise every listed parameter counts as required.
int VnlRoutineMinArguments(int index) {
  const TVnlResWord* w = VnlReservedWordAt(index);
  if (!w) return 0;
  // With RequiredArguments 0 and parameters "Value, Count: Integer", the minimum is 2.
  return w->RequiredArguments != 0 ? w->RequiredArguments : CountArguments(w->Parameters);
}

// Builds "(parameters): result" and leaves out whichever part is empty.
std::string VnlRoutineSignature(int index) {
  const TVnlResWord* w = VnlReservedWordAt(index);
  // An out-of-range index gives an empty string, unlike a row with neither part, which gets the
  // fixed text below.
  if (!w) return {};
  const std::string_view p(w->Parameters), r(w->Result);
  // The literal is split after the hex escape because the following 'c' is a hex digit and would
  // otherwise join the escape.
  if (p.empty() && r.empty()) return "*Weder Parameter noch R\xFC" "ckgabewert*";
  std::string s;
  // Parameters "Value: Real" with result "Real" give "(Value: Real): Real".
  if (!p.empty()) s.append("(").append(p).append(")");
  // An empty parameter text with result "String" gives ": String".
  if (!r.empty()) s.append(": ").append(r);
  return s;
}

// Kind of the row at a 1-based index, or 0 when the index is out of range.
int VnlRoutineKind(int index) {
  const TVnlResWord* w = VnlReservedWordAt(index);
  return w ? w->Kind : 0;
}
