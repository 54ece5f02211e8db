// Integer types wrap around like the native compiler without overflow checks.
var
  a, b: Integer;
  by: Byte;
  si: ShortInt;
  w: Word;
  sm: SmallInt;
  c: Cardinal;
  i: Int64;
begin
  a := 2147483647;
  a := a + 1;
  Print(IntToStr(a));
  a := 2000000000; b := 2000000000;
  i := a + b;
  Print(IntToStr(i));
  a := a + b;
  Print(IntToStr(a));
  by := 250; by := by + 10;
  Print(IntToStr(by));
  si := 127; si := si + 1;
  Print(IntToStr(si));
  w := 0; w := w - 1;
  Print(IntToStr(w));
  sm := 32767; sm := sm + 2;
  Print(IntToStr(sm));
  c := 0; c := c - 1;
  Print(IntToStr(c));
  i := c + 1;
  Print(IntToStr(i));
  i := 9223372036854775807;
  i := i + 1;
  Print(IntToStr(i));
  by := 255;
  Inc(by);
  Print(IntToStr(by));
  a := -8;
  Print(IntToStr(a shr 1) + ' ' + IntToStr(a div 2) + ' ' + IntToStr(a shl 1));
  i := -8;
  Print(IntToStr(i shr 1));
  a := 100000;
  i := a * a;
  Print(IntToStr(i));
  b := a * a;
  Print(IntToStr(b));
end.
