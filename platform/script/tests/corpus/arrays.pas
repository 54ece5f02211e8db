// Static, multi-dimensional and dynamic arrays, open arrays with constructors.
type
  TVec = array[1..5] of Double;
  TGrid = array[0..2, 0..3] of Integer;
var
  v: TVec;
  g: TGrid;
  dyn: array of Integer;
  other: array of Integer;
  names: array of string;
  i, j: Integer;
  s: string;

function Sum(const a: array of Double): Double;
var
  k: Integer;
begin
  Result := 0;
  for k := Low(a) to High(a) do Result := Result + a[k];
end;

function CountItems(const a: array of Integer): Integer;
begin
  Result := Length(a);
end;

procedure Scale(var a: TVec; f: Double);
var
  k: Integer;
begin
  for k := 1 to 5 do a[k] := a[k] * f;
end;

begin
  for i := 1 to 5 do v[i] := i * 1.5;
  Scale(v, 2);
  Print(FloatToStr(Sum(v)) + ' ' + FloatToStr(Sum([1.0, 2.5, 3])) + ' ' + FloatToStr(Sum([])));
  for i := 0 to 2 do
    for j := 0 to 3 do g[i, j] := i * 10 + j;
  Print(IntToStr(g[2, 3]) + ' ' + IntToStr(g[1][2]) + ' ' + IntToStr(High(g)) + ' ' + IntToStr(Length(v)));
  SetLength(dyn, 4);
  for i := 0 to High(dyn) do dyn[i] := i * i;
  Print(IntToStr(Length(dyn)) + ' ' + IntToStr(dyn[3]) + ' ' + IntToStr(CountItems(dyn)) + ' ' + IntToStr(CountItems([7, 8])));
  SetLength(dyn, 6);
  Print(IntToStr(dyn[3]) + ' ' + IntToStr(dyn[5]));
  other := dyn;
  other[0] := 99;
  Print(IntToStr(dyn[0]));
  SetLength(dyn, 2);
  Print(IntToStr(Length(dyn)) + ' ' + IntToStr(Length(other)));
  SetLength(names, 3);
  names[0] := 'a';
  names[2] := 'c';
  s := '';
  for i := 0 to High(names) do s := s + '[' + names[i] + ']';
  Print(s);
  dyn := nil;
  Print(IntToStr(Length(dyn)));
end.
