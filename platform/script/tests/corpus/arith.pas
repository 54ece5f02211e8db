// Integer and real arithmetic, conversions and the mathematical routines.
const
  N = 10;
  Half = N div 2;
  Greeting = 'Hello';
var
  a, b, c: Integer;
  i64: Int64;
  d, e: Double;
  s: Single;
  w: Word;
  by: Byte;
begin
  a := 17; b := 5;
  Print(IntToStr(a div b) + ' ' + IntToStr(a mod b) + ' ' + IntToStr(-a div b) + ' ' + IntToStr(-a mod b));
  Print(IntToStr(a * b - a + b) + ' ' + IntToStr(Half) + ' ' + Greeting);
  Print(IntToStr(a and b) + ' ' + IntToStr(a or b) + ' ' + IntToStr(a xor b) + ' ' + IntToStr(a shl 3) + ' ' + IntToStr(a shr 2));
  Print(IntToStr(not a) + ' ' + IntToStr(-a));
  c := 2 + 3 * 4 - 10 div 3;
  Print(IntToStr(c));
  d := 7 / 2;
  Print(FloatToStr(d));
  e := a / b;
  Print(FloatToStr(e) + ' ' + FloatToStr(e * 2.5) + ' ' + FloatToStr(e - 10));
  Print(IntToStr(Round(2.5)) + ' ' + IntToStr(Round(3.5)) + ' ' + IntToStr(Round(-2.5)) + ' ' + IntToStr(Round(2.4999)));
  Print(IntToStr(Trunc(-2.7)) + ' ' + IntToStr(Trunc(2.7)) + ' ' + FloatToStr(Frac(-2.75)) + ' ' + FloatToStr(Int(-2.75)));
  Print(IntToStr(Abs(-3)) + ' ' + FloatToStr(Abs(-2.5)) + ' ' + IntToStr(Sqr(9)) + ' ' + FloatToStr(Sqr(1.5)));
  Print(FloatToStr(Sqrt(2)) + ' ' + FloatToStr(Power(2, 10)) + ' ' + FloatToStr(Power(2.5, 0.5)));
  Print(FloatToStr(Sin(1)) + ' ' + FloatToStr(Cos(1)) + ' ' + FloatToStr(ArcTan(1) * 4) + ' ' + FloatToStr(Pi));
  Print(FloatToStr(Ln(10)) + ' ' + FloatToStr(Exp(1)) + ' ' + FloatToStr(Exp(Ln(5))));
  Print(IntToStr(Min(3, 7)) + ' ' + IntToStr(Max(3, 7)) + ' ' + FloatToStr(Min(2.5, 1.5)) + ' ' + FloatToStr(Max(2, 1.5)));
  i64 := 1;
  for a := 1 to 20 do i64 := i64 * a;
  Print(IntToStr(i64));
  w := 40000; by := 200;
  Print(IntToStr(w + by) + ' ' + IntToStr(w * 2));
  s := 0.1;
  d := s;
  Print(FloatToStr(s) + ' ' + FloatToStr(d));
  Print(IntToStr(Ord('A')) + ' ' + Chr(66) + ' ' + IntToStr(Ord(True)));
  Print(IntToStr(StrToInt('123') + StrToInt('-45') + StrToInt('$10')));
  Print(IntToStr(StrToIntDef('12a', -1)) + ' ' + IntToStr(StrToIntDef(' 12', -1)));
  Print(FloatToStr(StrToFloat('2.25') * 2) + ' ' + FloatToStr(StrToFloat('1e3')));
  if Odd(7) and not Odd(8) then Print('odd ok');
  Print(IntToStr(High(Integer)) + ' ' + IntToStr(Low(Integer)) + ' ' + IntToStr(High(Byte)) + ' ' + IntToStr(High(Word)));
  Print(IntToStr(Succ(5)) + ' ' + IntToStr(Pred(5)) + ' ' + Succ('a'));
  d := 10;
  d := d / 4 + 1;
  Print(FloatToStr(d));
end.
