// Real number texts: FloatToStr, FormatFloat and Format.
var
  d: Double;
begin
  Print(FloatToStr(0.1) + ' ' + FloatToStr(1 / 3) + ' ' + FloatToStr(100) + ' ' + FloatToStr(-0.5));
  Print(FloatToStr(1e20) + ' ' + FloatToStr(1e-6) + ' ' + FloatToStr(1e-5) + ' ' + FloatToStr(0.0001234));
  Print(FloatToStr(1e15) + ' ' + FloatToStr(1e14) + ' ' + FloatToStr(123456789012345.6) + ' ' + FloatToStr(1234567890123456));
  Print(FloatToStr(-1.5e-7) + ' ' + FloatToStr(12345.678) + ' ' + FloatToStr(0.1 + 0.2) + ' ' + FloatToStr(2 / 3));
  Print(FormatFloat('0.000', 2.0005) + ' ' + FormatFloat('#,##0.00', 1234567.125) + ' ' + FormatFloat('0.0000', 1.5));
  Print(FormatFloat('0', 2.5) + ' ' + FormatFloat('0', 3.5) + ' ' + FormatFloat('0.00', -0.004) + ' ' + FormatFloat('0.##', 1.5));
  Print(FormatFloat('000.0', 3.14159) + ' ' + FormatFloat('0.00E+00', 12345.0) + ' ' + FormatFloat('#,##0.00;(#,##0.00);zero', -1234.5));
  Print(FormatFloat('#,##0.00;(#,##0.00);zero', 0) + ' ' + FormatFloat('0.0#', 2) + ' ' + FormatFloat('#.##', 0.5) + ' ' + FormatFloat('"x="0.0', 2.25));
  Print(Format('%d|%5d|%-5d|%.3f|%8.2f|%s|%x|%g|%n|%%', [42, 7, 7, 3.14159, 2.5, 'ab', 255, 0.5, 1234567.891]));
  Print(Format('[%6.2f] [%-8s] [%3d] [%.4d] [%s]', [3.14159, 'ab', 12345, 7, 'x']));
  Print(Format('%5s|%-5s|%5.1f|%d|%u|%s', ['ab', 'cd', 2.25, -3, 4, 'z']));
  Print(Format('%.0f|%.1f|%f|%n|%.0n', [2.5, 0.05, 1.0, 0.5, 1234.5]));
  Print(Format('%8.3f|%-8.3f|%.3s|%.2e', [-1.5, 2.25, 'abcdef', 12345.678]));
  d := 2.675;
  Print(FormatFloat('0.00', d) + ' ' + Format('%.2f', [d]) + ' ' + FloatToStr(d * 100));
end.
