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
  // Widths: shifts of 32-bit variables work on 32 bits, of computed values
  // on 64 bits; bit operations keep 32 bits when the signedness agrees.
  a := 123456; b := -789; c := 3000000000; w := 40000; by := 200; si := -100; sm := -30000;
  Print(IntToStr(b shr 0) + ' ' + IntToStr(si shr 1) + ' ' + IntToStr(sm shr 4) + ' ' + IntToStr(w shl 20));
  Print(IntToStr(a shl 20) + ' ' + IntToStr((a * 2) shl 20) + ' ' + IntToStr(by shl 30) + ' ' + IntToStr(c shl 4));
  Print(IntToStr((si or by) shr 5) + ' ' + IntToStr(-a shr 5) + ' ' + IntToStr(((2 and 5) or (b shl 3)) shr 5));
  Print(IntToStr((w xor (-100 or 65535)) shr 6) + ' ' + IntToStr(((si shr 6) shl 6) div 1) + ' ' + IntToStr((c and c) shl 1));
  Print(IntToStr((c xor 1) shl 6) + ' ' + IntToStr((sm div 10) shr 5) + ' ' + IntToStr(not w) + ' ' + IntToStr(not by) + ' ' + IntToStr(not c));
  Print(Format('%x %x %x %x', [a - 123457, -1, a * a, b shr 0]));
end.
